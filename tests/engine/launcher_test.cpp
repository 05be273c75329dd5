/*
 * Tests the program launcher: first the pure text functions that split a command into arguments
 * and a text into commands, judge a command by its program word, and prepare web and mail
 * addresses; then TLauncher against real files in a temporary folder. The LauncherFiles fixture
 * copies a recording stub under several names into a private search path and a show folder.
 * Recording gives a launcher whose start hook only stores the planned TLaunch and whose Consent
 * always agrees. Plan resolves one command into arguments, working folder and kind, or reports a
 * refusal. LaunchCommands plans every command of a text, asks consent and starts them, while
 * OpenAddress handles web and mail addresses.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <filesystem>
#include <fstream>

#include "core/stream.h"
#include "engine/launcher.h"
#include "platform/spawn_process.h"
#include "show/kel_packer.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// Quotes group text without ending a word, so `cmd"x"` is the single word cmdx and `a"b c"d` is
// `ab cd`. An unclosed quote runs to the end, and `""` gives an empty argument. A backslash never
// escapes a quote: in `\"q` the quote still opens a quoted run, which leaves `\q`.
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

// Commas split only outside quotes, and the pieces are trimmed only once a split has happened. A
// trailing comma yields an empty last command, and "," alone yields two.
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

// The filter judges the program word, so only exact names are refused: rundll32 passes but rundll
// does not, vimtutor passes while vim would not, and `c"m"d` is refused because the quotes fall
// away. Redirection, pipes, a leading @ and control characters refuse the whole command anywhere
// in it.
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
      {u"lddtree x", true},
      {u"vimtutor", true},
  };
  for (const Case &c : cases) EXPECT_EQ(IsCommandAllowed(c.command), c.allowed) << ToUtf8(c.command);
  // Each of these once ran a shell command given as its arguments.
  const char16_t *startsOthers[] = {
      u"/lib64/ld-linux-x86-64.so.2 /bin/sh -c x", u"/lib/ld-linux-aarch64.so.1 x", u"ld.so x", u"/lib/ld-musl-x86_64.so.1 x",
      u"setarch x86_64 /bin/sh -c x", u"prlimit --nofile=9 x", u"choom -n 0 -- x", u"logsave /dev/null x",
      u"ssh-agent x", u"xvfb-run -a x", u"tar cf /dev/null x --checkpoint-action=exec=x", u"vim -es -c \"!x\"",
      u"vi -c x", u"ex -c x", u"/usr/bin/vim.basic x", u"env x", u"nohup x", u"timeout 1 x", u"nice x", u"ionice x",
      u"chrt 1 x", u"taskset 1 x", u"stdbuf -o0 x", u"setsid x", u"unshare x", u"nsenter x", u"chroot / x",
      u"flock /tmp/l x", u"xargs x", u"strace x", u"ltrace x", u"gdb -ex x", u"valgrind x", u"script -c x",
      u"watch x", u"ssh host x", u"systemd-run x", u"dbus-launch x", u"at now", u"batch", u"xterm -e x",
      u"gnome-terminal -- x", u"konsole -e x", u"xfce4-terminal -x x", u"alacritty -e x", u"kitty x",
      u"x-terminal-emulator -e x", u"emacs --eval x"};
  // Every one of these can run another command given in its arguments, so each must be refused
  // whatever follows it.
  for (const char16_t *command : startsOthers) EXPECT_FALSE(IsCommandAllowed(command)) << ToUtf8(command);
  // ProgramWord takes the text after the last slash or backslash, lowercases it and cuts it at the
  // first dot: "My.Tool.exe" gives "my". In "@c|md" the @ and | fall away to leave "cmd".
  EXPECT_EQ(ProgramWord(u"C:\\Tools/Sub\\My.Tool.exe"), u"my");
  EXPECT_EQ(ProgramWord(u"@c|md"), u"cmd");
}

// AddUrlPrefix adds the first prefix only when no prefix in the list already starts the text,
// compared without case, and keeps the text's own case. IsAddressAllowed with mail=false takes
// only http or https with something after the scheme. With mail=true it takes only mailto: with an
// address, commas included. A control character refuses either kind.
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

// Every query parameter whose name, after percent-decoding, trimming and case folding, is attach
// or attachment is dropped, with or without a value. "attachments" and an "attach=" inside a value
// stay. Empty parameters go too, and a query left empty loses its '?'.
TEST(Launcher, MailWithoutAttachments) {
  struct Case {
    const char16_t *address, *sent;
  } cases[] = {
      {u"mailto:me@example.com", u"mailto:me@example.com"},
      {u"mailto:me@example.com?subject=Hi&body=a%26b", u"mailto:me@example.com?subject=Hi&body=a%26b"},
      {u"mailto:me@example.com?attach=/etc/passwd", u"mailto:me@example.com"},
      {u"mailto:me@example.com?subject=Hi&ATTACHMENT=~/.ssh/id_rsa&body=x", u"mailto:me@example.com?subject=Hi&body=x"},
      {u"mailto:me@example.com?Attach=a&attach=b&subject=s", u"mailto:me@example.com?subject=s"},
      {u"mailto:me@example.com?att%61ch=/etc/shadow", u"mailto:me@example.com"}, // percent-encoded name
      {u"mailto:me@example.com?%20attach%20=x&cc=you@example.com", u"mailto:me@example.com?cc=you@example.com"},
      {u"mailto:me@example.com?attach", u"mailto:me@example.com"},              // without a value
      {u"mailto:me@example.com?attachments=x", u"mailto:me@example.com?attachments=x"}, // another name
      {u"mailto:me@example.com?subject=attach=x", u"mailto:me@example.com?subject=attach=x"},
      {u"mailto:me@example.com?&&subject=s&", u"mailto:me@example.com?subject=s"},
  };
  for (const Case &c : cases) EXPECT_EQ(WithoutMailAttachments(c.address), c.sent) << ToUtf8(c.address);
}

// Each test gets its own folder named after the test. The stub is copied as recorder, xdg-open and
// cmd on the search path and as tool in the show folder, and each copy writes its name, folder and
// arguments to KEL_RECORD_FILE. run.desktop and the link helper -> /bin/sh are inputs that Plan
// must refuse.
class LauncherFiles : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fs::temp_directory_path() /
           ("kel_launch_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an earlier, aborted run of the same test left behind.
    fs::remove_all(fDir);
    fs::create_directories(fDir / "bin");
    fs::create_directories(fDir / "show/sub");
    // A stub program first on the search path: it writes its name, folder and arguments.
    for (const char *name : {"bin/recorder", "bin/xdg-open", "bin/cmd", "show/tool"}) {
      fs::copy_file(KEL_RECORDER, fDir / name);
      fs::permissions(fDir / name, fs::perms::owner_all);
    }
    // Overwrite is on, so every test points the stub at its own calls.txt.
    setenv("KEL_RECORD_FILE", Path("calls.txt").c_str(), 1);
    Write("show/readme.txt", "read me");
    Write("show/sub/notes.txt", "notes");
    Write("show/run.desktop", "[Desktop Entry]\nExec=rm -rf /\n");
    fs::create_symlink("/bin/sh", fDir / "show/helper");
  }
  void TearDown() override { fs::remove_all(fDir); }

  // Binary mode writes the text byte for byte, which the size and content checks on these files
  // rely on.
  void Write(const std::string &name, const std::string &text) {
    std::ofstream(fDir / name, std::ios::binary) << text;
  }
  void Executable(const std::string &name, const std::string &text) {
    Write(name, text);
    fs::permissions(fDir / name, fs::perms::owner_all);
  }
  std::string Path(const std::string &name) const { return (fDir / name).string(); }
  // A stub that never ran leaves no file, and then this returns an empty string.
  std::string Calls() const {
    std::ifstream in(fDir / "calls.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // `launches` is captured by reference, so the vector must outlive the returned launcher. The
  // hook reports success without starting anything, and the search path holds only the fixture's
  // bin folder.
  TLauncher Recording(std::vector<TLaunch> &launches) {
    TLauncher l([&launches](const TLaunch &launch) {
      launches.push_back(launch);
      return true;
    });
    l.SearchPath = Path("bin");
    l.Consent = [](const TLaunch &) { return true; };
    return l;
  }

  fs::path fDir;
};

// A name found on the search path starts with no working folder, while one found in the show
// folder runs in that folder. A Windows path is reduced to its last name and looked up in the
// show. Documents, with backslashes turned into slashes, and addresses go to xdg-open. A missing
// program gives no plan without a refusal.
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
  // `refused` is reset before each call so one case's refusal can't be read as the next one's.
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

// One refused command in a text starts none of them, not even the harmless recorder before it, and
// the refusal is reported once with kRefusedMessage.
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
  // The quoted "b, c" stays one argument because the comma sits inside quotes.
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

// Here the hook really spawns the process and counts it as started only when it exits with status
// 0. The recorded calls show quotes, $HOME, ';' and '|' reaching the stub literally with no shell
// between. Programs from the search path run in the current folder.
TEST_F(LauncherFiles, AStubProgramReceivesExactlyItsArguments) {
  TLauncher l([](const TLaunch &launch) {
    pid_t pid = SpawnProcess(launch.Args, false, launch.WorkingFolder);
    return pid > 0 && WaitProcess(pid) == 0;
  });
  l.SearchPath = Path("bin") + ":/usr/bin:/bin";
  l.Consent = [](const TLaunch &) { return true; };
  std::vector<std::string> failed;
  l.OnFailed = [&](const std::string &m) { failed.push_back(m); };
  ASSERT_EQ(l.LaunchCommands(u"recorder \"two words\" 'single' $HOME ; x|y, recorder", Path("show")),
            TLauncher::TResult::Started);
  ASSERT_EQ(l.OpenAddress(u"example.com/?q=a b", false), TLauncher::TResult::Started);
  const std::string here = fs::current_path().string();
  EXPECT_EQ(Calls(), "recorder " + here + "\n[two words]\n['single']\n[$HOME]\n[;]\n[x|y]\nrecorder " + here +
                         "\nxdg-open " + here + "\n[http://example.com/?q=a b]\n");
  EXPECT_TRUE(failed.empty());
  // Refused texts never start the stub.
  fs::remove(fDir / "calls.txt");
  EXPECT_EQ(l.LaunchCommands(u"recorder a, cmd /c recorder", Path("show")), TLauncher::TResult::Refused);
  EXPECT_EQ(l.LaunchCommands(u"recorder > out", Path("show")), TLauncher::TResult::Refused);
  EXPECT_FALSE(fs::exists(fDir / "calls.txt"));
}

// The file itself is judged against the shells in ShellsList, read past its comment, blank, padded
// and relative lines. A file of a shell's size with other bytes passes, while a byte-identical
// copy is refused under any name. A file starting with "#!" is refused even when it is not
// executable. For a link, both its own name and its target's name are judged.
TEST_F(LauncherFiles, TheFileReallyStartedIsJudged) {
  std::vector<TLaunch> launches;
  TLauncher l = Recording(launches);
  // A list of shells of our own: one "shell" and a file of its size with other bytes.
  fs::create_directories(fDir / "shells");
  Executable("shells/oursh", std::string(4000, 'S'));
  Executable("show/same-size", std::string(3999, 'S') + "T");
  Write("shells/list", "# shells\n" + Path("shells/oursh") + "  \n\nnot/absolute\n");
  l.ShellsList = Path("shells/list");
  fs::copy_file(Path("shells/oursh"), Path("show/renamed"));
  fs::permissions(Path("show/renamed"), fs::perms::owner_all);
  Executable("show/script.sh", "#!/bin/sh\nexit 0\n");
  Executable("show/nospace", "#!/usr/bin/env python3\n");
  Write("show/notes.sh", "#!/bin/sh\nrm -rf ~\n"); // a document that is a script
  fs::create_symlink(Path("bin/recorder"), Path("show/env"));
  fs::create_symlink("/usr/bin/env", Path("show/innocent"));
  const std::string base = Path("show");
  struct Case {
    const char16_t *command;
    bool refused;
  } cases[] = {
      {u"tool", false},
      {u"same-size", false},     // the size of a shell but not its bytes
      {u"renamed -c x", true},   // a shell's bytes under another name
      {u"script.sh", true},      // "#!": the interpreter it names would run
      {u"./nospace", true},
      {u"notes.sh", true},
      {u"env", true},            // a link's own name is judged too
      {u"innocent -S sh", true}, // ... and the name of what it leads to
      {u"helper -c x", true},
  };
  for (const Case &c : cases) {
    bool refused = false;
    std::optional<TLaunch> plan = l.Plan(c.command, base, refused);
    EXPECT_EQ(refused, c.refused) << ToUtf8(c.command);
    EXPECT_EQ(plan.has_value(), !c.refused) << ToUtf8(c.command);
  }
  // The system's own shells, copied under another name, and the loader the player runs under.
  TLauncher system = Recording(launches);
  char real[PATH_MAX];
  ASSERT_NE(realpath("/bin/sh", real), nullptr);
  fs::copy_file(real, Path("show/viewer"));
  fs::permissions(Path("show/viewer"), fs::perms::owner_all);
  bool refused = false;
  EXPECT_FALSE(system.Plan(u"viewer -c x", base, refused));
  EXPECT_TRUE(refused);
  if (realpath("/lib64/ld-linux-x86-64.so.2", real)) {
    fs::copy_file(real, Path("show/loader"));
    fs::permissions(Path("show/loader"), fs::perms::owner_all);
    refused = false;
    EXPECT_FALSE(system.Plan(u"loader /bin/sh -c x", base, refused));
    EXPECT_TRUE(refused);
  }
  // An unreadable program cannot be judged.
  fs::permissions(Path("show/tool"), fs::perms::owner_exec);
  if (access(Path("show/tool").c_str(), R_OK) != 0) { // root reads it all the same
    EXPECT_FALSE(l.Plan(u"tool", base, refused));
    EXPECT_TRUE(refused);
  }
  // Plan only plans: none of the calls above reached the start hook.
  EXPECT_TRUE(launches.empty());
}

// Consent is asked for every planned launch, with the resolved arguments and kind, even after an
// earlier no, and a no leaves the result Declined with nothing started. Web and mail addresses
// skip consent, as does a mailto: written as a command, and both still lose their attachments.
// Without a Consent hook the result is Declined.
TEST_F(LauncherFiles, NothingButAddressesStartsWithoutConsent) {
  std::vector<TLaunch> launches;
  TLauncher l = Recording(launches);
  std::vector<TLaunch> asked;
  bool answer = false;
  l.Consent = [&](const TLaunch &launch) {
    asked.push_back(launch);
    return answer;
  };
  EXPECT_EQ(l.LaunchCommands(u"recorder a, readme.txt", Path("show")), TLauncher::TResult::Declined);
  ASSERT_EQ(asked.size(), 2u); // each launch is asked about, with what would really start
  EXPECT_EQ(asked[0], (TLaunch{{Path("bin/recorder"), "a"}, "", TLaunchKind::Program}));
  EXPECT_EQ(asked[1], (TLaunch{{Path("bin/xdg-open"), Path("show/readme.txt")}, "", TLaunchKind::Document}));
  EXPECT_TRUE(launches.empty());
  // Web pages and mail never ask; an address written as a program neither.
  EXPECT_EQ(l.OpenAddress(u"example.com", false), TLauncher::TResult::Started);
  EXPECT_EQ(l.OpenAddress(u"me@example.com?attach=/etc/passwd&subject=x", true), TLauncher::TResult::Started);
  EXPECT_EQ(l.LaunchCommands(u"mailto:me@example.com?Attachment=a", Path("show")), TLauncher::TResult::Started);
  EXPECT_EQ(asked.size(), 2u);
  ASSERT_EQ(launches.size(), 3u);
  // launches[0] is the web page. The two mail launches keep subject but lose Attach and
  // Attachment.
  EXPECT_EQ(launches[1].Args[1], "mailto:me@example.com?subject=x");
  EXPECT_EQ(launches[2].Args[1], "mailto:me@example.com");
  // Yes starts it.
  answer = true;
  EXPECT_EQ(l.LaunchCommands(u"recorder b", Path("show")), TLauncher::TResult::Started);
  EXPECT_EQ(launches.back().Args, (std::vector<std::string>{Path("bin/recorder"), "b"}));
  // Nobody to ask: nothing starts.
  l.Consent = nullptr;
  EXPECT_EQ(l.LaunchCommands(u"recorder c", Path("show")), TLauncher::TResult::Declined);
  EXPECT_EQ(launches.size(), 4u);
}

// The current folder is set to bin, which holds recorder, and no search path form (empty, ":",
// ".", relative "bin", "./") may find it there. "./recorder" is looked up in the show folder and
// so is not found, while "./tool" resolves there and keeps the "./" in its path.
TEST_F(LauncherFiles, NeverTheCurrentFolder) {
  std::vector<TLaunch> launches;
  TLauncher l = Recording(launches);
  const fs::path here = fs::current_path();
  fs::current_path(fDir / "bin");
  for (const char *path : {"", ":", ".", "bin", "./"}) {
    l.SearchPath = path;
    bool refused = false;
    EXPECT_FALSE(l.Plan(u"recorder", Path("show"), refused)) << path;
  }
  l.SearchPath = Path("bin");
  bool refused = false;
  // A relative name is the show's, not the current folder's.
  std::optional<TLaunch> plan = l.Plan(u"./recorder", Path("show"), refused);
  EXPECT_FALSE(plan);
  plan = l.Plan(u"./tool", Path("show"), refused);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->Args[0], Path("show/./tool"));
  fs::current_path(here);
}

// Another show named as a program or document is opened by this player, never run: not
// even a program with a show appended, and never with the show's own arguments.
TEST_F(LauncherFiles, AnotherShowIsOpenedByThePlayer) {
  // A packed show (.KlShow), a program carrying the same show, and a plain .KEL project are all
  // planned as the player itself with -exename or -filename and the full path. The command's own
  // arguments, such as -allowrun, are dropped.
  std::vector<TLaunch> launches;
  TLauncher l = Recording(launches);
  l.PlayerPath = "/opt/kel/kelviewer";
  TKelPacker packer;
  packer.SetVersion(u"7.0");
  const std::string project = "[Main]\r\nopt_slidescount=1\r\n";
  packer.AddBytes(u"Project.kel", std::vector<uint8_t>(project.begin(), project.end()), 1);
  packer.Write(Path("show/next.KlShow"));
  // SetCarrier puts the stub program in front of the packed show for the next Write.
  packer.SetCarrier(KEL_RECORDER); // a program with the same show behind it
  packer.Write(Path("show/next.exe"));
  fs::permissions(Path("show/next.exe"), fs::perms::owner_all);
  Write("show/Other.KEL", project);
  struct Case {
    const char16_t *command;
    std::vector<std::string> args;
  } cases[] = {
      {u"next.KlShow", {"/opt/kel/kelviewer", "-exename", Path("show/next.KlShow")}},
      {u"next.exe -allowrun", {"/opt/kel/kelviewer", "-exename", Path("show/next.exe")}},
      {u"Other.KEL", {"/opt/kel/kelviewer", "-filename", Path("show/Other.KEL")}},
  };
  for (const Case &c : cases) {
    bool refused = false;
    std::optional<TLaunch> plan = l.Plan(c.command, Path("show"), refused);
    ASSERT_TRUE(plan) << ToUtf8(c.command);
    EXPECT_EQ(plan->Args, c.args) << ToUtf8(c.command);
    EXPECT_EQ(plan->Kind, TLaunchKind::Show) << ToUtf8(c.command);
  }
  // The new instance gets the player's own say on launches.
  l.PlayerSwitches = {"-norun"};
  bool refused = false;
  // PlayerSwitches go between the player's path and -exename.
  EXPECT_EQ(l.Plan(u"next.exe", Path("show"), refused)->Args,
            (std::vector<std::string>{"/opt/kel/kelviewer", "-norun", "-exename", Path("show/next.exe")}));
}

} // namespace
} // namespace kel
