// EdgeHistogram: gradient orientation and magnitude, binned and counted.
#include "analysis/edge_histogram.h"

#include <cmath>
#include <cstdint>

#include "analysis/gradient.h"

namespace orlix {

// Sorts each pixel's gradient into a joint bin of strength and direction, then counts the bins.
// prepareImage turns a picture grey and swaps in the byte picture of bin numbers made by
// prepareBins; extract_vector counts those bytes through Histogram, so it needs the prepared
// picture. Both steps depend on the two level counts, whose product has to equal length.
EdgeHistogram::EdgeHistogram() { EdgeHistogram::reset(); }

const char* EdgeHistogram::className() const { return "EdgeHistogram"; }

int EdgeHistogram::isValid() const {
  return magnitudeLevels > 0 && orientationLevels > 0 &&
                 int64_t{length} == int64_t{magnitudeLevels} * orientationLevels
             ? 1
             : 0;
}

void EdgeHistogram::reset() {
  Descriptor::reset();
  magnitudeLevels = 8;
  orientationLevels = 8;
  prepareOnExtract = 1;
  // Sized after the level counts are set, since isValid wants length to be their product, here 64.
  resize(magnitudeLevels * orientationLevels);
}

void EdgeHistogram::prepareImage(Image& image) const {
  if (!hasSamples(image) || magnitudeLevels <= 0 || orientationLevels <= 0) return;
  image.toKind(kKindGray);
  if (image.kind() != kKindGray) return;
  GrayPlanes planes(static_cast<const GrayImage&>(*image.implementation()));
  if (std::unique_ptr<BaseImage> bins = prepareBins(planes)) image.setImplementation(std::move(bins));
}

std::unique_ptr<BaseImage> EdgeHistogram::prepareBins(GrayPlanes& planes) const {
  const GrayImage& gray = planes.gray();
  auto bins = std::make_unique<GrayImage>(gray.width(), gray.height());
  const GrayImage& gx = planes.gx();
  const GrayImage& gy = planes.gy();
  if (!bins->hasPixels() || gx.size() != bins->size() || gy.size() != bins->size()) return nullptr;
  // The added 1 keeps byte 255 inside the last level: 8 levels give a step of 32, and 255 / 32 =
  // 7. For dx = 0, dy = 50 the angle 0.5 becomes 64, level 2; the magnitude is 70, also level 2;
  // the bin is 2 * 8 + 2 = 18.
  const int orientationStep = 255 / orientationLevels + 1;
  const int magnitudeStep = 255 / magnitudeLevels + 1;
  const int levels = orientationLevels;
  auto binOf = [&](int dx, int dy) {
    float o = gradientAngle(dx, dy) * 128.0f;
    if (o >= 256.0f) o = 0.0f;
    const int orientation = clampToByte(o) / orientationStep;
    const int magnitude = gradientMagnitude(dx, dy) / magnitudeStep;
    // Level counts above 16 x 16 give bin numbers past a byte: held at 255.
    const int bin = magnitude * levels + orientation;
    return static_cast<uint8_t>(bin < 255 ? bin : 255);
  };
  const uint8_t* px = gx.constData();
  const uint8_t* py = gy.constData();
  uint8_t* out = bins->data();
  const int64_t n = bins->size();
  // Both counts go into the key, so a change to either one rebuilds the table.
  const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(magnitudeLevels)) << 32 |
                       static_cast<uint32_t>(orientationLevels);
  if (const uint8_t* table = binTable_.get(key, binOf)) {
    lookUpResponses(px, py, n, table, out);
  } else {
    for (int64_t i = 0; i < n; ++i) out[i] = binOf(px[i] - 128, py[i] - 128);
  }
  return bins;
}

void EdgeHistogram::extract_vector(const Image& image) {
  Histogram::extract_vector(image);
  normalize(1.0f, 1.0f);
}

}  // namespace orlix
