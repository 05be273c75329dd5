/*
 * Drives TMainForm against a fake viewer and a fake desktop, with shows packed into a per-test
 * temporary folder beside a pretend program path. Each test builds a form, then either starts it
 * from a command line or opens a show directly. It then reads back what the fakes recorded: opens,
 * seeks, error texts, child command lines, launches and screen-saver requests. The packed project
 * text always has three 4-second slides, so slide and time arithmetic can be checked with fixed
 * numbers. ReplacePair() is process-wide state and is cleared before every test so one test's
 * project path cannot leak into the next.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/stream.h"
#include "engine/main_form.h"
#include "engine/main_form_fakes.h"
#include "model/kel_source.h"
#include "show/kel_packer.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// Three slides of 4 s; the second fades in over 1 s, the others are cuts.
std::string ShowText(const std::string &version, const std::string &extra = "") {
  // Sync points 4000, 8000 and 12000 end slides one to three, so slide 2 spans 4000–8000 and slide
  // 3 spans 8000–12000. The extra keys are spliced into [Main] just before the [Slide2] section,
  // so callers can add main options without touching the slide settings.
  return "\xEF\xBB\xBF[Main]\r\nKelVersion=" + version +
         "\r\nopt_slidescount=3\r\nopt_fx_enable=1\r\nopt_fx_time=500\r\nopt_fx_eff1=1\r\n"
         "opt_synchpos1=4000\r\nopt_synchpos2=8000\r\nopt_synchpos3=12000\r\nopt_exefn=C:\\Shows\\show.exe\r\n" +
         extra + "[Slide2]\r\nUsePersonal=1\r\nPers_Effect=1\r\nEffect_Class=3\r\nEffectTime=1000\r\n";
}

class MainFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder is named after the running test so tests never share files, and remove_all first
    // clears anything an aborted earlier run left behind.
    fDir = fs::temp_directory_path() / ("kel_mainform_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(fDir);
    fs::create_directories(fDir);
    // The program path points into the same folder but is never created; relative show names are
    // resolved from its folder, which is why shows are packed beside it.
    fProgram = (fDir / "kelviewer").string();
    ReplacePair() = {};
  }
  void TearDown() override { fs::remove_all(fDir); }

  // Packs the text as the single entry Project.kel into a container stamped with the given
  // version, and returns the container's full path.
  std::string Pack(const std::string &name, const std::string &text, const char16_t *version = u"7.0") {
    TKelPacker packer;
    packer.SetVersion(version);
    packer.AddBytes(u"Project.kel", std::vector<uint8_t>(text.begin(), text.end()), 1);
    std::string path = (fDir / name).string();
    packer.Write(path);
    return path;
  }
  std::string WriteText(const std::string &name, const std::string &text) {
    std::string path = (fDir / name).string();
    WriteFileBytes(path, text.data(), text.size());
    return path;
  }

  fs::path fDir;
  std::string fProgram;
  TFakeViewer fViewer;
  TFakeDesktop fDesktop;
};

TEST_F(MainFormTest, StartsAPackedShowAtASlide) {
  std::string show = Pack("show.KlShow", ShowText("7.0"));
  TMainForm form(fViewer, fDesktop, fProgram);
  // -slide counts from one, so slide 2 is the one that begins at the first sync point, 4000.
  ASSERT_TRUE(form.Start(TCommandsStorage(FromUtf8(fProgram + " -exename " + show + " -slide 2"))));
  EXPECT_EQ(fViewer.opens, 1);
  EXPECT_TRUE(fViewer.playing);
  EXPECT_EQ(fViewer.seeks, std::vector<int32_t>{4000}); // the second slide, which fades in
  EXPECT_EQ(form.ProjectVersion(), u"7.0");
  EXPECT_EQ(fDesktop.caption, u"KelViewer v5.6");
  EXPECT_EQ(form.ShowPath(), show);
  EXPECT_TRUE(fDesktop.errors.empty());
  // The third slide is a cut: its first millisecond still belongs to the one before.
  EXPECT_EQ(form.SlideStartTime(2), 8001);
  // A negative index gives the same as the first slide: its start, 0, plus the one millisecond of
  // a cut.
  EXPECT_EQ(form.SlideStartTime(-4), 1);
  EXPECT_EQ(form.SlideStartTime(3), 12001); // the next pass of a repeating show
}

TEST_F(MainFormTest, StartTimeAndRelativePaths) {
  Pack("show.KlShow", ShowText("7.0"));
  TMainForm form(fViewer, fDesktop, fProgram);
  // Relative paths are taken from the program's folder, not the current directory.
  ASSERT_TRUE(form.Start(TCommandsStorage(FromUtf8(fProgram + " -exename show.KlShow -time 5000"))));
  // The requested time is seeked one millisecond early, so 5000 becomes 4999.
  EXPECT_EQ(fViewer.seeks, std::vector<int32_t>{4999});
}

TEST_F(MainFormTest, APackedPathWithoutContainerIsRetriedAsKlShow) {
  Pack("show.KlShow", ShowText("7.0"));
  std::string exe = WriteText("show.exe", "no container in here");
  TMainForm form(fViewer, fDesktop, fProgram);
  // show.exe exists but holds no container, so the form tries the same name with the .KlShow
  // extension and succeeds.
  ASSERT_TRUE(form.OpenShow(exe, true, false, true, 0));
  EXPECT_EQ(form.ShowPath(), (fDir / "show.KlShow").string());

  TMainForm missing(fViewer, fDesktop, fProgram);
  std::string nothing = (fDir / "none.exe").string();
  // Neither none.exe nor none.KlShow exists, so the single error names both candidates after a
  // carriage return.
  EXPECT_FALSE(missing.OpenShow(nothing, true, false, true, 0));
  ASSERT_EQ(fDesktop.errors.size(), 1u);
  EXPECT_EQ(fDesktop.errors[0], "Slideshow File not Found\r\"" + nothing + "\" or \"" + (fDir / "none.KlShow").string() + "\"");
}

TEST_F(MainFormTest, ProjectTextsAndTheirReplacement) {
  std::string project = WriteText("Project.kel", ShowText("7.0"));
  TMainForm form(fViewer, fDesktop, fProgram);
  // -filename opens an unpacked project text rather than a container.
  ASSERT_TRUE(form.Start(TCommandsStorage(FromUtf8(fProgram + " -filename " + project))));
  EXPECT_EQ(form.ProjectPath(), project);
  EXPECT_EQ(form.ShowPath(), "C:/Shows/show.exe"); // opt_exefn stands for the show
  EXPECT_EQ(ReplacePair().projectPath, project);
  // Asking for the built program opens the project text instead.
  ASSERT_TRUE(form.OpenShow("C:/Shows/show.exe", true, false, false, 0));
  // The second open of the same text shows up in the viewer's counter.
  EXPECT_EQ(fViewer.opens, 2);

  // A .kel file that does not exist fails with an error that quotes its path.
  EXPECT_FALSE(form.OpenShow((fDir / "missing.kel").string(), false, false, true, 0));
  EXPECT_EQ(fDesktop.errors.back(), "Can`t Load .kel File\r\"" + (fDir / "missing.kel").string() + "\"");
}

TEST_F(MainFormTest, RefusedAccessAndStartupWindowKeepTheOldShow) {
  std::string first = Pack("first.KlShow", ShowText("7.0"));
  // stw_show=1 gives the second show a startup window.
  std::string second = Pack("second.KlShow", ShowText("7.0", "stw_show=1\r\n"));
  TMainForm form(fViewer, fDesktop, fProgram);
  // -display 2 is kept and passed on to the startup window's child below.
  ASSERT_TRUE(form.Start(TCommandsStorage(FromUtf8(fProgram + " -exename " + first + " -display 2"))));
  fDesktop.allowAccess = false;
  // With access refused, the open fails before anything is replaced.
  EXPECT_FALSE(form.OpenShow(second, true, false, true, 0));
  EXPECT_TRUE(fViewer.playing); // the paused state is restored
  EXPECT_EQ(form.ShowPath(), first);
  fDesktop.allowAccess = true;
  fDesktop.childExit = 0;
  // The startup window runs as a child instance; an exit code of 0 means the show is not opened.
  EXPECT_FALSE(form.OpenShow(second, true, false, true, 0));
  ASSERT_EQ(fDesktop.children.size(), 1u);
  EXPECT_EQ(fDesktop.children[0],
            (std::vector<std::string>{fProgram, "-exename", second, "-startup", "-display", "2"}));
  fDesktop.childExit = 1;
  // Exit code 1 lets the open go ahead.
  EXPECT_TRUE(form.OpenShow(second, true, false, true, 0));
  EXPECT_EQ(form.ShowPath(), second);
  // The startup window's instance is held to the same say on launches.
  for (TRunPolicy policy : {TRunPolicy::Never, TRunPolicy::Always}) {
    // The policy adds -norun or -allowrun to the child's arguments, between -startup and -display.
    form.SetRunPolicy(policy);
    EXPECT_TRUE(form.OpenShow(second, true, false, true, 0));
    EXPECT_EQ(fDesktop.children.back(),
              (std::vector<std::string>{fProgram, "-exename", second, "-startup",
                                        policy == TRunPolicy::Never ? "-norun" : "-allowrun", "-display", "2"}));
  }
}

// Another show named without a full path is the show's neighbour, never a file of the
// player's folder or of the current one; and it is opened by this program, never started.
TEST_F(MainFormTest, AnotherShowIsOpenedHereFromTheShowsFolder) {
  fs::create_directories(fDir / "shows/sub");
  fs::create_directories(fDir / "sub");
  // A next.KlShow exists in more than one place, so only the right folder can satisfy the lookup.
  std::string first = Pack("shows/first.KlShow", ShowText("7.0"));
  std::string beside = Pack("shows/sub/next.KlShow", ShowText("7.0"));
  Pack("sub/next.KlShow", ShowText("7.0"));        // beside the player
  fs::create_directories(fDir / "cwd/sub");
  Pack("cwd/sub/only-here.KlShow", ShowText("7.0")); // in the current folder only
  const fs::path here = fs::current_path();
  // The current folder is moved to cwd, where only-here.KlShow exists, and is set back once both
  // lookups are done.
  fs::current_path(fDir / "cwd");
  TMainForm form(fViewer, fDesktop, fProgram);
  ASSERT_TRUE(form.Start(TCommandsStorage(FromUtf8(fProgram + " -exename " + first))));
  // The backslash name is taken relative to first.KlShow's folder, shows, which gives
  // shows/sub/next.KlShow.
  EXPECT_TRUE(form.RunPresentation(u"sub\\next.KlShow", true));
  EXPECT_EQ(form.ShowPath(), beside);
  // The open show is now in shows/sub, so this name resolves to shows/sub/sub/only-here.KlShow,
  // which does not exist.
  EXPECT_FALSE(form.RunPresentation(u"sub/only-here.KlShow", true));
  fs::current_path(here);
  ASSERT_FALSE(fDesktop.errors.empty());
  EXPECT_EQ(fDesktop.errors.back(), "KelShow File not Found:\r" + (fDir / "shows/sub/sub/only-here.KlShow") /* the show now open is in sub */.string());
  // Neither call launched a program or started a child instance.
  EXPECT_TRUE(fDesktop.launches.empty());
  EXPECT_TRUE(fDesktop.children.empty());
}

TEST_F(MainFormTest, RunPresentationAndReturn) {
  std::string first = Pack("first.KlShow", ShowText("7.0"));
  std::string second = Pack("second.KlShow", ShowText("7.0"));
  std::string other = Pack("other.KlShow", ShowText("6.0"), u"6.0");
  TMainForm form(fViewer, fDesktop, fProgram);
  ASSERT_TRUE(form.Start(TCommandsStorage(FromUtf8(fProgram + " -exename " + first))));
  // 9000 lies between the sync points 8000 and 12000, so the player is in slide 3.
  fViewer.position = 9000; // in the third slide
  // The argument is a quoted path followed by options, written like a command line.
  ASSERT_TRUE(form.RunPresentation(FromUtf8("\"" + second + "\" -slide 2"), true));
  ASSERT_EQ(form.RunStack().size(), 1u);
  // The stack entry is written in the same form, so returning replays it as a command: the first
  // show at slide 3.
  EXPECT_EQ(form.RunStack()[0], FromUtf8("\"" + first + "\" -slide 3"));
  EXPECT_EQ(form.ShowPath(), second);

  // This show was packed as 6.0, while the running shows are 7.0.
  EXPECT_FALSE(form.RunPresentation(FromUtf8(other), false));
  ASSERT_FALSE(fDesktop.errors.empty());
  EXPECT_EQ(fDesktop.errors.back(), "KelShow ExeFile Version Mismatch:\r" + other);
  // A plain text file with the show extension is not a container.
  std::string junk = WriteText("junk.KlShow", "junk");
  EXPECT_FALSE(form.RunPresentation(FromUtf8(junk), false));
  EXPECT_EQ(fDesktop.errors.back(), "Not KelShow Executable File or File Corrupted:\r" + junk);
  std::string gone = (fDir / "gone.KlShow").string();
  EXPECT_FALSE(form.RunPresentation(FromUtf8(gone), false));
  EXPECT_EQ(fDesktop.errors.back(), "KelShow File not Found:\r" + gone);

  // The exit action closes the second show and returns to the first at its slide.
  form.SetUserClose();
  // false keeps the window open, because the form went back to the previous show instead of
  // closing.
  EXPECT_FALSE(form.CloseQuery()) << (fDesktop.errors.empty() ? "" : fDesktop.errors.back());
  EXPECT_EQ(form.ShowPath(), first);
  EXPECT_TRUE(form.RunStack().empty());
  // The close box (no user close) ends the program.
  EXPECT_TRUE(form.CloseQuery());
  EXPECT_TRUE(fViewer.shutdown);
  EXPECT_EQ(fDesktop.terminated, 1);
}

TEST_F(MainFormTest, ForeignTargetsAreFoundBesideTheShow) {
  std::string first = Pack("first.KlShow", ShowText("7.0"));
  fs::create_directories(fDir / "more");
  std::string next = Pack("more/next.exe", ShowText("7.0"));
  TMainForm form(fViewer, fDesktop, fProgram);
  ASSERT_TRUE(form.Start(TCommandsStorage(FromUtf8(fProgram + " -exename " + first))));
  // The show was authored in C:\Shows; the target lay in C:\Shows\more there.
  ASSERT_TRUE(form.RunPresentation(u"C:\\Shows\\more\\next.exe", false));
  EXPECT_EQ(form.ShowPath(), next);
}

TEST_F(MainFormTest, RunOnExit) {
  // Each case gives the extra keys, how the show ends and how many programs must be launched.
  // Run-on-exit fires at the end; with opt_runapponexitiflastslide=0 it also fires on a user close
  // elsewhere. A close without the exit action launches nothing.
  struct Case {
    const char *keys;
    bool reachedEnd, userClose;
    size_t applications;
  } cases[] = {
      {"opt_runapponexit=1\r\nopt_runapponexitfn=notes.txt\r\n", true, true, 1},
      {"opt_runapponexit=1\r\nopt_runapponexitfn=notes.txt\r\n", false, true, 0}, // not at the end
      {"opt_runapponexit=1\r\nopt_runapponexitiflastslide=0\r\nopt_runapponexitfn=notes.txt\r\n", false, true, 1},
      {"opt_runapponexit=1\r\nopt_runapponexitiflastslide=0\r\nopt_runapponexitfn=notes.txt\r\n", false, false, 0},
  };
  // The document lies beside the player; it opens through the desktop's opener.
  WriteText("notes.txt", "notes");
  fs::create_directories(fDir / "bin");
  WriteText("bin/xdg-open", "#!/bin/sh\n");
  // The fake opener is made executable, as a program found on the search path would be.
  fs::permissions(fDir / "bin/xdg-open", fs::perms::owner_all);
  for (const auto &c : cases) {
    std::string show = Pack("show.KlShow", ShowText("7.0", std::string("opt_repeat=close\r\n") + c.keys));
    // A fresh desktop and viewer for each case keep the close-request and launch counts starting
    // at zero.
    TFakeDesktop desktop;
    TFakeViewer viewer;
    TMainForm form(viewer, desktop, fProgram);
    form.Launcher().SearchPath = (fDir / "bin").string();
    // Consents are kept in the test folder, away from the user's own configuration.
    form.SetConsentStore(TConsentStore((fDir / "config").string()));
    ASSERT_TRUE(form.Start(TCommandsStorage(FromUtf8(fProgram + " -exename " + show))));
    // With opt_repeat=close, reaching the end asks the desktop to close exactly once.
    if (c.reachedEnd) form.ShowFinished(); // repeat mode "close": the window closes
    else if (c.userClose) form.SetUserClose();
    EXPECT_EQ(desktop.closeRequests, c.reachedEnd ? 1 : 0);
    EXPECT_TRUE(form.CloseQuery());
    ASSERT_EQ(desktop.launches.size(), c.applications) << c.keys << c.reachedEnd << c.userClose;
    // The launch is the opener followed by the document's absolute path, resolved beside the
    // player.
    if (c.applications) {
      EXPECT_EQ(desktop.launches[0].Args,
                (std::vector<std::string>{(fDir / "bin/xdg-open").string(), (fDir / "notes.txt").string()}));
    }
  }
}

TEST_F(MainFormTest, ScreenSaverPrograms) {
  std::string show = Pack("show.KlShow", ShowText("7.0"));
  std::string scr = (fDir / "saver.scr").string();
  {
    // A normal player inhibits the screen saver while a show is open and gives the inhibition back
    // when the form is destroyed at the end of this block.
    TMainForm plain(fViewer, fDesktop, fProgram);
    ASSERT_TRUE(plain.OpenShow(show, true, false, true, 0));
    EXPECT_EQ(fDesktop.screenSaver, std::vector<TScreenSaverRequest>{TScreenSaverRequest::InhibitOn});
  }
  EXPECT_EQ(fDesktop.screenSaver.back(), TScreenSaverRequest::InhibitOff); // given back at the end
  TFakeDesktop desktop;
  // A program path ending in .scr runs as a screen saver.
  TMainForm saver(fViewer, desktop, scr);
  EXPECT_FALSE(saver.Start(TCommandsStorage(FromUtf8(scr + " -exename " + show)))); // no /s: ends quietly
  EXPECT_TRUE(desktop.errors.empty());
  TMainForm started(fViewer, desktop, scr);
  // With /s it plays and reports itself as the running screen saver.
  EXPECT_TRUE(started.Start(TCommandsStorage(FromUtf8(scr + " -exename " + show + " /s"))));
  EXPECT_EQ(desktop.screenSaver.back(), TScreenSaverRequest::RunningOn);
}

TEST_F(MainFormTest, APackedShowWithoutExeNameWarnsButPlays) {
  std::string text = ShowText("7.0");
  // The opt_exefn line is cut out of the text before packing.
  text.replace(text.find("opt_exefn=C:\\Shows\\show.exe\r\n"), std::string("opt_exefn=C:\\Shows\\show.exe\r\n").size(), "");
  std::string show = Pack("show.KlShow", text);
  TMainForm form(fViewer, fDesktop, fProgram);
  EXPECT_TRUE(form.OpenShow(show, true, false, true, 0));
  // The only error is a warning; the open still succeeds.
  EXPECT_EQ(fDesktop.errors, std::vector<std::string>{"opt_exefn - Empty"});
}

} // namespace
} // namespace kel
