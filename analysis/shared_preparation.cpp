// SharedPreparation: one quantised picture per quantisation in a row.
#include "analysis/shared_preparation.h"

#include <new>

#include "analysis/spatial_layout.h"
#include "image/apply_color_quantization.h"

namespace orlix {

namespace {

bool sameQuantization(const ColorQuantization& a, const ColorQuantization& b) {
  return a.type == b.type && a.stretchFirst == b.stretchFirst &&
         a.separateChannels == b.separateChannels && a.levels[0] == b.levels[0] &&
         a.levels[1] == b.levels[1] && a.levels[2] == b.levels[2];
}

}  // namespace

int SharedPreparation::computeLayoutVectors(Descriptor& descriptor, const int* flags,
                                            Vector* results, int id) {
  if (flags == nullptr || results == nullptr) return 0;
  bool any = false;
  for (int k = 0; k < kLayoutCount; ++k) any = any || flags[k] != 0;
  if (!any) return 0;
  if (descriptor.prepareOnExtract == 0) {
    return orlix::computeLayoutVectors(source_, descriptor, flags, results, id);
  }
  const ColorQuantization* q = descriptor.quantization();
  const bool shareable = descriptor.quantizationIsPreparation() && q != nullptr;
  if (!(shareable && hasKept_ && sameQuantization(*q, kept_))) {
    hasKept_ = false;
    try {
      if (grayPlanes_.prepares(descriptor)) {
        grayPlanes_.prepare(descriptor, prepared_);
      } else if (shareable && hasSamples(source_)) {
        // The base preparation is the quantisation alone: the quantised
        // picture is made from the source without copying it first.
        quantizedCopy(*q, source_, prepared_);
      } else if (!descriptor.prepareFrom(source_, prepared_)) {
        prepared_ = source_;
        descriptor.prepareImage(prepared_);
      }
    } catch (const std::bad_alloc& error) {
      reportAllocationFailure(error);
      prepared_.reset();
    }
    ++preparations_;
    if (shareable) {
      kept_ = *q;
      hasKept_ = true;
    }
  }
  // The picture is prepared: the layouts must not prepare it again, except
  // that an empty source keeps its own meaning (zeros of every part).
  if (!hasSamples(source_)) {
    return orlix::computeLayoutVectors(source_, descriptor, flags, results, id);
  }
  descriptor.prepareOnExtract = 0;
  const int done = orlix::computeLayoutVectors(prepared_, descriptor, flags, results, id);
  descriptor.prepareOnExtract = 1;
  return done;
}

}  // namespace orlix
