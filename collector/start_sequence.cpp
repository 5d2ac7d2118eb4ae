#include "collector/start_sequence.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "collector/taxonomy_trees.h"
#include "collector/web_alias.h"
#include "pipeline/catalog_change.h"
#include "pipeline/catalog_schema.h"
#include "pipeline/run_leftovers.h"
#include "pipeline/run_limits.h"
#include "pipeline/run_summary.h"
#include "tables/file_utils.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

constexpr const char* kBlankRootWarning =
    "Please specify root directory for catalog repository (e.g., \"C:\\Orsin\\\")    \n\nNOTE: Make sure to configure "
    "http server (e.g., Apache) with alias to root directory    \n\nSee User Guide for instructions";
constexpr const char* kBlankRootRefused =
    "No catalog repository was chosen.    \n\nPlease specify the root directory for the catalog repository    ";
constexpr const char* kCannotCreateRoot =
    "Cannot create catalog repository in\n\n%s    \n\nPlease make sure you have write permissions or provide a "
    "different repository directory";
constexpr const char* kBlankName =
    "Please specify a non-blank name for this collection in the catalog repository:    \n\n%s    \\<name>";
constexpr const char* kNameOutsideRoot =
    "The catalog name \"%s\" names no folder inside the catalog repository:    \n\n%s    \n\nPlease specify "
    "a different name for this collection";
constexpr const char* kNotACatalog =
    "The folder\n\n%s    \n\nholds files of its own and is not a catalog; nothing was written into it.    \n\n"
    "Please specify a different catalog name";
constexpr const char* kSearchInsideCatalog =
    "Input search directory \n\n%s    \n\n should not be contained within output catalog directory\n\n%s\n\n. Please "
    "specify a different search directory.";
constexpr const char* kCatalogExists =
    "Output catalog already exists:\n\n\"%s\"\n\nPress YES to overwrite existing catalog\n\nPress NO to append to "
    "existing catalog\n\nPress CANCEL to return and specify a different catalog name      \n";
constexpr const char* kCannotCreateCatalog =
    "Output catalog cannot be created:\n\n\"%s\"\n\nCheck that the directory name is valid and get be written to      "
    "\n\n";
constexpr const char* kCatalogNotWritable =
    "The catalog folder cannot be written:\n\n%s    \n\n%s    \n\nThe collection was not started";
constexpr const char* kWorkingNotWritable =
    "The working folder cannot be written:\n\n%s    \n\n%s    \n\nThe collection was not started";
constexpr const char* kCannotWriteTable = "Cannot write the taxonomy table\n\n%s    \n\nThe collection was not started";
constexpr const char* kCannotWritePreferences =
    "Cannot write the preferences file\n\n%s    \n\nThe collection was not started";
constexpr const char* kSettingTooLong = "A setting is too long for the engine (at most 767 bytes)";
constexpr const char* kCataloged = "Cataloged %d files at            \n\n%s        \n\n";
constexpr const char* kCatalogedAppend = "Cataloged %d files (%d new) at            \n\n%s        \n\n";
constexpr const char* kPriorNotFound = "Prior catalog not found:            \n\n        %s\n\n";
constexpr const char* kNoNewFiles = "No new files found in            \n\n    %s        \n\n";
constexpr const char* kNoFiles = "No files found in            \n\n    %s        \n\n";
constexpr const char* kNoneCataloged = "No files could be cataloged from            \n\n    %s        \n\n%s\n\n";

constexpr const char* kLocalServer = "http://127.0.0.1:8080/";

// The message formats take texts (and counts, as texts) only.
std::string format(const char* pattern, const std::string& a, const std::string& b = {}, const std::string& c = {}) {
  std::string out;
  int used = 0;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
      out += used == 0 ? a : (used == 1 ? b : c);
      ++used;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The path taken in folder when relative, in either case without "." and
// ".." steps, as orlix-collect takes its folders: one folder has one
// spelling, by which an append finds the files it catalogued.
std::string absoluteIn(const std::string& folder, const std::string& path) {
  if (path.empty() || (folder.empty() && path.front() != '/')) return path;
  const std::filesystem::path given(path);
  return (path.front() == '/' ? given : std::filesystem::path(folder) / given).lexically_normal().string();
}

void replaceBackslashes(std::string& text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
}

bool endsWithSeparator(const std::string& text) {
  return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

// A folder path ends in a separator only at a '/': a backslash is a
// character of the last folder's name.
bool endsWithSlash(const std::string& text) { return !text.empty() && text.back() == '/'; }

// The catalog under the local web server as scripts/serve runs it (its
// default port): the documents alias is the URL path, each character but
// the unreserved ones and "/" percent-encoded as the server script does.
std::string servedAddress(std::string docAlias) {
  replaceBackslashes(docAlias);
  while (!docAlias.empty() && docAlias.front() == '/') docAlias.erase(docAlias.begin());
  while (endsWithSeparator(docAlias)) docAlias.pop_back();
  std::string address = kLocalServer;
  for (const char c : docAlias) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '.' || c == '_' || c == '~' || c == '/' || c == '-') {
      address += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", u);
      address += escaped;
    }
  }
  if (!docAlias.empty()) address += '/';
  return address;
}

// The folders a Start makes, removed again (those still empty, deepest
// first) unless the Start goes through, so that a refused Start leaves
// nothing behind.
class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders() {
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) ::rmdir(folder->c_str());
  }

  // makeDirectories of the path; true when it is a folder afterwards.
  bool make(const std::string& path) {
    namespace fs = std::filesystem;
    std::vector<fs::path> missing;
    fs::path folder = fs::path(path).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    std::error_code error;
    while (!folder.empty() && !fs::exists(folder, error) && !error) {
      missing.push_back(folder);
      if (folder == folder.parent_path()) break;
      folder = folder.parent_path();
    }
    const bool made = makeDirectories(path.c_str()) != 0 || isDirectory(path.c_str()) != 0;
    for (auto m = missing.rbegin(); m != missing.rend(); ++m) {
      if (fs::is_directory(fs::symlink_status(*m, error))) made_.push_back(m->string());
    }
    return made;
  }

  // The Start goes through: the folders stay. Returns them, each after
  // the folder it lies in.
  std::vector<std::string> keep() { return std::move(made_); }

 private:
  std::vector<std::string> made_;  // each after the folder it lies in
};

// Empty when a new file can be made in the folder, else why not (its
// permissions, a read-only file system ...). The file made to find out is
// removed at once.
std::string whyNotWritable(const std::string& folder) {
  std::string name = folder + "/.orsin-write-check-XXXXXX";
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0) return std::strerror(errno);
  ::close(descriptor);
  ::unlink(name.c_str());
  return {};
}

// The folder a settings file lies in, absolute, without a trailing
// separator.
std::string folderOfFile(const std::string& file) {
  namespace fs = std::filesystem;
  const fs::path parent = fs::path(file).parent_path();
  std::error_code error;
  fs::path folder = fs::absolute(parent.empty() ? fs::path(".") : parent, error);
  if (error) folder = parent.empty() ? fs::path(".") : parent;
  std::string text = folder.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// A path without "." and ".." steps and without a trailing separator.
std::string normalPath(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// The catalog folder is a folder below the repository, not the repository
// itself or a folder beside or above it.
bool insideRoot(const std::string& catalogDir, const std::string& root) {
  const std::filesystem::path step =
      std::filesystem::path(normalPath(catalogDir)).lexically_relative(normalPath(root));
  return !step.empty() && step != "." && *step.begin() != "..";
}

// The longest search folder the engine takes whole (longestSearchFolder).
// Empty when it fits, else the message naming it. Checked before the folder
// is looked at: a path the file checks cannot take whole would be called
// invalid instead.
std::string searchLimitMessage(const CollectSettings& s) {
  if (s.NOCRAWL != 0) return {};
  return searchFolderLimitMessage(s.SEARCHDIR);
}

// The longest catalog texts the engine takes whole, as it uses them: the
// catalog folder must leave room in its table paths for the longest
// database folder and table name; the repository folder must leave room
// for a separator and a one-character name; each web alias must fit its
// field, the script alias also with the "cgi-" the engine puts before it
// when it equals the documents alias. Empty when everything fits, else the
// message naming the one that does not.
std::string catalogLimitMessage(const CollectSettings& s) {
  const size_t longestCatalog = static_cast<size_t>(CatalogSchema::maxRootLength());
  const size_t longestPath = static_cast<size_t>(kMaxPathLength);
  std::string root = s.CATALOGROOT;
  while (root.size() > 1 && endsWithSlash(root)) root.pop_back();
  if (root.size() > longestCatalog - 2) {
    return tooLongMessage("The catalog repository folder", root, longestCatalog - 2,
                          "Please choose a shorter repository folder");
  }
  if (s.CATALOGNAME.empty()) return {};
  // A name the file system cannot hold for one folder: the run could not
  // even open its log.
  if (const std::string name = overlongName(s.CATALOGNAME); !name.empty()) {
    return tooLongMessage("The catalog name", name, kLongestName, "Please choose a shorter catalog name");
  }
  const std::string catalog =
      endsWithSlash(s.CATALOGROOT) ? s.CATALOGROOT + s.CATALOGNAME : s.CATALOGROOT + "/" + s.CATALOGNAME;
  if (catalog.size() > longestCatalog) {
    return tooLongMessage("The catalog folder (the repository folder and the catalog name)", catalog,
                          longestCatalog, "Please choose a shorter catalog name or repository folder");
  }
  const std::string docAlias = aliasForCatalog(s.ALIASFAKENAME, s.CATALOGNAME);
  const std::string scriptAlias = aliasForCatalog(s.SCRIPTALIAS, s.CATALOGNAME);
  const char* shorterAlias = "Please choose a shorter alias on the Server page or a shorter catalog name";
  if (docAlias.size() > longestPath) return tooLongMessage("The Docs alias", docAlias, longestPath, shorterAlias);
  const size_t longestScript = scriptAlias == docAlias ? longestPath - 4 : longestPath;
  if (scriptAlias.size() > longestScript) {
    return tooLongMessage("The Cgi Script alias", scriptAlias, longestScript, shorterAlias);
  }
  return {};
}

// A folder the engine writes into as a catalog: one that carries a run's
// marks, or one that holds only the leftovers of runs that made none. Any
// other folder is the user's own, even with a "docs" and a "cgi-bin".
bool catalogOrUnused(const std::string& folder) { return isCatalogFolder(folder) || holdsOnlyRunLeftovers(folder); }

bool stop(Prompts& prompts, const std::string& text) {
  prompts.message(text, "ERROR", MessageIcon::kStop);
  return false;
}

// Writes a taxonomy table as text; false when the file cannot be written.
bool saveTable(const TaxonomyTable& table, const std::string& path) {
  return !path.empty() && table.save(path.c_str(), 0) != 0;
}

// Marks a copy of the table named by path from the tree and writes it back,
// unless the file exists but cannot be read: a table that was not read is
// never replaced. The selected names go to the stage.
bool saveMarkedTable(const CheckTree& tree, const std::string& path, StageSelection& stage, Prompts& prompts) {
  TaxonomyTable source;
  const TableFile found = loadTaxonomyFile(path, source);
  const TaxonomyTable marked = markTableFromTree(tree, source);
  if (found != TableFile::kUnreadable && !saveTable(marked, path)) return stop(prompts, format(kCannotWriteTable, path));
  stage.setNames(selectedNames(marked));
  return true;
}

}  // namespace

std::string aliasForCatalog(const std::string& alias, const std::string& catalogName) {
  std::string trimmed = alias;
  while (endsWithSeparator(trimmed)) trimmed.pop_back();
  const size_t cut = trimmed.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? std::string() : trimmed.substr(0, cut);
  const std::string last = cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
  if (!folder.empty()) return folder + "/" + catalogName;
  if (!last.empty()) return last + "/" + catalogName;
  return catalogName;
}

bool prepareStart(StartContext& context, VOrlixParms& parms, EngineTexts& texts) {
  CollectSettings& s = context.settings;
  Prompts& prompts = context.prompts;
  MadeFolders made;
  s.SEARCHDIR = absoluteIn(context.userFolder, s.SEARCHDIR);

  if (s.NOCRAWL == 0) {
    if (const std::string refusal = searchLimitMessage(s); !refusal.empty()) return stop(prompts, refusal);
    if (const std::string refusal = searchFolderRefusal(s.SEARCHDIR, "    "); !refusal.empty()) {
      return stop(prompts, refusal);
    }
  }

  if (strippedCopy(s.CATALOGROOT.c_str(), " ").empty()) {
    prompts.message(kBlankRootWarning, "WARNING", MessageIcon::kWarning);
    std::string chosen;
    const char* home = std::getenv("HOME");
    if (context.picker.pickFolder("Set Catalog Repository Folder", home != nullptr ? home : "/", chosen)) {
      s.CATALOGROOT = chosen;
    } else {
      prompts.beep();
    }
    // A root of blanks would be made as a folder of blanks.
    if (strippedCopy(s.CATALOGROOT.c_str(), " ").empty()) return stop(prompts, kBlankRootRefused);
  }
  // Only after the blank check: a root of blanks taken from the user's
  // folder would no longer look blank.
  s.CATALOGROOT = absoluteIn(context.userFolder, s.CATALOGROOT);
  // Before anything is made: a path the engine cannot take whole would end
  // the run with a message about something else.
  if (const std::string refusal = catalogLimitMessage(s); !refusal.empty()) return stop(prompts, refusal);

  if (!made.make(s.CATALOGROOT)) {
    return stop(prompts, format(kCannotCreateRoot, s.CATALOGROOT));
  }
  if (s.CATALOGNAME.empty()) return stop(prompts, format(kBlankName, s.CATALOGROOT));

  s.CATALOGDIR = endsWithSlash(s.CATALOGROOT) ? s.CATALOGROOT + s.CATALOGNAME : s.CATALOGROOT + "/" + s.CATALOGNAME;
  // "." or ".." would put the catalog's files into the repository or above
  // it, beside other catalogs.
  if (!insideRoot(s.CATALOGDIR, s.CATALOGROOT)) {
    return stop(prompts, format(kNameOutsideRoot, s.CATALOGNAME, s.CATALOGROOT));
  }

  if (isDirectory(s.SEARCHDIR.c_str()) != 0 &&
      startsWith(normalPath(s.SEARCHDIR).c_str(), normalPath(s.CATALOGDIR).c_str(), false)) {
    return stop(prompts, format(kSearchInsideCatalog, s.SEARCHDIR, s.CATALOGDIR));
  }

  // Before the catalog is touched: the address the run would end on must be
  // one the web server serves.
  if (const std::string refusal = unservableAliasMessage(aliasForCatalog(s.ALIASFAKENAME, s.CATALOGNAME),
                                                         aliasForCatalog(s.SCRIPTALIAS, s.CATALOGNAME));
      !refusal.empty()) {
    return stop(prompts, refusal);
  }

  // One run per catalog: said before the question, and checked again when
  // the lock is taken below.
  if (const std::string holder = CatalogLock::holder(s.CATALOGDIR); !holder.empty()) {
    return stop(prompts, CatalogLock::refusal(CatalogLock::Taken::kHeld, s.CATALOGDIR, holder));
  }
  // A folder of the user's is never taken for a catalog: a run would
  // replace its files with the catalog's.
  if (isDirectory(s.CATALOGDIR.c_str()) != 0 && !catalogOrUnused(s.CATALOGDIR)) {
    return stop(prompts, format(kNotACatalog, s.CATALOGDIR));
  }

  // Judged before the lock's file marks the folder too: an unmarked folder
  // that was asked about stays one to ask about after recovery.
  const bool unusedBefore = holdsOnlyRunLeftovers(s.CATALOGDIR);
  const bool markedBefore = isMarkedCatalogFolder(s.CATALOGDIR);
  if (!made.make(s.CATALOGDIR)) return stop(prompts, format(kCannotCreateCatalog, s.CATALOGDIR));
  // The engine could write neither its log nor the catalog: said here,
  // before a settings file is rewritten for a run that cannot start.
  if (const std::string why = whyNotWritable(s.CATALOGDIR); !why.empty()) {
    return stop(prompts, format(kCatalogNotWritable, s.CATALOGDIR, why));
  }
  // Held from here to the run's end, the question included: what a run
  // killed while changing the catalog left is finished or undone under it
  // before anything is asked. A refused Start lets go of it again (and of
  // its file) before the folders it made are removed.
  CatalogLock lock;
  std::string lockText;
  const std::string runner = CatalogLock::describeRunner("Orsin " + context.runner);
  if (const CatalogLock::Taken taken = lock.take(s.CATALOGDIR, runner, lockText); taken != CatalogLock::Taken::kTaken) {
    return stop(prompts, CatalogLock::refusal(taken, s.CATALOGDIR, lockText));
  }
  for (const std::string& note : CatalogChange::recoverInterrupted(s.CATALOGDIR)) {
    prompts.message(note, "Interrupted run", MessageIcon::kInformation);
  }

  // A folder an earlier run that catalogued nothing left (its log, empty
  // catalog folders) is as unused as an empty one: no catalog to ask about.
  const bool unusedCatalog = (unusedBefore || markedBefore) && holdsOnlyRunLeftovers(s.CATALOGDIR);
  s.runMode = 0;
  s.APPEND = 0;
  if (!unusedCatalog && isCatalogFolder(s.CATALOGDIR) &&
      isDirectory((s.CATALOGDIR + "/cgi-bin").c_str()) != 0 && isDirectory((s.CATALOGDIR + "/docs").c_str()) != 0 &&
      s.NOCRAWL == 0) {
    switch (prompts.askYesNoCancel(format(kCatalogExists, s.CATALOGDIR), "Overwrite existing catalog?")) {
      case Answer::kYes:
        break;
      case Answer::kNo:
        s.runMode = 1;
        s.APPEND = 1;
        break;
      case Answer::kCancel:
        return false;
    }
  }

  const AppSettings& app = context.app;
  const TaxonomyTrees& trees = context.trees;
  // The settings files are written only when every one of them can be.
  std::vector<std::string> settingsFiles;
  if (trees.features != nullptr) settingsFiles.push_back(app.featuresTable());
  if (trees.classifiers != nullptr) settingsFiles.push_back(app.classifiersTable());
  if (trees.clusters != nullptr) settingsFiles.push_back(app.clustersTable());
  settingsFiles.push_back(app.preferencesLast());
  std::vector<std::string> checked;
  for (const std::string& file : settingsFiles) {
    if (file.empty()) continue;
    const std::string folder = folderOfFile(file);
    if (std::find(checked.begin(), checked.end(), folder) != checked.end()) continue;
    checked.push_back(folder);
    if (const std::string why = whyNotWritable(folder); !why.empty()) {
      return stop(prompts, format(kWorkingNotWritable, folder, why));
    }
  }
  for (const std::string& file : settingsFiles) {
    if (isDirectory(file.c_str()) == 0) continue;
    return stop(prompts, format(file == app.preferencesLast() ? kCannotWritePreferences : kCannotWriteTable, file));
  }

  s.ALIASFAKENAME = aliasForCatalog(s.ALIASFAKENAME, s.CATALOGNAME);
  s.SCRIPTALIAS = aliasForCatalog(s.SCRIPTALIAS, s.CATALOGNAME);

  if (trees.features != nullptr && !saveMarkedTable(*trees.features, app.featuresTable(), parms.features, prompts)) {
    return false;
  }
  if (trees.concepts != nullptr) parms.concepts.setNames(selectedNames(collectCheckedTree(*trees.concepts)));
  if (trees.classifiers != nullptr) {
    const TaxonomyTable chosen = collectCheckedTree(*trees.classifiers);
    if (!saveTable(chosen, app.classifiersTable())) {
      return stop(prompts, format(kCannotWriteTable, app.classifiersTable()));
    }
    parms.classifiers.setNames(selectedNames(chosen));
  }
  if (trees.clusters != nullptr && !saveMarkedTable(*trees.clusters, app.clustersTable(), parms.clusters, prompts)) {
    return false;
  }

  std::string reason;
  if (!savePreferences(s, app.preferencesLast(), reason)) {
    return stop(prompts, format(kCannotWritePreferences, app.preferencesLast()));
  }

  if (!fillEngineParms(parms, s, texts)) return stop(prompts, kSettingTooLong);
  if (parms.options.batch != 0 || !context.previews) {
    parms.showPreviews = 0;
  } else {
    parms.showPreviews = 1;
    parms.progress.allocate();
    parms.progress.cancelFlag = &parms.cancel;
    parms.progress.currentItem = &parms.currentItem;
    parms.progress.totalItems = &parms.totalItems;
  }
  context.made.folders = made.keep();
  const std::string catalog = normalPath(s.CATALOGDIR);
  const std::vector<std::string>& folders = context.made.folders;
  const bool madeCatalog = std::find(folders.begin(), folders.end(), catalog) != folders.end();
  context.made.catalog = madeCatalog || unusedCatalog ? catalog : std::string();
  context.lock = std::move(lock);
  return true;
}

void removeUnusedCatalog(const MadeByStart& made, CatalogLock& lock) {
  if (made.catalog.empty()) {
    lock.release();
    return;
  }
  // While the lock is still held. The logs stay: the run's final message
  // may name its log, and says why nothing was catalogued.
  removeAllButRunLogs(made.catalog);
  lock.release();
  // A folder another Start has begun to use meanwhile is not empty and
  // stays.
  for (auto folder = made.folders.rbegin(); folder != made.folders.rend(); ++folder) ::rmdir(folder->c_str());
}

CatalogedItems catalogedItems(const VOrlixParms& parms, int result) {
  return {result, parms.imagesFound.load(), parms.mode == 1};
}

ResultsMessage resultsMessage(const CollectSettings& settings, const std::string& docAlias,
                              const CatalogedItems& items, bool fromPreviewClick, const std::string& skippedFiles,
                              int foundLeftOut, const std::string& entriesLeftOut) {
  ResultsMessage result;
  result.show = true;
  // The engine marks a run that left no catalog to show by the items it
  // found; the count said is its result, the catalog's.
  if (items.found > 0 && items.result > 0) {
    std::string folder = settings.CATALOGDIR;
    if (endsWithSlash(folder)) folder.pop_back();
    const std::string startPage = folder + "/docs/html/main/0/0.html";
    std::string shown;
    // The static start page only when the run made it (the engine may not
    // act on the setting); otherwise the served catalog.
    if (settings.STATICPAGES != 0 && fileExists(startPage.c_str()) != 0) {
      result.address = startPage;
      result.isFile = true;
      shown = "file://" + startPage;
    } else {
      result.address = servedAddress(docAlias);
      shown = result.address;
    }
    result.text = items.appended
                      ? format(kCatalogedAppend, std::to_string(items.result), std::to_string(items.found), shown)
                      : format(kCataloged, std::to_string(items.result), shown);
    // The files a run found and could not catalogue, and what else it left
    // out, are not passed over in silence.
    if (!skippedFiles.empty()) result.text += skippedFiles + "\n\n";
    if (!entriesLeftOut.empty()) result.text += entriesLeftOut + "\n\n";
    result.caption = "Success";
    result.icon = MessageIcon::kInformation;
  } else if (settings.NOCRAWL != 0 && items.result <= 0) {
    result.text = format(kPriorNotFound, settings.CATALOGNAME);
    result.caption = "Catalog not Found";
    result.icon = MessageIcon::kStop;
  } else if (!skippedFiles.empty() || foundLeftOut > 0) {
    // Found, but none could be catalogued: not "no new files found".
    std::string why = skippedFiles;
    if (!why.empty() && !entriesLeftOut.empty()) why += "\n";
    why += entriesLeftOut;
    // A re-processing run takes its files from the catalog, which it found
    // (the engine's result counts them) and could not put in place anew.
    result.text = format(kNoneCataloged, settings.NOCRAWL != 0 ? settings.CATALOGDIR : settings.SEARCHDIR, why);
    result.caption = "Files not cataloged";
    result.icon = MessageIcon::kStop;
  } else {
    result.text = format(fromPreviewClick ? kNoFiles : kNoNewFiles, settings.SEARCHDIR);
    // Pictures in a folder the crawl could not take are not "not found".
    if (!entriesLeftOut.empty()) result.text += entriesLeftOut + "\n\n";
    result.caption = "Files not found";
    result.icon = MessageIcon::kStop;
  }
  return result;
}

ResultsMessage finishedRunMessage(const CollectSettings& settings, const VOrlixParms& parms, int result,
                                  bool fromPreviewClick) {
  return resultsMessage(settings, parms.docAlias, catalogedItems(parms, result), fromPreviewClick, parms.skippedFiles,
                        foundAndLeftOut(runCountsOf(parms, {})), entriesLeftOutText(parms));
}

std::string runLogPath(const VOrlixParms& parms) {
  std::string log = parms.logFile[0] != '\0' ? parms.logFile : "log.txt";
  if (log.front() != '/') log = normalPath(parms.catalogDir) + "/" + log;
  return log;
}

std::string entriesLeftOutText(const VOrlixParms& parms) {
  return leftOutText(runCountsOf(parms, runLogPath(parms)));
}

ResultsMessage failedRunMessage(const VOrlixParms& parms) {
  // The last lines of the log: where a refusing engine writes why.
  constexpr size_t kReasonLines = 12;
  const std::string log = runLogPath(parms);
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \r\t") == std::string::npos) continue;
    lines.push_back(line);
    if (lines.size() > kReasonLines) lines.erase(lines.begin());
  }
  ResultsMessage result;
  result.show = true;
  result.caption = "Collection failed";
  result.icon = MessageIcon::kStop;
  result.text = "The collection stopped without a catalog";
  if (!lines.empty()) {
    result.text += ":\n\n";
    for (const std::string& line : lines) result.text += line + "\n";
  }
  // Named only when it is there: a run that could not create its log has
  // none to look in.
  if (fileExists(log.c_str()) != 0) result.text += "\n\nThe run's log: " + log + "    \n\n";
  return result;
}

ResultsMessage stoppedRunMessage(const VOrlixParms& parms) {
  ResultsMessage result;
  if (!runWasStopped(parms)) return result;
  result.show = true;
  result.caption = "Stopped";
  result.text = readStatusText(parms) + "\n\n" + stoppedLogText(runCountsOf(parms, runLogPath(parms)));
  return result;
}

}  // namespace orlix
