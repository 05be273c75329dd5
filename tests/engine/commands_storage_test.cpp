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
  EXPECT_FALSE(c.HasToken(u"-startup")); // a capital letter is not the startup switch
  EXPECT_TRUE(c.HasToken(u"/s"));
  EXPECT_EQ(c.Item(u"Startup")->Text(), u"/s");

  const char *argv[] = {"/opt/kelviewer", "-exename", "/shows/a \"b\".KlShow", "-log"};
  TCommandsStorage a = TCommandsStorage::FromArguments(4, argv);
  EXPECT_EQ(a.Item(u"exename")->Text(), u"/shows/a b.KlShow");
  EXPECT_TRUE(a.Exists(u"log"));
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
    TInstanceLock second("/opt/show/player.scr");
    EXPECT_TRUE(second.HeldElsewhere());
    TInstanceLock other("/opt/show/another.scr");
    EXPECT_FALSE(other.HeldElsewhere());
  }
  TInstanceLock again("/opt/show/player.scr"); // released with its holder
  EXPECT_FALSE(again.HeldElsewhere());
  unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace kel
