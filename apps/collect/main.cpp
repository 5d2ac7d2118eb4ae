// orlix-collect: builds a catalog from the command line.
//
//   orlix-collect <orlixdir> <sizelim> <big> [imlink] [flag] [dir] [ext ...]
//
// The engine finds its resources (the SHELL template tree, the stage
// configuration tables, the Classifiers folder, the start pictures) in its
// working folder, so the program runs it in the install's resource folder,
// <prefix>/share/orlix beside <prefix>/bin, after making the folder
// arguments absolute.
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "pipeline/collection_driver.h"
#include "pipeline/orlix_collect.h"

namespace {

namespace fs = std::filesystem;

// Ctrl-C and SIGTERM stop the run the way a caller cancels one: through the
// record's cancel flag, so the engine ends its current step and closes its
// tables. A second signal ends the program at once.
orlix::SharedCounter* stopFlag = nullptr;
volatile std::sig_atomic_t stopSignal = 0;

void requestStop(int number) {
  stopSignal = number;
  if (stopFlag != nullptr) stopFlag->store(1);
}

void stopOnSignals(orlix::SharedCounter& cancel) {
  static_assert(orlix::SharedCounter::is_always_lock_free, "the flag is set inside a signal handler");
  stopFlag = &cancel;
  struct sigaction action {};
  action.sa_handler = &requestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int number : {SIGINT, SIGTERM}) sigaction(number, &action, nullptr);
}

constexpr int kCatalogArgument = 1;
constexpr int kSearchArgument = 6;

std::string absoluteFolder(const std::string& folder) {
  if (folder.empty()) return folder;
  std::error_code error;
  const fs::path path = fs::absolute(fs::path(folder), error);
  return error ? folder : path.lexically_normal().string();
}

// <prefix>/share/orlix for the program at <prefix>/bin/orlix-collect.
fs::path resourceFolder() {
  std::error_code error;
  const fs::path program = fs::canonical("/proc/self/exe", error);
  if (error) return {};
  return (program.parent_path().parent_path() / "share" / "orlix").lexically_normal();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return orlix::orlix_collect(argc, argv) < 0 ? 1 : 0;

  // The defaults of the optional arguments are spelled out, so that the
  // searched folder is the one the user was in, not the resource folder.
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() <= 4) args.emplace_back("1");
  if (args.size() <= 5) args.emplace_back("0");
  if (args.size() <= 6) args.emplace_back("./");
  args[kCatalogArgument] = absoluteFolder(args[kCatalogArgument]);
  args[kSearchArgument] = absoluteFolder(args[kSearchArgument]);

  const fs::path resources = resourceFolder();
  std::error_code error;
  if (resources.empty() || !fs::is_directory(resources, error)) {
    std::cerr << "Cannot find the engine's resource folder " << resources.string() << std::endl;
    return 1;
  }
  fs::current_path(resources, error);
  if (error) {
    std::cerr << "Cannot enter the engine's resource folder " << resources.string() << ": " << error.message()
              << std::endl;
    return 1;
  }

  std::vector<char*> pointers;
  pointers.reserve(args.size() + 1);
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  orlix::VOrlixParms parms;
  orlix::CommandLineExtensions extensions;
  if (!orlix::parmsFromArgs(static_cast<int>(args.size()), pointers.data(), parms, extensions)) return 1;
  stopOnSignals(parms.cancel);
  orlix::leaveKeptMemoryToProgramEnd();  // the program ends with the run
  // Held for the whole run: a second run on the same catalog, from here or
  // from Orsin, is refused naming this one.
  const std::string logPath = orlix::logFilePath(parms);
  const int result = orlix::collectHoldingCatalog(parms, "orlix-collect", std::cerr);
  return orlix::endCommandLineRun(parms, result, stopSignal, logPath, std::cout, std::cerr);
}
