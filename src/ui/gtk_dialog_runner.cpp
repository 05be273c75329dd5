/*
 * Connects TDialog boxes and the print flow to the GTK wrappers. Run copies the box and its items
 * into a TNativeDialog in screen pixels. It then hands GTK callbacks that write edits and toggles
 * back into the items and send commands through Click and Command; the box's Ended state tells GTK
 * when to stop. Printing converts the bitmap into 32-bit rows and describes them as a
 * TPrintPicture that points into those rows. The screen's dpi is read once, the first time GTK is
 * available.
 */
#include "ui/gtk_dialog_runner.h"

#include "image/bitmap.h"
#include "image/pixel_format.h"
#include "platform/gtk_dialogs.h"

namespace kel {

namespace {

TNativeItemKind NativeKind(TDialogItemKind kind) {
  switch (kind) {
  case TDialogItemKind::Button: return TNativeItemKind::Button;
  case TDialogItemKind::CheckBox: return TNativeItemKind::CheckBox;
  case TDialogItemKind::Edit: return TNativeItemKind::Edit;
  case TDialogItemKind::Static: return TNativeItemKind::Static;
  }
  // Reached only for a value outside the enum, which is then shown as a static label.
  return TNativeItemKind::Static;
}

// The screen's scale, taken once GTK runs.
const TDialogScale &ScreenScale() {
  // known only becomes true once GTK is available, so a call made without a display tries again
  // next time. Until then the scale stays at whatever was set before.
  static bool known = false;
  if (!known && GtkAvailable()) {
    const int dpi = GtkScreenDpi();
    SetDialogScale({dpi, dpi});
    known = true;
  }
  return DialogScale();
}

TPrintPicture Describe(const std::vector<uint8_t> &rows, const TBitmap &picture) {
  TPrintPicture p;
  // The description points into rows, so it is only valid while that vector lives. The stride
  // assumes the packed width × 4 layout that PictureRows produces.
  p.Pixels = rows.data();
  p.Width = picture.Width();
  p.Height = picture.Height();
  p.Stride = int64_t{picture.Width()} * 4;
  return p;
}

} // namespace

std::vector<uint8_t> PictureRows(const TBitmap &picture) {
  const int32_t w = picture.Width(), h = picture.Height();
  if (w <= 0 || h <= 0) return {};
  // A converter from the picture's own format to A8R8G8B8 is needed. Without one the result is
  // empty, which callers treat as nothing to print.
  const TPixelConverter *conv = FindConverter(pf::A8R8G8B8(), picture.PixelFormat());
  if (!conv) return {};
  std::vector<uint8_t> source(static_cast<size_t>(w) * picture.BytesPerPixel());
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y) {
    // Each row is read into a one-row buffer, then converted into place at offset y × w × 4.
    picture.GetPixels(source.data(), static_cast<int64_t>(source.size()), w, y, 0, 0);
    conv->Convert(rows.data() + static_cast<size_t>(y) * w * 4, source.data(), w);
  }
  return rows;
}

bool PrintPictureToPdf(const TBitmap &picture, const UString &title, bool landscape, const std::string &path) {
  const std::vector<uint8_t> rows = PictureRows(picture);
  if (rows.empty()) return false;
  const TPrintPicture p = Describe(rows, picture);
  // The GTK path and the cairo-only path both receive the target file path.
  if (GtkAvailable()) return GtkPrintPicture(p, ToUtf8(title), landscape, path);
  return CairoPrintPictureToPdf(p, ToUtf8(title), landscape, path);
}

int TGtkDialogRunner::Run(TDialog &dialog) {
  // BeginRun comes before the availability check, so Result and the ended flag are reset even when
  // kDialogFailed is returned.
  dialog.BeginRun();
  if (!GtkAvailable()) return kDialogFailed;
  const TDialogScale &scale = ScreenScale();
  TNativeDialog native;
  native.Title = ToUtf8(dialog.Text);
  const TDialogRect box = dialog.Scaled(scale);
  native.Width = box.Width;
  native.Height = box.Height;
  // Points of the 96-dpi design, in pixels of this screen.
  native.FontPixels = scale.FontPointSize() * 96 / 72;
  TScreenRect screen, work;
  // When the screen areas are unknown, Position is not set. The parent area is passed empty, so
  // CentreOnParent gets no position.
  if (GtkScreenAreas(screen.X, screen.Y, screen.Width, screen.Height, work.X, work.Y, work.Width, work.Height))
    native.Position = dialog.PlaceOn(screen, work, {}, scale);
  for (const auto &item : dialog.Items) {
    TNativeItem n;
    n.Kind = NativeKind(item->Kind);
    n.Text = ToUtf8(item->Text);
    const TDialogRect r = item->Scaled(scale);
    n.X = r.X, n.Y = r.Y, n.Width = r.Width, n.Height = r.Height;
    n.Id = item->Id;
    // The Kind check makes each static_cast match the item's actual subclass.
    if (item->Kind == TDialogItemKind::Button) n.Default = static_cast<const TDialogButton &>(*item).Default;
    if (item->Kind == TDialogItemKind::CheckBox) n.Checked = static_cast<const TDialogCheckBox &>(*item).Checked;
    if (item->Kind == TDialogItemKind::Edit) {
      const auto &edit = static_cast<const TDialogEdit &>(*item);
      n.Password = edit.Password;
      n.MultiLine = edit.MultiLine;
      n.ReadOnly = edit.ReadOnly;
    }
    native.Items.push_back(std::move(n));
  }
  TNativeDialogEvents events;
  // The index i is the item's position in native.Items, which was built in the same order as
  // dialog.Items.
  events.Edited = [&](size_t i, const std::string &text) {
    if (i < dialog.Items.size()) dialog.Items[i]->Text = FromUtf8(text);
  };
  events.Toggled = [&](size_t i, bool checked) {
    if (i < dialog.Items.size() && dialog.Items[i]->Kind == TDialogItemKind::CheckBox)
      static_cast<TDialogCheckBox &>(*dialog.Items[i]).Checked = checked;
  };
  // The item's Click runs first, then Command, which ignores identifier 0. A command that names no
  // item closes the box with its id directly. The returned flag tells GTK whether the run has
  // ended.
  events.Command = [&](size_t i, int id) {
    if (i < dialog.Items.size()) {
      dialog.Items[i]->Click();
      dialog.Command(static_cast<uint16_t>(id));
    } else {
      dialog.Close(id);
    }
    return dialog.Ended();
  };
  // The result is whatever Close stored, or 0 when nothing ended the box.
  if (!RunGtkDialog(native, events)) return kDialogFailed;
  return dialog.Result;
}

bool TGtkDialogRunner::PrinterSetup() { return GtkPrinterSetup("Change Printer"); }

bool TGtkDialogRunner::PrintPicture(const TBitmap &picture, const UString &title, bool landscape) {
  const std::vector<uint8_t> rows = PictureRows(picture);
  if (rows.empty()) return false;
  // An empty path is passed here, unlike in PrintPictureToPdf.
  return GtkPrintPicture(Describe(rows, picture), ToUtf8(title), landscape, {});
}

std::optional<std::string> TGtkDialogRunner::SaveFileName(const TSaveFileRequest &request) {
  // Only the proposed name and the filter are passed on; DefaultExtension is not.
  return GtkSaveFileName("Save", ToUtf8(request.ProposedName), ToUtf8(request.Filter));
}

void TGtkDialogRunner::ShowMessage(const std::string &text) { GtkMessage(text); }

} // namespace kel
