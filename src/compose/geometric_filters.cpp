#include "compose/geometric_filters.h"

namespace kel {

// Not built yet: the builder falls back to a cross-fade.
std::unique_ptr<TDrawFilter> MakeRollEffect(int32_t, int32_t, const TEffectParams &) { return nullptr; }
std::unique_ptr<TDrawFilter> MakeOverturnEffect(int32_t, const TEffectParams &) { return nullptr; }
std::unique_ptr<TDrawFilter> MakeSwapEffect(int32_t, const TEffectParams &) { return nullptr; }

} // namespace kel
