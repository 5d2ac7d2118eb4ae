/*
 * Fills out first, because prepareImage changes its argument in place.
 */
#include "analysis/region_image.h"

namespace orlix {

void prepareRegionImage(const Descriptor& descriptor, Image& out, const ImageRegion& region) {
  out = region.image();
  descriptor.prepareImage(out);
}

}  // namespace orlix
