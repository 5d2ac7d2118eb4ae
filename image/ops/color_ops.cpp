// The ColorImage operations: the grey operation of the same slot applied to
// plane 0, 1 and 2 in turn (with plane k of every colour argument), and the
// few operations that combine the planes (statistics, display helpers,
// border trimming on the luminance, dithering).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

#include "image/color_image.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {

namespace {

const ColorImage* asColor(const BaseImage& image) {
  return dynamic_cast<const ColorImage*>(&image);
}
ColorImage* asColor(BaseImage& image) { return dynamic_cast<ColorImage*>(&image); }

// A new colour image from three per-plane results, or nothing when a plane
// gave nothing or the planes disagree in size.
std::unique_ptr<BaseImage> fromPlanes(std::unique_ptr<BaseImage> p0, std::unique_ptr<BaseImage> p1,
                                      std::unique_ptr<BaseImage> p2) {
  auto* g0 = dynamic_cast<GrayImage*>(p0.get());
  auto* g1 = dynamic_cast<GrayImage*>(p1.get());
  auto* g2 = dynamic_cast<GrayImage*>(p2.get());
  if (!g0 || !g1 || !g2) return nullptr;
  if (!pixel::sameSize(*g0, *g1) || !pixel::sameSize(*g0, *g2)) return nullptr;
  return std::make_unique<ColorImage>(std::move(*g0), std::move(*g1), std::move(*g2));
}

}  // namespace

// --- Statistics ---

float ColorImage::entropy() const {
  return (plane(0).entropy() + plane(1).entropy() + plane(2).entropy()) / 3.0f;
}

float ColorImage::mse(const BaseImage& other) const {
  if (!sameKind(other)) return 0.0f;
  const ColorImage* o = asColor(other);
  if (o == nullptr || !pixel::hasSamples(*this) || !pixel::sameSize(*this, *o) ||
      !pixel::hasSamples(*o)) {
    return -1.0f;
  }
  int64_t sum = 0;
  const int64_t n = size();
  for (int k = 0; k < 3; ++k) {
    const uint8_t* a = plane(k).constData();
    const uint8_t* b = o->plane(k).constData();
    for (int64_t i = 0; i < n; ++i) {
      const int d = a[i] - b[i];
      sum += d * d;
    }
  }
  return static_cast<float>(sum) / (3.0f * static_cast<float>(n));
}

float ColorImage::meanAbsDiff(const BaseImage& other) const {
  if (!sameKind(other)) return 0.0f;
  const ColorImage* o = asColor(other);
  if (o == nullptr) return 0.0f;
  return plane(0).meanAbsDiff(o->plane(0)) + plane(1).meanAbsDiff(o->plane(1)) +
         plane(2).meanAbsDiff(o->plane(2));
}

float ColorImage::meanDiff(const BaseImage& other) const {
  if (!sameKind(other)) return 0.0f;
  const ColorImage* o = asColor(other);
  if (o == nullptr) return 0.0f;
  return plane(0).meanDiff(o->plane(0)) + plane(1).meanDiff(o->plane(1)) +
         plane(2).meanDiff(o->plane(2));
}

// --- Per-plane operations on one image ---

#define ORLIX_EACH_PLANE(call)              \
  do {                                      \
    for (int k = 0; k < 3; ++k) plane(k).call; \
    return *this;                           \
  } while (false)

ColorImage& ColorImage::quantizeRound(int step) { ORLIX_EACH_PLANE(quantizeRound(step)); }
ColorImage& ColorImage::quantizeSigned(int step, int deadZone) {
  ORLIX_EACH_PLANE(quantizeSigned(step, deadZone));
}
ColorImage& ColorImage::quantizeHue(int degrees) { ORLIX_EACH_PLANE(quantizeHue(degrees)); }
ColorImage& ColorImage::quantize(int step, int toCentre) {
  ORLIX_EACH_PLANE(quantize(step, toCentre));
}
ColorImage& ColorImage::threshold(int level, int value) {
  ORLIX_EACH_PLANE(threshold(level, value));
}
ColorImage& ColorImage::invert() { ORLIX_EACH_PLANE(invert()); }
ColorImage& ColorImage::wrapShift(int dx, int dy) { ORLIX_EACH_PLANE(wrapShift(dx, dy)); }
ColorImage& ColorImage::shiftScale(float offset, float factor) {
  ORLIX_EACH_PLANE(shiftScale(offset, factor));
}
ColorImage& ColorImage::stretch() { ORLIX_EACH_PLANE(stretch()); }
ColorImage& ColorImage::equalizeDithered() { ORLIX_EACH_PLANE(equalizeDithered()); }
ColorImage& ColorImage::equalize() { ORLIX_EACH_PLANE(equalize()); }
ColorImage& ColorImage::gamma(float exponent) { ORLIX_EACH_PLANE(gamma(exponent)); }
ColorImage& ColorImage::gammaUnclamped(float exponent) {
  ORLIX_EACH_PLANE(gammaUnclamped(exponent));
}
ColorImage& ColorImage::negate() { ORLIX_EACH_PLANE(negate()); }
ColorImage& ColorImage::reciprocal() { ORLIX_EACH_PLANE(reciprocal()); }
ColorImage& ColorImage::addNoise(int count, float amplitude) {
  ORLIX_EACH_PLANE(addNoise(count, amplitude));
}
ColorImage& ColorImage::crop(int x, int y, int width, int height) {
  ORLIX_EACH_PLANE(crop(x, y, width, height));
}
ColorImage& ColorImage::circleCrop(int background) { ORLIX_EACH_PLANE(circleCrop(background)); }
ColorImage& ColorImage::scaleToSize(int size) { ORLIX_EACH_PLANE(scaleToSize(size)); }
ColorImage& ColorImage::resize(int width, int height) { ORLIX_EACH_PLANE(resize(width, height)); }
ColorImage& ColorImage::scale(float factorX, float factorY) {
  ORLIX_EACH_PLANE(scale(factorX, factorY));
}
ColorImage& ColorImage::subsample(int stepX, int stepY) {
  ORLIX_EACH_PLANE(subsample(stepX, stepY));
}
ColorImage& ColorImage::resizeNearest(int width, int height) {
  ORLIX_EACH_PLANE(resizeNearest(width, height));
}
ColorImage& ColorImage::shrinkNearest(int size) { ORLIX_EACH_PLANE(shrinkNearest(size)); }
ColorImage& ColorImage::upsampleZeros(int factorX, int factorY) {
  ORLIX_EACH_PLANE(upsampleZeros(factorX, factorY));
}
ColorImage& ColorImage::upsampleReplicate(int factorX, int factorY) {
  ORLIX_EACH_PLANE(upsampleReplicate(factorX, factorY));
}
ColorImage& ColorImage::fitInto(int width, int height, int background) {
  ORLIX_EACH_PLANE(fitInto(width, height, background));
}
ColorImage& ColorImage::transpose() { ORLIX_EACH_PLANE(transpose()); }
ColorImage& ColorImage::flipVertical() { ORLIX_EACH_PLANE(flipVertical()); }
ColorImage& ColorImage::flipHorizontal() { ORLIX_EACH_PLANE(flipHorizontal()); }
ColorImage& ColorImage::smoothBlockEdges(int passes, int blockWidth, int blockHeight) {
  ORLIX_EACH_PLANE(smoothBlockEdges(passes, blockWidth, blockHeight));
}
ColorImage& ColorImage::drawGrid(int cellWidth, int cellHeight, int value, int filled) {
  ORLIX_EACH_PLANE(drawGrid(cellWidth, cellHeight, value, filled));
}
ColorImage& ColorImage::drawRect(int x, int y, int width, int height, int value) {
  ORLIX_EACH_PLANE(drawRect(x, y, width, height, value));
}
ColorImage& ColorImage::thickenStrokes() { ORLIX_EACH_PLANE(thickenStrokes()); }
ColorImage& ColorImage::erode(int size) { ORLIX_EACH_PLANE(erode(size)); }
ColorImage& ColorImage::dilate(int size) { ORLIX_EACH_PLANE(dilate(size)); }
ColorImage& ColorImage::median(int size) { ORLIX_EACH_PLANE(median(size)); }
ColorImage& ColorImage::blur(int size) { ORLIX_EACH_PLANE(blur(size)); }
ColorImage& ColorImage::padMirror(int dx, int dy) { ORLIX_EACH_PLANE(padMirror(dx, dy)); }
ColorImage& ColorImage::padEdgeRows(int count) { ORLIX_EACH_PLANE(padEdgeRows(count)); }
ColorImage& ColorImage::convolve(const float* kernel, int kernelWidth, int kernelHeight) {
  ORLIX_EACH_PLANE(convolveOffset(kernel, kernelWidth, kernelHeight, 0));
}
ColorImage& ColorImage::haarView() { ORLIX_EACH_PLANE(haarView()); }

#undef ORLIX_EACH_PLANE

// --- Per-plane operations with other colour images ---

ColorImage& ColorImage::tile4(const BaseImage& topLeft, const BaseImage& topRight,
                              const BaseImage& bottomLeft, const BaseImage& bottomRight) {
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return *this;
  const ColorImage *a = asColor(topLeft), *b = asColor(topRight), *c = asColor(bottomLeft),
                   *d = asColor(bottomRight);
  if (!a || !b || !c || !d) return *this;
  for (int k = 0; k < 3; ++k) plane(k).tile4(a->plane(k), b->plane(k), c->plane(k), d->plane(k));
  return *this;
}

ColorImage& ColorImage::paste(const BaseImage& source, int x, int y, float alpha) {
  if (!sameKind(source)) return *this;
  const ColorImage* s = asColor(source);
  if (s == nullptr) return *this;
  for (int k = 0; k < 3; ++k) plane(k).paste(s->plane(k), x, y, alpha);
  return *this;
}

ColorImage& ColorImage::pasteDisc(const BaseImage& source, int x, int y, float alpha) {
  if (!sameKind(source)) return *this;
  const ColorImage* s = asColor(source);
  if (s == nullptr) return *this;
  for (int k = 0; k < 3; ++k) plane(k).pasteDisc(s->plane(k), x, y, alpha);
  return *this;
}

ColorImage& ColorImage::pasteDiamond(const BaseImage& source, int x, int y, float alpha) {
  if (!sameKind(source)) return *this;
  const ColorImage* s = asColor(source);
  if (s == nullptr) return *this;
  for (int k = 0; k < 3; ++k) plane(k).pasteDiamond(s->plane(k), x, y, alpha);
  return *this;
}

ColorImage& ColorImage::joinHorizontal(const BaseImage& left, const BaseImage& right) {
  const ColorImage* l = asColor(left);
  const ColorImage* r = asColor(right);
  if (!sameKind2(left, right) || !l || !r) {
    std::fputs("Unsafe operation on images\n", stderr);
    return *this;
  }
  for (int k = 0; k < 3; ++k) plane(k).joinHorizontal(l->plane(k), r->plane(k));
  return *this;
}

ColorImage& ColorImage::joinVertical(const BaseImage& top, const BaseImage& bottom) {
  if (!sameKind2(top, bottom)) return *this;
  const ColorImage* t = asColor(top);
  const ColorImage* b = asColor(bottom);
  if (!t || !b) return *this;
  for (int k = 0; k < 3; ++k) plane(k).joinVertical(t->plane(k), b->plane(k));
  return *this;
}

int ColorImage::sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low,
                              BaseImage& high, float gain, int offset) const {
  if (!sameKind4(a, b, low, high)) return 0;
  const ColorImage *pa = asColor(a), *pb = asColor(b);
  ColorImage *pl = asColor(low), *ph = asColor(high);
  if (!pa || !pb || !pl || !ph) return 0;
  int result = 0;
  for (int k = 0; k < 3; ++k) {
    result = plane(k).sumDifference(pa->plane(k), pb->plane(k), pl->plane(k), ph->plane(k), gain,
                                    offset);
  }
  return result;
}

int ColorImage::sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low,
                               BaseImage& high, float gain, int offset, int mode) const {
  if (!sameKind4(a, b, low, high)) return 0;
  const ColorImage *pa = asColor(a), *pb = asColor(b);
  ColorImage *pl = asColor(low), *ph = asColor(high);
  if (!pa || !pb || !pl || !ph) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    ok &= plane(k).sumDifference2(pa->plane(k), pb->plane(k), pl->plane(k), ph->plane(k), gain,
                                  offset, mode);
  }
  return ok;
}

int ColorImage::inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a,
                                     BaseImage& b, float gain, int offset, int mode) const {
  if (!sameKind4(low, high, a, b)) return 0;
  const ColorImage *pl = asColor(low), *ph = asColor(high);
  ColorImage *pa = asColor(a), *pb = asColor(b);
  if (!pa || !pb || !pl || !ph) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    ok &= plane(k).inverseSumDifference(pl->plane(k), ph->plane(k), pa->plane(k), pb->plane(k),
                                        gain, offset, mode);
  }
  return ok;
}

ColorImage& ColorImage::interleaveColumns(const BaseImage& odd, const BaseImage& even) {
  if (!sameKind2(odd, even)) return *this;
  const ColorImage *o = asColor(odd), *e = asColor(even);
  if (!o || !e) return *this;
  for (int k = 0; k < 3; ++k) plane(k).interleaveColumns(o->plane(k), e->plane(k));
  return *this;
}

ColorImage& ColorImage::interleaveRows(const BaseImage& odd, const BaseImage& even) {
  if (!sameKind2(odd, even)) return *this;
  const ColorImage *o = asColor(odd), *e = asColor(even);
  if (!o || !e) return *this;
  for (int k = 0; k < 3; ++k) plane(k).interleaveRows(o->plane(k), e->plane(k));
  return *this;
}

int ColorImage::splitColumns(BaseImage& odd, BaseImage& even) const {
  if (!sameKind2(odd, even)) return 0;
  ColorImage *o = asColor(odd), *e = asColor(even);
  if (!o || !e) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) ok &= plane(k).splitColumns(o->plane(k), e->plane(k));
  return ok;
}

int ColorImage::splitRows(BaseImage& odd, BaseImage& even) const {
  if (!sameKind2(odd, even)) return 0;
  ColorImage *o = asColor(odd), *e = asColor(even);
  if (!o || !e) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) ok &= plane(k).splitRows(o->plane(k), e->plane(k));
  return ok;
}

int ColorImage::haarSplit(BaseImage& mean, BaseImage& horizontal, BaseImage& vertical,
                          BaseImage& diagonal) const {
  if (!sameKind4(mean, horizontal, vertical, diagonal)) return 0;
  ColorImage *m = asColor(mean), *h = asColor(horizontal), *v = asColor(vertical),
             *d = asColor(diagonal);
  if (!m || !h || !v || !d) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    ok &= plane(k).haarSplit(m->plane(k), h->plane(k), v->plane(k), d->plane(k));
  }
  return ok;
}

int ColorImage::haarMerge(BaseImage& out, const BaseImage& mean, const BaseImage& horizontal,
                          const BaseImage& vertical, const BaseImage& diagonal) const {
  if (!sameKind(out) || !sameKind4(mean, horizontal, vertical, diagonal)) return 0;
  ColorImage* o = asColor(out);
  const ColorImage *m = asColor(mean), *h = asColor(horizontal), *v = asColor(vertical),
                   *d = asColor(diagonal);
  if (!o || !m || !h || !v || !d) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    ok &= plane(k).haarMerge(o->plane(k), m->plane(k), h->plane(k), v->plane(k), d->plane(k));
  }
  return ok;
}

int ColorImage::splitPolyphase(const BaseImage& in0, const BaseImage& in1, const BaseImage& in2,
                               const BaseImage& in3, BaseImage& out0, BaseImage& out1,
                               BaseImage& out2, BaseImage& out3, float gain, int offset,
                               int type) const {
  if (!sameKind4(in0, in1, in2, in3) || !sameKind4(out0, out1, out2, out3)) return 0;
  const ColorImage *a = asColor(in0), *b = asColor(in1), *c = asColor(in2), *d = asColor(in3);
  ColorImage *o0 = asColor(out0), *o1 = asColor(out1), *o2 = asColor(out2), *o3 = asColor(out3);
  if (!a || !b || !c || !d || !o0 || !o1 || !o2 || !o3) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    ok &= plane(k).splitPolyphase(a->plane(k), b->plane(k), c->plane(k), d->plane(k),
                                  o0->plane(k), o1->plane(k), o2->plane(k), o3->plane(k), gain,
                                  offset, type);
  }
  return ok;
}

int ColorImage::mergePolyphase(BaseImage& out0, BaseImage& out1, BaseImage& out2,
                               BaseImage& out3, const BaseImage& in0, const BaseImage& in1,
                               const BaseImage& in2, const BaseImage& in3, float gain, int offset,
                               int type) const {
  if (!sameKind4(in0, in1, in2, in3) || !sameKind4(out0, out1, out2, out3)) return 0;
  const ColorImage *a = asColor(in0), *b = asColor(in1), *c = asColor(in2), *d = asColor(in3);
  ColorImage *o0 = asColor(out0), *o1 = asColor(out1), *o2 = asColor(out2), *o3 = asColor(out3);
  if (!a || !b || !c || !d || !o0 || !o1 || !o2 || !o3) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    ok &= plane(k).mergePolyphase(o0->plane(k), o1->plane(k), o2->plane(k), o3->plane(k),
                                  a->plane(k), b->plane(k), c->plane(k), d->plane(k), gain,
                                  offset, type);
  }
  return ok;
}

int ColorImage::quarter(BaseImage& topLeft, BaseImage& topRight, BaseImage& bottomLeft,
                        BaseImage& bottomRight) const {
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return 0;
  ColorImage *a = asColor(topLeft), *b = asColor(topRight), *c = asColor(bottomLeft),
             *d = asColor(bottomRight);
  if (!a || !b || !c || !d) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    ok &= plane(k).quarter(a->plane(k), b->plane(k), c->plane(k), d->plane(k));
  }
  return ok;
}

// --- Filter-bank operations, plane by plane ---

std::unique_ptr<BaseImage> ColorImage::upsampleRows(const FilterTaps& filter, int factor,
                                                    int segments, int phase) const {
  return fromPlanes(plane(0).upsampleRows(filter, factor, segments, phase),
                    plane(1).upsampleRows(filter, factor, segments, phase),
                    plane(2).upsampleRows(filter, factor, segments, phase));
}

std::unique_ptr<BaseImage> ColorImage::upsampleColumns(const FilterTaps& filter, int factor,
                                                       int segments, int phase) const {
  return fromPlanes(plane(0).upsampleColumns(filter, factor, segments, phase),
                    plane(1).upsampleColumns(filter, factor, segments, phase),
                    plane(2).upsampleColumns(filter, factor, segments, phase));
}

std::unique_ptr<BaseImage> ColorImage::downsampleRows(const FilterTaps& filter, int factor,
                                                      int segments, int phase) const {
  return fromPlanes(plane(0).downsampleRows(filter, factor, segments, phase),
                    plane(1).downsampleRows(filter, factor, segments, phase),
                    plane(2).downsampleRows(filter, factor, segments, phase));
}

std::unique_ptr<BaseImage> ColorImage::downsampleColumns(const FilterTaps& filter, int factor,
                                                         int segments, int phase) const {
  return fromPlanes(plane(0).downsampleColumns(filter, factor, segments, phase),
                    plane(1).downsampleColumns(filter, factor, segments, phase),
                    plane(2).downsampleColumns(filter, factor, segments, phase));
}

int ColorImage::analyzeRows(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                            BaseImage& low, BaseImage& high, int factor, int segments,
                            int phase) const {
  if (!sameKind2(low, high)) return 0;
  ColorImage *l = asColor(low), *h = asColor(high);
  if (!l || !h) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    ok &= plane(k).analyzeRows(lowFilter, highFilter, l->plane(k), h->plane(k), factor, segments,
                               phase);
  }
  return ok;
}

int ColorImage::analyzeColumns(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                               BaseImage& low, BaseImage& high, int factor, int segments,
                               int phase) const {
  if (!sameKind2(low, high)) return 0;
  ColorImage *l = asColor(low), *h = asColor(high);
  if (!l || !h) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    ok &= plane(k).analyzeColumns(lowFilter, highFilter, l->plane(k), h->plane(k), factor,
                                  segments, phase);
  }
  return ok;
}

int ColorImage::waveletDecompose(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                                 BaseImage& out1, BaseImage& out2, BaseImage& out3,
                                 BaseImage& out4, int segments) const {
  if (!sameKind4(out1, out2, out3, out4)) return 0;
  ColorImage *a = asColor(out1), *b = asColor(out2), *c = asColor(out3), *d = asColor(out4);
  if (!a || !b || !c || !d) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    ok &= plane(k).waveletDecompose(lowFilter, highFilter, a->plane(k), b->plane(k), c->plane(k),
                                    d->plane(k), segments);
  }
  return ok;
}

std::unique_ptr<BaseImage> ColorImage::waveletCompose(const FilterTaps& lowFilter,
                                                      const FilterTaps& highFilter,
                                                      const BaseImage& in1, const BaseImage& in2,
                                                      const BaseImage& in3, const BaseImage& in4,
                                                      int segments) const {
  if (!sameKind4(in1, in2, in3, in4)) return nullptr;
  const ColorImage *a = asColor(in1), *b = asColor(in2), *c = asColor(in3), *d = asColor(in4);
  if (!a || !b || !c || !d) return nullptr;
  std::unique_ptr<BaseImage> p[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = plane(k).waveletCompose(lowFilter, highFilter, a->plane(k), b->plane(k), c->plane(k),
                                   d->plane(k), segments);
  }
  return fromPlanes(std::move(p[0]), std::move(p[1]), std::move(p[2]));
}

// --- Operations that build a new colour image ---

std::unique_ptr<BaseImage> ColorImage::cropped(int x, int y, int width, int height) const {
  if (!pixel::hasSamples(*this)) return nullptr;
  return fromPlanes(plane(0).cropped(x, y, width, height), plane(1).cropped(x, y, width, height),
                    plane(2).cropped(x, y, width, height));
}

std::unique_ptr<BaseImage> ColorImage::unquarter(const BaseImage& topLeft,
                                                 const BaseImage& topRight,
                                                 const BaseImage& bottomLeft,
                                                 const BaseImage& bottomRight) const {
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return nullptr;
  const ColorImage *a = asColor(topLeft), *b = asColor(topRight), *c = asColor(bottomLeft),
                   *d = asColor(bottomRight);
  if (!a || !b || !c || !d) return nullptr;
  std::unique_ptr<BaseImage> p[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = plane(k).unquarter(a->plane(k), b->plane(k), c->plane(k), d->plane(k));
  }
  return fromPlanes(std::move(p[0]), std::move(p[1]), std::move(p[2]));
}

std::unique_ptr<BaseImage> ColorImage::dither(int method, int stretchFirst) const {
  std::unique_ptr<GrayImage> p0 = ditherByMethod(method, stretchFirst, plane(0));
  std::unique_ptr<GrayImage> p1 = ditherByMethod(method, stretchFirst, plane(1));
  std::unique_ptr<GrayImage> p2 = ditherByMethod(method, stretchFirst, plane(2));
  return std::make_unique<ColorImage>(std::move(*p0), std::move(*p1), std::move(*p2));
}

// --- Border trimming on the luminance ---

ColorImage& ColorImage::trimBorders(int& x, int& y, int& width, int& height, float entropyLimit,
                                    float darkLimit) {
  GrayImage grey;
  luminance(*this, grey);
  grey.trimBorders(x, y, width, height, entropyLimit, darkLimit);
  if (width > 1 && height > 1) {
    crop(x, y, width, height);
  } else {
    Freedata();
    width = 0;
    height = 0;
  }
  return *this;
}

}  // namespace orlix
