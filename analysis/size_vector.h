// SizeVector: width, height, area and aspect (width / height) of the
// picture or part (kind "Size Vector"). A part of zero height has the
// aspect 0, never an infinite or undefined value. Not thread-safe: one
// descriptor per thread.
#pragma once

#include "analysis/descriptor.h"

namespace orlix {

class SizeVector : public DescriptorKind<SizeVector> {
 public:
  SizeVector();

  const char* className() const override { return "SizeVector"; }
  int isValid() const override { return length >= 1 && length <= 4 ? 1 : 0; }
  void reset() override;
  // A dimension outside 0..4 becomes 4.
  int setDimension(int n) override;
  void extract_vector(const Image& image) override;
};

}  // namespace orlix
