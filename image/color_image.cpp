/*
 * Builds, copies, moves, allocates and displays a picture held as three separately owned grey
 * planes, mostly by repeating the plane's own operation three times. Plane 0 alone answers for
 * size, so constructors given separate images compare them and leave the object empty on a
 * mismatch, and displayInto checks the other planes before reading them. The free functions at the
 * end repack, resize or expose the planes through the same accessors.
 */
#include "image/color_image.h"

#include <cstring>
#include <new>
#include <utility>

namespace orlix {

namespace {

bool sameSize(const BaseImage& a, const BaseImage& b) {
  // The sample count is compared as well as the sides because the loops here run to size(), not to
  // width times height.
  return a.width() == b.width() && a.height() == b.height() && a.size() == b.size();
}

}  // namespace

ColorImage::ColorImage() = default;

ColorImage::ColorImage(int width, int height) {
  for (GrayImage& p : planes_) p = GrayImage(width, height);
}

ColorImage::ColorImage(int width, int height, int first, int second, int third) {
  planes_[0] = GrayImage(width, height, first);
  planes_[1] = GrayImage(width, height, second);
  planes_[2] = GrayImage(width, height, third);
}

ColorImage::ColorImage(const BaseImage& image0, const BaseImage& image1, const BaseImage& image2) {
  // Planes of different sizes would let per-pixel loops run past the smaller
  // buffers, so such a triple gives an empty image.
  if (!sameSize(image0, image1) || !sameSize(image0, image2)) return;
  planes_[0] = GrayImage(image0);
  planes_[1] = GrayImage(image1);
  planes_[2] = GrayImage(image2);
  // Tested again on the copies, since it is their sizes that later loops depend on.
  if (!sameSize(planes_[0], planes_[1]) || !sameSize(planes_[0], planes_[2])) Freedata();
}

ColorImage::ColorImage(const BaseImage& image) {
  planes_[0] = GrayImage(image);
  // Planes 1 and 2 are copied from plane 0, so the source image is read only once.
  planes_[1] = planes_[0];
  planes_[2] = planes_[0];
}

ColorImage::ColorImage(GrayImage&& gray0, GrayImage&& gray1, GrayImage&& gray2) {
  // Must be worked out before the moves: they empty the sources, which would then compare equal
  // whatever their sizes had been.
  const bool equal = sameSize(gray0, gray1) && sameSize(gray0, gray2);
  planes_[0] = std::move(gray0);
  planes_[1] = std::move(gray1);
  planes_[2] = std::move(gray2);
  if (!equal) Freedata();
}

// BaseImage is default-constructed because its copy constructor is deleted; it holds no data, so
// nothing is lost.
ColorImage::ColorImage(const ColorImage& other) : BaseImage() {
  for (int k = 0; k < 3; ++k) planes_[k] = GrayImage(other.planes_[k]);
}

ColorImage::ColorImage(ColorImage&& other) noexcept : BaseImage() {
  for (int k = 0; k < 3; ++k) planes_[k] = std::move(other.planes_[k]);
}

ColorImage::~ColorImage() = default;

ColorImage& ColorImage::operator=(const ColorImage& other) {
  if (&other != this) {
    for (int k = 0; k < 3; ++k) planes_[k].assign(other.planes_[k]);
  }
  return *this;
}

ColorImage& ColorImage::operator=(ColorImage&& other) noexcept {
  if (&other != this) {
    for (int k = 0; k < 3; ++k) planes_[k] = std::move(other.planes_[k]);
  }
  return *this;
}

ColorImage& ColorImage::fill(int value) {
  for (GrayImage& p : planes_) p.fill(value);
  return *this;
}

void ColorImage::Freedata() {
  for (GrayImage& p : planes_) p.Freedata();
}

bool ColorImage::allocate(int width, int height) {
  bool ok = true;
  // The call stands left of && so that each plane is still tried after an earlier one fails; the
  // result is true only when all three succeed.
  for (GrayImage& p : planes_) ok = p.allocate(width, height) && ok;
  return ok;
}

bool ColorImage::Allocdata(int64_t count) {
  bool ok = true;
  for (GrayImage& p : planes_) ok = p.Allocdata(count) && ok;
  return ok;
}

std::unique_ptr<BaseImage> ColorImage::clone() const { return std::make_unique<ColorImage>(*this); }

std::unique_ptr<BaseImage> ColorImage::detach() {
  // The plane buffers change owner without copying samples, leaving this image empty.
  return std::make_unique<ColorImage>(std::move(*this));
}

std::unique_ptr<BaseImage> ColorImage::newImage(int width, int height) const {
  return std::make_unique<ColorImage>(width, height);
}

std::unique_ptr<BaseImage> ColorImage::newEmpty() const { return std::make_unique<ColorImage>(); }

int ColorImage::kind() const { return kKindColor; }
const char* ColorImage::kindName() const { return "COLORIMAGE"; }

int ColorImage::displayInto(uint32_t* argb) const {
  if (argb == nullptr || !hasPixels()) return 0;
  const uint8_t* p0 = planes_[0].constData();
  const uint8_t* p1 = planes_[1].constData();
  const uint8_t* p2 = planes_[2].constData();
  const int n = size();
  // n comes from plane 0, so the other planes must hold at least n samples; otherwise nothing is
  // written and 0 is returned.
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || planes_[1].size() < n ||
      planes_[2].size() < n) {
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    // Samples 0x12, 0x34 and 0x56 give 0xFF123456.
    argb[i] = 0xFF000000u | (static_cast<uint32_t>(p0[i]) << 16) |
              (static_cast<uint32_t>(p1[i]) << 8) | p2[i];
  }
  return n;
}

std::unique_ptr<uint32_t[]> ColorImage::display(int& width, int& height) const {
  // Stored before the pixel test, so the caller receives both even when the result is null.
  width = this->width();
  height = this->height();
  if (!hasPixels()) return nullptr;
  std::unique_ptr<uint32_t[]> argb;
  try {
    argb = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(size()));
  } catch (const std::bad_alloc&) {
    throw ImageAllocError("new failed in ColorImage::display\n");
  }
  displayInto(argb.get());
  return argb;
}

ColorImage interleavedColorCopy(const ColorImage& image) {
  if (!image.hasPixels()) return ColorImage();
  const int w = image.width();
  const int h = image.height();
  // Tripled in 64 bits because a width above 715827882 would overflow an int.
  const int64_t wide = static_cast<int64_t>(w) * 3;
  if (wide > INT32_MAX) return ColorImage();
  GrayImage row(static_cast<int>(wide), h);
  if (!row.hasPixels()) return ColorImage();
  const uint8_t* p0 = image.plane(0).constData();
  const uint8_t* p1 = image.plane(1).constData();
  const uint8_t* p2 = image.plane(2).constData();
  uint8_t* out = row.data();
  const int n = image.size();
  for (int i = 0; i < n; ++i) {
    // Rows are exactly three times as wide, so one running index serves the whole image: pixel 2
    // fills bytes 6, 7 and 8.
    out[3 * static_cast<int64_t>(i)] = p0[i];
    out[3 * static_cast<int64_t>(i) + 1] = p1[i];
    out[3 * static_cast<int64_t>(i) + 2] = p2[i];
  }
  return ColorImage(row);
}

ColorImage& resizedColorCopy(const ColorImage& image, ColorImage& out, int width, int height) {
  // Working on a copy keeps image unchanged and lets out be the same object as image.
  ColorImage copy(image);
  copy.resizeNearest(width, height);
  out = std::move(copy);
  return out;
}

// The pointers borrow the planes' buffers and go stale once a plane is freed or reallocated.
void planeData(const ColorImage& image, const uint8_t*& p0, const uint8_t*& p1,
               const uint8_t*& p2) {
  p0 = image.plane(0).constData();
  p1 = image.plane(1).constData();
  p2 = image.plane(2).constData();
}

void planeDataWritable(ColorImage& image, uint8_t*& p0, uint8_t*& p1, uint8_t*& p2) {
  p0 = image.plane(0).data();
  p1 = image.plane(1).data();
  p2 = image.plane(2).data();
}

}  // namespace orlix
