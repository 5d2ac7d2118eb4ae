// SVMModel: a trained two-class support vector machine behind the model
// interface: normalises a feature vector, hands it to the machine as a dense
// vector and reports the decision value, less the threshold "-th", as the
// score of class 0. The machine is stored as its model text inside the
// model's binary file; there is no text form. One thread per model (the
// query vector is reused).
#pragma once

#include <memory>
#include <vector>

#include "analysis/models/base_model.h"
#include "analysis/svm/svm.h"

namespace orlix {

class SVMModel : public BaseModel {
 public:
  // The largest dimensionality classified; longer vectors are cut.
  static constexpr int kMaxDimension = 19200;

  SVMModel() : BaseModel("SVMModel") {}
  const char* className() const override { return "SVMModel"; }
  void clear() override { machine.reset(); }
  BaseClassifyParameters* parameters() override { return &params; }
  const BaseClassifyParameters* parameters() const override { return &params; }
  int isTrained() const override { return machine ? 1 : 0; }
  int get(std::FILE* file, int level) override;
  int save(std::FILE* file, int level) const override;
  std::istream& read(std::istream& in, int level) override;
  std::ostream& write(std::ostream& out, int level) const override;
  // 1 with label 0 and the decision value less "-th"; 0 (nothing written)
  // without a two-class machine.
  int classifyValues(float* values, int n, int* label, double* score) override;

  std::unique_ptr<svm_model> machine;
  SVMParameters params;

 private:
  std::vector<double> query_;
};

}  // namespace orlix
