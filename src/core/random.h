// The process-wide random generator: one generator behind one lock, seeded from the clock,
// or from KEL_RANDOM_SEED (decimal) so that runs can be repeated.
#pragma once

#include <cstdint>

namespace kel {

// A whole number in [0, range); 0 when range <= 0.
int32_t Random(int32_t range);
// A number in [0, 1).
double RandomFloat();
// Seeds again (tests); the next numbers repeat for the same seed.
void RandomSeed(uint64_t seed);
// Seeds from KEL_RANDOM_SEED when set, else from the clock (what the first use does).
void RandomSeedFromEnvironment();

} // namespace kel
