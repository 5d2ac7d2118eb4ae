#include "analysis/training/svm_trainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "analysis/models/feature_table_ops.h"

namespace orlix {
namespace {

// Rows sampled for the mean pair distance: the pairs grow with the square.
constexpr int kDistanceSample = 3000;

float svmValue(const SVMParameters& p, int position) {
  const Vector& v = p.values();
  return position < v.length ? v.values[position] : 0.0f;
}

}  // namespace

float meanTrainingDistance(const FlexVectorTable& positives, const FlexVectorTable& negatives, int metric) {
  FlexVectorTable all = concatenatedRows(positives, negatives);
  if (all.length() > kDistanceSample) all.shuffle(-1, 1, 1);
  if (all.length() > kDistanceSample) all.header.length = kDistanceSample;
  return meanPairDistance(all, metric);
}

void SVMTrainer::clear() {
  model_.reset();
  labels_.clear();
  nodes_.clear();
  values_.clear();
}

std::unique_ptr<BaseModel> SVMTrainer::releaseModel() {
  // The machine points into this trainer's vectors: the model taken away
  // gets its own copy of its support vectors.
  if (auto* m = dynamic_cast<SVMModel*>(model_.get()); m && m->machine) svm_own_support_vectors(*m->machine);
  return std::move(model_);
}

svm_parameter SVMTrainer::machineParameter() const {
  svm_parameter p;
  p.svm_type = C_SVC;
  p.kernel_type = optionAsInt(svmValue(params, 0));
  p.degree = p.kernel_type == POLY ? optionAsInt(svmValue(params, 1)) : 0;
  p.gamma = p.kernel_type == RBF || p.kernel_type == CHI2 ? svmValue(params, 1) : 0.05;
  p.coef0 = 0;
  p.cache_size = 100;
  p.eps = svmValue(params, 3);
  p.C = svmValue(params, 4);
  p.nu = 0.5;
  p.p = 0.1;
  p.shrinking = 1;
  p.probability = optionAsInt(svmValue(params, 5));
  return p;
}

int SVMTrainer::train(const TrainingData& data, const char* featureFile) {
  if (!hasTwoClasses(data)) {
    std::cerr << "Error: Problems with training data in " << name() << "!\n";
    return 0;
  }
  auto* model = static_cast<SVMModel*>(initModel(std::make_unique<SVMModel>(), data, featureFile));
  if (!model) {
    std::cerr << "Error: Unable to create SVM models! \n";
    return 0;
  }
  TrainingData work(data);
  if (mode_ == 2) {
    model->normalization().applyToTable(work.positives);
    model->normalization().applyToTable(work.negatives);
  }

  // One block of doubles, a row of D values per vector; a row shorter than
  // D counts as padded with zeros.
  const int D = work.positives.dimension();
  const int p = work.positives.length(), n = work.negatives.length();
  const int l = p + n;
  labels_.assign(static_cast<size_t>(l), 0.0);
  values_.assign(static_cast<size_t>(l) * static_cast<size_t>(D), 0.0);
  nodes_.assign(static_cast<size_t>(l), svm_node{});
  for (int i = 0; i < l; ++i) {
    const FlexVectorTuple* row = i < p ? work.positives.tupleAt(i) : work.negatives.tupleAt(i - p);
    double* out = values_.data() + static_cast<size_t>(i) * static_cast<size_t>(D);
    const int k = row->values ? std::min(row->count, D) : 0;
    for (int j = 0; j < k; ++j) out[j] = row->values[j];
    labels_[static_cast<size_t>(i)] = i < p ? 1.0 : -1.0;
    nodes_[static_cast<size_t>(i)] = svm_node{D, out};
  }
  svm_problem prob;
  prob.l = l;
  prob.y = labels_.data();
  prob.x = nodes_.data();

  svm_parameter param = machineParameter();
  weight_[0] = svmValue(params, 2);
  param.nr_weight = 1;
  param.weight_label = weightLabel_;
  param.weight = weight_;
  if (param.gamma < 0 && (param.kernel_type == RBF || param.kernel_type == CHI2)) {
    // A scale of the data's own spread; with no spread at all the value is
    // kept as it is (its magnitude).
    const float m = meanTrainingDistance(work.positives, work.negatives, param.kernel_type == RBF ? 0 : 8);
    param.gamma = m > 0 && std::isfinite(m) ? std::fabs(param.gamma) / m : std::fabs(param.gamma);
  }
  if (optionAsInt(params.verbosity()) > 1) {
    std::cerr << "SVMTrainer: SVMType=" << param.svm_type << " KernelType=" << param.kernel_type
              << " Gamma=" << param.gamma << " C=" << param.C << " EPS=" << param.eps
              << " Probability=" << param.probability << " Weight=" << weight_[0] << "\n";
  }
  if (const char* error = svm_check_parameter(&prob, &param)) {
    std::cerr << "SVM Parameter Error: " << error << "\n";
    return 0;
  }
  if (const char* error = svm_check_problem(&prob, &param)) {
    std::cerr << "SVM Problem Error: " << error << "\n";
    return 0;
  }
  seedGenerator();
  std::unique_ptr<svm_model> machine = svm_train(&prob, &param);
  if (!machine) return 0;
  // The machine's weight arrays belong to this trainer; the model keeps none.
  svm_destroy_param(&machine->param);
  model->clear();
  model->machine = std::move(machine);
  return 1;
}

}  // namespace orlix
