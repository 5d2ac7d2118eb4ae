// SharedPreparation: the same values as computeLayoutVectors, with one
// quantised picture for the kinds that share a quantisation in a row.
#include "analysis/shared_preparation.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "analysis/color_correlogram.h"
#include "analysis/color_histogram.h"
#include "analysis/color_moments.h"
#include "analysis/edge_histogram.h"
#include "analysis/haar_wavelet.h"
#include "analysis/spatial_layout.h"
#include "analysis/tamura_texture.h"
#include "image/color_image.h"

namespace orlix {
namespace {

// The sums stay within a byte, so the casts lose nothing: plane 0 reaches at most 178 + 54 = 232,
// plane 1 at most 207 + 44 = 251, and plane 2 at most 250.
Image scene() {
  auto c = std::make_unique<ColorImage>(90, 70);
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 90; ++x) {
      *c->plane(0).pixel(x, y) = static_cast<uint8_t>(x * 2 + (y % 7) * 9);
      *c->plane(1).pixel(x, y) = static_cast<uint8_t>(y * 3 + (x % 5) * 11);
      *c->plane(2).pixel(x, y) = static_cast<uint8_t>((x * y) % 251);
    }
  }
  return Image(std::move(c));
}

// The order matters for the preparation count checked below: a prepared picture is reused by kinds
// that follow one another, so placing a different kind between two that share one would raise the
// count.
std::vector<std::unique_ptr<Descriptor>> kindsInSetOrder() {
  std::vector<std::unique_ptr<Descriptor>> kinds;
  kinds.push_back(std::make_unique<ColorHistogram>());
  kinds.push_back(std::make_unique<ColorCorrelogram>());
  kinds.push_back(std::make_unique<HaarWavelet>());
  kinds.push_back(std::make_unique<ColorMoments>());
  kinds.push_back(std::make_unique<TamuraTexture>());
  kinds.push_back(std::make_unique<EdgeHistogram>());
  return kinds;
}

TEST(SharedPreparation, SameValuesWithFewerPreparations) {
  const Image picture = scene();
  const int all[kLayoutCount] = {1, 1, 1, 1, 1, 1, 1, 1};
  // Lives across the whole loop, because the prepared picture passes from one kind to the next
  // inside it. Made anew for each kind, it would still give the right values but share nothing.
  SharedPreparation shared(picture);
  std::vector<std::unique_ptr<Descriptor>> alone = kindsInSetOrder();
  std::vector<std::unique_ptr<Descriptor>> together = kindsInSetOrder();
  for (size_t k = 0; k < alone.size(); ++k) {
    Vector expected[kLayoutCount], got[kLayoutCount];
    ASSERT_EQ(computeLayoutVectors(picture, *alone[k], all, expected, 8), 1);
    ASSERT_EQ(shared.computeLayoutVectors(*together[k], all, got, 8), 1);
    // The flag must read 1 after the call, so that taking a shared picture does not leave the
    // descriptor's own preparation switched off for later use.
    EXPECT_EQ(together[k]->prepareOnExtract, 1);
    for (int layout = 0; layout < kLayoutCount; ++layout) {
      ASSERT_EQ(got[layout].length, expected[layout].length) << alone[k]->className();
      // The last argument of the call, 8, is stored as the id of each result.
      EXPECT_EQ(got[layout].id, 8);
      for (int i = 0; i < got[layout].length; ++i) {
        ASSERT_EQ(got[layout].values[i], expected[layout].values[i])
            << alone[k]->className() << " layout " << layout << " value " << i;
      }
    }
  }
  // The 166-colour picture once, the L*a*b* picture once, then Tamura's and
  // the edge histogram's own.
  EXPECT_EQ(shared.preparations(), 4);
}

TEST(SharedPreparation, EmptyPictureAndNoFlags) {
  const Image nothing;
  SharedPreparation shared(nothing);
  ColorHistogram h;
  const int none[kLayoutCount] = {};
  Vector results[kLayoutCount];
  // With no layout requested the call returns 0, which here means nothing was computed.
  EXPECT_EQ(shared.computeLayoutVectors(h, none, results, 1), 0);
  const int grid[kLayoutCount] = {0, 1, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(shared.computeLayoutVectors(h, grid, results, 1), 1);
  // An empty picture still gives the full length, 166 colours for each of 25 grid parts = 4150
  // values. Their sum is 0, so callers get a vector of the usual size to compare.
  EXPECT_EQ(results[kLayoutGrid].length, 166 * 25);
  EXPECT_EQ(results[kLayoutGrid].sum(), 0.0f);
}

}  // namespace
}  // namespace orlix
