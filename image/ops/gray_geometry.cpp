// Geometry and resampling of GrayImage: crops, pastes, tiling, joins,
// fitting, shifts, transposition and flips, mirror padding, and the resize
// family behind icons and display pictures. Operations that rebuild the image
// build the new plane apart and then move it into this image.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image/gray_image.h"
#include "image/ops/pixel_helpers.h"
#include "image/ops/resample_plan.h"

namespace orlix {

namespace {

enum class PasteShape { kWhole, kDisc, kDiamond };

// Copies source into target at (x, y), blended by alpha: the body of paste,
// pasteDisc and pasteDiamond without their kind test, so that the operations
// below can paste into plain grey canvases whatever class this image has.
void pasteInto(GrayImage& target, const GrayImage& source, int x, int y, float alpha,
               PasteShape shape) {
  if (!pixel::hasSamples(target) || !pixel::hasSamples(source)) return;
  // A picture pasted into itself is read from a copy, so that rows already
  // written are not read again.
  if (&target == &source) {
    const GrayImage copy(source);
    pasteInto(target, copy, x, y, alpha, shape);
    return;
  }
  if (x < 1) x = 0;
  if (y < 1) y = 0;
  x %= target.width();
  y %= target.height();
  if (!(alpha >= 0.0f)) alpha = 0.0f;
  if (alpha > 1.0f) alpha = 1.0f;
  const int sw = source.width();
  const int sh = source.height();
  const int cols = std::min(sw, target.width() - x);
  const int rows = std::min(sh, target.height() - y);
  const int cx = sw / 2;
  const int cy = sh / 2;
  const int64_t radius = std::min(sw, sh) / 2;
  const float keep = 1.0f - alpha;
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = source.constPixel(0, i);
    uint8_t* t = target.pixel(x, y + i);
    if (shape == PasteShape::kWhole && alpha == 1.0f) {
      std::memcpy(t, s, static_cast<size_t>(cols));
      continue;
    }
    if (shape == PasteShape::kDisc && alpha == 1.0f) {
      // The row's part of the disc, dx * dx < radius^2 - dy * dy, is one run
      // of columns around cx: copied whole.
      const int64_t dy = i - cy;
      const int64_t room = radius * radius - dy * dy;
      if (room <= 0) continue;
      int64_t half = static_cast<int64_t>(std::sqrt(static_cast<double>(room)));
      while (half * half >= room) --half;
      while ((half + 1) * (half + 1) < room) ++half;
      const int64_t from = std::max<int64_t>(0, cx - half);
      const int64_t to = std::min<int64_t>(cols - 1, cx + half);
      if (from <= to) std::memcpy(t + from, s + from, static_cast<size_t>(to - from + 1));
      continue;
    }
    for (int j = 0; j < cols; ++j) {
      if (shape == PasteShape::kDisc) {
        // trunc(sqrt(d2)) < radius exactly when d2 < radius^2.
        const int64_t dx = j - cx;
        const int64_t dy = i - cy;
        if (dx * dx + dy * dy >= radius * radius) continue;
      } else if (shape == PasteShape::kDiamond) {
        if (std::abs(j - cx) + std::abs(i - cy) >= radius) continue;
      }
      t[j] = alpha == 1.0f ? s[j]
                           : clampToByte(static_cast<float>(t[j]) * keep +
                                         alpha * static_cast<float>(s[j]));
    }
  }
}

// clampToByte of a blend of two samples by weights w and 1 - w in 0..1: the
// sum is never negative nor NaN, so the clamp is a minimum and a truncation,
// which the compiler turns into vector code where the branches would not.
inline uint8_t blendedByte(float v) { return static_cast<uint8_t>(static_cast<int>(std::min(v, 255.0f))); }

// dst[x] = wt x r0[x] + wb x r1[x] held to 255 and truncated: the vertical
// blend, on 256-bit lanes where the processor has them (the same float steps
// per sample, whatever the lane width).
inline void blendRowsBody(const uint8_t* __restrict r0, const uint8_t* __restrict r1, float wt, float wb, int w,
                          uint8_t* __restrict dst) {
  for (int x = 0; x < w; ++x) dst[x] = blendedByte(wt * static_cast<float>(r0[x]) + wb * static_cast<float>(r1[x]));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) void blendRowsAvx2(const uint8_t* r0, const uint8_t* r1, float wt, float wb, int w,
                                                   uint8_t* dst) {
  blendRowsBody(r0, r1, wt, wb, w, dst);
}
#endif

// w x a + (256 - w) x b over 256, truncated, on 16-bit lanes (every sum at
// most 255 x 256 fits them).
inline void blendRowsBy256Body(const uint8_t* __restrict r0, const uint8_t* __restrict r1, int weight, int w,
                               uint8_t* __restrict dst) {
  const uint16_t top = static_cast<uint16_t>(weight);
  const uint16_t bottom = static_cast<uint16_t>(256 - weight);
  for (int x = 0; x < w; ++x) {
    const uint16_t sum = static_cast<uint16_t>(top * r0[x]) + static_cast<uint16_t>(bottom * r1[x]);
    dst[x] = static_cast<uint8_t>(sum >> 8);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) void blendRowsBy256Avx2(const uint8_t* r0, const uint8_t* r1, int weight, int w,
                                                        uint8_t* dst) {
  blendRowsBy256Body(r0, r1, weight, w, dst);
}
#endif

// The weight w when wt is w / 256 and wb is (256 - w) / 256 exactly, else
// -1. Then every float step of the blend is exact (the products and their
// sum are multiples of 1 / 256 below 2^16), so the blend is the integer
// (w x a + (256 - w) x b) >> 8: halves and the like, as in enlargements by
// two or by four.
int weightIn256ths(float wt, float wb) {
  const float top = wt * 256.0f;
  const float bottom = wb * 256.0f;
  if (!(top >= 0.0f && top <= 256.0f)) return -1;
  const int weight = static_cast<int>(top);
  if (static_cast<float>(weight) != top || bottom != static_cast<float>(256 - weight)) return -1;
  return weight;
}

void blendRows(const uint8_t* r0, const uint8_t* r1, float wt, float wb, int w, uint8_t* dst) {
  const int weight = weightIn256ths(wt, wb);
  if (weight == 256 || weight == 0) {
    std::memcpy(dst, weight == 256 ? r0 : r1, static_cast<size_t>(w));
    return;
  }
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool wide256 = __builtin_cpu_supports("avx2") != 0;
  if (weight > 0 && wide256) {
    blendRowsBy256Avx2(r0, r1, weight, w, dst);
    return;
  }
#endif
  if (weight > 0) {
    blendRowsBy256Body(r0, r1, weight, w, dst);
    return;
  }
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool wide = __builtin_cpu_supports("avx2") != 0;
  if (wide) {
    blendRowsAvx2(r0, r1, wt, wb, w, dst);
    return;
  }
#endif
  blendRowsBody(r0, r1, wt, wb, w, dst);
}

// Horizontal pass: width columns to newWidth by the plan, every row alike.
GrayImage resampleRows(const GrayImage& in, int newWidth, const RowResampler& across) {
  const int h = in.height();
  GrayImage out = pixel::makePlane(newWidth, h);
  if (out.constData() == nullptr) return out;
  for (int y = 0; y < h; ++y) across.run(in.constPixel(0, y), out.pixel(0, y));
  return out;
}

// Vertical pass: height rows to newHeight, every column alike.
GrayImage resampleColumns(const GrayImage& in, int newHeight, const AxisPlan& plan) {
  const int w = in.width();
  const int h = in.height();
  GrayImage out = pixel::makePlane(w, newHeight);
  if (out.constData() == nullptr) return out;
  if (plan.shrink) {
    const int k = plan.k;
    std::vector<const uint8_t*> window(static_cast<size_t>(k));
    for (int v = 0; v < newHeight; ++v) {
      const int s = plan.start[static_cast<size_t>(v)];
      uint8_t* dst = out.pixel(0, v);
      if (k == 1) {
        std::memcpy(dst, in.constPixel(0, s), static_cast<size_t>(w));
        continue;
      }
      for (int r = 0; r < k; ++r) window[static_cast<size_t>(r)] = in.constPixel(0, std::min(s + r, h - 1));
      meanOfRows(plan, window.data(), static_cast<size_t>(w), dst);
    }
  } else {
    for (int v = 0; v < newHeight; ++v) {
      const int f = plan.start[static_cast<size_t>(v)];
      uint8_t* dst = out.pixel(0, v);
      const uint8_t* r0 = in.constPixel(0, f);
      if (plan.last[static_cast<size_t>(v)]) {
        std::memcpy(dst, r0, static_cast<size_t>(w));
        continue;
      }
      const uint8_t* r1 = in.constPixel(0, f + 1);
      const float wt = plan.weight[static_cast<size_t>(v)];
      blendRows(r0, r1, wt, 1.0f - wt, w, dst);
    }
  }
  return out;
}

void flipRowsOf(GrayImage& image) {
  const int w = image.width();
  const int h = image.height();
  std::vector<uint8_t> tmp(static_cast<size_t>(w));
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* a = image.pixel(0, y);
    uint8_t* b = image.pixel(0, h - 1 - y);
    std::memcpy(tmp.data(), a, static_cast<size_t>(w));
    std::memcpy(a, b, static_cast<size_t>(w));
    std::memcpy(b, tmp.data(), static_cast<size_t>(w));
  }
}

}  // namespace

// --- Crops and pastes ---

GrayImage& GrayImage::crop(int x, int y, int width, int height) {
  if (!pixel::hasSamples(*this)) return *this;
  GrayImage part(*this, x, y, width, height);
  *this = std::move(part);
  return *this;
}

std::unique_ptr<BaseImage> GrayImage::cropped(int x, int y, int width, int height) const {
  if (!pixel::hasSamples(*this)) return nullptr;
  return std::make_unique<GrayImage>(*this, x, y, width, height);
}

GrayImage& GrayImage::circleCrop(int background) {
  if (!pixel::hasSamples(*this)) return *this;
  const int side = std::min(width_, height_);
  crop((width_ - side) / 2, (height_ - side) / 2, side, side);
  GrayImage canvas = pixel::makeFilledPlane(side, side, background);
  pasteInto(canvas, *this, 0, 0, 1.0f, PasteShape::kDisc);
  *this = std::move(canvas);
  return *this;
}

GrayImage& GrayImage::paste(const BaseImage& source, int x, int y, float alpha) {
  if (!sameKind(source)) return *this;
  if (const GrayImage* s = pixel::asGray(source)) pasteInto(*this, *s, x, y, alpha, PasteShape::kWhole);
  return *this;
}

GrayImage& GrayImage::pasteDisc(const BaseImage& source, int x, int y, float alpha) {
  if (!sameKind(source)) return *this;
  if (const GrayImage* s = pixel::asGray(source)) pasteInto(*this, *s, x, y, alpha, PasteShape::kDisc);
  return *this;
}

GrayImage& GrayImage::pasteDiamond(const BaseImage& source, int x, int y, float alpha) {
  if (!sameKind(source)) return *this;
  if (const GrayImage* s = pixel::asGray(source)) {
    pasteInto(*this, *s, x, y, alpha, PasteShape::kDiamond);
  }
  return *this;
}

GrayImage& GrayImage::tile4(const BaseImage& topLeft, const BaseImage& topRight,
                            const BaseImage& bottomLeft, const BaseImage& bottomRight) {
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return *this;
  const GrayImage* tl = pixel::asGray(topLeft);
  const GrayImage* tr = pixel::asGray(topRight);
  const GrayImage* bl = pixel::asGray(bottomLeft);
  const GrayImage* br = pixel::asGray(bottomRight);
  if (!tl || !tr || !bl || !br) return *this;
  GrayImage canvas =
      pixel::makeFilledPlane(static_cast<int64_t>(tl->width()) + tr->width(),
                             static_cast<int64_t>(tl->height()) + bl->height(), 0);
  pasteInto(canvas, *tl, 0, 0, 1.0f, PasteShape::kWhole);
  pasteInto(canvas, *tr, tl->width(), 0, 1.0f, PasteShape::kWhole);
  pasteInto(canvas, *bl, 0, tl->height(), 1.0f, PasteShape::kWhole);
  pasteInto(canvas, *br, bl->width(), tr->height(), 1.0f, PasteShape::kWhole);
  *this = std::move(canvas);
  return *this;
}

int GrayImage::quarter(BaseImage& topLeft, BaseImage& topRight, BaseImage& bottomLeft,
                       BaseImage& bottomRight) const {
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return 0;
  GrayImage* outs[4] = {pixel::asGray(topLeft), pixel::asGray(topRight),
                        pixel::asGray(bottomLeft), pixel::asGray(bottomRight)};
  for (GrayImage* o : outs) {
    if (o == nullptr) return 0;
  }
  if (!pixel::hasSamples(*this) || height_ < 2) return 0;
  // An output that is this image itself is written last from a copy.
  const GrayImage source(*this);
  const int hw = width_ / 2;
  const int hh = height_ / 2;
  *outs[0] = GrayImage(source, 0, 0, hw, hh);
  *outs[1] = GrayImage(source, hw, 0, width_ - hw, hh);
  *outs[2] = GrayImage(source, 0, hh, hw, height_ - hh);
  *outs[3] = GrayImage(source, hw, hh, width_ - hw, height_ - hh);
  return 1;
}

std::unique_ptr<BaseImage> GrayImage::unquarter(const BaseImage& topLeft,
                                                const BaseImage& topRight,
                                                const BaseImage& bottomLeft,
                                                const BaseImage& bottomRight) const {
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return nullptr;
  const GrayImage* q[4] = {pixel::asGray(topLeft), pixel::asGray(topRight),
                           pixel::asGray(bottomLeft), pixel::asGray(bottomRight)};
  for (const GrayImage* p : q) {
    // Quarters of unequal size would be read past their end: refused.
    if (p == nullptr || !pixel::hasSamples(*p) || !pixel::sameSize(*p, *q[0])) return nullptr;
  }
  const int w = q[0]->width();
  const int h = q[0]->height();
  GrayImage out = pixel::makePlane(2 * static_cast<int64_t>(w), 2 * static_cast<int64_t>(h));
  if (out.constData() == nullptr) return nullptr;
  for (int y = 0; y < h; ++y) {
    std::memcpy(out.pixel(0, y), q[0]->constPixel(0, y), static_cast<size_t>(w));
    std::memcpy(out.pixel(w, y), q[1]->constPixel(0, y), static_cast<size_t>(w));
    std::memcpy(out.pixel(0, y + h), q[2]->constPixel(0, y), static_cast<size_t>(w));
    std::memcpy(out.pixel(w, y + h), q[3]->constPixel(0, y), static_cast<size_t>(w));
  }
  return std::make_unique<GrayImage>(std::move(out));
}

GrayImage& GrayImage::joinHorizontal(const BaseImage& left, const BaseImage& right) {
  if (!sameKind2(left, right)) {
    std::fputs("Unsafe operation on images\n", stderr);
    return *this;
  }
  const GrayImage* l = pixel::asGray(left);
  const GrayImage* r = pixel::asGray(right);
  if (!l || !r) return *this;
  GrayImage canvas = pixel::makeFilledPlane(static_cast<int64_t>(l->width()) + r->width(),
                                            std::max(l->height(), r->height()), 0);
  if (canvas.constData() == nullptr) return *this;
  pasteInto(canvas, *l, 0, 0, 1.0f, PasteShape::kWhole);
  pasteInto(canvas, *r, l->width(), 0, 1.0f, PasteShape::kWhole);
  *this = std::move(canvas);
  return *this;
}

GrayImage& GrayImage::joinVertical(const BaseImage& top, const BaseImage& bottom) {
  if (!sameKind2(top, bottom)) return *this;
  const GrayImage* t = pixel::asGray(top);
  const GrayImage* b = pixel::asGray(bottom);
  // Parts of unequal width would leave part of the canvas undefined: refused.
  if (!t || !b || t->width() != b->width()) return *this;
  GrayImage canvas =
      pixel::makePlane(t->width(), static_cast<int64_t>(t->height()) + b->height());
  if (canvas.constData() == nullptr) return *this;
  pasteInto(canvas, *t, 0, 0, 1.0f, PasteShape::kWhole);
  pasteInto(canvas, *b, 0, t->height(), 1.0f, PasteShape::kWhole);
  *this = std::move(canvas);
  return *this;
}

GrayImage& GrayImage::fitInto(int width, int height, int background) {
  if (!pixel::hasSamples(*this) || (width <= 0 && height <= 0)) return *this;
  GrayImage canvas(width, height, background);
  scaleToSize(std::min(width, height));
  if (canvas.constData() != nullptr) {
    pasteInto(canvas, *this, (canvas.width() - width_) >> 1, (canvas.height() - height_) >> 1,
              1.0f, PasteShape::kWhole);
  }
  *this = std::move(canvas);
  return *this;
}

// --- Shifts, transposition, flips, padding ---

GrayImage& GrayImage::wrapShift(int dx, int dy) {
  if (!pixel::hasSamples(*this)) return *this;
  // Shifts of any sign wrap around.
  const int sx = static_cast<int>(((static_cast<int64_t>(dx) % width_) + width_) % width_);
  const int sy = static_cast<int>(((static_cast<int64_t>(dy) % height_) + height_) % height_);
  if (sx == 0 && sy == 0) return *this;
  GrayImage out(width_, height_);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* src = constPixel(0, (y + sy) % height_);
    uint8_t* dst = out.pixel(0, y);
    std::memcpy(dst, src + sx, static_cast<size_t>(width_ - sx));
    std::memcpy(dst + (width_ - sx), src, static_cast<size_t>(sx));
  }
  *this = std::move(out);
  return *this;
}

GrayImage& GrayImage::transpose() {
  if (!pixel::hasSamples(*this)) return *this;
  GrayImage out(height_, width_);
  constexpr int kBlock = 64;
  for (int by = 0; by < height_; by += kBlock) {
    const int ey = std::min(by + kBlock, height_);
    for (int bx = 0; bx < width_; bx += kBlock) {
      const int ex = std::min(bx + kBlock, width_);
      for (int y = by; y < ey; ++y) {
        const uint8_t* src = constPixel(0, y);
        for (int x = bx; x < ex; ++x) *out.pixel(y, x) = src[x];
      }
    }
  }
  *this = std::move(out);
  return *this;
}

GrayImage& GrayImage::flipVertical() {
  if (!pixel::hasSamples(*this)) return *this;
  flipRowsOf(*this);
  return *this;
}

GrayImage& GrayImage::flipHorizontal() {
  if (!pixel::hasSamples(*this)) return *this;
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = pixel(0, y);
    std::reverse(row, row + width_);
  }
  return *this;
}

GrayImage& GrayImage::padMirror(int dx, int dy) {
  if (!pixel::hasSamples(*this) || dx < 0 || dy < 0 || (dx == 0 && dy == 0)) return *this;
  const int w = width_;
  const int h = height_;
  // Only a border wider or higher than the image leaves samples unwritten.
  GrayImage canvas = dx > w || dy > h ? pixel::makeFilledPlane(w + 2 * static_cast<int64_t>(dx),
                                                               h + 2 * static_cast<int64_t>(dy), 0)
                                      : pixel::makePlane(w + 2 * static_cast<int64_t>(dx),
                                                         h + 2 * static_cast<int64_t>(dy));
  if (canvas.constData() == nullptr) return *this;
  const int cw = canvas.width();
  const int ch = canvas.height();
  // Image in the middle; its first and last min(dx, w) columns mirrored
  // (edge sample included) into the side borders; a border wider than the
  // image keeps zeros beyond the mirrored part.
  const int bw = std::min(dx, w);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = constPixel(0, y);
    uint8_t* dst = canvas.pixel(0, y + dy);
    std::memcpy(dst + dx, src, static_cast<size_t>(w));
    for (int c = 0; c < bw; ++c) {
      dst[c] = src[bw - 1 - c];
      dst[w + dx + c] = src[w - 1 - c];
    }
  }
  // Then the canvas rows dy .. 2dy-1 mirrored above and the rows just above
  // the bottom border mirrored into it (borders included).
  for (int i = 0; i < dy; ++i) {
    std::memcpy(canvas.pixel(0, i), canvas.constPixel(0, 2 * dy - 1 - i), static_cast<size_t>(cw));
  }
  for (int i = 0; i < dy; ++i) {
    std::memcpy(canvas.pixel(0, ch - dy + i), canvas.constPixel(0, ch - dy - 1 - i),
                static_cast<size_t>(cw));
  }
  *this = std::move(canvas);
  return *this;
}

GrayImage& GrayImage::padEdgeRows(int count) {
  if (!pixel::hasSamples(*this)) return *this;
  const int k = count / width_;
  if (k <= 0) return *this;
  GrayImage out = pixel::makePlane(width_, height_ + 2 * static_cast<int64_t>(k));
  if (out.constData() == nullptr) return *this;
  const size_t w = static_cast<size_t>(width_);
  for (int i = 0; i < k; ++i) {
    std::memcpy(out.pixel(0, i), constPixel(0, 0), w);
    std::memcpy(out.pixel(0, k + height_ + i), constPixel(0, height_ - 1), w);
  }
  std::memcpy(out.pixel(0, k), buffer_.get(), static_cast<size_t>(size_));
  *this = std::move(out);
  return *this;
}

// --- Resampling ---

void resizeAlike(const GrayImage* const* from, GrayImage* const* to, int count, int width, int height) {
  if (count < 1) return;
  const int fromWidth = from[0]->width();
  const int fromHeight = from[0]->height();
  // The plans depend on the sizes alone: made once for every plane.
  std::unique_ptr<AxisPlan> across;
  std::unique_ptr<RowResampler> rows;
  if (width != fromWidth) {
    across = std::make_unique<AxisPlan>(planAxis(fromWidth, width));
    rows = std::make_unique<RowResampler>(*across, fromWidth, width);
  }
  const std::unique_ptr<AxisPlan> down =
      height != fromHeight ? std::make_unique<AxisPlan>(planAxis(fromHeight, height)) : nullptr;
  for (int i = 0; i < count; ++i) {
    GrayImage& plane = *to[i];
    // Each pass reads its whole source before the result replaces the plane,
    // so a plane may be its own source. A pass that cannot allocate leaves
    // the plane empty.
    auto replace = [&plane](GrayImage resampled) {
      if (resampled.constData() == nullptr) {
        plane.Freedata();
        return false;
      }
      plane = std::move(resampled);
      return true;
    };
    const GrayImage* source = from[i];
    if (rows) {
      if (!replace(resampleRows(*source, width, *rows))) continue;
      source = &plane;
    }
    if (down) replace(resampleColumns(*source, height, *down));
  }
}

void resizeAlike(GrayImage* const* planes, int count, int width, int height) {
  resizeAlike(planes, planes, count, width, height);
}

GrayImage& GrayImage::resize(int width, int height) {
  if (!pixel::hasSamples(*this)) return *this;
  if (width < 1 || height < 1) {
    Freedata();
    return *this;
  }
  if (width == width_ && height == height_) return *this;
  GrayImage* const self = this;
  resizeAlike(&self, 1, width, height);
  return *this;
}

GrayImage& GrayImage::scale(float factorX, float factorY) {
  if (!pixel::hasSamples(*this) || (factorX == 1.0f && factorY == 1.0f)) return *this;
  const float fw = factorX * static_cast<float>(width_) + 0.01f;
  const float fh = factorY * static_cast<float>(height_) + 0.01f;
  // Held to a range where the arithmetic below is exact and defined.
  auto side = [](float v) -> int64_t {
    if (!(v >= 1.0f)) return 0;
    return v >= 1.0e12f ? static_cast<int64_t>(1000000000000LL) : static_cast<int64_t>(v);
  };
  int64_t nw = side(fw);
  int64_t nh = side(fh);
  if (nw < 1 || nh < 1) {
    Freedata();
    return *this;
  }
  if (nw == width_ && nh == height_) return *this;
  const double area = static_cast<double>(nw) * static_cast<double>(nh);
  if (area >= 201326593.0) {
    const double t = std::sqrt(201326592.0 / area);
    nw = static_cast<int64_t>(static_cast<double>(nw) * t) - 1;
    nh = static_cast<int64_t>(static_cast<double>(nh) * t) - 1;
    if (nw < 1 || nh < 1) {
      Freedata();
      return *this;
    }
  }
  return resize(static_cast<int>(nw), static_cast<int>(nh));
}

GrayImage& GrayImage::scaleToSize(int size) {
  if (size <= 0 || !pixel::hasSamples(*this)) return *this;
  int width = 0;
  int height = 0;
  scaledSize(width_, height_, size, width, height);
  if (width != width_ || height != height_) resize(width, height);
  return *this;
}

GrayImage& GrayImage::shrinkNearest(int size) {
  if (size <= 0 || !pixel::hasSamples(*this) || (width_ < size && height_ < size)) return *this;
  const float f = static_cast<float>(std::max(width_, height_)) / static_cast<float>(size);
  const int nw = static_cast<int>(static_cast<float>(width_) / f);
  const int nh = static_cast<int>(static_cast<float>(height_) / f);
  if (nw > 0 && nh > 0) return resizeNearest(nw, nh);
  return crop(0, 0, size, size);
}

GrayImage& GrayImage::resizeNearest(int width, int height) {
  if (!pixel::hasSamples(*this) || width <= 0 || height <= 0 ||
      (width == width_ && height == height_)) {
    return *this;
  }
  GrayImage out = pixel::makePlane(width, height);
  if (out.constData() == nullptr) return *this;
  std::vector<int> column(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    column[static_cast<size_t>(x)] = static_cast<int>(static_cast<int64_t>(x) * width_ / width);
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = constPixel(0, static_cast<int>(static_cast<int64_t>(y) * height_ / height));
    uint8_t* dst = out.pixel(0, y);
    for (int x = 0; x < width; ++x) dst[x] = src[column[static_cast<size_t>(x)]];
  }
  *this = std::move(out);
  return *this;
}

GrayImage& GrayImage::subsample(int stepX, int stepY) {
  if (!pixel::hasSamples(*this) || stepX <= 0 || stepY <= 0 || (stepX == 1 && stepY == 1)) {
    return *this;
  }
  const int nw = width_ / stepX;
  const int nh = height_ / stepY;
  if (nw == 0 || nh == 0) return *this;
  GrayImage out(nw, nh);
  for (int y = 0; y < nh; ++y) {
    const uint8_t* src = constPixel(0, y * stepY);
    uint8_t* dst = out.pixel(0, y);
    for (int x = 0; x < nw; ++x) dst[x] = src[static_cast<int64_t>(x) * stepX];
  }
  *this = std::move(out);
  return *this;
}

GrayImage& GrayImage::upsampleZeros(int factorX, int factorY) {
  if (!pixel::hasSamples(*this) || factorX <= 0 || factorY <= 0 ||
      (factorX == 1 && factorY == 1)) {
    return *this;
  }
  GrayImage out = pixel::makeFilledPlane(static_cast<int64_t>(width_) * factorX,
                                         static_cast<int64_t>(height_) * factorY, 0);
  if (out.constData() == nullptr) return *this;
  for (int j = 0; j < height_; ++j) {
    const uint8_t* src = constPixel(0, j);
    uint8_t* dst = out.pixel(0, j * factorY);
    for (int i = 0; i < width_; ++i) dst[static_cast<int64_t>(i) * factorX] = src[i];
  }
  *this = std::move(out);
  return *this;
}

GrayImage& GrayImage::upsampleReplicate(int factorX, int factorY) {
  if (!pixel::hasSamples(*this) || factorX <= 0 || factorY <= 0 ||
      (factorX == 1 && factorY == 1)) {
    return *this;
  }
  GrayImage out = pixel::makePlane(static_cast<int64_t>(width_) * factorX,
                                   static_cast<int64_t>(height_) * factorY);
  if (out.constData() == nullptr) return *this;
  const int ow = out.width();
  for (int y = 0; y < out.height(); ++y) {
    uint8_t* dst = out.pixel(0, y);
    if (y % factorY != 0) {
      std::memcpy(dst, out.constPixel(0, y - 1), static_cast<size_t>(ow));
      continue;
    }
    const uint8_t* src = constPixel(0, y / factorY);
    for (int x = 0; x < ow; ++x) dst[x] = src[x / factorX];
  }
  *this = std::move(out);
  return *this;
}

}  // namespace orlix
