/*
 * Answers the print dialog's picture requests for one slide chosen at construction. The
 * constructor looks up the main picture's name once, from the model's slide section or else a
 * "slideN" section of the project text, preferring the section's "picture" key over the first
 * marked picture object. Provide then serves a clone of the captured frame, the decoded main
 * picture, or the picture's stored bytes, with any non-JPEG picture re-encoded as BMP.
 * SlideIndexAt maps a show position to an index wrapped into the slide list.
 */
#include "engine/print_pictures.h"

#include "core/log.h"
#include "image/bitmap_store.h"
#include "image/bmp_writer.h"
#include "model/kel_image.h"
#include "model/kel_source.h"
#include "show/file_accessor.h"

namespace kel {

namespace {

// Only these four extensions count as JPEG; any other picture, JPEG content included, goes the
// bitmap route in Provide.
bool IsJpegName(const UString &name) {
  const UString ext = FileExtension(name); // lower case, with its dot
  return ext == u".jpg" || ext == u".jpeg" || ext == u".jpe" || ext == u".jfif";
}

// Only an extension in the last path component is replaced: "pics.v2/photo" has its dot before the
// slash and becomes "pics.v2/photo.bmp", while "a/photo.png" becomes "a/photo.bmp".
UString WithBmpExtension(const UString &name) {
  const size_t slash = name.find_last_of(u"\\/");
  const size_t dot = name.rfind(u'.');
  const bool hasExt = dot != UString::npos && (slash == UString::npos || dot > slash);
  return (hasExt ? name.substr(0, dot) : name) + u".bmp";
}

// The first picture object marked with an ImageIndex, depth first.
UString MarkedPicture(const TCommonIniSection &section) {
  for (const TIniObject *o = section.FirstObject(); o; o = o->NextSibling()) {
    if ((SameText(o->Type(), u"image") || SameText(o->Type(), u"mainimage")) &&
        o->ReadInteger(u"ImageIndex", kImageIndexNone) != kImageIndexNone)
      return o->ReadString(u"ImageName");
    // Each object's children are searched before its next sibling, so a marked picture nested in
    // an earlier object wins over one in a later sibling.
    UString inner = MarkedPicture(*o);
    if (!inner.empty()) return inner;
  }
  return {};
}

} // namespace

int32_t SlideIndexAt(const TKelSource *model, int32_t position) {
  if (!model || model->SlideCount <= 0) return -1;
  const int32_t at = model->FindSlide(position);
  // The modulo wraps the found index into the slide list, e.g. 7 with 5 slides gives 2.
  return at < 0 ? -1 : at % model->SlideCount;
}

TPrintPictures::TPrintPictures(TKelShowLocator *locator, TKelSource *model, std::unique_ptr<TBitmap> frame,
                               int32_t slideIndex)
    : fLocator(locator), fFrame(std::move(frame)), fSlideIndex(slideIndex) {
  // Without a locator, project text or current slide, fName stays empty, so every request except
  // CurrentFrame fails.
  if (!locator || !locator->ProjectText() || slideIndex < 0) return;
  const TIniSection *section = model ? model->SlideSection(slideIndex) : nullptr;
  // The project text numbers its sections from 1: slide index 0 is looked up as "slide1".
  if (!section) section = locator->ProjectText()->FindSection(u"slide" + FromUtf8(std::to_string(slideIndex + 1)));
  if (!section) return;
  fName = section->ReadString(u"picture");
  if (fName.empty()) fName = MarkedPicture(*section);
}

// Opens and decodes the file again on each call and returns a clone of mip level 0 in A8R8G8B8;
// nothing when the file cannot be opened or decoded.
std::unique_ptr<TBitmap> TPrintPictures::Decoded() const {
  if (!fLocator || fName.empty()) return nullptr;
  std::unique_ptr<TStream> stream = fLocator->Accessor().Open(fName);
  if (!stream) return nullptr;
  TRef<TImage> image = LoadImage(*stream, fName);
  TBitmap *level = image ? image->GetMipLevel(0, pf::A8R8G8B8()) : nullptr;
  return level ? level->Clone() : nullptr;
}

bool TPrintPictures::Provide(TPictureRequest request, int32_t &slideIndex, UString &name, TStream *stream,
                             std::unique_ptr<TBitmap> &bitmap) {
  // The slide index is reported for every request, even one that fails; the name is set only when
  // a slide is current, otherwise the caller's value is left untouched.
  slideIndex = fSlideIndex;
  if (fSlideIndex >= 0) name = fName;
  try {
    switch (request) {
    case TPictureRequest::CurrentFrame:
      if (!fFrame) return false;
      bitmap = fFrame->Clone();
      return bitmap != nullptr;
    case TPictureRequest::MainPicture:
      bitmap = Decoded();
      return bitmap != nullptr;
    case TPictureRequest::MainPictureFile: {
      if (!stream || fName.empty() || !fLocator) return false;
      if (IsJpegName(fName)) {
        std::unique_ptr<TStream> file = fLocator->Accessor().Open(fName);
        if (!file) return false;
        // Rewinds so the copy starts at the file's first byte.
        file->SetPosition(0);
        stream->CopyFrom(*file, 0);
        return true;
      }
      // Any other kind of picture is handed over as a Windows bitmap.
      std::unique_ptr<TBitmap> picture = Decoded();
      std::vector<uint8_t> bytes;
      if (!picture || !EncodeBmp(*picture, bytes)) return false;
      stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      // The reported name follows the new content: "photo.png" is reported as "photo.bmp".
      name = WithBmpExtension(fName);
      return true;
    }
    }
  } catch (const std::exception &e) {
    // An exception from opening, decoding or writing is logged here and the request fails instead
    // of the exception reaching the caller.
    KelLog("Picture for printing not available: ", e.what());
  }
  return false;
}

} // namespace kel
