// The print dialog: offered when the viewer asks to print; from it the user prints the
// current picture fitted to a page, saves it to a file, or changes the printer. Its texts
// come from section "main" of the show (opt_lng_print_*), the Save button only with
// CanRestore. The pictures come from a provider (the current frame, the slide's main
// picture, the main picture's stored file).
//
// User-interface thread. A picture that cannot be had closes the box silently (printing)
// or falls back to the current frame (saving); a file that cannot be written is reported.
#pragma once

#include <functional>
#include <memory>

#include "core/stream.h"
#include "image/bitmap.h"
#include "text/ini_file.h"
#include "ui/custom_dialog.h"

namespace kel {

// What the provider is asked for.
enum class TPictureRequest : int { MainPicture = 0, CurrentFrame = 1, MainPictureFile = 2 };

// (request, out slide index (0-based), in/out picture name, stream for the file, bitmap for
// the pictures) → true on success. The stored file of a JPEG is its bytes; any other
// picture comes as a Windows bitmap whose name then ends in ".bmp".
using TPrintPictureProvider = std::function<bool(TPictureRequest request, int32_t &slideIndex, UString &name,
                                            TStream *stream, std::unique_ptr<TBitmap> &bitmap)>;

inline constexpr uint16_t kPrintChangePrinter = 1000;
inline constexpr uint16_t kPrintPrint = 1001;
inline constexpr uint16_t kPrintSave = 1002;
// The document title of a print.
inline constexpr char16_t kPrintTitle[] = u"Slideshow";

class TKelPrintDialog : public TDialog {
public:
  TKelPrintDialog(const TIniFile *projectText, IDialogRunner &runner, TPrintPictureProvider provider);
  void Close(int result) override;

  TDialogCheckBox *OnlyMainImage = nullptr;
  TDialogButton *SaveButton = nullptr; // nullptr without CanRestore

private:
  void Print();
  // True when the box may close.
  bool Save();
  bool Write(const std::string &path, const std::vector<uint8_t> &bytes);

  IDialogRunner &fRunner;
  TPrintPictureProvider fProvider;
};

// Runs the print dialog modally.
void RunPrintDialog(const TIniFile *projectText, IDialogRunner &runner, TPrintPictureProvider provider);

// The file name a save proposes for a picture's stored name: its last piece after "\" or
// "/", never a folder.
UString ProposedFileName(UStringView name);
// Its extension without the dot (empty when none).
UString SaveFileExtension(UStringView name);

} // namespace kel
