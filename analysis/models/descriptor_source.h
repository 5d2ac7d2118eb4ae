// DescriptorSource: where classifyDescriptors finds an image's descriptor
// vectors by slot name (color_histogram_global ...). The descriptor set of
// an image answers it (exact name comparison); an adapter over any other
// store works the same. Read-only for the models.
#pragma once

#include "tables/vector.h"

namespace orlix {

class DescriptorSource {
 public:
  virtual ~DescriptorSource() = default;
  // Copies the values of the descriptor named exactly so into out: 1, or 0
  // when there is none.
  virtual int vectorByName(const char* name, Vector& out) const = 0;
};

}  // namespace orlix
