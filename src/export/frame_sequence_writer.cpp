/*
 * Writes each exported frame as a PNG file of its own, numbered from 0 by the name pattern. Open
 * checks the pattern and creates the first file at once. FillFrame copies drawn pixels into a
 * frame on the drawing thread, and WriteVideo encodes that copy as PNG on the writing thread under
 * the next number. The last PNG's bytes are kept, so RepeatVideo writes them again under a new
 * number without encoding.
 */
#include "export/frame_sequence_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "export/export_options.h"
#include "image/pixel_format.h"
#include "image/png_writer.h"
#include "render/bitmap_bridge.h"

namespace kel {

namespace {

struct TPixelsFrame : TExportFrame {
  TPixelBuffer Pixels;
};

} // namespace

std::unique_ptr<TFrameSequenceWriter> TFrameSequenceWriter::Open(const std::string &pattern, int width, int height,
                                                                 std::string &error) {
  std::string first;
  if (!FrameFileName(pattern, 0, first)) {
    error = "the name " + pattern + " holds no frame number (%d or %05d)";
    return nullptr;
  }
  // Found out now rather than after the first frame was drawn: the folder takes files.
  {
    // Frame 0's file is created empty here, and the first WriteFile overwrites it.
    std::ofstream probe(first, std::ios::binary | std::ios::trunc);
    if (!probe) {
      error = "cannot write " + first;
      return nullptr;
    }
  }
  return std::unique_ptr<TFrameSequenceWriter>(new TFrameSequenceWriter(pattern, width, height));
}

bool TFrameSequenceWriter::WriteFile(const std::vector<uint8_t> &png) {
  std::string name;
  // The result is not checked because Open already refused a pattern without a frame field.
  FrameFileName(fPattern, fNext, name);
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(png.data()), static_cast<std::streamsize>(png.size()));
  out.close();
  if (!out) return Fail("cannot write " + name);
  // The number advances only after a file is written, and Fail keeps the failure, so later writes
  // are refused rather than skipping a number.
  ++fNext;
  return true;
}

std::unique_ptr<TExportFrame> TFrameSequenceWriter::NewFrame() { return std::make_unique<TPixelsFrame>(); }

bool TFrameSequenceWriter::FillFrame(const TPixelView &pixels, TExportFrame &frame) {
  // The stride may be negative, but its size must cover four bytes for each pixel of a row.
  if (pixels.Width != fWidth || pixels.Height != fHeight || !pixels.Data ||
      std::abs(pixels.Stride) < static_cast<std::ptrdiff_t>(fWidth) * 4)
    return false;
  TPixelBuffer &out = static_cast<TPixelsFrame &>(frame).Pixels;
  if (out.Width != fWidth || out.Height != fHeight) out.Resize(fWidth, fHeight);
  for (int y = 0; y < fHeight; ++y) std::memcpy(out.Row(y), pixels.Row(y), out.Stride());
  return true;
}

bool TFrameSequenceWriter::WriteVideo(const TExportFrame &frame) {
  if (!fError.empty()) return false;
  const TPixelBuffer &pixels = static_cast<const TPixelsFrame &>(frame).Pixels;
  if (pixels.Width != fWidth || pixels.Height != fHeight) return Fail("a frame of the wrong size");
  // Opaque, as the screen shows it: the back buffer's alpha is not part of the picture.
  auto bitmap = BitmapFromPixels(pixels, pf::R8G8B8());
  fLast.clear();
  if (!bitmap || !EncodePng(*bitmap, fLast)) return Fail("cannot encode a frame as PNG");
  return WriteFile(fLast);
}

bool TFrameSequenceWriter::RepeatVideo() {
  if (!fError.empty()) return false;
  if (fLast.empty()) return Fail("no frame to repeat");
  return WriteFile(fLast);
}

} // namespace kel
