// FrameSeq: a BaseImage standing for a sequence of pictures (the frames of a
// video) too large to keep in memory at once. Every image operation is
// applied frame by frame: a paged-out frame is read back first, the
// operation runs on it, and the frame is paged out again by the sequence's
// write mode, into a page file of its own or into the sequence's wrap file,
// both inside the page folder the sequence was given. A page that cannot be
// written or read is reported on the error stream and counted; the frame
// then stays in memory (or, unread, stays paged out and is skipped), so no
// frame is lost silently. Not thread-safe; a sequence belongs to one thread.
//
// Management, paging and copying: image/frame_seq.cpp. The image operations
// frame by frame: image/frame_seq_ops.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "image/base_image.h"
#include "image/frame.h"

namespace orlix {

class FrameSeq : public BaseImage {
 public:
  // Read modes 0-2 read a frame back from its read name, 3 and 4 from its
  // offset in the wrap file; above 4 nothing is read.
  // Write modes 0 and 1 write a frame to its page file, 2 keeps every frame
  // in memory, 3 appends it to the wrap file, 4 rewrites its slot there in
  // place (appending when the new bytes would not fit); above 4 nothing is
  // written and changed frames stay in memory.
  static constexpr int kDefaultMode = 3;
  static constexpr int kDefaultFrameType = 1;  // Netpbm
  static constexpr int kDefaultQuality = 95;

  FrameSeq();
  // The copy reads the source's pages and writes none of its own: the
  // source's read mode, frame type, quality and extra, write mode 5, the
  // wrap file opened for reading on a duplicate of the source's descriptor,
  // no page folder, and a copy of every frame.
  FrameSeq(const FrameSeq& other);
  FrameSeq& operator=(const FrameSeq&) = delete;
  ~FrameSeq() override;

  // --- Settings ---
  int readMode() const { return readMode_; }
  void setReadMode(int mode) { readMode_ = mode; }
  int writeMode() const { return writeMode_; }
  void setWriteMode(int mode) { writeMode_ = mode; }
  // The file type frames are written in and page files named with.
  int frameType() const { return frameType_; }
  void setFrameType(int type) { frameType_ = type; }
  int quality() const { return quality_; }
  void setQuality(int quality) { quality_ = quality; }
  int extra() const { return extra_; }
  void setExtra(int extra) { extra_ = extra; }
  // The existing folder that holds the sequence's page files and its wrap
  // file "frames.wrap". Set once; false when the folder does not exist or
  // one was set before. Without a folder nothing can be paged out.
  bool setPageFolder(const std::string& folder);
  // The folder followed by '/', or empty: the start of page file names.
  const std::string& namePrefix() const { return namePrefix_; }
  // Pages that could not be written or read so far.
  int pageFailures() const { return pageFailures_; }

  // --- Sequence management ---
  int frameCount() const { return static_cast<int>(frames_.size()); }
  // Null for an index outside the sequence or an empty entry.
  const Frame* frame(int index) const;
  // Replaces the frame at 0 <= index < frameCount (the sequence owns it).
  // Under write mode 0 it gets its page name, which under read mode 0 also
  // becomes its read name when it has none. Any other index: the frame is
  // discarded and the sequence unchanged.
  void setFrame(int index, std::unique_ptr<Frame> frame);
  // Deletes every frame and makes n empty entries.
  void setFrameCount(int n);
  // prefix + the index as 7 digits + "." + the type's extension:
  // ("frame", 12, 1) gives "frame0000012.raw".
  static std::string frameFileName(const std::string& prefix, int index, int type);
  // Reads a paged-out frame back by this sequence's read mode (state 1);
  // true when the frame is in memory afterwards. A failure is reported.
  bool pickUp(Frame& frame) const;
  // Writes frame index by the write mode and, when it can be read back,
  // releases its picture (state 2); a frame that cannot be written is
  // reported and stays in memory. False on a write failure.
  bool pageOut(int index) const;
  // For a frame an operation only read: release it when its page holds it
  // (not under write mode 2); a frame not yet written stays in memory.
  void dropInput(int index) const;

  // --- Operations added by the sequence (slots 108-111) ---
  virtual FrameSeq& convertEachFrame(int kind);
  // Every frame into the stream, one after another; 1 when every frame with
  // pixels was written, else 0.
  virtual int writeEachFrame(std::FILE* file, int type, int quality, int extra) const;
  virtual FrameSeq& cropLetterbox();
  virtual FrameSeq& cropCentreRegion();

  // --- BaseImage: allocation and access; a sequence has no samples of its own ---
  int size() const override;
  int width() const override;
  int height() const override;
  int reservedValue() const override;
  int maxValue() const override;
  FrameSeq& fill(int value) override;
  // Deletes every frame.
  void Freedata() override;
  bool allocate(int width, int height) override;
  bool Allocdata(int64_t count) override;
  const uint8_t* constData() const override;
  const uint8_t* constPixel(int x, int y) const override;
  uint8_t* data() override;
  uint8_t* pixel(int x, int y) override;

  // clone and detach both give the copy above; detach leaves this sequence as it was.
  std::unique_ptr<BaseImage> clone() const override;
  std::unique_ptr<BaseImage> detach() override;
  // A default sequence with one frame holding a new grey picture of the size.
  std::unique_ptr<BaseImage> newImage(int width, int height) const override;
  std::unique_ptr<BaseImage> newEmpty() const override;
  int kind() const override;
  const char* kindName() const override;

  // The first frame's.
  int displayInto(uint32_t* argb) const override;
  std::unique_ptr<uint32_t[]> display(int& width, int& height) const override;
  int writeStream(std::FILE* file, int type, int quality, int extra) const override;

  // Sum of the frames' entropies; mean of the frames' mse; sum of their meanAbsDiff.
  float entropy() const override;
  float mse(const BaseImage& other) const override;
  float meanAbsDiff(const BaseImage& other) const override;

  // --- Per-frame operations, in place ---
  FrameSeq& quantizeRound(int step) override;
  FrameSeq& quantizeSigned(int step, int deadZone) override;
  FrameSeq& quantizeHue(int degrees) override;
  FrameSeq& quantize(int step, int toCentre) override;
  FrameSeq& threshold(int level, int value) override;
  FrameSeq& invert() override;
  FrameSeq& wrapShift(int dx, int dy) override;
  FrameSeq& shiftScale(float offset, float factor) override;
  FrameSeq& stretch() override;
  FrameSeq& equalizeDithered() override;
  FrameSeq& equalize() override;
  FrameSeq& gamma(float exponent) override;
  FrameSeq& gammaUnclamped(float exponent) override;
  FrameSeq& negate() override;
  FrameSeq& reciprocal() override;
  FrameSeq& addNoise(int count, float amplitude) override;
  FrameSeq& crop(int x, int y, int width, int height) override;
  FrameSeq& circleCrop(int background) override;
  // Null: a sequence has no rectangle of its own.
  std::unique_ptr<BaseImage> cropped(int x, int y, int width, int height) const override;
  // This sequence receives the mosaics of the four sequences' frames.
  FrameSeq& tile4(const BaseImage& topLeft, const BaseImage& topRight, const BaseImage& bottomLeft,
                  const BaseImage& bottomRight) override;
  // The source picture is pasted into every frame.
  FrameSeq& paste(const BaseImage& source, int x, int y, float alpha) override;
  FrameSeq& pasteDisc(const BaseImage& source, int x, int y, float alpha) override;
  FrameSeq& pasteDiamond(const BaseImage& source, int x, int y, float alpha) override;
  FrameSeq& joinHorizontal(const BaseImage& left, const BaseImage& right) override;
  FrameSeq& joinVertical(const BaseImage& top, const BaseImage& bottom) override;
  FrameSeq& scaleToSize(int size) override;
  FrameSeq& resize(int width, int height) override;
  FrameSeq& scale(float factorX, float factorY) override;
  FrameSeq& subsample(int stepX, int stepY) override;
  FrameSeq& resizeNearest(int width, int height) override;
  FrameSeq& shrinkNearest(int size) override;
  FrameSeq& upsampleZeros(int factorX, int factorY) override;
  FrameSeq& upsampleReplicate(int factorX, int factorY) override;
  FrameSeq& fitInto(int width, int height, int background) override;
  FrameSeq& transpose() override;
  FrameSeq& flipVertical() override;
  FrameSeq& flipHorizontal() override;
  FrameSeq& drawGrid(int cellWidth, int cellHeight, int value, int filled) override;
  FrameSeq& drawRect(int x, int y, int width, int height, int value) override;
  FrameSeq& fillRect(int x, int y, int width, int height, int value) override;
  FrameSeq& thickenStrokes() override;
  FrameSeq& erode(int size) override;
  FrameSeq& dilate(int size) override;
  FrameSeq& median(int size) override;
  FrameSeq& blur(int size) override;
  FrameSeq& padMirror(int dx, int dy) override;
  FrameSeq& padEdgeRows(int count) override;

  // --- Band operations between sequences, frame by frame. Results: 1 when
  // every frame's operation gave non-zero, 0 when one did not or a sequence
  // is of another kind. ---
  int sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low, BaseImage& high,
                    float gain, int offset) const override;
  int sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low, BaseImage& high,
                     float gain, int offset, int mode) const override;
  int inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a, BaseImage& b,
                           float gain, int offset, int mode) const override;
  FrameSeq& interleaveColumns(const BaseImage& odd, const BaseImage& even) override;
  FrameSeq& interleaveRows(const BaseImage& odd, const BaseImage& even) override;
  int splitColumns(BaseImage& odd, BaseImage& even) const override;
  int splitRows(BaseImage& odd, BaseImage& even) const override;
  FrameSeq& haarView() override;
  // The four outputs get this sequence's frame count; the second to fourth
  // are written with the centred float conversion (extra 1).
  int haarSplit(BaseImage& mean, BaseImage& horizontal, BaseImage& vertical,
                BaseImage& diagonal) const override;
  // out receives the merged frames and takes extra from mean.
  int haarMerge(BaseImage& out, const BaseImage& mean, const BaseImage& horizontal,
                const BaseImage& vertical, const BaseImage& diagonal) const override;
  // 1; nothing is done.
  int splitPolyphase(const BaseImage& in0, const BaseImage& in1, const BaseImage& in2,
                     const BaseImage& in3, BaseImage& out0, BaseImage& out1, BaseImage& out2,
                     BaseImage& out3, float gain, int offset, int type) const override;
  int mergePolyphase(BaseImage& out0, BaseImage& out1, BaseImage& out2, BaseImage& out3,
                     const BaseImage& in0, const BaseImage& in1, const BaseImage& in2,
                     const BaseImage& in3, float gain, int offset, int type) const override;
  // The filter-bank and quadrant operations build nothing for a sequence.
  std::unique_ptr<BaseImage> upsampleRows(const FilterTaps& filter, int factor, int segments,
                                          int phase) const override;
  std::unique_ptr<BaseImage> upsampleColumns(const FilterTaps& filter, int factor, int segments,
                                             int phase) const override;
  std::unique_ptr<BaseImage> downsampleRows(const FilterTaps& filter, int factor, int segments,
                                            int phase) const override;
  std::unique_ptr<BaseImage> downsampleColumns(const FilterTaps& filter, int factor, int segments,
                                               int phase) const override;
  int analyzeRows(const FilterTaps& lowFilter, const FilterTaps& highFilter, BaseImage& low,
                  BaseImage& high, int factor, int segments, int phase) const override;
  int analyzeColumns(const FilterTaps& lowFilter, const FilterTaps& highFilter, BaseImage& low,
                     BaseImage& high, int factor, int segments, int phase) const override;
  int waveletDecompose(const FilterTaps& lowFilter, const FilterTaps& highFilter, BaseImage& out1,
                       BaseImage& out2, BaseImage& out3, BaseImage& out4,
                       int segments) const override;
  std::unique_ptr<BaseImage> waveletCompose(const FilterTaps& lowFilter,
                                            const FilterTaps& highFilter, const BaseImage& in1,
                                            const BaseImage& in2, const BaseImage& in3,
                                            const BaseImage& in4, int segments) const override;
  int quarter(BaseImage& topLeft, BaseImage& topRight, BaseImage& bottomLeft,
              BaseImage& bottomRight) const override;
  std::unique_ptr<BaseImage> unquarter(const BaseImage& topLeft, const BaseImage& topRight,
                                       const BaseImage& bottomLeft,
                                       const BaseImage& bottomRight) const override;

 private:
  // One frame index of one operation: the frames taking part are picked up
  // as they are named and, at finish, those that were written paged out and
  // those only read dropped. A frame named twice (a sequence passed as its
  // own argument) is picked up once. When a frame cannot be picked up the
  // operation must skip the index; finish then only drops what was read.
  class Step {
   public:
    explicit Step(int index) : index_(index) {}
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    ~Step();
    // The sequence's frame at the index, in memory; null when it has none.
    Frame* input(const FrameSeq& seq) { return use(seq, seq.frameAt(index_), false); }
    // The same for a frame that is paged out afterwards (changed or written back).
    Frame* written(const FrameSeq& seq) { return use(seq, seq.frameAt(index_), true); }
    // An output sequence's frame, created when the entry is empty.
    Frame* output(FrameSeq& seq) { return use(seq, seq.outputFrame(index_), true); }
    bool ready() const { return ready_; }
    void finish();

   private:
    struct Use {
      const FrameSeq* owner;
      Frame* frame;
      bool written;
    };
    Frame* use(const FrameSeq& seq, Frame* frame, bool written);

    int index_;
    bool ready_ = true;
    bool finished_ = false;
    Use uses_[8];
    int useCount_ = 0;
  };

  struct FileCloser {
    void operator()(std::FILE* f) const;
  };
  using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

  Frame* frameAt(int index) const;
  // The frame at index of an output sequence, created when the entry is
  // empty; null for an index outside the sequence.
  Frame* outputFrame(int index);
  // The wrap file's streams, opened in the page folder when first needed;
  // null without a folder or when the file cannot be opened.
  std::FILE* wrapWriteStream() const;
  std::FILE* wrapReadStream() const;
  // Writes frame index by the write mode; false when it could not.
  bool writePage(int index, Frame& frame) const;
  bool appendToWrap(Frame& frame) const;
  bool rewriteInWrap(Frame& frame) const;
  // True when a frame written by the write mode comes back by the read mode.
  bool readableAfterWrite() const;
  // "FrameSeq can't <what>" on the error stream, counted as a page failure.
  void reportFailure(const std::string& what) const;

  // Runs op on every frame of this sequence that is in memory or can be
  // picked up, then pages it out.
  template <class Op>
  FrameSeq& eachFrame(Op op);
  // Runs op on every frame of this sequence with the frames of the same
  // number in two input sequences (empty where one has none), then pages
  // them out.
  template <class Op>
  FrameSeq& eachFrameWith2(const BaseImage& first, const BaseImage& second, Op op);
  // Runs a band operation that writes two outputs, frame by frame: op gets
  // this sequence's frame, the frames of the inputs (empty where a sequence
  // has none) and the two output frames. 1 when every frame succeeded.
  template <class Op>
  int eachFrameInto2(std::initializer_list<const BaseImage*> inputs, BaseImage& out1, BaseImage& out2,
                     Op op) const;
  // True when every sequence given has this one's kind.
  bool sameKinds(std::initializer_list<const BaseImage*> others) const;

  mutable FilePtr wrapReadStream_;
  mutable FilePtr wrapWriteStream_;
  std::vector<std::unique_ptr<Frame>> frames_;
  int readMode_ = kDefaultMode;
  int writeMode_ = kDefaultMode;
  int frameType_ = kDefaultFrameType;
  int quality_ = kDefaultQuality;
  int extra_ = 0;
  std::string namePrefix_;
  std::string wrapPath_;  // empty: no wrap file to write
  mutable int pageFailures_ = 0;
};

}  // namespace orlix
