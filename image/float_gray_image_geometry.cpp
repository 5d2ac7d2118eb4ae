// FloatGrayImage geometry, resampling, padding, morphology, convolution and
// row/column access. Operations that change the size build the result in a new
// plane and then take it over; a result of equal size is made the same way.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "image/float_gray_image.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {

namespace {

// Which samples of the source a paste writes. The disc and the diamond are measured in the
// source's own coordinates around (width / 2, height / 2), so clipping at the target's edge cuts
// the shape without moving its centre.
enum class PasteShape { kWhole, kDisc, kDiamond };

// The pointer form of dynamic_cast gives null for an image of another class instead of throwing,
// so callers test the result before using it.
const FloatGrayImage* asFloatGray(const BaseImage& image) {
  return dynamic_cast<const FloatGrayImage*>(&image);
}

// Index of padded position k in a line of n samples, mirrored at both ends
// (the border sample next to the line repeats the edge) and continued
// periodically when the border is wider than the line.
int64_t mirrorIndex(int64_t k, int64_t n) {
  // One period is the line followed by its reverse. With n = 4 the period is 8: k = -1 becomes 7
  // and gives 0, k = 4 gives 3, k = 5 gives 2 and k = 8 gives 0 again. n must be above 0.
  const int64_t period = 2 * n;
  int64_t m = k % period;
  if (m < 0) m += period;
  return m < n ? m : period - 1 - m;
}

// Positive modulo, for cyclic shifts by any amount.
int64_t wrapIndex(int64_t k, int64_t n) {
  // The C++ remainder takes the sign of k: with n = 5, k = -1 leaves -1, which the next line moves
  // to 4.
  const int64_t m = k % n;
  return m < 0 ? m + n : m;
}

// Blends source over target as alpha * source + (1 - alpha) * target, with the source's top left
// at (x, y). The target keeps its size; whatever sticks out to the right or below is cut off.
void pasteInto(FloatGrayImage& target, const FloatGrayImage& source, int x, int y, float alpha,
               PasteShape shape) {
  if (!target.usable() || !source.usable()) return;
  // A picture pasted into itself is read from a copy, so that rows already
  // written are not read again.
  if (&target == &source) {
    const FloatGrayImage copy(source);
    pasteInto(target, copy, x, y, alpha, shape);
    return;
  }
  // Positions left of or above the image paste at its edge.
  if (x < 1) x = 0;
  if (y < 1) y = 0;
  // Positions at or past the far edge wrap round: x = 130 on a width of 100 pastes at 30. This
  // also keeps x below the width, so at least one column and one row remain to be written.
  x %= target.width();
  y %= target.height();
  // Written as a negated comparison so that NaN, which fails every ordering test, also becomes 0.
  if (!(alpha >= 0.0f)) alpha = 0.0f;
  if (alpha > 1.0f) alpha = 1.0f;
  const int sw = source.width();
  const int sh = source.height();
  const int cols = std::min(sw, target.width() - x);
  const int rows = std::min(sh, target.height() - y);
  const int cx = sw / 2;
  const int cy = sh / 2;
  // Integer half of the shorter side, 64-bit so that the squares below cannot overflow. A source
  // with a side of 1 has radius 0, and both the disc and the diamond then write nothing.
  const int64_t radius = std::min(sw, sh) / 2;
  const float keep = 1.0f - alpha;
  for (int i = 0; i < rows; ++i) {
    const float* s = source.constFloatPixel(0, i);
    float* t = target.floatPixel(x, y + i);
    for (int j = 0; j < cols; ++j) {
      if (shape == PasteShape::kDisc) {
        // trunc(sqrt(d2)) < radius exactly when d2 < radius^2.
        const int64_t dx = j - cx;
        const int64_t dy = i - cy;
        if (dx * dx + dy * dy >= radius * radius) continue;
      } else if (shape == PasteShape::kDiamond) {
        // The diamond is the set of samples whose horizontal and vertical distances from the
        // centre add up to less than the radius. In an 8 x 8 source the radius is 4, so row 4
        // writes columns 1 to 7 and row 1 only column 4.
        if (std::abs(j - cx) + std::abs(i - cy) >= radius) continue;
      }
      // Full opacity copies the sample without reading the target. The blend formula would turn an
      // infinite or NaN target sample into NaN even with a weight of 0.
      t[j] = alpha == 1.0f ? s[j] : alpha * s[j] + keep * t[j];
    }
  }
}

// The public pastes: a source of another kind is ignored.
void pasteChecked(FloatGrayImage& target, const BaseImage& source, int x, int y, float alpha,
                  PasteShape shape) {
  if (!target.sameKind(source)) return;
  // The cast is tested as well as the kind, so pasteInto receives a real FloatGrayImage whatever
  // the kind test accepted.
  if (const FloatGrayImage* s = asFloatGray(source)) pasteInto(target, *s, x, y, alpha, shape);
}

// Pastes first at the origin and second beside it (sideBySide) or below it.
// A half that is the target itself is read before anything is written.
void joinPair(FloatGrayImage& target, const BaseImage& first, const BaseImage& second,
              bool sideBySide) {
  // The target is not resized by a join: it must already be allocated with room for both halves,
  // because pasteInto clips to the target and takes positions modulo its size.
  if (!target.sameKind2(first, second)) return;
  const FloatGrayImage* a = asFloatGray(first);
  const FloatGrayImage* b = asFloatGray(second);
  if (!a || !b) return;
  const FloatGrayImage firstCopy(*a);
  const FloatGrayImage secondCopy(*b);
  pasteInto(target, firstCopy, 0, 0, 1.0f, PasteShape::kWhole);
  pasteInto(target, secondCopy, sideBySide ? firstCopy.width() : 0,
            sideBySide ? 0 : firstCopy.height(), 1.0f, PasteShape::kWhole);
}

// src enlarged factorX x factorY times: each sample repeated over its block,
// or (zeros) kept at the block's top left with zeros around it.
FloatGrayImage upsampledPlane(const FloatGrayImage& src, int factorX, int factorY, bool zeros) {
  // The factors are widened before multiplying, so an oversized product reaches the size check of
  // makeFloatPlane intact instead of overflowing int.
  FloatGrayImage out = makeFloatPlane(static_cast<int64_t>(factorX) * src.width(),
                                      static_cast<int64_t>(factorY) * src.height());
  if (!out.usable()) return out;
  const int w = out.width();
  for (int r = 0; r < out.height(); ++r) {
    float* dst = out.floatPixel(0, r);
    // Only rows at multiples of factorY carry source samples in the zeros form; the others are
    // cleared whole, since the new plane's samples start out unset.
    if (zeros && r % factorY != 0) {
      std::fill(dst, dst + w, 0.0f);
      continue;
    }
    const float* from = src.constFloatPixel(0, r / factorY);
    // The condition groups as (zeros && c % factorX != 0). With factorX = 3 the row a b becomes a
    // 0 0 b 0 0 with zeros and a a a b b b without.
    for (int c = 0; c < w; ++c) dst[c] = zeros && c % factorX != 0 ? 0.0f : from[c / factorX];
  }
  return out;
}

// Fills out with the samples of src nearest to (c * stepX, r * stepY), held
// inside src.
void fillNearest(const FloatGrayImage& src, FloatGrayImage& out, float stepX, float stepY) {
  for (int r = 0; r < out.height(); ++r) {
    // The position is truncated, so the sample taken is the one at or before the exact position: a
    // step of 5/3 reads rows 0, 1 and 3. The upper limit catches a float product that rounds up to
    // the height.
    const int sy = std::min(pixel::truncSaturated(static_cast<float>(r) * stepY), src.height() - 1);
    const float* from = src.constFloatPixel(0, sy);
    float* dst = out.floatPixel(0, r);
    for (int c = 0; c < out.width(); ++c) {
      dst[c] =
          from[std::min(pixel::truncSaturated(static_cast<float>(c) * stepX), src.width() - 1)];
    }
  }
}

// One pass of the 2 x 2 neighbourhood operations behind erode, dilate and blur.
enum class Pass2x2 { kMin, kMax, kMean };

// Reduces a sample a, its right neighbour b and the two samples below them, c and d, to one value.
// runPasses repeats this to reach larger windows.
float combine(Pass2x2 op, float a, float b, float c, float d) {
  switch (op) {
    case Pass2x2::kMin:
      return std::min(std::min(a, b), std::min(c, d));
    case Pass2x2::kMax:
      return std::max(std::max(a, b), std::max(c, d));
    case Pass2x2::kMean:
    default:
      return (a + b + c + d) * 0.25f;
  }
}

}  // namespace

// --- Crops, pastes and joins ---

FloatGrayImage& FloatGrayImage::crop(int x, int y, int width, int height) {
  if (!usable()) return *this;
  // The clipped copy is complete before this image's buffer is replaced, so the source of the copy
  // stays valid while it is read.
  replaceSamples(FloatGrayImage(*this, x, y, width, height));
  return *this;
}

std::unique_ptr<BaseImage> FloatGrayImage::cropped(int x, int y, int width, int height) const {
  // Only std::bad_alloc is turned into null; the image itself is not changed either way.
  try {
    return std::make_unique<FloatGrayImage>(*this, x, y, width, height);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

FloatGrayImage& FloatGrayImage::circleCrop(int background) {
  if (!usable()) return *this;
  // The result is a square as wide as the shorter side, cut from the middle: a 10 x 6 image gives
  // 6 x 6 starting at column 2. Samples outside the disc keep the background.
  const int side = std::min(width_, height_);
  FloatGrayImage canvas = makeFilledFloatPlane(side, side, static_cast<float>(background));
  const FloatGrayImage square(*this, (width_ - side) / 2, (height_ - side) / 2, side, side);
  pasteInto(canvas, square, 0, 0, 1.0f, PasteShape::kDisc);
  replaceSamples(std::move(canvas));
  return *this;
}

FloatGrayImage& FloatGrayImage::tile4(const BaseImage& topLeft, const BaseImage& topRight,
                                      const BaseImage& bottomLeft, const BaseImage& bottomRight) {
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return *this;
  const FloatGrayImage* tl = asFloatGray(topLeft);
  const FloatGrayImage* tr = asFloatGray(topRight);
  const FloatGrayImage* bl = asFloatGray(bottomLeft);
  const FloatGrayImage* br = asFloatGray(bottomRight);
  if (!tl || !tr || !bl || !br) return *this;
  // The canvas is separate from this image, so a tile may be this image itself: everything is read
  // before replaceSamples drops the old buffer. Areas that no tile covers stay 0.
  FloatGrayImage canvas =
      makeFilledFloatPlane(static_cast<int64_t>(tl->width()) + tr->width(),
                           static_cast<int64_t>(tl->height()) + bl->height(), 0.0f);
  pasteInto(canvas, *tl, 0, 0, 1.0f, PasteShape::kWhole);
  pasteInto(canvas, *tr, tl->width(), 0, 1.0f, PasteShape::kWhole);
  pasteInto(canvas, *bl, 0, tl->height(), 1.0f, PasteShape::kWhole);
  // The last tile is placed by the bottom left's width and the top right's height. With tiles of
  // unequal size it can therefore overlap an earlier tile, and later pastes win, or leave a gap.
  pasteInto(canvas, *br, bl->width(), tr->height(), 1.0f, PasteShape::kWhole);
  replaceSamples(std::move(canvas));
  return *this;
}

FloatGrayImage& FloatGrayImage::paste(const BaseImage& source, int x, int y, float alpha) {
  pasteChecked(*this, source, x, y, alpha, PasteShape::kWhole);
  return *this;
}

FloatGrayImage& FloatGrayImage::pasteDisc(const BaseImage& source, int x, int y, float alpha) {
  pasteChecked(*this, source, x, y, alpha, PasteShape::kDisc);
  return *this;
}

FloatGrayImage& FloatGrayImage::pasteDiamond(const BaseImage& source, int x, int y, float alpha) {
  pasteChecked(*this, source, x, y, alpha, PasteShape::kDiamond);
  return *this;
}

FloatGrayImage& FloatGrayImage::joinHorizontal(const BaseImage& left, const BaseImage& right) {
  joinPair(*this, left, right, true);
  return *this;
}

FloatGrayImage& FloatGrayImage::joinVertical(const BaseImage& top, const BaseImage& bottom) {
  joinPair(*this, top, bottom, false);
  return *this;
}

FloatGrayImage& FloatGrayImage::fitInto(int width, int height, int background) {
  if (width <= 0 && height <= 0) return *this;
  FloatGrayImage canvas = makeFilledFloatPlane(width, height, static_cast<float>(background));
  FloatGrayImage shrunk(*this);
  // The longer side is brought down to the canvas's shorter side, so the picture fits in either
  // orientation: 200 x 100 into 80 x 60 becomes 60 x 30 at the top left. A picture smaller than
  // that on both sides is not enlarged.
  shrunk.scaleToSize(std::min(width, height));
  pasteInto(canvas, shrunk, 0, 0, 1.0f, PasteShape::kWhole);
  replaceSamples(std::move(canvas));
  return *this;
}

// --- Resampling ---

FloatGrayImage& FloatGrayImage::scaleToSize(int size) {
  // This only shrinks: an image with both sides below size is left alone. Otherwise the longer
  // side becomes size and the other follows in proportion.
  if (!usable() || (width_ < size && height_ < size)) return *this;
  const float s = static_cast<float>(size);
  int newWidth;
  int newHeight;
  if (height_ < width_) {
    newWidth = size;
    newHeight = pixel::truncSaturated(s / static_cast<float>(width_) * static_cast<float>(height_));
  } else {
    newHeight = size;
    newWidth =
        pixel::truncSaturated(static_cast<float>(width_) * (s / static_cast<float>(height_)));
  }
  // A very long, thin image can have its short side truncated to 0. It is then cropped rather than
  // scaled: 1000 x 3 at size 100 would give height 0, so the top left 100 x 3 is kept.
  if (newWidth <= 0 || newHeight <= 0) return crop(0, 0, size, size);
  return resize(newWidth, newHeight);
}

// Works in two passes, first the width into an intermediate plane, then the height from that
// plane. Each direction chooses averaging or repetition by itself, so one side may shrink while
// the other grows.
FloatGrayImage& FloatGrayImage::resize(int width, int height) {
  if (!usable() || (width == width_ && height == height_)) return *this;
  const int oldWidth = width_;
  const int oldHeight = height_;
  // Rows: box means when shrinking or keeping the width, picked samples when enlarging.
  FloatGrayImage rows = makeFloatPlane(width, oldHeight);
  // A refused size ends here and leaves this image empty, so callers must check usable()
  // afterwards.
  if (!rows.usable()) {
    replaceSamples(std::move(rows));
    return *this;
  }
  const float m = static_cast<float>(oldWidth) / static_cast<float>(width);
  for (int y = 0; y < oldHeight; ++y) {
    const float* src = constFloatPixel(0, y);
    float* dst = rows.floatPixel(0, y);
    for (int k = 0; k < width; ++k) {
      const int start = std::min(pixel::truncSaturated(m * static_cast<float>(k)), oldWidth - 1);
      if (oldWidth >= width) {
        float sum = 0.0f;
        int taken = 0;
        // Each output sample averages the inputs in its box with equal weights. Shrinking 5 to 2
        // gives m = 2.5: the boxes are samples 0 to 2 and 2 to 4, so sample 2 counts in both. As m
        // is at least 1 and start lies inside the row, at least one sample is taken and the
        // division below is defined.
        for (int j = 0; static_cast<float>(j) < m && start + j < oldWidth; ++j) {
          sum += src[start + j];
          ++taken;
        }
        dst[k] = sum / static_cast<float>(taken);
      } else {
        dst[k] = src[start];
      }
    }
  }
  if (height == oldHeight) {
    replaceSamples(std::move(rows));
    return *this;
  }
  FloatGrayImage out = makeFloatPlane(width, height);
  if (!out.usable()) {
    replaceSamples(std::move(out));
    return *this;
  }
  const float t = static_cast<float>(oldHeight) / static_cast<float>(height);
  for (int l = 0; l < height; ++l) {
    const int start = std::min(pixel::truncSaturated(t * static_cast<float>(l)), oldHeight - 1);
    float* dst = out.floatPixel(0, l);
    if (height > oldHeight) {
      // When the height grows, whole rows of the intermediate plane are repeated, the vertical
      // counterpart of picking single samples.
      std::memcpy(dst, rows.constFloatPixel(0, start), sizeof(float) * static_cast<size_t>(width));
      continue;
    }
    // The row serves as the accumulator for the box of source rows and must start at 0, because
    // the plane's samples are unset.
    std::fill(dst, dst + width, 0.0f);
    int taken = 0;
    for (int i = 0; static_cast<float>(i) < t && start + i < oldHeight; ++i) {
      const float* src = rows.constFloatPixel(0, start + i);
      for (int k = 0; k < width; ++k) dst[k] += src[k];
      ++taken;
    }
    for (int k = 0; k < width; ++k) dst[k] /= static_cast<float>(taken);
  }
  replaceSamples(std::move(out));
  return *this;
}

FloatGrayImage& FloatGrayImage::resizeNearest(int width, int height) {
  if (!usable() || (width == width_ && height == height_)) return *this;
  FloatGrayImage out = makeFloatPlane(width, height);
  if (out.usable()) {
    fillNearest(*this, out, static_cast<float>(width_) / static_cast<float>(width),
                static_cast<float>(height_) / static_cast<float>(height));
  }
  replaceSamples(std::move(out));
  return *this;
}

FloatGrayImage& FloatGrayImage::shrinkNearest(int size) {
  if (!usable() || (width_ < size && height_ < size)) return *this;
  // The longer side divided by size, applied to both sides to keep the proportions: 200 x 100 at
  // size 50 gives a factor of 4 and a result of 50 x 25. There is no crop fallback as in
  // scaleToSize, so a side that truncates to 0 empties the image.
  const float f = static_cast<float>(std::max(width_, height_)) / static_cast<float>(size);
  return resizeNearest(pixel::truncSaturated(static_cast<float>(width_) / f),
                       pixel::truncSaturated(static_cast<float>(height_) / f));
}

FloatGrayImage& FloatGrayImage::scale(float factorX, float factorY) {
  if (!usable() || (factorX == 1.0f && factorY == 1.0f)) return *this;
  const int newWidth = pixel::truncSaturated(factorX * static_cast<float>(width_));
  const int newHeight = pixel::truncSaturated(factorY * static_cast<float>(height_));
  FloatGrayImage out = makeFloatPlane(newWidth, newHeight);
  // The steps are the inverse factors: 0.5 on a width of 7 gives width 3, reading columns 0, 2 and
  // 4. A usable plane has positive sides, so neither factor is 0 here.
  if (out.usable()) fillNearest(*this, out, 1.0f / factorX, 1.0f / factorY);
  replaceSamples(std::move(out));
  return *this;
}

FloatGrayImage& FloatGrayImage::subsample(int stepX, int stepY) {
  if (!usable() || (stepX == 1 && stepY == 1) || stepX < 1 || stepY < 1) return *this;
  // Division rounds down, so an incomplete last step is dropped: width 7 with step 2 keeps columns
  // 0, 2 and 4. A step larger than its side leaves nothing and empties the image.
  const int newWidth = width_ / stepX;
  const int newHeight = height_ / stepY;
  FloatGrayImage out = makeFloatPlane(newWidth, newHeight);
  if (out.usable()) {
    for (int r = 0; r < newHeight; ++r) {
      const float* src = constFloatPixel(0, r * stepY);
      float* dst = out.floatPixel(0, r);
      for (int c = 0; c < newWidth; ++c) dst[c] = src[static_cast<int64_t>(c) * stepX];
    }
  }
  replaceSamples(std::move(out));
  return *this;
}

FloatGrayImage& FloatGrayImage::upsampleZeros(int factorX, int factorY) {
  if (!usable() || (factorX == 1 && factorY == 1) || factorX < 1 || factorY < 1) return *this;
  replaceSamples(upsampledPlane(*this, factorX, factorY, true));
  return *this;
}

FloatGrayImage& FloatGrayImage::upsampleReplicate(int factorX, int factorY) {
  if (!usable() || (factorX == 1 && factorY == 1) || factorX < 1 || factorY < 1) return *this;
  replaceSamples(upsampledPlane(*this, factorX, factorY, false));
  return *this;
}

// --- Orientation ---

FloatGrayImage& FloatGrayImage::transpose() {
  if (!usable()) return *this;
  FloatGrayImage out = makeFloatPlane(height_, width_);
  if (out.usable()) {
    float* dst = out.floatData();
    for (int r = 0; r < height_; ++r) {
      const float* src = constFloatPixel(0, r);
      // Sample (c, r) moves to (r, c) in a plane whose rows are height_ long. In an image 3 wide
      // and 2 high, sample (1, 0) goes from index 1 to index 2.
      for (int c = 0; c < width_; ++c) dst[static_cast<int64_t>(c) * height_ + r] = src[c];
    }
  }
  replaceSamples(std::move(out));
  return *this;
}

FloatGrayImage& FloatGrayImage::flipVertical() {
  if (!usable()) return *this;
  // Rows are swapped in pairs from the outside in, without a second plane; the middle row of an
  // odd height stays where it is.
  for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(floatPixel(0, top), floatPixel(0, top) + width_, floatPixel(0, bottom));
  }
  return *this;
}

FloatGrayImage& FloatGrayImage::flipHorizontal() {
  if (!usable()) return *this;
  for (int r = 0; r < height_; ++r) std::reverse(floatPixel(0, r), floatPixel(0, r) + width_);
  return *this;
}

FloatGrayImage& FloatGrayImage::wrapShift(int dx, int dy) {
  if (!usable()) return *this;
  FloatGrayImage out = makeFloatPlane(width_, height_);
  if (out.usable()) {
    for (int r = 0; r < height_; ++r) {
      // Output (c, r) reads input (c + dx, r + dy), so a positive shift moves the picture left and
      // up: with width 5 and dx = 1, column 0 receives old column 1 and column 4 receives old
      // column 0. The sums are 64-bit so that large shifts do not overflow.
      const float* src = constFloatPixel(0, static_cast<int>(wrapIndex(int64_t{r} + dy, height_)));
      float* dst = out.floatPixel(0, r);
      for (int c = 0; c < width_; ++c) dst[c] = src[wrapIndex(int64_t{c} + dx, width_)];
    }
  }
  replaceSamples(std::move(out));
  return *this;
}

// --- Padding ---

FloatGrayImage& FloatGrayImage::padMirror(int dx, int dy) {
  if (!usable() || dx < 0 || dy < 0 || (dx == 0 && dy == 0)) return *this;
  FloatGrayImage out =
      makeFloatPlane(int64_t{width_} + 2 * int64_t{dx}, int64_t{height_} + 2 * int64_t{dy});
  if (out.usable()) {
    // The mirrored source column is the same for each row, so it is worked out once per output
    // column.
    std::vector<int> columns(static_cast<size_t>(out.width()));
    for (int p = 0; p < out.width(); ++p)
      columns[p] = static_cast<int>(mirrorIndex(int64_t{p} - dx, width_));
    for (int q = 0; q < out.height(); ++q) {
      const float* src =
          constFloatPixel(0, static_cast<int>(mirrorIndex(int64_t{q} - dy, height_)));
      float* dst = out.floatPixel(0, q);
      for (int p = 0; p < out.width(); ++p) dst[p] = src[columns[p]];
    }
  }
  replaceSamples(std::move(out));
  return *this;
}

FloatGrayImage& FloatGrayImage::padEdgeRows(int count) {
  if (!usable()) return *this;
  // count is a number of samples, not rows; only whole rows are added. With width 100, count = 250
  // adds 2 rows above and 2 below, and a count below 100 changes nothing.
  const int k = count / width_;
  if (k <= 0) return *this;
  FloatGrayImage out = makeFloatPlane(width_, int64_t{height_} + 2 * int64_t{k});
  if (out.usable()) {
    const size_t rowBytes = sizeof(float) * static_cast<size_t>(width_);
    for (int q = 0; q < out.height(); ++q) {
      // Rows before the first repeat row 0 and rows after the last repeat the bottom row.
      const int source = std::clamp(q - k, 0, height_ - 1);
      std::memcpy(out.floatPixel(0, q), constFloatPixel(0, source), rowBytes);
    }
  }
  replaceSamples(std::move(out));
  return *this;
}

// --- Morphology and filtering ---

namespace {

// Pads by size, runs size - 1 passes of the 2 x 2 operation over the padded
// plane in row order and in place, and crops back at (size/2, size/2).
void runPasses(FloatGrayImage& image, int size, Pass2x2 op) {
  if (!image.usable() || size < 0) return;
  // The original size is saved first because padMirror changes the image's width and height, and
  // the final crop needs the old ones.
  const int w = image.width();
  const int h = image.height();
  image.padMirror(size, size);
  if (!image.usable()) return;
  const int pw = image.width();
  const int ph = image.height();
  for (int pass = 1; pass < size; ++pass) {
    // The last row and column have no neighbour below or to the right and are not updated. The
    // padding keeps the samples this affects outside the area cropped at the end.
    for (int r = 0; r + 1 < ph; ++r) {
      float* row = image.floatPixel(0, r);
      const float* below = image.floatPixel(0, r + 1);
      for (int c = 0; c + 1 < pw; ++c) {
        // Working in place is sound because the three neighbours are to the right or below and
        // have not been rewritten in this pass. Each pass widens the window by one: for size 3,
        // the first pass covers 2 x 2 samples and the second 3 x 3.
        row[c] = combine(op, row[c], row[c + 1], below[c], below[c + 1]);
      }
    }
  }
  image.crop(size / 2, size / 2, w, h);
}

}  // namespace

FloatGrayImage& FloatGrayImage::erode(int size) {
  runPasses(*this, size, Pass2x2::kMin);
  return *this;
}

FloatGrayImage& FloatGrayImage::dilate(int size) {
  runPasses(*this, size, Pass2x2::kMax);
  return *this;
}

// Repeated 2 x 2 means do not weight the window evenly: size 3 runs two passes, with weights 1 2
// 1, 2 4 2, 1 2 1 over 16.
FloatGrayImage& FloatGrayImage::blur(int size) {
  runPasses(*this, size, Pass2x2::kMean);
  return *this;
}

FloatGrayImage& FloatGrayImage::median(int size) {
  if (!usable() || size < 1 || size > 46340) return *this;
  const int64_t windowCount = int64_t{size} * size;
  // The window is allocated before the image is padded, so when memory runs out the image is
  // returned unchanged.
  std::unique_ptr<float[]> window(new (std::nothrow) float[static_cast<size_t>(windowCount)]);
  if (window == nullptr) return *this;
  const int w = width_;
  const int h = height_;
  // After padding by size / 2, the window for original sample (c, r) starts at padded position (c,
  // r). For size 3 it covers one sample on each side; for size 4 it covers two before and one
  // after.
  padMirror(size / 2, size / 2);
  if (!usable()) return *this;
  const int64_t middle = windowCount / 2;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      int64_t n = 0;
      for (int j = 0; j < size; ++j) {
        const float* src = constFloatPixel(c, r + j);
        for (int i = 0; i < size; ++i) window[n++] = src[i];
      }
      // nth_element only guarantees the value at the middle position, which is all that is needed.
      // For an even count this is the upper of the two middle values: the third smallest of 4. The
      // result may overwrite padded sample (c, r), since later windows start to its right or below
      // it.
      std::nth_element(window.get(), window.get() + middle, window.get() + windowCount);
      *floatPixel(c, r) = window[middle];
    }
  }
  // The results were written from the padded plane's top left corner, so the crop starts at (0, 0)
  // and not at the padding width.
  return crop(0, 0, w, h);
}

FloatGrayImage& FloatGrayImage::convolve(const float* kernel, int kernelWidth, int kernelHeight) {
  if (!usable() || kernel == nullptr || kernelWidth < 1 || kernelHeight < 1) return *this;
  // The mirrored border is (k - 1)/2 wide before the image and the rest after
  // it, so an even kernel never reads past the padded plane.
  const int left = (kernelWidth - 1) / 2;
  const int top = (kernelHeight - 1) / 2;
  FloatGrayImage out = makeFloatPlane(width_, height_);
  // Unlike the resampling methods, a failed allocation here leaves the image as it was.
  if (!out.usable()) return *this;
  // One entry for each padded column, indexed by c + i below. With width 4 and a kernel 3 wide the
  // table is 0 0 1 2 3 3, so the border is mirrored without building a padded plane.
  std::vector<int> columns(static_cast<size_t>(width_) + kernelWidth - 1);
  for (size_t p = 0; p < columns.size(); ++p) {
    columns[p] = static_cast<int>(mirrorIndex(static_cast<int64_t>(p) - left, width_));
  }
  std::vector<int> rows(static_cast<size_t>(height_) + kernelHeight - 1);
  for (size_t q = 0; q < rows.size(); ++q) {
    rows[q] = static_cast<int>(mirrorIndex(static_cast<int64_t>(q) - top, height_));
  }
  for (int r = 0; r < height_; ++r) {
    float* dst = out.floatPixel(0, r);
    for (int c = 0; c < width_; ++c) {
      float sum = 0.0f;
      for (int j = 0; j < kernelHeight; ++j) {
        const float* src = constFloatPixel(0, rows[r + j]);
        const float* k = kernel + static_cast<int64_t>(j) * kernelWidth;
        // The kernel is applied as stored, without reversing it: entry i weights the sample at c +
        // i - left. The sum is not normalised, so a kernel whose entries add up to 1 keeps the
        // overall level.
        for (int i = 0; i < kernelWidth; ++i) sum += src[columns[c + i]] * k[i];
      }
      dst[c] = sum;
    }
  }
  replaceSamples(std::move(out));
  return *this;
}

// --- Row and column access ---

void FloatGrayImage::getColumn(float* values, int x, int y, int count, int step) const {
  if (buffer_ == nullptr || values == nullptr) return;
  // A step below 1 would make the remainder below divide by zero or misbehave, so it is treated as
  // 1, which reads consecutive samples.
  if (step < 1) step = 1;
  const float* src = constFloatPixel(x, y);
  for (int i = 0; i < count; ++i) {
    // With count 5 and step 2 the values are s0 0 s1 0 s2, so only three image rows are read. This
    // puts the zeros of upsampling in place while the line is fetched.
    values[i] = i % step == 0 ? src[static_cast<int64_t>(i / step) * width_] : 0.0f;
  }
}

void FloatGrayImage::setColumn(const float* values, int x, int y, int count) {
  if (buffer_ == nullptr || values == nullptr) return;
  float* dst = floatPixel(x, y);
  // Writes one value per row without a step; the offset is widened because i * width_ can exceed
  // int.
  for (int i = 0; i < count; ++i) dst[static_cast<int64_t>(i) * width_] = values[i];
}

void FloatGrayImage::getRow(float* values, int x, int y, int count, int step) const {
  if (buffer_ == nullptr || values == nullptr) return;
  if (step < 1) step = 1;
  const float* src = constFloatPixel(x, y);
  // The same zero insertion as getColumn, but the samples lie next to each other, so the source
  // index is just i / step.
  for (int i = 0; i < count; ++i) values[i] = i % step == 0 ? src[i / step] : 0.0f;
}

void FloatGrayImage::setRow(const float* values, int x, int y, int count) {
  // A negative count must stop here: converted to size_t it would become an enormous memcpy
  // length. The values must not overlap the destination row, as memcpy requires.
  if (buffer_ == nullptr || values == nullptr || count < 1) return;
  std::memcpy(floatPixel(x, y), values, sizeof(float) * static_cast<size_t>(count));
}

}  // namespace orlix
