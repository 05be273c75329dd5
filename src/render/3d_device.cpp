#include "render/3d_device.h"

namespace kel {

int T3DEngine::ShaderLevelFor(double vendor, double version) {
  constexpr double kIntel = 32902;
  if (version < 2.0) return 0;
  if (vendor == kIntel) return version >= 3.0 ? 2 : 1;
  return 2;
}

std::recursive_mutex &DeviceMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

} // namespace kel
