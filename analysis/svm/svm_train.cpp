/*
 * Turns labelled vectors into a trained model by setting up a quadratic program for one of five
 * SVM formulations and handing it to Solver or Solver_NU. svm_train checks the problem, then
 * solves a single program for regression and one-class, or one per pair of classes, merging the
 * pairs' support vectors into a shared list. When probabilities are asked for, helpers first train
 * sub-models on folds with the flag cleared, so svm_train is re-entered one level deep. Vector
 * nodes are copied but their values stay the caller's until svm_own_support_vectors runs. Shuffles
 * draw from drawRandom, so the order of calls shapes the folds.
 */
#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

#include "analysis/svm/svm.h"
#include "analysis/svm/svm_solver.h"
#include "platform/msvc_random.h"

namespace orlix {
namespace {

using svm_internal::ONE_CLASS_Q;
using svm_internal::schar;
using svm_internal::SolutionInfo;
using svm_internal::Solver;
using svm_internal::Solver_NU;
using svm_internal::SVC_Q;
using svm_internal::SVR_Q;

// A class label as the training uses it: the whole-number part.
int classOf(double y) { return static_cast<int>(y); }

bool isClassification(int type) { return type == C_SVC || type == NU_SVC; }

// A sub-problem over vectors of another problem, owning only its arrays.
struct SubProblem {
  std::vector<double> y;
  std::vector<svm_node> x;
  // The view points into the two vectors, so a later add, which may reallocate them, or the end of
  // this object leaves it dangling. Build it after the last add.
  svm_problem view() {
    svm_problem p;
    p.l = static_cast<int32_t>(x.size());
    p.y = y.data();
    p.x = x.data();
    return p;
  }
  // Copies the node but not the values it points to, which must outlive the sub-problem.
  void add(const svm_node& node, double label) {
    x.push_back(node);
    y.push_back(label);
  }
};

struct DecisionFunction {
  // One signed coefficient per training vector: alpha times its label for classification, the
  // difference of the paired variables for regression. Zero means the vector is no support vector.
  std::vector<double> alpha;
  double rho = 0;
  int64_t iterations = 0;
  // False when no usable solution exists; svm_train then returns null instead of a model.
  bool ok = true;
};

// ---- The five formulations --------------------------------------------------------

void solve_c_svc(const svm_problem& prob, const svm_parameter& param, double* alpha, SolutionInfo& si, double Cp,
                 double Cn) {
  const int l = prob.l;
  // The linear term of -1 makes the minimised objective 0.5 a'Qa minus the sum of the alphas.
  std::vector<double> minus_ones(static_cast<size_t>(l), -1.0);
  std::vector<schar> y(static_cast<size_t>(l));
  for (int i = 0; i < l; ++i) {
    // All zeros is a feasible start: it lies within the bounds and fixes y'a at 0, which the
    // solver then preserves.
    alpha[i] = 0;
    y[static_cast<size_t>(i)] = prob.y[i] > 0 ? +1 : -1;
  }
  Solver s;
  // The temporary SVC_Q lives until the end of this full expression, so the pointer the solver
  // holds to it is valid throughout Solve.
  s.Solve(l, SVC_Q(prob, param, y.data()), minus_ones.data(), y.data(), alpha, Cp, Cn, param.eps, &si,
          param.shrinking, param.max_iter);
  // Folds the label into the coefficient, so the later steps need no separate sign array.
  for (int i = 0; i < l; ++i) alpha[i] *= y[static_cast<size_t>(i)];
}

// Solves the nu form with all bounds at 1, then rescales by r to the form in which the margin is
// 1. Returns false when that division is impossible, leaving alpha unscaled.
bool solve_nu_svc(const svm_problem& prob, const svm_parameter& param, double* alpha, SolutionInfo& si) {
  const int l = prob.l;
  const double nu = param.nu;
  std::vector<schar> y(static_cast<size_t>(l));
  for (int i = 0; i < l; ++i) y[static_cast<size_t>(i)] = prob.y[i] > 0 ? +1 : -1;
  // Both classes must start with the same alpha total, nu * l / 2. The loop hands it out greedily,
  // at most 1 per vector. With l = 10 and nu = 0.5 the total is 2.5, so the first three vectors of
  // a class get 1, 1 and 0.5 and the others 0. A class with fewer than nu * l / 2 members could
  // not take up its share, which is what the nu test in svm_check_parameter rules out.
  double sum_pos = nu * l / 2;
  double sum_neg = nu * l / 2;
  for (int i = 0; i < l; ++i) {
    if (y[static_cast<size_t>(i)] == +1) {
      alpha[i] = std::min(1.0, sum_pos);
      sum_pos -= alpha[i];
    } else {
      alpha[i] = std::min(1.0, sum_neg);
      sum_neg -= alpha[i];
    }
  }
  std::vector<double> zeros(static_cast<size_t>(l), 0.0);
  Solver_NU s;
  s.Solve(l, SVC_Q(prob, param, y.data()), zeros.data(), y.data(), alpha, 1.0, 1.0, param.eps, &si, param.shrinking,
          param.max_iter);
  // Must be read after Solve, which fills it in through si.
  const double r = si.r;
  // The coefficients are divided by r: with r = 0 they would be infinite.
  if (!(r != 0) || !std::isfinite(r)) {
    std::cerr << "nu-SVC training failed: the solution gives r = 0\n";
    return false;
  }
  // Applies the sign and the scale in one step. The terms below follow from the same scaling: rho
  // is linear in alpha, the objective quadratic, and the bound of 1 becomes 1 / r.
  for (int i = 0; i < l; ++i) alpha[i] *= y[static_cast<size_t>(i)] / r;
  si.rho /= r;
  si.obj /= (r * r);
  si.upper_bound_p = 1 / r;
  si.upper_bound_n = 1 / r;
  return true;
}

void solve_one_class(const svm_problem& prob, const svm_parameter& param, double* alpha, SolutionInfo& si) {
  const int l = prob.l;
  std::vector<double> zeros(static_cast<size_t>(l), 0.0);
  std::vector<schar> ones(static_cast<size_t>(l), 1);
  // The alphas must sum to nu * l, and with all y equal to 1 the solver keeps that sum. With l =
  // 10 and nu = 0.25, n is 2, so the start is 1, 1, 0.5 and then zeros, which sums to 2.5.
  const int n = static_cast<int>(param.nu * prob.l);  // alphas at the upper bound
  for (int i = 0; i < n; ++i) alpha[i] = 1;
  // With nu = 1, n equals l and there is no remainder; the test keeps the write inside the array.
  if (n < prob.l) alpha[n] = param.nu * prob.l - n;
  for (int i = n + 1; i < l; ++i) alpha[i] = 0;
  Solver s;
  s.Solve(l, ONE_CLASS_Q(prob, param), zeros.data(), ones.data(), alpha, 1.0, 1.0, param.eps, &si, param.shrinking,
          param.max_iter);
}

void solve_epsilon_svr(const svm_problem& prob, const svm_parameter& param, double* alpha, SolutionInfo& si) {
  const int l = prob.l;
  // Regression doubles the variables: entry i pulls the prediction for vector i up, entry i + l
  // pulls it down. SVR_Q expects exactly this layout.
  const size_t two = static_cast<size_t>(2 * l);
  std::vector<double> alpha2(two, 0.0), linear_term(two);
  std::vector<schar> y(two);
  for (int i = 0; i < l; ++i) {
    const size_t a = static_cast<size_t>(i), b = static_cast<size_t>(i + l);
    // The tube half-width p is a cost on both sides. With p = 0.1 and a target of 2 the terms are
    // -1.9 and 2.1, so raising the first variable lowers the objective and raising the second does
    // not.
    linear_term[a] = param.p - prob.y[i];
    y[a] = 1;
    linear_term[b] = param.p + prob.y[i];
    y[b] = -1;
  }
  Solver s;
  s.Solve(2 * l, SVR_Q(prob, param), linear_term.data(), y.data(), alpha2.data(), param.C, param.C, param.eps, &si,
          param.shrinking, param.max_iter);
  // The two halves collapse into one signed coefficient per vector; a vector whose halves are
  // equal drops out of the model.
  for (int i = 0; i < l; ++i) alpha[i] = alpha2[static_cast<size_t>(i)] - alpha2[static_cast<size_t>(i + l)];
}

void solve_nu_svr(const svm_problem& prob, const svm_parameter& param, double* alpha, SolutionInfo& si) {
  const int l = prob.l;
  const double C = param.C;
  const size_t two = static_cast<size_t>(2 * l);
  std::vector<double> alpha2(two), linear_term(two);
  std::vector<schar> y(two);
  // Each half of the variables starts with a total of C * nu * l / 2. With C = 1, nu = 0.5 and l =
  // 10 that is 2.5, giving the first three pairs 1, 1 and 0.5.
  double sum = C * param.nu * l / 2;
  for (int i = 0; i < l; ++i) {
    const size_t a = static_cast<size_t>(i), b = static_cast<size_t>(i + l);
    // Giving both halves the same value keeps y'a at 0, since their signs are opposite.
    alpha2[a] = alpha2[b] = std::min(sum, C);
    sum -= alpha2[a];
    // No p appears here, unlike in solve_epsilon_svr: in the nu form the tube width comes out of
    // the solution and is not an input.
    linear_term[a] = -prob.y[i];
    y[a] = 1;
    linear_term[b] = prob.y[i];
    y[b] = -1;
  }
  Solver_NU s;
  s.Solve(2 * l, SVR_Q(prob, param), linear_term.data(), y.data(), alpha2.data(), C, C, param.eps, &si,
          param.shrinking, param.max_iter);
  for (int i = 0; i < l; ++i) alpha[i] = alpha2[static_cast<size_t>(i)] - alpha2[static_cast<size_t>(i + l)];
}

// Runs the formulation that svm_type selects and gathers its result. Cp and Cn matter to C_SVC
// alone; the other types take their bounds from param.C or use 1.
DecisionFunction svm_train_one(const svm_problem& prob, const svm_parameter& param, double Cp, double Cn) {
  DecisionFunction f;
  f.alpha.assign(static_cast<size_t>(prob.l), 0.0);
  SolutionInfo si;
  switch (param.svm_type) {
    case C_SVC:
      solve_c_svc(prob, param, f.alpha.data(), si, Cp, Cn);
      break;
    case NU_SVC:
      f.ok = solve_nu_svc(prob, param, f.alpha.data(), si);
      break;
    case ONE_CLASS:
      solve_one_class(prob, param, f.alpha.data(), si);
      break;
    case EPSILON_SVR:
      solve_epsilon_svr(prob, param, f.alpha.data(), si);
      break;
    case NU_SVR:
      solve_nu_svr(prob, param, f.alpha.data(), si);
      break;
    default:
      f.ok = false;
      break;
  }
  f.rho = si.rho;
  f.iterations = si.iterations;
  return f;
}

// ---- Classes -------------------------------------------------------------------------

// Labels in order of first appearance, their counts and starts, and the
// vectors listed class by class in training order.
struct ClassGroups {
  // Class c occupies perm[start[c]] up to, but not including, perm[start[c] + count[c]], and its
  // position in label is the class index used throughout training.
  std::vector<int> label, count, start, perm;
};

// A stable counting sort by class. Labels 2, 1, 2 give label {2, 1}, count {2, 1}, start {0, 2}
// and perm {0, 2, 1}.
ClassGroups svm_group_classes(const svm_problem& prob) {
  ClassGroups g;
  const int l = prob.l;
  std::vector<int> data_label(static_cast<size_t>(l));
  for (int i = 0; i < l; ++i) {
    // The cast drops the fraction, so 1.2 and 1.9 fall into the same class. It needs a finite
    // value within int range, which svm_check_problem ensures beforehand.
    const int this_label = classOf(prob.y[i]);
    size_t j = 0;
    while (j < g.label.size() && g.label[j] != this_label) ++j;
    if (j == g.label.size()) {
      g.label.push_back(this_label);
      g.count.push_back(0);
    }
    ++g.count[j];
    data_label[static_cast<size_t>(i)] = static_cast<int>(j);
  }
  const size_t nr_class = g.label.size();
  g.start.assign(nr_class, 0);
  for (size_t i = 1; i < nr_class; ++i) g.start[i] = g.start[i - 1] + g.count[i - 1];
  g.perm.assign(static_cast<size_t>(l), 0);
  // A copy of the starts serves as the write position of each class, so g.start itself stays
  // intact.
  std::vector<int> next = g.start;
  for (int i = 0; i < l; ++i) g.perm[static_cast<size_t>(next[static_cast<size_t>(data_label[static_cast<size_t>(i)])]++)] = i;
  return g;
}

// ---- Probability fitting ---------------------------------------------------------------

// Platt's sigmoid P(y = 1 | f) = 1 / (1 + exp(A f + B)) by Newton's method
// with backtracking.
void sigmoid_train(int l, const double* dec_values, const double* labels, double& A, double& B) {
  double prior1 = 0, prior0 = 0;
  for (int i = 0; i < l; ++i) {
    if (labels[i] > 0) {
      prior1 += 1;
    } else {
      prior0 += 1;
    }
  }
  const int max_iter = 100;
  const double min_step = 1e-10;
  const double sigma = 1e-12;  // keeps the Hessian strictly positive definite
  const double eps = 1e-5;
  // The targets are pulled in from 1 and 0 so that perfectly separated data does not drive A to
  // infinity. Eight positives give 9 / 10, three negatives give 1 / 5.
  const double hiTarget = (prior1 + 1.0) / (prior1 + 2.0);
  const double loTarget = 1 / (prior0 + 2.0);
  std::vector<double> t(static_cast<size_t>(l));

  A = 0.0;
  // With A at 0 this B makes the starting probability (prior1 + 1) / (prior1 + prior0 + 2), the
  // smoothed share of positives, whatever the decision value.
  B = std::log((prior0 + 1.0) / (prior1 + 1.0));
  double fval = 0.0;
  for (int i = 0; i < l; ++i) {
    t[static_cast<size_t>(i)] = labels[i] > 0 ? hiTarget : loTarget;
    const double fApB = dec_values[i] * A + B;
    // Both branches compute the same cross-entropy. Choosing by sign keeps the argument of exp at
    // or below zero, so a large decision value cannot overflow it.
    if (fApB >= 0) {
      fval += t[static_cast<size_t>(i)] * fApB + std::log(1 + std::exp(-fApB));
    } else {
      fval += (t[static_cast<size_t>(i)] - 1) * fApB + std::log(1 + std::exp(fApB));
    }
  }
  for (int iter = 0; iter < max_iter; ++iter) {
    double h11 = sigma, h22 = sigma, h21 = 0.0, g1 = 0.0, g2 = 0.0;
    for (int i = 0; i < l; ++i) {
      const double fApB = dec_values[i] * A + B;
      double p, q;
      if (fApB >= 0) {
        // p is the modelled probability of the positive class and q is 1 - p, computed directly to
        // avoid cancellation when p is close to 1.
        p = std::exp(-fApB) / (1.0 + std::exp(-fApB));
        q = 1.0 / (1.0 + std::exp(-fApB));
      } else {
        p = 1.0 / (1.0 + std::exp(fApB));
        q = std::exp(fApB) / (1.0 + std::exp(fApB));
      }
      // p * q is the second derivative of the loss in A f + B, and t - p below is the first; the
      // sums build the Hessian and gradient in A and B.
      const double d2 = p * q;
      h11 += dec_values[i] * dec_values[i] * d2;
      h22 += d2;
      h21 += dec_values[i] * d2;
      const double d1 = t[static_cast<size_t>(i)] - p;
      g1 += dec_values[i] * d1;
      g2 += d1;
    }
    // Tested before the step, so A and B are left at the point where the gradient was found small
    // enough.
    if (std::fabs(g1) < eps && std::fabs(g2) < eps) break;

    // Solves the 2 by 2 Newton system in closed form; the sigma on the diagonal keeps the
    // determinant from vanishing when, say, all decision values are equal.
    const double det = h11 * h22 - h21 * h21;
    const double dA = -(h22 * g1 - h21 * g2) / det;
    const double dB = -(-h21 * g1 + h11 * g2) / det;
    // The slope of the loss along the step, negative for a descent direction. The acceptance test
    // below uses it to demand a real decrease and not just any change.
    const double gd = g1 * dA + g2 * dB;
    double stepsize = 1;
    // Tries the full step, then halves it: 1, 0.5, 0.25 and so on down to 2^-33, the last value
    // not below 1e-10.
    while (stepsize >= min_step) {
      const double newA = A + stepsize * dA;
      const double newB = B + stepsize * dB;
      double newf = 0.0;
      for (int i = 0; i < l; ++i) {
        const double fApB = dec_values[i] * newA + newB;
        if (fApB >= 0) {
          newf += t[static_cast<size_t>(i)] * fApB + std::log(1 + std::exp(-fApB));
        } else {
          newf += (t[static_cast<size_t>(i)] - 1) * fApB + std::log(1 + std::exp(fApB));
        }
      }
      if (newf < fval + 0.0001 * stepsize * gd) {
        A = newA;
        B = newB;
        fval = newf;
        break;
      }
      stepsize = stepsize / 2.0;
    }
    // Reached with a small step only if no trial was accepted; A and B then keep their last
    // accepted values.
    if (stepsize < min_step) break;
  }
}

// Position i swapped with a random one of i .. n - 1, for every i.
void shuffleIndices(int* perm, int n) {
  for (int i = 0; i < n; ++i) {
    // j falls in i .. n - 1, so positions already settled are not touched. The last round draws as
    // well, although n - i is 1, so a shuffle uses n draws; skipping one would shift the later
    // random sequence.
    const int j = i + drawRandom() % (n - i);
    std::swap(perm[i], perm[j]);
  }
}

// Fits the sigmoid on held-out decision values: each vector is scored by a model trained without
// its fold, since scores from a model's own training vectors would look too confident. The labels
// in prob must be +1 and -1, as svm_train builds them.
void svm_binary_svc_probability(const svm_problem& prob, const svm_parameter& param, double Cp, double Cn,
                                double& probA, double& probB) {
  const int nr_fold = 5;
  const int l = prob.l;
  std::vector<int> perm(static_cast<size_t>(l));
  std::vector<double> dec_values(static_cast<size_t>(l), 0.0);
  for (int i = 0; i < l; ++i) perm[static_cast<size_t>(i)] = i;
  shuffleIndices(perm.data(), l);
  for (int i = 0; i < nr_fold; ++i) {
    // Integer division spreads the remainder: 12 vectors give borders 0, 2, 4, 7, 9, 12. With
    // fewer than 5 vectors some folds are empty and nothing is predicted for them.
    const int begin = i * l / nr_fold;
    const int end = (i + 1) * l / nr_fold;
    SubProblem sub;
    for (int j = 0; j < l; ++j) {
      if (j >= begin && j < end) continue;
      const int k = perm[static_cast<size_t>(j)];
      sub.add(prob.x[k], prob.y[k]);
    }
    int p_count = 0, n_count = 0;
    for (double y : sub.y) {
      if (y > 0) {
        ++p_count;
      } else {
        ++n_count;
      }
    }
    // If the remaining folds hold one sign, no separating model can be trained and the held-out
    // vectors get that sign as their score. If nothing remains, as with a single vector, the score
    // stays 0.
    double fixed = 0;
    bool useFixed = true;
    if (p_count > 0 && n_count == 0) {
      fixed = 1;
    } else if (p_count == 0 && n_count > 0) {
      fixed = -1;
    } else if (p_count > 0 && n_count > 0) {
      useFixed = false;
    }
    if (!useFixed) {
      svm_parameter subparam = param;
      // Without this the sub-training would call back into this function.
      subparam.probability = 0;
      // Cp and Cn already contain the caller's C, so the base is set to 1 and they are passed as
      // class weights; otherwise C would be multiplied in twice.
      subparam.C = 1.0;
      int32_t weight_label[2] = {+1, -1};
      double weight[2] = {Cp, Cn};
      subparam.nr_weight = 2;
      // The model copies these pointers along with its parameters, so it must not outlive the two
      // local arrays. The submodel is declared after them and is destroyed first.
      subparam.weight_label = weight_label;
      subparam.weight = weight;
      const svm_problem view = sub.view();
      std::unique_ptr<svm_model> submodel = svm_train(&view, &subparam);
      for (int j = begin; j < end; ++j) {
        const int k = perm[static_cast<size_t>(j)];
        double& dec = dec_values[static_cast<size_t>(k)];
        // A fold whose training failed contributes neutral scores of 0 and does not abort the
        // whole fit.
        if (!submodel || submodel->label.empty()) {
          dec = 0;
          continue;
        }
        // Two classes make a single pair, so one double is enough room for the result.
        svm_predict_values(submodel.get(), &prob.x[k], &dec);
        // Keeps the +1 / -1 order whichever label the sub-model met first.
        dec *= submodel->label[0];
      }
    } else {
      for (int j = begin; j < end; ++j) dec_values[static_cast<size_t>(perm[static_cast<size_t>(j)])] = fixed;
    }
  }
  sigmoid_train(l, dec_values.data(), prob.y, probA, probB);
}

// The Laplace scale of the residuals of a 5-fold cross-validation.
double svm_svr_probability(const svm_problem& prob, const svm_parameter& param) {
  const int nr_fold = 5;
  const int l = prob.l;
  std::vector<double> ymv(static_cast<size_t>(l), 0.0);
  svm_parameter newparam = param;
  // svm_cross_validation calls svm_train with these parameters; leaving the flag set would lead
  // back here without end.
  newparam.probability = 0;
  // A failed cross-validation, for instance with fewer than 2 vectors, yields a scale of 0 and
  // lets the main training go on.
  if (svm_cross_validation(&prob, &newparam, nr_fold, ymv.data()) != 0) return 0.0;
  double mae = 0;
  for (int i = 0; i < l; ++i) {
    ymv[static_cast<size_t>(i)] = prob.y[i] - ymv[static_cast<size_t>(i)];
    mae += std::fabs(ymv[static_cast<size_t>(i)]);
  }
  mae /= l;
  // The standard deviation of a Laplace distribution is the square root of 2 times its mean
  // absolute error.
  const double std = std::sqrt(2 * mae * mae);
  int count = 0;
  mae = 0;
  for (int i = 0; i < l; ++i) {
    // Residuals beyond five deviations are left out of the second mean so that a few outliers do
    // not inflate the scale. A first mean of 1 puts the limit near 7.07.
    if (std::fabs(ymv[static_cast<size_t>(i)]) > 5 * std) {
      ++count;
    } else {
      mae += std::fabs(ymv[static_cast<size_t>(i)]);
    }
  }
  return count < l ? mae / (l - count) : 0.0;
}

// An empty vector passes, while a positive length without values is refused. The later checks rely
// on this when they read values without testing the pointer.
bool finiteNode(const svm_node& x) {
  if (x.length <= 0) return true;
  if (!x.values) return false;
  for (int k = 0; k < x.length; ++k) {
    if (!std::isfinite(x.values[k])) return false;
  }
  return true;
}

}  // namespace

// ---- Checks ------------------------------------------------------------------------------

const char* svm_check_parameter(const svm_problem* prob, const svm_parameter* param) {
  // Returns the message of the first rule broken, or null when all hold. The problem may be null,
  // which skips just the nu feasibility test. svm_train does not call this check itself, so it
  // belongs before training.
  if (!param) return "unknown svm type";
  const int svm_type = param->svm_type;
  // The range tests here and on the kernel type rely on the enumerators at the two ends being the
  // lowest and highest; a new type must be numbered between them.
  if (svm_type < C_SVC || svm_type > NU_SVR) return "unknown svm type";
  if (param->kernel_type < LINEAR || param->kernel_type > PRECOMPUTED) return "unknown kernel type";
  if (param->degree < 0) return "degree of polynomial kernel < 0";
  // Written so that a value that is not a number is refused too.
  if (!(param->cache_size > 0)) return "cache_size <= 0";
  if (!(param->eps > 0)) return "eps <= 0";
  if ((svm_type == C_SVC || svm_type == EPSILON_SVR || svm_type == NU_SVR) && !(param->C > 0)) return "C <= 0";
  if ((svm_type == NU_SVC || svm_type == ONE_CLASS || svm_type == NU_SVR) && (!(param->nu > 0) || param->nu > 1)) {
    return "nu <= 0 or nu > 1";
  }
  if (svm_type == EPSILON_SVR && !(param->p >= 0)) return "p < 0";
  if (param->shrinking != 0 && param->shrinking != 1) return "shrinking != 0 and shrinking != 1";
  if (param->probability != 0 && param->probability != 1) return "probability != 0 and probability != 1";
  if (param->probability == 1 && svm_type == ONE_CLASS) return "one-class SVM probability output not supported yet";
  // For each pair of classes, the start in solve_nu_svc must place nu * (n1 + n2) / 2 in either
  // class at no more than 1 per vector. Classes of 10 and 2 with nu = 0.5 would need 3 from the
  // smaller one and are refused; nu = 0.3 needs 1.8 and passes.
  if (svm_type == NU_SVC && prob && prob->y && prob->l > 0) {
    std::vector<int> label, count;
    for (int i = 0; i < prob->l; ++i) {
      if (!std::isfinite(prob->y[i])) continue;  // the problem check refuses it
      const int this_label = classOf(prob->y[i]);
      size_t j = 0;
      while (j < label.size() && label[j] != this_label) ++j;
      if (j == label.size()) {
        label.push_back(this_label);
        count.push_back(0);
      }
      ++count[j];
    }
    for (size_t i = 0; i < count.size(); ++i) {
      const int n1 = count[i];
      for (size_t j = i + 1; j < count.size(); ++j) {
        const int n2 = count[j];
        if (param->nu * (n1 + n2) / 2 > std::min(n1, n2)) return "specified nu is infeasible";
      }
    }
  }
  return nullptr;
}

const char* svm_check_problem(const svm_problem* prob, const svm_parameter* param) {
  if (!prob || (prob->l > 0 && (!prob->x || !prob->y))) return "empty training data";
  // An empty problem is not an error here; svm_train and svm_cross_validation refuse it with
  // messages of their own.
  if (prob->l <= 0) return nullptr;
  const bool classes = param && isClassification(param->svm_type);
  for (int i = 0; i < prob->l; ++i) {
    // The range test on class labels allows for the later cast cutting off the fraction:
    // -2147483648.5 still becomes the smallest int32, so the limit lies one whole step below it.
    const double y = prob->y[i];
    if (!std::isfinite(y)) return "a label or target is not a finite number";
    // Class labels are taken as int32.
    if (classes && (y <= -2147483649.0 || y >= 2147483648.0)) return "a class label lies outside the int32 range";
  }
  // Has to come before the kernel-specific loops, which read the values without a null test.
  for (int i = 0; i < prob->l; ++i) {
    if (!finiteNode(prob->x[i])) return "a feature value is not a finite number";
  }
  if (param && param->kernel_type == CHI2) {
    for (int i = 0; i < prob->l; ++i) {
      const svm_node& x = prob->x[i];
      for (int k = 0; k < x.length; ++k) {
        if (x.values[k] < 0) return "negative features for chi2 kernel";
      }
    }
  }
  if (param && param->kernel_type == PRECOMPUTED) {
    // Each vector's first value names a column that every row must hold.
    int shortest = prob->x[0].length;
    // The shortest row sets the limit because any row may be looked up at any vector's column.
    for (int i = 1; i < prob->l; ++i) shortest = std::min(shortest, prob->x[i].length);
    for (int i = 0; i < prob->l; ++i) {
      const svm_node& x = prob->x[i];
      // The length is tested first so that an empty vector's first value is not read. If the
      // shortest row has 5 entries, first values from 0 up to but not including 5 pass.
      if (x.length < 1 || !(x.values[0] >= 0) || x.values[0] >= shortest) {
        return "a precomputed kernel column lies outside a row";
      }
    }
  }
  return nullptr;
}

// Detaches the weight arrays without freeing them; their memory stays with whoever set them.
void svm_destroy_param(svm_parameter* param) {
  if (!param) return;
  param->weight_label = nullptr;
  param->weight = nullptr;
  param->nr_weight = 0;
}

// Copies the support vectors' values into one buffer inside the model and repoints the nodes, so
// that the training data may go away. A second call returns at once.
void svm_own_support_vectors(svm_model& model) {
  if (model.free_sv == 1) return;
  size_t total = 0;
  for (const svm_node& n : model.SV) total += static_cast<size_t>(std::max(n.length, 0));
  std::vector<double> values;
  values.reserve(total);
  // Positions are kept as offsets and turned into pointers once the buffer has its final place in
  // the model.
  std::vector<size_t> offsets;
  offsets.reserve(model.SV.size());
  for (const svm_node& n : model.SV) {
    offsets.push_back(values.size());
    if (n.length > 0 && n.values) values.insert(values.end(), n.values, n.values + n.length);
  }
  model.sv_values = std::move(values);
  for (size_t k = 0; k < model.SV.size(); ++k) {
    svm_node& n = model.SV[k];
    if (n.length > 0 && n.values) {
      n.values = model.sv_values.data() + offsets[k];
    } else {
      // A node without usable values becomes a consistent empty one, so length and pointer agree.
      n.values = nullptr;
      n.length = 0;
    }
  }
  model.free_sv = 1;
}

// ---- Training -----------------------------------------------------------------------------

std::unique_ptr<svm_model> svm_train(const svm_problem* prob, const svm_parameter* param) {
  auto model = std::make_unique<svm_model>();
  model->param = *param;
  // Marks the SV nodes as pointing into the caller's values, which must live as long as the model
  // unless svm_own_support_vectors is called.
  model->free_sv = 0;
  if (const char* error = svm_check_problem(prob, param)) {
    std::cerr << error << "\n";
    return nullptr;
  }
  if (prob->l <= 0) {
    std::cerr << "empty training data\n";
    return nullptr;
  }
  const int l = prob->l;

  if (param->svm_type == ONE_CLASS || param->svm_type == EPSILON_SVR || param->svm_type == NU_SVR) {
    model->nr_class = 2;
    if (param->probability && (param->svm_type == EPSILON_SVR || param->svm_type == NU_SVR)) {
      // For regression probA holds a single Laplace scale, not a sigmoid slope. The
      // cross-validation behind it runs before the main training and draws random numbers.
      model->probA.assign(1, svm_svr_probability(*prob, *param));
    }
    DecisionFunction f = svm_train_one(*prob, *param, 0, 0);
    if (!f.ok) return nullptr;
    model->rho.assign(1, f.rho);
    model->iterations.assign(1, f.iterations);
    model->sv_coef.assign(1, {});
    for (int i = 0; i < l; ++i) {
      // Vectors with a coefficient of exactly zero add nothing to the decision function and are
      // dropped.
      if (std::fabs(f.alpha[static_cast<size_t>(i)]) > 0) {
        model->SV.push_back(prob->x[i]);
        model->sv_coef[0].push_back(f.alpha[static_cast<size_t>(i)]);
      }
    }
    model->total_sv = static_cast<int32_t>(model->SV.size());
    return model;
  }

  // Classification.
  const ClassGroups g = svm_group_classes(*prob);
  const int nr_class = static_cast<int>(g.label.size());
  std::vector<svm_node> x(static_cast<size_t>(l));
  // Regrouping puts class c at x[start[c]] onward. The positions used by nonzero and by the
  // support vector order below refer to this array, not to the caller's.
  for (int i = 0; i < l; ++i) x[static_cast<size_t>(i)] = prob->x[g.perm[static_cast<size_t>(i)]];

  std::vector<double> weighted_C(static_cast<size_t>(nr_class), param->C);
  if (param->weight_label && param->weight) {
    for (int i = 0; i < param->nr_weight; ++i) {
      // A weight for an unknown label brings a warning and is ignored; a label listed twice has
      // both weights multiplied in.
      int j = 0;
      while (j < nr_class && param->weight_label[i] != g.label[static_cast<size_t>(j)]) ++j;
      if (j == nr_class) {
        std::cerr << "warning: class label " << param->weight_label[i] << " specified in weight is not found\n";
      } else {
        weighted_C[static_cast<size_t>(j)] *= param->weight[i];
      }
    }
  }

  // One model per unordered pair: 4 classes give 6. A single class gives 0, so the loops below do
  // nothing and the model ends up without support vectors.
  const int pairs = nr_class * (nr_class - 1) / 2;
  // Set when at least one pair uses the vector; it is then stored once and shared by all pairs of
  // its class.
  std::vector<bool> nonzero(static_cast<size_t>(l), false);
  std::vector<DecisionFunction> f(static_cast<size_t>(pairs));
  if (param->probability) {
    model->probA.assign(static_cast<size_t>(pairs), 0.0);
    model->probB.assign(static_cast<size_t>(pairs), 0.0);
  }
  // Numbers the pairs (0,1), (0,2) .. (1,2) and so on. The assembly loop further down must walk
  // them in the same order, as rho, probA and probB are indexed by it.
  int p = 0;
  for (int i = 0; i < nr_class; ++i) {
    for (int j = i + 1; j < nr_class; ++j, ++p) {
      const int si = g.start[static_cast<size_t>(i)], sj = g.start[static_cast<size_t>(j)];
      const int ci = g.count[static_cast<size_t>(i)], cj = g.count[static_cast<size_t>(j)];
      SubProblem sub;
      // The earlier class is +1 and comes first, so alpha[0, ci) belongs to class i and alpha[ci,
      // ci + cj) to class j.
      for (int k = 0; k < ci; ++k) sub.add(x[static_cast<size_t>(si + k)], +1);
      for (int k = 0; k < cj; ++k) sub.add(x[static_cast<size_t>(sj + k)], -1);
      const svm_problem view = sub.view();
      if (param->probability) {
        svm_binary_svc_probability(view, *param, weighted_C[static_cast<size_t>(i)],
                                   weighted_C[static_cast<size_t>(j)], model->probA[static_cast<size_t>(p)],
                                   model->probB[static_cast<size_t>(p)]);
      }
      f[static_cast<size_t>(p)] =
          svm_train_one(view, *param, weighted_C[static_cast<size_t>(i)], weighted_C[static_cast<size_t>(j)]);
      if (!f[static_cast<size_t>(p)].ok) return nullptr;
      const std::vector<double>& alpha = f[static_cast<size_t>(p)].alpha;
      for (int k = 0; k < ci; ++k) {
        if (std::fabs(alpha[static_cast<size_t>(k)]) > 0) nonzero[static_cast<size_t>(si + k)] = true;
      }
      for (int k = 0; k < cj; ++k) {
        if (std::fabs(alpha[static_cast<size_t>(ci + k)]) > 0) nonzero[static_cast<size_t>(sj + k)] = true;
      }
    }
  }

  model->nr_class = nr_class;
  model->label = std::vector<int32_t>(g.label.begin(), g.label.end());
  model->rho.resize(static_cast<size_t>(pairs));
  model->iterations.resize(static_cast<size_t>(pairs));
  for (int k = 0; k < pairs; ++k) {
    model->rho[static_cast<size_t>(k)] = f[static_cast<size_t>(k)].rho;
    model->iterations[static_cast<size_t>(k)] = f[static_cast<size_t>(k)].iterations;
  }
  std::vector<int> nz_count(static_cast<size_t>(nr_class), 0);
  model->nr_sv.assign(static_cast<size_t>(nr_class), 0);
  for (int i = 0; i < nr_class; ++i) {
    for (int j = 0; j < g.count[static_cast<size_t>(i)]; ++j) {
      if (nonzero[static_cast<size_t>(g.start[static_cast<size_t>(i)] + j)]) ++nz_count[static_cast<size_t>(i)];
    }
    model->nr_sv[static_cast<size_t>(i)] = nz_count[static_cast<size_t>(i)];
  }
  // x is grouped by class, so SV comes out class by class too, which the block starts in nz_start
  // depend on.
  for (int i = 0; i < l; ++i) {
    if (nonzero[static_cast<size_t>(i)]) model->SV.push_back(x[static_cast<size_t>(i)]);
  }
  const int total_sv = static_cast<int>(model->SV.size());
  model->total_sv = total_sv;
  std::vector<int> nz_start(static_cast<size_t>(nr_class), 0);
  for (int i = 1; i < nr_class; ++i) nz_start[static_cast<size_t>(i)] = nz_start[static_cast<size_t>(i - 1)] + nz_count[static_cast<size_t>(i - 1)];
  // A support vector takes part in nr_class - 1 pairs, so it has one coefficient per opposing
  // class; entries not written below stay 0.
  model->sv_coef.assign(static_cast<size_t>(std::max(nr_class - 1, 0)), std::vector<double>(static_cast<size_t>(total_sv), 0.0));
  p = 0;
  for (int i = 0; i < nr_class; ++i) {
    for (int j = i + 1; j < nr_class; ++j, ++p) {
      // Pair (i, j): class i's coefficients go to row j - 1, class j's to row i.
      const int si = g.start[static_cast<size_t>(i)], sj = g.start[static_cast<size_t>(j)];
      const int ci = g.count[static_cast<size_t>(i)], cj = g.count[static_cast<size_t>(j)];
      const std::vector<double>& alpha = f[static_cast<size_t>(p)].alpha;
      // q advances for every vector that is a support vector in some pair, even if its alpha in
      // this pair is 0. That keeps the columns lined up with SV. In pair (0, 2), class 0 writes to
      // row 1 and class 2 to row 0.
      int q = nz_start[static_cast<size_t>(i)];
      for (int k = 0; k < ci; ++k) {
        if (nonzero[static_cast<size_t>(si + k)]) model->sv_coef[static_cast<size_t>(j - 1)][static_cast<size_t>(q++)] = alpha[static_cast<size_t>(k)];
      }
      q = nz_start[static_cast<size_t>(j)];
      for (int k = 0; k < cj; ++k) {
        if (nonzero[static_cast<size_t>(sj + k)]) model->sv_coef[static_cast<size_t>(i)][static_cast<size_t>(q++)] = alpha[static_cast<size_t>(ci + k)];
      }
    }
  }
  return model;
}

// ---- Cross-validation --------------------------------------------------------------------

int svm_cross_validation(const svm_problem* prob, const svm_parameter* param, int nr_fold, double* target) {
  // Predicts each vector from a model trained without its fold and stores the result at the
  // vector's original index. Returns -1 on failure; if a later fold fails to train, target already
  // holds the results of the earlier ones.
  if (nr_fold < 2) {
    std::cerr << "cross-validation needs at least 2 folds, not " << nr_fold << "\n";
    return -1;
  }
  if (const char* error = svm_check_problem(prob, param)) {
    std::cerr << error << "\n";
    return -1;
  }
  const int l = prob->l;
  if (l < 2) {
    std::cerr << "cross-validation needs at least 2 vectors\n";
    return -1;
  }
  // With as many folds as vectors this becomes leave-one-out, where the stratified branch below is
  // not taken.
  nr_fold = std::min(nr_fold, l);
  std::vector<int> perm(static_cast<size_t>(l));
  std::vector<int> fold_start(static_cast<size_t>(nr_fold + 1), 0);

  if (isClassification(param->svm_type) && nr_fold < l) {
    // Stratified: each class is shuffled and dealt out over the folds.
    const ClassGroups g = svm_group_classes(*prob);
    const int nr_class = static_cast<int>(g.label.size());
    std::vector<int> index = g.perm;
    for (int c = 0; c < nr_class; ++c) {
      shuffleIndices(index.data() + g.start[static_cast<size_t>(c)], g.count[static_cast<size_t>(c)]);
    }
    std::vector<int> fold_count(static_cast<size_t>(nr_fold), 0);
    for (int i = 0; i < nr_fold; ++i) {
      for (int c = 0; c < nr_class; ++c) {
        const int64_t n = g.count[static_cast<size_t>(c)];
        // The difference of two rounded borders gives this fold's share of the class, and the
        // shares add up to n. A class of 7 over 3 folds gives 2, 2 and 3.
        fold_count[static_cast<size_t>(i)] += static_cast<int>((i + 1) * n / nr_fold - i * n / nr_fold);
      }
    }
    for (int i = 1; i <= nr_fold; ++i) fold_start[static_cast<size_t>(i)] = fold_start[static_cast<size_t>(i - 1)] + fold_count[static_cast<size_t>(i - 1)];
    // One write position per fold. The dealing loop uses the same borders as the counts above, so
    // each fold fills exactly up to the start of the next.
    std::vector<int> fill(fold_start.begin(), fold_start.end() - 1);
    for (int c = 0; c < nr_class; ++c) {
      const int64_t n = g.count[static_cast<size_t>(c)];
      for (int i = 0; i < nr_fold; ++i) {
        const int begin = g.start[static_cast<size_t>(c)] + static_cast<int>(i * n / nr_fold);
        const int end = g.start[static_cast<size_t>(c)] + static_cast<int>((i + 1) * n / nr_fold);
        for (int j = begin; j < end; ++j) perm[static_cast<size_t>(fill[static_cast<size_t>(i)]++)] = index[static_cast<size_t>(j)];
      }
    }
  } else {
    for (int i = 0; i < l; ++i) perm[static_cast<size_t>(i)] = i;
    shuffleIndices(perm.data(), l);
    for (int i = 0; i <= nr_fold; ++i) fold_start[static_cast<size_t>(i)] = static_cast<int>(static_cast<int64_t>(i) * l / nr_fold);
  }

  const bool withProbability = param->probability && isClassification(param->svm_type);
  for (int i = 0; i < nr_fold; ++i) {
    const int begin = fold_start[static_cast<size_t>(i)];
    const int end = fold_start[static_cast<size_t>(i + 1)];
    SubProblem sub;
    for (int j = 0; j < l; ++j) {
      if (j >= begin && j < end) continue;
      const int k = perm[static_cast<size_t>(j)];
      sub.add(prob->x[k], prob->y[k]);
    }
    const svm_problem view = sub.view();
    std::unique_ptr<svm_model> submodel = svm_train(&view, param);
    if (!submodel) return -1;
    // Room for one probability per class, which svm_predict_probability fills; just the label it
    // returns is kept here.
    std::vector<double> estimates(static_cast<size_t>(std::max(1, submodel->nr_class)));
    for (int j = begin; j < end; ++j) {
      const int k = perm[static_cast<size_t>(j)];
      target[k] = withProbability ? svm_predict_probability(submodel.get(), &prob->x[k], estimates.data())
                                  : svm_predict(submodel.get(), &prob->x[k]);
    }
  }
  return 0;
}

}  // namespace orlix
