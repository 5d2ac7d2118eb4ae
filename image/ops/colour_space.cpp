// Colour spaces of ColorImage: the per-pixel transforms (HSV, L*a*b*, L*u*v*,
// opponent, LCh), the converters that build an image in another space, the
// plane combinations and linear transforms, the quantisers that give
// per-channel levels or one bin number per pixel, and the colour counting
// behind palette images.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "image/color_image.h"
#include "image/float_gray_image.h"
#include "image/lut_image.h"
#include "image/ops/hsv_numbers.h"
#include "image/ops/lab_conversion.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {

namespace {

// Bytes to 0..1: most transforms use the first factor, HSV the second.
using lab::kByteToUnit;
constexpr float kByteToUnitHsv = hsv::kByteToUnit;

// Reference white D65 and its u'v' chromaticity, derived once from it.
using lab::kXn;
using lab::kYn;
using lab::kZn;
constexpr float kWhiteDenominator = kXn + 15.0f * kYn + 3.0f * kZn;
constexpr float kUn = 4.0f * kXn / kWhiteDenominator;
constexpr float kVn = 9.0f * kYn / kWhiteDenominator;

constexpr float kTwoPi = 6.2831855f;
using hsv::kHueToByte;

using lab::rgbToXyz;

float angleDegrees(float y, float x) {
  float a = std::atan2(y, x);
  if (a < 0.0f) a += kTwoPi;
  return a / kTwoPi * 360.0f;
}

// rgbToLabPixel's body, inline so that the picture converter calls it
// directly (the exported function may be interposed, so the compiler would
// not inline that one).
using lab::labPixel;

using PixelTransform = void (*)(float, float, float, float&, float&, float&);

// A pixel transform as a type, so that the per-pixel call is direct.
template <PixelTransform F>
struct Transform {
  void operator()(float r, float g, float b, float& c0, float& c1, float& c2) const {
    F(r, g, b, c0, c1, c2);
  }
};

// A colour image of the source's size whose three samples at each position
// setPixel(a, b, c, o0, o1, o2) writes from the source's three; empty when the
// source is or its size is refused.
template <class SetPixel>
ColorImage mapPixels(const ColorImage& rgb, SetPixel setPixel) {
  if (!pixel::hasSamples(rgb)) return ColorImage();
  ColorImage out(rgb.width(), rgb.height());
  if (!pixel::hasSamples(out)) return ColorImage();
  const uint8_t* p0 = rgb.plane(0).constData();
  const uint8_t* p1 = rgb.plane(1).constData();
  const uint8_t* p2 = rgb.plane(2).constData();
  uint8_t* o0 = out.plane(0).data();
  uint8_t* o1 = out.plane(1).data();
  uint8_t* o2 = out.plane(2).data();
  const int64_t n = rgb.size();
  for (int64_t i = 0; i < n; ++i) setPixel(p0[i], p1[i], p2[i], o0[i], o1[i], o2[i]);
  return out;
}

// A colour image of the source's size holding, per pixel, the three
// components of convert(r, g, b), each times scale[k] plus add[k], truncated
// and stored as its low eight bits.
template <class Convert>
ColorImage convertPixels(const ColorImage& rgb, float toUnit, Convert convert,
                         const float scale[3], const float add[3]) {
  float unit[256];
  for (int v = 0; v < 256; ++v) unit[v] = static_cast<float>(v) * toUnit;
  return mapPixels(rgb, [&](uint8_t r, uint8_t g, uint8_t b, uint8_t& o0, uint8_t& o1,
                            uint8_t& o2) {
    float c[3];
    convert(unit[r], unit[g], unit[b], c[0], c[1], c[2]);
    o0 = pixel::low8(c[0] * scale[0] + add[0]);
    o1 = pixel::low8(c[1] * scale[1] + add[1]);
    o2 = pixel::low8(c[2] * scale[2] + add[2]);
  });
}

// convertPixels for a conversion whose powers cost far more than a look-up:
// the bytes of each colour are kept in a table indexed by a hash of the
// colour, so a colour met again (flat areas, pictures of few colours) is
// converted once, and a pixel of the previous pixel's colour takes its bytes
// without a look-up. The conversion depends on the three bytes only, so the
// bytes are those of convertPixels.
template <class Convert>
ColorImage convertPixelsRemembered(const ColorImage& rgb, float toUnit, Convert convert,
                                   const float scale[3], const float add[3]) {
  float unit[256];
  for (int v = 0; v < 256; ++v) unit[v] = static_cast<float>(v) * toUnit;
  struct Entry {
    uint32_t colour;  // r << 16 | g << 8 | b, with bit 24 set once filled
    uint8_t out[3];
  };
  // A small picture is converted pixel by pixel. Otherwise up to 16384
  // entries (128 KB): a photograph's feature picture has tens of thousands
  // of colours, and fewer slots would keep evicting them.
  if (!pixel::hasSamples(rgb) || rgb.size() < 1024) return convertPixels(rgb, toUnit, convert, scale, add);
  int bits = 10;
  while (bits < 14 && (int64_t{1} << bits) < rgb.size()) ++bits;
  std::unique_ptr<Entry[]> table(new (std::nothrow) Entry[size_t{1} << bits]());
  if (!table) return convertPixels(rgb, toUnit, convert, scale, add);
  ColorImage result(rgb.width(), rgb.height());
  if (!pixel::hasSamples(result)) return ColorImage();
  const uint8_t* p0 = rgb.plane(0).constData();
  const uint8_t* p1 = rgb.plane(1).constData();
  const uint8_t* p2 = rgb.plane(2).constData();
  uint8_t* o0 = result.plane(0).data();
  uint8_t* o1 = result.plane(1).data();
  uint8_t* o2 = result.plane(2).data();
  const int64_t n = rgb.size();
  uint32_t previous = 0;  // no colour: bit 24 clear
  uint8_t last[3] = {};
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t r = p0[i], g = p1[i], b = p2[i];
    const uint32_t colour = uint32_t{1} << 24 | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
    if (colour != previous) {
      Entry& e = table[(colour * 2654435761u) >> (32 - bits)];
      if (e.colour != colour) {
        float c[3];
        convert(unit[r], unit[g], unit[b], c[0], c[1], c[2]);
        e.colour = colour;
        e.out[0] = pixel::low8(c[0] * scale[0] + add[0]);
        e.out[1] = pixel::low8(c[1] * scale[1] + add[1]);
        e.out[2] = pixel::low8(c[2] * scale[2] + add[2]);
      }
      previous = colour;
      last[0] = e.out[0];
      last[1] = e.out[1];
      last[2] = e.out[2];
    }
    o0[i] = last[0];
    o1[i] = last[1];
    o2[i] = last[2];
  }
  return result;
}

// out = a grey image of the source's size holding combine(p0, p1, p2) of the
// source's three plane samples at each position; an empty source or a refused
// size leaves out empty.
template <class Combine>
void combinePlanes(const ColorImage& image, GrayImage& out, Combine combine) {
  if (!pixel::hasSamples(image)) {
    out.Freedata();
    return;
  }
  GrayImage result(image.width(), image.height());
  if (!pixel::hasSamples(result)) {
    out.Freedata();
    return;
  }
  const uint8_t* p0 = image.plane(0).constData();
  const uint8_t* p1 = image.plane(1).constData();
  const uint8_t* p2 = image.plane(2).constData();
  uint8_t* o = result.data();
  const int64_t n = image.size();
  for (int64_t i = 0; i < n; ++i) o[i] = combine(p0[i], p1[i], p2[i]);
  out = std::move(result);
}

// Bin of one channel value among n bins centred on multiples of 256 / n,
// the values near 256 folded into the last bin.
struct ChannelBins {
  int n;
  float step;
  float half;
  explicit ChannelBins(int count)
      : n(count), step(256.0f / static_cast<float>(count)), half(step / 2.0f) {}
  int bin(float v) const {
    if (v < half) return 0;
    if (v >= 256.0f - half) return n - 1;
    return static_cast<int>((v + half) / step);
  }
};

// The saturation thresholds of saturationHueBin for L saturation levels,
// derived per call so that worker threads never share them.
struct SaturationLevels {
  int levels = 0;       // L'
  int first = 256;      // S1
  std::vector<int> at;  // at[i] = S(i), i = 1 .. L' - 1
  explicit SaturationLevels(int l) {
    levels = l <= 7 ? l + 1 : 8;
    if (levels < 2) return;  // no level reaches S1 = 256
    first = 256 / ((1 << levels) - 1);
    at.assign(static_cast<size_t>(levels), 0);
    at[1] = first;
    for (int i = 2; i < levels; ++i) at[static_cast<size_t>(i)] = first << (i - 1);
  }
  int index(int hue, int saturation, int hueBins) const {
    if (saturation < first || levels < 2) return 0;
    int hueBin = static_cast<int>(std::floor(static_cast<float>(hueBins) / 255.0f *
                                             static_cast<float>(hue)));
    hueBin = std::min(hueBin, hueBins - 1);
    int j = 1;
    for (int i = 2; i < levels; ++i) {
      if (saturation >= at[static_cast<size_t>(i)]) j = i;
    }
    return hueBins * (j - 1) + hueBin + 1;
  }
};

// The hue in degrees of a colour whose largest channel is mx, smallest mn,
// with d = mx - mn > 0. Only the distance of the channel that decides the
// sextant is needed: r' = (max - r) / d, and likewise g', b'.
inline float hsvHue(float r, float g, float b, float mx, float mn, float d) {
  float sextant;
  if (r == mx) {
    sextant = g == mn ? 5.0f + (mx - b) / d : 1.0f - (mx - g) / d;
  } else if (g == mx) {
    sextant = b == mn ? 1.0f + (mx - r) / d : 3.0f - (mx - b) / d;
  } else {
    sextant = r == mn ? 3.0f + (mx - g) / d : 5.0f - (mx - r) / d;
  }
  const float hue = 60.0f * sextant;
  return hue >= 360.0f ? 0.0f : hue;
}

// The 166-colour number of an HSV pixel's bytes: black below value 30, then
// three value bands of 55 numbers (grey, then 18 hues in three saturations).
int hsvNumber166(int h, int v, int s) {
  if (v < 30) return 0;
  if (v <= 104) return hsvBin(h, s, v) + 1;
  if (v >= 180) return hsvBin(h, s, v) + 111;
  return hsvBin(h, s, v) + 56;
}

}  // namespace

// --- Pixel transforms ---

void rgbToHsvPixel(float r, float g, float b, float& hue, float& value, float& saturation) {
  const float mx = std::max(r, std::max(g, b));
  const float mn = std::min(r, std::min(g, b));
  value = mx;
  if (mx == 0.0f) {
    hue = 0.0f;
    saturation = 0.0f;
    return;
  }
  const float d = mx - mn;
  saturation = d / mx;
  if (saturation == 0.0f) {
    hue = 0.0f;
    return;
  }
  hue = hsvHue(r, g, b, mx, mn, d);
}

void rgbToLabPixel(float r, float g, float b, float& l, float& a, float& bStar) {
  labPixel(r, g, b, l, a, bStar);
}

void rgbToLuvPixel(float r, float g, float b, float& l, float& u, float& v) {
  float x, y, z;
  rgbToXyz(r, g, b, x, y, z);
  const float yr = y / kYn;
  const float fy = yr > 0.008856f ? std::cbrt(yr) : 7.787f * yr + 16.0f / 116.0f;
  l = 116.0f * fy - 16.0f;
  const float d = x + 15.0f * y + 3.0f * z;
  const float up = d == 0.0f ? kUn : 4.0f * x / d;
  const float vp = d == 0.0f ? kVn : 9.0f * y / d;
  u = std::clamp(13.0f * l * (up - kUn), 0.0f, 1.0f);
  v = std::clamp(13.0f * l * (vp - kVn), 0.0f, 1.0f);
}

void rgbToOpponentPixel(float r, float g, float b, float& hue, float& intensity, float& chroma) {
  const float d1 = r - g;
  const float d2 = 2.0f * b - r - g;
  hue = angleDegrees(d1, d2);
  intensity = (r + g + b) / 3.0f;
  chroma = 0.5f * std::sqrt(d2 * d2 + d1 * d1);
}

void rgbToLchUvPixel(float r, float g, float b, float& l, float& chroma, float& hue) {
  float u, v;
  rgbToLuvPixel(r, g, b, l, u, v);
  chroma = std::sqrt(u * u + v * v);
  hue = angleDegrees(v, u);
}

void rgbToLchAbPixel(float r, float g, float b, float& l, float& chroma, float& hue) {
  float a, bb;
  rgbToLabPixel(r, g, b, l, a, bb);
  chroma = std::sqrt(a * a + bb * bb);
  hue = angleDegrees(bb, a);
}

// --- Converters ---

ColorImage toHsv(const ColorImage& rgb) {
  static constexpr float kScale[3] = {kHueToByte, 255.0f, 255.0f};
  static constexpr float kAdd[3] = {0.0f, 0.0f, 0.0f};
  return convertPixels(rgb, kByteToUnitHsv, Transform<rgbToHsvPixel>{}, kScale, kAdd);
}

ColorImage toLab(const ColorImage& rgb) {
  static constexpr float kScale[3] = {2.55f, 1.0f, 1.0f};
  static constexpr float kAdd[3] = {0.0f, 128.0f, 128.0f};
  if (!lab::hasAvx2() || !pixel::hasSamples(rgb)) {
    return convertPixelsRemembered(rgb, kByteToUnit, Transform<labPixel>{}, kScale, kAdd);
  }
  // Eight pixels at a time with the same bytes; the last few pixel by pixel.
  ColorImage out(rgb.width(), rgb.height());
  if (!pixel::hasSamples(out)) return ColorImage();
  const uint8_t* p[3] = {rgb.plane(0).constData(), rgb.plane(1).constData(), rgb.plane(2).constData()};
  uint8_t* o[3] = {out.plane(0).data(), out.plane(1).data(), out.plane(2).data()};
  const int64_t n = rgb.size();
  for (int64_t i = lab::labBytesAvx2(p[0], p[1], p[2], o[0], o[1], o[2], n); i < n; ++i) {
    float c[3];
    labPixel(p[0][i] * kByteToUnit, p[1][i] * kByteToUnit, p[2][i] * kByteToUnit, c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k) o[k][i] = pixel::low8(c[k] * kScale[k] + kAdd[k]);
  }
  return out;
}

ColorImage toLuv(const ColorImage& rgb) {
  static constexpr float kScale[3] = {2.55f, 255.0f, 255.0f};
  static constexpr float kAdd[3] = {0.0f, 0.0f, 0.0f};
  return convertPixels(rgb, kByteToUnit, Transform<rgbToLuvPixel>{}, kScale, kAdd);
}

ColorImage toOpponent(const ColorImage& rgb) {
  static constexpr float kScale[3] = {kHueToByte, 255.0f, 255.0f};
  static constexpr float kAdd[3] = {0.0f, 0.0f, 0.0f};
  return convertPixels(rgb, kByteToUnit, Transform<rgbToOpponentPixel>{}, kScale, kAdd);
}

ColorImage toLchUv(const ColorImage& rgb) {
  static constexpr float kScale[3] = {2.55f, 1.9921875f, kHueToByte};
  static constexpr float kAdd[3] = {0.0f, 0.0f, 0.0f};
  return convertPixels(rgb, kByteToUnit, Transform<rgbToLchUvPixel>{}, kScale, kAdd);
}

ColorImage toLchAb(const ColorImage& rgb) {
  static constexpr float kScale[3] = {2.55f, 1.9921875f, kHueToByte};
  static constexpr float kAdd[3] = {0.0f, 0.0f, 0.0f};
  return convertPixels(rgb, kByteToUnit, Transform<rgbToLchAbPixel>{}, kScale, kAdd);
}

ColorImage toChromaticity(const ColorImage& rgb) {
  return mapPixels(rgb, [](uint8_t r, uint8_t g, uint8_t b, uint8_t& o0, uint8_t& o1,
                           uint8_t& o2) {
    const int s = r + g + b;
    if (s == 0) {
      o0 = o1 = o2 = 0;  // black has no shares
      return;
    }
    const int c0 = 255 * r / s;
    const int c1 = 255 * g / s;
    o0 = static_cast<uint8_t>(c0);
    o1 = static_cast<uint8_t>(c1);
    o2 = static_cast<uint8_t>(255 - c0 - c1);
  });
}

// --- Plane combinations ---

void planeCombination(const ColorImage& image, GrayImage& out, float w0, float w1, float w2,
                      float offset) {
  combinePlanes(image, out, [&](uint8_t a, uint8_t b, uint8_t c) {
    return clampToByte(offset + w0 * static_cast<float>(a) + w1 * static_cast<float>(b) +
                       w2 * static_cast<float>(c));
  });
}

void luminance(const ColorImage& image, GrayImage& out) {
  planeCombination(image, out, 0.3f, 0.6f, 0.1f, 0.0f);
}

void linearColorTransform(const float* offsets, const float* matrix, ColorImage& out,
                          const ColorImage& source) {
  if (offsets == nullptr || matrix == nullptr || !pixel::hasSamples(source)) {
    out.Freedata();
    return;
  }
  GrayImage planes[3];
  for (int k = 0; k < 3; ++k) {
    planeCombination(source, planes[k], matrix[3 * k], matrix[3 * k + 1], matrix[3 * k + 2],
                     offsets[k]);
  }
  out = ColorImage(std::move(planes[0]), std::move(planes[1]), std::move(planes[2]));
}

// --- Quantisers ---

void quantizePlanes(const ColorImage& image, ColorImage& out, int step0, int step1, int step2) {
  ColorImage copy(image);
  copy.plane(0).quantizeRound(step0);
  copy.plane(1).quantizeRound(step1);
  copy.plane(2).quantizeRound(step2);
  out = std::move(copy);
}

void quantizeHsvPlanes(const ColorImage& hsvImage, ColorImage& out, int hueDegrees,
                       int valueStep, int saturationStep) {
  ColorImage copy(hsvImage);
  copy.plane(0).quantizeHue(hueDegrees);
  copy.plane(1).quantizeRound(valueStep);
  copy.plane(2).quantizeRound(saturationStep);
  if (pixel::hasSamples(copy)) {
    uint8_t* h = copy.plane(0).data();
    const uint8_t* v = copy.plane(1).constData();
    uint8_t* s = copy.plane(2).data();
    const int64_t n = copy.size();
    for (int64_t i = 0; i < n; ++i) {
      if (s[i] == 0) h[i] = 0;
      if (v[i] == 0) h[i] = s[i] = 0;
    }
  }
  out = std::move(copy);
}

void rgbBinIndex(const ColorImage& image, FloatGrayImage& out, int n0, int n1, int n2) {
  // A level count below 1 has no bins; such a call gives an empty result.
  if (!pixel::hasSamples(image) || n0 < 1 || n1 < 1 || n2 < 1) {
    out.Freedata();
    return;
  }
  FloatGrayImage result(image.width(), image.height());
  if (!result.hasPixels() || result.floatData() == nullptr) {
    out.Freedata();
    return;
  }
  // Each plane's part of the joint number, per byte value. This index serves
  // the joint counts beyond a byte, so the number is formed in 64 bits.
  const ChannelBins bins[3] = {ChannelBins(n0), ChannelBins(n1), ChannelBins(n2)};
  const int64_t weight[3] = {int64_t{n1} * n2, n2, 1};
  int64_t part[3][256];
  for (int k = 0; k < 3; ++k) {
    for (int v = 0; v < 256; ++v) part[k][v] = bins[k].bin(static_cast<float>(v)) * weight[k];
  }
  const uint8_t* p0 = image.plane(0).constData();
  const uint8_t* p1 = image.plane(1).constData();
  const uint8_t* p2 = image.plane(2).constData();
  float* o = result.floatData();
  const int64_t n = image.size();
  for (int64_t i = 0; i < n; ++i) {
    o[i] = static_cast<float>(part[0][p0[i]] + part[1][p1[i]] + part[2][p2[i]]);
  }
  out = std::move(result);
}

void transformedBinIndex(const float* matrix, const ColorImage& image, GrayImage& out,
                         const float* offsets, int n0, int n1, int n2) {
  // A level count below 1 has no bins; such a call gives an empty result.
  if (n0 < 1 || n1 < 1 || n2 < 1) {
    out.Freedata();
    return;
  }
  if (matrix == nullptr || offsets == nullptr) {
    const float f1 = static_cast<float>(n1);
    const float f2 = static_cast<float>(n2);
    combinePlanes(image, out, [&](uint8_t a, uint8_t b, uint8_t c) {
      return clampToByte(f2 * (f1 * static_cast<float>(a) + static_cast<float>(b)) +
                         static_cast<float>(c));
    });
    return;
  }
  const ChannelBins b0(n0), b1(n1), b2(n2);
  combinePlanes(image, out, [&](uint8_t a, uint8_t b, uint8_t c) {
    const float v[3] = {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)};
    float q[3];
    for (int k = 0; k < 3; ++k) {
      q[k] = matrix[3 * k] * v[0] + matrix[3 * k + 1] * v[1] + matrix[3 * k + 2] * v[2] +
             offsets[k];
    }
    const int joint = (b0.bin(q[0]) * n1 + b1.bin(q[1])) * n2 + b2.bin(q[2]);
    return clampToByte(static_cast<float>(joint));
  });
}

int hsvBin(int h, int s, int v) {
  // 18 hue bins over 0..255; only a hue byte of 255 reaches bin 18.
  const int hueBin = static_cast<int>(std::floor(static_cast<float>(h) * hsv::kHueByteToBin));
  if (hueBin > 17) std::fprintf(stderr, "hi val=%d : %d, %d, %d\n", hueBin, h, s, v);
  if (s < 16) return 0;
  if (s < 64) return hueBin + 1;
  if (s < 128) return hueBin + 19;
  return hueBin + 37;
}

int saturationHueBin(int hue, int saturationLevels, int saturation, int hueBins) {
  return SaturationLevels(saturationLevels).index(hue, saturation, hueBins);
}

void hsvQuantize166(const ColorImage& hsvImage, GrayImage& out) {
  combinePlanes(hsvImage, out, [](uint8_t h, uint8_t v, uint8_t s) {
    return static_cast<uint8_t>(hsvNumber166(h, v, s));
  });
}

void rgbQuantize166(const ColorImage& rgbImage, GrayImage& out) {
  // The numbers of hsvQuantize166 (toHsv (rgbImage)) without the HSV picture:
  // the value byte is a function of the largest channel byte, the hue is
  // needed only where value and saturation make the colour chromatic, and
  // every float step is the one toHsv takes. The products lie in 0 .. 255
  // (the hue's below 255: the largest hue below 360 degrees gives
  // 254.99997), where low8 is the plain truncation, and the hue part of
  // hsvBin is a table over the byte.
  float unit[256];
  uint8_t valueByte[256];
  uint8_t hueBin[256];
  for (int v = 0; v < 256; ++v) {
    unit[v] = static_cast<float>(v) * kByteToUnitHsv;
    valueByte[v] = pixel::low8(unit[v] * 255.0f + 0.0f);
    hueBin[v] = static_cast<uint8_t>(std::floor(static_cast<float>(v) * hsv::kHueByteToBin));
  }
  const auto number = [&](uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t high = std::max(r, std::max(g, b));
    const int v = valueByte[high];
    if (v < 30) return uint8_t{0};
    const int band = v <= 104 ? 1 : (v >= 180 ? 111 : 56);
    const uint8_t low = std::min(r, std::min(g, b));
    const float mx = unit[high];
    const float d = mx - unit[low];
    const int s = static_cast<int>(d / mx * 255.0f + 0.0f);
    if (s < 16) return static_cast<uint8_t>(band);
    const int h = static_cast<int>(hsvHue(unit[r], unit[g], unit[b], mx, unit[low], d) * kHueToByte + 0.0f);
    return static_cast<uint8_t>(band + hueBin[h] + (s < 64 ? 1 : (s < 128 ? 19 : 37)));
  };
  if (!hsv::hasAvx2()) {
    combinePlanes(rgbImage, out, number);
    return;
  }
  // Eight pixels at a time with the same numbers; the last few one by one.
  GrayImage result(rgbImage.width(), rgbImage.height());
  if (!pixel::hasSamples(rgbImage) || !pixel::hasSamples(result)) {
    out.Freedata();
    return;
  }
  const uint8_t* p0 = rgbImage.plane(0).constData();
  const uint8_t* p1 = rgbImage.plane(1).constData();
  const uint8_t* p2 = rgbImage.plane(2).constData();
  uint8_t* o = result.data();
  const int64_t n = rgbImage.size();
  for (int64_t i = hsv::numbers166Avx2(p0, p1, p2, o, n); i < n; ++i) o[i] = number(p0[i], p1[i], p2[i]);
  out = std::move(result);
}

void hsvLevelIndex(int valueLevels, const ColorImage& rgbImage, GrayImage& out, int hueBins,
                   int saturationLevels) {
  const ColorImage hsv = toHsv(rgbImage);
  // An empty picture stops before the level tables are built.
  if (!pixel::hasSamples(hsv)) {
    out.Freedata();
    return;
  }
  // Value thresholds T1 < T2 < ... < TK, c apart.
  const int k = valueLevels;
  int c = 512 / (2 * k + 1);
  const int first = c >= 2 ? c / 2 : 1;
  if (c < 1) c = 1;
  std::vector<int> thresholds;  // T2 .. TK
  for (int i = 1, t = first; i < k; ++i) {
    t += c;
    thresholds.push_back(t);
  }
  const SaturationLevels sat(saturationLevels);
  const int bandWidth = hueBins * saturationLevels + 1;
  combinePlanes(hsv, out, [&](uint8_t h, uint8_t v, uint8_t s) {
    if (v < first) return uint8_t{0};
    int j = 0;
    for (int t : thresholds) j += v >= t;
    return static_cast<uint8_t>(j * bandWidth + sat.index(h, s, hueBins) + 1);
  });
}

// --- Colour counting and palettes ---

ColorTable& countColors(ColorTable& table, const ColorImage& image, int& limit) {
  if (limit < 1 || limit > 256) limit = 256;
  const int keep = std::max(limit - 2, 0);
  struct Counted {
    uint8_t r, g, b;
    int32_t pixels;
  };
  std::vector<Counted> colours;
  std::unordered_map<uint32_t, int> where;
  if (pixel::hasSamples(image)) {
    const uint8_t* p0 = image.plane(0).constData();
    const uint8_t* p1 = image.plane(1).constData();
    const uint8_t* p2 = image.plane(2).constData();
    const int64_t n = image.size();
    int previous = -2;  // entry of the previous pixel; -1 is the scratch entry
    uint32_t previousKey = 0;
    for (int64_t i = 0; i < n; ++i) {
      const uint32_t key = (static_cast<uint32_t>(p0[i]) << 16) |
                           (static_cast<uint32_t>(p1[i]) << 8) | p2[i];
      if (previous != -2 && key == previousKey) {
        if (previous >= 0) ++colours[static_cast<size_t>(previous)].pixels;
        continue;
      }
      auto found = where.find(key);
      if (found != where.end()) {
        previous = found->second;
        ++colours[static_cast<size_t>(previous)].pixels;
      } else if (static_cast<int>(colours.size()) < keep) {
        previous = static_cast<int>(colours.size());
        where.emplace(key, previous);
        colours.push_back({p0[i], p1[i], p2[i], 1});
      } else {
        previous = -1;  // counted apart and not kept
      }
      previousKey = key;
    }
  }
  table = ColorTable::cleared(256);
  for (size_t i = 0; i < colours.size(); ++i) {
    ColorEntry& e = table.entry(static_cast<int>(i));
    e.red = colours[i].r;
    e.green = colours[i].g;
    e.blue = colours[i].b;
    e.pixels = colours[i].pixels;
  }
  table.setCount(static_cast<int>(colours.size()));
  limit = static_cast<int>(colours.size());
  return table;
}

void paletteFromColours(const ColorImage& image, LutImage& out) {
  if (!pixel::hasSamples(image)) {
    out.Freedata();
    return;
  }
  ColorImage small;
  resizedColorCopy(image, small, std::min(image.width(), 16), std::min(image.height(), 16));
  ColorTable table;
  int limit = 256;
  countColors(table, small, limit);
  std::unique_ptr<LutImage> mapped = mapToPalette(image, std::move(table));
  if (mapped == nullptr) {
    out.Freedata();
    return;
  }
  out = std::move(*mapped);
}

}  // namespace orlix
