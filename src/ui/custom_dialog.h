// The player's native dialog boxes, described as small objects: a box (`TDialog`) with its
// items (buttons, check boxes, edits, static labels), each with a text, a rectangle in
// pixels at 96 pixels per inch and a control identifier. A dialog runner (GTK, or the
// scripted runner of tests and runs without a display) shows the box modally, scaled to the
// screen, and keeps the items' values (an edit's text, a check box's state) up to date.
//
// Identifiers: controls that must not end the box keep 0; accepting buttons use 1, cancel
// uses 2, so that Enter ends the box with 1 and Escape or the close box with 2.
//
// Everything here runs on the user-interface thread. Texts are shown as plain text: no
// markup, no mnemonics.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/utf.h"

namespace kel {
class TBitmap;
}

namespace kel {

// What a run that could not show its box returns (never an accepting result).
inline constexpr int kDialogFailed = -1;
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

// Pixels per inch of the screen and the sizes of dialog boxes scaled by it.
struct TDialogScale {
  int DpiX = 96, DpiY = 96;
  // round(v × dpiY / 96), half to even.
  int32_t Scale(int32_t v) const;
  int16_t Scale16(int32_t v) const;
  // The dialog font's point size: round(8 × dpiY / 96), but 9 at a horizontal 120 dpi.
  int FontPointSize() const;
};
// The process-wide scale: set once when the platform knows the screen (96 until then).
const TDialogScale &DialogScale();
void SetDialogScale(const TDialogScale &scale);

struct TDialogRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const TDialogRect &) const = default;
};

class TCustomDialogItem {
public:
  virtual ~TCustomDialogItem() = default;
  UString Text;
  TDialogRect Bounds; // pixels at 96 dpi; the box's own is its client area
  bool Pressed = false;
  std::function<void(TCustomDialogItem &)> OnClick;

  void SetBounds(int32_t x, int32_t y, int32_t w, int32_t h) { Bounds = {x, y, w, h}; }
  // The rectangle scaled to the screen.
  TDialogRect Scaled(const TDialogScale &scale) const;
  virtual void Click() {
    if (OnClick) OnClick(*this);
  }
};

enum class TDialogItemKind : uint8_t { Button, CheckBox, Edit, Static };
enum class TScrollBars : uint8_t { None, Vertical, Horizontal, Both };

class TDialog;

class TDialogItem : public TCustomDialogItem {
public:
  TDialogItem(TDialog &owner, TDialogItemKind kind);
  TDialog &Owner;
  const TDialogItemKind Kind;
  bool TabStop = false;
  uint16_t Id = 0;
  // The size an item gets at creation (pixels at 96 dpi; at 0, 0).
  static TDialogRect DefaultSize(TDialogItemKind kind);
};

class TDialogButton : public TDialogItem {
public:
  explicit TDialogButton(TDialog &owner) : TDialogItem(owner, TDialogItemKind::Button) { TabStop = true; }
  bool Default = false;
};

class TDialogCheckBox : public TDialogItem {
public:
  explicit TDialogCheckBox(TDialog &owner) : TDialogItem(owner, TDialogItemKind::CheckBox) { TabStop = true; }
  bool Checked = false;
};

class TDialogEdit : public TDialogItem {
public:
  explicit TDialogEdit(TDialog &owner) : TDialogItem(owner, TDialogItemKind::Edit) { TabStop = true; }
  bool Password = false, MultiLine = false, ReadOnly = false, ClientEdge = true, NoAutoScroll = false;
  TScrollBars ScrollBars = TScrollBars::None;
};

class TDialogStatic : public TDialogItem {
public:
  explicit TDialogStatic(TDialog &owner) : TDialogItem(owner, TDialogItemKind::Static) {}
};

enum class TDialogPlacement : uint8_t { CentreOnScreen = 0, CentreOnParent = 1, LeaveToSystem = 2 };

// Screen rectangles for placing a box.
struct TScreenRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

class TDialog : public TCustomDialogItem {
public:
  TDialog() = default;
  TDialog(const TDialog &) = delete;
  TDialog &operator=(const TDialog &) = delete;

  TDialogPlacement Placement = TDialogPlacement::CentreOnScreen;
  int Result = 0;
  // The items in list order (owned).
  std::vector<std::unique_ptr<TDialogItem>> Items;

  // Creates an item owned by the box with its default size, then the given text,
  // rectangle and identifier.
  template <class T> T &Add(UString text, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t id = 0) {
    auto item = std::make_unique<T>(*this);
    T &ref = *item;
    ref.Text = std::move(text);
    ref.SetBounds(x, y, w, h);
    ref.Id = id;
    Items.push_back(std::move(item));
    return ref;
  }

  // A control ended the box or asked for something (its identifier, not 0), or Enter (1),
  // Escape or the close box (2). Stores the result and ends the run; subclasses act on
  // their own identifiers first and may keep the box open.
  virtual void Close(int result);
  // The runner: begins a run, asks whether it ended.
  void BeginRun() {
    Result = 0;
    fEnded = false;
  }
  bool Ended() const { return fEnded; }
  // A control's command: identifier 0 does nothing.
  void Command(uint16_t id) {
    if (id != 0) Close(id);
  }
  // The item of an identifier (the first), or nullptr.
  TDialogItem *ItemById(uint16_t id) const;

  // Where the box goes (its top-left corner on the screen) for its placement: centred on
  // the work area, or over the parent's client area, clamped to the screen; nothing when
  // the system places it (or the parent's area is empty).
  std::optional<std::pair<int32_t, int32_t>> PlaceOn(const TScreenRect &screen, const TScreenRect &workArea,
                                                     const TScreenRect &parentClient, const TDialogScale &scale) const;

private:
  bool fEnded = false;
};

// What a save-file dialog proposes.
struct TSaveFileRequest {
  UString ProposedName;     // a bare file name, never a folder
  UString DefaultExtension; // without its dot; empty for none
  UString Filter;           // "*.jpg", "*.*"
};

// Runs boxes modally and the platform's dialogs the print flow asks for. User-interface
// thread only.
class IDialogRunner {
public:
  virtual ~IDialogRunner() = default;
  // Shows the box until it ends; the items' values follow the controls while it runs.
  // Returns the result, or kDialogFailed when no box could be shown.
  virtual int Run(TDialog &dialog) = 0;
  // The printer set-up dialog for the current printer; true when the user confirmed (the
  // choice then stays for the process).
  virtual bool PrinterSetup() = 0;
  // Prints the picture on one page of the current printer, fitted to the printable area,
  // in landscape or portrait (the orientation stays with the printer). False when nothing
  // was printed.
  virtual bool PrintPicture(const TBitmap &picture, const UString &title, bool landscape) = 0;
  // The save-file dialog (hide read-only, resizable, asks before replacing a file): the
  // chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> SaveFileName(const TSaveFileRequest &request) = 0;
  // A message for the user (a file that could not be written).
  virtual void ShowMessage(const std::string &text) = 0;
  // The question before a show starts a program (ui/kel_run_dialog.h): shown like any box
  // unless the runner answers it another way.
  virtual int AskToRun(TDialog &dialog) { return Run(dialog); }
};

} // namespace kel
