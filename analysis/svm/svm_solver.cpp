/*
 * Trains by solving a quadratic problem with bounds and a linear constraint, changing two
 * variables per step. The Q classes supply columns of the matrix, computing kernel values on
 * demand and keeping them in a least-recently-used cache. Solver picks a pair, moves it, updates
 * the gradient, and from time to time sets aside variables stuck at a bound by swapping them
 * behind active_size; the Q object and all arrays are permuted together. Solver_NU replaces the
 * choice of pair, the shrinking and the final offset by versions that treat the two labels
 * separately. Results return in the caller's original order.
 */
#include "analysis/svm/svm_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <utility>

namespace orlix::svm_internal {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
// Stands in for a second-order coefficient that is not positive.
constexpr double TAU = 1e-12;

int64_t cacheBytes(double megabytes) {
  // Checked positive by svm_check_parameter; kept within what an int64 holds.
  const double bytes = megabytes * 1048576.0;
  return bytes >= 9.0e18 ? INT64_C(9000000000000000000) : static_cast<int64_t>(bytes);
}

}  // namespace

// ---- Cache ----------------------------------------------------------------------

Cache::Cache(int l, int64_t size_bytes) : l_(l), size_(size_bytes), head_(static_cast<size_t>(std::max(l, 0))) {
  // From here size_ counts free Qfloats, not bytes. With 4-byte Qfloats, 1 MB and 1000 samples,
  // 262144 - 4000 = 258144 entries remain, enough for 258 full columns.
  size_ /= static_cast<int64_t>(sizeof(Qfloat));
  // The heads' share, counted as four floats each.
  size_ -= static_cast<int64_t>(l_) * 4;
  size_ = std::max<int64_t>(size_, 2 * static_cast<int64_t>(l_));  // room for two columns at least
  // The list is a ring through lru_head_, so linking and unlinking need no null checks. Its next
  // is the oldest column and its prev the newest. A head is linked exactly while its len is not 0.
  lru_head_.next = lru_head_.prev = &lru_head_;
}

Cache::~Cache() {
  for (head_t* h = lru_head_.next; h != &lru_head_; h = h->next) std::free(h->data);
}

void Cache::lru_delete(head_t* h) {
  h->prev->next = h->next;
  h->next->prev = h->prev;
}

void Cache::lru_insert(head_t* h) {
  h->next = &lru_head_;
  h->prev = lru_head_.prev;
  h->prev->next = h;
  h->next->prev = h;
}

// The column's entries go back to the budget, and the head can be filled again later.
void Cache::drop(head_t* h) {
  lru_delete(h);
  std::free(h->data);
  size_ += h->len;
  h->data = nullptr;
  h->len = 0;
}

// Returns how many leading entries are already valid; the caller must fill the rest up to len
// before using them. A column of 300 asked for 500 returns 300, and one asked for 200 returns 200,
// leaving nothing to compute. len must be at least 1, because a head of length 0 counts as
// unlinked.
int Cache::get_data(int index, Qfloat** data, int len) {
  head_t* h = &head_[static_cast<size_t>(index)];
  // Unlinked before any eviction, so the loop below cannot drop the very column being extended.
  // Linking it again at the end makes it the newest.
  if (h->len) lru_delete(h);
  const int more = len - h->len;
  if (more > 0) {
    while (size_ < more) drop(lru_head_.next);
    auto* grown = static_cast<Qfloat*>(std::realloc(h->data, sizeof(Qfloat) * static_cast<size_t>(len)));
    if (!grown) {
      // Nothing sensible is left to do in the middle of a solve.
      std::cerr << "SVM training: out of memory for the kernel cache\n";
      std::abort();
    }
    h->data = grown;
    size_ -= more;
    // Stores the new length and leaves the old one in len as the return value.
    std::swap(h->len, len);
  }
  lru_insert(h);
  *data = h->data;
  return len;
}

// Renames samples i and j in the cache: first the two columns trade places, then entries i and j
// trade places within each cached column.
void Cache::swap_index(int i, int j) {
  if (i == j) return;
  head_t& hi = head_[static_cast<size_t>(i)];
  head_t& hj = head_[static_cast<size_t>(j)];
  if (hi.len) lru_delete(&hi);
  if (hj.len) lru_delete(&hj);
  std::swap(hi.data, hj.data);
  std::swap(hi.len, hj.len);
  if (hi.len) lru_insert(&hi);
  if (hj.len) lru_insert(&hj);

  // The test below needs i < j. With i = 2 and j = 5, a column of length 4 holds entry 2 but has
  // no entry 5 to put there, so it is dropped; one of length 2 holds neither and stays.
  if (i > j) std::swap(i, j);
  for (head_t* h = lru_head_.next; h != &lru_head_;) {
    head_t* next = h->next;
    if (h->len > i) {
      if (h->len > j) {
        std::swap(h->data[i], h->data[j]);
      } else {
        drop(h);  // holds i but not j: give the column up
      }
    }
    h = next;
  }
}

// ---- Kernel matrices ----------------------------------------------------------------

TrainingKernel::TrainingKernel(int l, const svm_node* x, const svm_parameter& param)
    : x_(x, x + l),
      kernel_type_(param.kernel_type),
      degree_(param.degree),
      gamma_(param.gamma),
      coef0_(param.coef0) {
  // The kernel is chosen once here, so kernel() need not switch on the type for each entry.
  // x_square_ is filled for RBF alone, which is why swap_index tests it for being empty.
  switch (kernel_type_) {
    case LINEAR:
      kernel_function_ = &TrainingKernel::kernel_linear;
      break;
    case POLY:
      kernel_function_ = &TrainingKernel::kernel_poly;
      break;
    case RBF:
      kernel_function_ = &TrainingKernel::kernel_rbf;
      x_square_.resize(static_cast<size_t>(l));
      for (int i = 0; i < l; ++i) x_square_[static_cast<size_t>(i)] = svmDot(x_[static_cast<size_t>(i)], x_[static_cast<size_t>(i)]);
      break;
    case CHI2:
      kernel_function_ = &TrainingKernel::kernel_chi2;
      break;
    default:
      kernel_function_ = &TrainingKernel::kernel_precomputed;
      break;
  }
}

double TrainingKernel::kernel_linear(int i, int j) const { return svmDot(x_[static_cast<size_t>(i)], x_[static_cast<size_t>(j)]); }

double TrainingKernel::kernel_poly(int i, int j) const {
  // Raises by repeated squaring, as k_function does for prediction. For degree 5 the loop sees t =
  // 5, 2, 1 and multiplies base and base^4 into the result; a degree of 0 or less gives 1.
  double base = gamma_ * svmDot(x_[static_cast<size_t>(i)], x_[static_cast<size_t>(j)]) + coef0_;
  double result = 1.0;
  for (int t = degree_; t > 0; t /= 2) {
    if (t % 2 == 1) result *= base;
    base *= base;
  }
  return result;
}

double TrainingKernel::kernel_rbf(int i, int j) const {
  const size_t a = static_cast<size_t>(i), b = static_cast<size_t>(j);
  // Uses |a - b|^2 = |a|^2 + |b|^2 - 2ab, so one dot product per entry is enough once the squares
  // are stored.
  return std::exp(-gamma_ * (x_square_[a] + x_square_[b] - 2 * svmDot(x_[a], x_[b])));
}

double TrainingKernel::kernel_chi2(int i, int j) const {
  return std::exp(-gamma_ * svmChiSquareDistance(x_[static_cast<size_t>(i)], x_[static_cast<size_t>(j)]));
}

double TrainingKernel::kernel_precomputed(int i, int j) const {
  // svm_check_problem has made sure every column lies within every row.
  const svm_node& row = x_[static_cast<size_t>(i)];
  // Sample j carries its own column number as its first value, so the lookup stays right after
  // samples are swapped.
  return row.values[static_cast<int>(x_[static_cast<size_t>(j)].values[0])];
}

void TrainingKernel::swap_index(int i, int j) const {
  std::swap(x_[static_cast<size_t>(i)], x_[static_cast<size_t>(j)]);
  if (!x_square_.empty()) std::swap(x_square_[static_cast<size_t>(i)], x_square_[static_cast<size_t>(j)]);
}

SVC_Q::SVC_Q(const svm_problem& prob, const svm_parameter& param, const schar* y)
    : TrainingKernel(prob.l, prob.x, param),
      y_(y, y + prob.l),
      cache_(prob.l, cacheBytes(param.cache_size)),
      QD_(static_cast<size_t>(prob.l)) {
  // The diagonal needs no label factor: with labels of +1 and -1, y[i] * y[i] is 1.
  for (int i = 0; i < prob.l; ++i) QD_[static_cast<size_t>(i)] = kernel(i, i);
}

// The result points into the cache. Room for two columns is assured, so the column fetched just
// before this one stays valid, but a third fetch may evict it.
const Qfloat* SVC_Q::get_Q(int i, int len) const {
  Qfloat* data = nullptr;
  const int start = cache_.get_data(i, &data, len);
  const double yi = y_[static_cast<size_t>(i)];
  for (int j = start; j < len; ++j) data[j] = static_cast<Qfloat>(yi * y_[static_cast<size_t>(j)] * kernel(i, j));
  return data;
}

// Cached entries already hold the label product and the old order, so cache, samples, labels and
// diagonal must all move in one go.
void SVC_Q::swap_index(int i, int j) const {
  cache_.swap_index(i, j);
  TrainingKernel::swap_index(i, j);
  std::swap(y_[static_cast<size_t>(i)], y_[static_cast<size_t>(j)]);
  std::swap(QD_[static_cast<size_t>(i)], QD_[static_cast<size_t>(j)]);
}

ONE_CLASS_Q::ONE_CLASS_Q(const svm_problem& prob, const svm_parameter& param)
    : TrainingKernel(prob.l, prob.x, param), cache_(prob.l, cacheBytes(param.cache_size)), QD_(static_cast<size_t>(prob.l)) {
  for (int i = 0; i < prob.l; ++i) QD_[static_cast<size_t>(i)] = kernel(i, i);
}

const Qfloat* ONE_CLASS_Q::get_Q(int i, int len) const {
  Qfloat* data = nullptr;
  const int start = cache_.get_data(i, &data, len);
  for (int j = start; j < len; ++j) data[j] = static_cast<Qfloat>(kernel(i, j));
  return data;
}

void ONE_CLASS_Q::swap_index(int i, int j) const {
  cache_.swap_index(i, j);
  TrainingKernel::swap_index(i, j);
  std::swap(QD_[static_cast<size_t>(i)], QD_[static_cast<size_t>(j)]);
}

SVR_Q::SVR_Q(const svm_problem& prob, const svm_parameter& param)
    : TrainingKernel(prob.l, prob.x, param),
      l_(prob.l),
      cache_(prob.l, cacheBytes(param.cache_size)),
      sign_(static_cast<size_t>(2 * prob.l)),
      index_(static_cast<size_t>(2 * prob.l)),
      QD_(static_cast<size_t>(2 * prob.l)) {
  // There are two variables per sample: k with sign +1 and k + l_ with sign -1, both reading
  // sample k. With 3 samples, variable 4 is sample 1 with sign -1.
  for (int k = 0; k < l_; ++k) {
    const size_t a = static_cast<size_t>(k), b = static_cast<size_t>(k + l_);
    sign_[a] = 1;
    sign_[b] = -1;
    index_[a] = k;
    index_[b] = k;
    QD_[a] = kernel(k, k);
    QD_[b] = QD_[a];
  }
  buffer_[0].resize(static_cast<size_t>(2 * l_));
  buffer_[1].resize(static_cast<size_t>(2 * l_));
}

// The cache holds plain kernel columns in sample order, without signs, so both variables of a
// sample share one column. The signed copy in the solver's present order is made in a buffer.
const Qfloat* SVR_Q::get_Q(int i, int len) const {
  Qfloat* data = nullptr;
  const int real_i = index_[static_cast<size_t>(i)];
  // Columns are requested at full length here, so one is either complete or absent and can be
  // filled from 0.
  if (cache_.get_data(real_i, &data, l_) < l_) {
    for (int j = 0; j < l_; ++j) data[j] = static_cast<Qfloat>(kernel(real_i, j));
  }
  Qfloat* buf = buffer_[next_buffer_].data();
  // Alternating lets the caller hold two columns at once, as Solve does with Q_i and Q_j; a third
  // call overwrites the first.
  next_buffer_ = 1 - next_buffer_;
  const schar si = sign_[static_cast<size_t>(i)];
  for (int j = 0; j < len; ++j) {
    buf[j] = static_cast<Qfloat>(si) * static_cast<Qfloat>(sign_[static_cast<size_t>(j)]) * data[index_[static_cast<size_t>(j)]];
  }
  return buf;
}

// Cache and samples keep their order: index_ alone records where a variable's sample lies.
void SVR_Q::swap_index(int i, int j) const {
  std::swap(sign_[static_cast<size_t>(i)], sign_[static_cast<size_t>(j)]);
  std::swap(index_[static_cast<size_t>(i)], index_[static_cast<size_t>(j)]);
  std::swap(QD_[static_cast<size_t>(i)], QD_[static_cast<size_t>(j)]);
}

// ---- Solver --------------------------------------------------------------------------

void Solver::swap_index(int i, int j) {
  // Every array with one entry per variable must be swapped here. active_set keeps the original
  // position, which Solve needs to return alpha in the caller's order.
  Q->swap_index(i, j);
  std::swap(y[i], y[j]);
  std::swap(G[i], G[j]);
  std::swap(alpha_status[i], alpha_status[j]);
  std::swap(alpha[i], alpha[j]);
  std::swap(p[i], p[j]);
  std::swap(active_set[i], active_set[j]);
  std::swap(G_bar[i], G_bar[j]);
}

// Brings G up to date for the variables set aside, whose entries the main loop does not touch.
// G_bar already holds the share of the variables at their upper bound, those at 0 add nothing, and
// free ones are never set aside, so just the free active ones are left to add. active_size is not
// changed; the callers set it to l afterwards.
void Solver::reconstruct_gradient() {
  if (active_size == l) return;
  for (int j = active_size; j < l; ++j) G[j] = G_bar[j] + p[j];
  int64_t nr_free = 0;
  for (int j = 0; j < active_size; ++j) {
    if (is_free(j)) ++nr_free;
  }
  // Either order adds the same terms in the same order; take the one that
  // fetches fewer kernel entries.
  if (nr_free * l > 2 * static_cast<int64_t>(active_size) * (l - active_size)) {
    // Taken when many variables are free. With l = 1000, 900 active and 800 free, 800000 exceeds 2
    // * 900 * 100 = 180000, so 100 short columns are fetched instead of 800 full ones.
    for (int i = active_size; i < l; ++i) {
      const Qfloat* Q_i = Q->get_Q(i, active_size);
      for (int j = 0; j < active_size; ++j) {
        if (is_free(j)) G[i] += alpha[j] * Q_i[j];
      }
    }
  } else {
    for (int i = 0; i < active_size; ++i) {
      if (!is_free(i)) continue;
      const Qfloat* Q_i = Q->get_Q(i, l);
      const double alpha_i = alpha[i];
      for (int j = active_size; j < l; ++j) G[j] += alpha_i * Q_i[j];
    }
  }
}

// Minimises half of alpha'Q alpha plus p'alpha with each alpha between 0 and its bound. alpha_in
// must start within those bounds; its sum of y[i] * alpha[i] is kept by each step, so the start
// fixes the constraint. Q_in must already contain the label signs. On return alpha_in holds the
// solution and si the offset, objective and iteration count.
void Solver::Solve(int l_in, const QMatrix& Q_in, const double* p_in, const schar* y_in, double* alpha_in,
                   double Cp_in, double Cn_in, double eps_in, SolutionInfo* si, int shrinking, int64_t max_iter) {
  l = l_in;
  Q = &Q_in;
  QD = Q->get_QD();
  p.assign(p_in, p_in + l);
  y.assign(y_in, y_in + l);
  alpha.assign(alpha_in, alpha_in + l);
  Cp = Cp_in;
  Cn = Cn_in;
  eps = eps_in;
  unshrink = false;
  si_ = si;

  alpha_status.assign(static_cast<size_t>(l), LOWER_BOUND);
  for (int i = 0; i < l; ++i) update_alpha_status(i);
  active_set.resize(static_cast<size_t>(l));
  for (int i = 0; i < l; ++i) active_set[static_cast<size_t>(i)] = i;
  active_size = l;

  // G is p + Q alpha throughout. Variables at 0 are skipped, so a start from all zeros fetches no
  // column at all.
  G.assign(p.begin(), p.end());
  G_bar.assign(static_cast<size_t>(l), 0.0);
  for (int i = 0; i < l; ++i) {
    if (is_lower_bound(i)) continue;
    const Qfloat* Q_i = Q->get_Q(i, l);
    const double alpha_i = alpha[i];
    for (int j = 0; j < l; ++j) G[j] += alpha_i * Q_i[j];
    if (is_upper_bound(i)) {
      const double C_i = get_C(i);
      for (int j = 0; j < l; ++j) G_bar[j] += C_i * Q_i[j];
    }
  }

  // Without a limit from the caller, 100 steps per variable are allowed but at least 10000000; l =
  // 200000 gives 20000000.
  if (max_iter <= 0) max_iter = std::max<int64_t>(10000000, 100 * static_cast<int64_t>(l));
  int64_t iter = 0;
  // One more than the usual period, because the counter drops before the first step: shrinking is
  // first tried after min(l, 1000) steps are done.
  int counter = std::min(l, 1000) + 1;
  while (iter < max_iter) {
    if (--counter == 0) {
      counter = std::min(l, 1000);
      if (shrinking) do_shrinking();
    }
    int i = 0, j = 0;
    // No pair among the active variables proves nothing about those set aside. The gradient is
    // rebuilt for all, and solving ends only if the full set offers no pair either.
    if (select_working_set(i, j) != 0) {
      reconstruct_gradient();
      active_size = l;
      if (select_working_set(i, j) != 0) break;
      counter = 1;  // shrink at the next pass
    }
    ++iter;

    const Qfloat* Q_i = Q->get_Q(i, active_size);
    const Qfloat* Q_j = Q->get_Q(j, active_size);
    const double C_i = get_C(i);
    const double C_j = get_C(j);
    const double old_alpha_i = alpha[i];
    const double old_alpha_j = alpha[j];

    if (y[i] != y[j]) {
      double quad_coef = static_cast<double>(QD[i]) + QD[j] + 2 * Q_i[j];
      if (quad_coef <= 0) quad_coef = TAU;
      const double delta = (-G[i] - G[j]) / quad_coef;
      // Labels differ, so both variables move by the same delta and their difference must stay.
      // After the step they are cut back along that line. With both bounds 1, values 0.5 and 0.2
      // and delta 0.7, the step gives 1.2 and 0.9; diff is 0.3, so they become 1 and 0.7.
      const double diff = alpha[i] - alpha[j];
      alpha[i] += delta;
      alpha[j] += delta;
      if (diff > 0) {
        if (alpha[j] < 0) {
          alpha[j] = 0;
          alpha[i] = diff;
        }
      } else if (alpha[i] < 0) {
        alpha[i] = 0;
        alpha[j] = -diff;
      }
      if (diff > C_i - C_j) {
        if (alpha[i] > C_i) {
          alpha[i] = C_i;
          alpha[j] = C_i - diff;
        }
      } else if (alpha[j] > C_j) {
        alpha[j] = C_j;
        alpha[i] = C_j + diff;
      }
    } else {
      double quad_coef = static_cast<double>(QD[i]) + QD[j] - 2 * Q_i[j];
      if (quad_coef <= 0) quad_coef = TAU;
      const double delta = (G[i] - G[j]) / quad_coef;
      // Labels agree, so the sum must stay. With both bounds 1, values 0.9 and 0.6 and delta -0.3,
      // the step gives 1.2 and 0.3; the sum 1.5 exceeds 1, so they become 1 and 0.5.
      const double sum = alpha[i] + alpha[j];
      alpha[i] -= delta;
      alpha[j] += delta;
      if (sum > C_i) {
        if (alpha[i] > C_i) {
          alpha[i] = C_i;
          alpha[j] = sum - C_i;
        }
      } else if (alpha[j] < 0) {
        alpha[j] = 0;
        alpha[i] = sum;
      }
      if (sum > C_j) {
        if (alpha[j] > C_j) {
          alpha[j] = C_j;
          alpha[i] = sum - C_j;
        }
      } else if (alpha[i] < 0) {
        alpha[i] = 0;
        alpha[j] = sum;
      }
    }

    // Taken after the cut, so the gradient follows the change really made, not the wanted one.
    const double delta_alpha_i = alpha[i] - old_alpha_i;
    const double delta_alpha_j = alpha[j] - old_alpha_j;
    double* g = G.data();
    for (int k = 0; k < active_size; ++k) g[k] += Q_i[k] * delta_alpha_i + Q_j[k] * delta_alpha_j;

    // Read before the status update, to notice a variable reaching or leaving its upper bound.
    // G_bar changes at those moments alone, and over all l entries, hence the full column fetched
    // again.
    const bool ui = is_upper_bound(i);
    const bool uj = is_upper_bound(j);
    update_alpha_status(i);
    update_alpha_status(j);
    if (ui != is_upper_bound(i)) {
      Q_i = Q->get_Q(i, l);
      if (ui) {
        for (int k = 0; k < l; ++k) G_bar[k] -= C_i * Q_i[k];
      } else {
        for (int k = 0; k < l; ++k) G_bar[k] += C_i * Q_i[k];
      }
    }
    if (uj != is_upper_bound(j)) {
      Q_j = Q->get_Q(j, l);
      if (uj) {
        for (int k = 0; k < l; ++k) G_bar[k] -= C_j * Q_j[k];
      } else {
        for (int k = 0; k < l; ++k) G_bar[k] += C_j * Q_j[k];
      }
    }
  }

  si->reached_max_iter = iter >= max_iter;
  if (si->reached_max_iter) {
    if (active_size < l) {
      // The whole gradient gives the objective value.
      reconstruct_gradient();
      active_size = l;
    }
    std::cerr << "WARNING: reaching max number of iterations\n";
  }
  si->iterations = iter;
  si->rho = calculate_rho();

  // As G is Q alpha + p, alpha * (G + p) sums to alpha'Q alpha + 2p'alpha, twice the objective.
  // This needs G valid for all variables, which both ways out of the loop have ensured.
  double v = 0;
  for (int i = 0; i < l; ++i) v += alpha[i] * (G[i] + p[i]);
  si->obj = v / 2;

  for (int i = 0; i < l; ++i) alpha_in[active_set[static_cast<size_t>(i)]] = alpha[i];
  si->upper_bound_p = Cp;
  si->upper_bound_n = Cn;
}

// Returns 0 with a pair to change, or 1 when the remaining violation is below eps or no partner
// exists. The first index is the largest violator; the second is the partner promising the largest
// drop of the objective, not the largest gap.
int Solver::select_working_set(int& out_i, int& out_j) {
  double Gmax = -INF;
  double Gmax2 = -INF;
  int Gmax_idx = -1;
  int Gmin_idx = -1;
  double obj_diff_min = INF;

  for (int t = 0; t < active_size; ++t) {
    if (y[t] == +1) {
      if (!is_upper_bound(t) && -G[t] >= Gmax) {
        Gmax = -G[t];
        Gmax_idx = t;
      }
    } else if (!is_lower_bound(t) && G[t] >= Gmax) {
      Gmax = G[t];
      Gmax_idx = t;
    }
  }

  const int i = Gmax_idx;
  // Without an i, Gmax is -INF and no j below reads Q_i.
  const Qfloat* Q_i = i != -1 ? Q->get_Q(i, active_size) : nullptr;
  const double QD_i = i != -1 ? QD[i] : 0.0;

  for (int j = 0; j < active_size; ++j) {
    if (y[j] == +1) {
      if (is_lower_bound(j)) continue;
      const double grad_diff = Gmax + G[j];
      if (G[j] >= Gmax2) Gmax2 = G[j];
      if (grad_diff > 0) {
        // Q_i[j] contains both labels, so multiplying by y[i] leaves the plain kernel value here
        // and its negative in the branch for label -1. The opposite signs of the last term make
        // both branches compute K_ii + K_jj - 2K_ij.
        const double quad_coef = QD_i + QD[j] - 2.0 * y[i] * Q_i[j];
        // A gap of 2 with coefficient 4 scores -1, while a gap of 1 with coefficient 0.5 scores -2
        // and is preferred.
        const double obj_diff = -(grad_diff * grad_diff) / (quad_coef > 0 ? quad_coef : TAU);
        if (obj_diff <= obj_diff_min) {
          Gmin_idx = j;
          obj_diff_min = obj_diff;
        }
      }
    } else {
      if (is_upper_bound(j)) continue;
      const double grad_diff = Gmax - G[j];
      if (-G[j] >= Gmax2) Gmax2 = -G[j];
      if (grad_diff > 0) {
        const double quad_coef = QD_i + QD[j] + 2.0 * y[i] * Q_i[j];
        const double obj_diff = -(grad_diff * grad_diff) / (quad_coef > 0 ? quad_coef : TAU);
        if (obj_diff <= obj_diff_min) {
          Gmin_idx = j;
          obj_diff_min = obj_diff;
        }
      }
    }
  }

  if (Gmax + Gmax2 < eps || Gmin_idx == -1) return 1;
  out_i = Gmax_idx;
  out_j = Gmin_idx;
  return 0;
}

// A variable may be set aside only when it sits at a bound and its gradient presses it there
// harder than the largest current violation on that side. Free variables always stay active.
bool Solver::be_shrunk(int i, double Gmax1, double Gmax2) const {
  if (is_upper_bound(i)) return y[i] == +1 ? -G[i] > Gmax1 : -G[i] > Gmax2;
  if (is_lower_bound(i)) return y[i] == +1 ? G[i] > Gmax2 : G[i] > Gmax1;
  return false;
}

void Solver::do_shrinking() {
  double Gmax1 = -INF;  // max { -y_i * grad(f)_i | i in I_up }
  double Gmax2 = -INF;  // max { y_i * grad(f)_i | i in I_low }
  for (int i = 0; i < active_size; ++i) {
    if (y[i] == +1) {
      if (!is_upper_bound(i) && -G[i] >= Gmax1) Gmax1 = -G[i];
      if (!is_lower_bound(i) && G[i] >= Gmax2) Gmax2 = G[i];
    } else {
      if (!is_upper_bound(i) && -G[i] >= Gmax2) Gmax2 = -G[i];
      if (!is_lower_bound(i) && G[i] >= Gmax1) Gmax1 = G[i];
    }
  }
  // Done once per solve, when the violation first comes within ten times eps: choices made far
  // from the solution may be wrong, so all variables return and are judged anew.
  if (!unshrink && Gmax1 + Gmax2 <= eps * 10) {
    unshrink = true;
    reconstruct_gradient();
    active_size = l;
  }
  // Fills each gap from the end. With 5 active and 1 and 4 to go, position 1 skips over 4, takes
  // variable 3 and leaves 0, 3, 2 active.
  for (int i = 0; i < active_size; ++i) {
    if (!be_shrunk(i, Gmax1, Gmax2)) continue;
    --active_size;
    while (active_size > i) {
      if (!be_shrunk(active_size, Gmax1, Gmax2)) {
        swap_index(i, active_size);
        break;
      }
      --active_size;
    }
  }
}

// At the optimum y * G is equal for all free variables, so their mean is used to even out
// rounding. With none free, the bounded ones only limit the value from both sides, and the middle
// is taken.
double Solver::calculate_rho() {
  int nr_free = 0;
  double ub = INF, lb = -INF, sum_free = 0;
  for (int i = 0; i < active_size; ++i) {
    const double yG = y[i] * G[i];
    if (is_upper_bound(i)) {
      if (y[i] == -1) {
        ub = std::min(ub, yG);
      } else {
        lb = std::max(lb, yG);
      }
    } else if (is_lower_bound(i)) {
      if (y[i] == +1) {
        ub = std::min(ub, yG);
      } else {
        lb = std::max(lb, yG);
      }
    } else {
      ++nr_free;
      sum_free += yG;
    }
  }
  return nr_free > 0 ? sum_free / nr_free : (ub + lb) / 2;
}

// ---- Solver_NU --------------------------------------------------------------------------

int Solver_NU::select_working_set(int& out_i, int& out_j) {
  // Pairs are formed within one label, so a step keeps the alpha sum of each label and not just
  // their signed total. Hence there are two candidates for the first index, one per label.
  double Gmaxp = -INF, Gmaxp2 = -INF;
  int Gmaxp_idx = -1;
  double Gmaxn = -INF, Gmaxn2 = -INF;
  int Gmaxn_idx = -1;
  int Gmin_idx = -1;
  double obj_diff_min = INF;

  for (int t = 0; t < active_size; ++t) {
    if (y[t] == +1) {
      if (!is_upper_bound(t) && -G[t] >= Gmaxp) {
        Gmaxp = -G[t];
        Gmaxp_idx = t;
      }
    } else if (!is_lower_bound(t) && G[t] >= Gmaxn) {
      Gmaxn = G[t];
      Gmaxn_idx = t;
    }
  }
  const int ip = Gmaxp_idx;
  const int in = Gmaxn_idx;
  const Qfloat* Q_ip = ip != -1 ? Q->get_Q(ip, active_size) : nullptr;
  const Qfloat* Q_in = in != -1 ? Q->get_Q(in, active_size) : nullptr;
  const double QD_ip = ip != -1 ? QD[ip] : 0.0;
  const double QD_in = in != -1 ? QD[in] : 0.0;

  for (int j = 0; j < active_size; ++j) {
    if (y[j] == +1) {
      if (is_lower_bound(j)) continue;
      const double grad_diff = Gmaxp + G[j];
      if (G[j] >= Gmaxp2) Gmaxp2 = G[j];
      // Also guards the pointer: without a first index for this label, Gmaxp is -INF, the gap is
      // not positive and Q_ip is not read.
      if (grad_diff > 0) {
        const double quad_coef = QD_ip + QD[j] - 2 * Q_ip[j];
        const double obj_diff = -(grad_diff * grad_diff) / (quad_coef > 0 ? quad_coef : TAU);
        if (obj_diff <= obj_diff_min) {
          Gmin_idx = j;
          obj_diff_min = obj_diff;
        }
      }
    } else {
      if (is_upper_bound(j)) continue;
      const double grad_diff = Gmaxn - G[j];
      if (-G[j] >= Gmaxn2) Gmaxn2 = -G[j];
      if (grad_diff > 0) {
        const double quad_coef = QD_in + QD[j] - 2 * Q_in[j];
        const double obj_diff = -(grad_diff * grad_diff) / (quad_coef > 0 ? quad_coef : TAU);
        if (obj_diff <= obj_diff_min) {
          Gmin_idx = j;
          obj_diff_min = obj_diff;
        }
      }
    }
  }

  if (std::max(Gmaxp + Gmaxp2, Gmaxn + Gmaxn2) < eps || Gmin_idx == -1) return 1;
  // The partner's label decides which of the two candidates goes with it.
  out_i = y[Gmin_idx] == +1 ? Gmaxp_idx : Gmaxn_idx;
  out_j = Gmin_idx;
  return 0;
}

// As in Solver, but each variable is measured against the extremes of its own label, matching how
// pairs are chosen.
bool Solver_NU::be_shrunk(int i, double Gmax1, double Gmax2, double Gmax3, double Gmax4) const {
  if (is_upper_bound(i)) return y[i] == +1 ? -G[i] > Gmax1 : -G[i] > Gmax4;
  if (is_lower_bound(i)) return y[i] == +1 ? G[i] > Gmax2 : G[i] > Gmax3;
  return false;
}

void Solver_NU::do_shrinking() {
  double Gmax1 = -INF;  // y = +1, I_up
  double Gmax2 = -INF;  // y = +1, I_low
  double Gmax3 = -INF;  // y = -1, I_up
  double Gmax4 = -INF;  // y = -1, I_low
  for (int i = 0; i < active_size; ++i) {
    if (!is_upper_bound(i)) {
      if (y[i] == +1) {
        if (-G[i] > Gmax1) Gmax1 = -G[i];
      } else if (-G[i] > Gmax4) {
        Gmax4 = -G[i];
      }
    }
    if (!is_lower_bound(i)) {
      if (y[i] == +1) {
        if (G[i] > Gmax2) Gmax2 = G[i];
      } else if (G[i] > Gmax3) {
        Gmax3 = G[i];
      }
    }
  }
  // Both labels must be near their optimum before everything is brought back, so the larger of the
  // two violations counts.
  if (!unshrink && std::max(Gmax1 + Gmax2, Gmax3 + Gmax4) <= eps * 10) {
    unshrink = true;
    reconstruct_gradient();
    active_size = l;
  }
  for (int i = 0; i < active_size; ++i) {
    if (!be_shrunk(i, Gmax1, Gmax2, Gmax3, Gmax4)) continue;
    --active_size;
    while (active_size > i) {
      if (!be_shrunk(active_size, Gmax1, Gmax2, Gmax3, Gmax4)) {
        swap_index(i, active_size);
        break;
      }
      --active_size;
    }
  }
}

// Each label has its own level of G, found like the single one in Solver. Levels 3 and 1 give r =
// 2 and a returned offset of 1. Besides returning it, this writes r through si_, which Solve must
// have set before.
double Solver_NU::calculate_rho() {
  int nr_free1 = 0, nr_free2 = 0;
  double ub1 = INF, ub2 = INF;
  double lb1 = -INF, lb2 = -INF;
  double sum_free1 = 0, sum_free2 = 0;
  for (int i = 0; i < active_size; ++i) {
    if (y[i] == +1) {
      if (is_upper_bound(i)) {
        lb1 = std::max(lb1, G[i]);
      } else if (is_lower_bound(i)) {
        ub1 = std::min(ub1, G[i]);
      } else {
        ++nr_free1;
        sum_free1 += G[i];
      }
    } else {
      if (is_upper_bound(i)) {
        lb2 = std::max(lb2, G[i]);
      } else if (is_lower_bound(i)) {
        ub2 = std::min(ub2, G[i]);
      } else {
        ++nr_free2;
        sum_free2 += G[i];
      }
    }
  }
  const double r1 = nr_free1 > 0 ? sum_free1 / nr_free1 : (ub1 + lb1) / 2;
  const double r2 = nr_free2 > 0 ? sum_free2 / nr_free2 : (ub2 + lb2) / 2;
  si_->r = (r1 + r2) / 2;
  return (r1 - r2) / 2;
}

}  // namespace orlix::svm_internal
