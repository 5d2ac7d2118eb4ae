// A descriptor kind for tests of the base: it records the size of the picture
// it is handed and its first samples, so that a test sees exactly which part
// of a picture a crop or layout cut. Pictures built by positionPicture hold
// y * width + x in every sample, so a recorded sample names its position.
#pragma once

#include <algorithm>
#include <vector>

#include "analysis/descriptor.h"
#include "image/gray_image.h"
#include "image/image.h"

namespace orlix::analysis_test {

class PartProbe : public DescriptorKind<PartProbe> {
 public:
  // Width, height, then kSamples samples row by row (-1 past the end).
  static constexpr int kSamples = 16;
  PartProbe() { PartProbe::reset(); }
  const char* className() const override { return "PartProbe"; }
  void reset() override {
    Descriptor::reset();
    resize(2 + kSamples);
  }
  void extract_vector(const Image& image) override {
    zeroValues();
    if (!hasSamples(image)) return;
    const BaseImage& b = *image.implementation();
    values[0] = static_cast<float>(b.width());
    values[1] = static_cast<float>(b.height());
    for (int i = 0; i < kSamples; ++i) {
      values[2 + i] = i < b.size() && b.constData() ? b.constData()[i] : -1.0f;
    }
  }
};

// A grey picture whose sample (x, y) is (y * width + x) mod 256.
inline Image positionPicture(int width, int height) {
  auto gray = std::make_unique<GrayImage>(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) *gray->pixel(x, y) = static_cast<uint8_t>((y * width + x) % 256);
  }
  return Image(std::move(gray));
}

// The probe's record as ints: width, height, then the samples.
inline std::vector<int> record(const Vector& v, int offset = 0) {
  std::vector<int> out;
  for (int i = 0; i < 2 + PartProbe::kSamples; ++i) out.push_back(static_cast<int>(v.values[offset + i]));
  return out;
}

// The record a cut of (x, y, w, h) from positionPicture(width, ...) gives.
// An empty cut gives the probe's zeros.
inline std::vector<int> expectedRecord(int width, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return std::vector<int>(2 + PartProbe::kSamples, 0);
  std::vector<int> out = {w, h};
  for (int i = 0; i < PartProbe::kSamples; ++i) {
    out.push_back(i < w * h ? ((y + i / w) * width + x + i % w) % 256 : -1);
  }
  return out;
}

}  // namespace orlix::analysis_test
