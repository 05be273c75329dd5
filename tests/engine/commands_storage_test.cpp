/*
 * Tests command-line handling. SplitCommandLine splits a line into tokens, honouring quotes.
 * TCommandsStorage groups tokens into dash-named switches with their values. ShellArguments
 * rewrites a shell's loose arguments into the player's own form with absolute paths.
 * StartPositionOf picks a start slide or time from the switches. TInstanceLock allows one holder
 * per program file; the test points XDG_RUNTIME_DIR at a private temporary directory for the lock
 * files.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "engine/commands_storage.h"
#include "engine/instance_lock.h"

namespace kel {
namespace {

TEST(CommandLine, TokensAndQuotes) {
  struct Case {
    const char16_t *line;
    std::vector<UString> tokens;
  } cases[] = {
      {u"a b\tc", {u"a", u"b", u"c"}},
      {u"\"C:\\My Show\\x.exe\" -slide 3", {u"C:\\My Show\\x.exe", u"-slide", u"3"}},
      {u"a\"b c\"d e", {u"ab cd", u"e"}},
      {u"x \"unbalanced rest of line", {u"x", u"unbalanced rest of line"}},
      {u"\"\" y", {u"", u"y"}},
      {u"", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.tokens) << ToUtf8(c.line);
}

TEST(CommandLine, CommandsAndItems) {
  // A token without a dash is the value of the switch before it. Before any switch, it belongs to
  // the unnamed "" entry, so "extra" is item 1 of "". "-resize" has no value, so it exists but has
  // no item, and "-Startup" takes "/s".
  TCommandsStorage c(u"/opt/kelviewer extra -filename \"/shows/My Show/Project.kel\" -display 2 -resize -Startup /s");
  ASSERT_NE(c.Item(u""), nullptr);
  EXPECT_EQ(c.Item(u"")->Text(), u"/opt/kelviewer"); // the program path is item 0 of ""
  EXPECT_EQ(c.Item(u"", 1)->Text(), u"extra");
  EXPECT_EQ(c.Item(u"filename")->Text(), u"/shows/My Show/Project.kel");
  EXPECT_EQ(c.Item(u"display")->AsInteger(0), 2);
  EXPECT_TRUE(c.Exists(u"resize"));
  EXPECT_EQ(c.Item(u"resize"), nullptr);
  EXPECT_FALSE(c.Exists(u"RESIZE")); // names compare exactly
  EXPECT_TRUE(c.Exists(u"Startup"));
  // HasToken compares whole tokens exactly, case included.
  EXPECT_FALSE(c.HasToken(u"-startup")); // a capital letter is not the startup switch
  EXPECT_TRUE(c.HasToken(u"/s"));
  EXPECT_EQ(c.Item(u"Startup")->Text(), u"/s");

  // FromArguments takes an argv array, and quote characters inside an argument are dropped: a "b"
  // becomes a b.
  const char *argv[] = {"/opt/kelviewer", "-exename", "/shows/a \"b\".KlShow", "-log"};
  TCommandsStorage a = TCommandsStorage::FromArguments(4, argv);
  EXPECT_EQ(a.Item(u"exename")->Text(), u"/shows/a b.KlShow");
  EXPECT_TRUE(a.Exists(u"log"));
}

TEST(CommandLine, ShellArgumentsInAnyOrder) {
  using Args = std::vector<std::string>;
  // A bare show path moves to the front as -exename (.KlShow) or -filename (.kel) and is made
  // absolute against "/home/u", with "../" resolved. "-filelog=x" is split into two tokens, and an
  // empty value after "=" is dropped.
  struct Case {
    Args in, out;
  } cases[] = {
      {{"kv", "show.KlShow", "-log"}, {"kv", "-exename", "/home/u/show.KlShow", "-log"}},
      {{"kv", "-log", "show.KlShow"}, {"kv", "-exename", "/home/u/show.KlShow", "-log"}},
      {{"kv", "-resize", "../shows/P.KEL", "-slide", "3"}, {"kv", "-filename", "/home/shows/P.KEL", "-resize", "-slide", "3"}},
      {{"kv", "-filename", "show.kel", "-cover"}, {"kv", "-filename", "/home/u/show.kel", "-cover"}},
      {{"kv", "-exename", "/abs/x.KlShow"}, {"kv", "-exename", "/abs/x.KlShow"}},
      {{"kv", "-display", "2", "-time", "500", "a/b.KlShow"},
       {"kv", "-exename", "/home/u/a/b.KlShow", "-display", "2", "-time", "500"}},
      {{"kv", "-filelog=logs/k.log", "s.KlShow"}, {"kv", "-exename", "/home/u/s.KlShow", "-filelog", "/home/u/logs/k.log"}},
      {{"kv", "-filelog", "s.KlShow"}, {"kv", "-exename", "/home/u/s.KlShow", "-filelog"}},
      {{"kv", "-filelog="}, {"kv", "-filelog"}},
      {{"kv", "/s"}, {"kv", "/s"}},                           // the screen saver's switch is no show
      {{"kv", "-slide", "-log"}, {"kv", "-slide", "-log"}},   // a switch is never a value
      {{"kv"}, {"kv"}},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_EQ(ShellArguments(c.in, "/home/u", error), c.out) << c.in.back();
    EXPECT_EQ(error, "") << c.in.back();
  }
  // The rewritten line reads as the player's own.
  std::string error;
  // Reading the rewritten line back, -log has no value even though the show path followed it, and
  // no stray unnamed item remains.
  const Args line = ShellArguments({"kv", "-log", "show.KlShow", "-slide", "2"}, "/home/u", error);
  std::vector<const char *> raw;
  for (const auto &a : line) raw.push_back(a.c_str());
  TCommandsStorage c = TCommandsStorage::FromArguments(static_cast<int>(raw.size()), raw.data());
  EXPECT_EQ(c.Item(u"exename")->Text(), u"/home/u/show.KlShow");
  EXPECT_EQ(c.Item(u"log"), nullptr);
  EXPECT_EQ(c.Item(u"slide")->AsInteger(0), 2);
  EXPECT_EQ(c.Item(u"", 1), nullptr);
}

TEST(CommandLine, ShellArgumentsNamingTwoShows) {
  // A second show, bare or behind a switch, makes ShellArguments return its input unchanged with
  // an error naming the second file.
  const std::vector<std::string> cases[] = {
      {"kv", "a.KlShow", "b.KlShow"},
      {"kv", "-exename", "a.KlShow", "b.KlShow"},
      {"kv", "b.kel", "-filename", "a.kel"},
  };
  for (const auto &in : cases) {
    std::string error;
    EXPECT_EQ(ShellArguments(in, "/home/u", error), in);
    EXPECT_NE(error.find("b."), std::string::npos) << error;
  }
}

TEST(CommandLine, StartPosition) {
  struct Case {
    const char16_t *line;
    bool isTime;
    int32_t value;
  } cases[] = {
      {u"p", false, 0},           {u"p -slide 0", false, 0},         {u"p -slide x", false, 0},
      {u"p -slide 3", false, 3},  {u"p -time 5000", true, 4999},     {u"p -time 0", false, 0},
      {u"p -time 5000 -slide 2", false, 2}, {u"p -slide 0 -time 5000", false, 0},
  };
  for (const auto &c : cases) {
    TStartPosition s = StartPositionOf(TCommandsStorage(c.line));
    EXPECT_EQ(s.isTime, c.isTime) << ToUtf8(c.line);
    EXPECT_EQ(s.value, c.value) << ToUtf8(c.line);
  }
}

TEST(InstanceLock, OneHolderPerProgramFile) {
  // The process id in the directory name keeps runs at the same time apart.
  std::string dir = ::testing::TempDir() + "kel_lock_" + std::to_string(::getpid());
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  mkdir(dir.c_str(), 0700);
  EXPECT_EQ(InstanceLockName("/opt/show/player.scr").rfind("Instance_ID", 0), 0u);
  EXPECT_NE(InstanceLockName("/opt/show/player.scr"), InstanceLockName("/opt/other/player.scr"));
  EXPECT_EQ(InstanceLockName("/opt/show/player.scr").substr(InstanceLockName("/opt/show/player.scr").size() - 10),
            "player.scr");
  {
    TInstanceLock first("/opt/show/player.scr");
    EXPECT_FALSE(first.HeldElsewhere());
    // A second lock on the same file in the same process reports the file as held, so the lock
    // belongs to the object and not to the process.
    TInstanceLock second("/opt/show/player.scr");
    EXPECT_TRUE(second.HeldElsewhere());
    TInstanceLock other("/opt/show/another.scr");
    EXPECT_FALSE(other.HeldElsewhere());
  }
  // The three locks above were destroyed at the end of their block, which released the file.
  TInstanceLock again("/opt/show/player.scr"); // released with its holder
  EXPECT_FALSE(again.HeldElsewhere());
  unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace kel
