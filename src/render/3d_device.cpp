#include "render/3d_device.h"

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

bool T3DRenderer::TakeReadPixels(TPixelBuffer &out) {
  if (fReadsDone.empty()) return false;
  out = std::move(fReadsDone.front());
  fReadsDone.pop_front();
  return true;
}

std::recursive_mutex &DeviceMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

} // namespace kel
