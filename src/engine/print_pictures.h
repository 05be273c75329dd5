// The pictures the print dialog asks for: the frame on screen when printing was asked for,
// the current slide's main picture, and the main picture's stored file (a JPEG byte for
// byte, any other picture as a Windows bitmap).
//
// User-interface thread. The main picture is the slide section's "picture" key, else the
// first picture object of the slide marked with an ImageIndex.
#pragma once

#include <memory>

#include "image/bitmap.h"
#include "show/kel_show_locator.h"
#include "ui/kel_print_dialog.h"

namespace kel {

class TKelSource;

class TPrintPictures {
public:
  // `frame` may be nullptr; `slideIndex` −1 when no slide is current.
  TPrintPictures(TKelShowLocator *locator, TKelSource *model, std::unique_ptr<TBitmap> frame, int32_t slideIndex);

  bool Provide(TPictureRequest request, int32_t &slideIndex, UString &name, TStream *stream,
               std::unique_ptr<TBitmap> &bitmap);
  TPrintPictureProvider Provider() {
    return [this](TPictureRequest r, int32_t &i, UString &n, TStream *s, std::unique_ptr<TBitmap> &b) {
      return Provide(r, i, n, s, b);
    };
  }
  // The main picture's name as the show stores it (empty when none).
  const UString &PictureName() const { return fName; }

private:
  std::unique_ptr<TBitmap> Decoded() const;

  TKelShowLocator *fLocator;
  std::unique_ptr<TBitmap> fFrame;
  int32_t fSlideIndex;
  UString fName;
};

// The slide index (0-based, within the show's slide list) shown at a position; −1 before the
// show or without a model.
int32_t SlideIndexAt(const TKelSource *model, int32_t position);

} // namespace kel
