// Image: the handle through which the system passes pictures. It owns one
// BaseImage (or none), remembers its kind, and forwards the image operations,
// adding reading and writing by path or open file, conversion in place, the
// video-frame crops, border tests on any kind through a grey copy and safe
// handling of empty handles on both sides of every call. Operations on an
// empty handle do nothing and give the handle or 0. The handle is the
// boundary at which pixel-buffer exhaustion is caught: no exception leaves it.
// ImageRegion: the part of an Image that a descriptor describes.
// Neither is thread-safe; a handle belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "image/base_image.h"
#include "image/bit_map.h"
#include "image/gray_image.h"

namespace orlix {

// The file-format side that reading and writing call. A null entry makes
// reading or writing fail (0).
struct ImageCodecHooks {
  // Picks the reader from the stream's first two bytes (position unchanged),
  // reads one image and releases the reader; null on any failure.
  std::unique_ptr<BaseImage> (*readStream)(std::FILE* file) = nullptr;
  // Writes through the writer of the file type with a fresh holder (float
  // images converted to bytes first); the writer's result.
  int (*writeStream)(int type, int extra, const BaseImage& image, std::FILE* file,
                     int quality) = nullptr;
};
void setImageCodecHooks(const ImageCodecHooks& hooks);
const ImageCodecHooks& imageCodecHooks();
// The readers and writers of the file formats module: what the hooks hold
// from the start (tests swap them to reach the failure paths).
ImageCodecHooks fileFormatCodecs();

class Image;

// The implementation of an input handle for the length of one call; an empty
// handle stands as an empty GrayImage that is not stored into it.
class ImageInput {
 public:
  explicit ImageInput(const Image& image);
  ImageInput(const ImageInput&) = delete;
  ImageInput& operator=(const ImageInput&) = delete;
  const BaseImage& get() const { return *image_; }

 private:
  GrayImage empty_;
  const BaseImage* image_;
};

class Image {
 public:
  Image();
  // Adopts the implementation; null gives an empty handle.
  explicit Image(std::unique_ptr<BaseImage> implementation);
  // Empty, then read of the path.
  explicit Image(const char* path);
  // A clone of the other's implementation and its stored kind.
  Image(const Image& other);
  // Takes the other's implementation and kind; the other is left empty.
  Image(Image&& other) noexcept;
  // Takes over a heap handle's implementation and kind, then destroys that handle.
  explicit Image(std::unique_ptr<Image> other);
  // An empty implementation of the kind (none for kinds without a class; the
  // stored kind is the given one either way).
  explicit Image(int kind);
  // An implementation of the kind and size: white (every sample 255, palette
  // kinds white) or with samples not set.
  Image(int kind, int width, int height, bool white = false);
  // The other's rectangle; empty when the other is.
  Image(const Image& other, int x, int y, int width, int height);
  virtual ~Image();

  // Move assignment; nothing for itself.
  Image& operator=(Image&& other) noexcept;
  // As the copy constructor: a clone, or empty when the other is.
  Image& operator=(const Image& other);

  // --- Whole-handle operations ---
  void moveAssign(Image& other);
  // Adopts the image (kind from it, 0 for null); nothing when it is the
  // present implementation.
  void setImplementation(std::unique_ptr<BaseImage> image);
  BaseImage* implementation() { return impl_.get(); }
  const BaseImage* implementation() const { return impl_.get(); }
  bool empty() const { return impl_ == nullptr; }
  // The implementation; an empty handle first stores a new empty GrayImage.
  BaseImage& implementationOrGray();
  // The implementation, or an empty GrayImage that is not stored.
  ImageInput implementationOrNewGray() const { return ImageInput(*this); }
  // Unless the same handle, target takes a clone of source's implementation
  // (of an empty GrayImage when source is empty) with the clone's kind.
  static void assignCloneOf(const Image& source, Image& target);
  // Replaces the implementation by an empty one of the kind; stores the kind.
  void recreate(int kind);
  // out holds this picture converted to grey (kind 3).
  void grayCopy(Image& out) const;

  // --- Virtual operations in slot order (slots 1-104) ---
  virtual void reset();
  virtual std::unique_ptr<Image> clone() const;
  virtual std::unique_ptr<Image> detach();
  virtual std::unique_ptr<BaseImage> release();
  virtual std::unique_ptr<Image> newImage(int width, int height) const;
  virtual std::unique_ptr<Image> newEmpty() const;
  virtual Image& convertFloat(int toFloat, int centred);
  virtual Image& convert(int kind);
  virtual int displayInto(uint32_t* argb) const;
  // Width and height 0 and null for an empty handle.
  virtual std::unique_ptr<uint32_t[]> display(int& width, int& height) const;
  // 1 when an image was read and adopted; any failure leaves the handle empty.
  virtual int readStream(std::FILE* file);
  virtual int read(const char* path);
  // 0 for an empty handle, a non-positive size or no file.
  virtual int writeStream(std::FILE* file, int type, int quality, int extra) const;
  // 0 for an empty handle (the file is not opened, so an existing file stays
  // as it was), an empty path or a file that does not open.
  // The file is written beside path and put in its place when whole (left
  // alone when its bytes are unchanged); a failed write leaves path as it was.
  virtual int write(const char* path, int type, int quality, int extra) const;
  // The bytes write would give the file, into `bytes` (emptied first): 0
  // when nothing was encoded.
  int encode(std::string& bytes, int type, int quality, int extra) const;
  virtual int size() const;
  virtual int width() const;
  virtual int height() const;
  virtual int maxValue() const;
  virtual int reservedValue() const;
  virtual Image& fill(int value);
  virtual Image& allocateLike(const Image& other);
  virtual Image& allocate(int width, int height);
  virtual Image& Allocdata(int64_t count);
  virtual int kind() const;
  virtual const char* kindName() const;
  // Replaces the implementation by its float (toFloat 1) or byte (0)
  // conversion; the new implementation, null when empty.
  virtual BaseImage* toFloatKind(int toFloat, int centred);
  // Converts in place when the kind differs; the implementation, null when
  // empty or when the conversion gives nothing.
  virtual BaseImage* toKind(int kind);
  virtual float entropy() const;
  virtual float mse(const Image& other) const;
  virtual float psnr(const Image& other) const;
  virtual Image& quantizeRound(int step);
  virtual Image& quantizeSigned(int step, int deadZone);
  virtual Image& quantizeHue(int degrees);
  virtual Image& quantize(int step, int toCentre);
  virtual Image& threshold(int level, int value);
  virtual Image& invert();
  virtual Image& wrapShift(int dx, int dy);
  virtual Image& shiftScale(float offset, float factor);
  virtual Image& stretch();
  virtual Image& equalizeDithered();
  virtual Image& equalize();
  virtual Image& gamma(float exponent);
  virtual Image& gammaUnclamped(float exponent);
  virtual Image& negate();
  virtual Image& reciprocal();
  virtual Image& addNoise(int count, float amplitude);
  virtual Image& crop(int x, int y, int width, int height);
  virtual Image& circleCrop(int background);
  // 720 x 480 -> (0, 60, 720, 360); 360 x 240 -> (0, 30, 360, 180).
  virtual Image& cropLetterbox();
  // 720 x 480 -> (120, 60, 480, 360); 360 x 240 -> (60, 30, 240, 180).
  virtual Image& cropCentreRegion();
  virtual Image& autoTrimBorders(float entropyLimit, float darkShare);
  // Box out: x, y, width, height. A non-grey picture whose box is 1 wide or
  // high or less is reset and reports a 0 x 0 box.
  virtual Image& trimBorders(int& x, int& y, int& width, int& height, float entropyLimit,
                             float darkShare);
  // 0 for an empty handle or one without pixels.
  virtual int isBlank() const;
  virtual int findDarkBorder(int& x, int& y, int& width, int& height) const;
  virtual Image& autoCropDarkBorder();
  virtual Image& cropDarkBorder(int& x, int& y, int& width, int& height);
  virtual Image& safeCropCentreRegion();
  virtual Image& tile4(const Image& topLeft, const Image& topRight, const Image& bottomLeft,
                       const Image& bottomRight);
  virtual Image& paste(const Image& source, int x, int y, float alpha);
  virtual Image& pasteDisc(const Image& source, int x, int y, float alpha);
  virtual Image& pasteDiamond(const Image& source, int x, int y, float alpha);
  virtual Image& joinHorizontal(const Image& left, const Image& right);
  virtual Image& joinVertical(const Image& top, const Image& bottom);
  virtual Image& scaleToSize(int size);
  virtual Image& resize(int width, int height);
  virtual Image& scale(float factorX, float factorY);
  // resize only to shrink: both sides positive and one below the current.
  virtual Image& shrinkTo(int width, int height);
  // scaleToSize only when size is positive and below the width or height.
  virtual Image& shrinkToSize(int size);
  virtual Image& subsample(int stepX, int stepY);
  virtual Image& resizeNearest(int width, int height);
  virtual Image& shrinkNearest(int size);
  virtual Image& upsampleZeros(int factorX, int factorY);
  virtual Image& upsampleReplicate(int factorX, int factorY);
  virtual Image& fitInto(int width, int height, int background);
  virtual Image& transpose();
  virtual Image& flipVertical();
  virtual Image& flipHorizontal();
  virtual Image& smoothBlockEdges(int passes, int blockWidth, int blockHeight);
  virtual Image& drawGrid(int cellWidth, int cellHeight, int value, int filled);
  virtual Image& drawRect(int x, int y, int width, int height, int value);
  virtual Image& fillRect(int x, int y, int width, int height, int value);
  virtual Image& thickenStrokes();
  virtual Image& erode(int size);
  virtual Image& dilate(int size);
  virtual Image& median(int size);
  virtual Image& blur(int size);
  virtual Image& padMirror(int dx, int dy);
  virtual Image& padEdgeRows(int count);
  virtual Image& convolve(const float* kernel, int kernelWidth, int kernelHeight);
  // out becomes a two-level grey picture of this one (kind 3).
  virtual const Image& binarized(Image& out, int useDither, int stretchFirst) const;
  virtual const Image& dither(Image& out, int method, int toGray, int stretchFirst) const;
  virtual float meanAbsDiff(const Image& other) const;
  // Outputs are recreated with this handle's kind first (an empty handle
  // empties them), then the implementation fills them.
  virtual int sumDifference(const Image& a, const Image& b, Image& low, Image& high, float gain,
                            int offset);
  virtual int sumDifference2(const Image& a, const Image& b, Image& low, Image& high,
                             float gain, int offset, int mode);
  virtual int inverseSumDifference(const Image& low, const Image& high, Image& a, Image& b,
                                   float gain, int offset, int mode);
  virtual Image& interleaveColumns(const Image& odd, const Image& even);
  virtual Image& interleaveRows(const Image& odd, const Image& even);
  virtual int splitColumns(Image& odd, Image& even);
  virtual int splitRows(Image& odd, Image& even);
  virtual Image& haarView();
  virtual int haarSplit(Image& mean, Image& horizontal, Image& vertical, Image& diagonal);
  // An empty handle gives 0 and leaves the outputs as they were.
  virtual int haarMerge(Image& out, const Image& mean, const Image& horizontal,
                        const Image& vertical, const Image& diagonal);
  virtual int splitPolyphase(const Image& in0, const Image& in1, const Image& in2,
                             const Image& in3, Image& out0, Image& out1, Image& out2,
                             Image& out3, float gain, int offset, int type);
  virtual int mergePolyphase(Image& out0, Image& out1, Image& out2, Image& out3,
                             const Image& in0, const Image& in1, const Image& in2,
                             const Image& in3, float gain, int offset, int type);

 private:
  // The grey implementation, or null for other kinds and empty handles.
  GrayImage* grayImplementation() const;

  std::unique_ptr<BaseImage> impl_;
  int kind_ = kKindNone;
};

class ImageRegion {
 public:
  static constexpr int kWhole = 0;
  static constexpr int kRectangle = 1;
  static constexpr int kMask = 2;

  // The region's handle takes the given handle's implementation (which is reset).
  // Whole image: a negative scale becomes 1.
  ImageRegion(Image& image, float scale, int fitMode);
  // Rectangle: a negative scale becomes the rectangle's share of the image area.
  ImageRegion(Image& image, int x, int y, int width, int height, float scale, int fitMode);
  // Mask: the mask takes over the grey image's pixels (left empty).
  ImageRegion(Image& image, GrayImage& mask, float scale, int fitMode);
  ImageRegion(const ImageRegion& other);
  ImageRegion& operator=(const ImageRegion& other);
  ~ImageRegion();

  Image& image() { return image_; }
  const Image& image() const { return image_; }
  int type() const { return type_; }
  float scale() const { return scale_; }
  int fitMode() const { return fitMode_; }
  int x() const { return x_; }
  int y() const { return y_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const BitMap* mask() const { return mask_.get(); }

 private:
  Image image_;
  int type_ = kWhole;
  float scale_ = 1.0f;
  int fitMode_ = 0;
  int x_ = 0;
  int y_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<BitMap> mask_;
};

// out = a clone of source resized to 16 x 16.
void tinyThumbnail(const Image& source, Image& out);
// out = an image of first's kind holding the 2 x 2 mosaic of the four.
void tiledImage(const Image& first, Image& out, const Image& second, const Image& third,
                const Image& fourth);

}  // namespace orlix
