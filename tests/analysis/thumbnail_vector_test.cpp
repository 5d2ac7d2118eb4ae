// ThumbnailVector: the planes of a colour thumbnail one after another, a
// grey picture three times, other kinds through colour, and zeros for
// nothing.
#include "analysis/thumbnail_vector.h"

#include <gtest/gtest.h>

#include <memory>

#include "image/color_image.h"
#include "image/float_gray_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"

namespace orlix {
namespace {

TEST(ThumbnailVector, PlanesOneAfterAnother) {
  struct Case {
    const char* label;
    Image image;
    float planes[3];
  };
  Case cases[] = {
      {"colour", Image(std::make_unique<ColorImage>(40, 30, 200, 100, 50)), {200, 100, 50}},
      {"grey three times", Image(std::make_unique<GrayImage>(33, 17, 77)), {77, 77, 77}},
      {"palette through colour", Image(std::make_unique<LutImage>(ColorImage(20, 20, 10, 20, 30))), {-1, -1, -1}},
      {"nothing", Image(), {0, 0, 0}},
  };
  for (Case& c : cases) {
    if (c.planes[0] < 0) {
      // The palette's colour, as the conversion to colour gives it.
      Image color(c.image);
      color.toKind(kKindColor);
      const auto* rgb = dynamic_cast<const ColorImage*>(color.implementation());
      ASSERT_NE(rgb, nullptr);
      for (int k = 0; k < 3; ++k) c.planes[k] = rgb->plane(k).constData()[0];
    }
    const ThumbnailVector t(c.image);
    ASSERT_EQ(t.length, 768) << c.label;
    EXPECT_EQ(t.id, 0);
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 256; ++i) ASSERT_EQ(t.values[k * 256 + i], c.planes[k]) << c.label << " " << k;
    }
  }
}

TEST(ThumbnailVector, OtherLengthIsInvalidAndGivesZeros) {
  ThumbnailVector t;
  t.setDimension(100);
  EXPECT_EQ(t.isValid(), 0);
  t.extract(Image(std::make_unique<GrayImage>(16, 16, 9)), 1, 5);
  for (int i = 0; i < t.length; ++i) ASSERT_EQ(t.values[i], 0.0f);
}

}  // namespace
}  // namespace orlix
