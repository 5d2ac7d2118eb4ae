/*
 * Shrinks a picture to 256 cells and writes their samples as floats, one whole plane after
 * another. Extraction first takes the thumbnail as it comes: a plain grey one fills the three
 * planes alike, a colour one is copied plane by plane. Anything else goes through a colour copy of
 * the picture and a second shrink.
 */
#include "analysis/thumbnail_vector.h"

#include "image/color_image.h"

namespace orlix {

namespace {

constexpr int kCells = ThumbnailVector::kSide * ThumbnailVector::kSide;

// On false nothing has been written, so the caller can try another way with values untouched.
// Plane k starts at k * 256, which puts green sample 5 at index 261.
bool copyColourPlanes(const Image& thumbnail, float* values) {
  const auto* color = dynamic_cast<const ColorImage*>(thumbnail.implementation());
  if (color == nullptr || color->width() * color->height() != kCells) return false;
  for (int k = 0; k < 3; ++k) {
    const uint8_t* plane = color->plane(k).constData();
    for (int i = 0; i < kCells; ++i) values[k * kCells + i] = plane[i];
  }
  return true;
}

}  // namespace

ThumbnailVector::ThumbnailVector() { ThumbnailVector::reset(); }

ThumbnailVector::ThumbnailVector(const Image& image) {
  ThumbnailVector::reset();
  extract(image, 0, 5);
}

void ThumbnailVector::reset() {
  Descriptor::reset();
  setDimension(kDimension);
}

void ThumbnailVector::extract_vector(const Image& image) {
  zeroValues();
  if (isValid() == 0 || !hasSamples(image)) return;
  Image thumbnail;
  tinyThumbnail(image, thumbnail);
  // Only a plain grey picture: palette pictures are grey images of colour indexes.
  const BaseImage* small = thumbnail.implementation();
  if (const auto* gray = small != nullptr && small->kind() == kKindGray ? dynamic_cast<const GrayImage*>(small) : nullptr;
      gray != nullptr && gray->size() == kCells) {
    const uint8_t* samples = gray->constData();
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < kCells; ++i) values[i + kCells * j] = samples[i];
    }
    return;
  }
  if (copyColourPlanes(thumbnail, values)) return;
  // The conversion works on a copy because the caller's picture is const.
  Image color(image);
  color.toKind(kKindColor);
  tinyThumbnail(color, thumbnail);
  if (!copyColourPlanes(thumbnail, values)) zeroValues();
}

}  // namespace orlix
