// The quantisation dispatcher of the colour descriptors: brings the picture to
// grey or colour, stretches it when asked, converts it to the colour space of
// the type and quantises it with the colour-space quantisers. The result is
// built apart and only then replaces the handle's image, so a failure at any
// step leaves the handle as it was.
#include "image/apply_color_quantization.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "image/color_quantization.h"
#include "image/color_image.h"
#include "image/float_gray_image.h"
#include "image/gray_image.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {

namespace {

using ImagePtr = std::unique_ptr<BaseImage>;

bool isPalette(int kind) { return kind == kKindLut || kind == kKindGif; }

// The grey picture of types 1 and 2: the stretch acts on the picture as it is,
// before the conversion. A palette picture's samples are indices, which a
// stretch would scramble, so it is stretched through its colours instead.
std::unique_ptr<GrayImage> grayOf(const BaseImage& source, bool stretchFirst) {
  ImagePtr gray;
  if (!stretchFirst) {
    gray = convertImage(kKindGray, source);
  } else {
    ImagePtr copy = isPalette(source.kind()) ? convertImage(kKindColor, source) : source.clone();
    if (!copy) return nullptr;
    copy->stretch();
    gray = convertImage(kKindGray, *copy);
  }
  if (!gray || gray->kind() != kKindGray || !gray->hasPixels()) return nullptr;
  return std::unique_ptr<GrayImage>(static_cast<GrayImage*>(gray.release()));
}

// The RGB picture of types 3 to 15, converted first and then stretched. A
// colour picture that needs no stretch is read in place.
class ColourSource {
 public:
  ColourSource(const BaseImage& source, bool stretchFirst) {
    if (source.kind() == kKindColor && !stretchFirst) {
      image_ = static_cast<const ColorImage*>(&source);
      return;
    }
    ImagePtr converted = convertImage(kKindColor, source);
    if (!converted || converted->kind() != kKindColor) return;
    if (stretchFirst) converted->stretch();
    owned_ = std::move(converted);
    image_ = static_cast<const ColorImage*>(owned_.get());
  }
  // Null when the picture has no colour form.
  const ColorImage* get() const {
    return image_ != nullptr && image_->hasPixels() ? image_ : nullptr;
  }

 private:
  ImagePtr owned_;
  const ColorImage* image_ = nullptr;
};

// Joint colour numbers are formed in 64 bits from the three level counts; a
// product beyond INT_MAX (the record's own bound on binCount) has no use as a
// colour number and is refused before it can overflow.
bool jointFits(int n0, int n1, int n2) {
  const int64_t pair = int64_t{n0} * n1;
  return pair <= INT_MAX && pair * n2 <= INT_MAX;
}

// True when the joint colour numbers fit a byte, so that a grey picture
// holds them.
bool jointInBytes(const ColorQuantization& quantization) {
  return quantization.separateChannels == 0 && quantization.binCount() <= 256;
}

// Byte colour numbers of the picture's values after the space's matrix and
// offsets.
ImagePtr byteBins(const ColorImage& image, const LinearColorSpace& space,
                  const ColorQuantization& quantization) {
  auto out = std::make_unique<GrayImage>();
  transformedBinIndex(space.matrix, image, *out, space.offsets, quantization.levels[0],
                      quantization.levels[1], quantization.levels[2]);
  return out;
}

// A picture already in its colour space: separate channels give each plane
// its own levels (unless all three keep every byte); joint numbers beyond a
// byte become float colour numbers.
ImagePtr levelsOrFloatBins(ColorImage&& spaceImage, const ColorQuantization& quantization) {
  const int n0 = quantization.levels[0];
  const int n1 = quantization.levels[1];
  const int n2 = quantization.levels[2];
  if (quantization.separateChannels != 0) {
    auto out = std::make_unique<ColorImage>();
    if (n0 > 255 && n1 > 255 && n2 > 255) {
      *out = std::move(spaceImage);
    } else {
      quantizePlanes(spaceImage, *out, 256 / n0, 256 / n1, 256 / n2);
    }
    return out;
  }
  if (!jointFits(n0, n1, n2)) return nullptr;
  auto out = std::make_unique<FloatGrayImage>();
  rgbBinIndex(spaceImage, *out, n0, n1, n2);
  return out;
}

ImagePtr twoLevels(const ColorQuantization& quantization, const Image& image) {
  const int n0 = quantization.levels[0];
  if (quantization.levels[1] != 0) {
    Image dithered;
    image.dither(dithered, quantization.levels[2], 1, quantization.stretchFirst);
    ImagePtr out = dithered.release();
    if (out && quantization.separateChannels == 0) out->threshold(0, 1);
    return out;
  }
  std::unique_ptr<GrayImage> gray = grayOf(*image.implementation(), quantization.stretchFirst != 0);
  if (!gray) return nullptr;
  int level = n0;
  if (n0 < 0) {
    // -1: the mean; -2: one standard deviation above it; and so on.
    float t = gray->mean(0.0f, 1.0f);
    if (n0 < -1) {
      const float deviations = static_cast<float>(-int64_t{n0} - 1);
      const float variance = grayVariance(*gray, 0.0f, 1.0f);
      t += deviations * std::sqrt(variance > 0.0f ? variance : 0.0f);
    }
    level = pixel::truncSaturated(t);
  }
  gray->threshold(level, quantization.separateChannels != 0 ? 255 : 1);
  return gray;
}

ImagePtr grayLevels(const ColorQuantization& quantization, const BaseImage& source) {
  std::unique_ptr<GrayImage> gray = grayOf(source, quantization.stretchFirst != 0);
  if (!gray) return nullptr;
  const int n0 = quantization.levels[0];
  if (n0 >= 1 && n0 <= 255) {
    const int step = 255 / n0;
    if (step > 0) gray->quantize(step + 1, quantization.separateChannels);
  }
  return gray;
}

// The largest number hsvLevelIndex gives for these counts (all within 256):
// value bands of hueBins x saturationLevels + 1 numbers, of which at most
// seven saturation steps are used.
int64_t largestLevelIndex(int hueBins, int saturationLevels, int valueLevels) {
  const int64_t band = int64_t{hueBins} * saturationLevels + 1;
  const int64_t steps = saturationLevels <= 7 ? saturationLevels : 7;
  return (valueLevels - 1) * band + hueBins * steps + 1;
}

ImagePtr hsvLevels(const ColorQuantization& quantization, const ColorImage& rgb) {
  const int n0 = quantization.levels[0];
  const int n1 = quantization.levels[1];
  const int n2 = quantization.levels[2];
  if (quantization.separateChannels != 0) {
    ColorImage hsv = toHsv(rgb);
    auto out = std::make_unique<ColorImage>();
    // Hue in n0 steps of the circle, value in n2 levels, saturation in n1.
    if (n0 > 359 && n1 > 255 && n2 > 255) {
      *out = std::move(hsv);
    } else {
      quantizeHsvPlanes(hsv, *out, 360 / n0, 256 / n2, 256 / n1);
    }
    return out;
  }
  // Joint numbers past a byte are float colour numbers; so are level index
  // numbers that would pass a byte although the record's count (then the
  // plain product) stays within 256, so that none wraps onto another.
  if (quantization.binCount() > 256 || largestLevelIndex(n0, n1, n2) > 255) {
    if (!jointFits(n0, n1, n2)) return nullptr;
    auto out = std::make_unique<FloatGrayImage>();
    rgbBinIndex(toHsv(rgb), *out, n0, n1, n2);
    return out;
  }
  auto out = std::make_unique<GrayImage>();
  hsvLevelIndex(n2, rgb, *out, n0, n1);
  return out;
}

const LinearColorSpace* linearSpaceOf(int type) {
  switch (type) {
    case 3:
      return &kRgbSpace;
    case 5:
      return &kYuvSpace;
    case 6:
      return &kYiqSpace;
    case 7:
      return &kYcrcbSpace;
    case 8:
      return &kXyzSpace;
    default:
      return nullptr;
  }
}

ImagePtr colourLevels(const ColorQuantization& quantization, const BaseImage& source) {
  const int type = quantization.type;
  // Every colour type divides by its three level counts (type 10 has fixed ones).
  if (type != 10 &&
      (quantization.levels[0] < 1 || quantization.levels[1] < 1 || quantization.levels[2] < 1)) {
    return nullptr;
  }
  const ColourSource colour(source, quantization.stretchFirst != 0);
  const ColorImage* rgb = colour.get();
  if (rgb == nullptr) return nullptr;
  if (const LinearColorSpace* space = linearSpaceOf(type)) {
    // Byte colour numbers bin the transformed values themselves; the other
    // forms start from the transformed (and byte-clamped) picture.
    if (jointInBytes(quantization)) return byteBins(*rgb, *space, quantization);
    ColorImage transformed;
    linearColorTransform(space->offsets, space->matrix, transformed, *rgb);
    return levelsOrFloatBins(std::move(transformed), quantization);
  }
  if (type == 9) return hsvLevels(quantization, *rgb);
  if (type == 10) {
    auto out = std::make_unique<GrayImage>();
    rgbQuantize166(*rgb, *out);
    return out;
  }
  ColorImage converted;
  switch (type) {
    case 4:
      converted = toChromaticity(*rgb);
      break;
    case 11:
      converted = toOpponent(*rgb);
      break;
    case 12:
      converted = toLuv(*rgb);
      break;
    case 13:
      converted = toLab(*rgb);
      break;
    case 14:
      converted = toLchUv(*rgb);
      break;
    case 15:
      converted = toLchAb(*rgb);
      break;
    default:
      return nullptr;
  }
  if (jointInBytes(quantization)) return byteBins(converted, kRgbSpace, quantization);
  return levelsOrFloatBins(std::move(converted), quantization);
}

ImagePtr quantized(const ColorQuantization& quantization, const Image& image) {
  const BaseImage& source = *image.implementation();
  switch (quantization.type) {
    case 1:
      return twoLevels(quantization, image);
    case 2:
      return grayLevels(quantization, source);
    default:
      return colourLevels(quantization, source);
  }
}

}  // namespace

Image& applyColorQuantization(const ColorQuantization& quantization, Image& image) {
  const BaseImage* source = image.implementation();
  if (source == nullptr || !source->hasPixels() || quantization.type < 1 ||
      quantization.type > 15) {
    return image;
  }
  try {
    ImagePtr result = quantized(quantization, image);
    // A result without pixels means a step refused its size; keep the picture.
    if (result && result->hasPixels()) image.setImplementation(std::move(result));
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
  }
  return image;
}

void quantizedCopy(const ColorQuantization& quantization, const Image& source, Image& out) {
  const BaseImage* picture = source.implementation();
  if (picture != nullptr && picture->hasPixels() && quantization.type >= 1 && quantization.type <= 15) {
    try {
      ImagePtr result = quantized(quantization, source);
      if (result && result->hasPixels()) {
        out.setImplementation(std::move(result));
        return;
      }
    } catch (const std::bad_alloc& error) {
      reportAllocationFailure(error);
    }
  }
  out = source;
}

}  // namespace orlix
