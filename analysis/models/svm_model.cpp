/*
 * Scores a vector with a two-class machine and moves the model through its binary file. The file
 * holds the base part, the parameters and the machine's text in that order, so save() and get()
 * must keep the same order and levels. The stream calls only print a message.
 */
#include "analysis/models/svm_model.h"

#include <iostream>

#include "platform/byte_coding.h"

namespace orlix {

int SVMModel::classifyValues(float* values, int n, int* label, double* score) {
  normalization().applyToValues(n, values);
  if (n > kMaxDimension) {
    std::cerr << "Vector dimensionality of " << n << " is too large, limiting to first " << kMaxDimension
              << " dimensions\n";
    n = kMaxDimension;
  }
  // Two classes give 2 * 1 / 2 = 1 decision value, so the single double dec is room enough; a
  // machine with more classes must not get past this test.
  if (!machine || machine->nr_class != 2) return 0;
  query_.assign(values, values + std::max(n, 0));
  const svm_node node{static_cast<int32_t>(query_.size()), query_.data()};
  double dec = 0;
  svm_predict_values(machine.get(), &node, &dec);
  if (score) *score = dec - params.threshold();
  if (label) *label = 0;
  return 1;
}

int SVMModel::save(std::FILE* file, int level) const {
  int items = BaseModel::save(file, level);
  if (!file) return items;
  if (level >= 2) items += params.save(file);
  if (level >= 3 && machine) items += svm_save_model(file, machine.get());
  return items;
}

int SVMModel::get(std::FILE* file, int level) {
  if (!file || atEnd(file)) return 0;
  int items = BaseModel::get(file, level);
  if (items == 0) return 0;
  if (level >= 2) items += params.get(file);
  if (level >= 3) {
    machine.reset();
    // An untrained model has no machine text after its parameters.
    if (!atEnd(file)) machine = svm_load_model(file);
  }
  return items;
}

std::istream& SVMModel::read(std::istream& in, int) {
  std::cerr << "Cannot yet read SVM model, use get()\n";
  return in;
}

std::ostream& SVMModel::write(std::ostream& out, int) const {
  std::cerr << "Cannot yet write SVM model, use save()\n";
  return out;
}

}  // namespace orlix
