// FloatGrayImage: one plane of 32-bit float samples, row-major without padding
// (sample (x, y) at y * width + x). Holds the real-valued planes of the texture
// and wavelet descriptors and is the plane type of FloatColorImage. Samples are
// nominally 0..255, but arithmetic and band operations may leave any value.
// Not thread-safe; one image belongs to one thread at a time.
//
// Where each theme of this interface lives:
//   image/float_gray_image.cpp           construction, copies, allocation, accessors,
//                                        identity, display, statistics, point operations,
//                                        byte conversions
//   image/float_gray_image_geometry.cpp  crops, pastes, joins, resampling, flips, padding,
//                                        morphology, convolution, row and column access
//   image/ops/float_multires.cpp         sum/difference, interleaving, Haar, polyphase,
//                                        filter banks, wavelet levels, quadrants, filtered
#pragma once

#include <cstdint>
#include <memory>

#include "image/base_image.h"

namespace orlix {

class ColorImage;
class FloatColorImage;
class GrayImage;

// A computed value stored as a byte-like sample: 255 at or above 255 and for a
// value that compares with nothing (NaN), 0 at or below 0, otherwise truncated
// toward zero; kept as a float.
inline float clampToByteFloat(float v) {
  if (!(v < 255.0f)) return 255.0f;
  if (v <= 0.0f) return 0.0f;
  return static_cast<float>(static_cast<int>(v));
}

class FloatGrayImage : public BaseImage {
 public:
  // Empty: 0 x 0, maxValue 255, no buffer.
  FloatGrayImage();
  // Samples not initialised; a refused or failed allocation leaves it empty.
  FloatGrayImage(int width, int height);
  // Every sample set to fill (the number, not a byte pattern).
  FloatGrayImage(int width, int height, float fill);
  // sample = scale * (byte - offset) from a byte image (plane 0 of a colour
  // image); the byte image's five attributes are kept.
  FloatGrayImage(const BaseImage& bytes, float offset, float scale);
  FloatGrayImage(const FloatGrayImage& other);
  // Luminance 0.6 p1 + 0.3 p0 + 0.1 p2 of a float colour image, held to 0..255.
  explicit FloatGrayImage(const FloatColorImage& color);
  // The rectangle of source, clipped to it.
  FloatGrayImage(const FloatGrayImage& source, int x, int y, int width, int height);
  // Takes over the other's buffer and attributes; the other is left empty.
  FloatGrayImage(FloatGrayImage&& other) noexcept;
  ~FloatGrayImage() override;

  // Same size, maxValue and samples; nothing for itself.
  FloatGrayImage& operator=(const FloatGrayImage& other);
  FloatGrayImage& assign(const FloatGrayImage& other) { return *this = other; }
  // Frees this buffer and takes the other's buffer and attributes.
  FloatGrayImage& operator=(FloatGrayImage&& other) noexcept;

  // --- Slots 1-18 ---
  int size() const final { return size_; }
  int width() const final { return width_; }
  int height() const final { return height_; }
  int reservedValue() const final { return reservedValue_; }
  int maxValue() const final { return maxValue_; }
  FloatGrayImage& fill(int value) override;
  void Freedata() override;
  bool allocate(int width, int height) override;
  bool Allocdata(int64_t count) override;
  // A float image has no byte samples: constData and data report that on the
  // error stream and give null; the pixel forms give null silently.
  const uint8_t* constData() const override;
  const uint8_t* constPixel(int x, int y) const override;
  uint8_t* data() override;
  uint8_t* pixel(int x, int y) override;
  const float* constFloatData() const final { return buffer_.get(); }
  const float* constFloatPixel(int x, int y) const final;
  float* floatData() final { return buffer_.get(); }
  float* floatPixel(int x, int y) final;

  // --- Slots 19-24 ---
  std::unique_ptr<BaseImage> clone() const override;
  std::unique_ptr<BaseImage> detach() override;
  std::unique_ptr<BaseImage> newImage(int width, int height) const override;
  std::unique_ptr<BaseImage> newEmpty() const override;
  int kind() const override;
  const char* kindName() const override;

  // --- Display: opaque grey 0xFF000000 + c * 0x010101, c the truncated sample ---
  int displayInto(uint32_t* argb) const override;
  std::unique_ptr<uint32_t[]> display(int& width, int& height) const override;

  // --- Statistics ---
  float entropy() const override;
  // Mean of (trunc(this) - trunc(other))^2; 0 for another kind, -1 for another size.
  float mse(const BaseImage& other) const override;
  // Sum (not mean) of |other - this|; 0 for another kind.
  float meanAbsDiff(const BaseImage& other) const override;
  // (sum of samples / size - offset) * scale, summed in single precision; 0 when empty.
  float mean(float offset, float scale) const;

  // --- Point operations, in place ---
  FloatGrayImage& quantizeRound(int step) override;
  // deadZone has no effect for float samples.
  FloatGrayImage& quantizeSigned(int step, int deadZone) override;
  FloatGrayImage& quantizeHue(int degrees) override;
  FloatGrayImage& quantize(int step, int toCentre) override;
  FloatGrayImage& threshold(int level, int value) override;
  FloatGrayImage& invert() override;
  FloatGrayImage& shiftScale(float offset, float factor) override;
  FloatGrayImage& stretch() override;
  FloatGrayImage& equalizeDithered() override;
  FloatGrayImage& equalize() override;
  FloatGrayImage& gamma(float exponent) override;
  FloatGrayImage& gammaUnclamped(float exponent) override;
  FloatGrayImage& negate() override;
  FloatGrayImage& reciprocal() override;
  FloatGrayImage& addNoise(int count, float amplitude) override;

  // --- Geometry (float_gray_image_geometry.cpp) ---
  FloatGrayImage& wrapShift(int dx, int dy) override;
  FloatGrayImage& crop(int x, int y, int width, int height) override;
  FloatGrayImage& circleCrop(int background) override;
  std::unique_ptr<BaseImage> cropped(int x, int y, int width, int height) const override;
  FloatGrayImage& tile4(const BaseImage& topLeft, const BaseImage& topRight,
                        const BaseImage& bottomLeft, const BaseImage& bottomRight) override;
  FloatGrayImage& paste(const BaseImage& source, int x, int y, float alpha) override;
  FloatGrayImage& pasteDisc(const BaseImage& source, int x, int y, float alpha) override;
  FloatGrayImage& pasteDiamond(const BaseImage& source, int x, int y, float alpha) override;
  FloatGrayImage& joinHorizontal(const BaseImage& left, const BaseImage& right) override;
  FloatGrayImage& joinVertical(const BaseImage& top, const BaseImage& bottom) override;
  FloatGrayImage& scaleToSize(int size) override;
  FloatGrayImage& resize(int width, int height) override;
  FloatGrayImage& scale(float factorX, float factorY) override;
  FloatGrayImage& subsample(int stepX, int stepY) override;
  FloatGrayImage& resizeNearest(int width, int height) override;
  FloatGrayImage& shrinkNearest(int size) override;
  FloatGrayImage& upsampleZeros(int factorX, int factorY) override;
  FloatGrayImage& upsampleReplicate(int factorX, int factorY) override;
  FloatGrayImage& fitInto(int width, int height, int background) override;
  FloatGrayImage& transpose() override;
  FloatGrayImage& flipVertical() override;
  FloatGrayImage& flipHorizontal() override;

  // --- Morphology and filtering (float_gray_image_geometry.cpp) ---
  FloatGrayImage& erode(int size) override;
  FloatGrayImage& dilate(int size) override;
  FloatGrayImage& median(int size) override;
  FloatGrayImage& blur(int size) override;
  FloatGrayImage& padMirror(int dx, int dy) override;
  FloatGrayImage& padEdgeRows(int count) override;
  // Convolution over the mirror-padded image, summed in float, no clamping.
  FloatGrayImage& convolve(const float* kernel, int kernelWidth, int kernelHeight) override;

  // --- Multiresolution (ops/float_multires.cpp); gain and offset are read only
  // by sumDifference ---
  int sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low, BaseImage& high,
                    float gain, int offset) const override;
  int sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low, BaseImage& high,
                     float gain, int offset, int mode) const override;
  int inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a, BaseImage& b,
                           float gain, int offset, int mode) const override;
  FloatGrayImage& interleaveColumns(const BaseImage& odd, const BaseImage& even) override;
  FloatGrayImage& interleaveRows(const BaseImage& odd, const BaseImage& even) override;
  int splitColumns(BaseImage& odd, BaseImage& even) const override;
  int splitRows(BaseImage& odd, BaseImage& even) const override;
  FloatGrayImage& haarView() override;
  int haarSplit(BaseImage& ll, BaseImage& lh, BaseImage& hl, BaseImage& hh) const override;
  int haarMerge(BaseImage& out, const BaseImage& ll, const BaseImage& lh, const BaseImage& hl,
                const BaseImage& hh) const override;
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
  std::unique_ptr<BaseImage> downsampleColumns(const FilterTaps& filter, int factor, int segments,
                                               int phase) const override;
  int analyzeRows(const FilterTaps& lowFilter, const FilterTaps& highFilter, BaseImage& low,
                  BaseImage& high, int factor, int segments, int phase) const override;
  int analyzeColumns(const FilterTaps& lowFilter, const FilterTaps& highFilter, BaseImage& low,
                     BaseImage& high, int factor, int segments, int phase) const override;
  // Bands in order: rows low of columns low, rows low of columns high, rows
  // high of columns low, rows high of columns high.
  int waveletDecompose(const FilterTaps& lowFilter, const FilterTaps& highFilter, BaseImage& out1,
                       BaseImage& out2, BaseImage& out3, BaseImage& out4,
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

  // --- Added by the float grey class (slots 108-112) ---
  // Separable filtering by the same taps down the columns, then along the rows,
  // with periodic borders; the size is kept.
  virtual std::unique_ptr<FloatGrayImage> filtered(const FilterTaps& filter, int phase) const;
  // count values from (x, y) down the column / along the row: entry i is the
  // next sample when i is a multiple of step, else 0. No bounds checks: the
  // caller keeps the run inside the image.
  virtual void getColumn(float* values, int x, int y, int count, int step) const;
  virtual void setColumn(const float* values, int x, int y, int count);
  virtual void getRow(float* values, int x, int y, int count, int step) const;
  virtual void setRow(const float* values, int x, int y, int count);

  // True when the image has a buffer of width x height samples.
  bool usable() const { return buffer_ != nullptr && size_ > 0 && width_ > 0 && height_ > 0; }
  // The allocation check: reports a missing buffer ("failed FloatGrayImage
  // new float[]" and the size) and empties the attributes; true when the
  // buffer is there.
  bool checkAllocation();

 private:
  // Takes the other's buffer and size in place of this one's; maxValue and
  // reservedValue stay. An empty result empties this image.
  void replaceSamples(FloatGrayImage&& result);
  void copyAttributes(const FloatGrayImage& other);

  int height_ = 0;
  int width_ = 0;
  int maxValue_ = 255;
  int size_ = 0;
  int reservedValue_ = 0;
  std::unique_ptr<float[]> buffer_;
};

// A new plane of width x height (sizes checked in 64 bits), samples not set;
// an empty plane, with the refusal reported, when the size cannot be held or
// memory runs out.
FloatGrayImage makeFloatPlane(int64_t width, int64_t height);
// The same with every sample set to fill.
FloatGrayImage makeFilledFloatPlane(int64_t width, int64_t height, float fill);

// --- Statistics used by the descriptors ---
// 0 when size < 2, else sum (scale (v - offset))^2 / (n - 1) minus the square
// of mean (offset, scale).
float floatGrayVariance(const FloatGrayImage& image, float offset, float scale);
// Minimum starting at 255 and maximum starting at 0 (so values all above 255
// report minimum 255, values all below 0 report maximum 0).
float floatGrayMin(const FloatGrayImage& image);
float floatGrayMax(const FloatGrayImage& image);
// 256 float counts, one per sample at trunc(v) mod 256.
void floatGrayHistogram(const FloatGrayImage& image, float bins[256]);
// target sample i += source sample i over the target's samples (the source
// must hold at least as many; fewer are refused).
void addInto(const FloatGrayImage& source, FloatGrayImage& target);
// Every sample multiplied by factor.
void scaleSamples(FloatGrayImage& image, float factor);
// trunc(v) reduced to its low 8 bits: the 256-entry table and histogram index.
int floatLevel(float v);

// --- Float to bytes ---
// A sample below 0 gives 0, above 255 gives 255, anything else is truncated.
void floatToBytesPlain(const FloatGrayImage& source, GrayImage& out);
// 128 + scale * sample, then 255 at or above 255, 0 at or below 0, else truncated.
void floatToBytesCentred(const FloatGrayImage& source, GrayImage& out, float scale);

}  // namespace orlix
