// FrameSeq: construction and copying, frame management, the page folder and
// wrap file, picking frames up and paging them out.
#include "image/frame_seq.h"

#include <sys/types.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "image/formats/image_io.h"
#include "image/gray_image.h"
#include "platform/file_system.h"

namespace orlix {

namespace {

// Also the highest mode that writes: pageOut uses it as its upper bound, so adding a write mode
// means moving that bound too.
constexpr int kWrapRewriteMode = 4;
constexpr const char* kWrapFileName = "frames.wrap";

// A negative mode matches neither predicate, so pickUp reports it just like a mode above 4.
bool readsByName(int mode) { return mode >= 0 && mode <= 2; }
bool readsFromWrap(int mode) { return mode == 3 || mode == 4; }

}  // namespace

void FrameSeq::FileCloser::operator()(std::FILE* f) const {
  if (f != nullptr) std::fclose(f);
}

// --- Step ---

FrameSeq::Step::~Step() {
  // Covers the paths that leave a step without calling finish, such as an exception from the
  // operation or the continue in eachFrameInto2. Paging out may allocate, and a bad_alloc must not
  // escape a destructor.
  if (finished_) return;
  try {
    finish();
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
  }
}

// Entries are matched by frame address, so a frame named again keeps its one entry and counts as
// written if either use wrote it.
Frame* FrameSeq::Step::use(const FrameSeq& seq, Frame* frame, bool written) {
  if (frame == nullptr) return nullptr;
  for (int k = 0; k < useCount_; ++k) {
    if (uses_[k].frame == frame) {
      uses_[k].written = uses_[k].written || written;
      return frame;
    }
  }
  // With the table full the frame is neither recorded nor picked up, and clearing ready_ keeps the
  // operation away from it. The largest steps in frame_seq_ops.cpp name five frames for these
  // eight places.
  if (useCount_ == static_cast<int>(sizeof uses_ / sizeof uses_[0])) {
    ready_ = false;
    return frame;
  }
  uses_[useCount_++] = Use{&seq, frame, written};
  // After one failure the step is skipped; nothing more is read.
  if (ready_ && !seq.pickUp(*frame)) ready_ = false;
  return frame;
}

void FrameSeq::Step::finish() {
  // Set before the loop, so that the destructor does not start over when pageOut throws.
  finished_ = true;
  for (int k = 0; k < useCount_; ++k) {
    const Use& u = uses_[k];
    // When the step was not ready its operation did not run, so even frames marked written are
    // unchanged and need no new page.
    if (ready_ && u.written) {
      u.owner->pageOut(index_);
    } else {
      u.owner->dropInput(index_);
    }
  }
}

// --- Construction ---

FrameSeq::FrameSeq() = default;

// Mode 5 lies above the writing modes, so pageOut leaves changed frames in memory. The copy's
// wrapPath_ stays empty, which makes wrapWriteStream return null and keeps the source's file from
// being written through the copy.
FrameSeq::FrameSeq(const FrameSeq& other)
    : readMode_(other.readMode_),
      writeMode_(5),
      frameType_(other.frameType_),
      quality_(other.quality_),
      extra_(other.extra_) {
  // The copy reads the source's wrap file through a stream of its own: a
  // duplicated descriptor would share its file position with the source's.
  if (!other.wrapPath_.empty() && other.wrapReadStream() != nullptr) {
    wrapReadStream_.reset(std::fopen(other.wrapPath_.c_str(), "rb"));
  }
  frames_.reserve(other.frames_.size());
  for (const auto& f : other.frames_) {
    // An empty entry stays null, so the indices match those of the source.
    frames_.push_back(f ? std::make_unique<Frame>(*f) : nullptr);
  }
}

FrameSeq::~FrameSeq() = default;

bool FrameSeq::setPageFolder(const std::string& folder) {
  if (!namePrefix_.empty() || folder.empty()) return false;
  FileStatus status;
  if (!statPath(folder.c_str(), &status) || status.kind != FileKind::kDirectory) return false;
  // Both "pages" and "pages/" give the prefix "pages/", so file names can be joined to it
  // directly.
  namePrefix_ = folder.back() == '/' ? folder : folder + "/";
  wrapPath_ = namePrefix_ + kWrapFileName;
  return true;
}

// --- Sequence management ---

Frame* FrameSeq::frameAt(int index) const {
  // A const sequence still hands out a changeable frame. Paging relies on this: pickUp and pageOut
  // are const yet alter a frame's picture and state.
  if (index < 0 || index >= frameCount()) return nullptr;
  return frames_[static_cast<size_t>(index)].get();
}

const Frame* FrameSeq::frame(int index) const { return frameAt(index); }

Frame* FrameSeq::outputFrame(int index) {
  if (index < 0 || index >= frameCount()) return nullptr;
  if (!frames_[static_cast<size_t>(index)]) setFrame(index, std::make_unique<Frame>());
  return frames_[static_cast<size_t>(index)].get();
}

void FrameSeq::setFrame(int index, std::unique_ptr<Frame> frame) {
  if (index < 0 || index >= frameCount()) return;  // the frame is discarded
  // The old frame is destroyed here, so no Step may still hold a pointer to it.
  frames_[static_cast<size_t>(index)] = std::move(frame);
  Frame* f = frames_[static_cast<size_t>(index)].get();
  if (f == nullptr || writeMode_ != 0 || namePrefix_.empty()) return;
  f->writeName_ = frameFileName(namePrefix_, index, frameType_);
  if (readMode_ == 0 && f->readName_.empty()) f->readName_ = f->writeName_;
}

void FrameSeq::setFrameCount(int n) {
  Freedata();
  frames_.resize(static_cast<size_t>(n > 0 ? n : 0));
}

std::string FrameSeq::frameFileName(const std::string& prefix, int index, int type) {
  const char* extension = imageFileExtension(type);
  // An int needs at most 11 characters. Seven is a minimum width: index 12345678 keeps all eight
  // digits.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%07d", index);
  return prefix + digits + "." + (extension != nullptr ? extension : "bad");
}

void FrameSeq::reportFailure(const std::string& what) const {
  ++pageFailures_;
  std::fprintf(stderr, "FrameSeq can't %s\n", what.c_str());
  std::fflush(stderr);
}

// --- Wrap file ---

std::FILE* FrameSeq::wrapWriteStream() const {
  if (!wrapWriteStream_ && !wrapPath_.empty()) {
    // An existing wrap file is extended, never cut: its pages may still be read.
    std::FILE* f = std::fopen(wrapPath_.c_str(), "r+b");
    // Mode r+b does not create a file, so w+b makes it on first use. Both modes also allow
    // reading, which rewriteInWrap needs. If both fail the pointer stays null and the next call
    // tries again.
    if (f == nullptr) f = std::fopen(wrapPath_.c_str(), "w+b");
    wrapWriteStream_.reset(f);
  }
  return wrapWriteStream_.get();
}

std::FILE* FrameSeq::wrapReadStream() const {
  if (!wrapReadStream_ && !wrapPath_.empty()) {
    wrapReadStream_.reset(std::fopen(wrapPath_.c_str(), "rb"));
  }
  return wrapReadStream_.get();
}

// Records where the page went: in a file of 1000 bytes, a page of 250 gets offset 1000 and length
// 250. On failure the frame keeps its former offsets.
bool FrameSeq::appendToWrap(Frame& frame) const {
  std::FILE* out = wrapWriteStream();
  if (out == nullptr || fseeko(out, 0, SEEK_END) != 0) return false;
  const off_t at = ftello(out);
  if (at < 0) return false;
  // The flush moves the bytes out of this stream's buffer into the file, which the read stream
  // opens separately, and brings out write errors still pending.
  const bool written =
      frame.writeStream(out, frameType_, quality_, extra_) != 0 && std::fflush(out) == 0;
  const off_t end = ftello(out);
  if (!written || end < at) return false;
  frame.writeOffset_ = at;
  frame.readOffset_ = at;
  frame.writeLength_ = end - at;
  return true;
}

// The new bytes are appended first; when they fit the frame's slot they are
// moved into it and the file cut back, otherwise the appended copy becomes
// the frame's new slot. Either way no other frame's bytes are touched.
bool FrameSeq::rewriteInWrap(Frame& frame) const {
  // Saved first, since appendToWrap overwrites both fields. With a slot of 300 bytes at 0 and a
  // file of 1000, a page of 250 is appended at 1000, copied to 0 and the file cut back to 1000; a
  // page of 400 stays at 1000 and the old slot goes unused.
  const int64_t slot = frame.writeLength_;
  const int64_t slotStart = frame.writeOffset_;
  if (!appendToWrap(frame)) return false;
  const int64_t length = frame.writeLength_;
  if (length > slot) return true;
  std::FILE* out = wrapWriteStream();
  const off_t appended = static_cast<off_t>(frame.writeOffset_);
  std::vector<unsigned char> bytes(static_cast<size_t>(length));
  // A stream that switches between reading and writing needs a seek in between, so the second
  // fseeko does more than set the position. The flush must precede ftruncate, which works on the
  // descriptor below the buffer.
  const bool moved = fseeko(out, appended, SEEK_SET) == 0 &&
                     std::fread(bytes.data(), 1, bytes.size(), out) == bytes.size() &&
                     fseeko(out, static_cast<off_t>(slotStart), SEEK_SET) == 0 &&
                     std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() &&
                     std::fflush(out) == 0;
  // On failure the appended copy stays the frame's page.
  if (!moved) return true;
  frame.writeOffset_ = slotStart;
  frame.readOffset_ = slotStart;
  // The slot's capacity is kept rather than the shorter length: a slot of 300 now holding 250
  // bytes can still take a page of 300 later.
  frame.writeLength_ = slot;
  if (ftruncate(fileno(out), appended) != 0) {
    // The tail is only an unused copy; the frame's slot already holds it.
  }
  return true;
}

bool FrameSeq::writePage(int index, Frame& frame) const {
  switch (writeMode_) {
    case 0:
    case 1: {
      if (namePrefix_.empty()) return false;
      frame.writeName_ = frameFileName(namePrefix_, index, frameType_);
      return frame.write(frame.writeName_.c_str(), frameType_, quality_, extra_) != 0;
    }
    default:
      // Mode 4 appends a frame that has no slot yet. Mode 3 appends each time, so the file grows
      // with every page written.
      if (writeMode_ == kWrapRewriteMode && frame.writeLength_ > 0) return rewriteInWrap(frame);
      return appendToWrap(frame);
  }
}

// Both modes must use the same medium. Write mode 1 with read mode 3 gives false, so pageOut
// writes the page file yet keeps the picture in memory; write mode 4 with read mode 3 can give
// true.
bool FrameSeq::readableAfterWrite() const {
  if (writeMode_ == 0 || writeMode_ == 1) return readsByName(readMode_);
  return readsFromWrap(readMode_) && wrapReadStream() != nullptr;
}

// --- Paging ---

bool FrameSeq::pickUp(Frame& frame) const {
  if (frame.pageState_ != Frame::kStatePagedOut) return true;
  bool read = false;
  std::string what;
  if (readsByName(readMode_)) {
    read = !frame.readName_.empty() && frame.read(frame.readName_.c_str()) != 0;
    what = frame.readName_.empty() ? std::string("read a frame without a read name")
                                   : "read " + frame.readName_;
  } else if (readsFromWrap(readMode_)) {
    std::FILE* in = wrapReadStream();
    read = in != nullptr && fseeko(in, static_cast<off_t>(frame.readOffset_), SEEK_SET) == 0 &&
           frame.readStream(in) != 0;
    char text[64];
    std::snprintf(text, sizeof text, "read the frame at offset %" PRId64, frame.readOffset_);
    what = text;
  } else {
    what = "read a frame in read mode " + std::to_string(readMode_);
  }
  if (!read) {
    reportFailure(what);
    return false;
  }
  frame.pageState_ = Frame::kStateInMemory;
  // Memory and page now agree, which lets dropInput release the frame without writing it. After a
  // failed read the state stays paged out, so a later call tries again.
  frame.matchesPage_ = true;
  return true;
}

bool FrameSeq::pageOut(int index) const {
  Frame* f = frameAt(index);
  if (f == nullptr || f->pageState_ == Frame::kStatePagedOut) return true;
  if (writeMode_ == 2) {
    // The picture may have changed, so an older page must not pass for its copy if the write mode
    // is switched later.
    f->matchesPage_ = false;
    return true;
  }
  f->pageState_ = Frame::kStateInMemory;
  // Cleared before the early returns and the write, so that a frame left in memory is not released
  // by a later dropInput.
  f->matchesPage_ = false;
  // Nothing to write: a frame without pixels, or a mode that writes nothing
  // (the frame then stays in memory rather than being lost).
  if (f->empty() || f->width() <= 0 || f->height() <= 0) return true;
  if (writeMode_ < 0 || writeMode_ > kWrapRewriteMode) return true;
  if (!writePage(index, *f)) {
    if (writeMode_ <= 1) {
      reportFailure(namePrefix_.empty()
                        ? "write frame " + std::to_string(index) + " (no page folder)"
                        : "write " + f->writeName_);
    } else {
      reportFailure("write frame " + std::to_string(index) + " to the wrap file");
    }
    return false;
  }
  if (!readableAfterWrite()) return true;
  if (writeMode_ <= 1) f->readName_ = f->writeName_;
  // The picture is released only once its page is written and the read mode can fetch it.
  f->reset();
  f->pageState_ = Frame::kStatePagedOut;
  return true;
}

void FrameSeq::dropInput(int index) const {
  Frame* f = frameAt(index);
  if (f == nullptr || writeMode_ == 2 || f->pageState_ == Frame::kStatePagedOut) return;
  if (!f->matchesPage_) return;
  f->reset();
  f->pageState_ = Frame::kStatePagedOut;
  f->matchesPage_ = false;
}

// --- BaseImage: allocation, access, identity ---

int FrameSeq::size() const { return 0; }
int FrameSeq::width() const { return 0; }
int FrameSeq::height() const { return 0; }
int FrameSeq::reservedValue() const { return 0; }
int FrameSeq::maxValue() const { return 0; }

// Settings, page folder and open wrap streams survive, and the wrap file is not shortened.
void FrameSeq::Freedata() { frames_.clear(); }
bool FrameSeq::allocate(int, int) { return true; }
bool FrameSeq::Allocdata(int64_t) { return true; }
const uint8_t* FrameSeq::constData() const { return nullptr; }
const uint8_t* FrameSeq::constPixel(int, int) const { return nullptr; }
uint8_t* FrameSeq::data() { return nullptr; }
uint8_t* FrameSeq::pixel(int, int) { return nullptr; }

std::unique_ptr<BaseImage> FrameSeq::clone() const { return std::make_unique<FrameSeq>(*this); }
std::unique_ptr<BaseImage> FrameSeq::detach() { return std::make_unique<FrameSeq>(*this); }

std::unique_ptr<BaseImage> FrameSeq::newImage(int width, int height) const {
  auto seq = std::make_unique<FrameSeq>();
  seq->setFrameCount(1);
  // The new sequence has no page folder, so under its default write mode pageOut would report a
  // failure and leave this frame in memory.
  seq->setFrame(0, std::make_unique<Frame>(Image(std::make_unique<GrayImage>(width, height))));
  return seq;
}

std::unique_ptr<BaseImage> FrameSeq::newEmpty() const { return std::make_unique<FrameSeq>(); }

int FrameSeq::kind() const { return kKindFrameSeq; }
const char* FrameSeq::kindName() const { return "FRAMESEQ"; }

bool FrameSeq::sameKinds(std::initializer_list<const BaseImage*> others) const {
  for (const BaseImage* other : others) {
    if (!sameKind(*other)) return false;
  }
  return true;
}

}  // namespace orlix
