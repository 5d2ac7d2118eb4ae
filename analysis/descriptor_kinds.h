// The fifteen descriptor kinds and eight spatial layouts of a descriptor
// set, as constants: each kind's group and dimension per image part, each
// layout's number of parts. A slot is kind x 8 + layout; its vector holds
// the kind's dimension times the layout's parts values. Constant data, safe
// from any thread.
#pragma once

namespace orlix {

constexpr int kDescriptorKindCount = 15;
constexpr int kSpatialLayoutCount = 8;
constexpr int kDescriptorSlotCount = kDescriptorKindCount * kSpatialLayoutCount;

// Group of each kind: 1 Color, 2 Texture, 3 Shape, 4 Skin, 5 Image Type, 6 Properties.
constexpr int kDescriptorKindGroups[kDescriptorKindCount] = {1, 1, 1, 1, 2, 2, 1, 2, 3, 1, 5, 4, 4, 4, 6};
// Values per image part of each kind, as its class computes them by default.
constexpr int kDescriptorKindDimensions[kDescriptorKindCount] = {166, 166, 192, 9, 3, 12, 39, 64,
                                                                 6,   768, 6,   256, 256, 15, 4};
// Global, Grid, Layout, Center, HorizontalCenter, VerticalCenter, Cross, HorizontalParts.
constexpr int kSpatialLayoutParts[kSpatialLayoutCount] = {1, 25, 5, 1, 1, 1, 2, 3};

constexpr int slotKind(int slot) { return slot / kSpatialLayoutCount; }
constexpr int slotLayout(int slot) { return slot % kSpatialLayoutCount; }
// The number of values of a slot's vector (and of a row of its feature table);
// 0 outside 0..119.
constexpr int slotDimension(int slot) {
  return slot < 0 || slot >= kDescriptorSlotCount
             ? 0
             : kDescriptorKindDimensions[slotKind(slot)] * kSpatialLayoutParts[slotLayout(slot)];
}

// "Features", "Color", "Texture", "Shape", "Skin", "Image Type", "Properties"
// for groups 0..6; null outside.
const char* descriptorGroupName(int group);

}  // namespace orlix
