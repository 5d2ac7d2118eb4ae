// BaseImage: the abstract root of every in-memory picture (grey, colour,
// palette, GIF, mask, float and frame-sequence images), with its whole virtual
// interface in slot order, the kind codes and the conversions between kinds.
// Images carry no locks: one image is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

namespace orlix {

class FilterTaps;

// Class codes of the image classes, kept by the Image handle. Not the file
// type codes of the readers and writers.
enum ImageKind : int {
  kKindNone = 0,  // empty handle
  kKindBase = 1,
  kKindGray = 3,
  kKindColor = 5,
  kKindLut = 6,
  kKindGif = 7,
  kKindAnimatedGif = 10,  // accepted by the animated GIF writer; no class answers it
  kKindFrame = 11,
  kKindFrameSeq = 12,
  kKindFloatGray = 13,
  kKindFloatColor = 14,
  kKindBitMap = 15,
};

// Largest buffer a plane may hold: 192 MiB of bytes, or the same memory in
// floats. Sizes are checked in 64 bits against these before anything is
// allocated, so a huge width x height can never wrap into a small buffer.
constexpr int64_t kMaxBytePlaneSamples = 201326592;
constexpr int64_t kMaxFloatPlaneSamples = 50331648;

// Thrown when memory for a pixel buffer or a display array cannot be had;
// what() is the failure text, ending in a newline. Derives from bad_alloc so
// that every operation boundary that catches bad_alloc catches it too. Only
// the image classes throw it; the Image handle and the readers catch it.
class ImageAllocError : public std::bad_alloc {
 public:
  explicit ImageAllocError(const char* text) noexcept : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

class BaseImage {
 public:
  BaseImage() = default;
  BaseImage(const BaseImage&) = delete;
  BaseImage& operator=(const BaseImage&) = delete;

  // --- Allocation and access (slots 0-18) ---
  virtual ~BaseImage();
  virtual int size() const = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int reservedValue() const = 0;
  virtual int maxValue() const = 0;
  virtual BaseImage& fill(int value) = 0;
  // Frees the buffer(s) and clears height, width, maxValue and size.
  virtual void Freedata() = 0;
  // Stores width, height and their product, then Allocdata with the product.
  // False (image empty) when the size is refused.
  virtual bool allocate(int width, int height) = 0;
  // (Re)allocates the buffer(s) for count samples within the plane limit;
  // a refused count empties the image, reports it and gives false.
  virtual bool Allocdata(int64_t count) = 0;
  virtual bool allocateLike(const BaseImage& other);
  virtual const uint8_t* constData() const = 0;
  virtual const uint8_t* constPixel(int x, int y) const = 0;
  virtual uint8_t* data() = 0;
  virtual uint8_t* pixel(int x, int y) = 0;
  virtual const float* constFloatData() const;
  virtual const float* constFloatPixel(int x, int y) const;
  virtual float* floatData();
  virtual float* floatPixel(int x, int y);

  // --- Cloning and class identity (slots 19-25); new objects belong to the caller ---
  virtual std::unique_ptr<BaseImage> clone() const = 0;
  virtual std::unique_ptr<BaseImage> detach() = 0;
  virtual std::unique_ptr<BaseImage> newImage(int width, int height) const = 0;
  virtual std::unique_ptr<BaseImage> newEmpty() const = 0;
  virtual int kind() const;
  virtual const char* kindName() const;
  virtual std::unique_ptr<BaseImage> convertTo(int kind) const;

  // --- Display and output (slots 26-31) ---
  // Every pixel as 0xFFRRGGBB; returns the pixel count (0 without pixels).
  virtual int displayInto(uint32_t* argb) const = 0;
  virtual std::unique_ptr<uint32_t[]> display(int& width, int& height) const = 0;
  virtual bool sameKind4(const BaseImage& a, const BaseImage& b, const BaseImage& c,
                         const BaseImage& d) const;
  virtual bool sameKind2(const BaseImage& a, const BaseImage& b) const;
  virtual bool sameKind(const BaseImage& other) const;
  // Writes through the writer of the file type; 0 for an image without pixels.
  virtual int writeStream(std::FILE* file, int type, int quality, int extra) const;

  // --- Statistics (slots 32-34) ---
  virtual float entropy() const = 0;
  virtual float mse(const BaseImage& other) const = 0;
  virtual float psnr(const BaseImage& other) const;

  // --- Point operations, in place (slots 35-50) ---
  virtual BaseImage& quantizeRound(int step) = 0;
  virtual BaseImage& quantizeSigned(int step, int deadZone) = 0;
  virtual BaseImage& quantizeHue(int degrees) = 0;
  virtual BaseImage& quantize(int step, int toCentre) = 0;
  virtual BaseImage& threshold(int level, int value) = 0;
  virtual BaseImage& invert() = 0;
  virtual BaseImage& wrapShift(int dx, int dy) = 0;
  virtual BaseImage& shiftScale(float offset, float factor) = 0;
  virtual BaseImage& stretch() = 0;
  virtual BaseImage& equalizeDithered() = 0;
  virtual BaseImage& equalize() = 0;
  virtual BaseImage& gamma(float exponent) = 0;
  virtual BaseImage& gammaUnclamped(float exponent) = 0;
  virtual BaseImage& negate() = 0;
  virtual BaseImage& reciprocal() = 0;
  virtual BaseImage& addNoise(int count, float amplitude) = 0;

  // --- Geometry, in place unless it returns a new image (slots 51-71) ---
  virtual BaseImage& crop(int x, int y, int width, int height) = 0;
  virtual BaseImage& circleCrop(int background) = 0;
  virtual std::unique_ptr<BaseImage> cropped(int x, int y, int width, int height) const = 0;
  virtual BaseImage& tile4(const BaseImage& topLeft, const BaseImage& topRight,
                           const BaseImage& bottomLeft, const BaseImage& bottomRight) = 0;
  virtual BaseImage& paste(const BaseImage& source, int x, int y, float alpha) = 0;
  virtual BaseImage& pasteDisc(const BaseImage& source, int x, int y, float alpha) = 0;
  virtual BaseImage& pasteDiamond(const BaseImage& source, int x, int y, float alpha) = 0;
  virtual BaseImage& joinHorizontal(const BaseImage& left, const BaseImage& right) = 0;
  virtual BaseImage& joinVertical(const BaseImage& top, const BaseImage& bottom) = 0;
  virtual BaseImage& scaleToSize(int size) = 0;
  virtual BaseImage& resize(int width, int height) = 0;
  virtual BaseImage& scale(float factorX, float factorY) = 0;
  virtual BaseImage& subsample(int stepX, int stepY) = 0;
  virtual BaseImage& resizeNearest(int width, int height) = 0;
  virtual BaseImage& shrinkNearest(int size) = 0;
  virtual BaseImage& upsampleZeros(int factorX, int factorY) = 0;
  virtual BaseImage& upsampleReplicate(int factorX, int factorY) = 0;
  virtual BaseImage& fitInto(int width, int height, int background) = 0;
  virtual BaseImage& transpose() = 0;
  virtual BaseImage& flipVertical() = 0;
  virtual BaseImage& flipHorizontal() = 0;

  // --- Drawing (slots 72-76); these defaults do nothing ---
  virtual BaseImage& smoothBlockEdges(int passes, int blockWidth, int blockHeight);
  virtual BaseImage& drawGrid(int cellWidth, int cellHeight, int value, int filled);
  virtual BaseImage& drawRect(int x, int y, int width, int height, int value);
  virtual BaseImage& fillRect(int x, int y, int width, int height, int value);
  virtual BaseImage& thickenStrokes();

  // --- Morphology and filtering (slots 77-85) ---
  virtual BaseImage& erode(int size) = 0;
  virtual BaseImage& dilate(int size) = 0;
  virtual BaseImage& median(int size) = 0;
  virtual BaseImage& blur(int size) = 0;
  virtual BaseImage& padMirror(int dx, int dy) = 0;
  virtual BaseImage& padEdgeRows(int count) = 0;
  // Default does nothing; kernel is kernelHeight rows of kernelWidth floats.
  virtual BaseImage& convolve(const float* kernel, int kernelWidth, int kernelHeight);
  // New two-level (0/255) image; this body converts to grey and dithers that.
  virtual std::unique_ptr<BaseImage> dither(int method, int stretchFirst) const;
  virtual float meanAbsDiff(const BaseImage& other) const = 0;

  // --- Band splits and multiresolution (slots 86-107) ---
  // gain and offset are read by the float classes only.
  virtual int sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low,
                            BaseImage& high, float gain, int offset) const = 0;
  virtual int sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low,
                             BaseImage& high, float gain, int offset, int mode) const = 0;
  virtual int inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a,
                                   BaseImage& b, float gain, int offset, int mode) const = 0;
  virtual BaseImage& interleaveColumns(const BaseImage& odd, const BaseImage& even) = 0;
  virtual BaseImage& interleaveRows(const BaseImage& odd, const BaseImage& even) = 0;
  virtual int splitColumns(BaseImage& odd, BaseImage& even) const = 0;
  virtual int splitRows(BaseImage& odd, BaseImage& even) const = 0;
  virtual BaseImage& haarView() = 0;
  virtual int haarSplit(BaseImage& mean, BaseImage& horizontal, BaseImage& vertical,
                        BaseImage& diagonal) const = 0;
  virtual int haarMerge(BaseImage& out, const BaseImage& mean, const BaseImage& horizontal,
                        const BaseImage& vertical, const BaseImage& diagonal) const = 0;
  virtual int splitPolyphase(const BaseImage& in0, const BaseImage& in1, const BaseImage& in2,
                             const BaseImage& in3, BaseImage& out0, BaseImage& out1,
                             BaseImage& out2, BaseImage& out3, float gain, int offset,
                             int type) const = 0;
  virtual int mergePolyphase(BaseImage& out0, BaseImage& out1, BaseImage& out2, BaseImage& out3,
                             const BaseImage& in0, const BaseImage& in1, const BaseImage& in2,
                             const BaseImage& in3, float gain, int offset, int type) const = 0;
  // Filter-bank slots 98-105 (the grey, colour and float classes supply them
  // with the filter module; a frame sequence builds nothing).
  virtual std::unique_ptr<BaseImage> upsampleRows(const FilterTaps& filter, int factor,
                                                  int segments, int phase) const = 0;
  virtual std::unique_ptr<BaseImage> upsampleColumns(const FilterTaps& filter, int factor,
                                                     int segments, int phase) const = 0;
  virtual std::unique_ptr<BaseImage> downsampleRows(const FilterTaps& filter, int factor,
                                                    int segments, int phase) const = 0;
  virtual std::unique_ptr<BaseImage> downsampleColumns(const FilterTaps& filter, int factor,
                                                       int segments, int phase) const = 0;
  virtual int analyzeRows(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                          BaseImage& low, BaseImage& high, int factor, int segments,
                          int phase) const = 0;
  virtual int analyzeColumns(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                             BaseImage& low, BaseImage& high, int factor, int segments,
                             int phase) const = 0;
  virtual int waveletDecompose(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                               BaseImage& out1, BaseImage& out2, BaseImage& out3,
                               BaseImage& out4, int segments) const = 0;
  virtual std::unique_ptr<BaseImage> waveletCompose(const FilterTaps& lowFilter,
                                                    const FilterTaps& highFilter,
                                                    const BaseImage& in1, const BaseImage& in2,
                                                    const BaseImage& in3, const BaseImage& in4,
                                                    int segments) const = 0;
  virtual int quarter(BaseImage& topLeft, BaseImage& topRight, BaseImage& bottomLeft,
                      BaseImage& bottomRight) const = 0;
  virtual std::unique_ptr<BaseImage> unquarter(const BaseImage& topLeft,
                                               const BaseImage& topRight,
                                               const BaseImage& bottomLeft,
                                               const BaseImage& bottomRight) const = 0;

  // True when the image has samples to work on.
  bool hasPixels() const { return size() > 0 && width() > 0 && height() > 0; }
};

// The boundary report of pixel-buffer exhaustion: the failure text (with a
// line end) on the error stream.
void reportAllocationFailure(const std::bad_alloc& error);

// Writes "Image too large: " / "Negative dimensions: " (with unit "pixels" or
// "bytes") or, for float planes, "Zero dimensions" on the error stream.
void reportRefusedSize(int64_t count, bool floatPlane);

// Width x height in 64 bits; a negative side makes the product negative so
// that it is refused as a negative size.
int64_t planeSampleCount(int width, int height);

// --- Conversions between kinds (ops/conversions.cpp). Results are new images
// owned by the caller; the source is never changed; null when the kinds are
// not handled or memory runs out. ---

// Empty image of kind 3, 5, 6, 7, 13 or 14.
std::unique_ptr<BaseImage> newEmptyOfKind(int kind);
// Image of that kind and size whose samples are not set.
std::unique_ptr<BaseImage> newBlankImage(int width, int height, int kind);
// Image of that kind and size with every sample 255 (palette kinds: every
// index 255 on the grey ramp, so the picture shows white).
std::unique_ptr<BaseImage> newWhiteImage(int width, int height, int kind);
// The image converted to the kind; its own kind gives a clone.
std::unique_ptr<BaseImage> convertImage(int kind, const BaseImage& image);
// Byte <-> float conversion; centred maps byte b to 0.5 (b - 128) and back.
std::unique_ptr<BaseImage> convertFloatImage(int centred, int toFloat, const BaseImage& image);
// Float images to bytes (as convertFloatImage with toFloat 0); others cloned.
std::unique_ptr<BaseImage> newToBytes(const BaseImage& image, int centred);

}  // namespace orlix
