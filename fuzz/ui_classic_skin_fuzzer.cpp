// Classic navigation skins from a show: cells, buttons and their pictures, states.
#include "ui_skin_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kel::fuzz::DriveSkin(data, size, false);
  return 0;
}
