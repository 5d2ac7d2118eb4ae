/*
 * Holds one plane of float samples in a single owned buffer, row after row, and carries out
 * allocation, copying, display, statistics, point operations and conversion to bytes on it. Sizes
 * pass through allocate and Allocdata, which refuse counts out of range, while checkAllocation
 * reports an absent buffer and zeroes the size so that later loops find nothing to walk. Point
 * operations change the samples in place and return the image for chaining. Several of them first
 * truncate a sample to a level 0..255 and look it up in a table. The random operations share one
 * generator, so the order of draws is part of their result.
 */
#include "image/float_gray_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "image/float_color_image.h"
#include "image/gray_image.h"
#include "image/ops/pixel_helpers.h"
#include "platform/msvc_random.h"

namespace orlix {

namespace {

// 1/255 as the float the point operations scale by.
constexpr float kByteScale = 0.003921569f;

// The samples are uninitialised, so callers must write each one before reading it. Exhaustion
// gives null instead of an exception.
std::unique_ptr<float[]> newSamples(int64_t count) {
  return std::unique_ptr<float[]>(new (std::nothrow) float[static_cast<size_t>(count)]);
}

// Replaces every sample v by table[level(v)].
void applyLevelTable(FloatGrayImage& image, const float table[256]) {
  // floatLevel keeps the low eight bits of the truncated sample, so the index stays inside the
  // table but samples outside 0..255 wrap: 300.7 reads entry 44 and -1.0 reads entry 255.
  float* p = image.floatData();
  const int n = image.size();
  for (int i = 0; i < n; ++i) p[i] = table[floatLevel(p[i])];
}

}  // namespace

// --- Construction and copies ---

FloatGrayImage::FloatGrayImage() = default;

FloatGrayImage::FloatGrayImage(int width, int height) {
  // No allocation report here, but an exhausted buffer never leaves a size
  // that promises samples.
  if (!allocate(width, height)) size_ = height_ = width_ = 0;
}

// The result of allocate can be ignored here because both a refused size and an exhausted heap
// leave the buffer null, which checkAllocation catches.
FloatGrayImage::FloatGrayImage(int width, int height, float fill) {
  allocate(width, height);
  if (!checkAllocation()) return;
  std::fill(buffer_.get(), buffer_.get() + size_, fill);
}

// Converts bytes to scaled floats: with offset 128 and scale 0.5, byte 200 becomes 36. A source
// without byte data, such as another float image, leaves this image empty. The sizes are stored
// before Allocdata, which does not set them, so that a failure message can name them.
FloatGrayImage::FloatGrayImage(const BaseImage& bytes, float offset, float scale) {
  const uint8_t* src = bytes.size() > 0 ? bytes.constData() : nullptr;
  if (src == nullptr) return;
  height_ = bytes.height();
  width_ = bytes.width();
  maxValue_ = bytes.maxValue();
  size_ = bytes.size();
  reservedValue_ = bytes.reservedValue();
  Allocdata(size_);
  if (!checkAllocation()) return;
  float* out = buffer_.get();
  for (int i = 0; i < size_; ++i) out[i] = scale * (static_cast<float>(src[i]) - offset);
}

FloatGrayImage::FloatGrayImage(const FloatGrayImage& other) : BaseImage() {
  // An empty source gives an empty copy without a refusal message.
  if (!other.usable()) return;
  copyAttributes(other);
  Allocdata(size_);
  if (!checkAllocation()) return;
  std::memcpy(buffer_.get(), other.buffer_.get(), sizeof(float) * static_cast<size_t>(size_));
}

// The three planes are mixed into this one with weights 0.3, 0.6 and 0.1: samples 100, 200 and 50
// give 30 + 120 + 5 = 155.
FloatGrayImage::FloatGrayImage(const FloatColorImage& color) {
  weightedPlaneSum(color, *this, 0.3f, 0.6f, 0.1f, 0.0f);
}

FloatGrayImage::FloatGrayImage(const FloatGrayImage& source, int x, int y, int width, int height) {
  // Clipped on every side, so no sample outside the source is read.
  if (x < 0) {
    // A negative origin takes its overhang off the width: x = -5 with width 20 becomes x = 0 with
    // width 15. A rectangle wholly outside ends with a side below 1, which allocate refuses,
    // leaving the image empty.
    width += x;
    x = 0;
  }
  if (y < 0) {
    height += y;
    y = 0;
  }
  width = std::min(width, source.width_ - x);
  height = std::min(height, source.height_ - y);
  if (!source.usable() || !allocate(width, height)) return;
  for (int row = 0; row < height; ++row) {
    // Copied row by row because the source rows are source.width_ apart while the rows here are
    // packed at the clipped width.
    std::memcpy(floatPixel(0, row), source.constFloatPixel(x, y + row),
                sizeof(float) * static_cast<size_t>(width));
  }
}

FloatGrayImage::FloatGrayImage(FloatGrayImage&& other) noexcept : BaseImage() {
  copyAttributes(other);
  buffer_ = std::move(other.buffer_);
  // Must come after the attributes are copied, since it zeroes the source's size; a moved-from
  // image then never promises samples it no longer has.
  other.Freedata();
}

FloatGrayImage::~FloatGrayImage() = default;

FloatGrayImage& FloatGrayImage::operator=(const FloatGrayImage& other) {
  // Without this test allocate would drop the very buffer that is about to be copied.
  if (&other == this) return *this;
  if (!other.usable()) {
    Freedata();
    return *this;
  }
  allocate(other.width_, other.height_);
  maxValue_ = other.maxValue_;
  if (!checkAllocation()) return *this;
  std::memcpy(buffer_.get(), other.buffer_.get(), sizeof(float) * static_cast<size_t>(size_));
  return *this;
}

FloatGrayImage& FloatGrayImage::operator=(FloatGrayImage&& other) noexcept {
  // A self-move would otherwise end in Freedata and lose the samples.
  if (&other == this) return *this;
  copyAttributes(other);
  buffer_ = std::move(other.buffer_);
  other.Freedata();
  return *this;
}

void FloatGrayImage::copyAttributes(const FloatGrayImage& other) {
  height_ = other.height_;
  width_ = other.width_;
  maxValue_ = other.maxValue_;
  size_ = other.size_;
  reservedValue_ = other.reservedValue_;
}

// Takes over the samples and size of a finished result but keeps this image's maxValue_ and
// reservedValue_. That is why the failure branch clears the fields itself: Freedata would also
// zero maxValue_.
void FloatGrayImage::replaceSamples(FloatGrayImage&& result) {
  if (!result.usable()) {
    buffer_.reset();
    height_ = width_ = size_ = 0;
    return;
  }
  height_ = result.height_;
  width_ = result.width_;
  size_ = result.size_;
  buffer_ = std::move(result.buffer_);
  result.Freedata();
}

// Turns a missing buffer into a consistent empty image. The message is printed before the size is
// zeroed so that it can show the dimensions still stored.
bool FloatGrayImage::checkAllocation() {
  if (buffer_ != nullptr) return true;
  std::fprintf(stderr, "failed FloatGrayImage new float[]\n       width = %d height = %d\n", width_,
               height_);
  std::fflush(stderr);
  size_ = height_ = width_ = 0;
  return false;
}

// --- Allocation and access ---

FloatGrayImage& FloatGrayImage::fill(int value) {
  // Unlike the other point operations, which return silently, filling an image without a buffer
  // prints the allocation message.
  if (!checkAllocation()) return *this;
  std::fill(buffer_.get(), buffer_.get() + size_, static_cast<float>(value));
  return *this;
}

void FloatGrayImage::Freedata() {
  buffer_.reset();
  // reservedValue_ is left as it was; maxValue_ does go back to 0.
  height_ = width_ = maxValue_ = size_ = 0;
}

// A false result has two forms. A refused size leaves the image empty, but an exhausted heap
// leaves the new width, height and size in place with no buffer, so the caller must run
// checkAllocation or zero the size itself.
bool FloatGrayImage::allocate(int width, int height) {
  const int64_t count = planeSampleCount(width, height);
  if (count < 1 || count > kMaxFloatPlaneSamples) {
    // Refused before anything is stored: a wrapped product never sizes a buffer.
    Freedata();
    reportRefusedSize(count, true);
    return false;
  }
  width_ = width;
  height_ = height;
  size_ = static_cast<int>(count);
  return Allocdata(count);
}

// Replaces the buffer without touching the size on success, so size_ must already equal count or
// be set to it. The old buffer is released first, which avoids holding two planes at once but
// loses the old samples even when the new allocation fails.
bool FloatGrayImage::Allocdata(int64_t count) {
  buffer_.reset();
  if (count < 1 || count > kMaxFloatPlaneSamples) {
    Freedata();
    reportRefusedSize(count, true);
    return false;
  }
  // Exhaustion leaves the buffer absent; the callers' allocation check reports it.
  buffer_ = newSamples(count);
  return buffer_ != nullptr;
}

// Float samples have no byte view, so callers must be ready for null.
const uint8_t* FloatGrayImage::constData() const {
  std::fputs("Error, ask FloatGrayImage for unsigned char\n", stderr);
  std::fflush(stderr);
  return nullptr;
}

const uint8_t* FloatGrayImage::constPixel(int, int) const { return nullptr; }

uint8_t* FloatGrayImage::data() {
  std::fputs("Error, ask FloatGrayImage for unsigned char\n", stderr);
  std::fflush(stderr);
  return nullptr;
}

uint8_t* FloatGrayImage::pixel(int, int) { return nullptr; }

const float* FloatGrayImage::constFloatPixel(int x, int y) const {
  if (buffer_ == nullptr) return nullptr;
  // Coordinates are not checked against the size. In a plane 640 wide, (3, 2) is sample 1283; the
  // product is formed in 64 bits so that it cannot overflow an int.
  return buffer_.get() + static_cast<int64_t>(y) * width_ + x;
}

float* FloatGrayImage::floatPixel(int x, int y) {
  if (buffer_ == nullptr) return nullptr;
  return buffer_.get() + static_cast<int64_t>(y) * width_ + x;
}

// --- Identity ---

std::unique_ptr<BaseImage> FloatGrayImage::clone() const {
  return pixel::makeOrNull<FloatGrayImage>(*this);
}

// The new image takes the buffer over through the move constructor, so no samples are copied and
// this one is left empty.
std::unique_ptr<BaseImage> FloatGrayImage::detach() {
  return pixel::makeOrNull<FloatGrayImage>(std::move(*this));
}

std::unique_ptr<BaseImage> FloatGrayImage::newImage(int width, int height) const {
  return pixel::makeOrNull<FloatGrayImage>(width, height);
}

std::unique_ptr<BaseImage> FloatGrayImage::newEmpty() const { return pixel::makeOrNull<FloatGrayImage>(); }

int FloatGrayImage::kind() const { return kKindFloatGray; }

const char* FloatGrayImage::kindName() const { return "FloatGrayImage"; }

// --- Display ---

namespace {

// Samples outside 0..255 are shown at the nearest end rather than as the
// colour their wrapped bits would make.
uint32_t greyPixel(float v) {
  const int c = std::clamp(pixel::truncSaturated(v), 0, 255);
  // Multiplying by 0x10101 repeats the level in the three colour bytes: 0x80 gives 0xFF808080.
  return 0xFF000000u + static_cast<uint32_t>(c) * 0x10101u;
}

}  // namespace

// The caller's array must have room for size() pixels; the return value is the number written.
int FloatGrayImage::displayInto(uint32_t* argb) const {
  if (argb == nullptr || !usable()) return 0;
  for (int i = 0; i < size_; ++i) argb[i] = greyPixel(buffer_[i]);
  return size_;
}

// Null means an empty image, in which case width and height are not written; running out of memory
// throws instead.
std::unique_ptr<uint32_t[]> FloatGrayImage::display(int& width, int& height) const {
  if (!usable()) return nullptr;
  width = width_;
  height = height_;
  std::unique_ptr<uint32_t[]> argb(new (std::nothrow) uint32_t[static_cast<size_t>(size_)]);
  if (argb == nullptr) throw ImageAllocError("new failed in GrayImage::display\n");
  displayInto(argb.get());
  return argb;
}

// --- Statistics ---

int floatLevel(float v) { return pixel::truncSaturated(v) & 0xFF; }

void floatGrayHistogram(const FloatGrayImage& image, float bins[256]) {
  std::fill(bins, bins + 256, 0.0f);
  if (!image.usable()) return;
  const float* p = image.constFloatData();
  for (int i = 0; i < image.size(); ++i) bins[floatLevel(p[i])] += 1.0f;
}

float FloatGrayImage::entropy() const {
  float bins[256];
  floatGrayHistogram(*this, bins);
  return histogramEntropy(bins, static_cast<float>(usable() ? size_ : 0));
}

// A result of 0 can also mean that nothing was compared, because the kinds differ or a buffer is
// missing; -1 marks unequal dimensions. Samples are truncated before subtracting, so 10.9 against
// 8.2 contributes (10 - 8)^2 = 4.
float FloatGrayImage::mse(const BaseImage& other) const {
  if (!sameKind(other)) return 0.0f;
  if (other.width() != width_ || other.height() != height_ || other.size() != size_) {
    return -1.0f;
  }
  const float* b = other.constFloatData();
  if (!usable() || b == nullptr) return 0.0f;
  const float* a = buffer_.get();
  // Sums over every sample are kept in double: a float sum stops growing by
  // small terms once it passes 2^24.
  double sum = 0.0;
  for (int i = 0; i < size_; ++i) {
    // Widened to 64 bits because two samples near opposite ends of the int range differ by more
    // than an int can hold.
    const int64_t d =
        static_cast<int64_t>(pixel::truncSaturated(a[i])) - pixel::truncSaturated(b[i]);
    sum += static_cast<double>(d * d);
  }
  return static_cast<float>(sum / static_cast<double>(size_));
}

// Returns the sum of the absolute differences, not divided by the sample count. The samples keep
// their fractions here, unlike in mse.
float FloatGrayImage::meanAbsDiff(const BaseImage& other) const {
  if (!sameKind(other)) return 0.0f;
  const float* b = other.constFloatData();
  if (!usable() || b == nullptr) return 0.0f;
  // Only the samples both images have are compared.
  const int n = std::min(size_, other.size());
  const float* a = buffer_.get();
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += std::fabs(static_cast<double>(b[i]) - a[i]);
  return static_cast<float>(sum);
}

float FloatGrayImage::mean(float offset, float scale) const {
  if (!usable()) return 0.0f;
  // Summed in float, in sample order: the wavelet descriptor reproduces
  // these bits, and catalogs hold descriptors made with them.
  float sum = 0.0f;
  for (int i = 0; i < size_; ++i) sum += buffer_[i];
  return (sum / static_cast<float>(size_) - offset) * scale;
}

float floatGrayVariance(const FloatGrayImage& image, float offset, float scale) {
  const int n = image.usable() ? image.size() : 0;
  // With fewer than two samples the divisor n - 1 below would be zero or negative.
  if (n < 2) return 0.0f;
  const float m = image.mean(offset, scale);
  const float* p = image.constFloatData();
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float d = scale * (p[i] - offset);
    sum += d * d;
  }
  return sum / static_cast<float>(n - 1) - m * m;
}

float floatGrayMin(const FloatGrayImage& image) {
  // Starting at 255 means the result never exceeds 255, which is also the answer for an empty
  // image.
  float lo = 255.0f;
  const float* p = image.constFloatData();
  if (image.usable()) {
    for (int i = 0; i < image.size(); ++i) lo = std::min(lo, p[i]);
  }
  return lo;
}

float floatGrayMax(const FloatGrayImage& image) {
  // Starting at 0 means the result is never negative: samples from -5 to -1 give 0.
  float hi = 0.0f;
  const float* p = image.constFloatData();
  if (image.usable()) {
    for (int i = 0; i < image.size(); ++i) hi = std::max(hi, p[i]);
  }
  return hi;
}

void addInto(const FloatGrayImage& source, FloatGrayImage& target) {
  // Compares sample counts, not shapes. A source with too few samples leaves the target untouched
  // instead of partly summed.
  if (!target.usable() || !source.usable() || source.size() < target.size()) return;
  const float* s = source.constFloatData();
  float* t = target.floatData();
  for (int i = 0; i < target.size(); ++i) t[i] += s[i];
}

void scaleSamples(FloatGrayImage& image, float factor) {
  if (!image.usable()) return;
  float* p = image.floatData();
  for (int i = 0; i < image.size(); ++i) p[i] *= factor;
}

// --- Point operations ---

FloatGrayImage& FloatGrayImage::quantizeRound(int step) {
  if (step < 2 || !usable()) return *this;
  const int half = step / 2;
  float t[256];
  for (int i = 0; i < 256; ++i) {
    if (i < half) {
      t[i] = 0.0f;
    } else if (i <= 255 - half) {
      // Rounds to the nearest multiple: with step 10, level 27 gives 10 * ((27 + 5) / 10) = 30.
      // The branch condition keeps i + half at or below 255, so no multiple passes 255.
      t[i] = static_cast<float>(step * ((i + half) / step));
    } else {
      t[i] = 255.0f;
    }
  }
  applyLevelTable(*this, t);
  return *this;
}

FloatGrayImage& FloatGrayImage::quantizeSigned(int step, int) {
  // A step below 1 has no bins.
  if (step < 1 || !usable()) return *this;
  const float s = static_cast<float>(step);
  float* p = buffer_.get();
  for (int i = 0; i < size_; ++i) {
    // Truncation toward zero makes the bin around 128 twice as wide as the others. With step 10,
    // samples between 118 and 138 become 128, 145 becomes 138 and 110 becomes 118.
    const float q = s * static_cast<float>(pixel::truncSaturated((p[i] - 128.0f) / s)) + 128.0f;
    p[i] = q >= 255.0f ? 255.0f : (q <= 0.0f ? 0.0f : q);
  }
  return *this;
}

FloatGrayImage& FloatGrayImage::quantizeHue(int degrees) {
  if (degrees < 2 || !usable()) return *this;
  float t[361];
  const float w = static_cast<float>(degrees);
  for (int d = 0; d <= 360; ++d) {
    const float q = w * static_cast<float>(static_cast<int>(static_cast<float>(d) / w));
    // 360 degrees is the same hue as 0, so a full turn folds back to 0.
    t[d] = q >= 360.0f ? 0.0f : q;
  }
  float* p = buffer_.get();
  for (int i = 0; i < size_; ++i) {
    // Samples outside 0..255 are read at the nearest end of the hue circle's table.
    const int index = std::clamp(pixel::truncSaturated(p[i] * 1.4117647f), 0, 360);
    // The two factors convert 0..255 to degrees and back. With degrees = 30, sample 100 becomes
    // 141, falls to 120 in the table and is stored as about 85.
    p[i] = t[index] * 0.7083333f;
  }
  return *this;
}

FloatGrayImage& FloatGrayImage::quantize(int step, int toCentre) {
  if (step < 2 || !usable()) return *this;
  float t[256];
  for (int i = 0; i < 256; ++i) {
    // For step 10, level 27 becomes the bin centre 5 + 10 * 2 = 25, or the bare bin number 2 when
    // toCentre is 0.
    t[i] = toCentre != 0 ? static_cast<float>(step / 2 + step * (i / step))
                         : std::floor(static_cast<float>(i) / static_cast<float>(step));
  }
  applyLevelTable(*this, t);
  return *this;
}

FloatGrayImage& FloatGrayImage::threshold(int level, int value) {
  if (!usable()) return *this;
  const float lv = static_cast<float>(level);
  const float on = static_cast<float>(value);
  float* p = buffer_.get();
  // A sample equal to the level counts as below it and becomes 0.
  for (int i = 0; i < size_; ++i) p[i] = p[i] <= lv ? 0.0f : on;
  return *this;
}

FloatGrayImage& FloatGrayImage::invert() {
  if (!usable()) return *this;
  float* p = buffer_.get();
  for (int i = 0; i < size_; ++i) p[i] = 255.0f - p[i];
  return *this;
}

FloatGrayImage& FloatGrayImage::negate() { return invert(); }

FloatGrayImage& FloatGrayImage::shiftScale(float offset, float factor) {
  if (!usable()) return *this;
  float* p = buffer_.get();
  for (int i = 0; i < size_; ++i) p[i] = factor * (p[i] - offset);
  return *this;
}

FloatGrayImage& FloatGrayImage::stretch() {
  if (!usable()) return *this;
  const float hi = floatGrayMax(*this);
  const float lo = floatGrayMin(*this);
  if (hi == 255.0f && lo == 0.0f) return *this;
  // Equal ends give an infinite factor, and every sample turns 255.
  const float factor = 255.0f / (hi - lo);
  float* p = buffer_.get();
  // With lo 50 and hi 150 the factor is 2.55, so sample 100 becomes 127.5.
  for (int i = 0; i < size_; ++i) p[i] = clampToByteFloat((p[i] - lo) * factor);
  return *this;
}

namespace {

// Output level of each input level, and the level after it (its span end).
void equalizationLevels(const FloatGrayImage& image, int first[256], int after[256]) {
  float bins[256];
  floatGrayHistogram(image, bins);
  // The number of samples each output level would hold if they were spread evenly.
  const float target = static_cast<float>(image.size()) / 256.0f;
  int level = 0;
  float sum = 0.0f;
  for (int i = 0; i < 256; ++i) {
    first[i] = level;
    sum += bins[i];
    // The remainder carries over to the next input level. With 512 samples the target is 2: five
    // samples at level 0 give first 0 and after 2 with 1 left over, so level 1 starts at 2. The
    // cap at 255 keeps the outputs in byte range.
    while (sum > target && level < 255) {
      sum -= target;
      ++level;
    }
    after[i] = level;
  }
}

}  // namespace

FloatGrayImage& FloatGrayImage::equalize() {
  if (!usable()) return *this;
  int first[256];
  int after[256];
  equalizationLevels(*this, first, after);
  float t[256];
  // Each input level goes to the start of its span, so equal samples stay equal and no random
  // numbers are drawn.
  for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(first[i]);
  applyLevelTable(*this, t);
  return *this;
}

FloatGrayImage& FloatGrayImage::equalizeDithered() {
  if (!usable()) return *this;
  int first[256];
  int after[256];
  equalizationLevels(*this, first, after);
  float* p = buffer_.get();
  for (int i = 0; i < size_; ++i) {
    const int level = floatLevel(p[i]);
    const int span = after[level] - first[level];
    if (span <= 1) {
      p[i] = static_cast<float>(first[level]);
    } else {
      const int r = drawRandom();
      // The draw has 15 bits, so the shift yields 0..span - 1: a span of 4 and a draw of 20000 add
      // 2. Draws happen just for spans above 1, so the sequence used depends on the samples.
      p[i] = static_cast<float>(first[level] + ((r * span) >> 15));
    }
  }
  return *this;
}

FloatGrayImage& FloatGrayImage::gamma(float exponent) {
  if (!usable()) return *this;
  float* p = buffer_.get();
  for (int i = 0; i < size_; ++i) {
    // Works on the sample as a fraction of 255: with exponent 2, 127.5 becomes 0.25 of the range,
    // about 63.75.
    p[i] = clampToByteFloat(std::pow(p[i] * kByteScale, exponent) / kByteScale);
  }
  return *this;
}

FloatGrayImage& FloatGrayImage::gammaUnclamped(float exponent) {
  if (!usable()) return *this;
  float* p = buffer_.get();
  // Results may exceed 255: with exponent 2, sample 510 gives about 1020. It multiplies by 255
  // where gamma divides by kByteScale, so the two can differ in the last bits.
  for (int i = 0; i < size_; ++i) p[i] = std::pow(p[i] * kByteScale, exponent) * 255.0f;
  return *this;
}

FloatGrayImage& FloatGrayImage::reciprocal() {
  if (!usable()) return *this;
  float* p = buffer_.get();
  for (int i = 0; i < size_; ++i) {
    const float x = p[i] * kByteScale;
    // The curve reaches 255 at x = 0.1 and stays there below it, which also keeps zero and
    // negative samples out of the division. Sample 51 (x = 0.2) gives about 127.5.
    p[i] = x <= 0.1f ? 255.0f : 0.1f / x * 255.0f;
  }
  return *this;
}

FloatGrayImage& FloatGrayImage::addNoise(int count, float amplitude) {
  if (!usable()) return *this;
  // Equal arguments give equal noise: the generator restarts from their product.
  const float seed = static_cast<float>(count) * amplitude;
  // The truncated product is the seed, so 100 with 2.5 and 50 with 5.0 both start from 250. Going
  // through int64_t makes a negative product wrap to an unsigned seed in a defined way.
  seedRandom(static_cast<uint32_t>(static_cast<int64_t>(pixel::truncSaturated(seed))));
  float* p = buffer_.get();
  for (int i = 0; i < count; ++i) {
    // Each round takes three draws in the order column, row, strength; changing that order would
    // change the noise that given arguments produce. The same sample may be hit more than once.
    const int r1 = drawRandom();
    const int r2 = drawRandom();
    int x = static_cast<int>(static_cast<float>(r1) / 32768.0f * static_cast<float>(width_));
    int y = static_cast<int>(static_cast<float>(r2) / 32768.0f * static_cast<float>(height_));
    x = std::min(x, width_ - 1);
    y = std::min(y, height_ - 1);
    const int r3 = drawRandom();
    // Maps the draw to -amplitude..amplitude: with amplitude 10, a draw of 24576 gives 0.75 * 2 -
    // 1 = 0.5, hence 5.
    const int noise =
        pixel::truncSaturated(amplitude * (static_cast<float>(r3) / 32768.0f * 2.0f - 1.0f));
    float& s = p[static_cast<int64_t>(y) * width_ + x];
    // A sample that is hit loses its fraction and is held to 0..255, even when the noise is 0; the
    // others keep their real values.
    const int64_t v = static_cast<int64_t>(noise) + pixel::truncSaturated(s);
    s = static_cast<float>(std::clamp<int64_t>(v, 0, 255));
  }
  return *this;
}

// --- Conversion to bytes ---

void floatToBytesPlain(const FloatGrayImage& source, GrayImage& out) {
  // On failure the output is emptied, so a caller never mistakes its earlier contents for the
  // result.
  if (!source.usable() || !out.allocate(source.width(), source.height())) {
    out.Freedata();
    return;
  }
  const float* s = source.constFloatData();
  uint8_t* d = out.data();
  for (int i = 0; i < source.size(); ++i) {
    const float v = s[i];
    // The range is tested before the cast because converting a float outside the byte range is
    // undefined. Fractions are dropped: 200.9 becomes 200.
    d[i] = v < 0.0f ? 0 : (v > 255.0f ? 255 : static_cast<uint8_t>(v));
  }
}

void floatToBytesCentred(const FloatGrayImage& source, GrayImage& out, float scale) {
  if (!source.usable() || !out.allocate(source.width(), source.height())) {
    out.Freedata();
    return;
  }
  const float* s = source.constFloatData();
  uint8_t* d = out.data();
  // Zero lands on mid-grey 128, so signed samples stay visible: with scale 2, -20 becomes 88.
  for (int i = 0; i < source.size(); ++i) d[i] = clampToByte(128.0f + scale * s[i]);
}

// --- Plane factories ---

FloatGrayImage makeFloatPlane(int64_t width, int64_t height) {
  // Both sides are held to INT32_MAX before they are multiplied, so the 64-bit product in the last
  // test cannot overflow.
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ||
      width * height > kMaxFloatPlaneSamples) {
    int64_t count = 0;
    if (width < 0 || height < 0) {
      count = -1;
    } else if (width > 0 && height > 0) {
      const double product = static_cast<double>(width) * static_cast<double>(height);
      // The product is tried in double first, as the integer one could overflow; 9.0e18 lies just
      // below INT64_MAX. This count serves the refusal report alone.
      count = product >= 9.0e18 ? INT64_MAX : width * height;
    }
    reportRefusedSize(count, true);
    return FloatGrayImage();
  }
  FloatGrayImage plane(static_cast<int>(width), static_cast<int>(height));
  // The sizing constructor makes no report when memory runs out, so it is made here; the plane is
  // then returned empty.
  plane.checkAllocation();
  return plane;
}

FloatGrayImage makeFilledFloatPlane(int64_t width, int64_t height, float fill) {
  FloatGrayImage plane = makeFloatPlane(width, height);
  // A refused or failed plane is returned empty and unfilled, so callers must test usable() before
  // reading samples.
  if (plane.usable()) std::fill(plane.floatData(), plane.floatData() + plane.size(), fill);
  return plane;
}

}  // namespace orlix
