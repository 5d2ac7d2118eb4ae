// ColorImage: a colour picture as three equal-sized GrayImage planes (red,
// green, blue for pictures read from files; another space after a colour-space
// conversion). Every operation is the grey operation applied plane by plane,
// except the few that combine the planes. Also the colour-space converters and
// quantisers. Not thread-safe; one image belongs to one thread at a time.
//
// Construction, copies, allocation, accessors and display: color_image.cpp.
// Operations: ops/color_ops.cpp. Colour spaces and quantisers: ops/colour_space.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "image/gray_image.h"

namespace orlix {

class FloatColorImage;
class FloatGrayImage;

class ColorImage : public BaseImage {
 public:
  // Three empty planes.
  ColorImage();
  // Three planes of that size, samples not initialised.
  ColorImage(int width, int height);
  // Planes filled with the three values in plane order.
  ColorImage(int width, int height, int first, int second, int third);
  // Copies of three byte images of equal size; unequal sizes give an empty image.
  ColorImage(const BaseImage& image0, const BaseImage& image1, const BaseImage& image2);
  // One byte image copied into all three planes.
  explicit ColorImage(const BaseImage& image);
  // Takes over the three grey buffers (the sources are left empty); unequal
  // sizes give an empty image.
  ColorImage(GrayImage&& gray0, GrayImage&& gray1, GrayImage&& gray2);
  // Every plane from the float plane of the same number: below 0 gives 0,
  // above 255 gives 255, anything else truncated (float_color_image.cpp).
  explicit ColorImage(const FloatColorImage& color);
  // Every plane as 128 + scale * sample, held to 0..255 and truncated.
  ColorImage(const FloatColorImage& color, float scale);
  ColorImage(const ColorImage& other);
  ColorImage(ColorImage&& other) noexcept;
  ~ColorImage() override;

  ColorImage& operator=(const ColorImage& other);
  ColorImage& operator=(ColorImage&& other) noexcept;

  GrayImage& plane(int k) { return planes_[k]; }
  const GrayImage& plane(int k) const { return planes_[k]; }

  // Slots 1-18: plane 0 answers; fill, Freedata, allocate and Allocdata act on
  // each plane in plane order.
  int size() const final { return planes_[0].size(); }
  int width() const final { return planes_[0].width(); }
  int height() const final { return planes_[0].height(); }
  int reservedValue() const final { return planes_[0].reservedValue(); }
  int maxValue() const final { return planes_[0].maxValue(); }
  ColorImage& fill(int value) override;
  void Freedata() override;
  bool allocate(int width, int height) override;
  bool Allocdata(int64_t count) override;
  const uint8_t* constData() const final { return planes_[0].constData(); }
  const uint8_t* constPixel(int x, int y) const final { return planes_[0].constPixel(x, y); }
  uint8_t* data() final { return planes_[0].data(); }
  uint8_t* pixel(int x, int y) final { return planes_[0].pixel(x, y); }

  std::unique_ptr<BaseImage> clone() const override;
  std::unique_ptr<BaseImage> detach() override;
  std::unique_ptr<BaseImage> newImage(int width, int height) const override;
  std::unique_ptr<BaseImage> newEmpty() const override;
  int kind() const override;
  const char* kindName() const override;

  // 0xFF000000 + (plane 0 << 16) + (plane 1 << 8) + plane 2.
  int displayInto(uint32_t* argb) const override;
  std::unique_ptr<uint32_t[]> display(int& width, int& height) const override;

  // --- ops/color_ops.cpp ---
  float entropy() const override;
  float mse(const BaseImage& other) const override;
  float meanAbsDiff(const BaseImage& other) const override;

  ColorImage& quantizeRound(int step) override;
  ColorImage& quantizeSigned(int step, int deadZone) override;
  ColorImage& quantizeHue(int degrees) override;
  ColorImage& quantize(int step, int toCentre) override;
  ColorImage& threshold(int level, int value) override;
  ColorImage& invert() override;
  ColorImage& wrapShift(int dx, int dy) override;
  ColorImage& shiftScale(float offset, float factor) override;
  ColorImage& stretch() override;
  ColorImage& equalizeDithered() override;
  ColorImage& equalize() override;
  ColorImage& gamma(float exponent) override;
  ColorImage& gammaUnclamped(float exponent) override;
  ColorImage& negate() override;
  ColorImage& reciprocal() override;
  ColorImage& addNoise(int count, float amplitude) override;

  ColorImage& crop(int x, int y, int width, int height) override;
  ColorImage& circleCrop(int background) override;
  std::unique_ptr<BaseImage> cropped(int x, int y, int width, int height) const override;
  ColorImage& tile4(const BaseImage& topLeft, const BaseImage& topRight,
                    const BaseImage& bottomLeft, const BaseImage& bottomRight) override;
  ColorImage& paste(const BaseImage& source, int x, int y, float alpha) override;
  ColorImage& pasteDisc(const BaseImage& source, int x, int y, float alpha) override;
  ColorImage& pasteDiamond(const BaseImage& source, int x, int y, float alpha) override;
  ColorImage& joinHorizontal(const BaseImage& left, const BaseImage& right) override;
  ColorImage& joinVertical(const BaseImage& top, const BaseImage& bottom) override;
  ColorImage& scaleToSize(int size) override;
  ColorImage& resize(int width, int height) override;
  ColorImage& scale(float factorX, float factorY) override;
  ColorImage& subsample(int stepX, int stepY) override;
  ColorImage& resizeNearest(int width, int height) override;
  ColorImage& shrinkNearest(int size) override;
  ColorImage& upsampleZeros(int factorX, int factorY) override;
  ColorImage& upsampleReplicate(int factorX, int factorY) override;
  ColorImage& fitInto(int width, int height, int background) override;
  ColorImage& transpose() override;
  ColorImage& flipVertical() override;
  ColorImage& flipHorizontal() override;

  // Per plane; fillRect keeps the BaseImage default.
  ColorImage& smoothBlockEdges(int passes, int blockWidth, int blockHeight) override;
  ColorImage& drawGrid(int cellWidth, int cellHeight, int value, int filled) override;
  ColorImage& drawRect(int x, int y, int width, int height, int value) override;
  ColorImage& thickenStrokes() override;

  ColorImage& erode(int size) override;
  ColorImage& dilate(int size) override;
  ColorImage& median(int size) override;
  ColorImage& blur(int size) override;
  ColorImage& padMirror(int dx, int dy) override;
  ColorImage& padEdgeRows(int count) override;
  // Each plane's convolveOffset with offset 0.
  ColorImage& convolve(const float* kernel, int kernelWidth, int kernelHeight) override;
  // A colour image whose planes are each dithered to 0/255 on their own.
  std::unique_ptr<BaseImage> dither(int method, int stretchFirst) const override;

  int sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low, BaseImage& high,
                    float gain, int offset) const override;
  int sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low, BaseImage& high,
                     float gain, int offset, int mode) const override;
  int inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a,
                           BaseImage& b, float gain, int offset, int mode) const override;
  ColorImage& interleaveColumns(const BaseImage& odd, const BaseImage& even) override;
  ColorImage& interleaveRows(const BaseImage& odd, const BaseImage& even) override;
  int splitColumns(BaseImage& odd, BaseImage& even) const override;
  int splitRows(BaseImage& odd, BaseImage& even) const override;
  ColorImage& haarView() override;
  int haarSplit(BaseImage& mean, BaseImage& horizontal, BaseImage& vertical,
                BaseImage& diagonal) const override;
  int haarMerge(BaseImage& out, const BaseImage& mean, const BaseImage& horizontal,
                const BaseImage& vertical, const BaseImage& diagonal) const override;
  int splitPolyphase(const BaseImage& in0, const BaseImage& in1, const BaseImage& in2,
                     const BaseImage& in3, BaseImage& out0, BaseImage& out1, BaseImage& out2,
                     BaseImage& out3, float gain, int offset, int type) const override;
  int mergePolyphase(BaseImage& out0, BaseImage& out1, BaseImage& out2, BaseImage& out3,
                     const BaseImage& in0, const BaseImage& in1, const BaseImage& in2,
                     const BaseImage& in3, float gain, int offset, int type) const override;
  std::unique_ptr<BaseImage> upsampleRows(const FilterTaps& filter, int factor, int segments,
                                          int phase) const override;
  std::unique_ptr<BaseImage> upsampleColumns(const FilterTaps& filter, int factor, int segments,
                                             int phase) const override;
  std::unique_ptr<BaseImage> downsampleRows(const FilterTaps& filter, int factor, int segments,
                                            int phase) const override;
  std::unique_ptr<BaseImage> downsampleColumns(const FilterTaps& filter, int factor,
                                               int segments, int phase) const override;
  int analyzeRows(const FilterTaps& lowFilter, const FilterTaps& highFilter, BaseImage& low,
                  BaseImage& high, int factor, int segments, int phase) const override;
  int analyzeColumns(const FilterTaps& lowFilter, const FilterTaps& highFilter, BaseImage& low,
                     BaseImage& high, int factor, int segments, int phase) const override;
  int waveletDecompose(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                       BaseImage& out1, BaseImage& out2, BaseImage& out3, BaseImage& out4,
                       int segments) const override;
  std::unique_ptr<BaseImage> waveletCompose(const FilterTaps& lowFilter,
                                            const FilterTaps& highFilter, const BaseImage& in1,
                                            const BaseImage& in2, const BaseImage& in3,
                                            const BaseImage& in4, int segments) const override;
  int quarter(BaseImage& topLeft, BaseImage& topRight, BaseImage& bottomLeft,
              BaseImage& bottomRight) const override;
  std::unique_ptr<BaseImage> unquarter(const BaseImage& topLeft, const BaseImage& topRight,
                                       const BaseImage& bottomLeft,
                                       const BaseImage& bottomRight) const override;

  // --- Added by the colour class (slots 108-109), ops/color_ops.cpp ---
  // Border trimming decided on the luminance, applied to all three planes.
  virtual ColorImage& trimBorders(int& x, int& y, int& width, int& height, float entropyLimit,
                                  float darkLimit);
  // Sum of the three planes' meanDiff; 0 when the kinds differ.
  virtual float meanDiff(const BaseImage& other) const;

 private:
  // The three planes have samples and one size.
  bool planesAlike() const;

  GrayImage planes_[3];
};

// A colour image whose three planes each hold the pixel-interleaved samples
// (rows three times as wide: plane 0, plane 1, plane 2 per pixel).
ColorImage interleavedColorCopy(const ColorImage& image);
// out = a copy of image after resizeNearest (width, height).
ColorImage& resizedColorCopy(const ColorImage& image, ColorImage& out, int width, int height);
// Sample pointers of the three planes in plane order.
void planeData(const ColorImage& image, const uint8_t*& p0, const uint8_t*& p1,
               const uint8_t*& p2);
void planeDataWritable(ColorImage& image, uint8_t*& p0, uint8_t*& p1, uint8_t*& p2);

// --- Colour spaces and quantisation (ops/colour_space.cpp). RGB input planes
// hold red, green, blue; pixel transforms take r, g, b in 0..1. ---
void rgbToHsvPixel(float r, float g, float b, float& hue, float& value, float& saturation);
void rgbToLabPixel(float r, float g, float b, float& l, float& a, float& bStar);
void rgbToLuvPixel(float r, float g, float b, float& l, float& u, float& v);
void rgbToOpponentPixel(float r, float g, float b, float& hue, float& intensity, float& chroma);
void rgbToLchUvPixel(float r, float g, float b, float& l, float& chroma, float& hue);
void rgbToLchAbPixel(float r, float g, float b, float& l, float& chroma, float& hue);

// Converters: a new colour image of the same size in the other space.
ColorImage toHsv(const ColorImage& rgb);
ColorImage toLab(const ColorImage& rgb);
ColorImage toLuv(const ColorImage& rgb);
ColorImage toOpponent(const ColorImage& rgb);
ColorImage toLchUv(const ColorImage& rgb);
ColorImage toLchAb(const ColorImage& rgb);
ColorImage toChromaticity(const ColorImage& rgb);

// out = clamp(offset + w0 p0 + w1 p1 + w2 p2), single precision.
void planeCombination(const ColorImage& image, GrayImage& out, float w0, float w1, float w2,
                      float offset);
void luminance(const ColorImage& image, GrayImage& out);
// The linear colour spaces of the quantiser: three matrix rows over (p0, p1,
// p2) and the offsets added to the three results, which keep the signed
// chroma rows of YUV, YIQ and YCrCb inside a byte.
struct LinearColorSpace {
  float matrix[9];
  float offsets[3];
};
inline constexpr LinearColorSpace kRgbSpace = {
    {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
inline constexpr LinearColorSpace kYuvSpace = {
    {0.299f, 0.587f, 0.114f, -0.147f, -0.289f, 0.436f, 0.615f, -0.515f, 0.1f},
    {0.0f, 128.0f, 128.0f}};
inline constexpr LinearColorSpace kYiqSpace = {
    {0.3f, 0.59f, 0.11f, 0.6f, -0.28f, -0.32f, 0.21f, -0.52f, 0.31f}, {0.0f, 128.0f, 128.0f}};
inline constexpr LinearColorSpace kYcrcbSpace = {
    {0.299f, 0.587f, 0.114f, 0.5f, -0.4187f, -0.0813f, -0.1687f, -0.3313f, 0.5f},
    {0.0f, 128.0f, 128.0f}};
inline constexpr LinearColorSpace kXyzSpace = {
    {0.412453f, 0.357580f, 0.180423f, 0.212671f, 0.715160f, 0.072169f, 0.019334f, 0.119193f,
     0.950227f},
    {0.0f, 0.0f, 0.0f}};

// offsets: 3 floats; matrix: 3 rows of 3 floats.
void linearColorTransform(const float* offsets, const float* matrix, ColorImage& out,
                          const ColorImage& source);
void quantizePlanes(const ColorImage& image, ColorImage& out, int step0, int step1, int step2);
void quantizeHsvPlanes(const ColorImage& hsvImage, ColorImage& out, int hueDegrees,
                       int valueStep, int saturationStep);
void rgbBinIndex(const ColorImage& image, FloatGrayImage& out, int n0, int n1, int n2);
void transformedBinIndex(const float* matrix, const ColorImage& image, GrayImage& out,
                         const float* offsets, int n0, int n1, int n2);
int hsvBin(int h, int s, int v);
int saturationHueBin(int hue, int saturationLevels, int saturation, int hueBins);
void hsvQuantize166(const ColorImage& hsvImage, GrayImage& out);
void rgbQuantize166(const ColorImage& rgbImage, GrayImage& out);
void hsvLevelIndex(int valueLevels, const ColorImage& rgbImage, GrayImage& out, int hueBins,
                   int saturationLevels);

}  // namespace orlix
