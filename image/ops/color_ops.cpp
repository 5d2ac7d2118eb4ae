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
#include "image/ops/plane_wise.h"
#include "image/ops/resample_plan.h"

namespace orlix {

namespace {

// A pointer cast gives null instead of throwing when the object is not a ColorImage, so the
// statistics below can test its result even after the kind check has passed.
const ColorImage* asColor(const BaseImage& image) {
  return dynamic_cast<const ColorImage*>(&image);
}
// Overload resolution picks this form for writable images and the one above for const ones. In the
// calls below, source arguments therefore stay read-only while output arguments give planes that
// can be written.
ColorImage* asColor(BaseImage& image) { return dynamic_cast<ColorImage*>(&image); }

// A new colour image from three per-plane results, or nothing when a plane
// gave nothing or the planes disagree in size.
std::unique_ptr<BaseImage> fromPlanes(std::unique_ptr<BaseImage> p0, std::unique_ptr<BaseImage> p1,
                                      std::unique_ptr<BaseImage> p2) {
  // Casting a null pointer gives null, so one test below covers both a plane operation that
  // returned nothing and one that returned something other than a GrayImage.
  auto* g0 = dynamic_cast<GrayImage*>(p0.get());
  auto* g1 = dynamic_cast<GrayImage*>(p1.get());
  auto* g2 = dynamic_cast<GrayImage*>(p2.get());
  if (!g0 || !g1 || !g2) return nullptr;
  // Comparing planes 1 and 2 with plane 0 is enough, since two planes that both match plane 0 also
  // match each other.
  if (!pixel::sameSize(*g0, *g1) || !pixel::sameSize(*g0, *g2)) return nullptr;
  // The planes are moved into the new image. The three unique_ptr parameters still own the
  // moved-from GrayImage objects and delete them when the function ends.
  return std::make_unique<ColorImage>(std::move(*g0), std::move(*g1), std::move(*g2));
}

// The operation on each plane of the images seen as colour images; the
// callers test the kinds first.
template <class Op, class... Images>
int planeByPlane(Op op, Images&... images) {
  // The pack expands to one pointer per image, in argument order, and op receives the plane number
  // first and then plane k of each image in that same order. The int is the combined outcome,
  // which joinHorizontal reads as failure when it is zero.
  return planes::onEachPlane(op, asColor(images)...);
}

// A new colour image of the planes op(k, plane k of each image) gives.
template <class Op, class... Images>
std::unique_ptr<BaseImage> newFromPlanes(Op op, Images&... images) {
  // The image list may be empty: op is then called with k alone, as the filter operations that
  // read just this image do. fromPlanes does the final assembly, so a missing plane or a size
  // mismatch makes the whole result null.
  return planes::fromEachPlane(op, fromPlanes, asColor(images)...);
}

}  // namespace

// Guards the joint resizing paths, which handle the three planes with a single target size. The
// loop starts at 0 although plane 0 trivially matches its own size, because its samples must be
// tested too.
bool ColorImage::planesAlike() const {
  for (int k = 0; k < 3; ++k) {
    if (!pixel::hasSamples(plane(k)) || !pixel::sameSize(plane(k), plane(0))) return false;
  }
  return true;
}

// --- Statistics ---

float ColorImage::entropy() const {
  // This is the average of three separate plane entropies, not the entropy of the colours taken as
  // triples: planes of 6, 7 and 5 give 6.
  return (plane(0).entropy() + plane(1).entropy() + plane(2).entropy()) / 3.0f;
}

// Two results are not measurements: 0 when the other image is of another kind, and -1 when samples
// are missing or the sizes differ. A caller has to test for the negative value before comparing
// errors.
float ColorImage::mse(const BaseImage& other) const {
  if (!sameKind(other)) return 0.0f;
  const ColorImage* o = asColor(other);
  if (o == nullptr || !pixel::hasSamples(*this) || !pixel::sameSize(*this, *o) ||
      !pixel::hasSamples(*o)) {
    return -1.0f;
  }
  // A 64-bit sum is needed because one sample can add up to 255 * 255 = 65025; a 32-bit int would
  // overflow at the 33026th such sample, well below the size of an ordinary picture.
  int64_t sum = 0;
  // The sample count comes from the colour image and serves for all planes of both images, so each
  // plane must hold at least that many samples.
  const int64_t n = size();
  for (int k = 0; k < 3; ++k) {
    const uint8_t* a = plane(k).constData();
    const uint8_t* b = o->plane(k).constData();
    for (int64_t i = 0; i < n; ++i) {
      // Both bytes are promoted to int before the subtraction, so a negative difference such as 10
      // - 250 = -240 is kept and squares correctly to 57600.
      const int d = a[i] - b[i];
      sum += d * d;
    }
  }
  // The divisor counts samples, not pixels. Two pixels that differ by 2 in every plane give a sum
  // of 6 * 4 = 24, and 24 / (3 * 2) = 4. The conversion to float also avoids an integer division
  // that would drop the fraction.
  return static_cast<float>(sum) / (3.0f * static_cast<float>(n));
}

// The plane results are added, not averaged as in entropy and mse: planes of 2, 3 and 4 give 9. A
// limit chosen for grey images therefore has to be about three times as large here.
float ColorImage::meanAbsDiff(const BaseImage& other) const {
  if (!sameKind(other)) return 0.0f;
  const ColorImage* o = asColor(other);
  if (o == nullptr) return 0.0f;
  return plane(0).meanAbsDiff(o->plane(0)) + plane(1).meanAbsDiff(o->plane(1)) +
         plane(2).meanAbsDiff(o->plane(2));
}

// Added over the planes like meanAbsDiff, with this image as the receiver in each call, so the
// operands keep the same order in all three planes.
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

// The macro supplies the loop and the return, which is why these bodies have no return statement.
// Its argument is pasted into the loop and evaluated once per plane, so it must have no side
// effects, and a parameter named k would be hidden by the loop counter.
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
// Each plane is stretched from its own samples, with nothing shared between the calls, so the
// ratio between the channels, and with it the hue, can change. The same holds for the two
// equalising operations.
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
// The joint path works out the target size once and hands over to resize. With a size below 1, or
// planes that are empty or unequal, each plane goes through the grey operation by itself.
ColorImage& ColorImage::scaleToSize(int size) {
  if (size > 0 && planesAlike()) {
    // Each plane would come to the same size: resized together.
    int width = 0;
    int height = 0;
    // Plane 0 can stand for all three here because planesAlike has just shown that their sizes
    // agree.
    scaledSize(plane(0).width(), plane(0).height(), size, width, height);
    // An unchanged size needs no resampling. Otherwise resize repeats the planesAlike test, which
    // still holds because nothing has touched the planes, and takes its own joint path.
    if (width != plane(0).width() || height != plane(0).height()) resize(width, height);
    return *this;
  }
  ORLIX_EACH_PLANE(scaleToSize(size));
}

// Equal planes are resized in one call, and anything else falls back to three independent grey
// calls. The tests for a target of at least 1 x 1 and for planesAlike must come before the joint
// call, which gets one size for all planes.
ColorImage& ColorImage::resize(int width, int height) {
  if (width >= 1 && height >= 1 && planesAlike()) {
    // Returning here leaves the samples exactly as they are when the target is the present size.
    if (width == plane(0).width() && height == plane(0).height()) return *this;
    // The array holds pointers to this image's own planes, not copies, so the joint resize works
    // directly on them and nothing has to be moved back.
    GrayImage* const planes[3] = {&plane(0), &plane(1), &plane(2)};
    resizeAlike(planes, 3, width, height);
    return *this;
  }
  ORLIX_EACH_PLANE(resize(width, height));
}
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
// The one operation in this macro group that forwards to a grey operation of another name, with 0
// as its last argument. The kernel is read again for each plane, so it must stay valid and
// unchanged until all three calls are done.
ColorImage& ColorImage::convolve(const float* kernel, int kernelWidth, int kernelHeight) {
  ORLIX_EACH_PLANE(convolveOffset(kernel, kernelWidth, kernelHeight, 0));
}
ColorImage& ColorImage::haarView() { ORLIX_EACH_PLANE(haarView()); }

#undef ORLIX_EACH_PLANE

// --- Per-plane operations with other colour images ---

ColorImage& ColorImage::tile4(const BaseImage& topLeft, const BaseImage& topRight,
                              const BaseImage& bottomLeft, const BaseImage& bottomRight) {
  // The kinds are tested before any plane is touched, so a single argument of the wrong kind
  // leaves this image as it was instead of partly tiled. The call gives no sign of it, since the
  // return value is the image either way.
  if (sameKind4(topLeft, topRight, bottomLeft, bottomRight)) {
    planeByPlane([&](int k, auto& a, auto& b, auto& c, auto& d) { plane(k).tile4(a, b, c, d); },
                 topLeft, topRight, bottomLeft, bottomRight);
  }
  return *this;
}

// The same position and alpha go to every plane, which keeps the three channels aligned. A source
// of another kind is ignored and is not converted first.
ColorImage& ColorImage::paste(const BaseImage& source, int x, int y, float alpha) {
  if (sameKind(source)) {
    planeByPlane([&](int k, auto& s) { plane(k).paste(s, x, y, alpha); }, source);
  }
  return *this;
}

ColorImage& ColorImage::pasteDisc(const BaseImage& source, int x, int y, float alpha) {
  if (sameKind(source)) {
    planeByPlane([&](int k, auto& s) { plane(k).pasteDisc(s, x, y, alpha); }, source);
  }
  return *this;
}

ColorImage& ColorImage::pasteDiamond(const BaseImage& source, int x, int y, float alpha) {
  if (sameKind(source)) {
    planeByPlane([&](int k, auto& s) { plane(k).pasteDiamond(s, x, y, alpha); }, source);
  }
  return *this;
}

ColorImage& ColorImage::joinHorizontal(const BaseImage& left, const BaseImage& right) {
  // The order of the two tests matters: planeByPlane runs only once both kinds have been accepted.
  // The lambda returns nothing, so a zero comes from planeByPlane itself and not from the join of
  // a plane.
  if (!sameKind2(left, right) ||
      !planeByPlane([&](int k, auto& l, auto& r) { plane(k).joinHorizontal(l, r); }, left,
                    right)) {
    std::fputs("Unsafe operation on images\n", stderr);
  }
  return *this;
}

// Unlike joinHorizontal, this prints no message when the kinds do not match; the image simply
// stays unchanged.
ColorImage& ColorImage::joinVertical(const BaseImage& top, const BaseImage& bottom) {
  if (sameKind2(top, bottom)) {
    planeByPlane([&](int k, auto& t, auto& b) { plane(k).joinVertical(t, b); }, top, bottom);
  }
  return *this;
}

// The method is const: the inputs are a and b, and the results go into low and high, which the
// caller must supply as colour images.
int ColorImage::sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low,
                              BaseImage& high, float gain, int offset) const {
  if (!sameKind4(a, b, low, high)) return 0;
  // The last plane's result is the answer, not the and of the three.
  int result = 0;
  // The lambda writes to result by reference and returns nothing, so the value of planeByPlane is
  // not used. Plane results of 0, 1, 1 therefore give 1, and the answer depends on plane 2 being
  // visited last.
  planeByPlane(
      [&](int k, auto& pa, auto& pb, auto& pl, auto& ph) {
        result = plane(k).sumDifference(pa, pb, pl, ph, gain, offset);
      },
      a, b, low, high);
  return result;
}

// Here the lambda returns each plane's result and planeByPlane combines them, unlike
// sumDifference, which keeps the last one. A kind mismatch gives 0 before low or high is touched.
int ColorImage::sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low,
                               BaseImage& high, float gain, int offset, int mode) const {
  if (!sameKind4(a, b, low, high)) return 0;
  return planeByPlane(
      [&](int k, auto& pa, auto& pb, auto& pl, auto& ph) {
        return plane(k).sumDifference2(pa, pb, pl, ph, gain, offset, mode);
      },
      a, b, low, high);
}

// The roles are reversed from sumDifference2: low and high are now the inputs, and a and b are
// written. The lambda's parameters and the image list both follow this new order and have to be
// changed together.
int ColorImage::inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a,
                                     BaseImage& b, float gain, int offset, int mode) const {
  if (!sameKind4(low, high, a, b)) return 0;
  return planeByPlane(
      [&](int k, auto& pl, auto& ph, auto& pa, auto& pb) {
        return plane(k).inverseSumDifference(pl, ph, pa, pb, gain, offset, mode);
      },
      low, high, a, b);
}

ColorImage& ColorImage::interleaveColumns(const BaseImage& odd, const BaseImage& even) {
  if (sameKind2(odd, even)) {
    planeByPlane([&](int k, auto& o, auto& e) { plane(k).interleaveColumns(o, e); }, odd, even);
  }
  return *this;
}

ColorImage& ColorImage::interleaveRows(const BaseImage& odd, const BaseImage& even) {
  if (sameKind2(odd, even)) {
    planeByPlane([&](int k, auto& o, auto& e) { plane(k).interleaveRows(o, e); }, odd, even);
  }
  return *this;
}

// A return of 0 for images of the wrong kind means that neither output was written. The outputs
// are existing images that the plane calls fill; none is created here.
int ColorImage::splitColumns(BaseImage& odd, BaseImage& even) const {
  if (!sameKind2(odd, even)) return 0;
  return planeByPlane([&](int k, auto& o, auto& e) { return plane(k).splitColumns(o, e); }, odd,
                      even);
}

int ColorImage::splitRows(BaseImage& odd, BaseImage& even) const {
  if (!sameKind2(odd, even)) return 0;
  return planeByPlane([&](int k, auto& o, auto& e) { return plane(k).splitRows(o, e); }, odd,
                      even);
}

// All four outputs must already be colour images, since each plane writes into plane k of the
// image passed in. One wrong kind stops the whole split before any output changes.
int ColorImage::haarSplit(BaseImage& mean, BaseImage& horizontal, BaseImage& vertical,
                          BaseImage& diagonal) const {
  if (!sameKind4(mean, horizontal, vertical, diagonal)) return 0;
  return planeByPlane(
      [&](int k, auto& m, auto& h, auto& v, auto& d) { return plane(k).haarSplit(m, h, v, d); },
      mean, horizontal, vertical, diagonal);
}

// Five images take part, so out gets its own kind test beside the group test for the four inputs.
// It also comes first in the lambda, as the grey operation expects.
int ColorImage::haarMerge(BaseImage& out, const BaseImage& mean, const BaseImage& horizontal,
                          const BaseImage& vertical, const BaseImage& diagonal) const {
  if (!sameKind(out) || !sameKind4(mean, horizontal, vertical, diagonal)) return 0;
  return planeByPlane(
      [&](int k, auto& o, auto& m, auto& h, auto& v, auto& d) {
        return plane(k).haarMerge(o, m, h, v, d);
      },
      out, mean, horizontal, vertical, diagonal);
}

int ColorImage::splitPolyphase(const BaseImage& in0, const BaseImage& in1, const BaseImage& in2,
                               const BaseImage& in3, BaseImage& out0, BaseImage& out1,
                               BaseImage& out2, BaseImage& out3, float gain, int offset,
                               int type) const {
  if (!sameKind4(in0, in1, in2, in3) || !sameKind4(out0, out1, out2, out3)) return 0;
  // The image list must match the lambda's parameters position by position. Swapping two inputs,
  // or two outputs, would still compile because every parameter is auto&, and would silently mix
  // up the bands.
  return planeByPlane(
      [&](int k, auto& a, auto& b, auto& c, auto& d, auto& o0, auto& o1, auto& o2, auto& o3) {
        return plane(k).splitPolyphase(a, b, c, d, o0, o1, o2, o3, gain, offset, type);
      },
      in0, in1, in2, in3, out0, out1, out2, out3);
}

int ColorImage::mergePolyphase(BaseImage& out0, BaseImage& out1, BaseImage& out2,
                               BaseImage& out3, const BaseImage& in0, const BaseImage& in1,
                               const BaseImage& in2, const BaseImage& in3, float gain, int offset,
                               int type) const {
  if (!sameKind4(in0, in1, in2, in3) || !sameKind4(out0, out1, out2, out3)) return 0;
  // The outputs come first here, the reverse of splitPolyphase, although the kind test above names
  // the inputs first. The lambda, the grey call and the image list all keep this order.
  return planeByPlane(
      [&](int k, auto& o0, auto& o1, auto& o2, auto& o3, auto& a, auto& b, auto& c, auto& d) {
        return plane(k).mergePolyphase(o0, o1, o2, o3, a, b, c, d, gain, offset, type);
      },
      out0, out1, out2, out3, in0, in1, in2, in3);
}

int ColorImage::quarter(BaseImage& topLeft, BaseImage& topRight, BaseImage& bottomLeft,
                        BaseImage& bottomRight) const {
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return 0;
  return planeByPlane(
      [&](int k, auto& a, auto& b, auto& c, auto& d) { return plane(k).quarter(a, b, c, d); },
      topLeft, topRight, bottomLeft, bottomRight);
}

// --- Filter-bank operations, plane by plane ---

std::unique_ptr<BaseImage> ColorImage::upsampleRows(const FilterTaps& filter, int factor,
                                                    int segments, int phase) const {
  // No image is passed, so the lambda takes the plane number alone and reads this image's own
  // planes. A null result means that a plane gave nothing or that the plane sizes differed; this
  // image is unchanged in either case.
  return newFromPlanes(
      [&](int k) { return plane(k).upsampleRows(filter, factor, segments, phase); });
}

std::unique_ptr<BaseImage> ColorImage::upsampleColumns(const FilterTaps& filter, int factor,
                                                       int segments, int phase) const {
  return newFromPlanes(
      [&](int k) { return plane(k).upsampleColumns(filter, factor, segments, phase); });
}

std::unique_ptr<BaseImage> ColorImage::downsampleRows(const FilterTaps& filter, int factor,
                                                      int segments, int phase) const {
  return newFromPlanes(
      [&](int k) { return plane(k).downsampleRows(filter, factor, segments, phase); });
}

std::unique_ptr<BaseImage> ColorImage::downsampleColumns(const FilterTaps& filter, int factor,
                                                         int segments, int phase) const {
  return newFromPlanes(
      [&](int k) { return plane(k).downsampleColumns(filter, factor, segments, phase); });
}

// In contrast to downsampleRows, which returns a new image, this fills two images owned by the
// caller and reports the outcome as an int, with 0 for a kind mismatch.
int ColorImage::analyzeRows(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                            BaseImage& low, BaseImage& high, int factor, int segments,
                            int phase) const {
  if (!sameKind2(low, high)) return 0;
  return planeByPlane(
      [&](int k, auto& l, auto& h) {
        return plane(k).analyzeRows(lowFilter, highFilter, l, h, factor, segments, phase);
      },
      low, high);
}

int ColorImage::analyzeColumns(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                               BaseImage& low, BaseImage& high, int factor, int segments,
                               int phase) const {
  if (!sameKind2(low, high)) return 0;
  return planeByPlane(
      [&](int k, auto& l, auto& h) {
        return plane(k).analyzeColumns(lowFilter, highFilter, l, h, factor, segments, phase);
      },
      low, high);
}

int ColorImage::waveletDecompose(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                                 BaseImage& out1, BaseImage& out2, BaseImage& out3,
                                 BaseImage& out4, int segments) const {
  if (!sameKind4(out1, out2, out3, out4)) return 0;
  return planeByPlane(
      [&](int k, auto& a, auto& b, auto& c, auto& d) {
        return plane(k).waveletDecompose(lowFilter, highFilter, a, b, c, d, segments);
      },
      out1, out2, out3, out4);
}

// The result is a new image owned by the caller, so a kind mismatch is reported as null, where
// waveletDecompose returns 0. The four inputs are const and are not changed.
std::unique_ptr<BaseImage> ColorImage::waveletCompose(const FilterTaps& lowFilter,
                                                      const FilterTaps& highFilter,
                                                      const BaseImage& in1, const BaseImage& in2,
                                                      const BaseImage& in3, const BaseImage& in4,
                                                      int segments) const {
  if (!sameKind4(in1, in2, in3, in4)) return nullptr;
  return newFromPlanes(
      [&](int k, auto& a, auto& b, auto& c, auto& d) {
        return plane(k).waveletCompose(lowFilter, highFilter, a, b, c, d, segments);
      },
      in1, in2, in3, in4);
}

// --- Operations that build a new colour image ---

std::unique_ptr<BaseImage> ColorImage::cropped(int x, int y, int width, int height) const {
  // An image without samples has nothing to cut, so it is refused before the planes are asked. The
  // rectangle is passed on as given, and each plane applies the grey rules for it.
  if (!pixel::hasSamples(*this)) return nullptr;
  return newFromPlanes([&](int k) { return plane(k).cropped(x, y, width, height); });
}

std::unique_ptr<BaseImage> ColorImage::unquarter(const BaseImage& topLeft,
                                                 const BaseImage& topRight,
                                                 const BaseImage& bottomLeft,
                                                 const BaseImage& bottomRight) const {
  // The four quarters supply the samples and the result is a new image. If the quarters lead to
  // planes of different sizes, fromPlanes returns null.
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return nullptr;
  return newFromPlanes(
      [&](int k, auto& a, auto& b, auto& c, auto& d) { return plane(k).unquarter(a, b, c, d); },
      topLeft, topRight, bottomLeft, bottomRight);
}

// Each plane is dithered separately with the same method and stretch setting, so a pixel's three
// channels are decided independently. ditherByMethod already returns GrayImage objects, so the
// planes can be moved into the result without the casts of fromPlanes.
std::unique_ptr<BaseImage> ColorImage::dither(int method, int stretchFirst) const {
  std::unique_ptr<GrayImage> p0 = ditherByMethod(method, stretchFirst, plane(0));
  std::unique_ptr<GrayImage> p1 = ditherByMethod(method, stretchFirst, plane(1));
  std::unique_ptr<GrayImage> p2 = ditherByMethod(method, stretchFirst, plane(2));
  return std::make_unique<ColorImage>(std::move(*p0), std::move(*p1), std::move(*p2));
}

// --- Border trimming on the luminance ---

ColorImage& ColorImage::trimBorders(int& x, int& y, int& width, int& height, float entropyLimit,
                                    float darkLimit) {
  // The borders are searched on a temporary luminance picture so that all planes get one common
  // rectangle. Trimming each plane by its own content could cut them differently and leave planes
  // of unequal size.
  GrayImage grey;
  luminance(*this, grey);
  // The call reports the rectangle through the reference parameters. That rectangle is all that is
  // kept; the trimmed grey picture is dropped at the end of the function.
  grey.trimBorders(x, y, width, height, entropyLimit, darkLimit);
  // A remainder one pixel wide or high counts as no picture: 2 x 2 is still cropped, while 1 x 40
  // empties the image.
  if (width > 1 && height > 1) {
    crop(x, y, width, height);
  } else {
    // Width and height are set to 0 so that the caller can tell an emptied image from a trimmed
    // one. x and y are not reset and have no meaning in this case.
    Freedata();
    width = 0;
    height = 0;
  }
  return *this;
}

}  // namespace orlix
