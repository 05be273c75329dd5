// Fuzz target: the video source over any bytes (the media library's probe over our
// streams first), and on what it accepts the clip's description and a few frames,
// forward, back and past the end.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "media/media_library.h"
#include "video/frame_source.h"

namespace {
constexpr size_t kMaxInput = 1 << 20;
constexpr int64_t kMaxDecodedPixels = 1 << 20; // larger pictures are described, not decoded
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxInput) size = kMaxInput;
  kel::TMediaLibrary::Instance().SetVideoThreads(1);
  // The source probes the input itself (OpenMediaFile, then GetFormatName once it has a
  // video stream): probing it a second time here first would only double the cost.
  auto source = kel::OpenVideo(std::make_unique<kel::TMemoryViewStream>(data, static_cast<int64_t>(size)), u"fuzz");
  if (!source) return 0;
  const kel::TVideoParams &p = source->Params();
  if (int64_t{p.Width} * p.Height > kMaxDecodedPixels) return 0;
  kel::TMemoryYUVImage yuv(p.Width, p.Height), grey(p.Width, p.Height, false, false, true);
  const int32_t last = p.FrameCount - 1;
  for (int32_t i : {0, 1, last / 2, last, 2, last + 5}) source->GetFrame(i, i % 2 ? grey : yuv);
  return 0;
}
