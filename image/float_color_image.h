// FloatColorImage: a colour picture as three equal-sized FloatGrayImage planes
// (red, green, blue after a conversion from a byte colour image), for the
// descriptors whose colour planes carry real values. Almost every operation is
// the float grey operation applied to plane 0, 1 and 2 in turn; statistics and
// display combine the planes. Not thread-safe; one image belongs to one thread
// at a time.
//
// Construction, identity, display, statistics and the per-plane operations:
// float_color_image.cpp; the byte-colour constructors from float colour images
// live there too.
#pragma once

#include <cstdint>
#include <memory>

#include "image/float_gray_image.h"

namespace orlix {

class ColorImage;

class FloatColorImage : public BaseImage {
 public:
  // Three empty planes.
  FloatColorImage();
  // Three planes of that size, samples not initialised.
  FloatColorImage(int width, int height);
  // Three planes of that size with every sample fill (255 for the white image).
  FloatColorImage(int width, int height, float fill);
  // Plane i = scale * (byte plane i - offset).
  FloatColorImage(const ColorImage& color, float offset, float scale);
  // The one plane copied three times.
  explicit FloatColorImage(const FloatGrayImage& gray);
  // Takes over the three planes' buffers (the sources are left empty); planes
  // of unequal size give an empty image.
  FloatColorImage(FloatGrayImage&& plane0, FloatGrayImage&& plane1, FloatGrayImage&& plane2);
  FloatColorImage(const FloatColorImage& other);
  FloatColorImage(FloatColorImage&& other) noexcept;
  ~FloatColorImage() override;

  FloatColorImage& operator=(const FloatColorImage& other);
  FloatColorImage& operator=(FloatColorImage&& other) noexcept;

  FloatGrayImage& plane(int k) { return planes_[k]; }
  const FloatGrayImage& plane(int k) const { return planes_[k]; }

  // Slots 1-18: plane 0 answers; fill, Freedata, allocate and Allocdata act
  // on each plane in plane order.
  int size() const final { return planes_[0].size(); }
  int width() const final { return planes_[0].width(); }
  int height() const final { return planes_[0].height(); }
  int reservedValue() const final { return planes_[0].reservedValue(); }
  int maxValue() const final { return planes_[0].maxValue(); }
  FloatColorImage& fill(int value) override;
  void Freedata() override;
  bool allocate(int width, int height) override;
  bool Allocdata(int64_t count) override;
  const uint8_t* constData() const override { return planes_[0].constData(); }
  const uint8_t* constPixel(int x, int y) const override { return planes_[0].constPixel(x, y); }
  uint8_t* data() override { return planes_[0].data(); }
  uint8_t* pixel(int x, int y) override { return planes_[0].pixel(x, y); }
  const float* constFloatData() const override { return planes_[0].constFloatData(); }
  const float* constFloatPixel(int x, int y) const override {
    return planes_[0].constFloatPixel(x, y);
  }
  float* floatData() override { return planes_[0].floatData(); }
  float* floatPixel(int x, int y) override { return planes_[0].floatPixel(x, y); }

  std::unique_ptr<BaseImage> clone() const override;
  std::unique_ptr<BaseImage> detach() override;
  std::unique_ptr<BaseImage> newImage(int width, int height) const override;
  std::unique_ptr<BaseImage> newEmpty() const override;
  int kind() const override;
  const char* kindName() const override;

  // 0xFF000000 + (p0 << 16) + (p1 << 8) + p2 of the truncated samples.
  int displayInto(uint32_t* argb) const override;
  std::unique_ptr<uint32_t[]> display(int& width, int& height) const override;

  // Mean of the three planes' entropies.
  float entropy() const override;
  // Sum over the planes of (trunc(this) - trunc(other))^2 over 3 * size.
  float mse(const BaseImage& other) const override;
  // Sum of the three planes' sums of absolute differences.
  float meanAbsDiff(const BaseImage& other) const override;

  FloatColorImage& quantizeRound(int step) override;
  FloatColorImage& quantizeSigned(int step, int deadZone) override;
  FloatColorImage& quantizeHue(int degrees) override;
  FloatColorImage& quantize(int step, int toCentre) override;
  FloatColorImage& threshold(int level, int value) override;
  FloatColorImage& invert() override;
  FloatColorImage& wrapShift(int dx, int dy) override;
  FloatColorImage& shiftScale(float offset, float factor) override;
  FloatColorImage& stretch() override;
  FloatColorImage& equalizeDithered() override;
  FloatColorImage& equalize() override;
  FloatColorImage& gamma(float exponent) override;
  FloatColorImage& gammaUnclamped(float exponent) override;
  FloatColorImage& negate() override;
  FloatColorImage& reciprocal() override;
  FloatColorImage& addNoise(int count, float amplitude) override;

  FloatColorImage& crop(int x, int y, int width, int height) override;
  FloatColorImage& circleCrop(int background) override;
  std::unique_ptr<BaseImage> cropped(int x, int y, int width, int height) const override;
  FloatColorImage& tile4(const BaseImage& topLeft, const BaseImage& topRight,
                         const BaseImage& bottomLeft, const BaseImage& bottomRight) override;
  FloatColorImage& paste(const BaseImage& source, int x, int y, float alpha) override;
  FloatColorImage& pasteDisc(const BaseImage& source, int x, int y, float alpha) override;
  FloatColorImage& pasteDiamond(const BaseImage& source, int x, int y, float alpha) override;
  FloatColorImage& joinHorizontal(const BaseImage& left, const BaseImage& right) override;
  FloatColorImage& joinVertical(const BaseImage& top, const BaseImage& bottom) override;
  FloatColorImage& scaleToSize(int size) override;
  FloatColorImage& resize(int width, int height) override;
  FloatColorImage& scale(float factorX, float factorY) override;
  FloatColorImage& subsample(int stepX, int stepY) override;
  FloatColorImage& resizeNearest(int width, int height) override;
  FloatColorImage& shrinkNearest(int size) override;
  FloatColorImage& upsampleZeros(int factorX, int factorY) override;
  FloatColorImage& upsampleReplicate(int factorX, int factorY) override;
  FloatColorImage& fitInto(int width, int height, int background) override;
  FloatColorImage& transpose() override;
  FloatColorImage& flipVertical() override;
  FloatColorImage& flipHorizontal() override;

  FloatColorImage& erode(int size) override;
  FloatColorImage& dilate(int size) override;
  FloatColorImage& median(int size) override;
  FloatColorImage& blur(int size) override;
  FloatColorImage& padMirror(int dx, int dy) override;
  FloatColorImage& padEdgeRows(int count) override;
  FloatColorImage& convolve(const float* kernel, int kernelWidth, int kernelHeight) override;

  int sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low, BaseImage& high,
                    float gain, int offset) const override;
  int sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low, BaseImage& high,
                     float gain, int offset, int mode) const override;
  int inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a, BaseImage& b,
                           float gain, int offset, int mode) const override;
  FloatColorImage& interleaveColumns(const BaseImage& odd, const BaseImage& even) override;
  FloatColorImage& interleaveRows(const BaseImage& odd, const BaseImage& even) override;
  int splitColumns(BaseImage& odd, BaseImage& even) const override;
  int splitRows(BaseImage& odd, BaseImage& even) const override;
  FloatColorImage& haarView() override;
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

 private:
  // Applies op to the three planes in order; the operations that work plane
  // by plane return this image.
  template <class Op>
  FloatColorImage& eachPlane(Op op) {
    for (FloatGrayImage& p : planes_) op(p);
    return *this;
  }

  FloatGrayImage planes_[3];
};

// out = offset + wy * plane 1 + wx * plane 0 + wz * plane 2 per sample, held
// to 0..255 but not truncated; the luminance is (0.3, 0.6, 0.1, 0).
void weightedPlaneSum(const FloatColorImage& image, FloatGrayImage& out, float wx, float wy,
                      float wz, float offset);

}  // namespace orlix
