/*
 * Holds T3DEngine's shader-level rule, the renderer's default read-back, which reads at once and
 * keeps the results in a deque handed out oldest first, and the process-wide recursive device
 * mutex.
 */
#include "render/3d_device.h"

#include <cstring>

namespace kel {

int T3DEngine::ShaderLevelFor(double vendor, double version) {
  constexpr double kIntel = 32902;
  if (version < 2.0) return 0;
  if (vendor == kIntel) return version >= 3.0 ? 2 : 1;
  return 2;
}

bool T3DRenderer::QueueReadPixels(const TRect &rect) {
  if (static_cast<int>(fReadsDone.size()) >= kReadRing || !CanDraw()) return false;
  TPixelBuffer pixels;
  if (!ReadPixels(rect, pixels)) return false;
  fReadsDone.push_back(std::move(pixels));
  return true;
}

bool T3DRenderer::UseReadPixels(const TPixelVisitor &use) {
  if (fReadsDone.empty()) return false;
  const TPixelBuffer pixels = std::move(fReadsDone.front());
  fReadsDone.pop_front();
  return use(pixels.View());
}

bool T3DRenderer::TakeReadPixels(TPixelBuffer &out) {
  return UseReadPixels([&out](const TPixelView &pixels) {
    // Resizes `out` only when its size or byte count differs from the read, then copies Stride()
    // bytes per row.
    if (out.Width != pixels.Width || out.Height != pixels.Height ||
        out.Bytes.size() != out.Stride() * static_cast<size_t>(pixels.Height))
      out.Resize(pixels.Width, pixels.Height);
    for (int y = 0; y < pixels.Height; ++y) std::memcpy(out.Row(y), pixels.Row(y), out.Stride());
    return true;
  });
}

std::recursive_mutex &DeviceMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

} // namespace kel
