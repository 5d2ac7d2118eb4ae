/*
 * Does arithmetic on the value arrays of float vectors and measures how far apart two vectors are
 * under a numbered metric. Larger operations are built from smaller ones: standardize runs
 * subtract and then divide, and normalizeLp takes lpNorm and passes the factor to scale. A kernel
 * asked to normalise calls itself once on normalised copies with the request cleared, so its
 * inputs stay unchanged. metricDistance cuts the count to what both vectors hold, reads the sign
 * of flags as normalising or mean form, and picks the kernel.
 */
#include "tables/vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace orlix {
namespace {

// The normalised copy that the kernels compare when asked to: unit Euclidean
// norm (p = 2) or unit sum of absolute values (p = 1), over the whole vector.
Vector normalizedCopy(const Vector& v, float p) {
  Vector copy(v);
  copy.normalizeLp(1.0f, p);
  return copy;
}

// The result is zero or negative when n is, or when a vector is empty; the kernel loops then do
// not run and the sums stay 0.
int shortest(int n, const Vector& a, const Vector& b) { return std::min({n, a.length, b.length}); }

}  // namespace

// ---- element-wise -----------------------------------------------------------

void Vector::subtract(const Vector& other) {
  int n = std::min(length, other.length);
  for (int i = 0; i < n; ++i) values[i] -= other.values[i];
}

void Vector::add(const Vector& other) {
  int n = std::min(length, other.length);
  for (int i = 0; i < n; ++i) values[i] += other.values[i];
}

void Vector::multiply(const Vector& other) {
  int n = std::min(length, other.length);
  for (int i = 0; i < n; ++i) values[i] *= other.values[i];
}

void Vector::divide(const Vector& other) {
  int n = std::min(length, other.length);
  for (int i = 0; i < n; ++i) {
    // A zero divisor leaves the element as it is, so a dimension with zero deviation comes out of
    // standardize centred but not scaled.
    if (other.values[i] != 0.0f) values[i] /= other.values[i];
  }
}

Vector Vector::difference(const Vector& a, const Vector& b) {
  Vector result(a);
  result.subtract(b);
  return result;
}

Vector Vector::componentMax(const Vector& a, const Vector& b) {
  int n = std::min(a.length, b.length);
  Vector result(n);
  // The bound is the result's own length, not n, so the loop writes only to elements the result
  // really has.
  for (int i = 0; i < result.length; ++i) result.values[i] = std::max(a.values[i], b.values[i]);
  return result;
}

Vector Vector::componentMin(const Vector& a, const Vector& b) {
  int n = std::min(a.length, b.length);
  Vector result(n);
  for (int i = 0; i < result.length; ++i) result.values[i] = std::min(a.values[i], b.values[i]);
  return result;
}

// ---- whole vector -------------------------------------------------------------

void Vector::fill(float x) {
  for (int i = 0; i < length; ++i) values[i] = x;
}

void Vector::subtractScalar(float x) {
  for (int i = 0; i < length; ++i) values[i] -= x;
}

void Vector::scale(float x) {
  for (int i = 0; i < length; ++i) values[i] *= x;
}

void Vector::divideByScalar(float x) {
  if (x == 0.0f) return;
  // Multiplies by the reciprocal, so the last bit can differ from a true division of each element.
  scale(1.0f / x);
}

void Vector::reciprocal() {
  for (int i = 0; i < length; ++i) {
    if (values[i] != 0.0f) values[i] = 1.0f / values[i];
  }
}

void Vector::clamp(const Vector& upper, const Vector& lower) {
  // Each bound applies only if it covers the whole vector; a shorter one is ignored entirely. The
  // upper bound comes second, so it wins where the two cross: value 5, lower 4, upper 3 gives 3.
  if (lower.length >= length) {
    for (int i = 0; i < length; ++i) values[i] = std::max(values[i], lower.values[i]);
  }
  if (upper.length >= length) {
    for (int i = 0; i < length; ++i) values[i] = std::min(values[i], upper.values[i]);
  }
}

void Vector::standardize(const Vector& mean, const Vector& deviation) {
  // The mean must go first, because the deviation divides the centred value: 7 with mean 5 and
  // deviation 2 gives 1. Either step is skipped on its own when its vector is too short.
  if (mean.length >= length) subtract(mean);
  if (deviation.length >= length) divide(deviation);
}

void Vector::sigmoidNormalize(const Vector& mean, const Vector& deviation) {
  standardize(mean, deviation);
  // Maps the standardised value into 0 to 1; an element equal to its mean becomes 0.5.
  for (int i = 0; i < length; ++i) values[i] = 1.0f / (1.0f + std::exp(-values[i]));
}

int Vector::append(const Vector& other) {
  const int32_t mine = std::max(length, 0), theirs = std::max(other.length, 0);
  // The sum is taken in 64 bits, since two int32 lengths can add up to more than an int32 holds.
  const int64_t total = static_cast<int64_t>(mine) + theirs;
  if (total > INT32_MAX) return 0;
  if (total == 0) return 1;
  // Builds the result in a separate vector and replaces this one last. A failure therefore leaves
  // the vector unchanged, and appending a vector to itself reads the old values throughout.
  Vector joined(static_cast<int>(total), id, nullptr);
  if (joined.length != total) return 0;
  if (values && mine > 0) std::memcpy(joined.values, values, sizeof(float) * static_cast<size_t>(mine));
  if (other.values && theirs > 0) {
    std::memcpy(joined.values + mine, other.values, sizeof(float) * static_cast<size_t>(theirs));
  }
  *this = std::move(joined);
  return 1;
}

float Vector::sum() const {
  float s = 0.0f;
  for (int i = 0; i < length; ++i) s += values[i];
  return s;
}

float Vector::lpNorm(float p) const {
  float s = 0.0f;
  for (int i = 0; i < length; ++i) s += std::pow(std::fabs(values[i]), p);
  // For p = 2 the values 3 and 4 sum to 25 and give 5. p must not be 0, as its reciprocal is the
  // exponent.
  return std::pow(s, 1.0f / p);
}

void Vector::normalizeLp(float target, float p) {
  float norm = lpNorm(p);
  // A zero norm has no scale factor; dividing by it would turn the zeros into NaN.
  if (norm == 0.0f) {
    fill(0.0f);
    return;
  }
  scale(target / norm);
}

float Vector::entropy() const {
  float s = sum();
  float h = 0.0f;
  for (int i = 0; i < length; ++i) {
    // Only positive values have a logarithm to add. The values 1, 1, 2 give shares 0.25, 0.25, 0.5
    // and an entropy of 1.5 bits; the last division turns natural logarithms into base 2.
    if (values[i] > 0.0f) {
      float w = values[i] / s;
      h += w * std::log(w);
    }
  }
  return -h / std::log(2.0f);
}

// ---- distance kernels -----------------------------------------------------------

float Vector::cityBlockDistance(int n, const Vector& a, const Vector& b, int normalize) {
  n = shortest(n, a, b);
  // The norm covers the whole vector even when n is smaller, so values past n still affect the
  // result.
  if (normalize && n > 0) return cityBlockDistance(n, normalizedCopy(a, 2), normalizedCopy(b, 2), 0);
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += std::fabs(a.values[i] - b.values[i]);
  return s;
}

float Vector::maxAbsDistance(const Vector& a, const Vector& b, int n, int normalize) {
  n = shortest(n, a, b);
  if (normalize && n > 0) return maxAbsDistance(normalizedCopy(a, 2), normalizedCopy(b, 2), n, 0);
  float m = 0.0f;
  for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(a.values[i] - b.values[i]));
  return m;
}

float Vector::squaredEuclideanDistance(const Vector& a, const Vector& b, int n, int normalize) {
  n = shortest(n, a, b);
  if (normalize && n > 0) return squaredEuclideanDistance(normalizedCopy(a, 2), normalizedCopy(b, 2), n, 0);
  float s = 0.0f;
  for (int i = 0; i < n; ++i) {
    float d = a.values[i] - b.values[i];
    s += d * d;
  }
  return s;
}

float Vector::chiSquareDistance(const Vector& a, const Vector& b, int n, int normalize) {
  n = shortest(n, a, b);
  if (normalize && n > 0) return chiSquareDistance(normalizedCopy(a, 2), normalizedCopy(b, 2), n, 0);
  float s = 0.0f;
  for (int i = 0; i < n; ++i) {
    float t = a.values[i] + b.values[i];
    // Two values that add up to 0 contribute nothing, which avoids 0 / 0 for bins empty on both
    // sides. Values 1 and 3 add 4 / 4 = 1.
    if (t != 0.0f) {
      float d = b.values[i] - a.values[i];
      s += d * d / t;
    }
  }
  return s;
}

float Vector::klDivergence(const Vector& a, const Vector& b, int n, int normalize) {
  n = shortest(n, a, b);
  if (normalize && n > 0) return klDivergence(normalizedCopy(a, 1), normalizedCopy(b, 1), n, 0);
  // Histograms hold empty bins: a term of zero weight adds nothing (its
  // limit), and an empty bin on the other side counts as a tiny share rather
  // than a division by zero, so that identical vectors score 0.
  constexpr float kEmptyShare = 1e-10f;
  float s = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float p = a.values[i];
    if (p == 0.0f) continue;
    s += p * std::log(p / std::max(b.values[i], kEmptyShare));
  }
  // The floor makes a bin below it against an empty one a negative term,
  // and a divergence is never negative: a nearly identical prototype would
  // lose its vote to one that is far.
  return std::max(s, 0.0f);
}

float Vector::varianceWeightedDistance(const Vector& a, const Vector& b, const float* weights, int n) {
  if (n <= 0 || a.length <= 0 || b.length <= 0 || !weights) return 0.0f;
  const float threshold = 1.0f / static_cast<float>(n);
  float s = 0.0f;
  for (int i = 0; i < n; ++i) {
    // Dimensions with a variance under 1 / n are left out, which also keeps zero and negative
    // variances from the division. For n = 4 the limit is 0.25.
    if (weights[i] >= threshold) {
      // Uses the element access operator because n is not cut here: past its end, the shorter
      // vector repeats its last value.
      float d = a[i] - b[i];
      s += d * d / weights[i];
    }
  }
  return s;
}

float Vector::cosineSimilarity(int n, const Vector& a, const Vector& b) {
  n = shortest(n, a, b);
  float aa = 0.0f, bb = 0.0f, ab = 0.0f;
  for (int i = 0; i < n; ++i) {
    aa += a.values[i] * a.values[i];
    bb += b.values[i] * b.values[i];
    ab += a.values[i] * b.values[i];
  }
  float d = std::sqrt(aa) * std::sqrt(bb);
  // With a zero vector the product of norms is 0, so the plain dot product is returned instead of
  // dividing by it.
  return d > 0.0f ? ab / d : ab;
}

float Vector::cosineDistance(float cosine) {
  // Rounding takes the cosine of a vector with itself a step above 1.
  return std::max((1.0f - cosine) * 0.5f, 0.0f);
}

float Vector::metricDistance(const Vector& p, int flags, const Vector& q, int n, int metric) {
  n = shortest(n, p, q);
  if (n <= 0) return -1.0f;
  const int normalize = flags > 0 ? 1 : 0;
  switch (metric) {
    case 1: {
      float d = cityBlockDistance(n, q, p, normalize);
      return flags < 0 ? d / static_cast<float>(n) : d;
    }
    case 2:
      return maxAbsDistance(p, q, n, normalize);
    case 3: {
      // p holds n means followed by n variances; a shorter p repeats its last
      // value as the element access rule says rather than reading past it.
      float d;
      // The product is taken in 64 bits because 2 * n can overflow an int.
      if (p.length >= 2 * static_cast<int64_t>(n)) {
        d = varianceWeightedDistance(q, p, p.values + n, n);
      } else {
        try {
          std::vector<float> weights(static_cast<size_t>(n));
          // With n = 3 and five values in p, the weights are p[3], p[4] and p[4] again.
          for (int i = 0; i < n; ++i) weights[i] = p[n + i];
          d = varianceWeightedDistance(q, p, weights.data(), n);
        } catch (const std::bad_alloc&) {
          return -1.0f;
        }
      }
      // Normalising is not applied to this metric; a negative flags takes the square root instead
      // of a mean.
      return flags < 0 ? std::sqrt(d) : d;
    }
    case 4:
      // The order matters, as this divergence is not symmetric: q supplies the weights and p the
      // reference shares.
      return klDivergence(q, p, n, normalize);
    case 7:
      return cosineDistance(cosineSimilarity(n, q, p));
    case 8: {
      float d = chiSquareDistance(p, q, n, normalize);
      return flags < 0 ? d / static_cast<float>(n) : d;
    }
    default: {
      float d = squaredEuclideanDistance(p, q, n, normalize);
      // Differences 3 and 4 give 25, or the square root of 25 / 2, about 3.54, in the mean form.
      return flags < 0 ? std::sqrt(d / static_cast<float>(n)) : d;
    }
  }
}

}  // namespace orlix
