// The skin colour model. The five most skin-like colours carry fixed
// values: 220 (saturated, hue 20..30 degrees), 184 (its less saturated
// neighbour), 183, 219 and 221, in this order both by P(colour | skin) and
// by the skin/non-skin ratio. The skin mass left over follows the explicit
// HSV skin rule of K. Sobottka and I. Pitas, "Segmentation and tracking of
// faces in color images", Proc. 2nd Int. Conf. on Automatic Face and
// Gesture Recognition, 1996 (skin where 0 <= H <= 50 degrees and
// 0.23 <= S <= 0.68): a colour bin's weight is the share of its hue and
// saturation ranges inside that box, plus a small floor, so that skin
// pixels seen in other colours (shadow, highlights) keep some probability.
// The non-skin distribution is broad: mostly even over the colours, heavy on
// dark and grey, and in every other colour at least half its skin
// probability, so no other colour comes near the five fixed ones.
#include "analysis/skin_model.h"

#include <algorithm>
#include <array>

namespace orlix {

namespace {

constexpr int kHueBins = 36;
constexpr int kSaturationLevels = 7;
constexpr int kDark = 0;
constexpr int kGrey = 1;

struct FixedColour {
  int colour;
  double skin;
  double nonSkin;
};
// In order of skin-likeness.
constexpr FixedColour kFixed[] = {
    {220, 0.2621, 0.02136}, {184, 0.1772, 0.02539}, {183, 0.12, 0.02}, {219, 0.10, 0.025}, {221, 0.08, 0.03},
};
constexpr double kDarkSkin = 0.06;  // skin in deep shadow
constexpr double kGreySkin = 0.02;  // skin washed out to grey
constexpr double kRuleFloor = 0.02;
// Weights of the even part of the non-skin distribution.
constexpr double kDarkWeight = 60;
constexpr double kGreyWeight = 20;
constexpr double kChromaWeight = 1;

// Share of [lo, hi) inside [boxLo, boxHi].
double overlap(double lo, double hi, double boxLo, double boxHi) {
  const double inside = std::min(hi, boxHi) - std::max(lo, boxLo);
  return inside > 0 && hi > lo ? inside / (hi - lo) : 0;
}

// The saturation range (0..1) of level j (1..7): the thresholds of the
// quantisation double from 1/255 up to 64/255.
void saturationRange(int j, double& lo, double& hi) {
  lo = (1 << (j - 1)) / 255.0;
  hi = j == kSaturationLevels ? 1.0 : (1 << j) / 255.0;
}

bool isFixed(int colour) {
  return std::any_of(std::begin(kFixed), std::end(kFixed), [&](const FixedColour& f) { return f.colour == colour; });
}

struct Model {
  std::array<float, kSkinColorCount> skin{};
  std::array<float, kSkinColorCount> nonSkin{};

  Model() {
    std::array<double, kSkinColorCount> ps{};
    std::array<double, kSkinColorCount> pn{};
    double fixedSkin = 0;
    double fixedNonSkin = 0;
    for (const FixedColour& f : kFixed) {
      ps[f.colour] = f.skin;
      pn[f.colour] = f.nonSkin;
      fixedSkin += f.skin;
      fixedNonSkin += f.nonSkin;
    }
    ps[kDark] = kDarkSkin;
    ps[kGrey] = kGreySkin;
    // The rest of the skin mass over the other colours by the rule's box.
    std::array<double, kSkinColorCount> weight{};
    double weightSum = 0;
    for (int c = 2; c < kSkinColorCount; ++c) {
      if (isFixed(c)) continue;
      const int j = (c - 2) / kHueBins + 1;
      const int h = (c - 2) % kHueBins;
      double satLo = 0;
      double satHi = 0;
      saturationRange(j, satLo, satHi);
      const double hueLo = h * 10.0;
      weight[c] = kRuleFloor + overlap(hueLo, hueLo + 10.0, 0.0, 50.0) * overlap(satLo, satHi, 0.23, 0.68);
      weightSum += weight[c];
    }
    const double rest = 1.0 - fixedSkin - kDarkSkin - kGreySkin;
    for (int c = 2; c < kSkinColorCount; ++c) {
      if (weight[c] > 0) ps[c] = rest * weight[c] / weightSum;
    }
    // Non-skin: half the skin probability plus an even share.
    double halfSkin = 0;
    double evenWeight = 0;
    for (int c = 0; c < kSkinColorCount; ++c) {
      if (isFixed(c)) continue;
      halfSkin += ps[c] / 2;
      evenWeight += c == kDark ? kDarkWeight : c == kGrey ? kGreyWeight : kChromaWeight;
    }
    const double even = (1.0 - fixedNonSkin - halfSkin) / evenWeight;
    for (int c = 0; c < kSkinColorCount; ++c) {
      if (isFixed(c)) continue;
      pn[c] = ps[c] / 2 + even * (c == kDark ? kDarkWeight : c == kGrey ? kGreyWeight : kChromaWeight);
    }
    for (int c = 0; c < kSkinColorCount; ++c) {
      skin[c] = static_cast<float>(ps[c]);
      nonSkin[c] = static_cast<float>(pn[c]);
    }
  }
};

const Model& model() {
  static const Model built;
  return built;
}

}  // namespace

const float* skinColorGivenSkin() { return model().skin.data(); }
const float* skinColorGivenNonSkin() { return model().nonSkin.data(); }

void skinProbabilities(float prior, float out[kSkinColorCount]) {
  const double odds = prior > 0 && prior < 1 ? prior / (1.0 - prior) : 1.0;
  const float* skin = skinColorGivenSkin();
  const float* nonSkin = skinColorGivenNonSkin();
  for (int c = 0; c < kSkinColorCount; ++c) {
    const double ratio = odds * skin[c] / std::max(static_cast<double>(nonSkin[c]), 1e-7);
    out[c] = static_cast<float>(ratio / (ratio + 1));
  }
}

}  // namespace orlix
