// Computing a descriptor set's enabled slots on its working image.
#include <memory>

#include "analysis/descriptor.h"
#include "analysis/descriptor_factory.h"
#include "analysis/descriptor_set.h"
#include "analysis/shared_preparation.h"
#include "analysis/spatial_layout.h"

namespace orlix {

DescriptorSet::~DescriptorSet() = default;

void DescriptorSet::computeAll() {
  if (workingImage.empty()) return;
  prepareFeatureImage(workingImage);
  computePrepared();
}

void DescriptorSet::computePrepared() {
  // A preparation that left nothing (a picture all border) still computes:
  // every kind gives its values of an empty picture.
  // Kinds with the same colour quantisation quantise the picture once.
  SharedPreparation shared(workingImage);
  for (int kind = 0; kind < kDescriptorKindCount; ++kind) {
    bool wanted = false;
    for (int layout = 0; layout < kSpatialLayoutCount; ++layout) {
      wanted = wanted || slots_[kind * kSpatialLayoutCount + layout].enabled != 0;
    }
    if (!wanted) continue;
    // computeKind clears and resets it: a kept descriptor starts each
    // picture as a new one would.
    std::unique_ptr<Descriptor>& descriptor = kindDescriptors_[kind];
    if (!descriptor) descriptor = createDescriptor(kind);
    computeKind(descriptor.get(), kind, &shared);
  }
}

int DescriptorSet::computeKind(Descriptor* descriptor, int kind) { return computeKind(descriptor, kind, nullptr); }

int DescriptorSet::computeKind(Descriptor* descriptor, int kind, SharedPreparation* shared) {
  if (descriptor == nullptr || workingImage.empty() || kind < 0 || kind >= kDescriptorKindCount) return 0;
  int flags[kSpatialLayoutCount] = {};
  bool any = false;
  for (int layout = 0; layout < kSpatialLayoutCount; ++layout) {
    flags[layout] = slots_[kind * kSpatialLayoutCount + layout].enabled != 0 ? 1 : 0;
    any = any || flags[layout] != 0;
  }
  if (!any) return 0;
  descriptor->clear();
  descriptor->reset();
  Vector results[kSpatialLayoutCount];
  const int result = shared != nullptr ? shared->computeLayoutVectors(*descriptor, flags, results, imageId)
                                       : computeLayoutVectors(workingImage, *descriptor, flags, results, imageId);
  for (int layout = 0; layout < kSpatialLayoutCount; ++layout) {
    if (flags[layout] == 0) continue;
    const int slot = kind * kSpatialLayoutCount + layout;
    DescriptorSlot& s = slots_[slot];
    s.vector = std::move(results[layout]);
    s.vector.id = imageId;
    // Only values of the slot's full dimension are this picture's; anything
    // else stays missing (and is written as zeros).
    s.present = s.vector.length > 0 && s.vector.length == slotDimension(slot) ? 1 : 0;
  }
  return result;
}

}  // namespace orlix
