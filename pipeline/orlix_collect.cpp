#include "pipeline/orlix_collect.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>

#include "pipeline/catalog_change.h"
#include "pipeline/collection_driver.h"
#include "pipeline/run_leftovers.h"
#include "pipeline/run_limits.h"
#include "pipeline/run_summary.h"
#include "platform/catalog_lock.h"
#include "platform/heap_reuse.h"
#include "platform/utf8_text.h"
#include "tables/file_utils.h"

namespace orlix {

int nZezivodiv = 0;

CZezivodiv::CZezivodiv() = default;

CZezivodiv& CZezivodiv::operator=(const CZezivodiv& /*other*/) { return *this; }

int fnZezivodiv() { return 42; }

namespace {

// The library's boundary: a run that runs out of memory ends as a failed run
// instead of taking the caller down.
template <class Run>
int guarded(Run run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    std::cerr << "Out of memory, exiting" << std::endl;
    return -1;
  }
}

}  // namespace

int orlix_collect(VOrlixParms& parms) {
  return guarded([&parms] { return runCollection(parms); });
}

void leaveKeptMemoryToProgramEnd() { HeapReuse::leaveKeptMemoryToProgramEnd(); }

int collectHoldingCatalog(VOrlixParms& parms, const std::string& who, std::ostream& err) {
  return guarded([&parms, &who, &err] {
    namespace fs = std::filesystem;
    // A search folder that is not there, or not a folder that can be read,
    // is refused before anything is written, as the dialog refuses it.
    if (parms.options.noCrawl == 0) {
      if (const std::string refusal = searchFolderRefusal(parms.searchDir, ""); !refusal.empty()) {
        err << refusal << std::endl;
        return -1;
      }
    }
    const fs::path catalog = fs::path(parms.catalogDir).lexically_normal();
    // The lock's file lies in the catalog folder: a folder that is not there
    // yet is made first, as the engine would make it. Those that stay empty
    // (a run the engine refuses before its log) are taken away again.
    std::vector<fs::path> made;
    std::error_code error;
    for (fs::path folder = catalog.has_filename() ? catalog : catalog.parent_path();
         !folder.empty() && !fs::exists(fs::symlink_status(folder, error)); folder = folder.parent_path()) {
      made.push_back(folder);
      if (folder == folder.parent_path()) break;
    }
    // Judged before the lock's file marks the folder.
    const bool unusedBefore = !made.empty() || holdsOnlyRunLeftovers(catalog.string());
    const bool markedBefore = isMarkedCatalogFolder(catalog.string());
    // A folder of the user's is never taken for a catalog: a run would
    // replace its files with the catalog's.
    if (!unusedBefore && fs::is_directory(catalog, error) && !isCatalogFolder(catalog.string())) {
      err << "The folder " << catalog.string()
          << " holds files of its own and is not a catalog; nothing was written into it." << std::endl;
      return -1;
    }
    // A folder that cannot be made cannot be held by another run either; the
    // engine then says why it cannot write there.
    CatalogLock lock;
    if (makeDirectories(catalog.c_str()) != 0) {
      std::string text;
      const CatalogLock::Taken taken = lock.take(catalog.string(), CatalogLock::describeRunner(who), text);
      if (taken != CatalogLock::Taken::kTaken) {
        err << CatalogLock::refusal(taken, catalog.string(), text) << std::endl;
        for (const fs::path& folder : made) ::rmdir(folder.c_str());
        return -1;
      }
    }
    // What a run killed while changing the catalog left is finished or
    // undone under the lock, before the folder is judged unused: a catalog
    // put in place is not a first collection's leftovers.
    if (lock.held()) {
      for (const std::string& note : CatalogChange::recoverInterrupted(catalog.string())) err << note << std::endl;
    }
    const bool unused = !made.empty() || ((unusedBefore || markedBefore) && holdsOnlyRunLeftovers(catalog.string()));
    const int result = runCollection(parms);
    // A run that catalogued nothing in a folder it made, or one that held
    // no catalog, leaves only its log there, which says why: no catalog's
    // folders or pages that a later Start would take for a catalog.
    if (unused && result >= 0 && parms.imagesFound.load() <= 0) removeAllButRunLogs(catalog.string());
    lock.release();
    for (const fs::path& folder : made) ::rmdir(folder.c_str());
    return result;
  });
}

int orlix_collect(int argc, char** argv) {
  return guarded([argc, argv] { return collectFromArgs(argc, argv); });
}

void printUsage(std::ostream& out, const char* program) {
  out << std::endl << std::endl;
  out << "Usage: " << (program != nullptr ? program : "")
      << " <orlixdir> <sizelim=-1> <big=1> <imlink=1> <flag=0> <dir=./> <ext1=jpg> <ext2=gif> <ext3=ppm>"
      << std::endl
      << std::endl;
  static const char* const kLines[] = {
      " <orlixdir> - gives location to install  files.",
      " <sizelim=n> - limits collection to <n> images.",
      " <big=0,1,2> ",
      "     <big=0> - gives 96x96 icons and 5x4 icons layout/page",
      "     <big=1> - gives 128x128 icons and 4x5 icons layout/page",
      "     <big=2> - gives 192x192 icons and 4x3 icons layout/page",
      " <imlink=0,1> - <1> makes links to file location of images",
      " <flag=0> - issues private directives",
      " <dir=./> - specifies root directory for image search",
      " <ext1,2,...n> - specifies extensions of image files to look for"};
  for (const char* line : kLines) out << line << std::endl;
  out << std::endl;
}

namespace {

// A whole number argument: an optional sign and digits, nothing else;
// numbers past the int range are held to it. False, with a message on the
// error stream, for any other text, which atoi would silently take as 0 or
// as its leading digits.
bool numberArgument(const char* text, const char* what, int& value) {
  const char* digits = text != nullptr && (*text == '-' || *text == '+') ? text + 1 : text;
  const bool whole = digits != nullptr && *digits != '\0' &&
                     std::strspn(digits, "0123456789") == std::strlen(digits);
  if (!whole) {
    std::cerr << what << " must be a whole number, not \"" << shownText(text != nullptr ? text : "")
              << "\"; nothing was written" << std::endl;
    return false;
  }
  errno = 0;
  const long long number = std::strtoll(text, nullptr, 10);
  value = number > INT_MAX ? INT_MAX : (number < INT_MIN ? INT_MIN : static_cast<int>(number));
  return true;
}

bool copyFolderArgument(char* field, const char* text, const char* what) {
  if (copyField(field, kParmTextSize, text)) return true;
  std::cerr << "The " << what << " is longer than " << kParmTextSize - 1 << " bytes: " << shownText(text)
            << std::endl;
  return false;
}

}  // namespace

bool parmsFromArgs(int argc, const char* const* argv, VOrlixParms& parms, CommandLineExtensions& extensions) {
  if (argc < 4 || argv == nullptr) return false;
  int sizeLimit = 0;
  int big = 0;
  int imageLink = 1;
  int flag = 0;
  if (!numberArgument(argv[2], "The image limit <sizelim> (-1: the default limit)", sizeLimit) ||
      !numberArgument(argv[3], "The picture size <big>", big) ||
      (argc > 4 && !numberArgument(argv[4], "The link switch <imlink>", imageLink)) ||
      (argc > 5 && !numberArgument(argv[5], "The private flags <flag>", flag))) {
    return false;
  }
  const char* dir = argc > 6 ? argv[6] : "./";
  extensions.texts.clear();
  extensions.pointers.clear();
  if (argc > 7) {
    for (int i = 7; i < argc; ++i) extensions.texts.emplace_back(argv[i] != nullptr ? argv[i] : "");
  } else {
    extensions.texts = {"jpg", "gif", "ppm"};
  }
  for (std::string& text : extensions.texts) extensions.pointers.push_back(text.data());

  copyField(parms.logFile, kParmTextSize, "log.txt");
  // The limits that apply, before the fields' own: a catalog folder must
  // leave room for its tables' paths, a search folder for its pictures'.
  const std::string catalogLimit = catalogFolderLimitMessage(argv[1] != nullptr ? argv[1] : "", "The catalog folder's name");
  const std::string searchLimit = searchFolderLimitMessage(dir != nullptr ? dir : "");
  for (const std::string* limit : {&catalogLimit, &searchLimit}) {
    if (limit->empty()) continue;
    std::cerr << *limit << std::endl;
    return false;
  }
  if (!copyFolderArgument(parms.catalogDir, argv[1], "catalog folder")) return false;
  if (!copyFolderArgument(parms.searchDir, dir, "search folder")) return false;
  parms.options.limit = sizeLimit;
  parms.options.sourceMode = imageLink;
  parms.options.iconSize = big;
  parms.options.imageSize = big;
  parms.options.privateFlags = flag;
  // The run works in the engine's resource folder, which may be a shared
  // install: its descriptor store goes with the catalog it builds.
  copyField(parms.options.storeLocation, kParmTextSize, "LOCAL");
  parms.imageExtCount = static_cast<int32_t>(extensions.pointers.size());
  parms.imageExts = extensions.pointers.data();
  std::memset(parms.statusText, 0, sizeof parms.statusText);
  parms.percentDone.store(0);
  return true;
}

int endCommandLineRun(const VOrlixParms& parms, int result, int stopSignal, const std::string& logPath,
                      std::ostream& out, std::ostream& err) {
  if (stopSignal != 0 && runWasStopped(parms)) {
    // After the engine's "Stopped: ..." line: where the log is.
    out << stoppedLogText(runCountsOf(parms, logPath)) << std::endl;
    err << "Collection stopped by signal " << stopSignal << std::endl;
    // The shell's convention for a program ended by a signal.
    return 128 + stopSignal;
  }
  // The last line says what the run left out and where its log is, in the
  // words the dialog uses.
  const std::string leftOut = leftOutText(runCountsOf(parms, logPath));
  if (result >= 0 && !leftOut.empty()) out << leftOut << std::endl;
  // A run that catalogued nothing (none found, none readable: the catalog is
  // kept as it was) or left the catalog unfinished, which the engine marks
  // by finding no items, made no catalog the caller can use.
  return result <= 0 || parms.imagesFound.load() <= 0 ? 1 : 0;
}

int collectFromArgs(int argc, char** argv) {
  if (argc < 4) {
    printUsage(std::cout, argc > 0 && argv != nullptr ? argv[0] : "");
    return 0;
  }
  VOrlixParms parms;
  CommandLineExtensions extensions;
  if (!parmsFromArgs(argc, argv, parms, extensions)) return -1;
  return collectHoldingCatalog(parms, argc > 0 && argv[0] != nullptr ? argv[0] : "orlix-collect", std::cerr);
}

}  // namespace orlix
