// Shrinking a picture decoded at a DCT scale as its full size would shrink.
#include "image/ops/scaled_axis_plan.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/image.h"
#include "image/ops/resample_plan.h"

namespace orlix {

namespace {

// A sum of weighted samples as the full-size shrink's mean would be: held to
// 0..255 and truncated. The weights stand for fractions rounded to
// 1 / kScaledWeightOne, which the small allowance keeps from truncating a
// window whose mean is a whole level to the level below.
constexpr int32_t kTruncationAllowance = 16;

inline uint8_t truncatedMean(int32_t sum) {
  const int32_t level = (sum + kTruncationAllowance) >> kScaledWeightBits;
  return static_cast<uint8_t>(std::clamp(level, 0, 255));
}

// The row pass with the number of taps known at compile time (Taps > 0) or
// taken from the plan: Channels bytes at the start of each pixel of Stride.
template <int Taps, int Channels>
void resampleRowBy(const ScaledAxisPlan& plan, const uint8_t* src, int stride, uint8_t* const out[], int to) {
  const int taps = Taps > 0 ? Taps : plan.taps;
  const int32_t* weights = plan.weight.data();
  const int* first = plan.first.data();
  for (int v = 0; v < to; ++v) {
    const int32_t* w = weights + static_cast<size_t>(v) * static_cast<size_t>(taps);
    const uint8_t* p = src + static_cast<ptrdiff_t>(first[v]) * stride;
    int32_t sums[Channels] = {};
    for (int i = 0; i < taps; ++i) {
      for (int c = 0; c < Channels; ++c) sums[c] += w[i] * p[c];
      p += stride;
    }
    for (int c = 0; c < Channels; ++c) out[c][v] = truncatedMean(sums[c]);
  }
}

template <int Channels>
void resampleRow(const ScaledAxisPlan& plan, const uint8_t* src, int stride, uint8_t* const out[], int to) {
  switch (plan.taps) {
    case 2: resampleRowBy<2, Channels>(plan, src, stride, out, to); break;
    case 3: resampleRowBy<3, Channels>(plan, src, stride, out, to); break;
    case 4: resampleRowBy<4, Channels>(plan, src, stride, out, to); break;
    case 5: resampleRowBy<5, Channels>(plan, src, stride, out, to); break;
    case 6: resampleRowBy<6, Channels>(plan, src, stride, out, to); break;
    case 7: resampleRowBy<7, Channels>(plan, src, stride, out, to); break;
    default: resampleRowBy<0, Channels>(plan, src, stride, out, to); break;
  }
}

}  // namespace

int scaledDenominator(int full, int scaled) {
  if (full < 1 || scaled < 1) return 0;
  for (const int denominator : {2, 4, 8}) {
    if ((static_cast<int64_t>(full) + denominator - 1) / denominator == scaled) return denominator;
  }
  return 0;
}

ScaledAxisPlan planScaledAxis(int full, int scaled, int denominator, int to) {
  ScaledAxisPlan plan;
  if (denominator < 2 || to < 1 || to >= full || scaled < 1 || scaled > full) return plan;
  const AxisPlan box = planAxis(full, to);
  const int k = box.shrink ? box.k : 1;
  // The weights of each output over the small pixels, before they are
  // gathered into taps: a window of k full-size pixels reaches into at most
  // k / denominator + 2 blocks, and the slopes one block to each side.
  std::vector<std::vector<float>> outputs(static_cast<size_t>(to));
  std::vector<int> lows(static_cast<size_t>(to));
  int taps = 1;
  const float step = 1.0f / static_cast<float>(denominator);
  for (int v = 0; v < to; ++v) {
    const int start = box.start[static_cast<size_t>(v)];
    const int lastPixel = std::min(start + k - 1, full - 1);
    const int low = std::max(0, std::min(start, full - 1) / denominator - 1);
    const int high = std::min(scaled - 1, lastPixel / denominator + 1);
    std::vector<float>& weights = outputs[static_cast<size_t>(v)];
    weights.assign(static_cast<size_t>(high - low + 1), 0.0f);
    for (int i = start; i < start + k; ++i) {
      // Pixels past the side are held at the last one, as the box does.
      const int pixel = std::min(i, full - 1);
      const int block = std::min(pixel / denominator, scaled - 1);
      // The pixel's place in its block, -1/2 .. 1/2 across it: the slope
      // between the neighbouring blocks' means (half their difference per
      // block) shades it; the block's own mean stays the block's mean.
      const float place = (static_cast<float>(pixel % denominator) + 0.5f) * step - 0.5f;
      const int before = std::max(block - 1, 0);
      const int after = std::min(block + 1, scaled - 1);
      const float slope = after > before ? place / static_cast<float>(after - before) : 0.0f;
      weights[static_cast<size_t>(block - low)] += 1.0f;
      weights[static_cast<size_t>(after - low)] += slope;
      weights[static_cast<size_t>(before - low)] -= slope;
    }
    for (float& w : weights) w /= static_cast<float>(k);
    lows[static_cast<size_t>(v)] = low;
    taps = std::max(taps, high - low + 1);
  }
  taps = std::min(taps, scaled);
  plan.taps = taps;
  plan.first.resize(static_cast<size_t>(to));
  plan.weight.assign(static_cast<size_t>(to) * static_cast<size_t>(taps), 0);
  for (int v = 0; v < to; ++v) {
    const int low = lows[static_cast<size_t>(v)];
    const int first = std::min(low, scaled - taps);
    plan.first[static_cast<size_t>(v)] = first;
    const std::vector<float>& weights = outputs[static_cast<size_t>(v)];
    int32_t* row = plan.weight.data() + static_cast<size_t>(v) * static_cast<size_t>(taps);
    // Rounded to whole units, what rounding took from the sum goes to the
    // largest weight: the sum stays one.
    int32_t total = 0;
    size_t largest = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
      const auto unit = static_cast<int32_t>(std::lround(weights[i] * static_cast<float>(kScaledWeightOne)));
      row[static_cast<size_t>(low - first) + i] = unit;
      total += unit;
      if (weights[i] > weights[largest]) largest = i;
    }
    row[static_cast<size_t>(low - first) + largest] += kScaledWeightOne - total;
  }
  return plan;
}

void resampleScaledRow(const ScaledAxisPlan& plan, const uint8_t* src, int stride, uint8_t* dst, int to) {
  uint8_t* const out[1] = {dst};
  resampleRow<1>(plan, src, stride, out, to);
}

void resampleScaledPixelRow(const ScaledAxisPlan& plan, const uint8_t* pixels, int stride, uint8_t* const out[3],
                            int to) {
  resampleRow<3>(plan, pixels, stride, out, to);
}

void resampleScaledRows(const ScaledAxisPlan& plan, int v, const uint8_t* const* rows, size_t width, uint8_t* dst,
                        int32_t* sums) {
  const int taps = plan.taps;
  const int32_t* weight = plan.weight.data() + static_cast<size_t>(v) * static_cast<size_t>(taps);
  // A row at a time over the whole width, so that the sums are vector work.
  std::fill_n(sums, width, 0);
  for (int r = 0; r < taps; ++r) {
    const int32_t w = weight[r];
    if (w == 0) continue;
    const uint8_t* row = rows[r];
    for (size_t x = 0; x < width; ++x) sums[x] += w * row[x];
  }
  for (size_t x = 0; x < width; ++x) dst[x] = truncatedMean(sums[x]);
}

namespace {

// One plane shrunk by both plans (across first, as GrayImage::resize does).
GrayImage resizePlane(const GrayImage& plane, const ScaledAxisPlan& across, const ScaledAxisPlan& down, int toWidth,
                      int toHeight) {
  const int width = plane.width();
  const int height = plane.height();
  GrayImage rows(toWidth, height);
  GrayImage out(toWidth, toHeight);
  if (!rows.hasPixels() || !out.hasPixels()) throw std::bad_alloc();
  const uint8_t* src = plane.constData();
  uint8_t* mid = rows.data();
  for (int y = 0; y < height; ++y) {
    resampleScaledRow(across, src + static_cast<size_t>(y) * width, 1, mid + static_cast<size_t>(y) * toWidth,
                      toWidth);
  }
  std::vector<const uint8_t*> window(static_cast<size_t>(down.taps));
  std::vector<int32_t> sums(static_cast<size_t>(toWidth));
  for (int v = 0; v < toHeight; ++v) {
    const int first = down.first[static_cast<size_t>(v)];
    for (int r = 0; r < down.taps; ++r) window[static_cast<size_t>(r)] = mid + static_cast<size_t>(first + r) * toWidth;
    resampleScaledRows(down, v, window.data(), static_cast<size_t>(toWidth), out.data() + static_cast<size_t>(v) * toWidth,
                       sums.data());
  }
  return out;
}

}  // namespace

bool resizeAsFullSize(Image& picture, int fullWidth, int fullHeight, int toWidth, int toHeight) {
  BaseImage* base = picture.implementation();
  if (base == nullptr || (picture.kind() != kKindGray && picture.kind() != kKindColor)) return false;
  const int width = picture.width();
  const int height = picture.height();
  const int across = scaledDenominator(fullWidth, width);
  const int down = scaledDenominator(fullHeight, height);
  if (across == 0 || down == 0 || toWidth < 1 || toHeight < 1 || toWidth >= fullWidth || toHeight >= fullHeight) {
    return false;
  }
  try {
    const ScaledAxisPlan acrossPlan = planScaledAxis(fullWidth, width, across, toWidth);
    const ScaledAxisPlan downPlan = planScaledAxis(fullHeight, height, down, toHeight);
    if (acrossPlan.taps == 0 || downPlan.taps == 0) return false;
    if (picture.kind() == kKindGray) {
      const auto& grey = static_cast<const GrayImage&>(*base);
      if (!grey.hasPixels()) return false;
      picture.setImplementation(std::make_unique<GrayImage>(resizePlane(grey, acrossPlan, downPlan, toWidth, toHeight)));
      return true;
    }
    const auto& colour = static_cast<const ColorImage&>(*base);
    for (int k = 0; k < 3; ++k) {
      const GrayImage& plane = colour.plane(k);
      if (!plane.hasPixels() || plane.width() != width || plane.height() != height) return false;
    }
    auto shrunk = std::make_unique<ColorImage>(resizePlane(colour.plane(0), acrossPlan, downPlan, toWidth, toHeight),
                                                resizePlane(colour.plane(1), acrossPlan, downPlan, toWidth, toHeight),
                                                resizePlane(colour.plane(2), acrossPlan, downPlan, toWidth, toHeight));
    picture.setImplementation(std::move(shrunk));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace orlix
