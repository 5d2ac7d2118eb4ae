// SpatialProjectionFeature: a 16 x 16 map of the mean skin probability
// (kind "Spatial Skin"): every pixel's colour number (the 254-colour HSV
// quantisation) looked up in the skin model's probability table, the map
// averaged into the grid's cells. Each descriptor builds its own table from
// the constant model, so descriptors of different threads share nothing that
// changes. Not thread-safe: one descriptor per thread.
#pragma once

#include "analysis/descriptor.h"

namespace orlix {

class SpatialProjectionFeature : public DescriptorKind<SpatialProjectionFeature> {
 public:
  SpatialProjectionFeature();

  const char* className() const override { return "SpatialProjectionFeature"; }
  int isValid() const override { return length > 0 && skinProbability.length > 0 ? 1 : 0; }
  // HSV 36 x 7 x 1 joint colour numbers, prepared on extract, 16 x 16 cells,
  // the skin probability table of prior 0.5.
  void reset() override;
  void extract_vector(const Image& image) override;
  bool quantizationIsPreparation() const override { return true; }

  int gridWidth = 16;
  int gridHeight = 16;
  Vector skinProbability;
  // The mean of the map of the last extract; -1 before.
  float meanSkinProbability = -1.0f;
};

}  // namespace orlix
