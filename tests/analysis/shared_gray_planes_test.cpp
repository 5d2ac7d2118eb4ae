// SharedGrayPlanes: the texture kinds prepared from one grey picture and one
// gradient give the pictures and values of their own preparation, on
// pictures from one sample to the feature picture's size and with settings
// other than the defaults.
#include "analysis/shared_gray_planes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/color_histogram.h"
#include "analysis/edge_histogram.h"
#include "analysis/shared_preparation.h"
#include "analysis/spatial_layout.h"
#include "analysis/tamura_texture.h"
#include "analysis/texture_vector.h"
#include "image/color_image.h"
#include "image/color_quantization.h"
#include "image/float_gray_image.h"

namespace orlix {
namespace {

// Smooth ramps, a few blocks with hard edges and grain, so that every
// direction bin, coarseness level and edge bin is met.
Image colourPicture(int width, int height) {
  auto c = std::make_unique<ColorImage>(width, height);
  // The seed depends on the size alone and this generator's sequence is fixed by the standard, so
  // a given size yields the same picture in each run.
  std::mt19937 gen(static_cast<unsigned>(width * 7919 + height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Cells of 9 x 6 samples, every third one a block along both axes: the cell at the origin is
      // one, the next two to its right are not, the fourth is again.
      const bool block = (x / 9 + y / 6) % 3 == 0;
      const int grain = static_cast<int>(gen() % 40);
      *c->plane(0).pixel(x, y) = static_cast<uint8_t>(block ? 230 - grain : (x * 3 + grain) % 256);
      *c->plane(1).pixel(x, y) = static_cast<uint8_t>(block ? 20 + grain : (y * 5 + grain) % 256);
      *c->plane(2).pixel(x, y) = static_cast<uint8_t>((x * y + grain) % 256);
    }
  }
  return Image(std::move(c));
}

// A name for failure messages and a factory. Tests make a new descriptor for each computation, so
// nothing a previous run left in one can hide a difference.
struct Kind {
  std::string name;
  std::function<std::unique_ptr<Descriptor>()> make;
};

// The kinds under test, each with default settings, and for Tamura and the edge histogram also
// with changed ones, so that shared planes cannot depend on the defaults.
std::vector<Kind> textureKinds() {
  return {
      {"Tamura", [] { return std::make_unique<TamuraTexture>(); }},
      {"Tamura 45 degrees, 5 levels",
       [] {
         auto t = std::make_unique<TamuraTexture>();
         t->setDirectionBinWidth(45.0f);
         t->coarsenessLevels = 5;
         return t;
       }},
      {"Tamura 0.5 degrees (no bins)",
       [] {
         auto t = std::make_unique<TamuraTexture>();
         t->setDirectionBinWidth(0.5f);
         return t;
       }},
      {"TextureVector", [] { return std::make_unique<TextureVector>(); }},
      {"EdgeHistogram", [] { return std::make_unique<EdgeHistogram>(); }},
      {"EdgeHistogram 5 x 12",
       [] {
         auto e = std::make_unique<EdgeHistogram>();
         e->magnitudeLevels = 5;
         e->orientationLevels = 12;
         // The length has to follow the two level counts: 5 x 12 = 60 values.
         e->resize(60);
         return e;
       }},
  };
}

// A failed ASSERT returns from this helper only and the caller goes on with its next kind, so each
// message carries the kind and size in what.
void expectSamePicture(const Image& got, const Image& expected, const std::string& what) {
  ASSERT_EQ(got.kind(), expected.kind()) << what;
  // Two pictures without an implementation already match by kind, and there is no data to look at.
  if (expected.implementation() == nullptr) return;
  const BaseImage& g = *got.implementation();
  const BaseImage& e = *expected.implementation();
  // The dimensions must be settled before the data: the comparisons below read e.size() samples
  // from both pictures and would run past a smaller one.
  ASSERT_EQ(g.width(), e.width()) << what;
  ASSERT_EQ(g.height(), e.height()) << what;
  ASSERT_EQ(g.maxValue(), e.maxValue()) << what;
  if (e.kind() == kKindColor) {
    // These casts rely on the kind comparison at the top, which makes both pictures colour
    // pictures here.
    const auto& gc = static_cast<const ColorImage&>(g);
    const auto& ec = static_cast<const ColorImage&>(e);
    for (int p = 0; p < 3; ++p) {
      ASSERT_EQ(std::memcmp(gc.plane(p).constData(), ec.plane(p).constData(), static_cast<size_t>(e.size())), 0)
          << what << " plane " << p;
    }
  } else if (e.kind() == kKindFloatGray) {
    // Compares bit patterns, which is stricter than ==: 0.0 and -0.0 count as different.
    ASSERT_EQ(std::memcmp(g.constFloatData(), e.constFloatData(), sizeof(float) * static_cast<size_t>(e.size())), 0)
        << what;
  } else {
    ASSERT_EQ(std::memcmp(g.constData(), e.constData(), static_cast<size_t>(e.size())), 0) << what;
  }
}

struct Size {
  int width, height;
};

// The small sizes matter most: in a 1 x 1 picture each neighbour a gradient or a window asks for
// lies outside, and single rows and columns lack neighbours along one axis.
const std::vector<Size> kSizes = {{1, 1}, {3, 1}, {2, 2}, {1, 40}, {7, 5}, {37, 29}, {90, 70}, {320, 240}};

TEST(SharedGrayPlanes, PreparedPicturesEqualTheKindsOwn) {
  for (const Size& size : kSizes) {
    const Image picture = colourPicture(size.width, size.height);
    // Made once per size and used for all kinds, so a kind that altered the shared planes would
    // spoil the pictures of those after it.
    SharedGrayPlanes shared(picture);
    for (const Kind& kind : textureKinds()) {
      const std::string what = kind.name + " on " + std::to_string(size.width) + " x " + std::to_string(size.height);
      std::unique_ptr<Descriptor> descriptor = kind.make();
      // Being accepted by prepares() is the condition for calling prepare() below.
      ASSERT_TRUE(shared.prepares(*descriptor)) << what;
      // prepareImage changes the Image it is given, so it works on a separate one and leaves
      // picture for the next kind.
      Image expected(picture);
      descriptor->prepareImage(expected);
      Image got;
      shared.prepare(*descriptor, got);
      expectSamePicture(got, expected, what);
    }
  }
}

// Through SharedPreparation, as the descriptor set runs them: every layout's
// values equal computeLayoutVectors on the picture itself.
TEST(SharedGrayPlanes, LayoutValuesEqualThePlainComputation) {
  // One flag per layout; all are set so that the shared pictures are also checked when they are
  // divided into parts.
  const int all[kLayoutCount] = {1, 1, 1, 1, 1, 1, 1, 1};
  for (const Size& size : kSizes) {
    const Image picture = colourPicture(size.width, size.height);
    SharedPreparation shared(picture);
    for (const Kind& kind : textureKinds()) {
      const std::string what = kind.name + " on " + std::to_string(size.width) + " x " + std::to_string(size.height);
      // Separate descriptors for the two computations, so that neither can profit from what the
      // other stored.
      std::unique_ptr<Descriptor> alone = kind.make();
      std::unique_ptr<Descriptor> together = kind.make();
      Vector expected[kLayoutCount], got[kLayoutCount];
      ASSERT_EQ(computeLayoutVectors(picture, *alone, all, expected, 3), 1) << what;
      ASSERT_EQ(shared.computeLayoutVectors(*together, all, got, 3), 1) << what;
      for (int layout = 0; layout < kLayoutCount; ++layout) {
        ASSERT_EQ(got[layout].length, expected[layout].length) << what;
        for (int i = 0; i < got[layout].length; ++i) {
          // Exact equality without a tolerance: the shared route has to carry out the same
          // arithmetic, not merely come close.
          ASSERT_EQ(got[layout].values[i], expected[layout].values[i]) << what << " layout " << layout << " value " << i;
        }
      }
    }
  }
}

// What prepares() must turn down: a kind that is not a texture, a descriptor with a quantisation
// of its own or with no levels, and a picture that is grey or empty, even for kinds accepted on
// colour.
TEST(SharedGrayPlanes, OnlyTheTextureKindsOnColourPictures) {
  const Image picture = colourPicture(20, 20);
  SharedGrayPlanes shared(picture);
  EXPECT_FALSE(shared.prepares(ColorHistogram()));
  // A quantisation of its own is applied before Tamura's grey picture.
  TamuraTexture quantised;
  quantised.setQuantization(std::make_unique<ColorQuantization>(10, 0, 0, 0, 0, 0));
  EXPECT_FALSE(shared.prepares(quantised));
  EdgeHistogram noLevels;
  noLevels.magnitudeLevels = 0;
  EXPECT_FALSE(shared.prepares(noLevels));

  const Image grey(std::make_unique<GrayImage>(20, 20, 7));
  EXPECT_FALSE(SharedGrayPlanes(grey).prepares(TamuraTexture()));
  const Image nothing;
  EXPECT_FALSE(SharedGrayPlanes(nothing).prepares(TextureVector()));
}

}  // namespace
}  // namespace orlix
