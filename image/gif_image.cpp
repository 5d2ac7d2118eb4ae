/*
 * Pairs the samples and palette of a LutImage with a GIF description record. Constructors from
 * sizes or other image kinds build the base first, then derive a fresh record from it; copies,
 * moves, clone and detach carry the existing record along.
 */
#include "image/gif_image.h"

#include <utility>

namespace orlix {

GifImage::GifImage() = default;

GifImage::GifImage(const LutImage& lut) : LutImage(lut) { describeFresh(); }

GifImage::GifImage(const GrayImage& gray) : LutImage(gray) { describeFresh(); }

GifImage::GifImage(const BaseImage& image) : LutImage(image) { describeFresh(); }

GifImage::GifImage(int width, int height) : LutImage(width, height) { describeFresh(); }

GifImage::GifImage(int width, int height, int fill) : LutImage(width, height, fill) {
  describeFresh();
}

GifImage::GifImage(const GifImage& other) : LutImage(other), description_(other.description_) {}

// The base move leaves the record alone, so it can still be read here, and the moved-from image
// keeps it.
GifImage::GifImage(GifImage&& other) noexcept
    : LutImage(std::move(other)), description_(other.description_) {}

GifImage::~GifImage() = default;

GifImage& GifImage::operator=(const GifImage& other) {
  if (&other != this) {
    LutImage::operator=(other);
    description_ = other.description_;
  }
  return *this;
}

GifImage& GifImage::operator=(GifImage&& other) noexcept {
  if (&other != this) {
    LutImage::operator=(std::move(other));
    description_ = other.description_;
  }
  return *this;
}

void GifImage::describeFresh() {
  // Resetting the whole record leaves its palette zeroed and paletteSize 0, even when the base has
  // colours.
  description_ = GifDescription{};
  description_.width = width();
  description_.height = height();
  description_.bitsPerPixel = 8;
}

std::unique_ptr<BaseImage> GifImage::clone() const { return std::make_unique<GifImage>(*this); }

std::unique_ptr<BaseImage> GifImage::detach() {
  return std::make_unique<GifImage>(std::move(*this));
}

int GifImage::kind() const { return kKindGif; }
const char* GifImage::kindName() const { return "GIFIMAGE"; }

}  // namespace orlix
