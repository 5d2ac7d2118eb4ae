// Writes the seed corpus of model_reader_fuzz into the folder given as the
// only argument: a small trained model of every class in binary form, a
// support vector machine's model text, and the naive Bayes and fusion text
// forms, each behind the fuzzer's selector byte.
#include <cstdio>
#include <sstream>
#include <string>

#include "analysis/models/fusion_model.h"
#include "analysis/models/naive_bayes_model.h"
#include "analysis/models/svm_model.h"
#include "analysis/models/vector_model.h"
#include "corpus_files.h"

namespace {

// The 3 is the same value the fuzzer passes when it reads these models back.
std::string binaryForm(const orlix::BaseModel& model) {
  return orlix::fuzz::bytesWrittenBy([&](std::FILE* f) { model.save(f, 3); });
}

std::string textForm(const orlix::BaseModel& model) {
  std::ostringstream out;
  model.write(out, 3);
  return out.str();
}

// A two-class machine with one support vector per class, (1, 0) and (2, 0.5), hence one row of
// coefficients and one rho for the single class pair.
std::unique_ptr<orlix::svm_model> machine() {
  auto m = std::make_unique<orlix::svm_model>();
  m->param.kernel_type = orlix::CHI2;
  m->param.gamma = 0.5;
  m->nr_class = 2;
  m->total_sv = 2;
  m->label = {1, -1};
  m->nr_sv = {1, 1};
  m->rho = {0.125};
  m->sv_coef = {{0.5, -0.5}};
  m->sv_values = {1.0, 0.0, 2.0, 0.5};
  // SV points into sv_values, so that vector must be filled first and not be resized afterwards.
  m->SV = {{2, m->sv_values.data()}, {2, m->sv_values.data() + 2}};
  m->free_sv = 1;
  return m;
}

void labels(orlix::BaseModel& m) {
  orlix::LabelTable t(2);
  t.setEntry(0, 0, "beach", 0);
  t.setEntry(1, 1, "no beach", 0);
  m.setLabels(t);
  m.setDescriptorName("color_histogram_global");
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = orlix::fuzz::corpusFolder(argc, argv, "make_model_reader_corpus");
  if (folder == nullptr) return 2;
  int written = 0;
  // Puts the selector in front of the bytes, as the fuzzer takes the reader from the low two bits
  // of byte 0: 0 binary, 1 machine text, 2 naive Bayes text, 3 fusion text. Counts the seeds that
  // were saved.
  auto seed = [&](const std::string& name, char selector, const std::string& bytes) {
    written += orlix::fuzz::saveSeed(folder, name, std::string(1, selector) + bytes) ? 1 : 0;
  };

  orlix::KNNModel knn;
  labels(knn);
  knn.prototypes.resize(2);
  knn.prototypes[0].vector = orlix::Vector(3);
  knn.prototypes[1].label = 1;
  knn.prototypes[1].vector = orlix::Vector(3);
  knn.prototypes[1].vector.values[1] = 2.0f;
  seed("knn", 0, binaryForm(knn));
  orlix::RecognitionModel recognition;
  labels(recognition);
  recognition.prototypes = knn.prototypes;
  seed("recognition", 0, binaryForm(recognition));

  orlix::NaiveBayesModel bayes;
  labels(bayes);
  bayes.allocateTables(2, 3);
  // These counts repeat the sizes given to allocateTables; change them together.
  bayes.dimensionCount = 2;
  bayes.binCount = 3;
  bayes.classPrior = 0.5f;
  seed("naive_bayes", 0, binaryForm(bayes));
  seed("naive_bayes_text", 2, textForm(bayes));

  orlix::SVMModel svm;
  labels(svm);
  svm.machine = machine();
  seed("svm", 0, binaryForm(svm));
  // Builds a second machine, since the first now belongs to svm; the temporary lives until the
  // save returns. This is the machine's text alone, without the surrounding model.
  seed("svm_text", 1, orlix::fuzz::bytesWrittenBy([](std::FILE* f) { orlix::svm_save_model(f, machine().get()); }));

  orlix::FusionModel fusion;
  labels(fusion);
  fusion.params.parse("-vec 1,0.5 -pth 1");
  // Members are entered by name only, with no model object. The fuzzer looks for them in a folder
  // that does not exist.
  fusion.addMember("face-color_histogram_global-knn.umf", nullptr);
  fusion.addMember("other.umf", nullptr);
  seed("fusion", 0, binaryForm(fusion));
  seed("fusion_text", 3, textForm(fusion));
  // 8 is the number of seed calls above; adding or removing one must change it, or the program
  // reports failure though all files were written.
  return written == 8 ? 0 : 1;
}
