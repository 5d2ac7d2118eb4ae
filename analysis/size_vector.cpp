/*
 * Fills the descriptor with four geometric numbers taken from the picture's dimensions alone,
 * without reading a sample; a shorter length keeps just the leading ones.
 */
#include "analysis/size_vector.h"

#include <cstdint>

namespace orlix {

SizeVector::SizeVector() { SizeVector::reset(); }

void SizeVector::reset() {
  Descriptor::reset();
  setDimension(4);
}

int SizeVector::setDimension(int n) { return Descriptor::setDimension(n < 0 || n > 4 ? 4 : n); }

void SizeVector::extract_vector(const Image& image) {
  zeroValues();
  if (isValid() == 0) return;
  const int width = image.empty() ? 0 : image.width();
  const int height = image.empty() ? 0 : image.height();
  // The product is formed in 64 bits: 50000 x 50000 is 2,500,000,000, past the range of a 32-bit
  // int.
  const float measures[4] = {static_cast<float>(width), static_cast<float>(height),
                             static_cast<float>(static_cast<int64_t>(width) * height),
                             height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f};
  for (int i = 0; i < length && i < 4; ++i) values[i] = measures[i];
}

}  // namespace orlix
