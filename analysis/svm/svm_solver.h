// The training machinery of the support vector machine: the kernel-column
// cache, the kernel matrices of the three problem shapes (classification,
// one-class, regression with its doubled variables) and the decomposition
// solvers (Solver, and Solver_NU for the nu formulations). They live for one
// training only; one thread. Kernel columns are cached as floats; the
// diagonal stays in double precision, which keeps the solver's path (and so
// the support vectors it picks) that of the reference implementation.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/svm/svm.h"

namespace orlix::svm_internal {

using Qfloat = float;
using schar = signed char;

// Columns of the kernel matrix as floats, least recently used first out,
// within a budget of floats.
class Cache {
 public:
  // size_bytes of column space, less the heads' share, at least two columns.
  Cache(int l, int64_t size_bytes);
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // Column index with room for len entries in *data; returns how many of
  // them are already valid (the caller computes the rest).
  int get_data(int index, Qfloat** data, int len);
  void swap_index(int i, int j);

 private:
  struct head_t {
    head_t* prev = nullptr;
    head_t* next = nullptr;  // a circular list
    Qfloat* data = nullptr;
    int len = 0;  // data[0, len) is cached
  };
  void lru_delete(head_t* h);
  void lru_insert(head_t* h);
  void drop(head_t* h);

  int l_;
  int64_t size_;  // free space in floats
  std::vector<head_t> head_;
  head_t lru_head_;
};

class QMatrix {
 public:
  virtual const Qfloat* get_Q(int column, int len) const = 0;
  virtual const double* get_QD() const = 0;
  virtual void swap_index(int i, int j) const = 0;
  virtual ~QMatrix() = default;
};

// The kernel over the training vectors (nodes copied, values shared).
class TrainingKernel : public QMatrix {
 public:
  TrainingKernel(int l, const svm_node* x, const svm_parameter& param);
  void swap_index(int i, int j) const override;

 protected:
  double kernel(int i, int j) const { return (this->*kernel_function_)(i, j); }

 private:
  double kernel_linear(int i, int j) const;
  double kernel_poly(int i, int j) const;
  double kernel_rbf(int i, int j) const;
  double kernel_chi2(int i, int j) const;
  double kernel_precomputed(int i, int j) const;

  double (TrainingKernel::*kernel_function_)(int, int) const;
  mutable std::vector<svm_node> x_;
  mutable std::vector<double> x_square_;  // kernel type 2 only
  const int kernel_type_;
  const int degree_;
  const double gamma_;
  const double coef0_;
};

class SVC_Q : public TrainingKernel {
 public:
  SVC_Q(const svm_problem& prob, const svm_parameter& param, const schar* y);
  const Qfloat* get_Q(int i, int len) const override;
  const double* get_QD() const override { return QD_.data(); }
  void swap_index(int i, int j) const override;

 private:
  mutable std::vector<schar> y_;
  mutable Cache cache_;
  mutable std::vector<double> QD_;
};

class ONE_CLASS_Q : public TrainingKernel {
 public:
  ONE_CLASS_Q(const svm_problem& prob, const svm_parameter& param);
  const Qfloat* get_Q(int i, int len) const override;
  const double* get_QD() const override { return QD_.data(); }
  void swap_index(int i, int j) const override;

 private:
  mutable Cache cache_;
  mutable std::vector<double> QD_;
};

// 2l variables over l real columns: variable k < l is +column k, variable
// k + l is -column k. The two most recent columns stay valid together.
class SVR_Q : public TrainingKernel {
 public:
  SVR_Q(const svm_problem& prob, const svm_parameter& param);
  const Qfloat* get_Q(int i, int len) const override;
  const double* get_QD() const override { return QD_.data(); }
  void swap_index(int i, int j) const override;

 private:
  int l_;
  mutable Cache cache_;
  mutable std::vector<schar> sign_;
  mutable std::vector<int> index_;
  mutable std::vector<double> QD_;
  mutable std::vector<Qfloat> buffer_[2];
  mutable int next_buffer_ = 0;
};

struct SolutionInfo {
  double obj = 0;
  double rho = 0;
  double upper_bound_p = 0;
  double upper_bound_n = 0;
  double r = 0;  // nu formulations
  int64_t iterations = 0;
  bool reached_max_iter = false;
};

class Solver {
 public:
  virtual ~Solver() = default;
  // Minimises 0.5 a'Qa + p'a subject to y'a = const and 0 <= a_i <= C_i.
  // alpha holds the start and receives the solution in the caller's order.
  void Solve(int l, const QMatrix& Q, const double* p, const schar* y, double* alpha, double Cp, double Cn,
             double eps, SolutionInfo* si, int shrinking, int64_t max_iter);

 protected:
  enum { LOWER_BOUND, UPPER_BOUND, FREE };

  double get_C(int i) const { return y[i] > 0 ? Cp : Cn; }
  void update_alpha_status(int i) {
    if (alpha[i] >= get_C(i)) {
      alpha_status[i] = UPPER_BOUND;
    } else if (alpha[i] <= 0) {
      alpha_status[i] = LOWER_BOUND;
    } else {
      alpha_status[i] = FREE;
    }
  }
  bool is_upper_bound(int i) const { return alpha_status[i] == UPPER_BOUND; }
  bool is_lower_bound(int i) const { return alpha_status[i] == LOWER_BOUND; }
  bool is_free(int i) const { return alpha_status[i] == FREE; }
  void swap_index(int i, int j);
  void reconstruct_gradient();
  // 1 when optimal, else 0 with the pair in out_i, out_j.
  virtual int select_working_set(int& out_i, int& out_j);
  virtual double calculate_rho();
  virtual void do_shrinking();

  int active_size = 0;
  std::vector<schar> y;
  std::vector<double> G;  // gradient of the objective
  std::vector<char> alpha_status;
  std::vector<double> alpha;
  const QMatrix* Q = nullptr;
  const double* QD = nullptr;
  double eps = 0;
  double Cp = 0, Cn = 0;
  std::vector<double> p;
  std::vector<int> active_set;
  std::vector<double> G_bar;  // gradient part of the variables at their upper bound
  int l = 0;
  bool unshrink = false;
  SolutionInfo* si_ = nullptr;

 private:
  bool be_shrunk(int i, double Gmax1, double Gmax2) const;
};

class Solver_NU : public Solver {
 private:
  int select_working_set(int& out_i, int& out_j) override;
  double calculate_rho() override;
  void do_shrinking() override;
  bool be_shrunk(int i, double Gmax1, double Gmax2, double Gmax3, double Gmax4) const;
};

}  // namespace orlix::svm_internal
