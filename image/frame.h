// Frame: the element of a frame sequence. An Image handle that also
// remembers where its picture lives on disk while the sequence has paged it
// out: a file it is read back from by name, or an offset in the sequence's
// wrap file, and the page it was last written to. Not thread-safe; a frame
// belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/image.h"

namespace orlix {

class FrameSeq;

class Frame : public Image {
 public:
  // Where the frame's picture is.
  static constexpr int kStateNew = 0;
  static constexpr int kStateInMemory = 1;
  static constexpr int kStatePagedOut = 2;  // released; picked up before use

  Frame() = default;
  // A clone of the picture; offsets 0, no names, state new.
  explicit Frame(const Image& image);
  // Takes the picture over (the handle is left empty); offsets 0, no names, state new.
  explicit Frame(Image&& image);
  // A clone of the picture with the offsets, state and names.
  Frame(const Frame& other);
  // Takes the picture over (the other is left empty) with the offsets, state and names.
  Frame(Frame&& other);
  ~Frame() override;

  Frame& operator=(const Frame& other);
  Frame& operator=(Frame&& other);

  // A Frame (in an Image holder) made by copying or by taking this one.
  std::unique_ptr<Image> clone() const override;
  std::unique_ptr<Image> detach() override;
  // 11 and "FRAME": the handle's own code, not its picture's.
  int kind() const override;
  const char* kindName() const override;

  int64_t readOffset() const { return readOffset_; }
  void setReadOffset(int64_t offset) { readOffset_ = offset; }
  // The file the frame is read back from by name; empty for none.
  const std::string& readName() const { return readName_; }
  void setReadName(std::string name) { readName_ = std::move(name); }
  int64_t writeOffset() const { return writeOffset_; }
  // The page the frame was last written to by name; only its sequence sets it.
  const std::string& writeName() const { return writeName_; }
  int pageState() const { return pageState_; }
  void setPageState(int state) { pageState_ = state; }

 private:
  friend class FrameSeq;

  int64_t readOffset_ = 0;
  std::string readName_;
  int64_t writeOffset_ = 0;
  std::string writeName_;
  int pageState_ = kStateNew;
  // True while the picture in memory is what its page holds, so releasing
  // it loses nothing.
  bool matchesPage_ = false;
  // Bytes of the frame's slot in the wrap file (0: none yet): an in-place
  // rewrite may use at most this many.
  int64_t writeLength_ = 0;
};

}  // namespace orlix
