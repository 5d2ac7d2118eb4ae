// The spatial layouts: which rectangle each part cuts (seen through a probe
// kind on pictures whose samples name their position), the part counts and
// concatenation, the empty picture and the flags.
#include "analysis/spatial_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "analysis/histogram.h"
#include "descriptor_probe.h"

namespace orlix {
namespace {

using analysis_test::expectedRecord;
using analysis_test::PartProbe;
using analysis_test::positionPicture;
using analysis_test::record;

struct Rect {
  int x, y, w, h;
};

// Every part of every layout on a 7 x 9 picture, written out by hand:
// halves 3 x 4, quarters 1 x 2, grid cells 1 x 1, thirds 3 rows.
TEST(SpatialLayout, PartsCutTheLayoutGeometry) {
  const std::vector<std::vector<Rect>> expected = {
      {{0, 0, 7, 9}},
      {},  // Grid: checked below
      {{1, 2, 3, 4}, {0, 0, 3, 4}, {3, 0, 3, 4}, {0, 4, 3, 4}, {3, 4, 3, 4}},
      {{1, 2, 3, 4}},
      {{0, 2, 7, 4}},
      {{1, 0, 3, 9}},
      {{0, 2, 7, 4}, {1, 0, 3, 9}},
      {{0, 0, 7, 3}, {0, 3, 7, 3}, {0, 6, 7, 3}},
  };
  std::vector<Rect> grid;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) grid.push_back({c, r, 1, 1});
  }
  const Image picture = positionPicture(7, 9);
  PartProbe probe;
  const int flags[kLayoutCount] = {1, 1, 1, 1, 1, 1, 1, 1};
  Vector results[kLayoutCount];
  ASSERT_EQ(computeLayoutVectors(picture, probe, flags, results, 42), 1);
  const int d = probe.length;
  for (int k = 0; k < kLayoutCount; ++k) {
    const std::vector<Rect>& parts = k == kLayoutGrid ? grid : expected[static_cast<size_t>(k)];
    ASSERT_EQ(layoutPartCount(k), static_cast<int>(parts.size())) << k;
    ASSERT_EQ(results[k].length, d * layoutPartCount(k)) << k;
    EXPECT_EQ(results[k].id, 42);
    for (size_t p = 0; p < parts.size(); ++p) {
      const Rect& r = parts[p];
      EXPECT_EQ(record(results[k], static_cast<int>(p) * d), expectedRecord(7, r.x, r.y, r.w, r.h))
          << "layout " << k << " part " << p;
      const LayoutPart g = layoutPart(k, static_cast<int>(p), 7, 9);
      EXPECT_EQ(g.x, r.x);
      EXPECT_EQ(g.y, r.y);
      EXPECT_EQ(g.width, r.w);
      EXPECT_EQ(g.height, r.h);
    }
  }
}

// A 4 x 4 picture: the grid cells are 0 x 0 (zeros), HorizontalParts cuts
// rows 0, 1 and 2 and leaves row 3 out.
TEST(SpatialLayout, SmallPictureGivesEmptyCellsAndDropsTheLastRows) {
  const Image picture = positionPicture(4, 4);
  PartProbe probe;
  const int flags[kLayoutCount] = {0, 1, 0, 0, 0, 0, 0, 1};
  Vector results[kLayoutCount];
  ASSERT_EQ(computeLayoutVectors(picture, probe, flags, results, 0), 1);
  const int d = probe.length;
  for (int p = 0; p < 25; ++p) EXPECT_EQ(record(results[kLayoutGrid], p * d), expectedRecord(4, 0, 0, 0, 0));
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(record(results[kLayoutHorizontalParts], p * d), expectedRecord(4, 0, p, 4, 1));
  }
  EXPECT_EQ(results[kLayoutGlobal].length, 0) << "a layout not asked for is untouched";
}

// No flag: 0 and the results untouched. A picture without samples: zeros of
// dimension x parts for every layout but Global.
TEST(SpatialLayout, NoFlagsAndEmptyPicture) {
  PartProbe probe;
  Vector results[kLayoutCount];
  results[3] = Vector(5);
  results[3].fill(7.0f);
  const int none[kLayoutCount] = {};
  EXPECT_EQ(computeLayoutVectors(positionPicture(8, 8), probe, none, results, 1), 0);
  EXPECT_EQ(results[3].length, 5);
  EXPECT_EQ(results[3].values[0], 7.0f);
  EXPECT_EQ(computeLayoutVectors(positionPicture(8, 8), probe, nullptr, results, 1), 0);

  Histogram histogram;
  const int all[kLayoutCount] = {1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(computeLayoutVectors(Image(), histogram, all, results, 3), 1);
  for (int k = 0; k < kLayoutCount; ++k) {
    ASSERT_EQ(results[k].length, 256 * layoutPartCount(k)) << k;
    EXPECT_EQ(results[k].id, 3);
    for (int i = 0; i < results[k].length; ++i) ASSERT_EQ(results[k].values[i], 0.0f);
  }
  EXPECT_EQ(histogram.prepareOnExtract, 1) << "the flag is set back";
}

}  // namespace
}  // namespace orlix
