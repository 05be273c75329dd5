#include "print_wiring.h"

#include <iostream>

#include "engine/print_pictures.h"
#include "image/png_writer.h"
#include "ui/kel_print_dialog.h"

namespace kel {

namespace {

// The picture on screen when printing was asked for: the print dialog offers it.
void PrintShownPicture(TKelShowViewer &viewer, TMainForm &form, TBitmap &image, IDialogRunner &dialogs) {
  TKelShowLocator *locator = form.Locator();
  if (!locator) return;
  TPrintPictures pictures(locator, form.Model(), image.Clone(), SlideIndexAt(form.Model(), viewer.Position()));
  // The show waits behind the box and plays on when it has closed.
  form.RunPaused([&] { RunPrintDialog(locator->ProjectText(), dialogs, pictures.Provider()); });
}

} // namespace

void WireImages(TKelShowViewer &viewer, TMainForm &form, const TCaptures &captures, IDialogRunner &dialogs) {
  // Capture k (from 0) asks with tag k + 1; the print action's tag is kImageForPrinting.
  viewer.OnImage = [&viewer, &form, &captures, &dialogs](TBitmap &image, int32_t tag) {
    const std::string *target = captures.TargetOf(tag);
    if (target && !TCaptures::IsPrintRequest(*target)) {
      if (!WritePngFile(image, *target)) std::cerr << "kelviewer: cannot write " << *target << "\n";
      return;
    }
    if (!target && tag != kImageForPrinting) return;
    PrintShownPicture(viewer, form, image, dialogs);
  };
}

} // namespace kel
