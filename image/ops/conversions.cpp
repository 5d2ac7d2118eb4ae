// Conversions between the image kinds and the factories of new images by
// kind. Every result is a new image owned by the caller; the source is never
// changed. These are a failure boundary: exhausted memory gives null.
#include <memory>
#include <new>

#include "image/base_image.h"
#include "image/color_image.h"
#include "image/gif_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"

namespace orlix {

namespace {

template <class F>
std::unique_ptr<BaseImage> orNullWhenExhausted(F&& make) {
  try {
    return make();
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return nullptr;
  }
}

std::unique_ptr<BaseImage> fromGray(int kind, const GrayImage& gray) {
  switch (kind) {
    case kKindColor:
      return std::make_unique<ColorImage>(static_cast<const BaseImage&>(gray));
    case kKindLut:
      return std::make_unique<LutImage>(gray);
    case kKindGif:
      return std::make_unique<GifImage>(gray);
    default:
      return nullptr;
  }
}

std::unique_ptr<BaseImage> fromColor(int kind, const ColorImage& color) {
  switch (kind) {
    case kKindGray:
      return std::make_unique<GrayImage>(color);
    case kKindLut:
      return std::make_unique<LutImage>(static_cast<const BaseImage&>(color));
    case kKindGif:
      return std::make_unique<GifImage>(static_cast<const BaseImage&>(color));
    default:
      return nullptr;
  }
}

std::unique_ptr<BaseImage> fromPalette(int kind, const LutImage& lut) {
  switch (kind) {
    case kKindGray:
      return std::make_unique<GrayImage>(lut.toGray());
    case kKindColor:
      return std::make_unique<ColorImage>(lut.toColor());
    case kKindLut:  // from a GIF image: its palette and indices
      return std::make_unique<LutImage>(lut);
    case kKindGif:  // from a palette image
      return std::make_unique<GifImage>(lut);
    default:
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<BaseImage> newEmptyOfKind(int kind) {
  return orNullWhenExhausted([&]() -> std::unique_ptr<BaseImage> {
    switch (kind) {
      case kKindGray:
        return std::make_unique<GrayImage>();
      case kKindColor:
        return std::make_unique<ColorImage>();
      case kKindLut:
        return std::make_unique<LutImage>();
      case kKindGif:
        return std::make_unique<GifImage>();
      default:
        return nullptr;
    }
  });
}

std::unique_ptr<BaseImage> newBlankImage(int width, int height, int kind) {
  return orNullWhenExhausted([&]() -> std::unique_ptr<BaseImage> {
    switch (kind) {
      case kKindGray:
        return std::make_unique<GrayImage>(width, height);
      case kKindColor:
        return std::make_unique<ColorImage>(width, height);
      case kKindLut:
        return std::make_unique<LutImage>(width, height);
      case kKindGif:
        return std::make_unique<GifImage>(width, height);
      default:
        return nullptr;
    }
  });
}

std::unique_ptr<BaseImage> newWhiteImage(int width, int height, int kind) {
  return orNullWhenExhausted([&]() -> std::unique_ptr<BaseImage> {
    switch (kind) {
      case kKindGray:
        return std::make_unique<GrayImage>(width, height, 255);
      case kKindColor:
        return std::make_unique<ColorImage>(width, height, 255, 255, 255);
      case kKindLut:
        return std::make_unique<LutImage>(width, height, 255);
      case kKindGif:
        return std::make_unique<GifImage>(width, height, 255);
      default:
        return nullptr;
    }
  });
}

std::unique_ptr<BaseImage> convertImage(int kind, const BaseImage& image) {
  return orNullWhenExhausted([&]() -> std::unique_ptr<BaseImage> {
    const int from = image.kind();
    if (kind == from) return image.clone();
    switch (from) {
      case kKindGray:
        return fromGray(kind, static_cast<const GrayImage&>(image));
      case kKindColor:
        return fromColor(kind, static_cast<const ColorImage&>(image));
      case kKindLut:
      case kKindGif:
        return fromPalette(kind, static_cast<const LutImage&>(image));
      default:
        return nullptr;
    }
  });
}

std::unique_ptr<BaseImage> convertFloatImage(int /*centred*/, int toFloat, const BaseImage& image) {
  const int from = image.kind();
  // The byte <-> float pairs need the float image classes, which this build
  // does not have yet: they give nothing rather than a wrong kind.
  if (toFloat == 1 && (from == kKindGray || from == kKindColor)) return nullptr;
  if (toFloat == 0 && (from == kKindFloatGray || from == kKindFloatColor)) return nullptr;
  return convertImage(from, image);
}

std::unique_ptr<BaseImage> newToBytes(const BaseImage& image, int centred) {
  const int from = image.kind();
  if (from == kKindFloatGray || from == kKindFloatColor) return convertFloatImage(centred, 0, image);
  return orNullWhenExhausted([&] { return image.clone(); });
}

std::unique_ptr<BaseImage> BaseImage::convertTo(int kind) const { return convertImage(kind, *this); }

}  // namespace orlix
