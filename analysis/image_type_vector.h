// ImageTypeVector: six global measures that tell photographs from graphics
// (kind "Image Type"): mean saturation, brightness entropy, brightness
// variance, brightness change rate along rows, and the entropy and change
// rate of the 166-colour HSV picture. Not thread-safe: one descriptor per
// thread.
#pragma once

#include "analysis/descriptor.h"

namespace orlix {

class ImageTypeVector : public DescriptorKind<ImageTypeVector> {
 public:
  ImageTypeVector();

  const char* className() const override { return "ImageTypeVector"; }
  int isValid() const override { return length == 6 ? 1 : 0; }
  void reset() override;
  // Converts the picture to colour.
  void prepareImage(Image& image) const override;
  // A picture that is not colour is reported on the error stream and leaves
  // the values as they were; an empty one gives zeros.
  void extract_vector(const Image& image) override;
};

}  // namespace orlix
