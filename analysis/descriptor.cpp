// Descriptor: copies, the extract flow of every kind and the distance.
#include "analysis/descriptor.h"

#include <new>
#include <utility>

#include "image/apply_color_quantization.h"

namespace orlix {

namespace {

// A failed copy of a region or quantisation leaves the field null.
template <class T>
std::unique_ptr<T> copyOrNull(const std::unique_ptr<T>& source) {
  // Brings every way of handing over a picture to one point, extract, and manages what a
  // descriptor owns besides its values. Rectangles and masks become a RegionShape, which
  // extractShape cuts out through the virtual cropRegion; grey pictures are first copied into a
  // handle. extract then prepares a copy if prepareOnExtract asks for it, calls the kind's
  // extract_vector and stores the id. Copying a descriptor also copies its region and
  // quantisation.
  if (!source) return nullptr;
  try {
    return std::make_unique<T>(*source);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// A handle holding a copy of a grey picture; empty when memory runs out.
Image handleOf(const GrayImage& gray) {
  try {
    // The handle gets a clone, so the caller keeps its own grey picture.
    return Image(gray.clone());
  } catch (const std::bad_alloc&) {
    return Image();
  }
}

}  // namespace

RegionShape RegionShape::of(const ImageRegion& region) {
  RegionShape shape;
  shape.type = region.type();
  shape.x = region.x();
  shape.y = region.y();
  shape.width = region.width();
  shape.height = region.height();
  shape.fitMode = region.fitMode();
  // Only the pointer is taken, so the shape must not outlive the region's mask.
  shape.mask = region.mask();
  return shape;
}

bool hasSamples(const Image& image) {
  const BaseImage* b = image.implementation();
  // A handle may hold no picture, or a picture without pixels; both count as having no samples.
  return b != nullptr && b->hasPixels();
}

Descriptor::Descriptor(const Descriptor& other)
    : Vector(other), prepareOnExtract(other.prepareOnExtract),
      region_(copyOrNull(other.region_)), quantization_(copyOrNull(other.quantization_)) {}

Descriptor& Descriptor::operator=(const Descriptor& other) {
  // Self-assignment would otherwise pass this object to Vector::assign as its own source.
  if (this == &other) return *this;
  Vector::assign(other);
  region_ = copyOrNull(other.region_);
  quantization_ = copyOrNull(other.quantization_);
  prepareOnExtract = other.prepareOnExtract;
  return *this;
}

Descriptor::~Descriptor() = default;

// Leaves prepareOnExtract as it is, unlike reset.
void Descriptor::clear() {
  Vector::clear();
  region_.reset();
  quantization_.reset();
}

float Descriptor::distance(const Vector& other, int flags, int metric) const {
  // With metric 3 a vector of 12 values compares its first 6.
  const int n = metric == 3 ? length / 2 : length;
  return Vector::metricDistance(*this, flags, other, n, metric);
}

const char* Descriptor::className() const { return "Descriptor"; }

std::unique_ptr<Descriptor> Descriptor::cloneEmpty() {
  // The region is set aside so that its picture is not copied for nothing.
  std::unique_ptr<ImageRegion> aside = std::move(region_);
  // region_ is null at this moment, so the copy constructor behind clone finds no region to copy,
  // while quantisation and parameters do follow.
  std::unique_ptr<Descriptor> copy = clone();
  region_ = std::move(aside);
  if (copy) copy->zeroValues();
  return copy;
}

int Descriptor::isValid() const { return 1; }

// Values and dimension are not touched here; a kind that needs a fixed length sets it after this
// call.
void Descriptor::reset() {
  region_.reset();
  quantization_.reset();
  prepareOnExtract = 0;
}

void Descriptor::normalize(float norm, float power) { normalizeLp(norm, power); }

void Descriptor::normalizePart(int offset, int count, float norm, float power) {
  // Comparing with length - count avoids the sum offset + count, which could overflow. For length
  // 39 and count 13 the last offset accepted is 26.
  if (offset < 0 || count <= 0 || offset > length - count || values == nullptr) return;
  Vector part;
  // part stands over this descriptor's own values, so normalizing it changes them in place.
  part.attach(count, values + offset, id);
  part.normalizeLp(norm, power);
}

void Descriptor::normalizeEqualParts(int parts, float norm, float power) {
  // Zero and negative counts also mean the whole vector, which keeps a zero divisor away from the
  // remainder below.
  if (parts <= 1) {
    normalizeLp(norm, power);
    return;
  }
  // Length 39 in 3 parts gives offsets 0, 13 and 26; in 4 parts nothing is changed.
  if (length % parts != 0) return;
  const int n = length / parts;
  for (int p = 0; p < parts; ++p) normalizePart(p * n, n, norm, power);
}

Descriptor& Descriptor::self() { return *this; }

int Descriptor::setDimension(int n) { return resize(n); }

void Descriptor::prepareImage(Image& image) const {
  if (quantization_ && hasSamples(image)) applyColorQuantization(*quantization_, image);
}

Descriptor& Descriptor::extractAttached(int id) {
  // Without a region both the values and the id stay as they were.
  if (region_) extractRegion(*region_, id);
  return *this;
}

Descriptor& Descriptor::extractRegion(const ImageRegion& region, int id) {
  // Resolved here because extract stores the id it is given, even a negative one.
  if (id < 0) id = this->id;
  switch (region.type()) {
    case ImageRegion::kRectangle:
      return extractRect(region.image(), region.x(), region.y(), region.width(),
                         region.height(), id, region.fitMode());
    case ImageRegion::kMask:
      // A mask region that has no mask computes nothing and does not store the id either.
      if (region.mask() == nullptr) return *this;
      return extractShape(region.image(), RegionShape::of(region), id);
    default:
      // A whole picture needs no crop, so it skips extractShape; the fit mode travels only as
      // extract's mode.
      return extract(region.image(), id, region.fitMode());
  }
}

Descriptor& Descriptor::extractMasked(const Image& image, const Image& mask, int id,
                                      int fitMode) {
  GrayImage pixels;
  if (const BaseImage* m = mask.implementation()) {
    std::unique_ptr<BaseImage> gray = convertImage(kKindGray, *m);
    // The kind is checked before the cast. If the mask is absent or did not become grey, pixels
    // stays empty and the bit map is built from an empty picture.
    if (gray && gray->kind() == kKindGray) pixels = std::move(static_cast<GrayImage&>(*gray));
  }
  BitMap bits(std::move(pixels));
  RegionShape shape;
  shape.type = ImageRegion::kMask;
  shape.fitMode = fitMode;
  // bits is a local object that the shape merely borrows; this works because extractShape has
  // finished before the function returns.
  shape.mask = &bits;
  return extractShape(image, shape, id);
}

Descriptor& Descriptor::extractMaskedGray(const GrayImage& image, const GrayImage& mask, int id,
                                          int fitMode) {
  Image handle = handleOf(image);
  // If a copy could not be made its handle is empty, and the extraction continues with an empty
  // picture.
  Image maskHandle = handleOf(mask);
  return extractMasked(handle, maskHandle, id, fitMode);
}

Descriptor& Descriptor::extractRect(const Image& image, int x, int y, int width, int height,
                                    int id, int fitMode) {
  RegionShape shape;
  shape.type = ImageRegion::kRectangle;
  shape.x = x;
  shape.y = y;
  shape.width = width;
  shape.height = height;
  shape.fitMode = fitMode;
  return extractShape(image, shape, id);
}

Descriptor& Descriptor::extractRectGray(const GrayImage& image, int x, int y, int width,
                                        int height, int id, int fitMode) {
  Image handle = handleOf(image);
  return extractRect(handle, x, y, width, height, id, fitMode);
}

Descriptor& Descriptor::extractOther(const BaseImage& /*image*/, int /*id*/, int /*mode*/) { return *this; }

Descriptor& Descriptor::extractRectOther(const BaseImage& /*image*/, int /*x*/, int /*y*/, int /*width*/,
                                         int /*height*/, int /*id*/, int /*fitMode*/) {
  return *this;
}

Descriptor& Descriptor::extractMaskedOther(const BaseImage& /*image*/, const BaseImage& /*mask*/, int /*id*/,
                                           int /*fitMode*/) {
  return *this;
}

Descriptor& Descriptor::extractShape(const Image& image, const RegionShape& shape, int id) {
  Image cut;
  // Virtual, so a kind that measures the mask itself can replace the crop and still use this path.
  cropRegion(cut, image, shape);
  return extract(cut, id, kExtractCropped);
}

Descriptor& Descriptor::extract(const Image& image, int id, int mode) {
  (void)mode;
  // Saved before the try block so that the flag can be put back both after a normal run and after
  // a caught allocation failure.
  const int prepare = prepareOnExtract;
  try {
    if (prepare != 0) {
      // The flag is down while the prepared copy is described, so that
      // nothing inside prepares it again; the caller's picture is never
      // changed.
      prepareOnExtract = 0;
      Image copy(image);
      prepareImage(copy);
      extract_vector(copy);
    } else {
      extract_vector(image);
    }
  } catch (const std::bad_alloc& error) {
    // A working picture that cannot be had leaves the kind's zeros.
    reportAllocationFailure(error);
    // Wipes values that extract_vector may have written before memory ran out.
    zeroValues();
  }
  prepareOnExtract = prepare;
  // Also reached after a caught allocation failure, so the zeros carry the new id. A negative id
  // is stored as given.
  this->id = id;
  return *this;
}

Descriptor& Descriptor::extractGray(const GrayImage& image, int id, int mode) {
  Image handle = handleOf(image);
  return extract(handle, id, mode);
}

}  // namespace orlix
