// FrameSeq: the image operations applied frame by frame. Each index is one
// Step: the frames taking part are picked up, the Image operation runs on
// them, the frames that received a result (and the inputs the band
// operations write back) are paged out and the other inputs dropped.
#include <memory>
#include <new>
#include <utility>

#include "image/frame_seq.h"

namespace orlix {

namespace {

// Stands for a frame a sequence does not have: an empty input.
const Image& orEmpty(const Frame* frame) {
  // One shared empty picture, built on first use. Being static, it outlives the loops, so pointers
  // taken to it in eachFrameInto2 stay valid.
  static const Image kNoFrame;
  return frame != nullptr ? static_cast<const Image&>(*frame) : kNoFrame;
}

// The cast is unchecked. Callers test sameKind or sameKinds first; without that test a picture of
// another kind would be treated as a sequence.
const FrameSeq& seqOf(const BaseImage& image) { return static_cast<const FrameSeq&>(image); }
FrameSeq& seqOf(BaseImage& image) { return static_cast<FrameSeq&>(image); }

// Runs f, turning exhausted memory into its report.
template <class F>
void guarded(F&& f) {
  // The try block surrounds the whole loop of its callers, so running out of memory ends the
  // operation at that index. Frames handled before it keep their results and later ones are left
  // as they were.
  try {
    f();
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
  }
}

}  // namespace

// Base of the in-place operations. The template is defined in this source file, so it can only be
// used by code here, below this point. An index whose frame cannot be read is skipped and the loop
// goes on with the next.
template <class Op>
FrameSeq& FrameSeq::eachFrame(Op op) {
  guarded([&] {
    for (int i = 0; i < frameCount(); ++i) {
      Step step(i);
      // Marked as written before the operation runs, so finish gives the frame a new page even if
      // the operation happened to change nothing.
      Frame* f = step.written(*this);
      if (step.ready() && f != nullptr) op(*f);
      step.finish();
    }
  });
  return *this;
}

// This sequence sets the number of steps. With 5 frames here and 3 in first, indices 3 and 4 see
// an empty picture for first; with 8 in first, the last 3 are ignored.
template <class Op>
FrameSeq& FrameSeq::eachFrameWith2(const BaseImage& first, const BaseImage& second, Op op) {
  // Must come before seqOf below. A mismatch leaves this sequence untouched and gives the caller
  // no other sign.
  if (!sameKinds({&first, &second})) return *this;
  guarded([&] {
    for (int i = 0; i < frameCount(); ++i) {
      Step step(i);
      // The frame must already exist: an empty entry is skipped, not created, so setFrameCount
      // alone does not prepare a sequence to receive results here.
      Frame* f = step.written(*this);
      // If first is this same sequence, a is the very frame f, and the step keeps its written
      // mark. The operation then gets one object as both target and input.
      const Frame* a = step.input(seqOf(first));
      const Frame* b = step.input(seqOf(second));
      if (step.ready() && f != nullptr) op(*f, orEmpty(a), orEmpty(b));
      step.finish();
    }
  });
  return *this;
}

// Though const, this pages out the frames of this sequence as well as the outputs, because frames
// are reached through pointers that stay changeable. The outputs are not resized: they need at
// least as many entries as this sequence has.
template <class Op>
int FrameSeq::eachFrameInto2(std::initializer_list<const BaseImage*> inputs, BaseImage& out1,
                             BaseImage& out2, Op op) const {
  int result = 1;
  guarded([&] {
    for (int i = 0; i < frameCount(); ++i) {
      Step step(i);
      Frame* f = step.written(*this);
      // Room for two inputs, and the loop below does not check the count. Callers pass either two
      // or none; a longer list needs a larger array.
      const Image* in[2] = {nullptr, nullptr};
      int n = 0;
      // Inputs are named as written, not as input, so a changed input frame is paged out with its
      // changes instead of being dropped in favour of its old page.
      for (const BaseImage* input : inputs) in[n++] = &orEmpty(step.written(seqOf(*input)));
      // An empty entry inside the output gets a new frame here. Past the end of the output the
      // result is null, which the test below turns into result 0.
      Frame* f1 = step.output(seqOf(out1));
      Frame* f2 = step.output(seqOf(out2));
      // An empty entry of this sequence does not count as a failure. The step's destructor does
      // the paging that finish would have done.
      if (f == nullptr) continue;
      // The order of the tests matters: op comes last, so it runs only when the frames are in
      // memory and both outputs exist. One failing index sets the result to 0 without stopping the
      // loop.
      if (!step.ready() || f1 == nullptr || f2 == nullptr || op(*f, in, *f1, *f2) == 0) result = 0;
      step.finish();
    }
  });
  return result;
}

// --- Own operations ---

FrameSeq& FrameSeq::convertEachFrame(int kind) {
  // The lambdas here and below capture by reference. That holds because eachFrame runs them before
  // it returns and does not keep them.
  return eachFrame([&](Frame& f) { f.convert(kind); });
}

// Uses the type, quality and extra passed in, not the sequence's own settings, which apply to its
// pages. The frames are named as inputs, so writing them out creates no new pages.
int FrameSeq::writeEachFrame(std::FILE* file, int type, int quality, int extra) const {
  if (file == nullptr) return 0;
  bool all = true;
  guarded([&] {
    for (int i = 0; i < frameCount(); ++i) {
      Step step(i);
      Frame* f = step.input(*this);
      // An unreadable frame is left out of the stream and makes the result 0, while the frames
      // after it are still written. Missing frames and frames without pixels are passed over
      // without affecting the result.
      if (!step.ready()) {
        all = false;
      } else if (f != nullptr && f->width() > 0 && f->height() > 0) {
        if (f->writeStream(file, type, quality, extra) == 0) all = false;
      }
      step.finish();
    }
  });
  return all ? 1 : 0;
}

FrameSeq& FrameSeq::cropLetterbox() {
  return eachFrame([](Frame& f) { f.cropLetterbox(); });
}

FrameSeq& FrameSeq::cropCentreRegion() {
  return eachFrame([](Frame& f) { f.cropCentreRegion(); });
}

// --- Display, output and statistics ---

int FrameSeq::displayInto(uint32_t* argb) const {
  // Stays 0 when the sequence is empty, its first entry is empty or that frame cannot be read;
  // argb is then not written by this method.
  int count = 0;
  guarded([&] {
    Step step(0);
    const Frame* f = step.input(*this);
    if (step.ready() && f != nullptr) count = f->displayInto(argb);
    step.finish();
  });
  return count;
}

std::unique_ptr<uint32_t[]> FrameSeq::display(int& width, int& height) const {
  // Set before anything can fail, so that a null result comes with a size of 0 by 0.
  width = height = 0;
  std::unique_ptr<uint32_t[]> argb;
  guarded([&] {
    Step step(0);
    const Frame* f = step.input(*this);
    if (step.ready() && f != nullptr) argb = f->display(width, height);
    step.finish();
  });
  return argb;
}

int FrameSeq::writeStream(std::FILE* file, int type, int quality, int extra) const {
  return writeEachFrame(file, type, quality, extra);
}

// Unreadable and missing frames add nothing, so a sum over fewer frames looks no different to the
// caller. pageFailures tells whether a read failed.
float FrameSeq::entropy() const {
  float sum = 0.0f;
  guarded([&] {
    for (int i = 0; i < frameCount(); ++i) {
      Step step(i);
      const Frame* f = step.input(*this);
      if (step.ready() && f != nullptr) sum += f->entropy();
      step.finish();
    }
  });
  return sum;
}

// Averages over the frames actually compared, not over frameCount. With errors 4 and 8 and a third
// frame that cannot be read, the result is 12 / 2 = 6. Where other has no frame, the comparison is
// made with an empty picture.
float FrameSeq::mse(const BaseImage& other) const {
  if (!sameKind(other)) return 0.0f;
  double sum = 0.0;
  int counted = 0;
  guarded([&] {
    for (int i = 0; i < frameCount(); ++i) {
      Step step(i);
      // Both frames are named as written, so they are paged out by their own sequence's write mode
      // even though only their errors are wanted. meanAbsDiff names its frames as inputs and
      // leaves those without a matching page in memory.
      const Frame* f = step.written(*this);
      const Frame* o = step.written(seqOf(other));
      if (step.ready() && f != nullptr) {
        sum += f->mse(orEmpty(o));
        ++counted;
      }
      step.finish();
    }
  });
  // With nothing compared the result is 0, the same value as for a sequence of another kind; it
  // does not prove that the pictures are equal.
  return counted > 0 ? static_cast<float>(sum / counted) : 0.0f;
}

// A sum, unlike mse: frame values of 1.5 and 2.5 give 4, so the result grows with the length of
// the sequence.
float FrameSeq::meanAbsDiff(const BaseImage& other) const {
  if (!sameKind(other)) return 0.0f;
  double sum = 0.0;
  guarded([&] {
    for (int i = 0; i < frameCount(); ++i) {
      Step step(i);
      const Frame* f = step.input(*this);
      const Frame* o = step.input(seqOf(other));
      if (step.ready() && f != nullptr) sum += f->meanAbsDiff(orEmpty(o));
      step.finish();
    }
  });
  return static_cast<float>(sum);
}

// --- In place, frame by frame ---

FrameSeq& FrameSeq::fill(int value) {
  return eachFrame([&](Frame& f) { f.fill(value); });
}
FrameSeq& FrameSeq::quantizeRound(int step) {
  return eachFrame([&](Frame& f) { f.quantizeRound(step); });
}
FrameSeq& FrameSeq::quantizeSigned(int step, int deadZone) {
  return eachFrame([&](Frame& f) { f.quantizeSigned(step, deadZone); });
}
FrameSeq& FrameSeq::quantizeHue(int degrees) {
  return eachFrame([&](Frame& f) { f.quantizeHue(degrees); });
}
FrameSeq& FrameSeq::quantize(int step, int toCentre) {
  return eachFrame([&](Frame& f) { f.quantize(step, toCentre); });
}
FrameSeq& FrameSeq::threshold(int level, int value) {
  return eachFrame([&](Frame& f) { f.threshold(level, value); });
}
FrameSeq& FrameSeq::invert() {
  return eachFrame([](Frame& f) { f.invert(); });
}
FrameSeq& FrameSeq::wrapShift(int dx, int dy) {
  return eachFrame([&](Frame& f) { f.wrapShift(dx, dy); });
}
FrameSeq& FrameSeq::shiftScale(float offset, float factor) {
  return eachFrame([&](Frame& f) { f.shiftScale(offset, factor); });
}
FrameSeq& FrameSeq::stretch() {
  return eachFrame([](Frame& f) { f.stretch(); });
}
FrameSeq& FrameSeq::equalizeDithered() {
  return eachFrame([](Frame& f) { f.equalizeDithered(); });
}
FrameSeq& FrameSeq::equalize() {
  return eachFrame([](Frame& f) { f.equalize(); });
}
FrameSeq& FrameSeq::gamma(float exponent) {
  return eachFrame([&](Frame& f) { f.gamma(exponent); });
}
FrameSeq& FrameSeq::gammaUnclamped(float exponent) {
  return eachFrame([&](Frame& f) { f.gammaUnclamped(exponent); });
}
FrameSeq& FrameSeq::negate() {
  return eachFrame([](Frame& f) { f.negate(); });
}
FrameSeq& FrameSeq::reciprocal() {
  return eachFrame([](Frame& f) { f.reciprocal(); });
}
FrameSeq& FrameSeq::addNoise(int count, float amplitude) {
  return eachFrame([&](Frame& f) { f.addNoise(count, amplitude); });
}
FrameSeq& FrameSeq::crop(int x, int y, int width, int height) {
  return eachFrame([&](Frame& f) { f.crop(x, y, width, height); });
}
FrameSeq& FrameSeq::circleCrop(int background) {
  return eachFrame([&](Frame& f) { f.circleCrop(background); });
}

// Callers must be ready for null; use crop to cut every frame in place.
std::unique_ptr<BaseImage> FrameSeq::cropped(int, int, int, int) const { return nullptr; }

FrameSeq& FrameSeq::paste(const BaseImage& source, int x, int y, float alpha) {
  guarded([&] {
    // The picture is cloned once, before the loop, and used for each frame. The outer guarded is
    // there for this clone: if it runs out of memory no frame is touched, whereas eachFrame guards
    // its own loop.
    const Image picture(source.clone());
    eachFrame([&](Frame& f) { f.paste(picture, x, y, alpha); });
  });
  return *this;
}
FrameSeq& FrameSeq::pasteDisc(const BaseImage& source, int x, int y, float alpha) {
  guarded([&] {
    const Image picture(source.clone());
    eachFrame([&](Frame& f) { f.pasteDisc(picture, x, y, alpha); });
  });
  return *this;
}
FrameSeq& FrameSeq::pasteDiamond(const BaseImage& source, int x, int y, float alpha) {
  guarded([&] {
    const Image picture(source.clone());
    eachFrame([&](Frame& f) { f.pasteDiamond(picture, x, y, alpha); });
  });
  return *this;
}

// Operations that change a frame's size need no extra care with the wrap file: under write mode 4
// a page that outgrows its slot stays at the end of the file, and one that fits goes back into its
// slot.
FrameSeq& FrameSeq::scaleToSize(int size) {
  return eachFrame([&](Frame& f) { f.scaleToSize(size); });
}
FrameSeq& FrameSeq::resize(int width, int height) {
  return eachFrame([&](Frame& f) { f.resize(width, height); });
}
FrameSeq& FrameSeq::scale(float factorX, float factorY) {
  return eachFrame([&](Frame& f) { f.scale(factorX, factorY); });
}
FrameSeq& FrameSeq::subsample(int stepX, int stepY) {
  return eachFrame([&](Frame& f) { f.subsample(stepX, stepY); });
}
FrameSeq& FrameSeq::resizeNearest(int width, int height) {
  return eachFrame([&](Frame& f) { f.resizeNearest(width, height); });
}
FrameSeq& FrameSeq::shrinkNearest(int size) {
  return eachFrame([&](Frame& f) { f.shrinkNearest(size); });
}
FrameSeq& FrameSeq::upsampleZeros(int factorX, int factorY) {
  return eachFrame([&](Frame& f) { f.upsampleZeros(factorX, factorY); });
}
FrameSeq& FrameSeq::upsampleReplicate(int factorX, int factorY) {
  return eachFrame([&](Frame& f) { f.upsampleReplicate(factorX, factorY); });
}
FrameSeq& FrameSeq::fitInto(int width, int height, int background) {
  return eachFrame([&](Frame& f) { f.fitInto(width, height, background); });
}
FrameSeq& FrameSeq::transpose() {
  return eachFrame([](Frame& f) { f.transpose(); });
}
FrameSeq& FrameSeq::flipVertical() {
  return eachFrame([](Frame& f) { f.flipVertical(); });
}
FrameSeq& FrameSeq::flipHorizontal() {
  return eachFrame([](Frame& f) { f.flipHorizontal(); });
}
FrameSeq& FrameSeq::drawGrid(int cellWidth, int cellHeight, int value, int filled) {
  return eachFrame([&](Frame& f) { f.drawGrid(cellWidth, cellHeight, value, filled); });
}
FrameSeq& FrameSeq::drawRect(int x, int y, int width, int height, int value) {
  return eachFrame([&](Frame& f) { f.drawRect(x, y, width, height, value); });
}
FrameSeq& FrameSeq::fillRect(int x, int y, int width, int height, int value) {
  return eachFrame([&](Frame& f) { f.fillRect(x, y, width, height, value); });
}
FrameSeq& FrameSeq::thickenStrokes() {
  return eachFrame([](Frame& f) { f.thickenStrokes(); });
}
FrameSeq& FrameSeq::erode(int size) {
  return eachFrame([&](Frame& f) { f.erode(size); });
}
FrameSeq& FrameSeq::dilate(int size) {
  return eachFrame([&](Frame& f) { f.dilate(size); });
}
FrameSeq& FrameSeq::median(int size) {
  return eachFrame([&](Frame& f) { f.median(size); });
}
FrameSeq& FrameSeq::blur(int size) {
  return eachFrame([&](Frame& f) { f.blur(size); });
}
FrameSeq& FrameSeq::padMirror(int dx, int dy) {
  return eachFrame([&](Frame& f) { f.padMirror(dx, dy); });
}
FrameSeq& FrameSeq::padEdgeRows(int count) {
  return eachFrame([&](Frame& f) { f.padEdgeRows(count); });
}
FrameSeq& FrameSeq::haarView() {
  return eachFrame([](Frame& f) { f.haarView(); });
}

// --- In place with other sequences as inputs ---

FrameSeq& FrameSeq::joinHorizontal(const BaseImage& left, const BaseImage& right) {
  // The joined picture lands in this sequence's own frame, and left and right supply the parts in
  // that order. The result has as many frames as this sequence, whatever the lengths of the
  // inputs.
  return eachFrameWith2(left, right, [](Frame& f, const Image& a, const Image& b) { f.joinHorizontal(a, b); });
}

FrameSeq& FrameSeq::joinVertical(const BaseImage& top, const BaseImage& bottom) {
  return eachFrameWith2(top, bottom, [](Frame& f, const Image& a, const Image& b) { f.joinVertical(a, b); });
}

FrameSeq& FrameSeq::interleaveColumns(const BaseImage& odd, const BaseImage& even) {
  return eachFrameWith2(odd, even, [](Frame& f, const Image& a, const Image& b) { f.interleaveColumns(a, b); });
}

FrameSeq& FrameSeq::interleaveRows(const BaseImage& odd, const BaseImage& even) {
  return eachFrameWith2(odd, even, [](Frame& f, const Image& a, const Image& b) { f.interleaveRows(a, b); });
}

// --- Outputs in other sequences' frames ---

int FrameSeq::sumDifference(const BaseImage& a, const BaseImage& b, BaseImage& low, BaseImage& high,
                            float gain, int offset) const {
  // All four sequences are checked, outputs included, because eachFrameInto2 casts each of them
  // without a test of its own.
  if (!sameKinds({&a, &b, &low, &high})) return 0;
  // The list order fixes the array order: in[0] comes from a and in[1] from b. The value returned
  // by the lambda decides the result, so it must pass on what the frame's operation gave.
  return eachFrameInto2({&a, &b}, low, high, [&](Frame& f, const Image* const* in, Frame& o1, Frame& o2) {
    return f.sumDifference(*in[0], *in[1], o1, o2, gain, offset);
  });
}

int FrameSeq::sumDifference2(const BaseImage& a, const BaseImage& b, BaseImage& low,
                             BaseImage& high, float gain, int offset, int mode) const {
  if (!sameKinds({&a, &b, &low, &high})) return 0;
  return eachFrameInto2({&a, &b}, low, high, [&](Frame& f, const Image* const* in, Frame& o1, Frame& o2) {
    return f.sumDifference2(*in[0], *in[1], o1, o2, gain, offset, mode);
  });
}

int FrameSeq::inverseSumDifference(const BaseImage& low, const BaseImage& high, BaseImage& a,
                                   BaseImage& b, float gain, int offset, int mode) const {
  if (!sameKinds({&low, &high, &a, &b})) return 0;
  // The roles are swapped against sumDifference: the bands are the inputs, and the frames of a and
  // b receive the results.
  return eachFrameInto2({&low, &high}, a, b, [&](Frame& f, const Image* const* in, Frame& o1, Frame& o2) {
    return f.inverseSumDifference(*in[0], *in[1], o1, o2, gain, offset, mode);
  });
}

int FrameSeq::splitColumns(BaseImage& odd, BaseImage& even) const {
  if (!sameKinds({&odd, &even})) return 0;
  // The list is empty because the frame being split is this sequence's own, passed as f; the input
  // array then holds two nulls and must not be used.
  return eachFrameInto2({}, odd, even, [&](Frame& f, const Image* const*, Frame& o1, Frame& o2) {
    return f.splitColumns(o1, o2);
  });
}

int FrameSeq::splitRows(BaseImage& odd, BaseImage& even) const {
  if (!sameKinds({&odd, &even})) return 0;
  return eachFrameInto2({}, odd, even, [&](Frame& f, const Image* const*, Frame& o1, Frame& o2) {
    return f.splitRows(o1, o2);
  });
}

// --- Results in whole output sequences ---

FrameSeq& FrameSeq::tile4(const BaseImage& topLeft, const BaseImage& topRight,
                          const BaseImage& bottomLeft, const BaseImage& bottomRight) {
  // On a mismatch this sequence keeps its frames.
  if (!sameKinds({&topLeft, &topRight, &bottomLeft, &bottomRight})) return *this;
  guarded([&] {
    // Frame by frame, so that this sequence may also be one of the inputs:
    // its frame i is read before it is replaced.
    for (int i = 0; i < frameCount(); ++i) {
      // Built outside the step's block, so that the result outlives the step and can be stored
      // after the input frames have been paged out.
      Image mosaic;
      bool built = false;
      {
        Step step(i);
        const Frame* a = step.written(seqOf(topLeft));
        const Frame* b = step.written(seqOf(topRight));
        const Frame* c = step.written(seqOf(bottomLeft));
        const Frame* d = step.written(seqOf(bottomRight));
        if (step.ready()) {
          const Image& first = orEmpty(a);
          // The mosaic takes the kind of the top left picture, or grey when that one is missing or
          // empty. Missing pictures do not stop the work: the other positions are still passed to
          // tile4.
          mosaic = Image(first.empty() ? kKindGray : first.implementation()->kind());
          mosaic.tile4(first, orEmpty(b), orEmpty(c), orEmpty(d));
          built = true;
        }
        step.finish();
      }
      // When an input could not be read, this sequence keeps its old frame at i.
      if (!built) continue;
      // Must wait until the step has finished: if this sequence is also an input, setFrame
      // destroys a frame the step still points to.
      setFrame(i, std::make_unique<Frame>(std::move(mosaic)));
      pageOut(i);
    }
  });
  return *this;
}

// Returns 0 before touching an output if the kinds differ or an output is this sequence. After
// that the outputs' old frames are gone, whatever the result.
int FrameSeq::haarSplit(BaseImage& mean, BaseImage& horizontal, BaseImage& vertical,
                        BaseImage& diagonal) const {
  if (!sameKinds({&mean, &horizontal, &vertical, &diagonal})) return 0;
  FrameSeq* outputs[4] = {&seqOf(mean), &seqOf(horizontal), &seqOf(vertical), &seqOf(diagonal)};
  // Outputs are rebuilt from scratch: none may be the sequence being split.
  for (const FrameSeq* out : outputs) {
    // The check must precede setFrameCount, which would delete the frames still to be split.
    if (out == this) return 0;
  }
  int result = 1;
  guarded([&] {
    const int n = frameCount();
    for (FrameSeq* out : outputs) out->setFrameCount(n);
    // The difference bands are stored around 128.
    for (int k = 1; k < 4; ++k) outputs[k]->extra_ = 1;
    for (int i = 0; i < n; ++i) {
      Image bands[4];
      bool built = false;
      {
        Step step(i);
        // Named as an input, so the source frame is not paged out again; finish releases it if its
        // page still matches.
        Frame* f = step.input(*this);
        if (step.ready() && f != nullptr) {
          // A zero result is noted, but the bands are stored all the same. A missing source frame
          // leaves the outputs' entries empty without a failure, while an unreadable one leaves
          // them empty and sets the result to 0.
          if (f->haarSplit(bands[0], bands[1], bands[2], bands[3]) == 0) result = 0;
          built = true;
        } else if (!step.ready()) {
          result = 0;
        }
        step.finish();
      }
      if (!built) continue;
      for (int k = 0; k < 4; ++k) {
        outputs[k]->setFrame(i, std::make_unique<Frame>(std::move(bands[k])));
        // Writes with the output's own extra_, which is why that setting is made before the loop.
        // The four bands are paged out one by one once the step has released its input.
        outputs[k]->pageOut(i);
      }
    }
  });
  return result;
}

// This sequence takes part as more than the caller: its frame count sets the number of steps, and
// an index where it has no frame is skipped even if the four bands have one.
int FrameSeq::haarMerge(BaseImage& out, const BaseImage& mean, const BaseImage& horizontal,
                        const BaseImage& vertical, const BaseImage& diagonal) const {
  if (!sameKinds({&out, &mean, &horizontal, &vertical, &diagonal})) return 0;
  FrameSeq& target = seqOf(out);
  // The output is rebuilt from scratch: it may not be one of the inputs.
  for (const BaseImage* in :
       {static_cast<const BaseImage*>(this), &mean, &horizontal, &vertical, &diagonal}) {
    // Compares addresses before anything is deleted. The cast of this in the list above gives all
    // five entries one pointer type, which the braced list needs.
    if (in == &out) return 0;
  }
  int result = 1;
  guarded([&] {
    const int n = frameCount();
    target.setFrameCount(n);
    // Set before the loop, because pageOut writes the merged frames with the target's extra_.
    target.extra_ = seqOf(mean).extra_;
    for (int i = 0; i < n; ++i) {
      Image merged;
      bool built = false;
      {
        Step step(i);
        Frame* f = step.input(*this);
        const Frame* m = step.input(seqOf(mean));
        const Frame* h = step.input(seqOf(horizontal));
        const Frame* v = step.input(seqOf(vertical));
        const Frame* d = step.input(seqOf(diagonal));
        if (step.ready() && f != nullptr) {
          // Missing bands are passed as empty pictures, and whether that is acceptable is left to
          // the frame's haarMerge. Its zero makes the total 0, though the merged picture is stored
          // regardless.
          if (f->haarMerge(merged, orEmpty(m), orEmpty(h), orEmpty(v), orEmpty(d)) == 0) result = 0;
          built = true;
        } else if (!step.ready()) {
          result = 0;
        }
        step.finish();
      }
      if (!built) continue;
      // By now the step has paged or dropped the five inputs, so they are dealt with before the
      // merged frame is written.
      target.setFrame(i, std::make_unique<Frame>(std::move(merged)));
      target.pageOut(i);
    }
  });
  return result;
}

// --- Operations a sequence does not carry out ---

int FrameSeq::splitPolyphase(const BaseImage&, const BaseImage&, const BaseImage&, const BaseImage&,
                             BaseImage&, BaseImage&, BaseImage&, BaseImage&, float, int,
                             int) const {
  // The outputs are left as they were, so a result of 1 does not mean that they hold bands.
  return 1;
}

int FrameSeq::mergePolyphase(BaseImage&, BaseImage&, BaseImage&, BaseImage&, const BaseImage&,
                             const BaseImage&, const BaseImage&, const BaseImage&, float, int,
                             int) const {
  return 1;
}

std::unique_ptr<BaseImage> FrameSeq::upsampleRows(const FilterTaps&, int, int, int) const {
  // This and the other filter-bank builders give null, which the caller must test before using the
  // picture.
  return nullptr;
}
std::unique_ptr<BaseImage> FrameSeq::upsampleColumns(const FilterTaps&, int, int, int) const {
  return nullptr;
}
std::unique_ptr<BaseImage> FrameSeq::downsampleRows(const FilterTaps&, int, int, int) const {
  return nullptr;
}
std::unique_ptr<BaseImage> FrameSeq::downsampleColumns(const FilterTaps&, int, int, int) const {
  return nullptr;
}
int FrameSeq::analyzeRows(const FilterTaps&, const FilterTaps&, BaseImage&, BaseImage&, int, int,
                          int) const {
  // Zero is also what the band operations above return on failure; low and high are not touched.
  return 0;
}
int FrameSeq::analyzeColumns(const FilterTaps&, const FilterTaps&, BaseImage&, BaseImage&, int, int,
                             int) const {
  return 0;
}
int FrameSeq::waveletDecompose(const FilterTaps&, const FilterTaps&, BaseImage&, BaseImage&,
                               BaseImage&, BaseImage&, int) const {
  return 0;
}
std::unique_ptr<BaseImage> FrameSeq::waveletCompose(const FilterTaps&, const FilterTaps&,
                                                    const BaseImage&, const BaseImage&,
                                                    const BaseImage&, const BaseImage&, int) const {
  return nullptr;
}
int FrameSeq::quarter(BaseImage&, BaseImage&, BaseImage&, BaseImage&) const { return 0; }
std::unique_ptr<BaseImage> FrameSeq::unquarter(const BaseImage&, const BaseImage&, const BaseImage&,
                                               const BaseImage&) const {
  return nullptr;
}

}  // namespace orlix
