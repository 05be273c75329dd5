// The dialog runner of a desktop: boxes, the printer set-up, printing and the save-file
// dialog through GTK 3 (platform/gtk_dialogs.h). Boxes are scaled by the screen's pixels
// per inch and placed as they ask. User-interface thread only; without a display every
// operation fails (a box returns kDialogFailed).
#pragma once

#include <vector>

#include "ui/custom_dialog.h"

namespace kel {

class TGtkDialogRunner : public IDialogRunner {
public:
  int Run(TDialog &dialog) override;
  bool PrinterSetup() override;
  bool PrintPicture(const TBitmap &picture, const UString &title, bool landscape) override;
  std::optional<std::string> SaveFileName(const TSaveFileRequest &request) override;
  void ShowMessage(const std::string &text) override;
};

// The picture as 32-bit B, G, R, A rows (stride width × 4); empty for an empty picture.
std::vector<uint8_t> PictureRows(const TBitmap &picture);
// Prints a picture into a PDF file: through GTK when it runs, else with cairo alone.
bool PrintPictureToPdf(const TBitmap &picture, const UString &title, bool landscape, const std::string &path);

} // namespace kel
