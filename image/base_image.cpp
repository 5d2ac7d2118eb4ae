/*
 * Supplies the fallback behaviour of an image: no float samples, drawing and filter calls that
 * change nothing, and kind checks that compare kind() values. Writing to a stream goes through a
 * table of codec hooks, so it depends on a hook being set. The free functions count the samples of
 * a plane and report refused sizes and failed allocations on stderr; a negative count from
 * planeSampleCount is what reportRefusedSize words as negative dimensions.
 */
#include "image/base_image.h"

#include <cstdio>
#include <cstring>

#include "image/image.h"

namespace orlix {

BaseImage::~BaseImage() = default;

bool BaseImage::allocateLike(const BaseImage& other) { return allocate(other.width(), other.height()); }

// Callers must test for null before using a float pointer.
const float* BaseImage::constFloatData() const { return nullptr; }
const float* BaseImage::constFloatPixel(int, int) const { return nullptr; }
float* BaseImage::floatData() { return nullptr; }
float* BaseImage::floatPixel(int, int) { return nullptr; }

int BaseImage::kind() const { return kKindBase; }
const char* BaseImage::kindName() const { return "BASEIMAGE"; }

bool BaseImage::sameKind4(const BaseImage& a, const BaseImage& b, const BaseImage& c,
                          const BaseImage& d) const {
  return sameKind(a) && sameKind(b) && sameKind(c) && sameKind(d);
}

bool BaseImage::sameKind2(const BaseImage& a, const BaseImage& b) const {
  return sameKind(a) && sameKind(b);
}

bool BaseImage::sameKind(const BaseImage& other) const { return other.kind() == kind(); }

// Returns 0 for a null file, an empty picture or an unset hook, otherwise the hook's own result.
// The hook takes its arguments in another order than this method.
int BaseImage::writeStream(std::FILE* file, int type, int quality, int extra) const {
  if (file == nullptr || width() <= 0 || height() <= 0) return 0;
  const ImageCodecHooks& hooks = imageCodecHooks();
  if (hooks.writeStream == nullptr) return 0;
  return hooks.writeStream(type, extra, *this, file, quality);
}

// Returning the image itself keeps chained calls working, but gives no sign that nothing was
// drawn.
BaseImage& BaseImage::smoothBlockEdges(int, int, int) { return *this; }
BaseImage& BaseImage::drawGrid(int, int, int, int) { return *this; }
BaseImage& BaseImage::drawRect(int, int, int, int, int) { return *this; }
BaseImage& BaseImage::fillRect(int, int, int, int, int) { return *this; }
BaseImage& BaseImage::thickenStrokes() { return *this; }
BaseImage& BaseImage::convolve(const float*, int, int) { return *this; }

void reportAllocationFailure(const std::bad_alloc& error) {
  const char* text = error.what();
  std::fputs(text, stderr);
  // The n == 0 test must come first, as text[n - 1] would read out of bounds for an empty message.
  const size_t n = std::strlen(text);
  if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

void reportRefusedSize(int64_t count, bool floatPlane) {
  const char* unit = floatPlane ? " bytes" : " pixels";
  const int64_t limit = floatPlane ? kMaxFloatPlaneSamples : kMaxBytePlaneSamples;
  if (count > limit) {
    std::fprintf(stderr, "Image too large: %lld%s\n", static_cast<long long>(count), unit);
  } else if (count < 0) {
    std::fprintf(stderr, "Negative dimensions: %lld%s\n", static_cast<long long>(count), unit);
  } else if (count == 0 && floatPlane) {
    // Zero is reported for float planes only; a zero byte plane, like a count within the limit,
    // prints nothing.
    std::fputs("Zero dimensions\n", stderr);
  } else {
    return;
  }
  std::fflush(stderr);
}

// Widening before the multiplication keeps 50000 x 50000 = 2500000000 from overflowing int. Two
// negative sides would give a positive product, so -3 x -4 is returned as -12; a zero side gives 0
// whatever the other is.
int64_t planeSampleCount(int width, int height) {
  const int64_t product = static_cast<int64_t>(width) * height;
  if ((width < 0 || height < 0) && product > 0) return -product;
  return product;
}

}  // namespace orlix
