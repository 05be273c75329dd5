/*
 * Drives TMainForm's keys, wheel, pointer, actions and program launches against the recording
 * fakes. The fixture writes a three-slide show into a folder of its own per test, starts a form on
 * it through a command line, and drops the seeks the start caused. Each test then sets the fake
 * viewer's position and flags, hands the form one input, and compares recorded seeks and counters
 * with values worked out from slide starts 0, 4000 and 8000 and the 1000 ms fade into slide 2.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/kel_engine_types.h"
#include "engine/main_form.h"
#include "engine/main_form_fakes.h"
#include "engine/mouse_monitor.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// Slides [0, 4000] (a cut), [4000, 8000] (fading in over 1 s), [8000, 12000] (a cut).
const std::string kShow =
    "[Main]\r\nopt_slidescount=3\r\nopt_fx_enable=1\r\nopt_fx_time=500\r\nopt_fx_eff1=1\r\n"
    "opt_synchpos1=4000\r\nopt_synchpos2=8000\r\nopt_synchpos3=12000\r\n";
// Slide 2's own 1000 ms effect gives values like 5000 (4000 + 1000, the end of the fade), and its
// id Middle is what GotoSlide looks up by text.
const std::string kSlides = "[Slide2]\r\nUsePersonal=1\r\nPers_Effect=1\r\nEffect_Class=3\r\nEffectTime=1000\r\n"
                            "slideid=Middle\r\n";

class MainFormInput : public ::testing::Test {
protected:
  void SetUp() override {
    // One folder per test, named after it; removing it first drops anything a previous run left
    // behind.
    fDir = fs::temp_directory_path() /
           ("kel_input_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(fDir);
    fs::create_directories(fDir / "bin");
    fProgram = (fDir / "kelviewer").string();
    std::ofstream(fDir / "bin/xdg-open") << "#!/bin/sh\n";
    std::ofstream(fDir / "bin/recorder") << "\x7f" "ELF stub\n"; // never started: a script would be refused
    fs::permissions(fDir / "bin/xdg-open", fs::perms::owner_all);
    fs::permissions(fDir / "bin/recorder", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(fDir); }

  // A main window playing the show with these extra keys in its main section.
  std::unique_ptr<TMainForm> Open(const std::string &keys = "", const std::string &switches = "") {
    // Binary mode with a UTF-8 byte order mark keeps the CRLF line ends as written; keys go after
    // kShow and before kSlides, so they belong to [Main].
    std::ofstream(fDir / "Project.kel", std::ios::binary) << "\xEF\xBB\xBF" << kShow << keys << kSlides;
    auto form = std::make_unique<TMainForm>(fViewer, fDesktop, fProgram);
    // Bare names such as recorder resolve in bin, and web and mail launches use bin/xdg-open, as
    // the launch tests expect.
    form->Launcher().SearchPath = (fDir / "bin").string();
    form->SetConsentStore(TConsentStore((fDir / "config").string()));
    EXPECT_TRUE(form->Start(TCommandsStorage(FromUtf8(fProgram + " -filename " + (fDir / "Project.kel").string() +
                                                      switches))));
    // Whatever Start seeked is dropped, so a test sees only the seeks its own input causes.
    fViewer.seeks.clear();
    return form;
  }

  fs::path fDir;
  std::string fProgram;
  TFakeViewer fViewer;
  TFakeDesktop fDesktop;
};

TEST_F(MainFormInput, KeysMoveThePosition) {
  // position and playing are put on the viewer before the key; seeks and playingAfter are what
  // must be recorded after it.
  struct Case {
    uint8_t modifiers;
    int32_t key;
    int32_t position;
    bool playing;
    std::vector<int32_t> seeks;
    bool playingAfter;
  } cases[] = {
      {0, kVkRight, 0, true, {4000}, true},     // the transition is played
      {0, kVkPageDown, 0, false, {5000}, false}, // paused: after it
      {0, kVkMediaNext, 5000, true, {8001}, true},
      {0, kVkLeft, 9000, true, {5000}, true},
      {0, kVkPageUp, 5200, true, {0}, true},
      {0, kVkHome, 9000, true, {1}, true},
      {0, kVkEnd, 0, true, {8001}, true}, // opt_slidescount: the last slide
      {0, kVkSpace, 100, true, {}, false},
      {0, kVkPause, 100, false, {}, true},
      {kModCtrl, kVkP, 100, true, {}, false},
      {0, kVkMediaStop, 7000, true, {0}, false},
      {kModShift, kVkRight, 0, true, {}, true}, // Shift+Right is not bound
      {0, 'X', 0, true, {}, true},
  };
  // Right at 0 while playing lands on slide 2's start, 4000, so the fade plays; paused PageDown
  // lands at 5000, after it. Cut slides are entered 1 ms in, so Home gives 1 and End or MediaNext
  // give 8001. MediaStop seeks 0 and pauses.
  auto form = Open();
  for (const Case &c : cases) {
    // Position and playing are set anew each case, since the previous key may have changed them.
    fViewer.seeks.clear();
    fViewer.position = c.position;
    fViewer.playing = c.playing;
    form->OnKey(c.modifiers, c.key, kKeyPress);
    EXPECT_EQ(fViewer.seeks, c.seeks) << c.key << " at " << c.position;
    EXPECT_EQ(fViewer.playing, c.playingAfter) << c.key << " at " << c.position;
  }
  EXPECT_EQ(fDesktop.closeRequests, 0);
  form->OnKey(0, kVkF1, kKeyPress);
  EXPECT_EQ(fViewer.helps, 1);
  form->OnKey(0, kVkEscape, kKeyPress);
  EXPECT_EQ(fDesktop.closeRequests, 1);
  form->OnKey(0, kVkRight, 2); // releases are not bound
  EXPECT_TRUE(fViewer.seeks.empty());
}

TEST_F(MainFormInput, WaitingShowsAndLockedControl) {
  {
    auto form = Open();
    // At a waiting slide Right releases the barrier instead of seeking.
    fViewer.waiting = true;
    form->OnKey(0, kVkRight, kKeyPress); // next at a waiting slide goes on from there
    EXPECT_EQ(fViewer.releases, 1);
    EXPECT_TRUE(fViewer.seeks.empty());
    fViewer.waiting = true;
    fViewer.playing = true;
    // Space at a waiting slide also releases, and does not pause.
    form->OnKey(0, kVkSpace, kKeyPress);
    EXPECT_EQ(fViewer.releases, 2);
    EXPECT_TRUE(fViewer.playing);
  }
  fViewer = TFakeViewer();
  // opt_synchpermitcontrol=0 locks navigation: these keys neither seek nor toggle playing.
  auto locked = Open("opt_synchpermitcontrol=0\r\n");
  fViewer.playing = true;
  for (int32_t key : std::vector<int32_t>{kVkRight, kVkLeft, kVkSpace, kVkHome}) locked->OnKey(0, key, kKeyPress);
  EXPECT_TRUE(fViewer.seeks.empty());
  EXPECT_TRUE(fViewer.playing);
  fViewer.waiting = true;
  locked->OnKey(0, kVkLeft, kKeyPress); // not one of the releasing keys
  EXPECT_EQ(fViewer.releases, 0);
  // PageDown still releases a waiting slide under the lock, and Escape still closes the window.
  locked->OnKey(0, kVkPageDown, kKeyPress);
  EXPECT_EQ(fViewer.releases, 1);
  EXPECT_TRUE(fViewer.seeks.empty());
  locked->OnKey(0, kVkEscape, kKeyPress);
  EXPECT_EQ(fDesktop.closeRequests, 1);
}

TEST_F(MainFormInput, DialogsBusyAndStartup) {
  auto form = Open();
  // With a dialog open, Escape closes the dialog instead of the window, Right is dropped, and F1
  // still reaches help.
  fViewer.dialogOpen = true;
  form->OnKey(0, kVkEscape, kKeyPress); // closes the dialog, not the show
  form->OnKey(0, kVkRight, kKeyPress);
  EXPECT_EQ(fViewer.dialogCloses, 1);
  EXPECT_EQ(fDesktop.closeRequests, 0);
  EXPECT_TRUE(fViewer.seeks.empty());
  form->OnKey(0, kVkF1, kKeyPress);
  EXPECT_EQ(fViewer.helps, 1);
  fViewer.dialogOpen = false;

  form->BeginBusy(); // a child process runs: no input, no action
  form->OnKey(0, kVkEscape, kKeyPress);
  form->OnWheel(0, 0, 0, -1);
  EXPECT_FALSE(form->PerformAction({kActNextSlide, 0, {}}));
  EXPECT_EQ(fDesktop.closeRequests, 0);
  EXPECT_TRUE(fViewer.seeks.empty());
  form->EndBusy();

  fViewer = TFakeViewer();
  auto startup = Open("", " -startup");
  ASSERT_TRUE(startup->StartupMode());
  startup->OnKey(0, kVkReturn, kKeyPress); // the startup window is confirmed
  EXPECT_EQ(startup->ExitCode(), 1);
  EXPECT_EQ(fDesktop.closeRequests, 1);
  // Confirming the startup window sets exit code 1 on that form only; the first form keeps 0.
  EXPECT_EQ(form->ExitCode(), 0);
}

TEST_F(MainFormInput, PointerEvents) {
  auto form = Open("opt_leftmouse=Next slide\r\nopt_rightmouse=Help\r\n");
  // The monitor is made at time 10000; the first three events, up to 10999, fall inside its first
  // second and reach nothing.
  TMouseMonitor mouse(10000);
  form->SetMouseMonitor(&mouse);
  form->OnPointer(0, 5, 5, 0, kPointerMove, 10500); // within the first second: nothing
  form->OnPointer(kModLeftHeld, 5, 5, 1, kPointerPress, 10999);
  form->OnPointer(0, 5, 5, 1, kPointerRelease, 10999);
  EXPECT_TRUE(fViewer.pointers.empty());
  form->OnPointer(kModLeftHeld, 5, 6, 1, kPointerPress, 11000);
  form->OnPointer(0, 5, 6, 1, kPointerRelease, 11001);
  // With the cursor shown both press and release are forwarded; only the release carries the
  // opt_leftmouse action, and the form seeks nothing itself.
  ASSERT_EQ(fViewer.pointers.size(), 2u); // the cursor is shown: the show sees both
  EXPECT_EQ(fViewer.pointers[0].shift, kModLeftHeld);
  EXPECT_TRUE(fViewer.pointers[0].action.Empty());
  EXPECT_EQ(fViewer.pointers[1].action.Kind, kActNextSlide); // used when nothing in the show takes it
  EXPECT_TRUE(fViewer.seeks.empty());

  // A hidden cursor: a mapped click acts at once and the show does not see it; help still
  // goes to the show.
  mouse.Configure(TCursorSettings{1, 0, false}, 12000, 5, 6);
  ASSERT_TRUE(mouse.Hidden());
  fViewer.pointers.clear();
  fViewer.position = 0;
  fViewer.playing = true;
  // The left release performs NextSlide here: from position 0 while playing it seeks 4000, as
  // Right does.
  form->OnPointer(0, 5, 6, 1, kPointerRelease, 12000);
  EXPECT_EQ(fViewer.seeks, std::vector<int32_t>{4000});
  form->OnPointer(0, 7, 6, 0, kPointerMove, 12000);
  EXPECT_TRUE(fViewer.pointers.empty());
  // This release maps to Help, which is forwarded to the show with its action rather than
  // performed.
  form->OnPointer(0, 5, 6, 4, kPointerRelease, 12000);
  ASSERT_EQ(fViewer.pointers.size(), 1u);
  EXPECT_EQ(fViewer.pointers[0].action.Kind, kActHelp);
  // Detached before mouse goes out of scope, since the form was given its address.
  form->SetMouseMonitor(nullptr);
}

TEST_F(MainFormInput, Wheel) {
  struct Case {
    const char *keys;
    uint8_t modifiers;
    int32_t notches, position;
    bool playing;
    std::vector<int32_t> seeks;
  } cases[] = {
      {"", 0, -2, 1000, true, {2400}}, // two notches towards the user: 1400 ms on
      {"", 0, 1, 1000, true, {300}},
      {"", 0, 2, 1000, true, {}},      // before the start: nothing
      {"", kModCtrl, -1, 0, true, {4000}},
      {"", kModCtrl, -1, 0, false, {5000}},
      {"", kModCtrl, 3, 9000, true, {5000}},
      {"", kModCtrl | kModShift, -1, 1000, true, {1700}}, // not Ctrl alone: by time
      {"opt_lockwheel=1\r\n", 0, -1, 1000, true, {}},
  };
  // By time each notch moves 700 ms, negative notches forward: -2 at 1000 gives 2400, 1 gives 300,
  // and 2 would give -400, before the start, so nothing. Ctrl alone moves by slides like the keys;
  // Ctrl+Shift goes by time again.
  for (const Case &c : cases) {
    fViewer = TFakeViewer();
    auto form = Open(c.keys);
    fViewer.position = c.position;
    fViewer.playing = c.playing;
    form->OnWheel(c.modifiers, 0, 0, c.notches);
    EXPECT_EQ(fViewer.seeks, c.seeks) << c.keys << int(c.modifiers) << " " << c.notches;
    EXPECT_EQ(fViewer.playing, c.playing);
  }
}

TEST_F(MainFormInput, Actions) {
  struct Case {
    TKelActionInfo action;
    bool handled;
    std::vector<int32_t> seeks;
  } cases[] = {
      {{kActGotoSlide, 3, u"3"}, true, {8001}},
      {{kActGotoSlide, 0, {}}, true, {1}},
      {{kActGotoSlide, -1, u"Middle"}, true, {4000}},
      {{kActGotoSlide, -1, u"Nowhere"}, true, {1}},
      {{kActGotoSlide, 99, u"99"}, true, {8001}}, // beyond the show: its last slide
      {{kActSeek, 1234, {}}, true, {1234}},
      {{kActStop, 0, {}}, true, {0}},
      {{kActPrint, 0, {}}, true, {}},
      {{kActSaveSlide, 0, {}}, false, {}},
      {{kActChangePrinter, 0, {}}, false, {}},
      {{kActPanelUsed, 0, {}}, false, {}},
      {{kActHelp, 0, {}}, false, {}},
      {{kActNone, 0, {}}, false, {}},
  };
  // GotoSlide by number is held to the show: 3 or 99 reach the last slide at 8001, 0 the first at
  // 1. With number -1 the text is a slide id: Middle finds 4000, an unknown id gives the first
  // slide.
  auto form = Open();
  for (const Case &c : cases) {
    fViewer.seeks.clear();
    // Save, printer, panel, help and none report false here.
    EXPECT_EQ(form->PerformAction(c.action), c.handled) << c.action.Kind;
    EXPECT_EQ(fViewer.seeks, c.seeks) << c.action.Kind << " " << ToUtf8(c.action.Text);
  }
  EXPECT_EQ(fViewer.images, 1);
  EXPECT_FALSE(fViewer.playing); // stop pauses
  EXPECT_EQ(fDesktop.closeRequests, 0);
}

TEST_F(MainFormInput, LaunchingActions) {
  auto form = Open();
  const std::string xdg = (fDir / "bin/xdg-open").string();
  EXPECT_TRUE(form->PerformAction({kActWebSite, 0, u"example.com/a,b"}));
  EXPECT_TRUE(form->PerformAction({kActWriteMail, 0, u"me@example.com"}));
  EXPECT_TRUE(form->PerformAction({kActRunApp, 0, u"recorder \"a b\""}));
  ASSERT_EQ(fDesktop.launches.size(), 3u);
  EXPECT_EQ(fDesktop.launches[0].Args, (std::vector<std::string>{xdg, "http://example.com/a,b"}));
  EXPECT_EQ(fDesktop.launches[1].Args, (std::vector<std::string>{xdg, "mailto:me@example.com"}));
  EXPECT_EQ(fDesktop.launches[2].Args, (std::vector<std::string>{(fDir / "bin/recorder").string(), "a b"}));
  EXPECT_EQ(fDesktop.closeRequests, 0);
  // Run-and-exit launches and also asks the window to close.
  EXPECT_TRUE(form->PerformAction({kActRunAppAndExit, 0, u"recorder"}));
  EXPECT_EQ(fDesktop.closeRequests, 1);
  EXPECT_EQ(fDesktop.launches.size(), 4u);
  // Refused: the message once, nothing started.
  EXPECT_TRUE(form->PerformAction({kActRunApp, 0, u"recorder, bash -c x"}));
  // A second command after a comma makes the form refuse the whole text, yet PerformAction still
  // returns true.
  EXPECT_EQ(fDesktop.launches.size(), 4u);
  EXPECT_EQ(fDesktop.messages, std::vector<std::string>{TLauncher::kRefusedMessage});
  // Not found: an error box.
  EXPECT_TRUE(form->PerformAction({kActRunApp, 0, u"absent-program"}));
  ASSERT_EQ(fDesktop.errors.size(), 1u);
  EXPECT_EQ(fDesktop.errors[0], std::string(TLauncher::kFailedMessage) + "absent-program");
  // Actions from the show are dropped while another one runs.
  bool nested = true;
  // The nested exit runs inside Spawn during the outer launch; it returns false and requests no
  // close, and the same action works once the outer one has ended.
  fDesktop.onSpawn = [&] { nested = form->PerformViewerAction({kActExit, 0, {}}); };
  EXPECT_TRUE(form->PerformViewerAction({kActRunApp, 0, u"recorder"}));
  EXPECT_FALSE(nested);
  EXPECT_EQ(fDesktop.closeRequests, 1);
  fDesktop.onSpawn = nullptr;
  EXPECT_TRUE(form->PerformViewerAction({kActExit, 0, {}}));
  EXPECT_EQ(fDesktop.closeRequests, 2);
}

// A dialog over the show (the print box) pauses it; the show's own state comes back after,
// also when the dialog ends by an exception.
TEST_F(MainFormInput, DialogsRunWithTheShowPaused) {
  auto form = Open();
  struct Case {
    bool playing, throws;
  } cases[] = {{true, false}, {false, false}, {true, true}};
  // Each case checks that the dialog sees the show paused and that RunPaused puts back the playing
  // flag it found, also after the dialog throws.
  for (const Case &c : cases) {
    fViewer.playing = c.playing;
    std::vector<bool> playingDuring;
    auto dialog = [&] {
      playingDuring.push_back(fViewer.playing);
      if (c.throws) throw std::runtime_error("box");
    };
    if (c.throws) EXPECT_THROW(form->RunPaused(dialog), std::runtime_error);
    else form->RunPaused(dialog);
    EXPECT_EQ(playingDuring, std::vector<bool>{false}) << c.playing << c.throws;
    EXPECT_EQ(fViewer.playing, c.playing) << c.playing << c.throws;
  }
}

TEST_F(MainFormInput, LaunchesAskTheViewerWithTheShowPaused) {
  auto form = Open();
  const std::string xdg = (fDir / "bin/xdg-open").string(), recorder = (fDir / "bin/recorder").string();
  std::vector<bool> playingWhenAsked;
  // onAsk samples the playing flag at the moment of the question, showing the show is paused while
  // asked.
  fDesktop.onAsk = [&] { playingWhenAsked.push_back(fViewer.playing); };
  fViewer.playing = true;
  // No: nothing starts, the show plays on.
  fDesktop.runAnswer = TRunAnswer::No;
  EXPECT_TRUE(form->PerformAction({kActRunApp, 0, u"recorder \"a b\""}));
  EXPECT_TRUE(fDesktop.launches.empty());
  ASSERT_EQ(fDesktop.asked.size(), 1u);
  EXPECT_EQ(fDesktop.asked[0].Args, (std::vector<std::string>{recorder, "a b"}));
  EXPECT_EQ(playingWhenAsked, std::vector<bool>{false});
  EXPECT_TRUE(fViewer.playing);
  // Web pages and mail never ask; mail loses its attachments.
  EXPECT_TRUE(form->PerformAction({kActWebSite, 0, u"example.com"}));
  EXPECT_TRUE(form->PerformAction({kActWriteMail, 0, u"me@example.com?attach=/etc/passwd"}));
  EXPECT_EQ(fDesktop.asked.size(), 1u);
  ASSERT_EQ(fDesktop.launches.size(), 2u);
  EXPECT_EQ(fDesktop.launches[1].Args, (std::vector<std::string>{xdg, "mailto:me@example.com"}));
  // Always: started, and not asked again for this show; a paused show stays paused.
  fViewer.playing = false;
  fDesktop.runAnswer = TRunAnswer::Always;
  EXPECT_TRUE(form->PerformAction({kActRunApp, 0, u"recorder \"a b\""}));
  fDesktop.runAnswer = TRunAnswer::No;
  // After Always this launch goes ahead unasked though the answer is now No: asked stays 2,
  // launches reach 4.
  EXPECT_TRUE(form->PerformAction({kActRunApp, 0, u"recorder \"a b\""}));
  EXPECT_EQ(fDesktop.asked.size(), 2u);
  EXPECT_EQ(fDesktop.launches.size(), 4u);
  EXPECT_FALSE(fViewer.playing);
  // -norun refuses without asking, -allowrun starts without asking.
  form->SetRunPolicy(TRunPolicy::Never);
  EXPECT_EQ(form->Launcher().PlayerSwitches, std::vector<std::string>{"-norun"}); // for another show's player
  EXPECT_TRUE(form->PerformAction({kActRunApp, 0, u"recorder \"a b\""}));
  EXPECT_EQ(fDesktop.launches.size(), 4u);
  form->SetRunPolicy(TRunPolicy::Always);
  EXPECT_TRUE(form->PerformAction({kActRunApp, 0, u"recorder c"}));
  EXPECT_EQ(fDesktop.launches.size(), 5u);
  EXPECT_EQ(fDesktop.asked.size(), 2u);
  // The filter holds even with -allowrun.
  EXPECT_TRUE(form->PerformAction({kActRunApp, 0, u"env recorder"}));
  EXPECT_EQ(fDesktop.launches.size(), 5u);
}

TEST_F(MainFormInput, RelativeNamesAreTheShowsOwn) {
  // The show lies in a folder of its own; the player, the current folder and the search
  // path each hold a program of the same name.
  fs::create_directories(fDir / "show/sub");
  std::ofstream(fDir / "show/Project.kel", std::ios::binary) << "\xEF\xBB\xBF" << kShow << kSlides;
  for (const char *name : {"show/tool", "show/sub/tool", "tool", "sub/tool"}) {
    fs::create_directories((fDir / name).parent_path());
    std::ofstream(fDir / name) << "\x7f" "ELF stub\n";
    fs::permissions(fDir / name, fs::perms::owner_all);
  }
  std::ofstream(fDir / "show/notes.txt") << "notes";
  const fs::path here = fs::current_path();
  // The current folder moves to fDir, which holds rival tool and sub/tool programs, and is
  // restored before the checks.
  fs::current_path(fDir);
  // Built directly instead of through Open, since this show lies in the show subfolder.
  TMainForm form(fViewer, fDesktop, fProgram);
  form.Launcher().SearchPath = (fDir / "bin").string();
  form.SetConsentStore(TConsentStore((fDir / "config").string()));
  ASSERT_TRUE(form.Start(TCommandsStorage(FromUtf8(fProgram + " -filename " + (fDir / "show/Project.kel").string()))));
  // Both slash styles reach show/sub/tool, and the plain file notes.txt is handed to xdg-open by
  // its full path in the show folder.
  for (const char16_t *command : {u"tool", u"sub/tool", u"sub\\tool", u"notes.txt"})
    EXPECT_TRUE(form.PerformAction({kActRunApp, 0, command}));
  fs::current_path(here);
  ASSERT_EQ(fDesktop.launches.size(), 4u);
  EXPECT_EQ(fDesktop.launches[0].Args[0], (fDir / "show/tool").string());
  EXPECT_EQ(fDesktop.launches[0].WorkingFolder, (fDir / "show").string());
  EXPECT_EQ(fDesktop.launches[1].Args[0], (fDir / "show/sub/tool").string());
  EXPECT_EQ(fDesktop.launches[2].Args[0], (fDir / "show/sub/tool").string());
  EXPECT_EQ(fDesktop.launches[3].Args, (std::vector<std::string>{(fDir / "bin/xdg-open").string(),
                                                                  (fDir / "show/notes.txt").string()}));
}

} // namespace
} // namespace kel
