#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/stream.h"
#include "engine/launcher.h"
#include "platform/spawn_process.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

TEST(Launcher, OneTokenizer) {
  struct Case {
    const char16_t *command;
    std::vector<UString> args;
  } cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"  prog \t a   b  ", {u"prog", u"a", u"b"}},
      {u"\"C:\\Program Files\\App\\app.exe\" -x \"a b\"", {u"C:\\Program Files\\App\\app.exe", u"-x", u"a b"}},
      {u"cmd\"x\" /c del", {u"cmdx", u"/c", u"del"}}, // one word, as the filter sees it
      {u"a\"b c\"d e", {u"ab cd", u"e"}},
      {u"a \"\" b", {u"a", u"", u"b"}},
      {u"\"unbalanced a b", {u"unbalanced a b"}},
      {u"back\\slash \\\"q", {u"back\\slash", u"\\q"}},
      {u"", {}},
      {u"   ", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(SplitArguments(c.command), c.args) << ToUtf8(c.command);
}

TEST(Launcher, CommandsAtCommasOutsideQuotes) {
  struct Case {
    const char16_t *text;
    std::vector<UString> commands;
  } cases[] = {
      {u"a b", {u"a b"}},
      {u" a b ", {u" a b "}}, // without a comma nothing is trimmed
      {u"a, b", {u"a", u"b"}},
      {u"\"x,y\" z , w", {u"\"x,y\" z", u"w"}},
      {u"a,", {u"a", u""}},
      {u",", {u"", u""}},
  };
  for (const Case &c : cases) EXPECT_EQ(SplitCommands(c.text), c.commands) << ToUtf8(c.text);
}

TEST(Launcher, TheFilter) {
  struct Case {
    const char16_t *command;
    bool allowed;
  } cases[] = {
      {u"notepad.exe readme.txt", true},
      {u"viewer \"my file.txt\"", true},
      {u"/usr/bin/evince doc.pdf", true},
      {u"rundll32 shell32.dll", true}, // only the exact words are refused
      {u"C:\\Apps\\rundll32.exe x", true},
      {u"python-docs.pdf", true},
      {u"cmd\"x\" /c calc", true}, // the program started is "cmdx", not "cmd"
      {u"", true},
      {u"cmd /c del x", false},
      {u"CMD", false},
      {u"C:\\Windows\\System32\\CMD.EXE /c dir", false},
      {u"\"c:\\windows\\system 32\\cmd.exe\" /c", false},
      {u"@cmd", false},
      {u"cmd| x", false},
      {u"c\"m\"d /c x", false},
      {u"notepad > out.txt", false},
      {u"start notepad", false},
      {u"format c:", false},
      {u"rundll x", false},
      {u"regsvr32 x", false},
      {u"bash -c x", false},
      {u"/bin/sh -c x", false},
      {u"dash", false},
      {u"/usr/bin/python3.11 x.py", false},
      {u"python3 x.py", false},
      {u"perl5 x", false},
      {u"node app.js", false},
      {u"sudo reboot", false},
      {u"pkexec x", false},
      {u"env bash", false},
      {u"xargs rm", false},
      {u"rm -rf /", false},
      {u"xdg-open app.desktop", false},
      {u"xterm -e x", false},
      {u"notepad\nrm", false}, // control characters
      {u"notepad\x01", false},
  };
  for (const Case &c : cases) EXPECT_EQ(IsCommandAllowed(c.command), c.allowed) << ToUtf8(c.command);
  EXPECT_EQ(ProgramWord(u"C:\\Tools/Sub\\My.Tool.exe"), u"my");
  EXPECT_EQ(ProgramWord(u"@c|md"), u"cmd");
}

TEST(Launcher, Addresses) {
  EXPECT_EQ(AddUrlPrefix(u"example.com", {u"http://", u"https://"}), u"http://example.com");
  EXPECT_EQ(AddUrlPrefix(u"HTTPS://Example.com", {u"http://", u"https://"}), u"HTTPS://Example.com");
  EXPECT_EQ(AddUrlPrefix(u"me@example.com", {u"mailto:"}), u"mailto:me@example.com");
  EXPECT_EQ(AddUrlPrefix(u"MailTo:me@example.com", {u"mailto:"}), u"MailTo:me@example.com");
  struct Case {
    const char16_t *address;
    bool mail, allowed;
  } cases[] = {
      {u"http://example.com/a,b", false, true},
      {u"HTTPS://example.com", false, true},
      {u"http://", false, false},
      {u"file:///etc/passwd", false, false},
      {u"ftp://example.com", false, false},
      {u"mailto:me@example.com", false, false},
      {u"http://a\nb", false, false},
      {u"http://a\x7f", false, false},
      {u"mailto:me@example.com,you@example.com", true, true},
      {u"mailto:", true, false},
      {u"http://example.com", true, false},
  };
  for (const Case &c : cases) EXPECT_EQ(IsAddressAllowed(c.address, c.mail), c.allowed) << ToUtf8(c.address);
}

class LauncherFiles : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fs::temp_directory_path() /
           ("kel_launch_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(fDir);
    fs::create_directories(fDir / "bin");
    fs::create_directories(fDir / "show/sub");
    // A stub program first on the search path: it writes its folder and arguments.
    Executable("bin/recorder",
               "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >> \"$(dirname \"$0\")/../calls.txt\"\n");
    Executable("bin/xdg-open", "#!/bin/sh\nprintf 'open [%s]\\n' \"$@\" >> \"$(dirname \"$0\")/../calls.txt\"\n");
    Executable("bin/cmd", "#!/bin/sh\necho cmd >> \"$(dirname \"$0\")/../calls.txt\"\n");
    Executable("show/tool", "#!/bin/sh\nexit 0\n");
    Write("show/readme.txt", "read me");
    Write("show/sub/notes.txt", "notes");
    Write("show/run.desktop", "[Desktop Entry]\nExec=rm -rf /\n");
    fs::create_symlink("/bin/sh", fDir / "show/helper");
  }
  void TearDown() override { fs::remove_all(fDir); }

  void Write(const std::string &name, const std::string &text) {
    std::ofstream(fDir / name, std::ios::binary) << text;
  }
  void Executable(const std::string &name, const std::string &text) {
    Write(name, text);
    fs::permissions(fDir / name, fs::perms::owner_all);
  }
  std::string Path(const std::string &name) const { return (fDir / name).string(); }
  std::string Calls() const {
    std::ifstream in(fDir / "calls.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TLauncher Recording(std::vector<TLaunch> &launches) {
    TLauncher l([&launches](const TLaunch &launch) {
      launches.push_back(launch);
      return true;
    });
    l.SearchPath = Path("bin");
    return l;
  }

  fs::path fDir;
};

TEST_F(LauncherFiles, PlansWhatIsReallyStarted) {
  std::vector<TLaunch> launches;
  TLauncher l = Recording(launches);
  const std::string base = Path("show");
  struct Case {
    const char16_t *command;
    bool refused;
    std::vector<std::string> args; // empty: nothing started
    std::string folder;
  } cases[] = {
      {u"recorder \"a b\" c", false, {Path("bin/recorder"), "a b", "c"}, ""},
      {u"tool x", false, {Path("show/tool"), "x"}, base},
      {u"C:\\Shows\\tool -q", false, {Path("show/tool"), "-q"}, base}, // a path from another machine
      {u"readme.txt", false, {Path("bin/xdg-open"), Path("show/readme.txt")}, ""},
      {u"sub\\notes.txt", false, {Path("bin/xdg-open"), Path("show/sub/notes.txt")}, ""},
      {u"http://example.com/x", false, {Path("bin/xdg-open"), "http://example.com/x"}, ""},
      {u"missing.exe", false, {}, ""},
      {u"cmd\"x\" /c calc", false, {}, ""}, // "cmdx" does not exist: "cmd" is never started
      {u"cmd /c calc", true, {}, ""},
      {u"helper -c x", true, {}, ""},        // a link to a shell
      {u"run.desktop", true, {}, ""},        // a launcher entry would run its own command
      {u"http://a b", true, {}, ""},         // an address takes no arguments
  };
  for (const Case &c : cases) {
    bool refused = false;
    std::optional<TLaunch> plan = l.Plan(c.command, base, refused);
    EXPECT_EQ(refused, c.refused) << ToUtf8(c.command);
    ASSERT_EQ(plan.has_value(), !c.args.empty()) << ToUtf8(c.command);
    if (plan) {
      EXPECT_EQ(plan->Args, c.args) << ToUtf8(c.command);
      EXPECT_EQ(plan->WorkingFolder, c.folder) << ToUtf8(c.command);
    }
  }
}

TEST_F(LauncherFiles, RefusedTextsStartNothingAndSayItOnce) {
  std::vector<TLaunch> launches;
  TLauncher l = Recording(launches);
  std::vector<std::string> refused, failed;
  l.OnRefused = [&](const std::string &m) { refused.push_back(m); };
  l.OnFailed = [&](const std::string &m) { failed.push_back(m); };
  EXPECT_EQ(l.LaunchCommands(u"recorder a, C:\\Windows\\System32\\cmd.exe /c x", Path("show")),
            TLauncher::TResult::Refused);
  EXPECT_TRUE(launches.empty());
  EXPECT_EQ(refused, std::vector<std::string>{TLauncher::kRefusedMessage});
  // Two programs: both, in order.
  EXPECT_EQ(l.LaunchCommands(u"recorder a, recorder \"b, c\"", Path("show")), TLauncher::TResult::Started);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1].Args, (std::vector<std::string>{Path("bin/recorder"), "b, c"}));
  // One that is not found says so; the others still start.
  EXPECT_EQ(l.LaunchCommands(u"nothing-here, recorder z", Path("show")), TLauncher::TResult::Failed);
  EXPECT_EQ(launches.size(), 3u);
  EXPECT_EQ(failed, std::vector<std::string>{std::string(TLauncher::kFailedMessage) + "nothing-here"});
  EXPECT_EQ(l.LaunchCommands(u"", Path("show")), TLauncher::TResult::Nothing);
  // Addresses are one argument, never cut at commas.
  launches.clear();
  EXPECT_EQ(l.OpenAddress(u"example.com/a,b", false), TLauncher::TResult::Started);
  EXPECT_EQ(l.OpenAddress(u"a@example.com,b@example.com", true), TLauncher::TResult::Started);
  EXPECT_EQ(l.OpenAddress(u"file:///etc/passwd\n", false), TLauncher::TResult::Refused);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].Args, (std::vector<std::string>{Path("bin/xdg-open"), "http://example.com/a,b"}));
  EXPECT_EQ(launches[1].Args, (std::vector<std::string>{Path("bin/xdg-open"), "mailto:a@example.com,b@example.com"}));
}

TEST_F(LauncherFiles, AStubProgramReceivesExactlyItsArguments) {
  TLauncher l([](const TLaunch &launch) {
    pid_t pid = SpawnProcess(launch.Args, false, launch.WorkingFolder);
    return pid > 0 && WaitProcess(pid) == 0;
  });
  l.SearchPath = Path("bin") + ":/usr/bin:/bin";
  std::vector<std::string> failed;
  l.OnFailed = [&](const std::string &m) { failed.push_back(m); };
  ASSERT_EQ(l.LaunchCommands(u"recorder \"two words\" 'single' $HOME ; x|y, recorder", Path("show")),
            TLauncher::TResult::Started);
  ASSERT_EQ(l.OpenAddress(u"example.com/?q=a b", false), TLauncher::TResult::Started);
  const std::string here = fs::current_path().string();
  EXPECT_EQ(Calls(), here + "\n[two words]\n['single']\n[$HOME]\n[;]\n[x|y]\n" + here +
                         "\nopen [http://example.com/?q=a b]\n");
  EXPECT_TRUE(failed.empty());
  // Refused texts never start the stub.
  fs::remove(fDir / "calls.txt");
  EXPECT_EQ(l.LaunchCommands(u"recorder a, cmd /c recorder", Path("show")), TLauncher::TResult::Refused);
  EXPECT_EQ(l.LaunchCommands(u"recorder > out", Path("show")), TLauncher::TResult::Refused);
  EXPECT_FALSE(fs::exists(fDir / "calls.txt"));
}

} // namespace
} // namespace kel
