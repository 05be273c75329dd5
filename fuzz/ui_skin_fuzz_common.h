#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/custom_nav_bar.h"

namespace kel::fuzz {
// Reads a skin text and drives a bar of the style over it (at most 64 KiB of text).
void DriveSkin(const uint8_t *data, size_t size, bool video);
} // namespace kel::fuzz
