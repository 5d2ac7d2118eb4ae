/*
 * Turns a kind number into a newly allocated descriptor that the caller owns. The case numbers
 * must stay in step with the kind tables in descriptor_kinds.h, because DescriptorSet uses one
 * number both to ask for the object here and to find its slots and their dimensions.
 */
#include "analysis/descriptor_factory.h"

#include <new>

#include "analysis/color_correlogram.h"
#include "analysis/color_histogram.h"
#include "analysis/color_moments.h"
#include "analysis/color_texture_vector.h"
#include "analysis/edge_histogram.h"
#include "analysis/haar_wavelet.h"
#include "analysis/image_type_vector.h"
#include "analysis/moment_invariants.h"
#include "analysis/size_vector.h"
#include "analysis/skin_bitmap.h"
#include "analysis/skin_color_feature.h"
#include "analysis/spatial_projection_feature.h"
#include "analysis/tamura_texture.h"
#include "analysis/texture_vector.h"
#include "analysis/thumbnail_vector.h"

namespace orlix {

namespace {

// A failed allocation of the object itself gives null here. A bad_alloc thrown inside the
// constructor is not covered by nothrow and goes on to the catch in createDescriptor, so both end
// as null.
template <class Kind>
std::unique_ptr<Descriptor> make() {
  return std::unique_ptr<Descriptor>(new (std::nothrow) Kind());
}

}  // namespace

std::unique_ptr<Descriptor> createDescriptor(int kind) {
  try {
    switch (kind) {
      case 0: return make<ColorHistogram>();
      case 1: return make<ColorCorrelogram>();
      case 2: return make<HaarWavelet>();
      case 3: return make<ColorMoments>();
      case 4: return make<TamuraTexture>();
      case 5: return make<TextureVector>();
      case 6: return make<ColorTextureVector>();
      case 7: return make<EdgeHistogram>();
      case 8: return make<MomentInvariants>();
      case 9: return make<ThumbnailVector>();
      case 10: return make<ImageTypeVector>();
      case 11: return make<SkinBitmap>();
      case 12: return make<SpatialProjectionFeature>();
      case 13: return make<SkinColorFeature>();
      case 14: return make<SizeVector>();
      default: return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace orlix
