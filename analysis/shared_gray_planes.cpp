// SharedGrayPlanes: one grey picture and one gradient for the texture kinds.
#include "analysis/shared_gray_planes.h"

#include <typeinfo>

#include "analysis/edge_histogram.h"
#include "analysis/tamura_texture.h"
#include "analysis/texture_vector.h"
#include "image/color_image.h"

namespace orlix {

bool SharedGrayPlanes::prepares(const Descriptor& descriptor) const {
  const std::type_info& kind = typeid(descriptor);
  if (kind != typeid(TamuraTexture) && kind != typeid(EdgeHistogram) && kind != typeid(TextureVector)) {
    return false;
  }
  // Tamura's preparation quantises first; the edge histogram's needs levels.
  if (descriptor.quantization() != nullptr) return false;
  if (kind == typeid(EdgeHistogram)) {
    const auto& edges = static_cast<const EdgeHistogram&>(descriptor);
    if (edges.magnitudeLevels <= 0 || edges.orientationLevels <= 0) return false;
  }
  return source_.kind() == kKindColor && hasSamples(source_);
}

GrayPlanes& SharedGrayPlanes::planes() {
  if (!planes_) {
    // The grey picture of Image::toKind.
    gray_ = GrayImage(static_cast<const ColorImage&>(*source_.implementation()));
    planes_ = std::make_unique<GrayPlanes>(gray_);
  }
  return *planes_;
}

void SharedGrayPlanes::prepare(const Descriptor& descriptor, Image& prepared) {
  GrayPlanes& shared = planes();
  // Where a kind's preparation stops at the grey picture, it is that.
  std::unique_ptr<BaseImage> result;
  if (const auto* tamura = dynamic_cast<const TamuraTexture*>(&descriptor)) {
    result = tamura->preparePlanes(shared);
  } else if (const auto* edges = dynamic_cast<const EdgeHistogram*>(&descriptor)) {
    result = edges->prepareBins(shared);
  } else {
    result = TextureVector::prepareFromGray(shared.gray());
  }
  if (!result) result = std::make_unique<GrayImage>(shared.gray());
  prepared.setImplementation(std::move(result));
}

}  // namespace orlix
