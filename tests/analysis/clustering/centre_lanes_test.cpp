#include "analysis/clustering/centre_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orlix {
namespace {

// The plain sum a pass over one centre makes: from 0, in index order.
float plainSum(const float* centre, const float* v, int m) {
  float s = 0.0f;
  for (int j = 0; j < m; ++j) s += std::fabs(v[j] - centre[j]);
  return s;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(CentreLanes, EverySumHasThePlainLoopsBits) {
  // Centre counts around the block sizes (eight a block, four blocks at a
  // time), vectors longer and shorter than the centres, and NaN in a centre
  // and in a vector.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int k, length, n;
    bool nans;
  };
  const Case cases[] = {{1, 1, 1, false},  {7, 5, 5, false},   {8, 768, 768, false}, {9, 3, 7, true},
                        {31, 40, 12, false}, {32, 17, 17, true}, {33, 64, 64, false}, {61, 768, 768, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("k " + std::to_string(c.k) + " length " + std::to_string(c.length) + " n " + std::to_string(c.n));
    std::mt19937 rng(static_cast<unsigned>(c.k * 1000 + c.length));
    std::uniform_real_distribution<float> level(0.0f, 255.0f);
    FlexVectorTable centres(c.k, 1, c.length);
    for (int i = 0; i < c.k; ++i) {
      for (int j = 0; j < c.length; ++j) centres.tupleAt(i)->values[j] = level(rng);
    }
    std::vector<float> v(static_cast<size_t>(c.n));
    for (float& x : v) x = level(rng);
    if (c.nans) {
      centres.tupleAt(c.k / 2)->values[0] = nan;
      v[static_cast<size_t>(c.n - 1)] = nan;  // beyond the centres' length in one case
    }
    const CentreLanes lanes(centres, true);
    ASSERT_TRUE(lanes.usable());
    std::vector<float> sums = lanes.sums();
    const int m = lanes.differenceSums(v.data(), c.n, sums);
    ASSERT_EQ(m, std::min(c.n, c.length));
    for (int i = 0; i < c.k; ++i) {
      const float want = plainSum(centres.tupleAt(i)->values, v.data(), m);
      EXPECT_TRUE(sameBits(sums[static_cast<size_t>(i)], want) || (std::isnan(want) && std::isnan(sums[static_cast<size_t>(i)])))
          << i << ": " << sums[static_cast<size_t>(i)] << " " << want;
    }
  }
}

TEST(CentreLanes, CentresOfDifferentLengthsOrNoneAreNotServed) {
  FlexVectorTable mixed(3, 1, 4);
  *mixed.tupleAt(1) = FlexVectorTuple(5);
  EXPECT_FALSE(CentreLanes(mixed, true).usable());
  FlexVectorTable even(3, 1, 4);
  EXPECT_TRUE(CentreLanes(even, true).usable());
  EXPECT_FALSE(CentreLanes(even, false).usable());
  EXPECT_FALSE(CentreLanes(FlexVectorTable(), true).usable());
  const std::vector<FlexVectorTuple> tuples(2);  // no values
  EXPECT_FALSE(CentreLanes(2, [&tuples](int c) { return &tuples[static_cast<size_t>(c)]; }).usable());
}

}  // namespace
}  // namespace orlix
