// SharedPreparation: one quantised picture per quantisation in a row.
#include "analysis/shared_preparation.h"

#include <new>

#include "analysis/spatial_layout.h"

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
    const bool fromGrayPlanes = grayPlanes_.prepares(descriptor);
    if (!fromGrayPlanes) prepared_ = source_;
    try {
      if (fromGrayPlanes) {
        grayPlanes_.prepare(descriptor, prepared_);
      } else {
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
