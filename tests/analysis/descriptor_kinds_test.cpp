// Every colour and texture kind: its class name and dimension, a clone that
// describes alike, and the awkward pictures (nothing, one pixel, one-pixel
// strips, all black, all white, palette and grey pictures) over all eight
// layouts: the right number of values and not one of them NaN or infinite.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/color_correlogram.h"
#include "analysis/color_histogram.h"
#include "analysis/color_moments.h"
#include "analysis/color_texture_vector.h"
#include "analysis/edge_histogram.h"
#include "analysis/haar_wavelet.h"
#include "analysis/histogram.h"
#include "analysis/spatial_layout.h"
#include "analysis/tamura_texture.h"
#include "analysis/texture_vector.h"
#include "image/color_image.h"
#include "image/lut_image.h"

namespace orlix {
namespace {

// One row of the table: a factory, since the tests need a fresh descriptor each time, and the name
// and number of values expected from its defaults.
struct Kind {
  std::function<std::unique_ptr<Descriptor>()> make;
  const char* className;
  int dimension;
};

// Gives every kind a function of the same signature, so that the table can hold them all as
// pointers to the base class.
template <class T>
std::unique_ptr<Descriptor> make() {
  return std::make_unique<T>();
}

// The table is built on the first call and shared by both tests. A new kind needs a row here to be
// covered by either of them.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {make<Histogram>, "Histogram", 256},
      {make<ColorHistogram>, "ColorHistogram", 166},
      {make<ColorCorrelogram>, "ColorCorrelogram", 166},
      {make<ColorMoments>, "ColorMoments", 9},
      {make<HaarWavelet>, "HaarWavelet", 192},
      {make<TamuraTexture>, "TamuraTexture", 3},
      {make<TextureVector>, "TextureVector", 12},
      {make<ColorTextureVector>, "ColorTextureVector", 39},
      {make<EdgeHistogram>, "EdgeHistogram", 64},
  };
  return all;
}

// A colour picture with gradients, a bright square and grain.
ColorImage scene(int width, int height) {
  ColorImage c(width, height);
  // The fixed start value makes the grain the same on every call, so two scenes of one size are
  // equal.
  uint32_t state = 99;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The unsigned product wraps modulo 2^32 by definition, so the sequence is the same on every
      // platform.
      state = state * 1664525u + 1013904223u;
      // The top four bits give a grain of 0 to 15, drawn once per pixel and shared by the three
      // planes.
      const int grain = static_cast<int>(state >> 28);
      // Both bounds are strict: in a 50 x 40 scene the square covers x 17 to 24 and y 11 to 19. In
      // a strip one pixel wide or high no pixel meets them, so only gradients and grain remain.
      const bool square = x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2;
      *c.plane(0).pixel(x, y) = static_cast<uint8_t>(square ? 250 : (x * 200 / width + grain) % 256);
      *c.plane(1).pixel(x, y) = static_cast<uint8_t>(square ? 240 : (y * 180 / height + grain) % 256);
      *c.plane(2).pixel(x, y) = static_cast<uint8_t>(square ? 10 : ((x + y) % 97) + grain);
    }
  }
  return c;
}

struct Picture {
  const char* what;
  Image image;
};

std::vector<Picture> awkwardPictures() {
  std::vector<Picture> p;
  // Even an empty image must give the full number of finite values.
  p.push_back({"nothing", Image()});
  p.push_back({"1 x 1", Image(std::make_unique<ColorImage>(1, 1, 10, 20, 30))});
  p.push_back({"1 x 4000 strip", Image(std::make_unique<ColorImage>(scene(1, 4000)))});
  p.push_back({"4000 x 1 strip", Image(std::make_unique<ColorImage>(scene(4000, 1)))});
  // In a uniform picture nothing varies, so a division by a spread or a sum of differences would
  // show up as NaN or infinity.
  p.push_back({"all black", Image(std::make_unique<ColorImage>(64, 48, 0, 0, 0))});
  p.push_back({"all white", Image(std::make_unique<ColorImage>(64, 48, 255, 255, 255))});
  p.push_back({"palette", Image(std::make_unique<LutImage>(scene(40, 30)))});
  p.push_back({"grey", Image(std::make_unique<GrayImage>(scene(40, 30).plane(1)))});
  p.push_back({"scene", Image(std::make_unique<ColorImage>(scene(67, 45)))});
  return p;
}

TEST(DescriptorKinds, NamesDimensionsAndClones) {
  const Image picture(std::make_unique<ColorImage>(scene(50, 40)));
  for (const Kind& k : kinds()) {
    std::unique_ptr<Descriptor> d = k.make();
    EXPECT_STREQ(d->className(), k.className);
    EXPECT_EQ(d->length, k.dimension) << k.className;
    EXPECT_EQ(d->isValid(), 1) << k.className;
    EXPECT_EQ(d->prepareOnExtract, 1) << k.className;
    d->extract(picture, 12, kFitClip);
    EXPECT_EQ(d->id, 12);
    EXPECT_EQ(d->length, k.dimension) << "extract keeps the dimension of " << k.className;
    // The clone is taken after an extraction and then describes the same picture itself. Exact
    // equality is asked for, since the same steps on the same input must give the same floats.
    std::unique_ptr<Descriptor> copy = d->clone();
    EXPECT_STREQ(copy->className(), k.className);
    copy->extract(picture, 12, kFitClip);
    for (int i = 0; i < d->length; ++i) ASSERT_EQ(copy->values[i], d->values[i]) << k.className << " " << i;
  }
}

TEST(DescriptorKinds, AwkwardPicturesOverEveryLayout) {
  // A 1 asks for the layout at that position, so all eight result vectors are filled by one call.
  const int all[kLayoutCount] = {1, 1, 1, 1, 1, 1, 1, 1};
  for (const Picture& picture : awkwardPictures()) {
    for (const Kind& k : kinds()) {
      std::unique_ptr<Descriptor> d = k.make();
      // Fresh vectors for each picture and kind, so values of an earlier round cannot pass for
      // results of this one.
      Vector results[kLayoutCount];
      testing::internal::CaptureStderr();  // the wavelet texture's problem lines
      ASSERT_EQ(computeLayoutVectors(picture.image, *d, all, results, 5), 1);
      // Ends the capture and drops its text. GoogleTest allows one stderr capture at a time, so
      // the next round could not start its own without this.
      testing::internal::GetCapturedStderr();
      for (int layout = 0; layout < kLayoutCount; ++layout) {
        // The parts of a layout lie one after another in a single vector: a kind with 9 values
        // over a layout of four parts must give 36. The length is checked first because the loop
        // below runs up to it.
        ASSERT_EQ(results[layout].length, k.dimension * layoutPartCount(layout))
            << picture.what << " " << k.className << " layout " << layout;
        for (int i = 0; i < results[layout].length; ++i) {
          ASSERT_TRUE(std::isfinite(results[layout].values[i]))
              << picture.what << " " << k.className << " layout " << layout << " value " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orlix
