#include <algorithm>
#include <cmath>

#include "analysis/svm/svm.h"

namespace orlix {
namespace {

// The products and distances run over contiguous doubles with partial sums
// kept by index (index i adds into sum i mod 4), which lets the compiler use
// vector registers without reassociating anything itself. Because a term
// always lands in the same partial sum, a vector's trailing zeros (which the
// model text leaves out) change no result: a saved and reloaded model gives
// bit-identical values. Prediction spends nearly all its time here.
constexpr int kLanes = 4;

double total(const double* s) { return (s[0] + s[1]) + (s[2] + s[3]); }

double dotRange(const double* a, const double* b, int n) {
  double s[kLanes] = {0, 0, 0, 0};
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    s[0] += a[i] * b[i];
    s[1] += a[i + 1] * b[i + 1];
    s[2] += a[i + 2] * b[i + 2];
    s[3] += a[i + 3] * b[i + 3];
  }
  for (; i < n; ++i) s[i % kLanes] += a[i] * b[i];
  return total(s);
}

// Adds the squares (or the values) of a[from .. to) into their lanes.
void addTail(double* s, const double* a, int from, int to, bool squared) {
  for (int i = from; i < to; ++i) s[i % kLanes] += squared ? a[i] * a[i] : a[i];
}

void squaredDifferenceRange(double* s, const double* a, const double* b, int n) {
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const double d0 = a[i] - b[i];
    const double d1 = a[i + 1] - b[i + 1];
    const double d2 = a[i + 2] - b[i + 2];
    const double d3 = a[i + 3] - b[i + 3];
    s[0] += d0 * d0;
    s[1] += d1 * d1;
    s[2] += d2 * d2;
    s[3] += d3 * d3;
  }
  for (; i < n; ++i) {
    const double d = a[i] - b[i];
    s[i % kLanes] += d * d;
  }
}

// Terms whose sum a + b is 0 add nothing: they get a difference of 0 and a
// divider of 1, which keeps the loop free of branches.
inline double chiTerm(double a, double b) {
  const double p = a + b;
  const double d = p != 0 ? a - b : 0;
  return d * d / (p != 0 ? p : 1);
}

void chiSquareRange(double* s, const double* a, const double* b, int n) {
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    s[0] += chiTerm(a[i], b[i]);
    s[1] += chiTerm(a[i + 1], b[i + 1]);
    s[2] += chiTerm(a[i + 2], b[i + 2]);
    s[3] += chiTerm(a[i + 3], b[i + 3]);
  }
  for (; i < n; ++i) s[i % kLanes] += chiTerm(a[i], b[i]);
}

int usable(const svm_node& v) { return v.values != nullptr && v.length > 0 ? v.length : 0; }

}  // namespace

double svmDot(const svm_node& x, const svm_node& y) {
  const int n = std::min(usable(x), usable(y));
  return n > 0 ? dotRange(x.values, y.values, n) : 0.0;
}

double svmSquaredDistance(const svm_node& x, const svm_node& y) {
  const int nx = usable(x), ny = usable(y);
  const int n = std::min(nx, ny);
  double s[kLanes] = {0, 0, 0, 0};
  if (n > 0) squaredDifferenceRange(s, x.values, y.values, n);
  if (nx > n) addTail(s, x.values, n, nx, true);
  if (ny > n) addTail(s, y.values, n, ny, true);
  return total(s);
}

double svmChiSquareDistance(const svm_node& x, const svm_node& y) {
  const int nx = usable(x), ny = usable(y);
  const int n = std::min(nx, ny);
  double s[kLanes] = {0, 0, 0, 0};
  if (n > 0) chiSquareRange(s, x.values, y.values, n);
  if (nx > n) addTail(s, x.values, n, nx, false);
  if (ny > n) addTail(s, y.values, n, ny, false);
  return total(s);
}

namespace {

double power(double base, int times) {
  double result = 1.0;
  for (int t = times; t > 0; t /= 2) {
    if (t % 2 == 1) result *= base;
    base *= base;
  }
  return result;
}

}  // namespace

double Kernel::k_function(const svm_node& x, const svm_node& y, const svm_parameter& param) {
  switch (param.kernel_type) {
    case LINEAR:
      return svmDot(x, y);
    case POLY:
      return power(param.gamma * svmDot(x, y) + param.coef0, param.degree);
    case RBF:
      return std::exp(-param.gamma * svmSquaredDistance(x, y));
    case CHI2:
      return std::exp(-param.gamma * svmChiSquareDistance(x, y));
    case PRECOMPUTED: {
      // The column comes from the model: it must name a value of this row.
      if (usable(y) == 0 || usable(x) == 0) return 0.0;
      const double column = y.values[0];
      if (!std::isfinite(column) || column < 0 || column >= x.length) return 0.0;
      return x.values[static_cast<int>(column)];
    }
    default:
      return 0.0;
  }
}

const char* svmTypeName(int type) {
  static const char* const names[] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};
  return type >= 0 && type < 5 ? names[type] : nullptr;
}

const char* svmKernelName(int type) {
  static const char* const names[] = {"linear", "polynomial", "rbf", "sigmoid", "precomputed"};
  return type >= 0 && type < 5 ? names[type] : nullptr;
}

}  // namespace orlix
