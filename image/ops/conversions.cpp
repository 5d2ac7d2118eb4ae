// Conversions between the image kinds and the factories of new images by
// kind. Every result is a new image owned by the caller; the source is never
// changed. These are a failure boundary: exhausted memory gives null.
#include <memory>
#include <new>

#include "image/base_image.h"
#include "image/color_image.h"
#include "image/float_color_image.h"
#include "image/float_gray_image.h"
#include "image/gif_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"

namespace orlix {

namespace {

// Runs make and passes its image on, turning std::bad_alloc into a reported null; other exceptions
// still reach the caller. A null from the functions built on it can thus mean exhausted memory or
// a kind that no switch case covers, and only the first is reported.
template <class F>
std::unique_ptr<BaseImage> orNullWhenExhausted(F&& make) {
  try {
    return make();
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return nullptr;
  }
}

// Byte images to float with the plain mapping (offset 0, scale 1).
std::unique_ptr<BaseImage> floatOfGray(int kind, const GrayImage& gray) {
  if (kind == kKindFloatGray) return std::make_unique<FloatGrayImage>(gray, 0.0f, 1.0f);
  return std::make_unique<FloatColorImage>(FloatGrayImage(gray, 0.0f, 1.0f));
}

// The grey target goes through a temporary byte GrayImage, so the colour is reduced to grey in
// bytes before the float samples are made.
std::unique_ptr<BaseImage> floatOfColor(int kind, const ColorImage& color) {
  if (kind == kKindFloatGray) return std::make_unique<FloatGrayImage>(GrayImage(color), 0.0f, 1.0f);
  return std::make_unique<FloatColorImage>(color, 0.0f, 1.0f);
}

// Has no case for kKindGray, which would give null: convertImage clones an image of equal kind
// first, and fromFloatGray returns its grey bytes itself.
std::unique_ptr<BaseImage> fromGray(int kind, const GrayImage& gray) {
  switch (kind) {
    case kKindFloatGray:
    case kKindFloatColor:
      return floatOfGray(kind, gray);
    case kKindColor:
      // The cast makes overload resolution see a BaseImage instead of a GrayImage.
      return std::make_unique<ColorImage>(static_cast<const BaseImage&>(gray));
    case kKindLut:
      return std::make_unique<LutImage>(gray);
    case kKindGif:
      return std::make_unique<GifImage>(gray);
    default:
      return nullptr;
  }
}

// As in fromGray, the source's own kind is missing here and gives null, so callers must deal with
// kKindColor beforehand.
std::unique_ptr<BaseImage> fromColor(int kind, const ColorImage& color) {
  switch (kind) {
    case kKindGray:
      return std::make_unique<GrayImage>(color);
    case kKindLut:
      return std::make_unique<LutImage>(static_cast<const BaseImage&>(color));
    case kKindGif:
      return std::make_unique<GifImage>(static_cast<const BaseImage&>(color));
    case kKindFloatGray:
    case kKindFloatColor:
      return floatOfColor(kind, color);
    default:
      return nullptr;
  }
}

// Serves palette and GIF sources alike, both seen as LutImage. The grey and colour targets expand
// the palette first, and the float targets start from that expanded byte image.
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
    case kKindFloatGray:
      return floatOfGray(kind, lut.toGray());
    case kKindFloatColor:
      return floatOfColor(kind, lut.toColor());
    default:
      return nullptr;
  }
}

// Float images reach the byte kinds through their plain byte image.
std::unique_ptr<BaseImage> fromFloatGray(int kind, const FloatGrayImage& image) {
  // Tested before the byte image is made, so that a float target does not pass through bytes.
  if (kind == kKindFloatColor) return std::make_unique<FloatColorImage>(image);
  GrayImage bytes;
  floatToBytesPlain(image, bytes);
  // The local byte image is already the wanted result, so it is moved out; the other kinds are
  // built from it by fromGray before it goes out of scope.
  if (kind == kKindGray) return std::make_unique<GrayImage>(std::move(bytes));
  return fromGray(kind, bytes);
}

// Mirrors fromFloatGray: the float target is built directly, colour takes the byte image itself,
// and the remaining kinds go from those bytes through fromColor.
std::unique_ptr<BaseImage> fromFloatColor(int kind, const FloatColorImage& image) {
  if (kind == kKindFloatGray) return std::make_unique<FloatGrayImage>(image);
  ColorImage bytes(image);
  if (kind == kKindColor) return std::make_unique<ColorImage>(std::move(bytes));
  return fromColor(kind, bytes);
}

}  // namespace

std::unique_ptr<BaseImage> newEmptyOfKind(int kind) {
  // The return type is spelled out because the branches return pointers to different classes and
  // nullptr, from which no common type could be deduced.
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
      case kKindFloatGray:
        return std::make_unique<FloatGrayImage>();
      case kKindFloatColor:
        return std::make_unique<FloatColorImage>();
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
      case kKindFloatGray:
        return std::make_unique<FloatGrayImage>(width, height);
      case kKindFloatColor:
        return std::make_unique<FloatColorImage>(width, height);
      default:
        return nullptr;
    }
  });
}

// The float kinds are filled with 255.0f and not 1.0f, which is what the plain mapping (offset 0,
// scale 1) makes of byte 255.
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
      case kKindFloatGray:
        return std::make_unique<FloatGrayImage>(width, height, 255.0f);
      case kKindFloatColor:
        return std::make_unique<FloatColorImage>(width, height, 255.0f);
      default:
        return nullptr;
    }
  });
}

// Dispatches on the source's kind, then lets the helper for that source choose the target. An
// unknown source or target kind gives null.
std::unique_ptr<BaseImage> convertImage(int kind, const BaseImage& image) {
  return orNullWhenExhausted([&]() -> std::unique_ptr<BaseImage> {
    const int from = image.kind();
    // Must come before the switch: fromGray and fromColor have no case for their own kind and
    // would return null.
    if (kind == from) return image.clone();
    switch (from) {
      case kKindGray:
        return fromGray(kind, static_cast<const GrayImage&>(image));
      case kKindColor:
        return fromColor(kind, static_cast<const ColorImage&>(image));
      case kKindLut:
      case kKindGif:
        // The static_cast is unchecked, so it relies on kind() matching the real class and on GIF
        // images being LutImage objects.
        return fromPalette(kind, static_cast<const LutImage&>(image));
      case kKindFloatGray:
        return fromFloatGray(kind, static_cast<const FloatGrayImage&>(image));
      case kKindFloatColor:
        return fromFloatColor(kind, static_cast<const FloatColorImage&>(image));
      default:
        return nullptr;
    }
  });
}

// Converts only grey and colour, between bytes and float. Any other combination, such as a palette
// source, a float source with toFloat 1, or a toFloat other than 0 and 1, yields a copy in the
// source's own kind, so callers should check the kind they get back.
std::unique_ptr<BaseImage> convertFloatImage(int centred, int toFloat, const BaseImage& image) {
  const int from = image.kind();
  // Centred: byte b is 0.5 (b - 128) as a float and back 128 + 2 f, so a
  // round trip restores the bytes.
  const float offset = centred ? 128.0f : 0.0f;
  // With centring, byte 200 becomes 0.5 * (200 - 128) = 36 and returns as 128 + 2 * 36 = 200. The
  // 2.0f passed on the way back must stay the reciprocal of this 0.5f.
  const float scale = centred ? 0.5f : 1.0f;
  return orNullWhenExhausted([&]() -> std::unique_ptr<BaseImage> {
    if (toFloat == 1 && from == kKindGray) {
      return std::make_unique<FloatGrayImage>(image, offset, scale);
    }
    if (toFloat == 1 && from == kKindColor) {
      return std::make_unique<FloatColorImage>(static_cast<const ColorImage&>(image), offset,
                                               scale);
    }
    if (toFloat == 0 && from == kKindFloatGray) {
      auto bytes = std::make_unique<GrayImage>();
      const auto& source = static_cast<const FloatGrayImage&>(image);
      if (centred) {
        floatToBytesCentred(source, *bytes, 2.0f);
      } else {
        floatToBytesPlain(source, *bytes);
      }
      return bytes;
    }
    if (toFloat == 0 && from == kKindFloatColor) {
      const auto& source = static_cast<const FloatColorImage&>(image);
      return centred ? std::make_unique<ColorImage>(source, 2.0f)
                     : std::make_unique<ColorImage>(source);
    }
    // Asking for the source's own kind makes convertImage clone it. That call catches exhausted
    // memory itself, so a failure is reported once and arrives here as null.
    return convertImage(from, image);
  });
}

// Only the two float kinds are converted; every other kind is cloned unchanged, palette images
// included, and centred then has no effect.
std::unique_ptr<BaseImage> newToBytes(const BaseImage& image, int centred) {
  const int from = image.kind();
  if (from == kKindFloatGray || from == kKindFloatColor) return convertFloatImage(centred, 0, image);
  return orNullWhenExhausted([&] { return image.clone(); });
}

// Member form of convertImage, with the same null results; the caller owns the new image.
std::unique_ptr<BaseImage> BaseImage::convertTo(int kind) const { return convertImage(kind, *this); }

}  // namespace orlix
