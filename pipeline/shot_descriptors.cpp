// The shot detector's colour histogram and thumbnail descriptors.
#include "pipeline/shot_descriptors.h"

#include <cstdint>
#include <new>

#include "image/base_image.h"
#include "image/color_image.h"
#include "image/gray_image.h"

namespace orlix {

namespace {

// The feature pictures are at most this many pixels on a side.
constexpr int kFeatureImageSide = 320;

// The colour implementation of a handle converted to colour, or null.
const ColorImage* colorOf(const Image& image) {
  const BaseImage* implementation = image.implementation();
  // The kind is tested first, and the cast still has the last word: an object that is not a
  // ColorImage gives null.
  if (implementation == nullptr || implementation->kind() != kKindColor) return nullptr;
  return dynamic_cast<const ColorImage*>(implementation);
}

// The kind of the picture itself (the handle's stored kind may be a request).
int kindOf(const Image& image) {
  const BaseImage* implementation = image.implementation();
  return implementation != nullptr ? implementation->kind() : kKindNone;
}

}  // namespace

void prepareFeatureImage(Image& image) {
  if (image.empty()) return;
  image.convert(kKindColor);
  // One long side is enough: 640 x 200 is shrunk, while 320 x 200 is left alone.
  if (image.width() > kFeatureImageSide || image.height() > kFeatureImageSide) {
    image.shrinkToSize(kFeatureImageSide);
  }
}

// ---- ColorHistogram ----

ColorHistogram::ColorHistogram() : Vector(kBins) { fill(0.0f); }

ColorHistogram::ColorHistogram(const Image& image) : ColorHistogram() { extract(image); }

ColorHistogram& ColorHistogram::extract(const Image& image) {
  // The length can have been changed through the Vector base, so it is brought back to 166; if
  // that does not work, nothing is written to values.
  if (length != kBins) resize(kBins);
  if (length != kBins) return *this;
  fill(0.0f);
  if (image.empty() || image.size() <= 0) return *this;
  // The conversion works on a second handle because the caller's picture is const.
  Image colour(image);
  colour.convert(kKindColor);
  const ColorImage* rgb = colorOf(colour);
  if (rgb == nullptr) return *this;
  GrayImage bins;
  rgbQuantize166(*rgb, bins);
  const uint8_t* samples = bins.constData();
  if (samples == nullptr) return *this;
  // bins holds one bin number per pixel; the product is taken in 64 bits so that a large picture
  // cannot overflow int.
  const int64_t count = static_cast<int64_t>(bins.width()) * bins.height();
  for (int64_t i = 0; i < count; ++i) {
    // A sample can be as high as 255, so the test keeps the write inside the 166 values.
    if (samples[i] < kBins) values[samples[i]] += 1.0f;
  }
  // Counts become shares: 50 pixels of 200 in a bin give 0.25. The returns above leave the zeros
  // from fill.
  normalizeLp(1.0f, 1.0f);
  return *this;
}

// ---- ThumbnailVector ----

ThumbnailVector::ThumbnailVector() : Vector(kSize) { fill(0.0f); }

ThumbnailVector::ThumbnailVector(const Image& image) : ThumbnailVector() { extract(image); }

ThumbnailVector& ThumbnailVector::extract(const Image& image) {
  if (length != kSize) resize(kSize);
  if (length != kSize) return *this;
  fill(0.0f);
  if (image.empty() || image.size() <= 0) return *this;
  Image thumbnail;
  if (kindOf(image) == kKindGray || kindOf(image) == kKindColor) {
    tinyThumbnail(image, thumbnail);
  } else {
    Image colour(image);
    colour.convert(kKindColor);
    tinyThumbnail(colour, thumbnail);
  }
  constexpr int kPlane = kSide * kSide;
  // The loops below read 256 samples per plane, so a thumbnail of another size leaves the zeros.
  if (thumbnail.width() != kSide || thumbnail.height() != kSide) return *this;
  if (kindOf(thumbnail) == kKindGray) {
    const uint8_t* grey = thumbnail.implementation()->constData();
    if (grey == nullptr) return *this;
    for (int j = 0; j < 3; ++j) {
      // Grey sample 5 goes to values 5, 261 and 517, which keeps the length and layout of a colour
      // picture's vector.
      for (int i = 0; i < kPlane; ++i) values[i + kPlane * j] = grey[i];
    }
    return *this;
  }
  const ColorImage* rgb = colorOf(thumbnail);
  if (rgb == nullptr) return *this;
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  planeData(*rgb, planes[0], planes[1], planes[2]);
  for (int j = 0; j < 3; ++j) {
    if (planes[j] == nullptr) return *this;
    for (int i = 0; i < kPlane; ++i) values[i + kPlane * j] = planes[j][i];
  }
  return *this;
}

}  // namespace orlix
