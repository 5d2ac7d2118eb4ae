/*
 * Turns a picture into six or seven moment values of its edge strengths. prepareImage replaces the
 * picture by its quantised gradient magnitude, and extract_vector then makes two passes over the
 * samples: one for mass and centroid, one for central moments about that centroid. The moments are
 * scaled by a length taken from the mode and combined into the values. Mode and dimension must
 * agree, or the values stay zero.
 */
#include "analysis/moment_invariants.h"

#include <cmath>
#include <memory>

#include "analysis/gradient.h"
#include "image/apply_color_quantization.h"
#include "image/color_quantization.h"

namespace orlix {

MomentInvariants::MomentInvariants() { MomentInvariants::reset(); }

// extract_vector relies on this pairing to stay inside phi: mode 1 reads indices 0 to 6, mode 2
// reads 1 to 6.
int MomentInvariants::isValid() const { return (momentMode == 1 && length == 7) || (momentMode == 2 && length == 6); }

void MomentInvariants::reset() {
  Descriptor::reset();
  setQuantization(std::make_unique<ColorQuantization>(1, -2, 0, 0, 1, 1));
  momentMode = 2;
  prepareOnExtract = 1;
  setDimension(6);
}

void MomentInvariants::cropRegion(Image& out, const Image& image, const RegionShape& shape) const {
  if (shape.type == ImageRegion::kMask && shape.mask != nullptr) {
    // The mask's samples as a plain grey picture, measured like any other.
    out = Image(std::make_unique<GrayImage>(static_cast<const GrayImage&>(*shape.mask)));
    return;
  }
  cropBase(out, image, shape);
}

void MomentInvariants::prepareImage(Image& image) const {
  if (image.empty()) return;
  image.toKind(kKindGray);
  const auto* gray = dynamic_cast<const GrayImage*>(image.implementation());
  if (gray == nullptr) return;
  // Built apart from the source because gray points into image, which is replaced only once the
  // gradient is done.
  auto magnitude = std::make_unique<GrayImage>();
  gradientMagnitudeImage(*gray, *magnitude);
  image = Image(std::move(magnitude));
  if (quantization() != nullptr && image.size() > 0) applyColorQuantization(*quantization(), image);
  image.toKind(kKindGray);
}

void MomentInvariants::extract_vector(const Image& image) {
  // Zeroing first means that each early return below leaves an all-zero vector.
  zeroValues();
  const auto* gray = image.kind() == kKindGray || image.kind() == kKindBitMap
                         ? dynamic_cast<const GrayImage*>(image.implementation())
                         : nullptr;
  if (isValid() == 0 || gray == nullptr || gray->size() <= 0) return;
  const int width = gray->width();
  const int height = gray->height();
  const uint8_t* samples = gray->constData();
  // A float constant close to, but not, 1/255.
  constexpr float kScale = 0.00392f;
  double m00 = 0;
  double sx = 0;
  double sy = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float f = samples[static_cast<size_t>(y) * width + x] * kScale;
      // A sample of 1 gives 0.00392 and still counts, so this drops only samples of 0.
      if (f <= 0.003f) continue;
      m00 += f;
      sx += static_cast<double>(f) * x;
      sy += static_cast<double>(f) * y;
    }
  }
  if (m00 <= 0) return;
  const double xc = sx / m00;
  const double yc = sy / m00;
  double mu20 = 0, mu02 = 0, mu11 = 0, mu30 = 0, mu03 = 0, mu21 = 0, mu12 = 0;
  for (int y = 0; y < height; ++y) {
    const double dy = y - yc;
    for (int x = 0; x < width; ++x) {
      const float f = samples[static_cast<size_t>(y) * width + x] * kScale;
      if (f <= 0.003f) continue;
      const double dx = x - xc;
      mu20 += f * dx * dx;
      mu02 += f * dy * dy;
      mu11 += f * dx * dy;
      mu30 += f * dx * dx * dx;
      mu03 += f * dy * dy * dy;
      mu21 += f * dx * dx * dy;
      mu12 += f * dx * dy * dy;
    }
  }
  const double d = momentMode == 1 ? m00 : std::sqrt(mu20 + mu02);
  const double l = d / 5;
  // In mode 2 a single lit pixel has no spread, so l is 0 and the divisions below must not run.
  if (!(l > 0)) return;
  const double l2 = l * l;
  // Second-order moments are divided by l^2 and third-order ones by l^2.5; m00 = 10 in mode 1
  // gives l = 2 and divisors 4 and about 5.66.
  const double l25 = std::pow(l, 2.5);
  const double eta20 = mu20 / l2, eta02 = mu02 / l2, eta11 = mu11 / l2;
  const double eta30 = mu30 / l25, eta03 = mu03 / l25, eta21 = mu21 / l25, eta12 = mu12 / l25;
  const double a = eta30 + eta12;
  const double b = eta21 + eta03;
  const double p = eta30 - 3 * eta12;
  const double q = 3 * eta21 - eta03;
  const double phi[7] = {
      eta20 + eta02,
      (eta20 - eta02) * (eta20 - eta02) + 4 * eta11 * eta11,
      p * p + q * q,
      a * a + b * b,
      p * a * (a * a - 3 * b * b) + q * b * (3 * a * a - b * b),
      (eta20 - eta02) * (a * a - b * b) + 4 * eta11 * a * b,
      std::fabs(q * a * (a * a - 3 * b * b) - p * b * (3 * a * a - b * b)),
  };
  // Mode 2 skips phi[0] because its own scale makes it constant: (mu20 + mu02) / (d / 5)^2 = 25
  // for any picture.
  const int first = momentMode == 1 ? 0 : 1;
  for (int i = 0; i < length; ++i) values[i] = static_cast<float>(phi[first + i]);
}

}  // namespace orlix
