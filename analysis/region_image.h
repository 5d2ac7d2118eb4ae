// prepareRegionImage: a region's picture in the form a descriptor's
// extraction reads, for callers that prepare once and describe many parts.
// Stateless; threads may call it with descriptors and regions of their own.
#pragma once

#include "analysis/descriptor.h"
#include "image/image.h"

namespace orlix {

// out = a copy of the region's picture after descriptor.prepareImage (the
// kind's quantisation or its own preparation); the region is not changed.
void prepareRegionImage(const Descriptor& descriptor, Image& out, const ImageRegion& region);

}  // namespace orlix
