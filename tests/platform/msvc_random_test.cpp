/*
 * Pins the first five draws after seed 1 and shows that a seed stays with its thread.
 */
#include "platform/msvc_random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orlix {
namespace {

TEST(MsvcRandom, SeedOneGivesTheKnownSequence) {
  seedRandom(1);
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) got.push_back(drawRandom());
  EXPECT_EQ(got, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(MsvcRandom, EachThreadStartsAtOne) {
  seedRandom(12345);
  drawRandom();
  int first = -1;
  std::thread t([&] { first = drawRandom(); });
  t.join();
  // 41 is the first draw after seed 1, so the 12345 set above did not reach this thread.
  EXPECT_EQ(first, 41);
}

}  // namespace
}  // namespace orlix
