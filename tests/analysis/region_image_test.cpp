// prepareRegionImage: the descriptor's preparation applied to a copy of the
// region's picture, the region left as it was.
#include "analysis/region_image.h"

#include <gtest/gtest.h>

#include <memory>

#include "analysis/color_histogram.h"
#include "analysis/image_type_vector.h"
#include "image/color_image.h"
#include "image/gray_image.h"

namespace orlix {
namespace {

TEST(PrepareRegionImage, PreparesACopyOfTheRegionsPicture) {
  Image picture(std::make_unique<ColorImage>(20, 10, 255, 0, 0));
  ImageRegion region(picture, 1.0f, 5);
  Image out;
  prepareRegionImage(ColorHistogram(), out, region);
  ASSERT_EQ(out.kind(), kKindGray);  // colour numbers of the 166-colour quantisation
  Image direct(region.image());
  ColorHistogram().prepareImage(direct);
  ASSERT_EQ(direct.size(), out.size());
  for (int i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out.implementation()->constData()[i], direct.implementation()->constData()[i]);
  }
  EXPECT_EQ(region.image().kind(), kKindColor);

  Image greyPicture(std::make_unique<GrayImage>(8, 8, 3));
  ImageRegion grey(greyPicture, 1.0f, 5);
  prepareRegionImage(ImageTypeVector(), out, grey);
  EXPECT_EQ(out.kind(), kKindColor);
  EXPECT_EQ(grey.image().kind(), kKindGray);
}

}  // namespace
}  // namespace orlix
