// collect_threads: the command-line collection with a chosen number of worker
// threads, for bench/collect_bench.sh (the argument form always runs one).
//
//   collect_threads <resourcedir> <threads> <orlixdir> <sizelim> <big> <imlink> <flag> <dir> <ext ...>
//
// Runs the engine in <resourcedir> (a build's share/orlix) like orlix-collect.
// With ORLIX_BENCH_FEATURES=1 in the environment the run selects features,
// as the dialog program does, so the configurations of <resourcedir>'s
// FeatureCS.tdb are computed. With ORLIX_BENCH_STAGES=1 it also selects every
// classifier below <resourcedir>/Classifiers (after writing two benchmark
// models into Classifiers/bench when that folder is missing), every cluster
// configuration and the near-duplicate configurations, with fixed k-means seeds.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/models/svm_model.h"
#include "pipeline/orlix_collect.h"
#include "pipeline/orlix_parms.h"
#include "pipeline/stage_configurations.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFirstCollectArgument = 2;  // argv[2] stands in for the program name
constexpr int kLeastArguments = 9;

std::string absoluteFolder(const std::string& folder) {
  std::error_code error;
  const fs::path path = fs::absolute(fs::path(folder), error);
  return error ? folder : path.lexically_normal().string();
}

// A radial-basis machine of `vectors` random support vectors of the
// descriptor's dimension: the scoring cost of a trained model of that size.
bool writeBenchModel(const std::string& path, const char* label, const char* descriptor, int dimension, int vectors) {
  std::ostringstream text;
  text << "svm_type c_svc\nkernel_type rbf\ngamma " << 1.0 / dimension << "\nnr_class 2\ntotal_sv " << vectors
       << "\nrho 0\nlabel 1 -1\nnr_sv " << vectors / 2 << " " << vectors - vectors / 2 << "\nSV\n";
  std::mt19937 random(static_cast<unsigned>(dimension));
  std::uniform_real_distribution<double> value(0.0, 1.0);
  for (int i = 0; i < vectors; ++i) {
    text << (i < vectors / 2 ? 0.5 : -0.5);
    for (int k = 0; k < dimension; ++k) text << " " << k << ":" << value(random);
    text << "\n";
  }
  const std::string machine = text.str();
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return false;
  std::fwrite(machine.data(), 1, machine.size(), file);
  std::rewind(file);
  orlix::SVMModel model;
  model.machine = orlix::svm_load_model(file);
  std::fclose(file);
  orlix::LabelTable labels(1);
  labels.setEntry(0, 0, label, 0.0f);
  model.setLabels(labels);
  model.setDescriptorName(descriptor);
  return model.machine && model.saveFile(path.c_str(), 3, "wb") > 0;
}

void selectEveryStage(orlix::VOrlixParms& parms) {
  std::error_code error;
  if (!fs::exists("Classifiers/bench", error)) {
    fs::create_directories("Classifiers/bench", error);
    writeBenchModel("Classifiers/bench/colour.bmf", "BenchColour", "color_histogram_global", 166, 300);
    writeBenchModel("Classifiers/bench/thumbnail.bmf", "BenchThumbnail", "thumbnail_vector_global", 768, 300);
  }
  parms.classifiers.enabled = 1;
  parms.classifiers.setNames({"Classifiers"});
  parms.clusters.enabled = 1;
  parms.clusters.setNames({"/"});
  parms.identifyNearDups = 1;
  parms.labelNearDups = 1;
  parms.labelClusters = 1;
  orlix::clusterModule().seed = 1;
  orlix::nearDupModule().seed = 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < kLeastArguments) {
    std::cerr << "usage: " << argv[0]
              << " <resourcedir> <threads> <orlixdir> <sizelim> <big> <imlink> <flag> <dir> <ext ...>" << std::endl;
    return 2;
  }
  const int threads = std::stoi(argv[2]);
  std::vector<std::string> args(argv + kFirstCollectArgument, argv + argc);
  args[1] = absoluteFolder(args[1]);
  args[6] = absoluteFolder(args[6]);
  std::error_code error;
  fs::current_path(argv[1], error);
  if (error) {
    std::cerr << "Cannot enter " << argv[1] << ": " << error.message() << std::endl;
    return 1;
  }
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  orlix::VOrlixParms parms;
  orlix::CommandLineExtensions extensions;
  if (!orlix::parmsFromArgs(static_cast<int>(pointers.size()), pointers.data(), parms, extensions)) return 1;
  parms.options.numThreads = threads > 0 ? threads : 1;
  const char* features = std::getenv("ORLIX_BENCH_FEATURES");
  if (features != nullptr && std::string(features) == "1") parms.features.enabled = 1;
  const char* stages = std::getenv("ORLIX_BENCH_STAGES");
  if (stages != nullptr && std::string(stages) == "1") selectEveryStage(parms);
  // An append to, or a re-processing of, the catalog already in <orlixdir>.
  const char* mode = std::getenv("ORLIX_BENCH_MODE");
  if (mode != nullptr && std::string(mode) == "append") parms.options.append = 1;
  if (mode != nullptr && std::string(mode) == "reprocess") parms.options.noCrawl = 1;
  orlix::leaveKeptMemoryToProgramEnd();  // as orlix-collect: the program ends with the run
  return orlix::orlix_collect(parms) < 0 ? 1 : 0;
}
