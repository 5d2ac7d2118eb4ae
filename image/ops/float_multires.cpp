// The multiresolution operations of FloatGrayImage: sum and difference images,
// column and row interleaving, the 2 x 2 Haar transform, the four-band
// polyphase transform, the filter-bank up- and downsampling, two-band analysis,
// one wavelet level each way, quadrants and separable filtering. Float bands
// keep their values: nothing is offset or clamped except where a rule says so.
// Outputs may be the inputs themselves: inputs are then read from copies.
// Splits and merges of images of unequal size are refused (0 or null), and
// filter outputs that no segment produces are 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "image/float_gray_image.h"
#include "image/ops/filter_banks.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {

namespace {

// The cast gives null for an image of another kind; callers test for that and refuse the operation
// instead of reading the wrong sample type.
const FloatGrayImage* asFloatGray(const BaseImage& image) {
  return dynamic_cast<const FloatGrayImage*>(&image);
}
FloatGrayImage* asFloatGray(BaseImage& image) { return dynamic_cast<FloatGrayImage*>(&image); }

// The sample count is compared along with the dimensions because mapSamples walks the planes as
// flat arrays up to the first input's size().
bool sameSize(const FloatGrayImage& a, const FloatGrayImage& b) {
  return a.width() == b.width() && a.height() == b.height() && a.size() == b.size();
}

// Sizes an output plane to width x height unless it already is; true when it
// then holds samples.
bool sizeOutput(FloatGrayImage& out, int width, int height) {
  // A plane that already fits keeps its buffer and its old samples, so callers must write every
  // position themselves. This reuse is also why an input that doubles as an output has to be
  // copied first.
  if (out.usable() && out.width() == width && out.height() == height) return true;
  if (out.allocate(width, height)) return true;
  // A refused size has been reported and left the plane empty; a size kept
  // without a buffer means memory ran out, which the allocation check reports.
  if (out.width() > 0) out.checkAllocation();
  return false;
}

// Inputs that are also outputs are read from copies, so that sizing or
// writing an output never changes an input still to be read.
class InputSnapshot {
 public:
  // Build the snapshot from the full list of outputs and take the inputs before the first output
  // is sized; afterwards the old samples of a shared image may be gone.
  explicit InputSnapshot(std::vector<const BaseImage*> outputs) : outputs_(std::move(outputs)) {}

  // The result is the input itself, or a private copy if its address is among the outputs, or null
  // for another kind of image. The pointer to a copy stays valid as long as the snapshot lives.
  const FloatGrayImage* take(const BaseImage& input) {
    const FloatGrayImage* image = asFloatGray(input);
    if (image == nullptr) return nullptr;
    for (const BaseImage* out : outputs_) {
      if (out == &input) {
        copies_.push_back(std::make_unique<FloatGrayImage>(*image));
        // The copies are held through unique_ptr, so pointers handed out earlier stay good when
        // the vector grows for a later input.
        return copies_.back().get();
      }
    }
    return image;
  }

 private:
  std::vector<const BaseImage*> outputs_;
  std::vector<std::unique_ptr<FloatGrayImage>> copies_;
};

// The frame of the per-sample band transforms: the outputs after the kind
// test, the inputs (from copies where they are outputs too) all usable and of
// one size, and the outputs sized like them; then rule(in, out) turns the N
// input samples of each position into its M output samples. 0 when refused.
template <size_t N, size_t M, class Rule>
int mapSamples(const BaseImage* const (&inputs)[N], BaseImage* const (&outputs)[M], Rule rule) {
  FloatGrayImage* outs[M];
  for (size_t k = 0; k < M; ++k) {
    // The outputs are cast before anything is copied or sized, so a wrong kind is refused with all
    // images unchanged.
    outs[k] = asFloatGray(*outputs[k]);
    if (outs[k] == nullptr) return 0;
  }
  InputSnapshot snap(std::vector<const BaseImage*>(std::begin(outputs), std::end(outputs)));
  const FloatGrayImage* ins[N];
  for (size_t k = 0; k < N; ++k) {
    ins[k] = snap.take(*inputs[k]);
    // For k = 0 the first input is compared with itself, after its null and usable tests, so the
    // later comparisons can rely on ins[0]. The short-circuit order keeps a null pointer from
    // being dereferenced.
    if (!ins[k] || !ins[k]->usable() || !sameSize(*ins[0], *ins[k])) return 0;
  }
  for (FloatGrayImage* o : outs) {
    // A failure here can come after earlier outputs were already resized, so a return of 0 does
    // not promise unchanged outputs.
    if (!sizeOutput(*o, ins[0]->width(), ins[0]->height())) return 0;
  }
  const float* src[N];
  float* dst[M];
  // The sample pointers are fetched after sizing, because sizing an output may give it a new
  // buffer. If one image is passed as two outputs, the later one in the list wins at each
  // position.
  for (size_t k = 0; k < N; ++k) src[k] = ins[k]->constFloatData();
  for (size_t k = 0; k < M; ++k) dst[k] = outs[k]->floatData();
  float in[N];
  float out[M];
  for (int i = 0; i < ins[0]->size(); ++i) {
    for (size_t k = 0; k < N; ++k) in[k] = src[k][i];
    rule(in, out);
    for (size_t k = 0; k < M; ++k) dst[k][i] = out[k];
  }
  return 1;
}

// The 64-bit argument lets the rules below add four truncated samples and clamp afterwards,
// without wrapping around in 32 bits.
float limitToByte(int64_t v) { return static_cast<float>(std::clamp<int64_t>(v, 0, 255)); }

// A value outside 0..255 is stored as 255 (the polyphase bands' cap).
float capToByte(int64_t v) { return v < 0 || v > 255 ? 255.0f : static_cast<float>(v); }

int64_t truncated(float v) { return pixel::truncSaturated(v); }

// --- Lines along an axis ---

void readLine(const FloatGrayImage& g, LineAxis axis, int k, float* out) {
  if (axis == LineAxis::kRows) {
    g.getRow(out, 0, k, g.width(), 1);
  } else {
    g.getColumn(out, k, 0, g.height(), 1);
  }
}

void writeLine(FloatGrayImage& g, LineAxis axis, int k, const float* values) {
  if (axis == LineAxis::kRows) {
    g.setRow(values, 0, k, g.width());
  } else {
    g.setColumn(values, k, 0, g.height());
  }
}

// The plane a filter along axis writes: every one of its lines is written
// whole (writeLine for each line of the source), so it is not filled first,
// which would be a pass over memory the size of the picture for nothing.
FloatGrayImage resultPlane(const FloatGrayImage& g, LineAxis axis, int64_t length) {
  // The new length replaces the width when filtering along rows and the height when filtering
  // along columns. The samples are not set yet, so a caller that skipped a line would leave it
  // undefined.
  return axis == LineAxis::kRows ? makeFloatPlane(length, g.height()) : makeFloatPlane(g.width(), length);
}

FloatGrayImage floatDownsample(const FloatGrayImage& src, LineAxis axis, const FilterTaps& filter,
                               int factor, int segments, int phase) {
  // An unusable source or a factor or segment count below 1 gives an empty image, which callers
  // detect with usable(). That lets two passes be chained with one test at the end.
  if (!src.usable() || factor < 1 || segments < 1) return FloatGrayImage();
  const int length = lineLength(src, axis);
  const int outLength = factor < 2 ? length : length - length / factor;
  FloatGrayImage out = resultPlane(src, axis, outLength);
  if (!out.usable()) return out;
  const int perSegment = length / segments / factor;
  std::vector<float> line(static_cast<size_t>(length));
  // The zeros matter: the whole vector is written to the plane, yet decimate leaves positions that
  // no segment reaches untouched. With 101 samples and factor 2, position 50 of 51 stays 0 for
  // every line because nothing ever writes to it.
  std::vector<float> result(static_cast<size_t>(outLength), 0.0f);
  SegmentFilter bank;
  for (int k = 0; k < lineCount(src, axis); ++k) {
    readLine(src, axis, k, line.data());
    bank.decimate(line.data(), length, result.data(), outLength, filter, factor, segments,
                  perSegment, phase);
    writeLine(out, axis, k, result.data());
  }
  return out;
}

FloatGrayImage floatUpsample(const FloatGrayImage& src, LineAxis axis, const FilterTaps& filter,
                             int factor, int segments, int phase) {
  if (!src.usable() || factor < 1 || segments < 1) return FloatGrayImage();
  const int length = lineLength(src, axis);
  // The length is multiplied in 64 bits, so that an oversized result reaches makeFloatPlane as its
  // true size instead of as a wrapped int.
  FloatGrayImage out = resultPlane(src, axis, int64_t{length} * factor);
  if (!out.usable()) return out;
  std::vector<float> line(static_cast<size_t>(length));
  // The vector is sized from the plane just made, whose usable() test has passed, and starts at
  // zero for the tail that interpolate may not reach: 10 samples at factor 2 in 3 segments fill 18
  // of 20.
  std::vector<float> result(static_cast<size_t>(lineLength(out, axis)), 0.0f);
  SegmentFilter bank;
  for (int k = 0; k < lineCount(src, axis); ++k) {
    readLine(src, axis, k, line.data());
    bank.interpolate(line.data(), length, result.data(), filter, factor, segments, phase);
    writeLine(out, axis, k, result.data());
  }
  return out;
}

// The two-band split without kind tests: for the public operations and the
// wavelet level's temporaries.
int floatAnalyze(const FloatGrayImage& image, LineAxis axis, const FilterTaps& lowFilter,
                 const FilterTaps& highFilter, FloatGrayImage& low, FloatGrayImage& high,
                 int factor, int segments, int phase) {
  if (!image.usable() || factor < 1 || segments < 1 || &low == &high) return 0;
  const int length = lineLength(image, axis);
  const float inverse = 1.0f / static_cast<float>(factor);
  // The split goes through a single-precision reciprocal instead of integer division. For factor 2
  // that is exact for ordinary lengths: 101 gives 50.5, cut to part = 50, so each band is 51 long
  // and one segment fills 50 of it. Factor 1 keeps the full length.
  const int part = pixel::truncSaturated(static_cast<float>(length) * inverse);
  const int outLength = factor < 2 ? part : length - part;
  const int perSegment = pixel::truncSaturated(inverse * static_cast<float>(length / segments));
  FloatGrayImage lowOut = resultPlane(image, axis, outLength);
  FloatGrayImage highOut = resultPlane(image, axis, outLength);
  if (!lowOut.usable() || !highOut.usable()) return 0;
  std::vector<float> line(static_cast<size_t>(length));
  std::vector<float> lowLine(static_cast<size_t>(outLength), 0.0f);
  std::vector<float> highLine(static_cast<size_t>(outLength), 0.0f);
  SegmentFilter bank;
  for (int k = 0; k < lineCount(image, axis); ++k) {
    readLine(image, axis, k, line.data());
    // Both bands come from one pass over the same extended segment. The high band gets no offset
    // here, so a coefficient of zero is stored as 0 and negative ones keep their sign.
    bank.twoBand(line.data(), length, lowLine.data(), highLine.data(), outLength, lowFilter,
                 highFilter, factor, segments, perSegment, phase);
    writeLine(lowOut, axis, k, lowLine.data());
    writeLine(highOut, axis, k, highLine.data());
  }
  // Assigned only now: low or high may be the image just read.
  low = std::move(lowOut);
  high = std::move(highOut);
  return 1;
}

}  // namespace

// --- Sum and difference ---

int FloatGrayImage::sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low,
                                  BaseImage& high, float gain, int offset) const {
  if (!sameKind4(a, b, low, high)) return 0;
  const float base = static_cast<float>(offset);
  // The sums are truncated and then held to 0..255. With gain 0.5 and offset 128, samples 100 and
  // 60 give low = 80 and high = 148; a larger gain can push either result into the clamp, and the
  // pair can then no longer be recovered.
  return mapSamples({&a, &b}, {&low, &high}, [&](const float* v, float* q) {
    q[0] = limitToByte(truncated(gain * (v[0] + v[1])));
    q[1] = limitToByte(truncated(base + gain * (v[0] - v[1])));
  });
}

int FloatGrayImage::sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low,
                                   BaseImage& high, float, int, int mode) const {
  if (!sameKind4(a, b, low, high)) return 0;
  // The float and the first int argument are unused; the scale is fixed at one half and the offset
  // at 128. Samples 100 and 60 give high = 148 in both modes, with low = 100 in mode 1 (the first
  // sample itself) and 80, their mean, otherwise.
  return mapSamples({&a, &b}, {&low, &high}, [mode](const float* v, float* q) {
    q[0] = mode == 1 ? clampToByteFloat(v[0]) : clampToByteFloat((v[0] + v[1]) * 0.5f);
    q[1] = clampToByteFloat((v[0] - v[1]) * 0.5f + 128.0f);
  });
}

int FloatGrayImage::inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a,
                                         BaseImage& b, float, int, int mode) const {
  if (!sameKind4(low, high, a, b)) return 0;
  // The mode must match the one given to sumDifference2, as low means different things. From high
  // = 148 the half difference is 20: in mode 1, low = 100 gives 100 and 100 - 40 = 60; otherwise
  // low = 80 gives 80 + 20 = 100 and 80 - 20 = 60.
  return mapSamples({&low, &high}, {&a, &b}, [mode](const float* v, float* q) {
    const float l = v[0];
    const float h = v[1];
    if (mode == 1) {
      q[0] = clampToByteFloat(l);
      q[1] = clampToByteFloat(l - 2.0f * (h - 128.0f));
    } else {
      q[0] = clampToByteFloat(l + (h - 128.0f));
      q[1] = clampToByteFloat(l - (h - 128.0f));
    }
  });
}

// --- Column and row interleaving ---

FloatGrayImage& FloatGrayImage::interleaveColumns(const BaseImage& odd, const BaseImage& even) {
  // A refusal returns this image unchanged, so a caller cannot tell it from success by the return
  // value.
  if (!sameKind2(odd, even)) return *this;
  const FloatGrayImage* o = asFloatGray(odd);
  const FloatGrayImage* e = asFloatGray(even);
  if (!o || !e || !o->usable() || !sameSize(*o, *e)) return *this;
  const int half = o->width();
  // The result is built in a separate plane, so that odd or even may be this very image. The
  // doubled width is computed in 64 bits to keep it from overflowing.
  FloatGrayImage out = makeFloatPlane(2 * int64_t{half}, o->height());
  if (!out.usable()) return *this;
  for (int r = 0; r < o->height(); ++r) {
    const float* so = o->constFloatPixel(0, r);
    const float* se = e->constFloatPixel(0, r);
    float* d = out.floatPixel(0, r);
    for (int c = 0; c < half; ++c) {
      // Counting starts at 0, so the even image supplies the first column and the odd one the
      // second. splitColumns uses the same order, which makes the two inverse to each other.
      d[2 * c] = se[c];
      d[2 * c + 1] = so[c];
    }
  }
  replaceSamples(std::move(out));
  return *this;
}

FloatGrayImage& FloatGrayImage::interleaveRows(const BaseImage& odd, const BaseImage& even) {
  if (!sameKind2(odd, even)) return *this;
  const FloatGrayImage* o = asFloatGray(odd);
  const FloatGrayImage* e = asFloatGray(even);
  if (!o || !e || !o->usable() || !sameSize(*o, *e)) return *this;
  const int w = o->width();
  FloatGrayImage out = makeFloatPlane(w, 2 * int64_t{o->height()});
  if (!out.usable()) return *this;
  for (int r = 0; r < o->height(); ++r) {
    // Whole rows are copied with the same convention as for columns: row r of the even image lands
    // in row 2r and that of the odd image in row 2r + 1.
    std::copy_n(e->constFloatPixel(0, r), w, out.floatPixel(0, 2 * r));
    std::copy_n(o->constFloatPixel(0, r), w, out.floatPixel(0, 2 * r + 1));
  }
  replaceSamples(std::move(out));
  return *this;
}

int FloatGrayImage::splitColumns(BaseImage& odd, BaseImage& even) const {
  if (!sameKind2(odd, even)) return 0;
  FloatGrayImage* o = asFloatGray(odd);
  FloatGrayImage* e = asFloatGray(even);
  // An odd width has no even split: refused rather than dropping a column.
  if (!o || !e || o == e || !usable() || width_ % 2 != 0) return 0;
  InputSnapshot snap({&odd, &even});
  const FloatGrayImage* src = snap.take(*this);
  // The half width is taken before the outputs are sized. If one of them is this image, sizing
  // changes width_, while height_ keeps its value, so the loop may still use it.
  const int half = width_ / 2;
  if (!sizeOutput(*o, half, height_) || !sizeOutput(*e, half, height_)) return 0;
  for (int r = 0; r < height_; ++r) {
    const float* s = src->constFloatPixel(0, r);
    float* po = o->floatPixel(0, r);
    float* pe = e->floatPixel(0, r);
    for (int c = 0; c < half; ++c) {
      pe[c] = s[2 * c];
      po[c] = s[2 * c + 1];
    }
  }
  return 1;
}

int FloatGrayImage::splitRows(BaseImage& odd, BaseImage& even) const {
  if (!sameKind2(odd, even)) return 0;
  FloatGrayImage* o = asFloatGray(odd);
  FloatGrayImage* e = asFloatGray(even);
  // The two outputs must be distinct, since they would otherwise overwrite each other's rows, and
  // an odd height is refused just as splitColumns refuses an odd width.
  if (!o || !e || o == e || !usable() || height_ % 2 != 0) return 0;
  InputSnapshot snap({&odd, &even});
  const FloatGrayImage* src = snap.take(*this);
  // Here the height is the size that changes when an output is this image, so the loop bound comes
  // from this saved half and not from height_.
  const int half = height_ / 2;
  if (!sizeOutput(*o, width_, half) || !sizeOutput(*e, width_, half)) return 0;
  for (int r = 0; r < half; ++r) {
    std::copy_n(src->constFloatPixel(0, 2 * r), width_, e->floatPixel(0, r));
    std::copy_n(src->constFloatPixel(0, 2 * r + 1), width_, o->floatPixel(0, r));
  }
  return 1;
}

// --- Haar ---

int FloatGrayImage::haarSplit(BaseImage& ll, BaseImage& lh, BaseImage& hl, BaseImage& hh) const {
  if (!sameKind4(ll, lh, hl, hh)) return 0;
  FloatGrayImage* outs[4] = {asFloatGray(ll), asFloatGray(lh), asFloatGray(hl), asFloatGray(hh)};
  for (FloatGrayImage* o : outs) {
    if (o == nullptr) return 0;
  }
  InputSnapshot snap({&ll, &lh, &hl, &hh});
  const FloatGrayImage* src = snap.take(*this);
  // The integer halves drop an odd last column or row: a 5 x 5 image gives 2 x 2 bands, and its
  // fifth column and row are not read.
  const int hw = width_ / 2;
  const int hhh = height_ / 2;
  for (FloatGrayImage* o : outs) sizeOutput(*o, hw, hhh);
  if (height_ <= 1 || hw < 1) return 1;
  for (FloatGrayImage* o : outs) {
    if (!o->usable()) return 0;
  }
  for (int r = 0; r < hhh; ++r) {
    const float* top = src->constFloatPixel(0, 2 * r);
    const float* bottom = src->constFloatPixel(0, 2 * r + 1);
    float* a = outs[0]->floatPixel(0, r);
    float* b = outs[1]->floatPixel(0, r);
    float* c = outs[2]->floatPixel(0, r);
    float* d = outs[3]->floatPixel(0, r);
    for (int k = 0; k < hw; ++k) {
      const float tl = top[2 * k];
      const float tr = top[2 * k + 1];
      const float bl = bottom[2 * k];
      const float br = bottom[2 * k + 1];
      // The first band is the mean of the 2 x 2 block, the second its left-minus-right part, the
      // third top-minus-bottom, the fourth the diagonal difference. The block 10, 20 over 30, 40
      // gives 25, -5, -10 and 0. Negative values are kept as they are.
      a[k] = (tl + tr + bl + br) * 0.25f;
      b[k] = (tl - tr + bl - br) * 0.25f;
      c[k] = (tl + tr - bl - br) * 0.25f;
      d[k] = (tl - tr - bl + br) * 0.25f;
    }
  }
  return 1;
}

int FloatGrayImage::haarMerge(BaseImage& out, const BaseImage& ll, const BaseImage& lh,
                              const BaseImage& hl, const BaseImage& hh) const {
  if (!sameKind(out) || !sameKind4(ll, lh, hl, hh)) return 0;
  FloatGrayImage* target = asFloatGray(out);
  const FloatGrayImage* l = asFloatGray(ll);
  const FloatGrayImage* a = asFloatGray(lh);
  const FloatGrayImage* b = asFloatGray(hl);
  const FloatGrayImage* d = asFloatGray(hh);
  if (!target || !l || !a || !b || !d || !l->usable() || !sameSize(*l, *a) || !sameSize(*l, *b) ||
      !sameSize(*l, *d)) {
    return 0;
  }
  const int w = l->width();
  const int h = l->height();
  // The merged picture is built apart and moved into the target at the end, so out may be one of
  // the four bands, and a refusal leaves it untouched.
  FloatGrayImage merged = makeFloatPlane(2 * int64_t{w}, 2 * int64_t{h});
  if (!merged.usable()) return 0;
  for (int r = 0; r < h; ++r) {
    const float* pl = l->constFloatPixel(0, r);
    const float* pa = a->constFloatPixel(0, r);
    const float* pb = b->constFloatPixel(0, r);
    const float* pd = d->constFloatPixel(0, r);
    float* top = merged.floatPixel(0, 2 * r);
    float* bottom = merged.floatPixel(0, 2 * r + 1);
    for (int c = 0; c < w; ++c) {
      // The four sign patterns of haarSplit are applied again without a factor, since the 0.25 was
      // already spent in the split. Bands 25, -5, -10 and 0 give back 10 and 20 on top and 30 and
      // 40 below.
      top[2 * c] = pl[c] + pa[c] + pb[c] + pd[c];
      top[2 * c + 1] = pl[c] - pa[c] + pb[c] - pd[c];
      bottom[2 * c] = pl[c] + pa[c] - pb[c] - pd[c];
      bottom[2 * c + 1] = pl[c] - pa[c] - pb[c] + pd[c];
    }
  }
  *target = std::move(merged);
  return 1;
}

FloatGrayImage& FloatGrayImage::haarView() {
  FloatGrayImage ll;
  FloatGrayImage lh;
  FloatGrayImage hl;
  FloatGrayImage hh;
  // The bands go into local planes with storage of their own, so tile4 can replace this image's
  // samples without disturbing what it reads.
  haarSplit(ll, lh, hl, hh);
  return tile4(lh, hh, ll, hl);
}

// --- Polyphase ---

int FloatGrayImage::splitPolyphase(const BaseImage& in0, const BaseImage& in1, const BaseImage& in2,
                                   const BaseImage& in3, BaseImage& out0, BaseImage& out1,
                                   BaseImage& out2, BaseImage& out3, float, int, int type) const {
  if (!sameKind4(in0, in1, in2, in3) || !sameKind4(out0, out1, out2, out3)) return 0;
  return mapSamples({&in0, &in1, &in2, &in3}, {&out0, &out1, &out2, &out3},
                    [type](const float* p, float* q) {
                      // Samples are cut to integers before the sums, so fractions are lost here.
                      // The shifts further down round towards minus infinity: -3 >> 2 is -1, where
                      // a division by 4 would give 0.
                      const int64_t o = truncated(p[0]);
                      const int64_t c1 = truncated(p[1]);
                      const int64_t c2 = truncated(p[2]);
                      const int64_t c3 = truncated(p[3]);
                      if (type == 1) {
                        // Type 1 keeps the first sample as it is and stores three differences
                        // around 128. Inputs 100, 60, 80, 40 give 100, 138, 148, 128.
                        q[0] = limitToByte(o);
                        q[1] = capToByte(((o - c2) >> 1) + 128);
                        // For inputs within 0..255 the shifted differences stay in -128..127, so
                        // the cap does not act. It matters for samples outside that range, and
                        // there even a result below 0 becomes 255.
                        q[2] = capToByte(((c2 + o - c3 - c1) >> 2) + 128);
                        q[3] = capToByte(((c3 + o - c2 - c1) >> 2) + 128);
                      } else {
                        // The other types store the mean of the four samples and three differences
                        // of pairs. Inputs 100, 60, 80, 40 give 70, 148, 138, 128. The shifts drop
                        // remainders, so small details can vanish: 1, 0, 0, 0 becomes 0 with three
                        // bands at 128.
                        q[0] = limitToByte((c2 + c3 + c1 + o) >> 2);
                        q[1] = capToByte(((c2 + o - c3 - c1) >> 2) + 128);
                        q[2] = capToByte(((c1 + o - c3 - c2) >> 2) + 128);
                        q[3] = capToByte(((c3 + o - c2 - c1) >> 2) + 128);
                      }
                    });
}

int FloatGrayImage::mergePolyphase(BaseImage& out0, BaseImage& out1, BaseImage& out2,
                                   BaseImage& out3, const BaseImage& in0, const BaseImage& in1,
                                   const BaseImage& in2, const BaseImage& in3, float, int,
                                   int type) const {
  if (!sameKind4(in0, in1, in2, in3) || !sameKind4(out0, out1, out2, out3)) return 0;
  return mapSamples({&in0, &in1, &in2, &in3}, {&out0, &out1, &out2, &out3},
                    [type](const float* p, float* q) {
                      const int64_t o = truncated(p[0]);
                      if (type == 1) {
                        // The factor 2 turns the quartered differences back into halves and the
                        // halved one into a full difference. Bands 100, 138, 148, 128 give t = 0,
                        // u = 40 and v = 20, hence 100, 60, 80 and 40. The type must be the one
                        // used for the split.
                        const int64_t t = truncated((p[3] - 128.0f) * 2.0f);
                        const int64_t u = truncated((p[2] - 128.0f) * 2.0f);
                        const int64_t v = truncated((p[1] - 128.0f) * 2.0f);
                        q[0] = limitToByte(o);
                        q[1] = limitToByte(o - t - u);
                        q[2] = limitToByte(o - v);
                        q[3] = limitToByte(t + o - u - v);
                      } else {
                        const int64_t h = truncated(p[2] - 128.0f);
                        const int64_t l = truncated(p[3] - 128.0f);
                        const int64_t m = truncated(p[1] - 128.0f);
                        // Each output adds the mean to the three differences with the signs they
                        // had in the split. Bands 70, 148, 138, 128 give m = 20, h = 10 and l = 0,
                        // hence 100, 60, 80 and 40. Where the split dropped remainders, the
                        // results differ slightly from the original samples.
                        q[0] = limitToByte(h + l + m + o);
                        q[1] = limitToByte(h + o - l - m);
                        q[2] = limitToByte(m + o - l - h);
                        q[3] = limitToByte(l + o - h - m);
                      }
                    });
}

// --- Filter banks ---

namespace {

// A filter-bank resampling of one plane as a new image, or null when the
// result is unusable or memory runs out.
using PlaneResample = FloatGrayImage (*)(const FloatGrayImage&, LineAxis, const FilterTaps&, int,
                                         int, int);
std::unique_ptr<BaseImage> resampledImage(PlaneResample resample, const FloatGrayImage& src,
                                          LineAxis axis, const FilterTaps& filter, int factor,
                                          int segments, int phase) {
  return pixel::orEmptyWhenExhausted([&]() -> std::unique_ptr<BaseImage> {
    // The function pointer chooses between floatDownsample and floatUpsample, so the four public
    // resampling methods share this handling of failures. An empty plane from either becomes null.
    FloatGrayImage out = resample(src, axis, filter, factor, segments, phase);
    if (!out.usable()) return nullptr;
    return std::make_unique<FloatGrayImage>(std::move(out));
  });
}

// The public two-band splits: kind tests, then floatAnalyze.
int analyzeInto(const FloatGrayImage& image, LineAxis axis, const FilterTaps& lowFilter,
                const FilterTaps& highFilter, BaseImage& low, BaseImage& high, int factor,
                int segments, int phase) {
  // The kinds are settled before the guarded call, so floatAnalyze can work on plain float planes
  // and also serve the local planes of waveletDecompose.
  if (!image.sameKind2(low, high)) return 0;
  FloatGrayImage* l = asFloatGray(low);
  FloatGrayImage* h = asFloatGray(high);
  if (!l || !h) return 0;
  return pixel::orEmptyWhenExhausted([&] {
    return floatAnalyze(image, axis, lowFilter, highFilter, *l, *h, factor, segments, phase);
  });
}

}  // namespace

// The width shrinks and the height stays. Results keep their sign and fractions, unlike those of
// the byte images, which are truncated and clamped.
std::unique_ptr<BaseImage> FloatGrayImage::downsampleRows(const FilterTaps& filter, int factor,
                                                          int segments, int phase) const {
  return resampledImage(&floatDownsample, *this, LineAxis::kRows, filter, factor, segments, phase);
}

std::unique_ptr<BaseImage> FloatGrayImage::downsampleColumns(const FilterTaps& filter, int factor,
                                                             int segments, int phase) const {
  return resampledImage(&floatDownsample, *this, LineAxis::kColumns, filter, factor, segments,
                        phase);
}

std::unique_ptr<BaseImage> FloatGrayImage::upsampleRows(const FilterTaps& filter, int factor,
                                                        int segments, int phase) const {
  return resampledImage(&floatUpsample, *this, LineAxis::kRows, filter, factor, segments, phase);
}

std::unique_ptr<BaseImage> FloatGrayImage::upsampleColumns(const FilterTaps& filter, int factor,
                                                           int segments, int phase) const {
  return resampledImage(&floatUpsample, *this, LineAxis::kColumns, filter, factor, segments, phase);
}

int FloatGrayImage::analyzeRows(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                                BaseImage& low, BaseImage& high, int factor, int segments,
                                int phase) const {
  return analyzeInto(*this, LineAxis::kRows, lowFilter, highFilter, low, high, factor, segments,
                     phase);
}

// This splits along the columns, so each band has the full width and, for factor 2, half the
// height rounded up.
int FloatGrayImage::analyzeColumns(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                                   BaseImage& low, BaseImage& high, int factor, int segments,
                                   int phase) const {
  return analyzeInto(*this, LineAxis::kColumns, lowFilter, highFilter, low, high, factor, segments,
                     phase);
}

int FloatGrayImage::waveletDecompose(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                                     BaseImage& out1, BaseImage& out2, BaseImage& out3,
                                     BaseImage& out4, int segments) const {
  if (!sameKind4(out1, out2, out3, out4)) return 0;
  FloatGrayImage* a = asFloatGray(out1);
  FloatGrayImage* b = asFloatGray(out2);
  FloatGrayImage* c = asFloatGray(out3);
  FloatGrayImage* d = asFloatGray(out4);
  if (!a || !b || !c || !d) return 0;
  // The outputs are written from the column bands only after this image has
  // been read whole, so an output may be this image itself.
  return pixel::orEmptyWhenExhausted([&] {
    FloatGrayImage columnsLow;
    FloatGrayImage columnsHigh;
    // The columns are split into local planes first. Phase 1 belongs with the phase 0 used in
    // waveletCompose: for an even symmetric filter the half-sample shifts of the two cancel, and
    // changing one alone would move the rebuilt picture.
    if (!floatAnalyze(*this, LineAxis::kColumns, lowFilter, highFilter, columnsLow, columnsHigh, 2,
                      segments, 1)) {
      return 0;
    }
    // out1 receives the part low in both directions and out3 the one that is high along rows. The
    // two must be different images, as must out2 and out4, because floatAnalyze refuses a shared
    // output.
    const int x =
        floatAnalyze(columnsLow, LineAxis::kRows, lowFilter, highFilter, *a, *c, 2, segments, 1);
    const int y =
        floatAnalyze(columnsHigh, LineAxis::kRows, lowFilter, highFilter, *b, *d, 2, segments, 1);
    // The result is 1 when both row splits succeeded. If the second one fails, out1 and out3 have
    // already been overwritten.
    return x & y;
  });
}

std::unique_ptr<BaseImage> FloatGrayImage::waveletCompose(
    const FilterTaps& lowFilter, const FilterTaps& highFilter, const BaseImage& in1,
    const BaseImage& in2, const BaseImage& in3, const BaseImage& in4, int segments) const {
  if (!sameKind4(in1, in2, in3, in4)) return nullptr;
  const FloatGrayImage* b1 = asFloatGray(in1);
  const FloatGrayImage* b2 = asFloatGray(in2);
  const FloatGrayImage* b3 = asFloatGray(in3);
  const FloatGrayImage* b4 = asFloatGray(in4);
  // The null tests come before the size tests, which dereference the pointers. Bands from
  // waveletDecompose fit together by construction, as the four share one size.
  if (!b1 || !b2 || !b3 || !b4 || !b1->usable() || !sameSize(*b1, *b2) || !sameSize(*b1, *b3) ||
      !sameSize(*b1, *b4)) {
    return nullptr;
  }
  return pixel::orEmptyWhenExhausted([&]() -> std::unique_ptr<BaseImage> {
    // Synthesis filters: the analysis taps doubled, for the energy the zero
    // interleaving takes out, and the high-pass negated so that the aliasing
    // of the two bands cancels and the bands add back up to the image (with
    // the mirror high-pass of a symmetric low-pass, as the Johnston pair).
    FilterTaps low2;
    FilterTaps high2;
    scaledTaps(low2, lowFilter, 2.0f);
    scaledTaps(high2, highFilter, -2.0f);
    // Bands 4 and 3 share the high row filter and differ in the column filter, so together they
    // restore the row-high plane; bands 2 and 1 do the same for the row-low plane. The order of
    // the inputs must therefore match the outputs of waveletDecompose.
    FloatGrayImage rowsHigh = floatUpsample(*b4, LineAxis::kColumns, high2, 2, segments, 0);
    addInto(floatUpsample(*b3, LineAxis::kColumns, low2, 2, segments, 0), rowsHigh);
    FloatGrayImage rowsLow = floatUpsample(*b2, LineAxis::kColumns, high2, 2, segments, 0);
    addInto(floatUpsample(*b1, LineAxis::kColumns, low2, 2, segments, 0), rowsLow);
    // The rows were split last, so they are joined last. With the Johnston pair a flat picture of
    // 100 comes back near 100.4, since each axis passes the low filter's sum of 1.001 twice. An
    // odd size is not restored: 101 columns give bands of 51 and a result of 102.
    FloatGrayImage result = floatUpsample(rowsHigh, LineAxis::kRows, high2, 2, segments, 0);
    addInto(floatUpsample(rowsLow, LineAxis::kRows, low2, 2, segments, 0), result);
    if (!result.usable()) return nullptr;
    return std::make_unique<FloatGrayImage>(std::move(result));
  });
}

std::unique_ptr<FloatGrayImage> FloatGrayImage::filtered(const FilterTaps& filter,
                                                         int phase) const {
  return pixel::orEmptyWhenExhausted([&]() -> std::unique_ptr<FloatGrayImage> {
    // Factor 1 keeps the size, and a single segment makes the picture wrap around at its borders.
    // The same phase serves both axes: with 3 taps the window starts at phase - 2, so phase 1
    // centres it on the sample.
    FloatGrayImage columns = floatDownsample(*this, LineAxis::kColumns, filter, 1, 1, phase);
    // If the column pass failed, its empty result is refused by this one too, so the test below
    // covers both.
    FloatGrayImage both = floatDownsample(columns, LineAxis::kRows, filter, 1, 1, phase);
    if (!both.usable()) return nullptr;
    return std::make_unique<FloatGrayImage>(std::move(both));
  });
}

// --- Quadrants ---

int FloatGrayImage::quarter(BaseImage& topLeft, BaseImage& topRight, BaseImage& bottomLeft,
                            BaseImage& bottomRight) const {
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return 0;
  FloatGrayImage* outs[4] = {asFloatGray(topLeft), asFloatGray(topRight), asFloatGray(bottomLeft),
                             asFloatGray(bottomRight)};
  for (FloatGrayImage* o : outs) {
    if (o == nullptr) return 0;
  }
  if (!usable()) return 0;
  InputSnapshot snap({&topLeft, &topRight, &bottomLeft, &bottomRight});
  const FloatGrayImage* src = snap.take(*this);
  // The sizes and offsets are worked out before an output is sized, because an output may be this
  // image and would change width_ and height_.
  const int w2 = width_ / 2;
  const int h2 = height_ / 2;
  const int xs[4] = {0, w2, 0, w2};
  const int ys[4] = {0, 0, h2, h2};
  // The right and bottom parts take the extra column and row of an odd size. A 5 x 3 image gives 2
  // x 1 and 3 x 1 on top and 2 x 2 and 3 x 2 below, so no sample is lost.
  const int ws[4] = {w2, width_ - w2, w2, width_ - w2};
  const int hs[4] = {h2, h2, height_ - h2, height_ - h2};
  for (int q = 0; q < 4; ++q) {
    // A quadrant that cannot be sized is skipped while the others are still filled, and the call
    // returns 1 regardless. This concerns pictures one column or row wide, whose left or top half
    // is empty.
    if (!sizeOutput(*outs[q], ws[q], hs[q])) continue;
    for (int r = 0; r < hs[q]; ++r) {
      std::copy_n(src->constFloatPixel(xs[q], ys[q] + r), ws[q], outs[q]->floatPixel(0, r));
    }
  }
  return 1;
}

std::unique_ptr<BaseImage> FloatGrayImage::unquarter(const BaseImage& topLeft,
                                                     const BaseImage& topRight,
                                                     const BaseImage& bottomLeft,
                                                     const BaseImage& bottomRight) const {
  const FloatGrayImage* q[4] = {asFloatGray(topLeft), asFloatGray(topRight),
                                asFloatGray(bottomLeft), asFloatGray(bottomRight)};
  // The first pass checks q[0] for null before it serves as the size reference for the rest. An
  // odd picture cut by quarter() has unequal quadrants and is therefore refused here.
  for (const FloatGrayImage* p : q) {
    // Quadrants of unequal size would leave the result partly unwritten.
    if (p == nullptr || !p->usable() || !sameSize(*p, *q[0])) return nullptr;
  }
  return pixel::orEmptyWhenExhausted([&]() -> std::unique_ptr<BaseImage> {
    const int w = q[0]->width();
    const int h = q[0]->height();
    // The samples of this image play no part; the result is sized from the quadrants alone, with
    // the doubling done in 64 bits. The four copies per row below fill the plane completely, so it
    // needs no clearing first.
    FloatGrayImage out = makeFloatPlane(2 * int64_t{w}, 2 * int64_t{h});
    if (!out.usable()) return nullptr;
    for (int r = 0; r < h; ++r) {
      std::copy_n(q[0]->constFloatPixel(0, r), w, out.floatPixel(0, r));
      std::copy_n(q[1]->constFloatPixel(0, r), w, out.floatPixel(w, r));
      std::copy_n(q[2]->constFloatPixel(0, r), w, out.floatPixel(0, h + r));
      std::copy_n(q[3]->constFloatPixel(0, r), w, out.floatPixel(w, h + r));
    }
    return std::make_unique<FloatGrayImage>(std::move(out));
  });
}

}  // namespace orlix
