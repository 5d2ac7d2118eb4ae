// Descriptor: the common base of the visual descriptor kinds. A descriptor is
// a Vector of float values computed from a picture (a colour histogram, a
// texture measure, a thumbnail ...). The base fixes how a picture reaches a
// kind (whole, as a rectangle, through a mask or an attached ImageRegion), how
// the part is cut out under a fit mode and prepared (the kind's colour
// quantisation, or the kind's own preparation), and leaves the computation
// itself, extract_vector, to each kind. The spatial layouts that run one
// descriptor over several parts of a picture are in spatial_layout.h.
//
// Not thread-safe: a descriptor belongs to one thread. Kinds share nothing
// that changes (only constant tables), so each worker makes its own.
//
// Deriving a kind: derive from DescriptorKind<YourKind> (or
// DescriptorKind<YourKind, Histogram> for the histogram kinds), which supplies
// clone and detach; install the defaults (quantisation, parameters,
// dimension, prepareOnExtract) in reset, call YourKind::reset from the
// constructor, and write extract_vector so that it first fills the values
// with 0 and never changes the dimension.
//
// Implementation: descriptor.cpp (copies, extract flow, distance),
// descriptor_crop.cpp (region crops and fit modes).
#pragma once

#include <memory>

#include "image/bit_map.h"
#include "image/color_quantization.h"
#include "image/gray_image.h"
#include "image/image.h"
#include "tables/vector.h"

namespace orlix {

// What a region crop does with a rectangle that is not wholly inside the
// picture. Every caller in the system passes kFitClip; a region crop then
// extracts the cut part with kExtractCropped.
enum FitMode : int {
  kFitPad = 1,     // pad with a blank (0) border
  kFitMirror = 2,  // pad by mirroring the borders
  kFitStrict = 3,  // a rectangle not wholly inside gives an empty picture
  kFitAsIs = 4,    // the rectangle unchanged, clipped only by the cut itself
  kFitClip = 5,    // any other value: clip to the picture
};
// The extract mode that tells a kind the picture is already cut out.
constexpr int kExtractCropped = 4;

// The geometry of a region without its picture: what a crop cuts from a
// picture that the caller keeps (a borrowed picture is never copied whole).
struct RegionShape {
  int type = ImageRegion::kWhole;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int fitMode = kFitClip;
  const BitMap* mask = nullptr;  // type kMask only; not owned

  static RegionShape of(const ImageRegion& region);
};

// The rectangle a shape asks of a W x H picture (the whole picture unless it
// is a rectangle), sides below 1 as 0, in 64 bits so that padding arithmetic
// cannot overflow; inside when it lies wholly within the picture.
struct CropBox {
  int64_t x = 0;
  int64_t y = 0;
  int64_t w = 0;
  int64_t h = 0;
  bool inside = false;
};
CropBox cropBox(const RegionShape& shape, int W, int H);

// True when the handle holds a picture with samples.
bool hasSamples(const Image& image);

class Descriptor : public Vector {
 public:
  Descriptor() = default;
  // Deep copies: the values, a copy of the region (its picture and mask
  // cloned), a copy of the quantisation and prepareOnExtract.
  Descriptor(const Descriptor& other);
  Descriptor& operator=(const Descriptor& other);
  // Takes over values, region and quantisation; the other is left empty.
  Descriptor(Descriptor&& other) noexcept = default;
  Descriptor& operator=(Descriptor&& other) noexcept = default;
  ~Descriptor() override;

  // Vector's operations: clear also drops the region and the quantisation;
  // distance compares this descriptor's length (the first half for metric 3,
  // a model vector of means followed by variances).
  void clear() override;
  float distance(const Vector& other, int flags, int metric) const override;

  virtual const char* className() const;
  // A new object of the same kind that takes over values, region,
  // quantisation and parameters, leaving this one empty.
  virtual std::unique_ptr<Descriptor> detach() = 0;
  virtual std::unique_ptr<Descriptor> clone() const = 0;
  // A clone without the region whose values are all 0.
  virtual std::unique_ptr<Descriptor> cloneEmpty();
  virtual int isValid() const;
  // Drops region and quantisation and clears prepareOnExtract; each kind
  // then installs its defaults.
  virtual void reset();
  virtual void normalize(float norm, float power);
  virtual Descriptor& self();
  // 1 on success, 0 when memory runs out.
  virtual int setDimension(int n);
  // out = the part of image that the shape names (descriptor_crop.cpp).
  virtual void cropRegion(Image& out, const Image& image, const RegionShape& shape) const;
  // Brings a picture (a copy the caller owns) into the form extract_vector
  // reads: here the quantisation, when there is one and the picture is not
  // empty.
  virtual void prepareImage(Image& image) const;
  // out = source prepared, made without copying source first where a kind
  // can; false (out untouched) where it cannot: then copy and prepareImage.
  virtual bool prepareFrom(const Image& source, Image& out) const {
    (void)source;
    (void)out;
    return false;
  }
  // True for kinds whose prepareImage is the base one (the quantisation
  // alone), so that a picture prepared for one such kind serves another with
  // an equal quantisation (SharedPreparation). False unless a kind says so.
  virtual bool quantizationIsPreparation() const { return false; }

  // Every extract returns the descriptor itself. The picture is borrowed:
  // never changed, never kept.
  virtual Descriptor& extractAttached(int id);
  // id < 0 keeps the present id.
  virtual Descriptor& extractRegion(const ImageRegion& region, int id);
  // The mask does not restrict the pixels in the base crop (the whole
  // picture is described); kinds that measure the mask override cropRegion.
  virtual Descriptor& extractMasked(const Image& image, const Image& mask, int id, int fitMode);
  virtual Descriptor& extractMaskedGray(const GrayImage& image, const GrayImage& mask, int id,
                                        int fitMode);
  virtual Descriptor& extractRect(const Image& image, int x, int y, int width, int height,
                                  int id, int fitMode);
  virtual Descriptor& extractRectGray(const GrayImage& image, int x, int y, int width,
                                      int height, int id, int fitMode);
  // Prepares a copy when prepareOnExtract is set, then extract_vector, then
  // stores the id. The base does not read mode.
  virtual Descriptor& extract(const Image& image, int id, int mode);
  virtual Descriptor& extractGray(const GrayImage& image, int id, int mode);
  // The third forms, for a picture given as an implementation that is
  // neither a handle nor a grey picture: no kind describes such a picture,
  // so these compute nothing and leave the values and the id as they are.
  virtual Descriptor& extractOther(const BaseImage& image, int id, int mode);
  virtual Descriptor& extractRectOther(const BaseImage& image, int x, int y, int width, int height,
                                       int id, int fitMode);
  virtual Descriptor& extractMaskedOther(const BaseImage& image, const BaseImage& mask, int id,
                                         int fitMode);
  // The kind's computation on a prepared picture.
  virtual void extract_vector(const Image& image) = 0;

  // The attached region that extractAttached describes (owned); null by default.
  void setRegion(std::unique_ptr<ImageRegion> region) { region_ = std::move(region); }
  const ImageRegion* region() const { return region_.get(); }
  // The quantisation that prepareImage applies (owned); null when none.
  void setQuantization(std::unique_ptr<ColorQuantization> quantization) {
    quantization_ = std::move(quantization);
  }
  const ColorQuantization* quantization() const { return quantization_.get(); }
  // Planes of the quantised picture; 0 without a quantisation.
  int channelCount() const { return quantization_ ? quantization_->channelCount() : 0; }
  int binCount() const { return quantization_ ? quantization_->binCount() : 0; }
  bool hasValidQuantization() const { return quantization_ && quantization_->type != 0; }

  // 1: extract prepares a copy of the picture first; 0: used as given.
  int prepareOnExtract = 0;

 protected:
  // The base crop of cropRegion, for kinds that fall back to it.
  static void cropBase(Image& out, const Image& image, const RegionShape& shape);
  // Fit modes 1 and 2: enlarges the picture by padX columns and padY rows on
  // every side (blank or mirrored). False when nothing can be built.
  static bool enlargeForFit(const Image& image, int padX, int padY, int fitMode, Image& out);
  // Sets every value to 0.
  void zeroValues() { fill(0.0f); }
  // Vector::normalizeLp over values offset .. offset + count - 1 alone.
  void normalizePart(int offset, int count, float norm, float power);
  // normalizeLp over the whole vector (parts == 1) or over each of parts
  // equal parts on its own; nothing when the length does not divide.
  void normalizeEqualParts(int parts, float norm, float power);

 private:
  Descriptor& extractShape(const Image& image, const RegionShape& shape, int id);

  std::unique_ptr<ImageRegion> region_;
  std::unique_ptr<ColorQuantization> quantization_;
};

// Supplies clone and detach for a kind derived (directly or through Base)
// from Descriptor.
template <class Derived, class Base = Descriptor>
class DescriptorKind : public Base {
 public:
  std::unique_ptr<Descriptor> clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  std::unique_ptr<Descriptor> detach() override {
    return std::make_unique<Derived>(std::move(static_cast<Derived&>(*this)));
  }
};

}  // namespace orlix
