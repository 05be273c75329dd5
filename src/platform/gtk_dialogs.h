// GTK 3 for the player's native dialogs: boxes built from plain item lists and run
// modally, the printer set-up dialog, printing a picture on one page (GtkPrintOperation;
// into a PDF file without any printer), and the save-file dialog. Pictures come as 32-bit
// B, G, R, A rows; texts as UTF-8 and are shown as plain text (no markup, no mnemonics).
//
// User-interface thread only. GTK is started on first use (and never sets the process's
// locale); every operation reports failure when it cannot start (no display). Printer
// settings and the page set-up chosen stay for the process.
//
// Every dialog belongs to a window, never above all others: a dialog opened from a box (the
// print dialog from the print box) is that box's transient, any other one the show
// window's (SetGtkDialogOwner), so the window manager keeps each over what it belongs to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace kel {

// ---- boxes ----
enum class TNativeItemKind : uint8_t { Button, CheckBox, Edit, Static };

struct TNativeItem {
  TNativeItemKind Kind = TNativeItemKind::Static;
  std::string Text;
  int32_t X = 0, Y = 0, Width = 0, Height = 0; // logical pixels inside the box
  int Id = 0;
  bool Default = false, Checked = false, Password = false, MultiLine = false, ReadOnly = false;
};

struct TNativeDialog {
  std::string Title;
  int32_t Width = 0, Height = 0;              // the client area
  std::optional<std::pair<int32_t, int32_t>> Position; // top-left on the screen; none: centred
  int FontPixels = 11;
  std::vector<TNativeItem> Items;
};

struct TNativeDialogEvents {
  std::function<void(size_t item, const std::string &text)> Edited; // an edit's text changed
  std::function<void(size_t item, bool checked)> Toggled;
  // A button was clicked (its index and identifier), or Enter (1), Escape or the close box
  // (2) with the index SIZE_MAX. True when the box ends.
  std::function<bool(size_t item, int id)> Command;
};

// True when GTK runs (started now when it has not been tried yet).
bool GtkAvailable();
// The show window the dialogs belong to: an X11 window, 0 for none (the dialogs then stand
// alone). Does not start GTK.
void SetGtkDialogOwner(uint64_t x11Window);
// Called about every 50 ms while a dialog of this file runs modally: the caller's own event
// loop waits meanwhile and can look after its window here. Empty: nothing is called.
void SetGtkDialogTick(std::function<void()> tick);
// The screen's logical pixels per inch (96 without a display or a setting).
int GtkScreenDpi();
// The primary monitor's whole area and work area; false without GTK.
bool GtkScreenAreas(int32_t &x, int32_t &y, int32_t &w, int32_t &h, int32_t &workX, int32_t &workY, int32_t &workW,
                    int32_t &workH);
// Runs the box modally until Command says it ends. False when it could not be shown.
bool RunGtkDialog(const TNativeDialog &dialog, const TNativeDialogEvents &events);

// ---- printing ----
struct TPrintPicture {
  const uint8_t *Pixels = nullptr; // B, G, R, A
  int32_t Width = 0, Height = 0;
  int64_t Stride = 0;
};

// The picture fitted into a page of pw × ph device pixels, keeping its proportions, centred.
struct TPagePlacement {
  int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const TPagePlacement &) const = default;
};
TPagePlacement FitPictureToPage(int64_t w, int64_t h, int64_t pw, int64_t ph);
// Draws the picture fitted into the page (pw × ph in the context's units) with cairo.
bool DrawPictureOnPage(cairo_t *cr, const TPrintPicture &picture, int64_t pw, int64_t ph);

// The printer set-up dialog (its confirming button reads "Select"); true when a printer was
// chosen (kept for the process).
bool GtkPrinterSetup(const std::string &title);
// Prints one page: into `pdfPath` when it is not empty (no dialog, no printer needed); else
// on the real printer chosen in the printer set-up, or through the print dialog, which
// starts from the last choices. A printer that stands for a file ("Print to File") always
// goes through the print dialog: GTK cannot print on it without one (it waits for a printer
// of that name that never comes).
bool GtkPrintPicture(const TPrintPicture &picture, const std::string &title, bool landscape,
                     const std::string &pdfPath);
// Without GTK: one A4 page into a PDF file with cairo alone.
bool CairoPrintPictureToPdf(const TPrintPicture &picture, const std::string &title, bool landscape,
                            const std::string &pdfPath);

// The save-file dialog (replacing a file is asked first); the chosen path or nothing.
std::optional<std::string> GtkSaveFileName(const std::string &title, const std::string &proposedName,
                                           const std::string &filterPattern);
// A plain message box.
void GtkMessage(const std::string &text);

} // namespace kel
