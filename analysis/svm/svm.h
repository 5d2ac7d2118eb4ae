// The system's support vector machine library: dense feature vectors, the
// machine's parameters and trained model, the five kernels, prediction with
// and without probability estimates, and the model text written to and read
// from a stream the caller has opened. SVMModel stores a machine inside its
// own model file through this text; the trainers build machines on it.
// Models are immutable once built or loaded, so several threads may predict
// with one model at once; everything else is one thread per object.
//
// Kernel type 3 is the chi-square radial kernel exp(-gamma * chi-square
// distance); the model text keeps the name "sigmoid" for it, and there is no
// hyperbolic-tangent kernel.
//
// Training (svm_train) follows the published decomposition method: second-
// order working-set selection, shrinking, a least-recently-used kernel cache
// of floats, Platt's sigmoid for probabilities and a Laplace model for
// regression. Shuffles (probability fitting, cross-validation) draw from the
// calling thread's generator of platform/msvc_random.h, which the caller
// seeds; nothing here seeds it.
//
// Implementation: svm_kernel.cpp (products, distances, the kernels),
// svm_predict.cpp (decision values, votes, probabilities), svm_model_text.cpp
// (the model text writer and its checked reader), svm_solver.h/.cpp (kernel
// cache, kernel matrices and the two solvers), svm_train.cpp (checks, the
// five formulations, probability fitting, cross-validation).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace orlix {

// One dense vector: values[i] is feature i. The node does not own the values.
// Values past a vector's length count as 0, so vectors of different lengths
// compare as if padded with zeros.
struct svm_node {
  int32_t length = 0;
  const double* values = nullptr;
};

enum SvmType { C_SVC = 0, NU_SVC = 1, ONE_CLASS = 2, EPSILON_SVR = 3, NU_SVR = 4 };
enum SvmKernelType { LINEAR = 0, POLY = 1, RBF = 2, CHI2 = 3, PRECOMPUTED = 4 };

struct svm_problem {
  int32_t l = 0;
  double* y = nullptr;
  svm_node* x = nullptr;
};

struct svm_parameter {
  int32_t svm_type = C_SVC;
  int32_t kernel_type = RBF;
  int32_t degree = 3;
  double gamma = 0;
  double coef0 = 0;
  double cache_size = 100;
  double eps = 0.001;
  double C = 1;
  int32_t nr_weight = 0;
  int32_t* weight_label = nullptr;  // shared with the caller, not owned
  double* weight = nullptr;         // shared with the caller, not owned
  double nu = 0.5;
  double p = 0.1;
  int32_t shrinking = 1;
  int32_t probability = 0;
  // The most solver iterations of one training before it stops with a
  // warning; 0 or less: max(10,000,000, 100 x vectors).
  int64_t max_iter = 0;
};

// A trained two- or multi-class machine, or a one-class or regression one.
// Support vectors are grouped by class in the order of `label`; for the class
// pair (i, j), i < j, class i's coefficients are in sv_coef[j - 1] and class
// j's in sv_coef[i]. Empty probA/probB/label/nr_sv stand for absent arrays.
struct svm_model {
  svm_parameter param;
  int32_t nr_class = 0;
  int32_t total_sv = 0;
  std::vector<svm_node> SV;
  std::vector<std::vector<double>> sv_coef;  // nr_class - 1 rows of total_sv
  std::vector<double> rho;                   // one per class pair
  std::vector<double> probA, probB;
  std::vector<int32_t> label;
  std::vector<int32_t> nr_sv;
  // 1 when the support vectors' values live in sv_values (a loaded model);
  // 0 when they point into a training problem that must outlive the model.
  int32_t free_sv = 0;
  std::vector<double> sv_values;  // the rows of every support vector, one after another
  // Solver iterations of each training that made the model (one per class
  // pair, or one); empty for a loaded model.
  std::vector<int64_t> iterations;
};

// The text names of the machine types and kernels, as the model text spells
// them; null outside the range.
const char* svmTypeName(int type);
const char* svmKernelName(int type);

// ---- Kernels -------------------------------------------------------------------

// Sum of x_i * y_i below the shorter length, in double precision.
double svmDot(const svm_node& x, const svm_node& y);
// Sum of (x_i - y_i)^2 over the common indices plus the squares of both tails.
double svmSquaredDistance(const svm_node& x, const svm_node& y);
// Sum of (x_i - y_i)^2 / (x_i + y_i) over the common indices where the sum is
// not 0, plus every tail value as it is (a value against 0); no factor 1/2.
double svmChiSquareDistance(const svm_node& x, const svm_node& y);

class Kernel {
 public:
  // The kernel value of two vectors outside training; 0 for an unknown type.
  // The precomputed kernel takes column (int) y.values[0] of the row x; a
  // column that is not finite or lies outside the row gives 0.
  static double k_function(const svm_node& x, const svm_node& y, const svm_parameter& param);
};

// ---- Prediction --------------------------------------------------------------

// One value for one_class and regression, else nr_class * (nr_class - 1) / 2
// pairwise values in pair order (0,1), (0,2) ... (1,2) ...; dec_values must
// hold that many. Returns the predicted label, as svm_predict.
double svm_predict_values(const svm_model* model, const svm_node* x, double* dec_values);
double svm_predict(const svm_model* model, const svm_node* x);
// prob_estimates holds nr_class values; falls back to svm_predict unless the
// model is c_svc or nu_svc with probA and probB.
double svm_predict_probability(const svm_model* model, const svm_node* x, double* prob_estimates);
int svm_get_nr_class(const svm_model* model);
// Number of values svm_predict_values writes for the model.
int svm_decision_count(const svm_model* model);

// Published helpers of the probability estimates (used by training too).
double sigmoid_predict(double decision_value, double A, double B);
void multiclass_probability(int k, const std::vector<std::vector<double>>& r, double* p);

// ---- Training ------------------------------------------------------------------

// Null when the parameter is acceptable for the problem (which may be null),
// else the first complaint: "unknown svm type", "C <= 0" ...
const char* svm_check_parameter(const svm_problem* prob, const svm_parameter* param);
// Null for a usable problem, else "empty training data" (no problem),
// "negative features for chi2 kernel", or a complaint about labels or
// targets that are no finite numbers, feature values that are not finite,
// or a precomputed-kernel column outside a row. A problem without vectors
// passes.
const char* svm_check_problem(const svm_problem* prob, const svm_parameter* param);
// A new model whose support vectors point into the problem's values (free_sv
// 0), or null after the problem check's text (or "empty training data" for
// a problem without vectors, or a one-line reason) on the error stream.
std::unique_ptr<svm_model> svm_train(const svm_problem* prob, const svm_parameter* param);
// target[i] = the prediction for vector i by a model trained without its
// fold. nr_fold above the vector count is lowered to it; 0, or -1 after a
// message when nr_fold < 2 or a fold's training fails.
int svm_cross_validation(const svm_problem* prob, const svm_parameter* param, int nr_fold, double* target);
// Forgets the weight arrays (the caller owns them).
void svm_destroy_param(svm_parameter* param);
// Copies the support vectors' values into the model (free_sv 1), so that it
// outlives the training problem.
void svm_own_support_vectors(svm_model& model);

// ---- Model text ------------------------------------------------------------------

// Writes the model text at the stream's position: 0, or -1 for a null model
// or stream or when the stream reports an error.
int svm_save_model(std::FILE* stream, const svm_model* model);
// Reads a model text from the stream's position and leaves the stream after
// its last support-vector line, so other data may follow. Null, after a
// message on the error stream, for a text that is not a valid model.
std::unique_ptr<svm_model> svm_load_model(std::FILE* stream);
// Frees a model (the value arrays only when the model owns them).
void svm_destroy_model(std::unique_ptr<svm_model>& model);

}  // namespace orlix
