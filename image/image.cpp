/*
 * Gives callers a value-like handle over one polymorphic picture, so they can copy, move, convert,
 * edit, load and save it without handling the implementation class. An operation usually enters
 * through the handle, passes a null check and an out-of-memory guard, and ends in a virtual call
 * on the held BaseImage. An empty handle turns edits into no-ops and queries into zero. The handle
 * stores the kind beside the pointer, so code that replaces the picture must keep the two in step.
 * Reading and writing go through a replaceable table of codec hooks shared by the whole process. A
 * region type and two helpers that build thumbnails and mosaics sit on top of the handle.
 */
#include "image/image.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <typeinfo>
#include <utility>

#include "image/color_image.h"
#include "image/formats/image_io.h"
#include "image/ops/resample_plan.h"
#include "platform/replacing_file.h"

namespace orlix {

namespace {

// Process-wide table, consulted by readStream and writeStream at the moment of each call. It is
// replaced by plain assignment, so install other hooks before threads start to read or write
// pictures.
ImageCodecHooks gCodecHooks = fileFormatCodecs();

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Every call into an implementation runs through here: pixel-buffer
// exhaustion thrown by the image classes stops at the handle.
template <class F>
bool catchingExhaustion(F&& f) {
  // Only bad_alloc is absorbed; other exceptions pass on to the caller. A false result means f
  // stopped partway, so whatever it had already changed stays changed.
  try {
    f();
    return true;
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return false;
  }
}

// Returns the handle whether or not f ran to its end, so calls can be chained. The handle's kind_
// is not read again afterwards, so f must not need it to change.
template <class F>
Image& forwardInPlace(Image& handle, F&& f) {
  if (BaseImage* impl = handle.implementation()) catchingExhaustion([&] { f(*impl); });
  return handle;
}

template <class R, class F>
R forwardValue(const Image& handle, F&& f) {
  // Value-initialised, so an empty handle and an exhausted call both give zero. The assignment
  // below happens only once f has returned, hence no half-made value can escape.
  R result{};
  if (const BaseImage* impl = handle.implementation()) {
    catchingExhaustion([&] { result = f(*impl); });
  }
  return result;
}

// An output handle gets an empty image of the given kind, or an empty
// GrayImage when the kind has no class.
void prepareOutput(Image& out, int kind) {
  // The split and merge methods dereference out.impl_ straight after this call. Whatever out held
  // before is gone, so an output handle must not also be an input of the same operation.
  out.recreate(kind);
  if (out.empty()) out.setImplementation(std::make_unique<GrayImage>());
}

}  // namespace

// The table is copied, so the caller's struct may go away; the functions it points to must stay
// valid.
void setImageCodecHooks(const ImageCodecHooks& hooks) { gCodecHooks = hooks; }
const ImageCodecHooks& imageCodecHooks() { return gCodecHooks; }

// Borrows the picture and falls back on empty_, so image_ is not null even for an empty handle.
// Nothing is copied: both the source handle and this object must outlive the use of the pointer,
// which is why they are built as locals around the forwarded call.
ImageInput::ImageInput(const Image& image)
    : image_(image.implementation() != nullptr ? image.implementation() : &empty_) {}

// --- Construction and whole-handle operations ---

Image::Image() = default;

Image::Image(std::unique_ptr<BaseImage> implementation) : impl_(std::move(implementation)) {
  // Reads the member, because the parameter is already null after the move.
  kind_ = impl_ ? impl_->kind() : kKindNone;
}

// A constructor has no result to return, so a failed read shows only as an empty handle.
Image::Image(const char* path) { read(path); }

// Deep copy through clone. If memory runs out the new handle is empty with kKindNone, and the
// source is unchanged.
Image::Image(const Image& other) {
  if (!other.impl_) return;
  catchingExhaustion([&] { impl_ = other.impl_->clone(); });
  kind_ = impl_ ? other.kind_ : kKindNone;
}

Image::Image(Image&& other) noexcept : impl_(std::move(other.impl_)), kind_(other.kind_) {
  // Moving the pointer nulls it, but the integer beside it would keep its value; clearing it
  // leaves the source a consistent empty handle.
  other.kind_ = kKindNone;
}

// Takes the picture out of a heap-allocated handle. The emptied handle itself is destroyed along
// with the parameter.
Image::Image(std::unique_ptr<Image> other) {
  if (!other) return;
  impl_ = std::move(other->impl_);
  kind_ = other->kind_;
  other->kind_ = kKindNone;
}

// kind_ keeps the requested value even when no image could be made, so a handle can report a kind
// while holding no implementation. Test the implementation, not the kind, before using pixels.
Image::Image(int kind) : kind_(kind) {
  catchingExhaustion([&] { impl_ = newEmptyOfKind(kind); });
}

Image::Image(int kind, int width, int height, bool white) : kind_(kind) {
  catchingExhaustion([&] {
    impl_ = white ? newWhiteImage(width, height, kind) : newBlankImage(width, height, kind);
  });
}

// Copies out a rectangle and leaves the source as it was. An empty source or a non-positive size
// gives an empty handle.
Image::Image(const Image& other, int x, int y, int width, int height) {
  if (!other.impl_ || width <= 0 || height <= 0) return;
  catchingExhaustion([&] { impl_ = other.impl_->cropped(x, y, width, height); });
  // A crop that came out without pixels is dropped, so the new handle either holds pixels or is
  // empty.
  if (impl_ && !impl_->hasPixels()) impl_.reset();
  kind_ = impl_ ? impl_->kind() : kKindNone;
}

Image::~Image() = default;

Image& Image::operator=(Image&& other) noexcept {
  moveAssign(other);
  return *this;
}

// The copy is finished before the old picture is given up. If cloning runs out of memory the copy
// is empty, and this handle then becomes empty too instead of keeping its old content.
Image& Image::operator=(const Image& other) {
  if (&other == this) return *this;
  Image copy(other);
  moveAssign(copy);
  return *this;
}

void Image::moveAssign(Image& other) {
  // Without this test a self-move would keep the picture but set its kind to kKindNone on the last
  // line.
  if (&other == this) return;
  impl_ = std::move(other.impl_);
  kind_ = other.kind_;
  other.kind_ = kKindNone;
}

void Image::setImplementation(std::unique_ptr<BaseImage> image) {
  // Two owners of one object would delete it twice, so the incoming one lets go. Null given to a
  // handle without an implementation also matches here, and kind_ is then left as it was.
  if (image.get() == impl_.get()) {
    (void)image.release();  // already owned here
    return;
  }
  impl_ = std::move(image);
  kind_ = impl_ ? impl_->kind() : kKindNone;
}

// Creates an empty GrayImage on demand, so the returned reference is valid for an empty handle
// too. It lasts only until the handle's picture is replaced.
BaseImage& Image::implementationOrGray() {
  if (!impl_) setImplementation(std::make_unique<GrayImage>());
  return *impl_;
}

// The clone is made before target is touched. An empty source gives target an empty GrayImage,
// whereas exhaustion leaves target with no implementation at all, so the two cases can be told
// apart.
void Image::assignCloneOf(const Image& source, Image& target) {
  if (&source == &target) return;
  std::unique_ptr<BaseImage> copy;
  if (!catchingExhaustion([&] {
        copy = source.impl_ ? source.impl_->clone() : std::make_unique<GrayImage>();
      })) {
    target.reset();
    return;
  }
  target.setImplementation(std::move(copy));
}

void Image::recreate(int kind) {
  // The old picture is freed first, so its memory is available to the new one and both never exist
  // together. The price is that a failure cannot bring the old one back.
  impl_.reset();
  catchingExhaustion([&] { impl_ = newEmptyOfKind(kind); });
  kind_ = kind;
}

// Leaves a GrayImage in out even when this handle is empty or the conversion gives null; callers
// rely on that when they cast copy.impl_. The allocations here are not guarded, so the callers run
// it inside catchingExhaustion.
void Image::grayCopy(Image& out) const {
  std::unique_ptr<BaseImage> gray;
  if (impl_) {
    gray = convertImage(kKindGray, *impl_);
  }
  if (!gray) gray = std::make_unique<GrayImage>();
  out.setImplementation(std::move(gray));
}

GrayImage* Image::grayImplementation() const {
  // Asks the implementation itself and not the cached kind_, because the cast below depends on the
  // real object.
  if (!impl_ || impl_->kind() != kKindGray) return nullptr;
  return static_cast<GrayImage*>(impl_.get());
}

// --- Virtual operations ---

void Image::reset() {
  impl_.reset();
  kind_ = kKindNone;
}

// The result is a non-null handle even when the pixels could not be copied; in that case the
// handle is empty.
std::unique_ptr<Image> Image::clone() const { return std::make_unique<Image>(*this); }

std::unique_ptr<Image> Image::detach() {
  // The new handle is allocated before anything moves, so if that throws this one still has its
  // picture.
  auto handle = std::make_unique<Image>();
  handle->moveAssign(*this);
  return handle;
}

std::unique_ptr<BaseImage> Image::release() {
  kind_ = kKindNone;
  // A member is not moved implicitly on return, so std::move is required. Ownership passes to the
  // caller and this handle is empty afterwards.
  return std::move(impl_);
}

// The virtual call lets the held class choose the type of the new image. An empty handle, or
// exhaustion, gives a non-null handle with nothing in it.
std::unique_ptr<Image> Image::newImage(int width, int height) const {
  std::unique_ptr<BaseImage> image;
  if (impl_) catchingExhaustion([&] { image = impl_->newImage(width, height); });
  return std::make_unique<Image>(std::move(image));
}

std::unique_ptr<Image> Image::newEmpty() const {
  std::unique_ptr<BaseImage> image;
  if (impl_) catchingExhaustion([&] { image = impl_->newEmpty(); });
  return std::make_unique<Image>(std::move(image));
}

Image& Image::convertFloat(int toFloat, int centred) {
  toFloatKind(toFloat, centred);
  return *this;
}

Image& Image::convert(int kind) {
  toKind(kind);
  return *this;
}

int Image::displayInto(uint32_t* argb) const {
  return impl_ ? impl_->displayInto(argb) : 0;
}

std::unique_ptr<uint32_t[]> Image::display(int& width, int& height) const {
  // Cleared first, so an empty handle reports 0 by 0 together with the null buffer.
  width = height = 0;
  std::unique_ptr<uint32_t[]> argb;
  if (impl_) catchingExhaustion([&] { argb = impl_->display(width, height); });
  return argb;
}

int Image::readStream(std::FILE* file) {
  // The old picture goes before decoding starts, so a failed read leaves an empty handle and never
  // the previous content. The stream is not closed here; it stays with the caller.
  reset();
  if (file == nullptr || gCodecHooks.readStream == nullptr) return 0;
  std::unique_ptr<BaseImage> image;
  catchingExhaustion([&] { image = gCodecHooks.readStream(file); });
  if (!image) return 0;
  setImplementation(std::move(image));
  return 1;
}

int Image::read(const char* path) {
  if (path == nullptr || *path == '\0') {
    // The early exits reset by themselves because they never reach readStream, which does it
    // otherwise. A failed read thus has the same effect whatever the cause.
    reset();
    return 0;
  }
  FileHandle file(std::fopen(path, "rb"));
  if (!file) {
    reset();
    return 0;
  }
  return readStream(file.get());
}

// Returns the encoder's own result, or 0 when there is nothing to write, no hook, or memory ran
// out. A failure partway can leave some bytes in the stream, so the caller must discard the output
// on 0.
int Image::writeStream(std::FILE* file, int type, int quality, int extra) const {
  if (!impl_ || file == nullptr || impl_->width() <= 0 || impl_->height() <= 0) return 0;
  if (gCodecHooks.writeStream == nullptr) return 0;
  int result = 0;
  // The hook takes its arguments in another order than this method: type and extra come first,
  // quality last.
  catchingExhaustion([&] { result = gCodecHooks.writeStream(type, extra, *impl_, file, quality); });
  return result;
}

int Image::write(const char* path, int type, int quality, int extra) const {
  if (path == nullptr || *path == '\0') return 0;
  // Nothing to write: the file is not even opened, so an existing one keeps
  // its content.
  if (!impl_ || impl_->width() <= 0 || impl_->height() <= 0) return 0;
  // Written beside and put in place whole: a reader of path (a web
  // server) meets the old picture or the new one, never a part. Encoded
  // first, so that a picture that did not change is not written at all.
  std::string bytes;
  const int written = encode(bytes, type, quality, extra);
  // The file is touched only after a successful encoding. A zero from replaceWithBytes counts as
  // success; any other value turns the whole write into 0.
  return written != 0 && replaceWithBytes(path, bytes) == 0 ? written : 0;
}

int Image::encode(std::string& bytes, int type, int quality, int extra) const {
  // Cleared before the checks, so a failed call leaves bytes empty and not holding an earlier
  // encoding.
  bytes.clear();
  if (!impl_ || impl_->width() <= 0 || impl_->height() <= 0) return 0;
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = ::open_memstream(&buffer, &size);
  if (stream == nullptr) return 0;
  int written = writeStream(stream, type, quality, extra);
  // open_memstream guarantees buffer and size only after a flush or close, so the stream must be
  // closed before they are read. A failing close may mean lost data and voids the result.
  if (std::fclose(stream) != 0) written = 0;
  if (written != 0) {
    // Caught here so that control still reaches the free below; the buffer comes from malloc and
    // has no other owner.
    try {
      bytes.assign(buffer, size);
    } catch (const std::bad_alloc&) {
      written = 0;
    }
  }
  std::free(buffer);
  return written;
}

int Image::size() const { return impl_ ? impl_->size() : 0; }
int Image::width() const { return impl_ ? impl_->width() : 0; }
int Image::height() const { return impl_ ? impl_->height() : 0; }
int Image::maxValue() const { return impl_ ? impl_->maxValue() : 0; }
int Image::reservedValue() const { return impl_ ? impl_->reservedValue() : 0; }

Image& Image::fill(int value) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.fill(value); });
}

// Takes only the dimensions; the kind and pixels of other play no part. An empty other asks for 0
// by 0.
Image& Image::allocateLike(const Image& other) { return allocate(other.width(), other.height()); }

Image& Image::allocate(int width, int height) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.allocate(width, height); });
}

Image& Image::Allocdata(int64_t count) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.Allocdata(count); });
}

int Image::kind() const { return kind_; }
const char* Image::kindName() const { return "IMAGE"; }

// The old image stays alive until the conversion has read it, then is replaced. If the conversion
// gives null, the handle becomes empty and null is returned. The pointer returned is borrowed and
// ends with the next replacement.
BaseImage* Image::toFloatKind(int toFloat, int centred) {
  if (!impl_) return nullptr;
  std::unique_ptr<BaseImage> converted = convertFloatImage(centred, toFloat, *impl_);
  setImplementation(std::move(converted));
  return impl_.get();
}

BaseImage* Image::toKind(int kind) {
  if (!impl_) return nullptr;
  // Same kind means no work and the same object, so pointers into it stay valid. Any other kind
  // replaces the object, and a conversion that gives null empties the handle.
  if (kind == kind_) return impl_.get();
  std::unique_ptr<BaseImage> converted = convertImage(kind, *impl_);
  setImplementation(std::move(converted));
  return impl_.get();
}

float Image::entropy() const {
  return forwardValue<float>(*this, [&](const BaseImage& b) { return b.entropy(); });
}

float Image::mse(const Image& other) const {
  return forwardValue<float>(*this, [&](const BaseImage& b) {
    // Built inside the guarded call, so an empty other is compared as an empty image and not
    // passed as null.
    ImageInput in(other);
    return b.mse(in.get());
  });
}

float Image::psnr(const Image& other) const {
  return forwardValue<float>(*this, [&](const BaseImage& b) {
    ImageInput in(other);
    return b.psnr(in.get());
  });
}

Image& Image::quantizeRound(int step) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.quantizeRound(step); });
}
Image& Image::quantizeSigned(int step, int deadZone) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.quantizeSigned(step, deadZone); });
}
Image& Image::quantizeHue(int degrees) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.quantizeHue(degrees); });
}
Image& Image::quantize(int step, int toCentre) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.quantize(step, toCentre); });
}
Image& Image::threshold(int level, int value) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.threshold(level, value); });
}
Image& Image::invert() {
  return forwardInPlace(*this, [&](BaseImage& b) { b.invert(); });
}
Image& Image::wrapShift(int dx, int dy) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.wrapShift(dx, dy); });
}
Image& Image::shiftScale(float offset, float factor) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.shiftScale(offset, factor); });
}
Image& Image::stretch() {
  return forwardInPlace(*this, [&](BaseImage& b) { b.stretch(); });
}
Image& Image::equalizeDithered() {
  return forwardInPlace(*this, [&](BaseImage& b) { b.equalizeDithered(); });
}
Image& Image::equalize() {
  return forwardInPlace(*this, [&](BaseImage& b) { b.equalize(); });
}
Image& Image::gamma(float exponent) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.gamma(exponent); });
}
Image& Image::gammaUnclamped(float exponent) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.gammaUnclamped(exponent); });
}
Image& Image::negate() {
  return forwardInPlace(*this, [&](BaseImage& b) { b.negate(); });
}
Image& Image::reciprocal() {
  return forwardInPlace(*this, [&](BaseImage& b) { b.reciprocal(); });
}
Image& Image::addNoise(int count, float amplitude) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.addNoise(count, amplitude); });
}
Image& Image::crop(int x, int y, int width, int height) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.crop(x, y, width, height); });
}
Image& Image::circleCrop(int background) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.circleCrop(background); });
}

// Acts on two exact frame sizes and leaves others alone. At 720 by 480 it removes 60 rows above
// and 60 below (60 + 360 + 60 = 480); at 360 by 240 the numbers are halved, 30 + 180 + 30 = 240.
Image& Image::cropLetterbox() {
  if (width() == 720 && height() == 480) return crop(0, 60, 720, 360);
  if (width() == 360 && height() == 240) return crop(0, 30, 360, 180);
  return *this;
}

// Trims the sides as well as the top and bottom: 120 + 480 + 120 = 720 across and 60 + 360 + 60 =
// 480 down, which leaves a 4:3 centre. The smaller frame uses half of each number.
Image& Image::cropCentreRegion() {
  if (width() == 720 && height() == 480) return crop(120, 60, 480, 360);
  if (width() == 360 && height() == 240) return crop(60, 30, 240, 180);
  return *this;
}

Image& Image::autoTrimBorders(float entropyLimit, float darkShare) {
  int x, y, w, h;
  return trimBorders(x, y, w, h, entropyLimit, darkShare);
}

// A grey picture trims itself. Other kinds are measured on a grey copy, and the rectangle found is
// then cut from the original, so its own pixel type is kept. The references receive that
// rectangle; for a picture without pixels they describe the whole handle.
Image& Image::trimBorders(int& x, int& y, int& width, int& height, float entropyLimit,
                          float darkShare) {
  x = y = 0;
  width = this->width();
  height = this->height();
  if (!impl_ || !impl_->hasPixels()) return *this;
  if (GrayImage* gray = grayImplementation()) {
    catchingExhaustion([&] { gray->trimBorders(x, y, width, height, entropyLimit, darkShare); });
    return *this;
  }
  Image copy;
  bool done = catchingExhaustion([&] {
    grayCopy(copy);
    static_cast<GrayImage&>(*copy.impl_).trimBorders(x, y, width, height, entropyLimit,
                                                     darkShare);
  });
  // For kinds other than grey, a rectangle one pixel or less in either direction counts as nothing
  // left: the handle is emptied and the size reported as 0 by 0. Exhaustion during measuring ends
  // the same way.
  if (done && width > 1 && height > 1) return crop(x, y, width, height);
  width = height = 0;
  reset();
  return *this;
}

int Image::isBlank() const {
  if (!impl_ || !impl_->hasPixels()) return 0;
  int blank = 0;
  catchingExhaustion([&] {
    if (const GrayImage* gray = grayImplementation()) {
      blank = gray->isBlank() ? 1 : 0;
      return;
    }
    Image copy;
    grayCopy(copy);
    // A picture that has no grey form (no conversion exists) is not blank.
    if (copy.impl_->hasPixels()) blank = static_cast<GrayImage&>(*copy.impl_).isBlank() ? 1 : 0;
  });
  return blank;
}

// Only measures; the picture is unchanged. Other kinds are judged on a temporary grey copy, whose
// coordinates are then used on the original by cropDarkBorder.
int Image::findDarkBorder(int& x, int& y, int& width, int& height) const {
  x = y = width = height = 0;
  if (!impl_ || !impl_->hasPixels()) return 0;
  int found = 0;
  catchingExhaustion([&] {
    if (const GrayImage* gray = grayImplementation()) {
      found = gray->findDarkBorder(x, y, width, height) ? 1 : 0;
      return;
    }
    Image copy;
    grayCopy(copy);
    found = static_cast<GrayImage&>(*copy.impl_).findDarkBorder(x, y, width, height) ? 1 : 0;
  });
  return found;
}

Image& Image::autoCropDarkBorder() {
  int x, y, w, h;
  return cropDarkBorder(x, y, w, h);
}

Image& Image::cropDarkBorder(int& x, int& y, int& width, int& height) {
  x = y = width = height = 0;
  if (!impl_ || !impl_->hasPixels()) return *this;
  if (GrayImage* gray = grayImplementation()) {
    catchingExhaustion([&] { gray->cropDarkBorder(x, y, width, height); });
    return *this;
  }
  findDarkBorder(x, y, width, height);
  // The size decides, not the found flag. Unlike trimBorders, a rectangle of one pixel or less
  // leaves the picture whole instead of emptying the handle.
  if (width > 1 && height > 1) crop(x, y, width, height);
  return *this;
}

Image& Image::safeCropCentreRegion() {
  if (impl_ && impl_->hasPixels()) cropCentreRegion();
  return *this;
}

Image& Image::tile4(const Image& topLeft, const Image& topRight, const Image& bottomLeft,
                    const Image& bottomRight) {
  return forwardInPlace(*this, [&](BaseImage& b) {
    ImageInput tl(topLeft), tr(topRight), bl(bottomLeft), br(bottomRight);
    b.tile4(tl.get(), tr.get(), bl.get(), br.get());
  });
}

Image& Image::paste(const Image& source, int x, int y, float alpha) {
  return forwardInPlace(*this, [&](BaseImage& b) {
    ImageInput in(source);
    b.paste(in.get(), x, y, alpha);
  });
}

Image& Image::pasteDisc(const Image& source, int x, int y, float alpha) {
  return forwardInPlace(*this, [&](BaseImage& b) {
    ImageInput in(source);
    b.pasteDisc(in.get(), x, y, alpha);
  });
}

Image& Image::pasteDiamond(const Image& source, int x, int y, float alpha) {
  return forwardInPlace(*this, [&](BaseImage& b) {
    ImageInput in(source);
    b.pasteDiamond(in.get(), x, y, alpha);
  });
}

Image& Image::joinHorizontal(const Image& left, const Image& right) {
  return forwardInPlace(*this, [&](BaseImage& b) {
    ImageInput l(left), r(right);
    b.joinHorizontal(l.get(), r.get());
  });
}

Image& Image::joinVertical(const Image& top, const Image& bottom) {
  return forwardInPlace(*this, [&](BaseImage& b) {
    ImageInput t(top), u(bottom);
    b.joinVertical(t.get(), u.get());
  });
}

Image& Image::scaleToSize(int size) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.scaleToSize(size); });
}
Image& Image::resize(int width, int height) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.resize(width, height); });
}
Image& Image::scale(float factorX, float factorY) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.scale(factorX, factorY); });
}

Image& Image::shrinkTo(int width, int height) {
  // One side being smaller is enough, and then both targets apply. A 200 by 40 picture with target
  // 100 by 50 is resized to 100 by 50, so its height grows; a 90 by 40 picture is left alone.
  if (impl_ && width > 0 && height > 0 && (width < impl_->width() || height < impl_->height())) {
    resize(width, height);
  }
  return *this;
}

Image& Image::shrinkToSize(int size) {
  // Runs when the longer side exceeds size: with size 100, a 200 by 40 picture is scaled and a 100
  // by 40 one is not.
  if (impl_ && size > 0 && (size < impl_->width() || size < impl_->height())) scaleToSize(size);
  return *this;
}

Image& Image::subsample(int stepX, int stepY) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.subsample(stepX, stepY); });
}
Image& Image::resizeNearest(int width, int height) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.resizeNearest(width, height); });
}
Image& Image::shrinkNearest(int size) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.shrinkNearest(size); });
}
Image& Image::upsampleZeros(int factorX, int factorY) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.upsampleZeros(factorX, factorY); });
}
Image& Image::upsampleReplicate(int factorX, int factorY) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.upsampleReplicate(factorX, factorY); });
}
Image& Image::fitInto(int width, int height, int background) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.fitInto(width, height, background); });
}
Image& Image::transpose() {
  return forwardInPlace(*this, [&](BaseImage& b) { b.transpose(); });
}
Image& Image::flipVertical() {
  return forwardInPlace(*this, [&](BaseImage& b) { b.flipVertical(); });
}
Image& Image::flipHorizontal() {
  return forwardInPlace(*this, [&](BaseImage& b) { b.flipHorizontal(); });
}
Image& Image::smoothBlockEdges(int passes, int blockWidth, int blockHeight) {
  return forwardInPlace(*this,
                        [&](BaseImage& b) { b.smoothBlockEdges(passes, blockWidth, blockHeight); });
}
Image& Image::drawGrid(int cellWidth, int cellHeight, int value, int filled) {
  return forwardInPlace(*this,
                        [&](BaseImage& b) { b.drawGrid(cellWidth, cellHeight, value, filled); });
}
Image& Image::drawRect(int x, int y, int width, int height, int value) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.drawRect(x, y, width, height, value); });
}
Image& Image::fillRect(int x, int y, int width, int height, int value) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.fillRect(x, y, width, height, value); });
}
Image& Image::thickenStrokes() {
  return forwardInPlace(*this, [&](BaseImage& b) { b.thickenStrokes(); });
}
Image& Image::erode(int size) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.erode(size); });
}
Image& Image::dilate(int size) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.dilate(size); });
}
Image& Image::median(int size) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.median(size); });
}
Image& Image::blur(int size) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.blur(size); });
}
Image& Image::padMirror(int dx, int dy) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.padMirror(dx, dy); });
}
Image& Image::padEdgeRows(int count) {
  return forwardInPlace(*this, [&](BaseImage& b) { b.padEdgeRows(count); });
}
Image& Image::convolve(const float* kernel, int kernelWidth, int kernelHeight) {
  return forwardInPlace(*this,
                        [&](BaseImage& b) { b.convolve(kernel, kernelWidth, kernelHeight); });
}

const Image& Image::binarized(Image& out, int useDither, int stretchFirst) const {
  if (!impl_) {
    out.reset();
    return *this;
  }
  // The result is built apart and handed to out last, so out may be this same handle. If memory
  // ran out, a fresh empty GrayImage replaces the partly filled one.
  auto result = std::make_unique<GrayImage>();
  bool done = catchingExhaustion([&] {
    if (const GrayImage* gray = grayImplementation()) {
      binarize(*gray, *result, useDither, stretchFirst);
      return;
    }
    Image copy;
    grayCopy(copy);
    binarize(static_cast<const GrayImage&>(*copy.impl_), *result, useDither, stretchFirst);
  });
  if (!done) result = std::make_unique<GrayImage>();
  out.setImplementation(std::move(result));
  return *this;
}

const Image& Image::dither(Image& out, int method, int toGray, int stretchFirst) const {
  if (!impl_) {
    out.reset();
    return *this;
  }
  std::unique_ptr<BaseImage> result;
  catchingExhaustion([&] {
    // Only the value 1 lets a grey picture skip conversion. Any other non-zero value also ends in
    // grey but goes through convertTo, and 0 asks for colour even from a grey source.
    if (grayImplementation() != nullptr && toGray == 1) {
      result = impl_->dither(method, stretchFirst);
      return;
    }
    std::unique_ptr<BaseImage> converted = impl_->convertTo(toGray != 0 ? kKindGray : kKindColor);
    if (converted) result = converted->dither(method, stretchFirst);
  });
  out.setImplementation(std::move(result));
  return *this;
}

float Image::meanAbsDiff(const Image& other) const {
  return forwardValue<float>(*this, [&](const BaseImage& b) {
    ImageInput in(other);
    return b.meanAbsDiff(in.get());
  });
}

// This handle supplies the kind and the implementation, while the pictures to combine come from a
// and b. The outputs are emptied before the inputs are read, so low and high must be two separate
// handles, different from a, b and this one. With an empty handle the outputs are still replaced
// and the result is 0.
int Image::sumDifference(const Image& a, const Image& b, Image& low, Image& high, float gain,
                         int offset) {
  prepareOutput(low, kind_);
  prepareOutput(high, kind_);
  return forwardValue<int>(*this, [&](const BaseImage& self) {
    ImageInput ia(a), ib(b);
    return self.sumDifference(ia.get(), ib.get(), *low.impl_, *high.impl_, gain, offset);
  });
}

int Image::sumDifference2(const Image& a, const Image& b, Image& low, Image& high, float gain,
                          int offset, int mode) {
  prepareOutput(low, kind_);
  prepareOutput(high, kind_);
  return forwardValue<int>(*this, [&](const BaseImage& self) {
    ImageInput ia(a), ib(b);
    return self.sumDifference2(ia.get(), ib.get(), *low.impl_, *high.impl_, gain, offset, mode);
  });
}

// Same rules with the roles turned round: low and high are read, a and b are overwritten.
int Image::inverseSumDifference(const Image& low, const Image& high, Image& a, Image& b,
                                float gain, int offset, int mode) {
  prepareOutput(a, kind_);
  prepareOutput(b, kind_);
  return forwardValue<int>(*this, [&](const BaseImage& self) {
    ImageInput il(low), ih(high);
    return self.inverseSumDifference(il.get(), ih.get(), *a.impl_, *b.impl_, gain, offset, mode);
  });
}

Image& Image::interleaveColumns(const Image& odd, const Image& even) {
  return forwardInPlace(*this, [&](BaseImage& b) {
    ImageInput io(odd), ie(even);
    b.interleaveColumns(io.get(), ie.get());
  });
}

Image& Image::interleaveRows(const Image& odd, const Image& even) {
  return forwardInPlace(*this, [&](BaseImage& b) {
    ImageInput io(odd), ie(even);
    b.interleaveRows(io.get(), ie.get());
  });
}

// Here the picture being split is this handle's own, so neither output may be this handle;
// prepareOutput would discard the source first.
int Image::splitColumns(Image& odd, Image& even) {
  prepareOutput(odd, kind_);
  prepareOutput(even, kind_);
  return forwardValue<int>(
      *this, [&](const BaseImage& self) { return self.splitColumns(*odd.impl_, *even.impl_); });
}

int Image::splitRows(Image& odd, Image& even) {
  prepareOutput(odd, kind_);
  prepareOutput(even, kind_);
  return forwardValue<int>(
      *this, [&](const BaseImage& self) { return self.splitRows(*odd.impl_, *even.impl_); });
}

Image& Image::haarView() {
  return forwardInPlace(*this, [&](BaseImage& b) { b.haarView(); });
}

int Image::haarSplit(Image& mean, Image& horizontal, Image& vertical, Image& diagonal) {
  prepareOutput(mean, kind_);
  prepareOutput(horizontal, kind_);
  prepareOutput(vertical, kind_);
  prepareOutput(diagonal, kind_);
  return forwardValue<int>(*this, [&](const BaseImage& self) {
    return self.haarSplit(*mean.impl_, *horizontal.impl_, *vertical.impl_, *diagonal.impl_);
  });
}

int Image::haarMerge(Image& out, const Image& mean, const Image& horizontal,
                     const Image& vertical, const Image& diagonal) {
  // Returns before out is prepared, so with an empty handle out keeps its content. The split
  // methods above do replace their outputs in that case.
  if (!impl_) return 0;
  prepareOutput(out, kind_);
  return forwardValue<int>(*this, [&](const BaseImage& self) {
    ImageInput m(mean), h(horizontal), v(vertical), d(diagonal);
    return self.haarMerge(*out.impl_, m.get(), h.get(), v.get(), d.get());
  });
}

int Image::splitPolyphase(const Image& in0, const Image& in1, const Image& in2, const Image& in3,
                          Image& out0, Image& out1, Image& out2, Image& out3, float gain,
                          int offset, int type) {
  if (!impl_) return 0;
  // Pointers, because an initializer list cannot hold references. All four outputs are replaced
  // before an input is wrapped, so no output may double as an input.
  for (Image* out : {&out0, &out1, &out2, &out3}) prepareOutput(*out, kind_);
  return forwardValue<int>(*this, [&](const BaseImage& self) {
    ImageInput i0(in0), i1(in1), i2(in2), i3(in3);
    return self.splitPolyphase(i0.get(), i1.get(), i2.get(), i3.get(), *out0.impl_, *out1.impl_,
                               *out2.impl_, *out3.impl_, gain, offset, type);
  });
}

int Image::mergePolyphase(Image& out0, Image& out1, Image& out2, Image& out3, const Image& in0,
                          const Image& in1, const Image& in2, const Image& in3, float gain,
                          int offset, int type) {
  if (!impl_) return 0;
  for (Image* out : {&out0, &out1, &out2, &out3}) prepareOutput(*out, kind_);
  return forwardValue<int>(*this, [&](const BaseImage& self) {
    ImageInput i0(in0), i1(in1), i2(in2), i3(in3);
    return self.mergePolyphase(*out0.impl_, *out1.impl_, *out2.impl_, *out3.impl_, i0.get(),
                               i1.get(), i2.get(), i3.get(), gain, offset, type);
  });
}

// --- ImageRegion ---

ImageRegion::ImageRegion(Image& image, float scale, int fitMode)
    : type_(kWhole), scale_(scale < 0.0f ? 1.0f : scale), fitMode_(fitMode) {
  image_.moveAssign(image);
}

ImageRegion::ImageRegion(Image& image, int x, int y, int width, int height, float scale,
                         int fitMode)
    : type_(kRectangle), scale_(scale), fitMode_(fitMode), x_(x), y_(y), width_(width),
      height_(height) {
  // Must come before the scale is worked out, since the area is read from image_.
  image_.moveAssign(image);
  if (scale_ < 0.0f) {
    // The rectangle's share of the picture; a picture without pixels has no
    // area to share, so the scale stays neutral.
    const int64_t area = static_cast<int64_t>(image_.width()) * image_.height();
    scale_ = area > 0 ? static_cast<float>(static_cast<int64_t>(width) * height) /
                            static_cast<float>(area)
                      : 1.0f;
  }
}

// The mask is handed over as an rvalue, so the caller must not count on its content afterwards. It
// is converted before the picture moves; if that throws, the caller still has the image.
ImageRegion::ImageRegion(Image& image, GrayImage& mask, float scale, int fitMode)
    : type_(kMask), scale_(scale < 0.0f ? 1.0f : scale), fitMode_(fitMode),
      mask_(std::make_unique<BitMap>(std::move(mask))) {
  image_.moveAssign(image);
}

ImageRegion::ImageRegion(const ImageRegion& other)
    : image_(other.image_), type_(other.type_), scale_(other.scale_), fitMode_(other.fitMode_),
      x_(other.x_), y_(other.y_), width_(other.width_), height_(other.height_) {
  if (other.mask_) {
    // If this runs out of memory mask_ stays null while type_ still says kMask, so test the
    // pointer before using the mask of a copied region.
    catchingExhaustion([&] { mask_ = std::make_unique<BitMap>(*other.mask_); });
  }
}

ImageRegion& ImageRegion::operator=(const ImageRegion& other) {
  if (&other == this) return *this;
  // Everything is copied first and then moved across, so the old picture and mask are not dropped
  // until the copy has been attempted.
  ImageRegion copy(other);
  image_.moveAssign(copy.image_);
  type_ = copy.type_;
  scale_ = copy.scale_;
  fitMode_ = copy.fitMode_;
  x_ = copy.x_;
  y_ = copy.y_;
  width_ = copy.width_;
  height_ = copy.height_;
  mask_ = std::move(copy.mask_);
  return *this;
}

ImageRegion::~ImageRegion() = default;

// --- Utilities ---

void tinyThumbnail(const Image& source, Image& out) {
  const BaseImage* impl = source.implementation();
  // Requires exactly ColorImage. A derived class would pass the cast too, but might resize in its
  // own way, so it takes the general path below.
  if (impl != nullptr && source.kind() == kKindColor && typeid(*impl) == typeid(ColorImage)) {
    // Resized straight from the source's planes, without a copy of them.
    const auto& colour = static_cast<const ColorImage&>(*impl);
    const GrayImage* from[3] = {&colour.plane(0), &colour.plane(1), &colour.plane(2)};
    // A first plane already at 16 by 16 needs no resampling here and is left to the general path.
    bool alike = !(from[0]->width() == 16 && from[0]->height() == 16);
    // The shared resize handles the three planes as one size, so each must have pixels and match
    // the first. Planes of 640 by 480, 320 by 240 and 320 by 240 fail the test and go through the
    // copy below.
    for (const GrayImage* plane : from) {
      alike = alike && plane->hasPixels() && plane->constData() != nullptr && plane->width() == from[0]->width() &&
              plane->height() == from[0]->height();
    }
    if (alike) {
      std::unique_ptr<ColorImage> thumbnail;
      const bool made = catchingExhaustion([&] {
        thumbnail = std::make_unique<ColorImage>();
        GrayImage* to[3] = {&thumbnail->plane(0), &thumbnail->plane(1), &thumbnail->plane(2)};
        resizeAlike(from, to, 3, 16, 16);
      });
      Image result;
      // After exhaustion the partly built thumbnail is dropped and out becomes empty; the slower
      // path, which would need more memory, is not tried.
      if (made) result.setImplementation(std::move(thumbnail));
      // Assigned only after the planes have been read, so out may be the source handle itself.
      out.moveAssign(result);
      return;
    }
  }
  // Works on a copy because resize edits in place. For an empty source the resize does nothing and
  // out ends up empty.
  Image copy(source);
  copy.resize(16, 16);
  out.moveAssign(copy);
}

void tiledImage(const Image& first, Image& out, const Image& second, const Image& third,
                const Image& fourth) {
  // The mosaic takes its kind from the first picture and is completed before out is touched, so
  // out may be one of the four inputs. They are placed top left, top right, bottom left, bottom
  // right.
  Image mosaic(first.kind());
  mosaic.tile4(first, second, third, fourth);
  out.moveAssign(mosaic);
}

}  // namespace orlix
