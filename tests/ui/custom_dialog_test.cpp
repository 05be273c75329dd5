/*
 * Tests the dialog model and the runners that show it. TDialogScale converts design sizes at 96
 * dpi to a screen's dpi. TDialog holds the items, scales them and places itself on a screen. The
 * scripted runner answers boxes and the print-flow prompts from text lines in order, writing a
 * transcript as it goes. The last test wraps the scripted runner in TWindowDialogRunner and counts
 * how often it drops the window's queued input.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "image/bitmap.h"
#include "image/pixel_format.h"
#include "ui/custom_dialog.h"
#include "ui/scripted_dialog_runner.h"
#include "ui/window_dialog_runner.h"

namespace kel {
namespace {

TEST(DialogScale, ScalesSizesAndTheFont) {
  struct Case {
    int dpiX, dpiY;
    int32_t in, out;
    int font;
  } cases[] = {
      {96, 96, 260, 260, 8},  {144, 144, 260, 390, 12}, {120, 120, 75, 94, 9},   // 93.75 rounds up
      {192, 192, 25, 50, 16}, {120, 96, 98, 98, 9},      {72, 72, 98, 74, 6},     // 73.5 → 74 (even)
      {96, 120, 12, 15, 10},  {96, 96, 0, 0, 8},
  };
  // Scale multiplies by dpi/96 and rounds halves to even: 75 at 120 dpi is 93.75 → 94, and 98 at
  // 72 dpi is 73.5 → 74. The mixed cases show Scale following the second, vertical value: 98 stays
  // 98 at 120/96, and 12 becomes 15 at 96/120.
  for (const Case &c : cases) {
    TDialogScale s{c.dpiX, c.dpiY};
    EXPECT_EQ(s.Scale(c.in), c.out) << c.dpiX << "/" << c.dpiY << " " << c.in;
    EXPECT_EQ(s.FontPointSize(), c.font) << c.dpiX << "/" << c.dpiY;
  }
  // 1000 at a factor of 100 would be 100000, beyond the 16-bit range, so Scale16 gives INT16_MAX.
  EXPECT_EQ(TDialogScale({96, 96 * 100}).Scale16(1000), INT16_MAX) << "16-bit values are clamped";
  // SetDialogScale changes a shared setting, so the test sets it back to 96/96 afterwards for the
  // tests that follow.
  SetDialogScale({0, 100000});
  EXPECT_EQ(DialogScale().DpiX, 96) << "a screen that reports nonsense keeps the design size";
  EXPECT_EQ(DialogScale().DpiY, 96);
  SetDialogScale({96, 96});
}

TEST(CustomDialog, ItemsFromALayout) {
  TDialog box;
  box.Text = u"Password required";
  box.SetBounds(0, 0, 260, 98);
  // Add builds the item inside box.Items and returns a reference to it; for a button the last
  // argument is its identifier.
  auto &label = box.Add<TDialogStatic>(u"Enter password:", 12, 12, 244, 16);
  auto &edit = box.Add<TDialogEdit>(u"", 12, 32, 236, 21);
  auto &ok = box.Add<TDialogButton>(u"OK", 52, 62, 75, 25, 1);
  auto &cancel = box.Add<TDialogButton>(u"Cancel", 133, 62, 75, 25, 2);
  ASSERT_EQ(box.Items.size(), 4u);
  EXPECT_EQ(box.Items[0].get(), &label);
  EXPECT_FALSE(label.TabStop);
  EXPECT_TRUE(edit.TabStop && edit.ClientEdge && !edit.Password);
  EXPECT_TRUE(ok.TabStop);
  EXPECT_EQ(box.ItemById(2), &cancel);
  // The label was given no identifier, so ItemById(0) finds it as the first such item.
  EXPECT_EQ(box.ItemById(0), &label) << "the first item without identifier";
  EXPECT_EQ(box.ItemById(77), nullptr);
  const TDialogScale big{144, 144};
  // At 1.5 times, 12 → 18 and 236 → 354, while 21 → 31.5 rounds to the even 32.
  EXPECT_EQ(edit.Scaled(big), (TDialogRect{18, 48, 354, 32})); // 31.5 → 32
  // 260 → 390 and 98 → 147.
  EXPECT_EQ(box.Scaled(big), (TDialogRect{0, 0, 390, 147}));
  // The sizes an item has before its rectangle is set.
  EXPECT_EQ(TDialogItem::DefaultSize(TDialogItemKind::Button), (TDialogRect{0, 0, 50, 14}));
  EXPECT_EQ(TDialogItem::DefaultSize(TDialogItemKind::CheckBox), (TDialogRect{0, 0, 50, 8}));
  EXPECT_EQ(TDialogItem::DefaultSize(TDialogItemKind::Edit), (TDialogRect{0, 0, 50, 12}));
  EXPECT_EQ(TDialogItem::DefaultSize(TDialogItemKind::Static), (TDialogRect{0, 0, 50, 8}));
  // A check box made from the dialog alone keeps its kind's default size.
  EXPECT_EQ(TDialogCheckBox(box).Bounds, (TDialogRect{0, 0, 50, 8}));
}

TEST(CustomDialog, Placement) {
  TDialog box;
  box.SetBounds(0, 0, 260, 98);
  const TScreenRect screen{0, 0, 1920, 1080}, work{0, 30, 1920, 1000}, parent{100, 100, 400, 300};
  const TDialogScale s{96, 96};
  // The default placement centres on the work area: (1920 − 260) / 2 = 830 and 30 + (1000 − 98) /
  // 2 = 481.
  EXPECT_EQ(box.PlaceOn(screen, work, parent, s), std::make_pair(830, 481));
  box.Placement = TDialogPlacement::CentreOnParent;
  // 100 + (400 − 260) / 2 = 170 and 100 + (300 − 98) / 2 = 201.
  EXPECT_EQ(box.PlaceOn(screen, work, parent, s), std::make_pair(170, 201));
  // Over a parent at the screen's edge the box stays on the screen.
  EXPECT_EQ(box.PlaceOn(screen, work, {1800, 1000, 200, 100}, s), std::make_pair(1660, 982));
  EXPECT_EQ(box.PlaceOn(screen, work, {-500, -300, 100, 100}, s), std::make_pair(0, 0));
  // A parent of zero width yields no position at all.
  EXPECT_FALSE(box.PlaceOn(screen, work, {100, 100, 0, 300}, s)) << "an empty parent: nothing";
  box.Placement = TDialogPlacement::LeaveToSystem;
  // With LeaveToSystem, PlaceOn never gives a position.
  EXPECT_FALSE(box.PlaceOn(screen, work, parent, s));
  // A box larger than the screen goes to its corner.
  box.Placement = TDialogPlacement::CentreOnScreen;
  box.SetBounds(0, 0, 3000, 2000);
  EXPECT_EQ(box.PlaceOn(screen, work, parent, s), std::make_pair(0, 0));
}

// A box that acts on its own identifiers and stays open for one of them.
class TCountingDialog : public TDialog {
public:
  int Asked = 0;
  // Result 1000 is counted and returns without reaching TDialog::Close, so the box stays open; any
  // other result closes it as usual.
  void Close(int result) override {
    if (result == 1000) {
      ++Asked;
      return;
    }
    TDialog::Close(result);
  }
};

// Holds the transcript and the runner that writes to it. The print callback records the path and
// orientation instead of printing, and reports success. The callback captures this, so the struct
// is used where it was built.
struct Scripted {
  std::ostringstream transcript;
  std::vector<std::string> printed;
  std::unique_ptr<TScriptedDialogRunner> runner;
  explicit Scripted(std::deque<std::string> lines) {
    runner = std::make_unique<TScriptedDialogRunner>(
        std::move(lines), &transcript, [this](const TBitmap &, const UString &, bool landscape, const std::string &path) {
          printed.push_back(path + (landscape ? " landscape" : " portrait"));
          return true;
        });
  }
};

TEST(ScriptedDialogRunner, AnswersBoxesAndReadsTheirValuesBack) {
  struct Case {
    std::string line;
    int result;
    const char *text;
    bool checked;
    int asked;
  } cases[] = {
      {"dialog edit 1 secret words; press 1", 1, "secret words", false, 0},
      {"dialog check 1 on; enter", 1, "", true, 0},
      {"dialog check 1 on; escape", 2, "", true, 0},   // read back after Escape too
      {"dialog check 1 on; close", 2, "", true, 0},    // and after the close box
      {"dialog press 1000; press 1000; press 2", 2, "", false, 2},
      {"dialog edit 1 typed", 2, "typed", false, 0},   // left open: closed with 2
      {"dialog press 9; edit 3 x; frobnicate", 2, "", false, 0},
      {"save somewhere.bmp", 2, "", false, 0},          // not an answer for a box
      {"", 2, "", false, 0},                            // nothing left
  };
  // Each case gets a fresh one-line script and a fresh box with an edit, a check box and buttons
  // 1, 2 and 1000. Enter gives 1. Escape, the close box, a script that ends with the box still
  // open, and a line that is no dialog answer all end with 2. Values typed before that are still
  // read back.
  for (const Case &c : cases) {
    Scripted s(c.line.empty() ? std::deque<std::string>{} : std::deque<std::string>{c.line});
    TCountingDialog box;
    box.Text = u"Box";
    auto &edit = box.Add<TDialogEdit>(u"", 0, 0, 10, 10);
    auto &check = box.Add<TDialogCheckBox>(u"Only", 0, 0, 10, 10);
    int clicks = 0;
    box.Add<TDialogButton>(u"OK", 0, 0, 10, 10, 1).OnClick = [&](TCustomDialogItem &) { ++clicks; };
    box.Add<TDialogButton>(u"Cancel", 0, 0, 10, 10, 2);
    box.Add<TDialogButton>(u"Ask", 0, 0, 10, 10, 1000);
    EXPECT_EQ(s.runner->Run(box), c.result) << c.line;
    EXPECT_EQ(box.Result, c.result) << c.line;
    EXPECT_EQ(ToUtf8(edit.Text), c.text) << c.line;
    EXPECT_EQ(check.Checked, c.checked) << c.line;
    EXPECT_EQ(box.Asked, c.asked) << c.line;
    // The OK handler fires only for a whole "press 1" step; "press 1000" matches neither a "press
    // 1;" step nor a trailing "press 1".
    EXPECT_EQ(clicks, c.line.find("press 1;") != std::string::npos || c.line.ends_with("press 1") ? 1 : 0) << c.line;
    // The edited text must never reach the transcript.
    EXPECT_EQ(s.transcript.str().find("words"), std::string::npos) << "typed text is never written";
    // The transcript describes the box as its title and its items in order; the edit is shown
    // without its text.
    EXPECT_NE(s.transcript.str().find("dialog \"Box\" [edit] [check \"Only\"] [button 1 \"OK\"]"), std::string::npos)
        << s.transcript.str();
  }
}

// Each call takes the next script line and skips comment lines. After "dialog enter" is taken by
// PrinterSetup and answers false, only the last "printer ok" remains.
TEST(ScriptedDialogRunner, AnswersThePrintFlowsDialogs) {
  Scripted s({"# comment", "printer ok", "printer cancel", "save /tmp/x.bmp", "save cancel", "print /tmp/p.pdf",
              "print cancel", "dialog enter", "printer ok"});
  EXPECT_TRUE(s.runner->PrinterSetup());
  EXPECT_FALSE(s.runner->PrinterSetup());
  TSaveFileRequest request{u"Slide3.bmp", u"bmp", u"*.bmp"};
  EXPECT_EQ(s.runner->SaveFileName(request), std::optional<std::string>("/tmp/x.bmp"));
  EXPECT_EQ(s.runner->SaveFileName(request), std::nullopt);
  TDirectBitmap picture(8, 6, pf::A8R8G8B8());
  EXPECT_TRUE(s.runner->PrintPicture(picture, u"Slideshow", true));
  EXPECT_FALSE(s.runner->PrintPicture(picture, u"Slideshow", false));
  // Only the print step with a path reaches the callback; "print cancel" returns false without
  // printing.
  EXPECT_EQ(s.printed, std::vector<std::string>{"/tmp/p.pdf landscape"});
  EXPECT_FALSE(s.runner->PrinterSetup()) << "a line for another dialog does not answer it";
  EXPECT_EQ(s.runner->Remaining(), 1u);
  EXPECT_NE(s.transcript.str().find("save \"Slide3.bmp\" *.bmp -> /tmp/x.bmp"), std::string::npos);
  EXPECT_NE(s.transcript.str().find("print \"Slideshow\" 8x6 landscape -> /tmp/p.pdf"), std::string::npos);
}

// Over the show window every dialog answers as the runner it wraps, and the window's
// queued input is dropped once it has answered (never before: the box may still be up).
TEST(WindowDialogRunner, DropsTheWindowsInputAfterEveryDialog) {
  std::ostringstream transcript;
  auto inner = std::make_unique<TScriptedDialogRunner>(
      std::deque<std::string>{"dialog check 1 on; enter", "printer ok", "print /tmp/kel_none.pdf", "save /tmp/s.bmp"},
      &transcript, [](const TBitmap &, const UString &, bool, const std::string &) { return true; });
  std::vector<size_t> dropsAt; // the transcript's length at each drop
  // Each drop records the transcript's length, so a nonzero value shows that the drop followed the
  // written answer.
  TWindowDialogRunner runner(std::move(inner), [&] { dropsAt.push_back(transcript.str().size()); });
  TDialog box;
  auto &check = box.Add<TDialogCheckBox>(u"Only", 0, 0, 10, 10);
  EXPECT_EQ(runner.Run(box), kDialogOk);
  EXPECT_TRUE(check.Checked);
  ASSERT_EQ(dropsAt.size(), 1u);
  EXPECT_GT(dropsAt[0], 0u) << "dropped after the box answered";
  EXPECT_TRUE(runner.PrinterSetup());
  TDirectBitmap picture(4, 3, pf::A8R8G8B8());
  EXPECT_TRUE(runner.PrintPicture(picture, u"Slideshow", true));
  EXPECT_EQ(runner.SaveFileName({u"a.bmp", u"bmp", u"*.bmp"}), std::optional<std::string>("/tmp/s.bmp"));
  runner.ShowMessage("note");
  // Five drops: one each for Run, PrinterSetup, PrintPicture, SaveFileName and ShowMessage.
  EXPECT_EQ(dropsAt.size(), 5u);
  // The last drop saw the transcript's final length, so nothing was written after it.
  EXPECT_EQ(dropsAt.back(), transcript.str().size());
}

} // namespace
} // namespace kel
