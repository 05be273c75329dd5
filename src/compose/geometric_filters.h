// The 3D transitions: page roll (classes 14, 15), overturn (16) and two-slides swap (17).
#pragma once

#include "compose/draw_filter.h"

namespace kel {

std::unique_ptr<TDrawFilter> MakeRollEffect(int32_t effectClass, int32_t type, const TEffectParams &params);
std::unique_ptr<TDrawFilter> MakeOverturnEffect(int32_t type, const TEffectParams &params);
std::unique_ptr<TDrawFilter> MakeSwapEffect(int32_t type, const TEffectParams &params);

} // namespace kel
