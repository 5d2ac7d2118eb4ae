/*
 * Owns the sample buffer of a one-plane byte image and keeps its size fields in step with it.
 * Sized constructors go through allocate, which checks the dimensions and hands over to Allocdata
 * for the buffer; copies set the fields first and then call Allocdata themselves. Moves take the
 * buffer and empty the source through Freedata. The free functions at the end work on a private
 * copy or a dithered result and move it into the output image.
 */
#include "image/gray_image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "image/color_image.h"

namespace orlix {

namespace {

// The weighted sum of three bytes lies in 0 .. 255 (within rounding of 255),
// so clampToByte is the truncation: written so, the loop runs on vector lanes
// with the same float steps, 256 bits wide where the processor has them.
inline void luminanceBody(const uint8_t* __restrict p0, const uint8_t* __restrict p1, const uint8_t* __restrict p2,
                          int n, uint8_t* __restrict out) {
  for (int i = 0; i < n; ++i) {
    // Samples 10, 20 and 35 give 3 + 12 + 3.5 = 18.5, stored as 18.
    const float v = 0.3f * static_cast<float>(p0[i]) + 0.6f * static_cast<float>(p1[i]) + 0.1f * static_cast<float>(p2[i]);
    out[i] = static_cast<uint8_t>(static_cast<int>(v));
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The body is compiled here with AVX2 instructions, which fault on a processor without them, so
// calls must stay behind the check in luminanceOf.
__attribute__((target("avx2"))) void luminanceAvx2(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int n,
                                                   uint8_t* out) {
  luminanceBody(p0, p1, p2, n, out);
}
#endif

void luminanceOf(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int n, uint8_t* out) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // Static, so the processor is asked once, on the first call.
  static const bool wide = __builtin_cpu_supports("avx2") != 0;
  if (wide) {
    luminanceAvx2(p0, p1, p2, n, out);
    return;
  }
#endif
  luminanceBody(p0, p1, p2, n, out);
}

}  // namespace

GrayImage::GrayImage() = default;

GrayImage::GrayImage(int width, int height) {
  // maxValue_ is set after allocate because a refused size runs Freedata, which zeroes it. Inside
  // a constructor the virtual call reaches this class's allocate, even when a derived object is
  // being built.
  allocate(width, height);
  maxValue_ = 255;
}

GrayImage::GrayImage(int width, int height, int fill) {
  // Only the low byte counts: a fill of 300 stores 44.
  if (allocate(width, height)) std::memset(buffer_.get(), fill & 0xFF, static_cast<size_t>(size_));
  maxValue_ = 255;
}

GrayImage::GrayImage(int width, int height, const uint8_t* samples) {
  if (allocate(width, height) && samples != nullptr) {
    std::memcpy(buffer_.get(), samples, static_cast<size_t>(size_));
  }
  maxValue_ = 255;
}

GrayImage::GrayImage(const BaseImage& other) {
  const uint8_t* src = other.constData();
  if (src == nullptr || other.size() <= 0) return;
  // The dimensions must be in place before Allocdata, which compares their product with the count
  // and turns the image into a single row when they differ.
  height_ = other.height();
  width_ = other.width();
  maxValue_ = other.maxValue();
  size_ = other.size();
  reservedValue_ = other.reservedValue();
  if (Allocdata(size_)) std::memcpy(buffer_.get(), src, static_cast<size_t>(size_));
}

GrayImage::GrayImage(const GrayImage& other) : BaseImage() {
  // An empty source leaves the default fields, so its maxValue is not carried over.
  if (other.buffer_ == nullptr || other.size_ <= 0) return;
  copyAttributes(other);
  if (Allocdata(size_)) std::memcpy(buffer_.get(), other.buffer_.get(), static_cast<size_t>(size_));
}

GrayImage::GrayImage(GrayImage&& other) noexcept : BaseImage() {
  // The fields have to be read before Freedata clears them in the source.
  copyAttributes(other);
  buffer_ = std::move(other.buffer_);
  // Not the virtual form: a palette source keeps its palette for the caller
  // that moves it next.
  other.GrayImage::Freedata();
}

GrayImage::GrayImage(const GrayImage& other, int x, int y, int width, int height) {
  // Clipped to the other image on every side, so no sample outside it is read.
  if (x < 0) {
    // The part left of the edge comes off the width before x is reset: x = -2 with width 5 becomes
    // x = 0 with width 3.
    width += x;
    x = 0;
  }
  if (y < 0) {
    height += y;
    y = 0;
  }
  width = std::min(width, other.width_ - x);
  height = std::min(height, other.height_ - y);
  maxValue_ = other.maxValue_;
  // A rectangle wholly outside the source ends here as an empty image that still has the source's
  // maxValue.
  if (width <= 0 || height <= 0 || other.buffer_ == nullptr || !allocate(width, height)) return;
  maxValue_ = other.maxValue_;
  for (int row = 0; row < height; ++row) {
    // Rows are copied singly because the source rows lie other.width_ apart and the new ones width
    // apart.
    std::memcpy(buffer_.get() + static_cast<int64_t>(row) * width, other.constPixel(x, y + row),
                static_cast<size_t>(width));
  }
}

GrayImage::GrayImage(const ColorImage& color) {
  if (!color.hasPixels() || !allocate(color.width(), color.height())) {
    maxValue_ = 255;
    return;
  }
  maxValue_ = 255;
  // All three planes must hold at least size_ samples, since only the first dimensions of the
  // colour image are consulted.
  luminanceOf(color.plane(0).constData(), color.plane(1).constData(), color.plane(2).constData(), size_,
              buffer_.get());
}

GrayImage::~GrayImage() = default;

GrayImage& GrayImage::operator=(const GrayImage& other) { return assign(other); }

GrayImage& GrayImage::operator=(GrayImage&& other) noexcept {
  // Without this test a self-move would reach Freedata and lose the samples.
  if (&other == this) return *this;
  copyAttributes(other);
  buffer_ = std::move(other.buffer_);
  other.GrayImage::Freedata();
  return *this;
}

GrayImage& GrayImage::assign(const BaseImage& other) {
  if (&other == this) return *this;
  const uint8_t* src = other.constData();
  if (!allocateLike(other)) return *this;
  maxValue_ = other.maxValue();
  // The count must match before copying, so memcpy stays inside both buffers; otherwise only
  // maxValue is taken over.
  if (src != nullptr && other.size() == size_) {
    std::memcpy(buffer_.get(), src, static_cast<size_t>(size_));
  }
  return *this;
}

void GrayImage::moveAssignTo(GrayImage& target) {
  if (&target == this) return;
  target = std::move(*this);
}

// Until the caller also supplies a buffer, size_ may not describe the one held here.
void GrayImage::copyAttributes(const GrayImage& other) {
  height_ = other.height_;
  width_ = other.width_;
  maxValue_ = other.maxValue_;
  size_ = other.size_;
  reservedValue_ = other.reservedValue_;
}

GrayImage& GrayImage::fill(int value) {
  if (buffer_ == nullptr) {
    size_ = height_ = width_ = 0;
    return *this;
  }
  std::memset(buffer_.get(), value & 0xFF, static_cast<size_t>(size_));
  return *this;
}

// reservedValue_ survives, while maxValue_ drops to 0 and must be set again by whoever reuses the
// image.
void GrayImage::Freedata() {
  buffer_.reset();
  height_ = width_ = maxValue_ = size_ = 0;
}

bool GrayImage::allocate(int width, int height) {
  const int64_t count = planeSampleCount(width, height);
  if (count < 1 || count > kMaxBytePlaneSamples) {
    // Refused before anything is stored, so a wrapped product never sizes a buffer.
    Freedata();
    reportRefusedSize(count, false);
    return false;
  }
  // Stored before Allocdata so that its product check passes and the shape is kept.
  width_ = width;
  height_ = height;
  size_ = static_cast<int>(count);
  return Allocdata(count);
}

// Replaces the buffer with count uninitialised samples; the old contents are lost. On a 4 x 3
// image a count of 12 keeps the shape, while 10 makes it 10 x 1.
bool GrayImage::Allocdata(int64_t count) {
  if (count < 1 || count > kMaxBytePlaneSamples) {
    Freedata();
    reportRefusedSize(count, false);
    return false;
  }
  // Released first, so the old and new buffers are never held together.
  buffer_.reset();
  try {
    buffer_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    // The fields are cleared before throwing, so a caller that catches the error finds an empty
    // image and not sizes without a buffer.
    Freedata();
    throw ImageAllocError("GrayImage::Allocdata failed\n");
  }
  size_ = static_cast<int>(count);
  // A count that is not width x height becomes one row, so that the size
  // every loop trusts always matches the buffer.
  if (static_cast<int64_t>(width_) * height_ != count) {
    width_ = size_;
    height_ = 1;
  }
  return true;
}

std::unique_ptr<BaseImage> GrayImage::clone() const { return std::make_unique<GrayImage>(*this); }

std::unique_ptr<BaseImage> GrayImage::detach() {
  return std::make_unique<GrayImage>(std::move(*this));
}

std::unique_ptr<BaseImage> GrayImage::newImage(int width, int height) const {
  return std::make_unique<GrayImage>(width, height);
}

std::unique_ptr<BaseImage> GrayImage::newEmpty() const { return std::make_unique<GrayImage>(); }

int GrayImage::kind() const { return kKindGray; }
const char* GrayImage::kindName() const { return "GRAYIMAGE"; }

int GrayImage::displayInto(uint32_t* argb) const {
  if (argb == nullptr || !hasPixels() || buffer_ == nullptr) return 0;
  const uint8_t* src = buffer_.get();
  // The multiplication repeats the sample in red, green and blue: 0x80 gives 0xFF808080. Even 255
  // yields only 0xFFFFFF, so nothing carries into the alpha byte. The caller's array needs room
  // for size_ entries.
  for (int i = 0; i < size_; ++i) argb[i] = 0xFF000000u + src[i] * 0x010101u;
  return size_;
}

std::unique_ptr<uint32_t[]> GrayImage::display(int& width, int& height) const {
  // Both dimensions are reported even when the result is null.
  width = width_;
  height = height_;
  if (!hasPixels() || buffer_ == nullptr) return nullptr;
  std::unique_ptr<uint32_t[]> argb;
  try {
    argb = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(size_));
  } catch (const std::bad_alloc&) {
    throw ImageAllocError("new failed in GrayImage::display\n");
  }
  // A virtual call, so a derived class that overrides displayInto supplies its own colours here.
  displayInto(argb.get());
  return argb;
}

// --- Copy utilities ---

GrayImage& thresholdCopy(GrayImage& out, const GrayImage& source, int level) {
  // Working on a copy lets out and source be the same image, and leaves out untouched if the
  // operation throws. The other copy functions below follow the same pattern.
  GrayImage copy(source);
  copy.threshold(level, 255);
  out = std::move(copy);
  return out;
}

GrayImage& binarize(const GrayImage& source, GrayImage& out, int useDither, int stretchFirst) {
  // With offset 0 and scale 1 this is the plain mean; 127.9 becomes level 127.
  if (!useDither) return thresholdCopy(out, source, static_cast<int>(source.mean(0.0f, 1.0f)));
  std::unique_ptr<BaseImage> dithered = source.dither(1, stretchFirst);
  // The move needs a GrayImage, but dither returns a base pointer. A null result or another kind
  // fails the cast and empties out.
  if (auto* gray = dynamic_cast<GrayImage*>(dithered.get())) {
    out = std::move(*gray);
  } else {
    out.Freedata();
  }
  return out;
}

GrayImage& quantizedCopy(GrayImage& out, const GrayImage& source, int step) {
  GrayImage copy(source);
  copy.quantizeRound(step);
  out = std::move(copy);
  return out;
}

GrayImage& hueQuantizedCopy(GrayImage& out, const GrayImage& source, int degrees) {
  GrayImage copy(source);
  copy.quantizeHue(degrees);
  out = std::move(copy);
  return out;
}

GrayImage& paddedCopy(GrayImage& out, const GrayImage& source, int dx, int dy) {
  GrayImage copy(source);
  copy.padMirror(dx, dy);
  out = std::move(copy);
  return out;
}

GrayImage& convolve3x3Offset(GrayImage& out, const GrayImage& source, const float* kernel) {
  GrayImage copy(source);
  // The kernel must supply nine values. The offset puts a zero response at mid-grey, so a response
  // of -28 corresponds to 100.
  copy.convolveOffset(kernel, 3, 3, 128);
  out = std::move(copy);
  return out;
}

}  // namespace orlix
