// collect_threads: the command-line collection with a chosen number of worker
// threads, for bench/collect_bench.sh (the argument form always runs one).
//
//   collect_threads <resourcedir> <threads> <orlixdir> <sizelim> <big> <imlink> <flag> <dir> <ext ...>
//
// Runs the engine in <resourcedir> (a build's share/orlix) like orlix-collect.
// With ORLIX_BENCH_FEATURES=1 in the environment the run selects features,
// as the dialog program does, so the configurations of <resourcedir>'s
// FeatureCS.tdb are computed.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "pipeline/orlix_collect.h"
#include "pipeline/orlix_parms.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFirstCollectArgument = 2;  // argv[2] stands in for the program name
constexpr int kLeastArguments = 9;

std::string absoluteFolder(const std::string& folder) {
  std::error_code error;
  const fs::path path = fs::absolute(fs::path(folder), error);
  return error ? folder : path.lexically_normal().string();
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
  return orlix::orlix_collect(parms) < 0 ? 1 : 0;
}
