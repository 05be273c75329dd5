/*
 * Keeps one 64-bit Mersenne Twister behind a mutex. Every call locks it, and Engine seeds it on
 * first use from KEL_RANDOM_SEED or the clock. The two seeding functions reseed it and mark it
 * seeded, so the lazy seeding is skipped.
 */
#include "core/random.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>

namespace kel {

namespace {

struct TGenerator {
  std::mutex lock;
  std::mt19937_64 engine;
  bool seeded = false;
};

TGenerator &Generator() {
  static TGenerator g;
  return g;
}

uint64_t SeedFromEnvironment() {
  if (const char *text = std::getenv("KEL_RANDOM_SEED")) {
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    // Only a fully decimal value counts; "12x" falls back to the clock.
    if (end != text && *end == '\0') return v;
  }
  return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

std::mt19937_64 &Engine(TGenerator &g) {
  if (!g.seeded) {
    g.engine.seed(SeedFromEnvironment());
    g.seeded = true;
  }
  return g.engine;
}

} // namespace

int32_t Random(int32_t range) {
  if (range <= 0) return 0;
  TGenerator &g = Generator();
  std::lock_guard lock(g.lock);
  // Multiply-shift keeps the result the same on every platform for one seed.
  uint64_t r = Engine(g)() >> 32;
  // The top 32 bits, scaled by range and shifted: r = 2^31 with range 10 gives 5, and r < 2^32
  // keeps the result below range.
  return static_cast<int32_t>((r * static_cast<uint64_t>(range)) >> 32);
}

double RandomFloat() {
  TGenerator &g = Generator();
  std::lock_guard lock(g.lock);
  // The top 53 bits times 2^-53, so the result stays below 1.
  return static_cast<double>(Engine(g)() >> 11) * 0x1.0p-53;
}

void RandomSeed(uint64_t seed) {
  TGenerator &g = Generator();
  std::lock_guard lock(g.lock);
  g.engine.seed(seed);
  g.seeded = true;
}

void RandomSeedFromEnvironment() {
  TGenerator &g = Generator();
  std::lock_guard lock(g.lock);
  g.engine.seed(SeedFromEnvironment());
  g.seeded = true;
}

} // namespace kel
