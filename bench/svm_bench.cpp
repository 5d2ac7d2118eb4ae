// Support vector machine prediction: 10,000 vectors of dimension 4,150
// against 1,000 support vectors (dense random features), with the radial
// and the chi-square kernel, next to libsvm 3.24's prediction of the same
// model text and vectors (RBF) through python3-libsvm, timed inside that
// process around its prediction calls only. Both sides report processor
// time (the machine may be shared); decision_sum shows they agree. ORLIX_SVM_BENCH_VECTORS sets a
// smaller vector count for a quick run. The model and vectors live in a
// temporary folder removed at exit.
//
// Training: C-SVC with the radial kernel on 5,000 generated vectors of
// dimension 500 (C 1, gamma 1/500, eps 0.001, cache 100 MB, shrinking),
// next to svm-train 3.24 on the same data and parameters in the same run.
// svm-train's processor time is its own (getrusage of the child) and so
// includes reading its text file; the python3-libsvm peer times libsvm's
// svm_train call alone. Both report the solver's iteration count (#iter)
// and support-vector count beside ours. ORLIX_SVM_BENCH_TRAIN sets a
// smaller training count for a quick run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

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

// ---- Training ----------------------------------------------------------------------

constexpr int kTrainDimension = 500;

int trainCount() {
  const char* n = std::getenv("ORLIX_SVM_BENCH_TRAIN");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 5000;
}

svm_parameter trainParameter() {
  svm_parameter p;
  p.svm_type = C_SVC;
  p.kernel_type = RBF;
  p.gamma = 1.0 / kTrainDimension;
  p.C = 1;
  p.eps = 0.001;
  p.cache_size = 100;
  p.shrinking = 1;
  return p;
}

// Values in [0, 1) with three decimals; the label is the side of a random
// hyperplane through the middle, with one label in ten flipped, the first
// vector labelled +1.
class TrainData {
 public:
  static TrainData& get() {
    static TrainData data;
    return data;
  }
  svm_problem problem() {
    svm_problem p;
    p.l = static_cast<int32_t>(y_.size());
    p.y = y_.data();
    p.x = nodes_.data();
    return p;
  }
  const std::string& textFile() const { return textPath_; }
  const std::string& binaryFile() const { return binaryPath_; }
  int count() const { return static_cast<int>(y_.size()); }
  ~TrainData() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  TrainData() {
    char tmpl[] = "/tmp/orlix_svm_train_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    std::mt19937 rng(23);
    std::uniform_int_distribution<int> milli(0, 999);
    std::uniform_real_distribution<double> weight(-1.0, 1.0);
    const int n = trainCount();
    std::vector<double> w(kTrainDimension);
    for (double& v : w) v = weight(rng);
    values_.resize(static_cast<size_t>(n) * kTrainDimension);
    for (int i = 0; i < n; ++i) {
      double side = 0;
      for (int k = 0; k < kTrainDimension; ++k) {
        const double v = milli(rng) / 1000.0;
        values_[static_cast<size_t>(i) * kTrainDimension + static_cast<size_t>(k)] = v;
        side += (v - 0.4995) * w[static_cast<size_t>(k)];
      }
      double label = side > 0 ? 1 : -1;
      if (rng() % 10 == 0) label = -label;
      if (i == 0) label = 1;
      y_.push_back(label);
      nodes_.push_back({kTrainDimension, values_.data() + static_cast<size_t>(i) * kTrainDimension});
    }
    textPath_ = dir_ + "/train.txt";
    std::FILE* f = std::fopen(textPath_.c_str(), "w");
    for (int i = 0; i < n; ++i) {
      std::fprintf(f, "%g", y_[static_cast<size_t>(i)]);
      for (int k = 0; k < kTrainDimension; ++k) {
        const double v = values_[static_cast<size_t>(i) * kTrainDimension + static_cast<size_t>(k)];
        if (v != 0) std::fprintf(f, " %d:%g", k, v);
      }
      std::fputc('\n', f);
    }
    std::fclose(f);
    binaryPath_ = dir_ + "/train.f64";
    f = std::fopen(binaryPath_.c_str(), "wb");
    std::fwrite(values_.data(), sizeof(double), values_.size(), f);
    std::fwrite(y_.data(), sizeof(double), y_.size(), f);
    std::fclose(f);
  }

  std::string dir_, textPath_, binaryPath_;
  std::vector<double> values_, y_;
  std::vector<svm_node> nodes_;
};

double childCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The first "#iter = N" and "nSV = N" in libsvm's output.
void readLibsvmCounts(const std::string& out, double& iterations, double& nsv) {
  const size_t it = out.find("#iter = ");
  if (it != std::string::npos) iterations = std::atof(out.c_str() + it + 8);
  const size_t sv = out.find("nSV = ");
  if (sv != std::string::npos) nsv = std::atof(out.c_str() + sv + 6);
}

void BM_OurTraining(benchmark::State& state) {
  TrainData& data = TrainData::get();
  const svm_problem prob = data.problem();
  const svm_parameter param = trainParameter();
  for (auto _ : state) {
    const double begin = cpuSeconds();
    std::unique_ptr<svm_model> m = svm_train(&prob, &param);
    const double seconds = cpuSeconds() - begin;
    state.SetIterationTime(seconds);
    if (!m) {
      state.SkipWithError("training failed");
      return;
    }
    state.counters["iterations"] = static_cast<double>(m->iterations.empty() ? 0 : m->iterations[0]);
    state.counters["nSV"] = m->total_sv;
    state.counters["rho"] = m->rho.empty() ? 0 : m->rho[0];
  }
  state.counters["vectors"] = data.count();
  state.SetLabel("c_svc rbf");
}

void BM_SvmTrainProgram(benchmark::State& state) {
  TrainData& data = TrainData::get();
  const svm_parameter p = trainParameter();
  for (auto _ : state) {
    std::string out;
    ProcessOptions options;
    options.capture = OutputCapture::kStdout;
    const double begin = childCpuSeconds();
    std::ostringstream gamma;
    gamma.precision(17);
    gamma << p.gamma;
    const int status = runProcess({"svm-train", "-s", "0", "-t", "2", "-g", gamma.str(), "-c", "1", "-e", "0.001",
                                   "-m", "100", "-h", "1", data.textFile(), data.textFile() + ".model"},
                                  options, &out);
    const double seconds = childCpuSeconds() - begin;
    if (status != 0) {
      state.SkipWithError("svm-train did not run");
      return;
    }
    state.SetIterationTime(seconds);
    double iterations = 0, nsv = 0;
    readLibsvmCounts(out, iterations, nsv);
    state.counters["iterations"] = iterations;
    state.counters["nSV"] = nsv;
  }
  state.counters["vectors"] = data.count();
  state.SetLabel("svm-train 3.24, reading its text included");
}

void BM_LibsvmTraining(benchmark::State& state) {
  TrainData& data = TrainData::get();
  const std::string script = std::string(ORLIX_BENCH_DIR) + "/svm_libsvm_peer.py";
  for (auto _ : state) {
    std::string out;
    ProcessOptions options;
    options.capture = OutputCapture::kStdout;
    const int status = runProcess({"/usr/bin/python3", script, "--train", data.binaryFile(),
                                   std::to_string(data.count()), std::to_string(kTrainDimension)},
                                  options, &out);
    // The last line holds the seconds; libsvm's own lines come before it.
    const size_t last = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
    double seconds = 0;
    std::istringstream words(last == std::string::npos ? out : out.substr(last + 1));
    if (status != 0 || !(words >> seconds)) {
      state.SkipWithError("python3-libsvm did not run");
      return;
    }
    state.SetIterationTime(seconds);
    double iterations = 0, nsv = 0;
    readLibsvmCounts(out, iterations, nsv);
    state.counters["iterations"] = iterations;
    state.counters["nSV"] = nsv;
  }
  state.counters["vectors"] = data.count();
  state.SetLabel("libsvm 3.24 svm_train call");
}

BENCHMARK(BM_OurTraining)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SvmTrainProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsvmTraining)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_OurPrediction)->Arg(RBF)->Arg(CHI2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsvmPrediction)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlix
