// Feeds arbitrary bytes to the model readers. Byte 0 picks the reader: 0 a
// binary model file of any class (its header names the class, as ModelMgr
// reads it), 1 the support vector machine's model text, 2 and 3 the text
// forms of the naive Bayes and fusion models; the rest is the file. Binary
// input is read from a memory-backed regular file, so the size checks see a
// real file. Whatever loads classifies a vector and is written back out.
// Fusion members are looked for in a folder that does not exist, so nothing
// outside the input is read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "analysis/models/fusion_model.h"
#include "analysis/models/model_mgr.h"
#include "analysis/models/naive_bayes_model.h"
#include "analysis/svm/svm.h"
#include "fuzz_files.h"

namespace {

using orlix::fuzz::FilePtr;
using orlix::fuzz::memoryFile;

constexpr const char* kNoMembers = "/nonexistent-orlix-fuzz-members";

using orlix::fuzz::NullBuffer;

void exercise(orlix::BaseModel& model) {
  std::vector<float> v(8, 0.5f);
  int label = 0;
  double score = 0;
  model.classifyValues(v.data(), static_cast<int>(v.size()), &label, &score);
  FilePtr sink = orlix::fuzz::openSink();
  model.save(sink.get(), 3);
  std::ostringstream text;
  model.write(text, 3);
}

void binaryModel(const uint8_t* data, size_t size) {
  FilePtr file = memoryFile(data, size, "model");
  if (!file) return;
  orlix::ModelHeader header;
  if (!orlix::readModelHeader(file.get(), header)) return;
  std::rewind(file.get());
  orlix::ModelMgr mgr;
  if (!mgr.createModel(header.typeName)) return;
  mgr.model()->setModelDirectory(kNoMembers);
  mgr.get(file.get(), 3);
  exercise(mgr);
}

void svmText(const uint8_t* data, size_t size) {
  FilePtr file = memoryFile(data, size, "model");
  if (!file) return;
  std::unique_ptr<orlix::svm_model> model = orlix::svm_load_model(file.get());
  if (!model) return;
  std::vector<double> x(16, 0.25);
  const orlix::svm_node node{16, x.data()};
  std::vector<double> dec(static_cast<size_t>(std::max(1, orlix::svm_decision_count(model.get()))));
  orlix::svm_predict_values(model.get(), &node, dec.data());
  std::vector<double> prob(static_cast<size_t>(std::max(1, model->nr_class)));
  orlix::svm_predict_probability(model.get(), &node, prob.data());
  FilePtr sink = orlix::fuzz::openSink();
  orlix::svm_save_model(sink.get(), model.get());
}

template <typename Model>
void textModel(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  Model model;
  model.setModelDirectory(kNoMembers);
  model.read(in, 3);
  exercise(model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullBuffer null;
  static std::ostream quiet(&null);
  static const bool muted = [] {
    std::cerr.rdbuf(quiet.rdbuf());
    std::cout.rdbuf(quiet.rdbuf());
    // The parameter dumps of a high "-v" print with printf.
    return std::freopen("/dev/null", "w", stdout) != nullptr;
  }();
  (void)muted;
  if (size == 0) return 0;
  const uint8_t selector = data[0] & 3;
  ++data;
  --size;
  switch (selector) {
    case 0:
      binaryModel(data, size);
      break;
    case 1:
      svmText(data, size);
      break;
    case 2:
      textModel<orlix::NaiveBayesModel>(data, size);
      break;
    default:
      textModel<orlix::FusionModel>(data, size);
      break;
  }
  return 0;
}
