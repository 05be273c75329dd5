// Video-style navigation skins from a show: sizes, spaces, nine-patch pictures, the track.
#include "ui_skin_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kel::fuzz::DriveSkin(data, size, true);
  return 0;
}
