// GrayImage: one plane of unsigned 8-bit samples, row-major without padding
// (sample (x, y) at y * width + x). The work-horse of the byte classes: a
// ColorImage is three of them and LutImage, GifImage and BitMap derive from it.
// Not thread-safe; one image belongs to one thread at a time.
//
// Where each theme of this interface lives:
//   image/gray_image.cpp         construction, copies, moves, allocation, accessors,
//                                kind and identity, display; the copy utilities
//                                (thresholdCopy, binarize, quantizedCopy, ...)
//   image/ops/gray_point.cpp     statistics and point operations (entropy, mse, psnr,
//                                meanAbsDiff, meanDiff, mean, quantize*, threshold,
//                                invert, shiftScale, stretch, equalize*, gamma*, negate,
//                                reciprocal, addNoise, standardize, autoLevels) and the
//                                shared helpers (histogram*, darkShare, grayVariance,
//                                medianLevel, horizontalChangeRate, averageInto,
//                                makeInterleavedRgb)
//   image/ops/gray_geometry.cpp  crops, pastes, tile4, joins, fitInto, wrapShift,
//                                transpose, flips, padMirror, padEdgeRows, quarter,
//                                unquarter and the resampling operations
//   image/ops/gray_filters.cpp   erode, dilate, median, blur, convolveOffset,
//                                smoothBlockEdges, drawing, borders and blankness,
//                                getRow/setRow/getColumn/setColumn
//   image/ops/gray_bands.cpp     band splits and merges, Haar and polyphase, dithering
//                                (GrayImage::dither, ditherByMethod, BaseImage::dither)
//   image/ops/color_ops.cpp      the ColorImage operations (color_image.h)
//   image/ops/colour_space.cpp   colour spaces, quantisers, countColors, paletteFromColours
//   image/ops/conversions.cpp    conversions between kinds and BaseImage::convertTo
//   image/ops/filter_banks.cpp   the filter-bank slots 98-105 (up- and downsampling,
//                                two-band analysis, one wavelet level)
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "image/base_image.h"

namespace orlix {

class ColorImage;

// Storing a computed value as a sample: 255 at or above 255 and for a value
// that is not a number, 0 at or below 0, otherwise truncated toward zero.
inline uint8_t clampToByte(float v) {
  if (!(v < 255.0f)) return 255;
  if (v <= 0.0f) return 0;
  return static_cast<uint8_t>(v);
}

class GrayImage : public BaseImage {
 public:
  // Empty: 0 x 0, maxValue 255, no buffer.
  GrayImage();
  // width x height samples, not initialised. A refused size leaves it empty.
  GrayImage(int width, int height);
  // Every sample set to the byte fill.
  GrayImage(int width, int height, int fill);
  // width x height bytes copied from samples.
  GrayImage(int width, int height, const uint8_t* samples);
  // Copy of any byte image (a colour image gives its plane 0); an image
  // without a byte buffer gives an empty copy.
  explicit GrayImage(const BaseImage& other);
  GrayImage(const GrayImage& other);
  // Takes over the other's buffer and fields; the other is left empty.
  GrayImage(GrayImage&& other) noexcept;
  // The rectangle of another grey image, clipped to it.
  GrayImage(const GrayImage& other, int x, int y, int width, int height);
  // Luminance 0.3 p0 + 0.6 p1 + 0.1 p2 of a colour image.
  explicit GrayImage(const ColorImage& color);
  ~GrayImage() override;

  // Copies size, maxValue and samples (assign); nothing for itself.
  GrayImage& operator=(const GrayImage& other);
  // Takes over the buffer and the five attributes; the source is left empty.
  GrayImage& operator=(GrayImage&& other) noexcept;
  // allocateLike(other), then maxValue and samples; nothing for itself.
  GrayImage& assign(const BaseImage& other);
  // Moves this image's buffer and fields into target (its old buffer freed)
  // and empties this one; nothing when target is this image.
  void moveAssignTo(GrayImage& target);

  // Slots 1-18.
  int size() const final { return size_; }
  int width() const final { return width_; }
  int height() const final { return height_; }
  int reservedValue() const final { return reservedValue_; }
  int maxValue() const final { return maxValue_; }
  GrayImage& fill(int value) override;
  void Freedata() override;
  bool allocate(int width, int height) override;
  bool Allocdata(int64_t count) override;
  const uint8_t* constData() const final { return buffer_.get(); }
  const uint8_t* constPixel(int x, int y) const final {
    return buffer_.get() + static_cast<int64_t>(y) * width_ + x;
  }
  uint8_t* data() final { return buffer_.get(); }
  uint8_t* pixel(int x, int y) final { return buffer_.get() + static_cast<int64_t>(y) * width_ + x; }

  // Slots 19-24. newImage and newEmpty give plain GrayImage objects for every
  // class derived from this one.
  std::unique_ptr<BaseImage> clone() const override;
  std::unique_ptr<BaseImage> detach() override;
  std::unique_ptr<BaseImage> newImage(int width, int height) const override;
  std::unique_ptr<BaseImage> newEmpty() const override;
  int kind() const override;
  const char* kindName() const override;

  // Slots 26-27: opaque grey 0xFF000000 + v * 0x010101.
  int displayInto(uint32_t* argb) const override;
  std::unique_ptr<uint32_t[]> display(int& width, int& height) const override;

  // Statistics (ops/gray_point.cpp).
  float entropy() const override;
  float mse(const BaseImage& other) const override;
  float meanAbsDiff(const BaseImage& other) const override;
  // (mean of the samples - offset) * scale, summed in single precision; 0 when empty.
  float mean(float offset, float scale) const;

  // Point operations (ops/gray_point.cpp).
  GrayImage& quantizeRound(int step) override;
  GrayImage& quantizeSigned(int step, int deadZone) override;
  GrayImage& quantizeHue(int degrees) override;
  GrayImage& quantize(int step, int toCentre) override;
  GrayImage& threshold(int level, int value) override;
  GrayImage& invert() override;
  GrayImage& shiftScale(float offset, float factor) override;
  GrayImage& stretch() override;
  GrayImage& equalizeDithered() override;
  GrayImage& equalize() override;
  GrayImage& gamma(float exponent) override;
  GrayImage& gammaUnclamped(float exponent) override;
  GrayImage& negate() override;
  GrayImage& reciprocal() override;
  GrayImage& addNoise(int count, float amplitude) override;

  // Geometry and resampling (ops/gray_geometry.cpp).
  GrayImage& wrapShift(int dx, int dy) override;
  GrayImage& crop(int x, int y, int width, int height) override;
  GrayImage& circleCrop(int background) override;
  std::unique_ptr<BaseImage> cropped(int x, int y, int width, int height) const override;
  GrayImage& tile4(const BaseImage& topLeft, const BaseImage& topRight,
                   const BaseImage& bottomLeft, const BaseImage& bottomRight) override;
  GrayImage& paste(const BaseImage& source, int x, int y, float alpha) override;
  GrayImage& pasteDisc(const BaseImage& source, int x, int y, float alpha) override;
  GrayImage& pasteDiamond(const BaseImage& source, int x, int y, float alpha) override;
  GrayImage& joinHorizontal(const BaseImage& left, const BaseImage& right) override;
  GrayImage& joinVertical(const BaseImage& top, const BaseImage& bottom) override;
  GrayImage& scaleToSize(int size) override;
  GrayImage& resize(int width, int height) override;
  GrayImage& scale(float factorX, float factorY) override;
  GrayImage& subsample(int stepX, int stepY) override;
  GrayImage& resizeNearest(int width, int height) override;
  GrayImage& shrinkNearest(int size) override;
  GrayImage& upsampleZeros(int factorX, int factorY) override;
  GrayImage& upsampleReplicate(int factorX, int factorY) override;
  GrayImage& fitInto(int width, int height, int background) override;
  GrayImage& transpose() override;
  GrayImage& flipVertical() override;
  GrayImage& flipHorizontal() override;
  GrayImage& padMirror(int dx, int dy) override;
  GrayImage& padEdgeRows(int count) override;
  int quarter(BaseImage& topLeft, BaseImage& topRight, BaseImage& bottomLeft,
              BaseImage& bottomRight) const override;
  std::unique_ptr<BaseImage> unquarter(const BaseImage& topLeft, const BaseImage& topRight,
                                       const BaseImage& bottomLeft,
                                       const BaseImage& bottomRight) const override;

  // Filters and drawing (ops/gray_filters.cpp).
  GrayImage& smoothBlockEdges(int passes, int blockWidth, int blockHeight) override;
  GrayImage& drawGrid(int cellWidth, int cellHeight, int value, int filled) override;
  GrayImage& drawRect(int x, int y, int width, int height, int value) override;
  GrayImage& fillRect(int x, int y, int width, int height, int value) override;
  GrayImage& thickenStrokes() override;
  GrayImage& erode(int size) override;
  GrayImage& dilate(int size) override;
  GrayImage& median(int size) override;
  GrayImage& blur(int size) override;

  // Band splits and dithering (ops/gray_bands.cpp).
  std::unique_ptr<BaseImage> dither(int method, int stretchFirst) const override;
  int sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low, BaseImage& high,
                    float gain, int offset) const override;
  int sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low, BaseImage& high,
                     float gain, int offset, int mode) const override;
  int inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a,
                           BaseImage& b, float gain, int offset, int mode) const override;
  GrayImage& interleaveColumns(const BaseImage& odd, const BaseImage& even) override;
  GrayImage& interleaveRows(const BaseImage& odd, const BaseImage& even) override;
  int splitColumns(BaseImage& odd, BaseImage& even) const override;
  int splitRows(BaseImage& odd, BaseImage& even) const override;
  GrayImage& haarView() override;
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

  // Filter banks (ops/filter_banks.cpp). Results are new GrayImage objects;
  // high bands are stored around 128; positions no segment produces are 0.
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
  // Writes "PART=" and the segment count on the error stream first.
  std::unique_ptr<BaseImage> waveletCompose(const FilterTaps& lowFilter,
                                            const FilterTaps& highFilter, const BaseImage& in1,
                                            const BaseImage& in2, const BaseImage& in3,
                                            const BaseImage& in4, int segments) const override;

  // --- Operations added by the grey classes (slots 108-119) ---
  // ops/gray_point.cpp
  virtual GrayImage& standardize();
  virtual GrayImage& autoLevels();
  // ops/gray_filters.cpp. Boxes are x, y, width, height.
  virtual bool isBlank() const;
  virtual bool findDarkBorder(int& x, int& y, int& width, int& height) const;
  virtual bool cropDarkBorder(int& x, int& y, int& width, int& height);
  virtual GrayImage& trimBorders(int& x, int& y, int& width, int& height, float entropyLimit,
                                 float darkLimit);
  virtual GrayImage& convolveOffset(const float* kernel, int kernelWidth, int kernelHeight,
                                    int offset);
  // ops/gray_point.cpp: mean of (other - this); 0 when the kinds differ.
  virtual float meanDiff(const BaseImage& other) const;
  // ops/gray_filters.cpp. No bounds checks: the caller keeps runs inside.
  virtual void getColumn(float* values, int x, int y, int count, int step) const;
  virtual void setColumn(const float* values, int x, int y, int count, float offset,
                         float scale);
  virtual void getRow(float* values, int x, int y, int count, int step) const;
  virtual void setRow(const float* values, int x, int y, int count, float offset, float scale);

 protected:
  // Copies the five attributes without touching the buffer.
  void copyAttributes(const GrayImage& other);

  int height_ = 0;
  int width_ = 0;
  int maxValue_ = 255;
  int size_ = 0;
  int reservedValue_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};

// --- Helpers shared by the image operations (ops/gray_point.cpp) ---
// Clears the 256 bins and counts each sample value.
void histogram(const GrayImage& image, float bins[256]);
// Adds the counts of a rectangle (clipped; negative width/height = to the edge).
void histogramRegion(int y, const GrayImage& image, float bins[256], int x, int width,
                     int height);
// -sum p log2 p over the non-empty bins, p = bin / count; 0 when count < 1.
float histogramEntropy(const float bins[256], float count);
// values[0] + ... + values[15], summed in order in single precision, divided
// by count; 0 when count is 0 or below.
float mean16(const float* values, float count);
// The share of the 16 darkest levels: mean16 of the first 16 bins.
float darkShare(const float bins[256], float count);
float grayVariance(const GrayImage& image, float offset, float scale);
int medianLevel(const GrayImage& image);
float horizontalChangeRate(const GrayImage& image);
void averageInto(const GrayImage& source, GrayImage& target);
// out = p0, p1, p2 interleaved per pixel, three times as wide as p0.
void makeInterleavedRgb(const GrayImage& p1, const GrayImage& p0, GrayImage& out,
                        const GrayImage& p2);
// ops/gray_bands.cpp: the dither of a grey image by method (0 Floyd-Steinberg,
// 1 Stucki, 2 Jarvis-Judice-Ninke, 3 ordered, 4 median threshold).
std::unique_ptr<GrayImage> ditherByMethod(int method, int stretchFirst, const GrayImage& image);

// --- Copy utilities (gray_image.cpp): a copy of source with one operation
// applied, moved into out ---
GrayImage& thresholdCopy(GrayImage& out, const GrayImage& source, int level);
// Stucki dither (method 1) when useDither, else a threshold at the truncated mean.
GrayImage& binarize(const GrayImage& source, GrayImage& out, int useDither, int stretchFirst);
GrayImage& quantizedCopy(GrayImage& out, const GrayImage& source, int step);
GrayImage& hueQuantizedCopy(GrayImage& out, const GrayImage& source, int degrees);
GrayImage& paddedCopy(GrayImage& out, const GrayImage& source, int dx, int dy);
// 3 x 3 convolution of source plus 128.
GrayImage& convolve3x3Offset(GrayImage& out, const GrayImage& source, const float* kernel);

}  // namespace orlix
