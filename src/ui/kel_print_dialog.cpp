/*
 * Implements the print dialog, whose buttons can act without ending the run, and the name helpers
 * used for saving. Close handles the three identifiers specific to this dialog. Change Printer
 * keeps the box open, Print always ends it, and Save ends it unless the user cancels the save-file
 * dialog for the main picture's stored file. When Only Main Image is checked, Save first tries
 * that stored file; otherwise it encodes the current frame as a BMP.
 */
#include "ui/kel_print_dialog.h"

#include "core/log.h"
#include "image/bmp_writer.h"

namespace kel {

namespace {

UString MainText(const TIniFile *ini, UStringView key, UStringView def) {
  return ini ? ini->ReadString(u"main", key, def) : UString(def);
}

// The chosen name with the default extension when it has none.
std::string WithExtension(std::string path, const UString &extension) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // The extension is added only when there is no dot, or when the last dot comes before the last
  // "/". For example, "/a.b/photo" with "jpg" becomes "/a.b/photo.jpg", while "/x/photo.png" stays
  // as it is.
  if (!extension.empty() && (dot == std::string::npos || (slash != std::string::npos && dot < slash)))
    path += "." + ToUtf8(extension);
  return path;
}

} // namespace

UString ProposedFileName(UStringView name) {
  // Both separators count, so "C:\pics\a.jpg" and "pics/a.jpg" both give "a.jpg".
  const size_t at = name.find_last_of(u"\\/");
  UString base(at == UStringView::npos ? name : name.substr(at + 1));
  // Nothing that could lead out of the folder the user is in.
  if (base == u"." || base == u"..") base.clear();
  return base;
}

UString SaveFileExtension(UStringView name) {
  const UString base = ProposedFileName(name);
  const size_t dot = base.rfind(u'.');
  // Only the part after the last dot counts: "archive.tar.gz" gives "gz" and ".hidden" gives
  // "hidden".
  return dot == UString::npos ? UString() : base.substr(dot + 1);
}

TKelPrintDialog::TKelPrintDialog(const TIniFile *ini, IDialogRunner &runner, TPrintPictureProvider provider)
    : fRunner(runner), fProvider(std::move(provider)) {
  Text = MainText(ini, u"opt_lng_print_caption", u"Print");
  SetBounds(0, 0, 282, 86);
  Add<TDialogButton>(MainText(ini, u"opt_lng_print_button5", u"Print"), 12, 12, 125, 25, kPrintPrint);
  // Without CanRestore the Save button is not created and SaveButton stays nullptr.
  if (ini && ini->ReadBool(u"main", u"CanRestore", false))
    SaveButton = &Add<TDialogButton>(MainText(ini, u"opt_lng_print_button6", u"Save"), 145, 12, 125, 25, kPrintSave);
  Add<TDialogButton>(MainText(ini, u"opt_lng_print_label", u"Change Printer"), 12, 49, 125, 25, kPrintChangePrinter);
  OnlyMainImage = &Add<TDialogCheckBox>(MainText(ini, u"opt_lng_print_button7", u"Only Main Image"), 145, 49, 125, 25);
}

void TKelPrintDialog::Close(int result) {
  switch (result) {
  // The printer set-up's answer is not used.
  case kPrintChangePrinter: fRunner.PrinterSetup(); return; // the box stays open
  case kPrintPrint: Print(); return;
  case kPrintSave:
    if (Save()) TDialog::Close(result);
    return;
  default: TDialog::Close(result);
  }
}

void TKelPrintDialog::Print() {
  int32_t index = -1;
  UString name;
  std::unique_ptr<TBitmap> picture;
  bool got = false;
  // The main picture is tried only when the box is checked. A failure or a missing bitmap falls
  // back to the current frame below.
  if (OnlyMainImage->Checked && fProvider) got = fProvider(TPictureRequest::MainPicture, index, name, nullptr, picture);
  if ((!got || !picture) && fProvider) {
    picture.reset();
    got = fProvider(TPictureRequest::CurrentFrame, index, name, nullptr, picture);
  }
  if (!got || !picture) {
    // Without a picture the box ends with the cancel result.
    TDialog::Close(kDialogCancel); // nothing to print
    return;
  }
  if (picture->Width() > 0 && picture->Height() > 0) {
    // A picture wider than tall prints landscape, and a square one prints portrait. An empty
    // picture is skipped, but the box still ends with OK.
    const bool printed = fRunner.PrintPicture(*picture, kPrintTitle, picture->Width() > picture->Height());
    KelLog("Print: ", printed ? "done" : "not done");
  }
  TDialog::Close(kDialogOk);
}

bool TKelPrintDialog::Write(const std::string &path, const std::vector<uint8_t> &bytes) {
  // A failed write is reported to the user and returns false.
  if (WriteFileBytes(path, bytes.data(), bytes.size())) return true;
  fRunner.ShowMessage("Cannot write the file " + path);
  return false;
}

bool TKelPrintDialog::Save() {
  int32_t index = -1;
  if (OnlyMainImage->Checked && fProvider) {
    TMemoryStream file;
    UString name;
    std::unique_ptr<TBitmap> none;
    // The stored file is used only when the provider succeeds and the name leaves a non-empty file
    // name.
    if (fProvider(TPictureRequest::MainPictureFile, index, name, &file, none) && !ProposedFileName(name).empty()) {
      const UString extension = SaveFileExtension(name);
      // The filter follows the extension, for example "*.jpg", or "*.*" when there is none.
      TSaveFileRequest request{ProposedFileName(name), extension, extension.empty() ? u"*.*" : u"*." + extension};
      std::optional<std::string> path = fRunner.SaveFileName(request);
      // On this path a cancelled save-file dialog keeps the box open. On the current-frame path
      // below, cancelling still closes it.
      if (!path) return false; // cancelled: the box stays
      Write(WithExtension(*path, extension), file.Bytes());
      return true;
    }
  }
  UString name;
  std::unique_ptr<TBitmap> picture;
  if (fProvider && fProvider(TPictureRequest::CurrentFrame, index, name, nullptr, picture) && picture &&
      picture->Width() > 0 && picture->Height() > 0) {
    // The int64 keeps index + 1 from overflowing. An index the provider left at −1 gives
    // "Slide0.bmp".
    TSaveFileRequest request{u"Slide" + FromUtf8(std::to_string(int64_t{index} + 1)) + u".bmp", u"bmp", u"*.bmp"};
    if (std::optional<std::string> path = fRunner.SaveFileName(request)) {
      std::vector<uint8_t> bytes;
      if (EncodeBmp(*picture, bytes)) Write(WithExtension(*path, u"bmp"), bytes);
    }
  }
  // Returns true even when the user cancelled, the encoding failed or nothing was written, so the
  // box closes.
  return true;
}

void RunPrintDialog(const TIniFile *projectText, IDialogRunner &runner, TPrintPictureProvider provider) {
  TKelPrintDialog dialog(projectText, runner, std::move(provider));
  // The run's result is discarded; everything happens inside the dialog's Close.
  runner.Run(dialog);
}

} // namespace kel
