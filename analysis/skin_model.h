// The skin colour model of the skin descriptors: P(colour | skin) and
// P(colour | non-skin) over the 254 colour numbers of the HSV quantisation
// with 36 hue bins, 7 saturation levels and 1 value level (type 9; colour 0
// is dark, 1 grey, 2 + 36 (j - 1) + h the hue bin h of saturation level j),
// each summing to 1, and the skin probability per colour that follows from
// them and a prior. Constant data built once; safe from any thread.
#pragma once

namespace orlix {

constexpr int kSkinColorCount = 254;

// The two distributions, kSkinColorCount values each.
const float* skinColorGivenSkin();
const float* skinColorGivenNonSkin();

// out[c] = L / (L + 1) with L = o x P(c | skin) / max(P(c | non-skin), 1e-7)
// and the odds o = prior / (1 - prior); a prior outside the open interval
// 0..1 gives the odds 1.
void skinProbabilities(float prior, float out[kSkinColorCount]);

}  // namespace orlix
