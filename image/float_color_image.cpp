/*
 * Implements a colour picture as three separate float planes and hands nearly all work to them,
 * one plane at a time. Operations on this picture alone go through eachPlane. Those that take
 * other pictures first test that these are of the same kind, then pair plane k of each with plane
 * k here, and those that return a new picture collect three plane results in fromPlanes. What
 * needs all channels at once is done here: the weighted sum, packing into display words and the
 * averaged statistics. The planes are expected to agree in size, and the code that reads them side
 * by side checks this first.
 */
#include "image/float_color_image.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "image/color_image.h"
#include "image/ops/pixel_helpers.h"
#include "image/ops/plane_wise.h"

namespace orlix {

namespace {

// The pointer form of the cast gives null for another kind of image instead of throwing, so the
// result needs a test, or a kind check beforehand.
const FloatColorImage* asFloatColor(const BaseImage& image) {
  return dynamic_cast<const FloatColorImage*>(&image);
}
FloatColorImage* asFloatColor(BaseImage& image) { return dynamic_cast<FloatColorImage*>(&image); }

// The sample count is compared as well as the sides, because Allocdata sets up planes from a count
// alone, without a width or height.
bool samePlaneSize(const FloatGrayImage& a, const FloatGrayImage& b) {
  return a.width() == b.width() && a.height() == b.height() && a.size() == b.size();
}

// A new float colour image from three per-plane results, or nothing when a
// plane gave nothing or the planes disagree in size.
std::unique_ptr<BaseImage> fromPlanes(std::unique_ptr<BaseImage> p0, std::unique_ptr<BaseImage> p1,
                                      std::unique_ptr<BaseImage> p2) {
  // A cast of a null pointer is null again, so a plane that gave nothing and a result of another
  // type both end in the one test below. The raw pointers only borrow; p0, p1 and p2 remain the
  // owners.
  auto* g0 = dynamic_cast<FloatGrayImage*>(p0.get());
  auto* g1 = dynamic_cast<FloatGrayImage*>(p1.get());
  auto* g2 = dynamic_cast<FloatGrayImage*>(p2.get());
  if (!g0 || !g1 || !g2 || !samePlaneSize(*g0, *g1) || !samePlaneSize(*g0, *g2)) return nullptr;
  // Only the contents of the planes move into the new image. The emptied plane objects are
  // destroyed with p0, p1 and p2 on return.
  return pixel::makeOrNull<FloatColorImage>(std::move(*g0), std::move(*g1), std::move(*g2));
}

// The operation on each plane of the images seen as float colour images; the
// callers test the kinds first.
template <class Op, class... Images>
int planeByPlane(Op op, Images&... images) {
  // Images are matched to the parameters of op by position, after the plane number. An op may also
  // return nothing, as in paste, and the caller then ignores the result of this function.
  return planes::onEachPlane(op, asFloatColor(images)...);
}

// A new float colour image of the planes op(k, plane k of each image) gives.
template <class Op, class... Images>
std::unique_ptr<BaseImage> newFromPlanes(Op op, Images&... images) {
  // The image list may be empty, as in cropped: op then gets just the plane number and reads the
  // planes it captured.
  return planes::fromEachPlane(op, fromPlanes, asFloatColor(images)...);
}

uint32_t channel(float v) {
  // The clamp keeps each channel within eight bits, which displayInto needs because it adds the
  // shifted channels: a value of 256 would carry into the next channel. A sample of 300 becomes
  // 255 and one of -5 becomes 0.
  return static_cast<uint32_t>(std::clamp(pixel::truncSaturated(v), 0, 255));
}

}  // namespace

// --- Construction ---

FloatColorImage::FloatColorImage() = default;

FloatColorImage::FloatColorImage(int width, int height) {
  for (FloatGrayImage& p : planes_) p = FloatGrayImage(width, height);
}

FloatColorImage::FloatColorImage(int width, int height, float fill) {
  for (FloatGrayImage& p : planes_) p = FloatGrayImage(width, height, fill);
}

// Byte plane k feeds float plane k, so the channel order is kept, and the same offset and scale go
// to all three.
FloatColorImage::FloatColorImage(const ColorImage& color, float offset, float scale) {
  for (int k = 0; k < 3; ++k) planes_[k] = FloatGrayImage(color.plane(k), offset, scale);
}

// All planes start from the same grey picture, so the three channels are equal and the result
// displays as grey.
FloatColorImage::FloatColorImage(const FloatGrayImage& gray) {
  for (FloatGrayImage& p : planes_) p = gray;
}

// When the sizes disagree the new image stays empty and the arguments are not moved from. A
// constructor cannot report this by its result, which is why fromPlanes compares the sizes itself
// and returns null.
FloatColorImage::FloatColorImage(FloatGrayImage&& plane0, FloatGrayImage&& plane1,
                                 FloatGrayImage&& plane2) {
  if (!samePlaneSize(plane0, plane1) || !samePlaneSize(plane0, plane2)) return;
  planes_[0] = std::move(plane0);
  planes_[1] = std::move(plane1);
  planes_[2] = std::move(plane2);
}

// The base part is built afresh, not copied from the other image; only the planes carry over.
FloatColorImage::FloatColorImage(const FloatColorImage& other) : BaseImage() {
  for (int k = 0; k < 3; ++k) planes_[k] = FloatGrayImage(other.planes_[k]);
}

// Being noexcept, this lets standard containers move images when they grow instead of copying
// three planes. An exception from a plane's move would end the program.
FloatColorImage::FloatColorImage(FloatColorImage&& other) noexcept : BaseImage() {
  for (int k = 0; k < 3; ++k) planes_[k] = std::move(other.planes_[k]);
}

FloatColorImage::~FloatColorImage() = default;

FloatColorImage& FloatColorImage::operator=(const FloatColorImage& other) {
  // Assigning an image to itself is skipped here, so no plane is ever assigned to itself.
  if (&other != this) {
    for (int k = 0; k < 3; ++k) planes_[k] = other.planes_[k];
  }
  return *this;
}

FloatColorImage& FloatColorImage::operator=(FloatColorImage&& other) noexcept {
  if (&other != this) {
    // The other image still exists afterwards, but its planes are in their moved-from state and
    // need new contents before they are read again.
    for (int k = 0; k < 3; ++k) planes_[k] = std::move(other.planes_[k]);
  }
  return *this;
}

// Each output sample is offset + wx * plane 0 + wy * plane 1 + wz * plane 2, held to 0..255. With
// offset 0, weights 0.25, 0.5, 0.25 and samples 100, 200, 40 that is 25 + 100 + 10 = 135. If a
// plane is unusable or the sizes differ, out is freed, so a caller does not find an old picture in
// it.
void weightedPlaneSum(const FloatColorImage& image, FloatGrayImage& out, float wx, float wy,
                      float wz, float offset) {
  const FloatGrayImage& p0 = image.plane(0);
  const FloatGrayImage& p1 = image.plane(1);
  const FloatGrayImage& p2 = image.plane(2);
  if (!p0.usable() || !p1.usable() || !p2.usable() || !samePlaneSize(p0, p1) ||
      !samePlaneSize(p0, p2)) {
    out.Freedata();
    return;
  }
  // The output may be one of the image's own planes, and allocating it would disturb samples still
  // to be read. The sum is then built in a local picture and moved in at the end. The inner call
  // cannot take this branch again, since the local picture is not a plane of the image.
  if (&out == &p0 || &out == &p1 || &out == &p2) {
    FloatGrayImage result;
    weightedPlaneSum(image, result, wx, wy, wz, offset);
    out = std::move(result);
    return;
  }
  out.allocate(p0.width(), p0.height());
  if (!out.checkAllocation()) return;
  const float* a = p0.constFloatData();
  const float* b = p1.constFloatData();
  const float* c = p2.constFloatData();
  float* o = out.floatData();
  for (int i = 0; i < out.size(); ++i) {
    // Float addition is not associative, so putting the terms in another order can change the last
    // bits of the result.
    o[i] = std::clamp(offset + wy * b[i] + wx * a[i] + wz * c[i], 0.0f, 255.0f);
  }
}

// The byte colour image of a float colour image: members of ColorImage kept
// beside the float class they read.
ColorImage::ColorImage(const FloatColorImage& color) {
  // Here planes_ are the byte planes of the ColorImage being built, each filled from the float
  // plane with the same number.
  for (int k = 0; k < 3; ++k) floatToBytesPlain(color.plane(k), planes_[k]);
}

// This uses a different conversion from the constructor without a scale, so the two should not be
// merged by giving the scale a default value.
ColorImage::ColorImage(const FloatColorImage& color, float scale) {
  for (int k = 0; k < 3; ++k) floatToBytesCentred(color.plane(k), planes_[k], scale);
}

// --- Allocation ---

FloatColorImage& FloatColorImage::fill(int value) {
  // One value goes to all three planes, so the filled picture is a uniform grey.
  return eachPlane([&](FloatGrayImage& p) { p.fill(value); });
}

void FloatColorImage::Freedata() {
  for (FloatGrayImage& p : planes_) p.Freedata();
}

bool FloatColorImage::allocate(int width, int height) {
  bool ok = true;
  // The call stands to the left of && so that it runs even after an earlier plane failed. The
  // other way round, the remaining planes would be skipped and keep their former size. The result
  // is true only when all three succeed.
  for (FloatGrayImage& p : planes_) ok = p.allocate(width, height) && ok;
  return ok;
}

bool FloatColorImage::Allocdata(int64_t count) {
  bool ok = true;
  // As in allocate, every plane is tried whatever happened to the one before it.
  for (FloatGrayImage& p : planes_) ok = p.Allocdata(count) && ok;
  return ok;
}

// --- Identity ---

std::unique_ptr<BaseImage> FloatColorImage::clone() const {
  return pixel::makeOrNull<FloatColorImage>(*this);
}

std::unique_ptr<BaseImage> FloatColorImage::detach() {
  // The planes are moved into the new image, so this one is left with moved-from planes. Use clone
  // when this image has to keep its contents.
  return pixel::makeOrNull<FloatColorImage>(std::move(*this));
}

// Code that holds just a BaseImage can get an output of the matching kind here, without naming the
// class, and so pass the kind tests of the methods below.
std::unique_ptr<BaseImage> FloatColorImage::newImage(int width, int height) const {
  return pixel::makeOrNull<FloatColorImage>(width, height);
}

std::unique_ptr<BaseImage> FloatColorImage::newEmpty() const {
  return pixel::makeOrNull<FloatColorImage>();
}

int FloatColorImage::kind() const { return kKindFloatColor; }

const char* FloatColorImage::kindName() const { return "FloatColorImage"; }

// --- Display ---

int FloatColorImage::displayInto(uint32_t* argb) const {
  // The buffer must have room for size() words. A return of 0 means that nothing was written to
  // it.
  const int n = size();
  if (argb == nullptr || n < 1) return 0;
  for (const FloatGrayImage& p : planes_) {
    // All planes are checked before the first write, as each is a separate object and could be
    // shorter than n or have no data.
    if (!p.usable() || p.size() < n) return 0;
  }
  const float* a = planes_[0].constFloatData();
  const float* b = planes_[1].constFloatData();
  const float* c = planes_[2].constFloatData();
  for (int i = 0; i < n; ++i) {
    // Plane 0 lands in the red bits, plane 1 in green and plane 2 in blue, below an opaque alpha:
    // samples 255, 128, 0 give 0xFFFF8000.
    argb[i] = 0xFF000000u + (channel(a[i]) << 16) + (channel(b[i]) << 8) + channel(c[i]);
  }
  return n;
}

std::unique_ptr<uint32_t[]> FloatColorImage::display(int& width, int& height) const {
  // The width and height of the caller are left as they were when there is nothing to show, so
  // test the pointer before using them.
  if (size() < 1) return nullptr;
  width = this->width();
  height = this->height();
  // The nothrow form returns null on failure, so that the caller sees an ImageAllocError and not
  // std::bad_alloc.
  std::unique_ptr<uint32_t[]> argb(new (std::nothrow) uint32_t[static_cast<size_t>(size())]);
  if (argb == nullptr) throw ImageAllocError("new failed in ColorImage::display\n");
  // The result of displayInto is not looked at. If it refuses because of an unusable plane, this
  // fill makes the caller get an opaque black picture and not uninitialised words.
  std::fill(argb.get(), argb.get() + size(), 0xFF000000u);
  displayInto(argb.get());
  return argb;
}

// --- Statistics ---

float FloatColorImage::entropy() const {
  // This is the mean of three separate entropies, each taken over one plane. It is not the entropy
  // of the joint colours, as it does not see how the channels vary together.
  return (planes_[0].entropy() + planes_[1].entropy() + planes_[2].entropy()) / 3.0f;
}

float FloatColorImage::mse(const BaseImage& other) const {
  // The answer has special values: 0 for another kind of image or an empty one, and -1 when the
  // sizes differ or a plane lacks data. A 0 therefore does not by itself show that two pictures
  // are equal.
  if (!sameKind(other)) return 0.0f;
  const FloatColorImage* o = asFloatColor(other);
  if (o == nullptr || !samePlaneSize(planes_[0], o->planes_[0])) return -1.0f;
  const int n = size();
  if (n < 1) return 0.0f;
  // A float sum stops growing by whole samples past 2^24; the squares are
  // whole numbers, so a double sum is exact up to 2^53.
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    const FloatGrayImage& pa = planes_[k];
    const FloatGrayImage& pb = o->planes_[k];
    if (!pa.usable() || !pb.usable() || pa.size() < n || pb.size() < n) return -1.0f;
    const float* a = pa.constFloatData();
    const float* b = pb.constFloatData();
    for (int i = 0; i < n; ++i) {
      // Both samples lose their fraction before the subtraction, so 10.9 against 10.2 counts as no
      // difference, while 11.0 against 10.9 counts as 1.
      const int64_t d =
          static_cast<int64_t>(pixel::truncSaturated(a[i])) - pixel::truncSaturated(b[i]);
      sum += static_cast<double>(d * d);
    }
  }
  // The divisor counts samples, not pixels. A single pixel whose channels differ by 3, 0 and 0
  // gives 9 / 3 = 3.
  return static_cast<float>(sum / (3.0 * static_cast<double>(n)));
}

float FloatColorImage::meanAbsDiff(const BaseImage& other) const {
  const FloatColorImage* o = sameKind(other) ? asFloatColor(other) : nullptr;
  if (o == nullptr) return 0.0f;
  // The three plane results are added and not averaged, unlike in entropy and mse: plane
  // differences of 2, 1 and 3 give 6. Another kind of image gives 0 before this point.
  const double sum = static_cast<double>(planes_[0].meanAbsDiff(o->planes_[0])) +
                     planes_[1].meanAbsDiff(o->planes_[1]) + planes_[2].meanAbsDiff(o->planes_[2]);
  return static_cast<float>(sum);
}

// --- Point operations, plane by plane ---

FloatColorImage& FloatColorImage::quantizeRound(int step) {
  // In this group every plane gets the same arguments and is worked on without regard to the other
  // two.
  return eachPlane([&](FloatGrayImage& p) { p.quantizeRound(step); });
}
FloatColorImage& FloatColorImage::quantizeSigned(int step, int deadZone) {
  return eachPlane([&](FloatGrayImage& p) { p.quantizeSigned(step, deadZone); });
}
// The step in degrees is applied to all three planes, not just to one that holds hue, so the other
// channels change too.
FloatColorImage& FloatColorImage::quantizeHue(int degrees) {
  return eachPlane([&](FloatGrayImage& p) { p.quantizeHue(degrees); });
}
FloatColorImage& FloatColorImage::quantize(int step, int toCentre) {
  return eachPlane([&](FloatGrayImage& p) { p.quantize(step, toCentre); });
}
FloatColorImage& FloatColorImage::threshold(int level, int value) {
  return eachPlane([&](FloatGrayImage& p) { p.threshold(level, value); });
}
FloatColorImage& FloatColorImage::invert() {
  return eachPlane([&](FloatGrayImage& p) { p.invert(); });
}
FloatColorImage& FloatColorImage::wrapShift(int dx, int dy) {
  return eachPlane([&](FloatGrayImage& p) { p.wrapShift(dx, dy); });
}
FloatColorImage& FloatColorImage::shiftScale(float offset, float factor) {
  return eachPlane([&](FloatGrayImage& p) { p.shiftScale(offset, factor); });
}
// Each plane is stretched on its own and not over a range shared by the three, so the balance
// between the channels, and with it the colour, can shift. The same holds for the equalising
// methods.
FloatColorImage& FloatColorImage::stretch() {
  return eachPlane([&](FloatGrayImage& p) { p.stretch(); });
}
FloatColorImage& FloatColorImage::equalizeDithered() {
  return eachPlane([&](FloatGrayImage& p) { p.equalizeDithered(); });
}
FloatColorImage& FloatColorImage::equalize() {
  return eachPlane([&](FloatGrayImage& p) { p.equalize(); });
}
FloatColorImage& FloatColorImage::gamma(float exponent) {
  return eachPlane([&](FloatGrayImage& p) { p.gamma(exponent); });
}
FloatColorImage& FloatColorImage::gammaUnclamped(float exponent) {
  return eachPlane([&](FloatGrayImage& p) { p.gammaUnclamped(exponent); });
}
FloatColorImage& FloatColorImage::negate() {
  return eachPlane([&](FloatGrayImage& p) { p.negate(); });
}
FloatColorImage& FloatColorImage::reciprocal() {
  return eachPlane([&](FloatGrayImage& p) { p.reciprocal(); });
}
// Each plane reseeds the generator, so the three get the same noise.
FloatColorImage& FloatColorImage::addNoise(int count, float amplitude) {
  return eachPlane([&](FloatGrayImage& p) { p.addNoise(count, amplitude); });
}

// --- Geometry, plane by plane ---

FloatColorImage& FloatColorImage::crop(int x, int y, int width, int height) {
  // Giving the three planes the same rectangle keeps their sizes equal, which the display, the
  // weighted sum and mse rely on. A geometry change made to a single plane would break that.
  return eachPlane([&](FloatGrayImage& p) { p.crop(x, y, width, height); });
}
FloatColorImage& FloatColorImage::circleCrop(int background) {
  return eachPlane([&](FloatGrayImage& p) { p.circleCrop(background); });
}
std::unique_ptr<BaseImage> FloatColorImage::cropped(int x, int y, int width, int height) const {
  // This image stays as it is. If any plane gives nothing, the whole result is null, never a
  // picture with a channel missing.
  return newFromPlanes([&](int k) { return planes_[k].cropped(x, y, width, height); });
}
FloatColorImage& FloatColorImage::tile4(const BaseImage& topLeft, const BaseImage& topRight,
                                        const BaseImage& bottomLeft, const BaseImage& bottomRight) {
  // If one of the four is of another kind, the picture is left unchanged and nothing reports it.
  // The joins, pastes and interleaves below behave the same way, so a caller who needs to know
  // must test the kinds first.
  if (sameKind4(topLeft, topRight, bottomLeft, bottomRight)) {
    planeByPlane([&](int k, auto& a, auto& b, auto& c, auto& d) { planes_[k].tile4(a, b, c, d); },
                 topLeft, topRight, bottomLeft, bottomRight);
  }
  return *this;
}
FloatColorImage& FloatColorImage::paste(const BaseImage& source, int x, int y, float alpha) {
  if (sameKind(source)) {
    // Plane k of the source goes onto plane k here, with one position and one alpha for all
    // channels.
    planeByPlane([&](int k, auto& s) { planes_[k].paste(s, x, y, alpha); }, source);
  }
  return *this;
}
FloatColorImage& FloatColorImage::pasteDisc(const BaseImage& source, int x, int y, float alpha) {
  if (sameKind(source)) {
    planeByPlane([&](int k, auto& s) { planes_[k].pasteDisc(s, x, y, alpha); }, source);
  }
  return *this;
}
FloatColorImage& FloatColorImage::pasteDiamond(const BaseImage& source, int x, int y, float alpha) {
  if (sameKind(source)) {
    planeByPlane([&](int k, auto& s) { planes_[k].pasteDiamond(s, x, y, alpha); }, source);
  }
  return *this;
}
FloatColorImage& FloatColorImage::joinHorizontal(const BaseImage& left, const BaseImage& right) {
  if (sameKind2(left, right)) {
    planeByPlane([&](int k, auto& l, auto& r) { planes_[k].joinHorizontal(l, r); }, left, right);
  }
  return *this;
}
FloatColorImage& FloatColorImage::joinVertical(const BaseImage& top, const BaseImage& bottom) {
  if (sameKind2(top, bottom)) {
    planeByPlane([&](int k, auto& t, auto& b) { planes_[k].joinVertical(t, b); }, top, bottom);
  }
  return *this;
}
FloatColorImage& FloatColorImage::scaleToSize(int size) {
  return eachPlane([&](FloatGrayImage& p) { p.scaleToSize(size); });
}
FloatColorImage& FloatColorImage::resize(int width, int height) {
  return eachPlane([&](FloatGrayImage& p) { p.resize(width, height); });
}
FloatColorImage& FloatColorImage::scale(float factorX, float factorY) {
  return eachPlane([&](FloatGrayImage& p) { p.scale(factorX, factorY); });
}
FloatColorImage& FloatColorImage::subsample(int stepX, int stepY) {
  return eachPlane([&](FloatGrayImage& p) { p.subsample(stepX, stepY); });
}
FloatColorImage& FloatColorImage::resizeNearest(int width, int height) {
  return eachPlane([&](FloatGrayImage& p) { p.resizeNearest(width, height); });
}
FloatColorImage& FloatColorImage::shrinkNearest(int size) {
  return eachPlane([&](FloatGrayImage& p) { p.shrinkNearest(size); });
}
FloatColorImage& FloatColorImage::upsampleZeros(int factorX, int factorY) {
  return eachPlane([&](FloatGrayImage& p) { p.upsampleZeros(factorX, factorY); });
}
FloatColorImage& FloatColorImage::upsampleReplicate(int factorX, int factorY) {
  return eachPlane([&](FloatGrayImage& p) { p.upsampleReplicate(factorX, factorY); });
}
FloatColorImage& FloatColorImage::fitInto(int width, int height, int background) {
  return eachPlane([&](FloatGrayImage& p) { p.fitInto(width, height, background); });
}
// Every plane has to be turned, since width and height swap and the planes must still agree
// afterwards.
FloatColorImage& FloatColorImage::transpose() {
  return eachPlane([&](FloatGrayImage& p) { p.transpose(); });
}
FloatColorImage& FloatColorImage::flipVertical() {
  return eachPlane([&](FloatGrayImage& p) { p.flipVertical(); });
}
FloatColorImage& FloatColorImage::flipHorizontal() {
  return eachPlane([&](FloatGrayImage& p) { p.flipHorizontal(); });
}

// --- Morphology and filtering, plane by plane ---

FloatColorImage& FloatColorImage::erode(int size) {
  return eachPlane([&](FloatGrayImage& p) { p.erode(size); });
}
FloatColorImage& FloatColorImage::dilate(int size) {
  return eachPlane([&](FloatGrayImage& p) { p.dilate(size); });
}
// The median is taken within each channel, so the three values of a result pixel may come from
// different neighbours and form a colour that was not in the input.
FloatColorImage& FloatColorImage::median(int size) {
  return eachPlane([&](FloatGrayImage& p) { p.median(size); });
}
FloatColorImage& FloatColorImage::blur(int size) {
  return eachPlane([&](FloatGrayImage& p) { p.blur(size); });
}
FloatColorImage& FloatColorImage::padMirror(int dx, int dy) {
  return eachPlane([&](FloatGrayImage& p) { p.padMirror(dx, dy); });
}
FloatColorImage& FloatColorImage::padEdgeRows(int count) {
  return eachPlane([&](FloatGrayImage& p) { p.padEdgeRows(count); });
}
// The kernel is handed to each plane in turn, so the array must stay valid and unchanged until all
// three are done.
FloatColorImage& FloatColorImage::convolve(const float* kernel, int kernelWidth, int kernelHeight) {
  return eachPlane([&](FloatGrayImage& p) { p.convolve(kernel, kernelWidth, kernelHeight); });
}

// --- Multiresolution, plane by plane ---

int FloatColorImage::sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low,
                                   BaseImage& high, float gain, int offset) const {
  if (!sameKind4(a, b, low, high)) return 0;
  // The last plane's result is the answer, not the and of the three.
  int result = 0;
  planeByPlane(
      [&](int k, auto& pa, auto& pb, auto& pl, auto& ph) {
        // The op returns nothing and stores its answer outside, so each plane overwrites the one
        // before and plane 2 decides. Returning the value from the op, as sumDifference2 does,
        // would hand the choice to planeByPlane.
        result = planes_[k].sumDifference(pa, pb, pl, ph, gain, offset);
      },
      a, b, low, high);
  return result;
}

int FloatColorImage::sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low,
                                    BaseImage& high, float gain, int offset, int mode) const {
  // Returning before any plane is visited means that low and high are untouched when the kinds do
  // not match.
  if (!sameKind4(a, b, low, high)) return 0;
  return planeByPlane(
      [&](int k, auto& pa, auto& pb, auto& pl, auto& ph) {
        return planes_[k].sumDifference2(pa, pb, pl, ph, gain, offset, mode);
      },
      a, b, low, high);
}

// The inputs low and high come first and the outputs a and b last, the reverse of sumDifference2.
// The lambda parameters follow the image list at the end of the call, so both must change
// together.
int FloatColorImage::inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a,
                                          BaseImage& b, float gain, int offset, int mode) const {
  if (!sameKind4(low, high, a, b)) return 0;
  return planeByPlane(
      [&](int k, auto& pl, auto& ph, auto& pa, auto& pb) {
        return planes_[k].inverseSumDifference(pl, ph, pa, pb, gain, offset, mode);
      },
      low, high, a, b);
}

FloatColorImage& FloatColorImage::interleaveColumns(const BaseImage& odd, const BaseImage& even) {
  if (sameKind2(odd, even)) {
    planeByPlane([&](int k, auto& o, auto& e) { planes_[k].interleaveColumns(o, e); }, odd, even);
  }
  return *this;
}

FloatColorImage& FloatColorImage::interleaveRows(const BaseImage& odd, const BaseImage& even) {
  if (sameKind2(odd, even)) {
    planeByPlane([&](int k, auto& o, auto& e) { planes_[k].interleaveRows(o, e); }, odd, even);
  }
  return *this;
}

int FloatColorImage::splitColumns(BaseImage& odd, BaseImage& even) const {
  if (!sameKind2(odd, even)) return 0;
  // This picture is the source and stays unchanged; odd and even receive the halves, and must
  // already be float colour images because their planes are written directly.
  return planeByPlane([&](int k, auto& o, auto& e) { return planes_[k].splitColumns(o, e); }, odd,
                      even);
}

int FloatColorImage::splitRows(BaseImage& odd, BaseImage& even) const {
  if (!sameKind2(odd, even)) return 0;
  return planeByPlane([&](int k, auto& o, auto& e) { return planes_[k].splitRows(o, e); }, odd,
                      even);
}

FloatColorImage& FloatColorImage::haarView() {
  return eachPlane([&](FloatGrayImage& p) { p.haarView(); });
}

int FloatColorImage::haarSplit(BaseImage& ll, BaseImage& lh, BaseImage& hl, BaseImage& hh) const {
  // The four outputs are tested together, so one of the wrong kind stops the split before any band
  // is written.
  if (!sameKind4(ll, lh, hl, hh)) return 0;
  return planeByPlane(
      [&](int k, auto& a, auto& b, auto& c, auto& d) { return planes_[k].haarSplit(a, b, c, d); },
      ll, lh, hl, hh);
}

int FloatColorImage::haarMerge(BaseImage& out, const BaseImage& ll, const BaseImage& lh,
                               const BaseImage& hl, const BaseImage& hh) const {
  // The output is tested along with the four bands, because a plane is needed from each of the
  // five images.
  if (!sameKind(out) || !sameKind4(ll, lh, hl, hh)) return 0;
  return planeByPlane(
      [&](int k, auto& o, auto& a, auto& b, auto& c, auto& d) {
        return planes_[k].haarMerge(o, a, b, c, d);
      },
      out, ll, lh, hl, hh);
}

int FloatColorImage::splitPolyphase(const BaseImage& in0, const BaseImage& in1,
                                    const BaseImage& in2, const BaseImage& in3, BaseImage& out0,
                                    BaseImage& out1, BaseImage& out2, BaseImage& out3, float gain,
                                    int offset, int type) const {
  // Eight images take part, tested as two groups of four. Inputs come before outputs here, and the
  // lambda lists them in that same order.
  if (!sameKind4(in0, in1, in2, in3) || !sameKind4(out0, out1, out2, out3)) return 0;
  return planeByPlane(
      [&](int k, auto& i0, auto& i1, auto& i2, auto& i3, auto& o0, auto& o1, auto& o2, auto& o3) {
        return planes_[k].splitPolyphase(i0, i1, i2, i3, o0, o1, o2, o3, gain, offset, type);
      },
      in0, in1, in2, in3, out0, out1, out2, out3);
}

// The outputs come first here, while splitPolyphase starts with its inputs. All eight are images,
// so take care with the order when turning a call of one into a call of the other.
int FloatColorImage::mergePolyphase(BaseImage& out0, BaseImage& out1, BaseImage& out2,
                                    BaseImage& out3, const BaseImage& in0, const BaseImage& in1,
                                    const BaseImage& in2, const BaseImage& in3, float gain,
                                    int offset, int type) const {
  if (!sameKind4(in0, in1, in2, in3) || !sameKind4(out0, out1, out2, out3)) return 0;
  return planeByPlane(
      [&](int k, auto& o0, auto& o1, auto& o2, auto& o3, auto& i0, auto& i1, auto& i2, auto& i3) {
        return planes_[k].mergePolyphase(o0, o1, o2, o3, i0, i1, i2, i3, gain, offset, type);
      },
      out0, out1, out2, out3, in0, in1, in2, in3);
}

std::unique_ptr<BaseImage> FloatColorImage::upsampleRows(const FilterTaps& filter, int factor,
                                                         int segments, int phase) const {
  // No other image is involved, so no kind test is needed. The same filter, factor, segments and
  // phase serve all three planes, which keeps their result sizes alike, as fromPlanes requires.
  return newFromPlanes(
      [&](int k) { return planes_[k].upsampleRows(filter, factor, segments, phase); });
}

std::unique_ptr<BaseImage> FloatColorImage::upsampleColumns(const FilterTaps& filter, int factor,
                                                            int segments, int phase) const {
  return newFromPlanes(
      [&](int k) { return planes_[k].upsampleColumns(filter, factor, segments, phase); });
}

std::unique_ptr<BaseImage> FloatColorImage::downsampleRows(const FilterTaps& filter, int factor,
                                                           int segments, int phase) const {
  // As with the upsampling pair, the picture itself is only read and the caller owns the new one,
  // or gets null if a plane failed.
  return newFromPlanes(
      [&](int k) { return planes_[k].downsampleRows(filter, factor, segments, phase); });
}

std::unique_ptr<BaseImage> FloatColorImage::downsampleColumns(const FilterTaps& filter, int factor,
                                                              int segments, int phase) const {
  return newFromPlanes(
      [&](int k) { return planes_[k].downsampleColumns(filter, factor, segments, phase); });
}

int FloatColorImage::analyzeRows(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                                 BaseImage& low, BaseImage& high, int factor, int segments,
                                 int phase) const {
  // Both outputs are supplied by the caller and tested before either filter is used. A 0 here
  // means that neither was touched.
  if (!sameKind2(low, high)) return 0;
  return planeByPlane(
      [&](int k, auto& l, auto& h) {
        return planes_[k].analyzeRows(lowFilter, highFilter, l, h, factor, segments, phase);
      },
      low, high);
}

int FloatColorImage::analyzeColumns(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                                    BaseImage& low, BaseImage& high, int factor, int segments,
                                    int phase) const {
  if (!sameKind2(low, high)) return 0;
  return planeByPlane(
      [&](int k, auto& l, auto& h) {
        return planes_[k].analyzeColumns(lowFilter, highFilter, l, h, factor, segments, phase);
      },
      low, high);
}

int FloatColorImage::waveletDecompose(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                                      BaseImage& out1, BaseImage& out2, BaseImage& out3,
                                      BaseImage& out4, int segments) const {
  // All four outputs must be float colour images, as plane k of each receives the decomposition of
  // plane k of this picture.
  if (!sameKind4(out1, out2, out3, out4)) return 0;
  return planeByPlane(
      [&](int k, auto& a, auto& b, auto& c, auto& d) {
        return planes_[k].waveletDecompose(lowFilter, highFilter, a, b, c, d, segments);
      },
      out1, out2, out3, out4);
}

std::unique_ptr<BaseImage> FloatColorImage::waveletCompose(
    const FilterTaps& lowFilter, const FilterTaps& highFilter, const BaseImage& in1,
    const BaseImage& in2, const BaseImage& in3, const BaseImage& in4, int segments) const {
  // This method returns a picture and not a status, so a wrong kind is reported as null, where
  // waveletDecompose returns 0.
  if (!sameKind4(in1, in2, in3, in4)) return nullptr;
  return newFromPlanes(
      [&](int k, auto& a, auto& b, auto& c, auto& d) {
        return planes_[k].waveletCompose(lowFilter, highFilter, a, b, c, d, segments);
      },
      in1, in2, in3, in4);
}

int FloatColorImage::quarter(BaseImage& topLeft, BaseImage& topRight, BaseImage& bottomLeft,
                             BaseImage& bottomRight) const {
  // The quarters go into pictures that the caller supplies, whereas unquarter builds and returns a
  // new one.
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return 0;
  return planeByPlane(
      [&](int k, auto& a, auto& b, auto& c, auto& d) { return planes_[k].quarter(a, b, c, d); },
      topLeft, topRight, bottomLeft, bottomRight);
}

std::unique_ptr<BaseImage> FloatColorImage::unquarter(const BaseImage& topLeft,
                                                      const BaseImage& topRight,
                                                      const BaseImage& bottomLeft,
                                                      const BaseImage& bottomRight) const {
  // The test has to come before the planes are taken, because the cast inside newFromPlanes gives
  // null for any other kind of image.
  if (!sameKind4(topLeft, topRight, bottomLeft, bottomRight)) return nullptr;
  return newFromPlanes(
      [&](int k, auto& a, auto& b, auto& c, auto& d) { return planes_[k].unquarter(a, b, c, d); },
      topLeft, topRight, bottomLeft, bottomRight);
}

}  // namespace orlix
