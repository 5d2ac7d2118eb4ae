/*
 * Applies a model to one sample. One-class and regression models give a single weighted kernel
 * sum; the other types compute one decision value per pair of classes and let the pairs vote for a
 * label. Probabilities build on the same decision values: each is turned into a pairwise
 * probability, and these are then merged into one distribution over the classes. Missing
 * coefficients and rho values count as 0, so a partly filled model is not read past its ends.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/svm/svm.h"

namespace orlix {
namespace {

bool isClassification(const svm_model* model) {
  const int t = model->param.svm_type;
  return t == C_SVC || t == NU_SVC;
}

bool oneValue(const svm_model* model) {
  const int t = model->param.svm_type;
  return t == ONE_CLASS || t == EPSILON_SVR || t == NU_SVR;
}

// The model's support vectors actually present (a model is built whole, but
// a caller may hand a half-filled one).
int supportVectorCount(const svm_model* model) {
  return std::min<int>(model->total_sv, static_cast<int>(model->SV.size()));
}

double coefficient(const svm_model* model, int row, int k) {
  if (row < 0 || row >= static_cast<int>(model->sv_coef.size())) return 0.0;
  const std::vector<double>& coef = model->sv_coef[static_cast<size_t>(row)];
  return k < static_cast<int>(coef.size()) ? coef[static_cast<size_t>(k)] : 0.0;
}

double rhoAt(const svm_model* model, size_t p) { return p < model->rho.size() ? model->rho[p] : 0.0; }

}  // namespace

int svm_get_nr_class(const svm_model* model) { return model ? model->nr_class : 0; }

int svm_decision_count(const svm_model* model) {
  if (!model) return 0;
  if (oneValue(model)) return 1;
  // 64-bit, because the product overflows an int from 46342 classes on, before it is halved.
  const int64_t k = model->nr_class;
  return k > 1 ? static_cast<int>(k * (k - 1) / 2) : 0;
}

double svm_predict_values(const svm_model* model, const svm_node* x, double* dec_values) {
  if (!model || !x || !dec_values) return 0.0;
  const int l = supportVectorCount(model);
  if (oneValue(model)) {
    double sum = 0;
    for (int k = 0; k < l; ++k) {
      sum += coefficient(model, 0, k) * Kernel::k_function(*x, model->SV[static_cast<size_t>(k)], model->param);
    }
    sum -= rhoAt(model, 0);
    dec_values[0] = sum;
    if (model->param.svm_type == ONE_CLASS) return sum > 0 ? 1 : -1;
    return sum;
  }

  const int nr_class = model->nr_class;
  if (nr_class < 1 || model->nr_sv.size() < static_cast<size_t>(nr_class) ||
      model->label.size() < static_cast<size_t>(nr_class)) {
    return 0.0;
  }
  // Each kernel value is computed once and shared by the nr_class - 1 pairs its support vector
  // takes part in.
  std::vector<double> kvalue(static_cast<size_t>(l));
  for (int k = 0; k < l; ++k) kvalue[static_cast<size_t>(k)] = Kernel::k_function(*x, model->SV[static_cast<size_t>(k)], model->param);

  // Support vectors lie grouped by class: nr_sv of 3, 2, 4 gives starts 0, 3, 5.
  std::vector<int> start(static_cast<size_t>(nr_class));
  for (int i = 1; i < nr_class; ++i) start[static_cast<size_t>(i)] = start[static_cast<size_t>(i - 1)] + model->nr_sv[static_cast<size_t>(i - 1)];
  std::vector<int> vote(static_cast<size_t>(nr_class), 0);

  // Pairs run (0,1), (0,2), (1,2), and rho, probA, probB and dec_values share this order.
  size_t p = 0;
  for (int i = 0; i < nr_class; ++i) {
    for (int j = i + 1; j < nr_class; ++j, ++p) {
      // A support vector has one coefficient per other class, with its own class skipped. For pair
      // (0,2), class 0 therefore reads row 1 and class 2 reads row 0.
      double sum = 0;
      const int si = start[static_cast<size_t>(i)], sj = start[static_cast<size_t>(j)];
      const int ci = model->nr_sv[static_cast<size_t>(i)], cj = model->nr_sv[static_cast<size_t>(j)];
      // The reader guarantees si + ci <= l; a hand-built model is cut to l.
      for (int k = 0; k < ci && si + k < l; ++k) sum += coefficient(model, j - 1, si + k) * kvalue[static_cast<size_t>(si + k)];
      for (int k = 0; k < cj && sj + k < l; ++k) sum += coefficient(model, i, sj + k) * kvalue[static_cast<size_t>(sj + k)];
      sum -= rhoAt(model, p);
      dec_values[p] = sum;
      ++vote[static_cast<size_t>(sum > 0 ? i : j)];
    }
  }
  // On equal votes the class that comes first wins.
  int best = 0;
  for (int i = 1; i < nr_class; ++i) {
    if (vote[static_cast<size_t>(i)] > vote[static_cast<size_t>(best)]) best = i;
  }
  return model->label[static_cast<size_t>(best)];
}

double svm_predict(const svm_model* model, const svm_node* x) {
  if (!model) return 0.0;
  // At least one slot, even for a model of one class: an empty vector may give a null pointer, and
  // svm_predict_values would then return 0 instead of the label.
  std::vector<double> dec(static_cast<size_t>(std::max(1, svm_decision_count(model))));
  return svm_predict_values(model, x, dec.data());
}

// Computes 1 / (1 + exp(A * value + B)). With A = -1, B = 0 and value 2 this is about 0.88.
double sigmoid_predict(double decision_value, double A, double B) {
  const double fApB = decision_value * A + B;
  // The two forms avoid overflow of exp on either side.
  if (fApB >= 0) return std::exp(-fApB) / (1.0 + std::exp(-fApB));
  return 1.0 / (1 + std::exp(fApB));
}

// Finds p summing to 1 that minimises the squares of r[j][i] * p[i] - r[i][j] * p[j] over all
// pairs. For two classes with r[0][1] = 0.8 the answer is 0.8 and 0.2. If the iterations run out,
// the last estimate stands.
void multiclass_probability(int k, const std::vector<std::vector<double>>& r, double* p) {
  const int max_iter = std::max(100, k);
  std::vector<std::vector<double>> Q(static_cast<size_t>(k), std::vector<double>(static_cast<size_t>(k)));
  std::vector<double> Qp(static_cast<size_t>(k));
  const double eps = 0.005 / k;
  for (int t = 0; t < k; ++t) {
    p[t] = 1.0 / k;
    Q[t][t] = 0;
    for (int j = 0; j < t; ++j) {
      Q[t][t] += r[j][t] * r[j][t];
      Q[t][j] = Q[j][t];
    }
    for (int j = t + 1; j < k; ++j) {
      Q[t][t] += r[j][t] * r[j][t];
      Q[t][j] = -r[j][t] * r[t][j];
    }
  }
  for (int iter = 0; iter < max_iter; ++iter) {
    double pQp = 0;
    for (int t = 0; t < k; ++t) {
      Qp[t] = 0;
      for (int j = 0; j < k; ++j) Qp[t] += Q[t][j] * p[j];
      pQp += p[t] * Qp[t];
    }
    double max_error = 0;
    for (int t = 0; t < k; ++t) max_error = std::max(max_error, std::fabs(Qp[t] - pQp));
    if (max_error < eps) break;
    for (int t = 0; t < k; ++t) {
      // Divides by a sum of squared probabilities, so the entries of r must not all be 0; the
      // caller's lower limit of 1e-7 ensures that.
      const double diff = (-Qp[t] + pQp) / Q[t][t];
      p[t] += diff;
      // Must come before the loop, which overwrites the old Qp[t] used here. Dividing by 1 + diff
      // keeps the sum of p at 1.
      pQp = (pQp + diff * (diff * Q[t][t] + 2 * Qp[t])) / (1 + diff) / (1 + diff);
      for (int j = 0; j < k; ++j) {
        Qp[j] = (Qp[j] + diff * Q[t][j]) / (1 + diff);
        p[j] /= (1 + diff);
      }
    }
  }
}

double svm_predict_probability(const svm_model* model, const svm_node* x, double* prob_estimates) {
  if (!model) return 0.0;
  const int nr_class = model->nr_class;
  const size_t pairs = static_cast<size_t>(svm_decision_count(model));
  // Falls back to the plain label and leaves prob_estimates untouched.
  if (!isClassification(model) || nr_class < 2 || model->probA.size() < pairs || model->probB.size() < pairs ||
      !prob_estimates) {
    return svm_predict(model, x);
  }
  std::vector<double> dec(pairs);
  svm_predict_values(model, x, dec.data());
  const double min_prob = 1e-7;
  std::vector<std::vector<double>> pairwise(static_cast<size_t>(nr_class), std::vector<double>(static_cast<size_t>(nr_class)));
  size_t k = 0;
  for (int i = 0; i < nr_class; ++i) {
    for (int j = i + 1; j < nr_class; ++j, ++k) {
      pairwise[i][j] = std::min(std::max(sigmoid_predict(dec[k], model->probA[k], model->probB[k]), min_prob), 1 - min_prob);
      pairwise[j][i] = 1 - pairwise[i][j];
    }
  }
  multiclass_probability(nr_class, pairwise, prob_estimates);
  // The most probable class can differ from the one svm_predict picks by votes.
  int best = 0;
  for (int i = 1; i < nr_class; ++i) {
    if (prob_estimates[i] > prob_estimates[best]) best = i;
  }
  return model->label.size() > static_cast<size_t>(best) ? model->label[static_cast<size_t>(best)] : 0.0;
}

}  // namespace orlix
