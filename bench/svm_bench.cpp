// Support vector machine prediction: 10,000 vectors of dimension 4,150
// against 1,000 support vectors (dense random features), with the radial
// and the chi-square kernel, next to libsvm 3.24's prediction of the same
// model text and vectors (RBF) through python3-libsvm, timed inside that
// process around its prediction calls only. Both sides report processor
// time (the machine may be shared); decision_sum shows they agree. ORLIX_SVM_BENCH_VECTORS sets a
// smaller vector count for a quick run. The model and vectors live in a
// temporary folder removed at exit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/svm/svm.h"
#include "platform/process.h"

namespace orlix {
namespace {

constexpr int kDimension = 4150;
constexpr int kSupportVectors = 1000;

int vectorCount() {
  const char* n = std::getenv("ORLIX_SVM_BENCH_VECTORS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 10000;
}

class Data {
 public:
  static Data& get() {
    static Data data;
    return data;
  }
  // The model as written to and read back from its text.
  const svm_model& model(int kernel) const { return kernel == RBF ? *rbf_ : *chi2_; }
  const std::string& rbfText() const { return rbfPath_; }
  const std::string& vectorFile() const { return vectorPath_; }
  const std::vector<svm_node>& nodes() const { return nodes_; }
  ~Data() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  Data() {
    char tmpl[] = "/tmp/orlix_svm_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    const int n = vectorCount();
    values_.resize(static_cast<size_t>(n) * kDimension);
    for (double& v : values_) v = value(rng);
    for (int i = 0; i < n; ++i) nodes_.push_back({kDimension, values_.data() + static_cast<size_t>(i) * kDimension});
    vectorPath_ = dir_ + "/vectors.f64";
    std::FILE* f = std::fopen(vectorPath_.c_str(), "wb");
    std::fwrite(values_.data(), sizeof(double), values_.size(), f);
    std::fclose(f);
    rbf_ = build(RBF, rng, rbfPath_ = dir_ + "/rbf.txt");
    std::string chi2Path = dir_ + "/chi2.txt";
    chi2_ = build(CHI2, rng, chi2Path);
  }

  std::unique_ptr<svm_model> build(int kernel, std::mt19937& rng, const std::string& path) {
    std::uniform_real_distribution<double> value(0.0, 1.0);
    svm_model m;
    m.param.kernel_type = kernel;
    m.param.gamma = 1.0 / kDimension;
    m.nr_class = 2;
    m.total_sv = kSupportVectors;
    m.label = {1, -1};
    m.nr_sv = {kSupportVectors / 2, kSupportVectors / 2};
    m.rho = {0.25};
    m.sv_values.resize(static_cast<size_t>(kSupportVectors) * kDimension);
    for (double& v : m.sv_values) v = value(rng);
    m.sv_coef.assign(1, std::vector<double>(kSupportVectors));
    for (int k = 0; k < kSupportVectors; ++k) {
      m.SV.push_back({kDimension, m.sv_values.data() + static_cast<size_t>(k) * kDimension});
      m.sv_coef[0][static_cast<size_t>(k)] = (k < kSupportVectors / 2 ? 1 : -1) * value(rng);
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    svm_save_model(f, &m);
    std::fclose(f);
    f = std::fopen(path.c_str(), "r");
    std::unique_ptr<svm_model> loaded = svm_load_model(f);
    std::fclose(f);
    return loaded;
  }

  std::string dir_, rbfPath_, vectorPath_;
  std::vector<double> values_;
  std::vector<svm_node> nodes_;
  std::unique_ptr<svm_model> rbf_, chi2_;
};

double predictAll(const svm_model& m, const std::vector<svm_node>& nodes) {
  double sum = 0;
  for (const svm_node& x : nodes) {
    double dec = 0;
    svm_predict_values(&m, &x, &dec);
    sum += dec;
  }
  return sum;
}

// Processor time of this process: the machine may be shared, and the peer
// measures its own the same way.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void report(benchmark::State& state, double seconds) {
  const double n = static_cast<double>(Data::get().nodes().size());
  state.counters["vectors"] = n;
  state.counters["us_per_vector"] = seconds / n * 1e6;
}

void BM_OurPrediction(benchmark::State& state) {
  const Data& data = Data::get();
  const svm_model& m = data.model(static_cast<int>(state.range(0)));
  double sum = 0;
  for (auto _ : state) {
    const double begin = cpuSeconds();
    sum = predictAll(m, data.nodes());
    const double seconds = cpuSeconds() - begin;
    state.SetIterationTime(seconds);
    report(state, seconds);
  }
  state.SetLabel(state.range(0) == RBF ? "rbf" : "chi-square");
  state.counters["decision_sum"] = sum;
}

void BM_LibsvmPrediction(benchmark::State& state) {
  const Data& data = Data::get();
  const std::string script = std::string(ORLIX_BENCH_DIR) + "/svm_libsvm_peer.py";
  for (auto _ : state) {
    std::string out;
    ProcessOptions options;
    options.capture = OutputCapture::kStdout;
    const int status = runProcess({"/usr/bin/python3", script, data.rbfText(), data.vectorFile(),
                                   std::to_string(data.nodes().size()), std::to_string(kDimension)},
                                  options, &out);
    double seconds = 0, sum = 0;
    std::istringstream words(out);
    if (status != 0 || !(words >> seconds >> sum)) {
      state.SkipWithError("python3-libsvm did not run");
      return;
    }
    state.SetIterationTime(seconds);
    report(state, seconds);
    state.counters["decision_sum"] = sum;
  }
  state.SetLabel("rbf, libsvm 3.24");
}

BENCHMARK(BM_OurPrediction)->Arg(RBF)->Arg(CHI2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsvmPrediction)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlix
