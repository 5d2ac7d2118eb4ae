/*
 * Carries a picture together with its paging bookkeeping through copies, moves and assignments.
 * Copy assignment, the move constructor and detach all end in the move assignment, which hands the
 * picture to moveAssign and copies the other members, so the source keeps its own offsets and
 * names. A new member has to be added both there and in the copy constructor.
 */
#include "image/frame.h"

#include <utility>

namespace orlix {

Frame::Frame(const Image& image) : Image(image) {}

Frame::Frame(Image&& image) : Image(std::move(image)) {}

Frame::Frame(const Frame& other)
    : Image(other),
      readOffset_(other.readOffset_),
      readName_(other.readName_),
      writeOffset_(other.writeOffset_),
      writeName_(other.writeName_),
      pageState_(other.pageState_),
      matchesPage_(other.matchesPage_),
      writeLength_(other.writeLength_) {}

// The move assignment below takes the picture and copies the bookkeeping.
Frame::Frame(Frame&& other) : Frame() { *this = std::move(other); }

Frame::~Frame() = default;

Frame& Frame::operator=(const Frame& other) {
  if (&other == this) return *this;
  // The copy is finished before this frame changes, so an exception while copying leaves it as it
  // was.
  Frame copy(other);
  *this = std::move(copy);
  return *this;
}

Frame& Frame::operator=(Frame&& other) {
  if (&other == this) return *this;
  moveAssign(other);
  readOffset_ = other.readOffset_;
  readName_ = other.readName_;
  writeOffset_ = other.writeOffset_;
  writeName_ = other.writeName_;
  pageState_ = other.pageState_;
  matchesPage_ = other.matchesPage_;
  writeLength_ = other.writeLength_;
  return *this;
}

std::unique_ptr<Image> Frame::clone() const { return std::make_unique<Frame>(*this); }

std::unique_ptr<Image> Frame::detach() {
  auto taken = std::make_unique<Frame>();
  *taken = std::move(*this);
  return taken;
}

int Frame::kind() const { return kKindFrame; }
const char* Frame::kindName() const { return "FRAME"; }

}  // namespace orlix
