// Band splits and merges of GrayImage (sum and difference, column and row
// interleaving, Haar and polyphase four-band transforms) and the dithering
// methods that turn a picture into two levels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image/gray_image.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {

namespace {

using pixel::clampInt;

// The grey planes behind output references, after the kind test. An output
// that is also an input is served from a copy of that input (see inputs).
template <size_t M>
bool grayOutputs(BaseImage* const (&outs)[M], std::vector<GrayImage*>& planes) {
  // Planes come out in the order of the references, so callers can index them by position. On
  // false the list holds just the outputs before the first one of another kind.
  planes.clear();
  for (BaseImage* o : outs) {
    GrayImage* g = pixel::asGray(*o);
    if (g == nullptr) return false;
    planes.push_back(g);
  }
  return true;
}

// Inputs that are also outputs are copied first, so that sizing or writing an
// output never changes an input still to be read.
struct InputSnapshot {
  // Owns the copies. Each sits behind its own unique_ptr, so a pointer returned earlier stays
  // valid when the vector grows, but it lasts no longer than this object.
  std::vector<std::unique_ptr<GrayImage>> copies;
  const GrayImage* take(const BaseImage& in, const std::vector<GrayImage*>& outs) {
    const GrayImage* g = pixel::asGray(in);
    if (g == nullptr) return nullptr;
    for (const GrayImage* o : outs) {
      // Overlap is found by comparing object addresses. An input that is no output is returned as
      // it stands, which saves a copy in the usual case.
      if (o == g) {
        copies.push_back(std::make_unique<GrayImage>(*g));
        return copies.back().get();
      }
    }
    return g;
  }
};

// The planes of a per-sample band transform: the grey outputs after the kind
// test and the inputs, from copies where they are outputs too.
template <size_t N, size_t M>
class BandPlanes {
 public:
  // False when an output or an input is not a grey plane.
  bool take(const BaseImage* const (&inputs)[N], BaseImage* const (&outputs)[M]) {
    // The outputs must be collected first, because take() compares each input with that list to
    // decide whether to copy it.
    if (!grayOutputs(outputs, outs)) return false;
    for (size_t k = 0; k < N; ++k) {
      in[k] = snap_.take(*inputs[k], outs);
      if (in[k] == nullptr) return false;
    }
    return true;
  }

  // Sizes the outputs like the inputs. Inputs without samples or of unequal
  // size (part of each output would stay unwritten) are refused.
  bool sizeOutputs() {
    for (const GrayImage* p : in) {
      // The first pass compares in[0] with itself, so what it really tests there is the samples;
      // later passes also compare the size.
      if (!pixel::hasSamples(*p) || !pixel::sameSize(*in[0], *p)) return false;
    }
    for (GrayImage* o : outs) {
      // The size is read from in[0], which is a copy if that image is also an output, so resizing
      // one output cannot alter the size given to the next. When one sizing fails, the outputs
      // before it have already been resized.
      if (!pixel::sizeOutput(*o, in[0]->width(), in[0]->height())) return false;
    }
    return true;
  }

  // rule(in, out) turns the N input samples of each position into its M
  // output samples.
  template <class Rule>
  void forEachSample(Rule rule) {
    const uint8_t* src[N];
    uint8_t* dst[M];
    // Pointers are fetched here and not in take(), since sizing the outputs may replace their
    // buffers. Call take(), then sizeOutputs(), then this.
    for (size_t k = 0; k < N; ++k) src[k] = in[k]->constData();
    for (size_t k = 0; k < M; ++k) dst[k] = outs[k]->data();
    int v[N];
    uint8_t q[M];
    const int64_t n = in[0]->size();
    // The planes are walked as one run of size() bytes without regard to rows, which is why all of
    // them need the same width and height and not just the same area.
    for (int64_t i = 0; i < n; ++i) {
      for (size_t k = 0; k < N; ++k) v[k] = src[k][i];
      rule(v, q);
      for (size_t k = 0; k < M; ++k) dst[k][i] = q[k];
    }
  }

  // These point either at the caller's images or at copies held by snap_, so they must not be used
  // after this object is gone.
  const GrayImage* in[N] = {};
  std::vector<GrayImage*> outs;

 private:
  // Kept as a member so that the copies live through both the sizing and the sample loop.
  InputSnapshot snap_;
};

}  // namespace

// --- Sum and difference ---

namespace {

// Shared by both forward transforms. With keepA the low band is a itself instead of the mean of a
// and b; the high band is half the difference around 128 in both cases. Returns 1 on success and 0
// on refusal.
int sumDifferenceBody(const GrayImage& self, const BaseImage& a, const BaseImage& b,
                      BaseImage& low, BaseImage& high, bool keepA) {
  if (!self.sameKind4(a, b, low, high)) return 0;
  BandPlanes<2, 2> planes;
  if (!planes.take({&a, &b}, {&low, &high}) || !planes.sizeOutputs()) return 0;
  planes.forEachSample([keepA](const int* v, uint8_t* q) {
    q[0] = keepA ? static_cast<uint8_t>(v[0]) : static_cast<uint8_t>((v[0] + v[1]) >> 1);
    // The difference lies in -255..255, so the shifted value lies in -128..127 and the stored one
    // in 0..255. For a = 100 and b = 60 this gives 20 + 128 = 148, next to a mean of 80. The shift
    // drops the lowest bit, so an odd difference does not come back exactly.
    q[1] = static_cast<uint8_t>(std::min(((v[0] - v[1]) >> 1) + 128, 255));
  });
  return 1;
}

}  // namespace

int GrayImage::sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low,
                             BaseImage& high, float, int) const {
  return sumDifferenceBody(*this, a, b, low, high, false);
}

int GrayImage::sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low,
                              BaseImage& high, float, int, int mode) const {
  // Just mode 1 keeps a as the low band; any other mode gives the same result as sumDifference.
  return sumDifferenceBody(*this, a, b, low, high, mode == 1);
}

// The mode has to match the one used for the split, because the low band holds either a or the
// mean. Given the wrong mode the call still succeeds but yields other samples.
int GrayImage::inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a,
                                    BaseImage& b, float, int, int mode) const {
  if (!sameKind4(low, high, a, b)) return 0;
  BandPlanes<2, 2> planes;
  if (!planes.take({&low, &high}, {&a, &b}) || !planes.sizeOutputs()) return 0;
  planes.forEachSample([mode](const int* v, uint8_t* q) {
    const int l = v[0];
    const int h = v[1];
    if (mode == 1) {
      q[0] = static_cast<uint8_t>(l);
      // Solves h = (a - b) / 2 + 128 for b, with l being a. For l = 100 and h = 148 this is 100 -
      // 296 + 256 = 60. Bands that were altered after the split can lead outside 0..255, hence the
      // clamp.
      q[1] = clampInt(l - 2 * h + 256);
    } else {
      const int d = h - 128;
      // Here l is the mean and d half the difference: l = 80 and h = 148 give d = 20 and the pair
      // 100 and 60. With a = 101 and b = 60 the split stores the same two values, so a returns as
      // 100.
      q[0] = clampInt(l + d);
      q[1] = clampInt(l - d);
    }
  });
  return 1;
}

// --- Column and row interleaving ---

int GrayImage::splitColumns(BaseImage& odd, BaseImage& even) const {
  if (!sameKind2(odd, even)) return 0;
  std::vector<GrayImage*> outs;
  if (!grayOutputs({&odd, &even}, outs)) return 0;
  // An odd width has no even split: refused rather than dropping a column.
  if (!pixel::hasSamples(*this) || width_ % 2 != 0 || width_ < 2) return 0;
  InputSnapshot snap;
  const GrayImage* src = snap.take(*this, outs);
  // Taken before the outputs are sized: if this image is one of them, sizing it changes width_,
  // and the loop must still run over half the old width.
  const int hw = width_ / 2;
  if (!pixel::sizeOutput(*outs[0], hw, height_) || !pixel::sizeOutput(*outs[1], hw, height_)) {
    return 0;
  }
  for (int y = 0; y < height_; ++y) {
    const uint8_t* s = src->constPixel(0, y);
    uint8_t* o = outs[0]->pixel(0, y);
    uint8_t* e = outs[1]->pixel(0, y);
    for (int x = 0; x < hw; ++x) {
      // Even and odd count columns from zero, so the even half starts with column 0. The row 1 2 3
      // 4 gives even 1 3 and odd 2 4.
      e[x] = s[2 * x];
      o[x] = s[2 * x + 1];
    }
  }
  return 1;
}

// The row counterpart of splitColumns, with the same rules: an odd height is refused, row 0 goes
// to the even half, and the image itself may serve as an output.
int GrayImage::splitRows(BaseImage& odd, BaseImage& even) const {
  if (!sameKind2(odd, even)) return 0;
  std::vector<GrayImage*> outs;
  if (!grayOutputs({&odd, &even}, outs)) return 0;
  if (!pixel::hasSamples(*this) || height_ % 2 != 0 || height_ < 2) return 0;
  InputSnapshot snap;
  const GrayImage* src = snap.take(*this, outs);
  // Fixed before sizing, as height_ changes when this image is also an output. width_ keeps its
  // value, since both halves are as wide as the source.
  const int hh = height_ / 2;
  if (!pixel::sizeOutput(*outs[0], width_, hh) || !pixel::sizeOutput(*outs[1], width_, hh)) {
    return 0;
  }
  for (int y = 0; y < hh; ++y) {
    std::memcpy(outs[1]->pixel(0, y), src->constPixel(0, 2 * y), static_cast<size_t>(width_));
    std::memcpy(outs[0]->pixel(0, y), src->constPixel(0, 2 * y + 1), static_cast<size_t>(width_));
  }
  return 1;
}

// Inverse of splitColumns. The result is built in a separate plane and moved in at the end, so
// either half may be this very image. On refusal the image is left as it was, and as the return
// value is the same either way, the caller gets no error code.
GrayImage& GrayImage::interleaveColumns(const BaseImage& odd, const BaseImage& even) {
  if (!sameKind2(odd, even)) return *this;
  const GrayImage* o = pixel::asGray(odd);
  const GrayImage* e = pixel::asGray(even);
  // Halves of unequal size are refused.
  if (!o || !e || !pixel::hasSamples(*o) || !pixel::sameSize(*o, *e)) return *this;
  const int hw = o->width();
  // The width is doubled in 64 bits so that the product cannot overflow int before makePlane sees
  // it. A plane without data means that it could not be made.
  GrayImage out = pixel::makePlane(2 * static_cast<int64_t>(hw), o->height());
  if (out.constData() == nullptr) return *this;
  for (int y = 0; y < o->height(); ++y) {
    const uint8_t* so = o->constPixel(0, y);
    const uint8_t* se = e->constPixel(0, y);
    uint8_t* d = out.pixel(0, y);
    for (int x = 0; x < hw; ++x) {
      d[2 * x] = se[x];
      d[2 * x + 1] = so[x];
    }
  }
  *this = std::move(out);
  return *this;
}

// Inverse of splitRows, built aside and moved in like interleaveColumns, so a half may be this
// image and a refusal changes nothing.
GrayImage& GrayImage::interleaveRows(const BaseImage& odd, const BaseImage& even) {
  if (!sameKind2(odd, even)) return *this;
  const GrayImage* o = pixel::asGray(odd);
  const GrayImage* e = pixel::asGray(even);
  if (!o || !e || !pixel::hasSamples(*o) || !pixel::sameSize(*o, *e)) return *this;
  const int w = o->width();
  const int hh = o->height();
  GrayImage out = pixel::makePlane(w, 2 * static_cast<int64_t>(hh));
  if (out.constData() == nullptr) return *this;
  for (int y = 0; y < hh; ++y) {
    std::memcpy(out.pixel(0, 2 * y), e->constPixel(0, y), static_cast<size_t>(w));
    std::memcpy(out.pixel(0, 2 * y + 1), o->constPixel(0, y), static_cast<size_t>(w));
  }
  *this = std::move(out);
  return *this;
}

// --- Haar ---

namespace {

// Reads the source in blocks of 2 x 2 and writes one sample per block to each band. The caller
// must have sized all four bands to half the source, rounded down; a last odd column or row is
// never read.
void haarBands(const GrayImage& src, GrayImage& mean, GrayImage& horizontal, GrayImage& vertical,
               GrayImage& diagonal) {
  const int hw = src.width() / 2;
  const int hh = src.height() / 2;
  for (int y = 0; y < hh; ++y) {
    const uint8_t* r0 = src.constPixel(0, 2 * y);
    const uint8_t* r1 = src.constPixel(0, 2 * y + 1);
    uint8_t* m = mean.pixel(0, y);
    uint8_t* hz = horizontal.pixel(0, y);
    uint8_t* vt = vertical.pixel(0, y);
    uint8_t* dg = diagonal.pixel(0, y);
    for (int x = 0; x < hw; ++x) {
      const int tl = r0[2 * x];
      const int tr = r0[2 * x + 1];
      const int bl = r1[2 * x];
      const int br = r1[2 * x + 1];
      // The mean is rounded down, which haarMerge makes up for. The block 100 60 over 90 50 has
      // the sum 300 and gives mean 75, horizontal 208, vertical 148 and diagonal 128.
      m[x] = static_cast<uint8_t>((tl + tr + bl + br) >> 2);
      // The differences are not scaled down, so they span -510..510 and are cut to -128..127
      // around 128. Small details are kept in full, while a block with a stronger contrast cannot
      // be restored exactly.
      hz[x] = clampInt(tl + bl - tr - br + 128);
      vt[x] = clampInt(tl + tr - bl - br + 128);
      dg[x] = clampInt(tl + br - tr - bl + 128);
    }
  }
}

}  // namespace

int GrayImage::haarSplit(BaseImage& mean, BaseImage& horizontal, BaseImage& vertical,
                         BaseImage& diagonal) const {
  if (!sameKind4(mean, horizontal, vertical, diagonal)) return 0;
  std::vector<GrayImage*> outs;
  if (!grayOutputs({&mean, &horizontal, &vertical, &diagonal}, outs)) return 0;
  if (!pixel::hasSamples(*this)) return 0;
  InputSnapshot snap;
  const GrayImage* src = snap.take(*this, outs);
  const int hw = width_ / 2;
  const int hh = height_ / 2;
  for (GrayImage* o : outs) o->allocate(hw, hh);
  if (height_ <= 1 || hw < 1) return 1;
  for (GrayImage* o : outs) {
    if (!pixel::hasSamples(*o)) return 0;
  }
  haarBands(*src, *outs[0], *outs[1], *outs[2], *outs[3]);
  return 1;
}

int GrayImage::haarMerge(BaseImage& out, const BaseImage& mean, const BaseImage& horizontal,
                         const BaseImage& vertical, const BaseImage& diagonal) const {
  if (!sameKind(out) || !sameKind4(mean, horizontal, vertical, diagonal)) return 0;
  std::vector<GrayImage*> outs;
  if (!grayOutputs({&out}, outs)) return 0;
  InputSnapshot snap;
  const GrayImage* m = snap.take(mean, outs);
  const GrayImage* h = snap.take(horizontal, outs);
  const GrayImage* v = snap.take(vertical, outs);
  const GrayImage* d = snap.take(diagonal, outs);
  // Bands of unequal size are refused.
  if (!m || !h || !v || !d || !pixel::hasSamples(*m) || !pixel::sameSize(*m, *h) ||
      !pixel::sameSize(*m, *v) || !pixel::sameSize(*m, *d)) {
    return 0;
  }
  const int w = m->width();
  const int hh = m->height();
  // The merged picture is put together in its own plane and moved to the output last, so a failed
  // allocation leaves the output untouched.
  GrayImage merged = pixel::makePlane(2 * static_cast<int64_t>(w), 2 * static_cast<int64_t>(hh));
  if (merged.constData() == nullptr) return 0;
  for (int y = 0; y < hh; ++y) {
    const uint8_t* pm = m->constPixel(0, y);
    const uint8_t* ph = h->constPixel(0, y);
    const uint8_t* pv = v->constPixel(0, y);
    const uint8_t* pd = d->constPixel(0, y);
    uint8_t* r0 = merged.pixel(0, 2 * y);
    uint8_t* r1 = merged.pixel(0, 2 * y + 1);
    for (int x = 0; x < w; ++x) {
      const int m4 = 4 * pm[x];
      const int dh = ph[x] - 128;
      const int dv = pv[x] - 128;
      const int dd = pd[x] - 128;
      // The mean lost up to 3 when the sum was divided by 4, so the bracket without the 3 is four
      // times the sample less 0 to 3. Adding 3 before the shift restores the sample exactly if no
      // difference was cut. With 75, 208, 148 and 128: (300 + 80 + 20 + 0 + 3) >> 2 = 100.
      r0[2 * x] = clampInt((m4 + dh + dv + dd + 3) >> 2);
      r0[2 * x + 1] = clampInt((m4 - dh + dv - dd + 3) >> 2);
      r1[2 * x] = clampInt((m4 + dh - dv - dd + 3) >> 2);
      r1[2 * x + 1] = clampInt((m4 - dh - dv + dd + 3) >> 2);
    }
  }
  *outs[0] = std::move(merged);
  return 1;
}

// Replaces the image by its four bands laid out as tiles. Sizes are rounded down to even numbers,
// so a 5 x 7 image becomes 4 x 6.
GrayImage& GrayImage::haarView() {
  if (!pixel::hasSamples(*this)) return *this;
  if (height_ <= 1 || width_ <= 1) {
    // The bands are empty, and so is their mosaic.
    Freedata();
    return *this;
  }
  const int hw = width_ / 2;
  const int hh = height_ / 2;
  GrayImage bands[4] = {GrayImage(hw, hh), GrayImage(hw, hh), GrayImage(hw, hh),
                        GrayImage(hw, hh)};
  haarBands(*this, bands[0], bands[1], bands[2], bands[3]);
  // Horizontal top left, diagonal top right, mean bottom left, vertical bottom right.
  GrayImage canvas(2 * hw, 2 * hh);
  // haarBands fills the array as mean, horizontal, vertical, diagonal; this table reorders it by
  // tile. Tile t goes to column t % 2 and row t / 2, so t = 2, the mean, starts at (0, hh).
  const GrayImage* tiles[4] = {&bands[1], &bands[3], &bands[0], &bands[2]};
  for (int t = 0; t < 4; ++t) {
    const int ox = (t % 2) * hw;
    const int oy = (t / 2) * hh;
    for (int y = 0; y < hh; ++y) {
      std::memcpy(canvas.pixel(ox, oy + y), tiles[t]->constPixel(0, y), static_cast<size_t>(hw));
    }
  }
  *this = std::move(canvas);
  return *this;
}

// --- Polyphase four-band transforms ---

int GrayImage::splitPolyphase(const BaseImage& in0, const BaseImage& in1, const BaseImage& in2,
                              const BaseImage& in3, BaseImage& out0, BaseImage& out1,
                              BaseImage& out2, BaseImage& out3, float, int, int type) const {
  if (!sameKind4(in0, in1, in2, in3) || !sameKind4(out0, out1, out2, out3)) return 0;
  BandPlanes<4, 4> planes;
  if (!planes.take({&in0, &in1, &in2, &in3}, {&out0, &out1, &out2, &out3})) return 0;
  // Type 0 copies the planes one by one before the size check, so planes of unequal size are
  // accepted here. Inputs that are also outputs come from copies, so even a permutation of the
  // same images works.
  if (type == 0) {
    for (int k = 0; k < 4; ++k) planes.outs[static_cast<size_t>(k)]->assign(*planes.in[k]);
    return 1;
  }
  // Components of unequal size would be read past their end: refused.
  if (!planes.sizeOutputs()) return 0;
  if (type < 1 || type > 3) {
    std::fputs("No type of split set in GrayImage\n", stderr);
    // The outputs hold zeros rather than stale bytes, and the call fails.
    for (GrayImage* o : planes.outs) o->fill(0);
    return 0;
  }
  planes.forEachSample([type](const int* v, uint8_t* q) {
    const int i0 = v[0], i1 = v[1], i2 = v[2], i3 = v[3];
    if (type == 1) {
      // Type 1 keeps the first sample and scales the differences to fit a byte: a half or a
      // quarter of them lies in -128..127. Samples 100 60 80 40 become 100, 138, 148 and 128. The
      // price is the low bits lost in the shifts.
      q[0] = static_cast<uint8_t>(i0);
      q[1] = clampInt(((i0 - i2) >> 1) + 128);
      q[2] = clampInt(((i0 + i2 - i1 - i3) >> 2) + 128);
      q[3] = clampInt(((i0 + i3 - i1 - i2) >> 2) + 128);
    } else if (type == 2) {
      // Type 2 uses the same differences as type 1 at full scale. Nothing is lost to rounding, but
      // values beyond -128..127 are cut. Samples 100 60 80 40 become 100, 148, 208 and 128.
      q[0] = static_cast<uint8_t>(i0);
      q[1] = clampInt(i0 - i2 + 128);
      q[2] = clampInt(i0 + i2 - i1 - i3 + 128);
      q[3] = clampInt(i0 + i3 - i1 - i2 + 128);
    } else {
      // Type 3 is the rule of haarBands with i0, i1 in the upper and i2, i3 in the lower row of
      // the block.
      q[0] = static_cast<uint8_t>((i0 + i1 + i2 + i3) >> 2);
      q[1] = clampInt(i0 + i2 - i1 - i3 + 128);
      q[2] = clampInt(i0 + i1 - i2 - i3 + 128);
      q[3] = clampInt(i0 + i3 - i1 - i2 + 128);
    }
  });
  return 1;
}

// Inverse of splitPolyphase and to be called with the same type, as the bands carry no mark of it.
// Types 0, 1 and 2 have their own branch; any other value is merged as type 3.
int GrayImage::mergePolyphase(BaseImage& out0, BaseImage& out1, BaseImage& out2, BaseImage& out3,
                              const BaseImage& in0, const BaseImage& in1, const BaseImage& in2,
                              const BaseImage& in3, float, int, int type) const {
  if (!sameKind4(in0, in1, in2, in3) || !sameKind4(out0, out1, out2, out3)) return 0;
  BandPlanes<4, 4> planes;
  if (!planes.take({&in0, &in1, &in2, &in3}, {&out0, &out1, &out2, &out3})) return 0;
  if (type == 0) {
    for (int k = 0; k < 4; ++k) planes.outs[static_cast<size_t>(k)]->assign(*planes.in[k]);
    return 1;
  }
  if (!planes.sizeOutputs()) return 0;
  planes.forEachSample([type](const int* v, uint8_t* q) {
    const int i0 = v[0], i1 = v[1], i2 = v[2], i3 = v[3];
    if (type == 1) {
      // Doubling undoes part of the scaling: t and u are half the four-sample differences and w is
      // the full i0 - i2 of the split. For bands 100, 138, 148, 128 they are 0, 40 and 20, which
      // gives back 100, 60, 80 and 40.
      const int t = 2 * i3 - 256;
      const int u = 2 * i2 - 256;
      const int w = 2 * i1 - 256;
      q[0] = static_cast<uint8_t>(i0);
      q[1] = clampInt(i0 - t - u);
      q[2] = clampInt(i0 - w);
      q[3] = clampInt(i0 + t - u - w);
    } else if (type == 2) {
      q[0] = static_cast<uint8_t>(i0);
      // The two four-sample differences add up to twice (first - second) sample, so the second
      // follows without rounding loss. For bands 100, 148, 208, 128: (200 - 128 - 208 + 256) >> 1
      // = 60.
      q[1] = clampInt((2 * i0 - i3 - i2 + 256) >> 1);
      q[2] = clampInt(i0 - i1 + 128);
      q[3] = clampInt(i0 + ((i3 - i2) >> 1) - i1 + 128);
    } else {
      const int a4 = 4 * i0;
      const int d1 = i1 - 128;
      const int d2 = i2 - 128;
      const int d3 = i3 - 128;
      // Same rounding as in haarMerge: the added 3 makes up for the mean being rounded down.
      q[0] = clampInt((a4 + d1 + d2 + d3 + 3) >> 2);
      q[1] = clampInt((a4 + d2 - d1 - d3 + 3) >> 2);
      q[2] = clampInt((a4 + d1 - d2 - d3 + 3) >> 2);
      q[3] = clampInt((a4 + d3 - d1 - d2 + 3) >> 2);
    }
  });
  return 1;
}

// --- Dithering ---

namespace {

constexpr uint8_t kOrderedThresholds[4][4] = {
    {8, 136, 40, 168}, {200, 72, 232, 104}, {56, 184, 24, 152}, {248, 120, 216, 88}};

// One share of the error: the offset from the current pixel and its weight, which counts as a
// fraction of the kernel's sum.
struct DiffusionTap {
  int dx;
  int dy;
  float weight;
};

// Three rules hold the kernels together. pad must reach as far as the largest offset of the taps,
// or writes leave the buffer. sum must equal the total of the weights, or the picture drifts
// lighter or darker. Taps must point right in the same row or to rows below, as other pixels are
// already decided.
struct DiffusionKernel {
  int pad;
  float sum;
  std::vector<DiffusionTap> taps;
};

const DiffusionKernel& floydSteinberg() {
  static const DiffusionKernel k{1, 16.0f, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}};
  return k;
}

const DiffusionKernel& stucki() {
  static const DiffusionKernel k{2,
                                 42.0f,
                                 {{1, 0, 8},
                                  {2, 0, 4},
                                  {-2, 1, 2},
                                  {-1, 1, 4},
                                  {0, 1, 8},
                                  {1, 1, 4},
                                  {2, 1, 2},
                                  {-2, 2, 1},
                                  {-1, 2, 2},
                                  {0, 2, 4},
                                  {1, 2, 2},
                                  {2, 2, 1}}};
  return k;
}

const DiffusionKernel& jarvis() {
  static const DiffusionKernel k{2,
                                 48.0f,
                                 {{1, 0, 7},
                                  {2, 0, 5},
                                  {-2, 1, 3},
                                  {-1, 1, 5},
                                  {0, 1, 7},
                                  {1, 1, 5},
                                  {2, 1, 3},
                                  {-2, 2, 1},
                                  {-1, 2, 3},
                                  {0, 2, 5},
                                  {1, 2, 3},
                                  {2, 2, 1}}};
  return k;
}

// Error diffusion in reading order: each pixel is set to black or white, and the difference to its
// true value is passed to neighbours still to come. Returns an empty image if the padding could
// not be made.
std::unique_ptr<GrayImage> ditherDiffusion(const GrayImage& image, int stretchFirst,
                                           const DiffusionKernel& kernel) {
  const int w = image.width();
  const int h = image.height();
  GrayImage padded(image);
  padded.padMirror(kernel.pad, kernel.pad);
  // The error is spread into the padding without bounds tests, so the padding
  // must be there.
  if (!pixel::hasSamples(padded) || padded.width() != w + 2 * kernel.pad ||
      padded.height() != h + 2 * kernel.pad) {
    return std::make_unique<GrayImage>();
  }
  if (stretchFirst != 0) padded.stretch();
  const int pw = padded.width();
  std::vector<float> v(static_cast<size_t>(padded.size()));
  const uint8_t* src = padded.constData();
  // Scales bytes to about 0..1. Floats are needed because collected error can push a value below 0
  // or above 1, which a byte could not hold.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(src[i]) * 0.003921569f;
  auto out = std::make_unique<GrayImage>(w, h);
  const int pad = kernel.pad;
  const int padY = kernel.pad;
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = out->pixel(0, y);
    for (int x = 0; x < w; ++x) {
      // Index of picture pixel (x, y) inside the padded buffer, whose rows are pw long. Just the
      // inner part is visited, so error that lands in the padding is dropped.
      const int64_t at = static_cast<int64_t>(y + padY) * pw + (x + pad);
      const float value = v[static_cast<size_t>(at)];
      const float level = value >= 0.5f ? 1.0f : 0.0f;
      dst[x] = level == 1.0f ? 255 : 0;
      // With Floyd-Steinberg, a first pixel of 100 is about 0.392 and turns black, and its right
      // neighbour receives 7/16 of that, 0.172. If that one is 100 too, it reaches 0.564 and turns
      // white, passing on a negative error.
      const float share = (value - level) / kernel.sum;
      for (const DiffusionTap& t : kernel.taps) {
        v[static_cast<size_t>(at + static_cast<int64_t>(t.dy) * pw + t.dx)] += share * t.weight;
      }
    }
  }
  return out;
}

std::unique_ptr<GrayImage> ditherOrdered(const GrayImage& image, int stretchFirst) {
  GrayImage work(image);
  if (stretchFirst != 0) work.stretch();
  auto out = std::make_unique<GrayImage>(work.width(), work.height());
  for (int y = 0; y < work.height(); ++y) {
    const uint8_t* src = work.constPixel(0, y);
    uint8_t* dst = out->pixel(0, y);
    // The 4 x 4 thresholds repeat over the picture and each pixel is judged alone, with no error
    // carried. The test is strict: a flat area of 128 exceeds 8 of the 16 cells and comes out half
    // white, while 8 stays fully black.
    const uint8_t* b = kOrderedThresholds[y % 4];
    for (int x = 0; x < work.width(); ++x) dst[x] = src[x] > b[x % 4] ? 255 : 0;
  }
  return out;
}

std::unique_ptr<GrayImage> ditherMedian(const GrayImage& image, int stretchFirst) {
  auto work = std::make_unique<GrayImage>(image);
  if (stretchFirst != 0) work->stretch();
  // The median is taken from the working copy, after the optional stretch, so that the level fits
  // the samples it is applied to.
  work->threshold(medianLevel(*work), 255);
  return work;
}

}  // namespace

// Picks the method by number and returns a new image, leaving the input alone. An image without
// samples gives an empty image, not a null pointer.
std::unique_ptr<GrayImage> ditherByMethod(int method, int stretchFirst, const GrayImage& image) {
  if (!pixel::hasSamples(image)) return std::make_unique<GrayImage>();
  switch (method) {
    case 0:
      return ditherDiffusion(image, stretchFirst, floydSteinberg());
    case 1:
      return ditherDiffusion(image, stretchFirst, stucki());
    case 2:
      return ditherDiffusion(image, stretchFirst, jarvis());
    case 3:
      return ditherOrdered(image, stretchFirst);
    case 4:
      return ditherMedian(image, stretchFirst);
    default:
      // An unknown number falls back to Floyd-Steinberg and stretches even if stretchFirst is 0.
      return ditherDiffusion(image, 1, floydSteinberg());
  }
}

std::unique_ptr<BaseImage> GrayImage::dither(int method, int stretchFirst) const {
  return ditherByMethod(method, stretchFirst, *this);
}

std::unique_ptr<BaseImage> BaseImage::dither(int method, int stretchFirst) const {
  std::unique_ptr<BaseImage> gray = convertTo(kKindGray);
  // Without a usable grey version the result is nullptr, so callers must test for it; a grey plane
  // without samples leads to an empty image instead.
  if (gray == nullptr || gray->kind() == kKindBase) return nullptr;
  return gray->dither(method, stretchFirst);
}

}  // namespace orlix
