/*
 * Checks that the generator repeats its sequence for a seed, stays within its ranges, and can take
 * its seed from the KEL_RANDOM_SEED environment variable.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace kel {
namespace {

TEST(Random, SameSeedRepeatsAndRangesHold) {
  RandomSeed(42);
  std::vector<int> first;
  for (int i = 0; i < 100; ++i) first.push_back(Random(19));
  RandomSeed(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Random(19), first[i]);
  for (int v : first) {
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 19);
  }
  // A limit of zero or below yields 0 instead of failing.
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  double f = RandomFloat();
  EXPECT_GE(f, 0.0);
  EXPECT_LT(f, 1.0);
}

TEST(Random, EnvironmentSeedMakesRunsRepeatable) {
  setenv("KEL_RANDOM_SEED", "1234", 1);
  RandomSeedFromEnvironment();
  int a = Random(1000000);
  RandomSeedFromEnvironment();
  int b = Random(1000000);
  unsetenv("KEL_RANDOM_SEED");
  EXPECT_EQ(a, b);
  // The environment seed gives the same first value as seeding with 1234 directly.
  RandomSeed(1234);
  EXPECT_EQ(Random(1000000), a);
}

} // namespace
} // namespace kel
