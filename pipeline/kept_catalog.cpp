// The kept catalog of a run that changes a catalog: kept, put back, released.
#include "pipeline/kept_catalog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "pipeline/carried_tags.h"
#include "pipeline/catalog_relocation.h"
#include "pipeline/catalog_schema.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "tables/file_utils.h"
#include "tables/table_header.h"
#include "tables/tag_lists.h"
#include "tables/tagging_lock.h"

namespace orlix {

namespace {

namespace fs = std::filesystem;

// The list of what was kept, written before anything is moved: "kind",
// the item count, then one line per entry, "<name below kept/>\t<path below
// the root>".
constexpr const char* kListName = "list";
constexpr const char* kPartFolder = "cgi-bin/kept.part/";
constexpr const char* kDoneFolder = "cgi-bin/kept.done/";
// After the kept name of a folder of the run's catalog that a put-back set aside.
constexpr const char* kSetAside = ".replaced";

struct Entry {
  std::string kept;
  std::string live;
};

// The folders an overwrite makes anew, by their names in the kept folder.
const std::pair<const char*, const char*> kReplacedFolders[] = {
    {"labels", "cgi-bin/db/labels"}, {"labeltables", "cgi-bin/db/labeltables"}, {"index", "cgi-bin/db/index"},
    {"over", "docs/over"},           {"icons", "docs/icons"},                   {"images", "docs/images"},
    {"keyframes", "docs/keyframes"}};

// The names of the key frame folders an append found (one line each): the
// folders of its new videos are the others. Noted below the catalog root
// before the crawl, then kept in the kept folder.
constexpr const char* kFrameListName = "keyframes";
constexpr const char* kFramesNote = "cgi-bin/kept.frames";
// The key frame folder's merged lists, which an append's crawl rewrites for
// its own videos: linked before the crawl (below the root, then in the kept
// folder) and put back with the catalog.
constexpr const char* kMergedListsNote = "cgi-bin/kept.lists/";
constexpr const char* kMergedListsName = "keyframe-lists/";
const char* const kMergedLists[] = {"dirs.tdb", "files.tdb", "shots.tdb"};

// An overwrite's swap: the kind of its list, and the folders it exchanges
// whole ("<name>\t<path below the root>\t<mark>\t<1 when the catalog has
// one>" a line; the mark "0" for a folder the new catalog lacks, which is
// only set aside). The built catalog waits in the kept folder's "new/", and
// the results a folder replaces are set aside under its name there, so that
// both stay in the kept folder until the swap is complete. Each built folder
// holds an empty file named after the swap's mark, which tells it from the
// one it replaces wherever they stand, in a copy of the catalog too.
constexpr const char* kSwapKind = "swap";
constexpr const char* kSwapList = "swapped";
constexpr const char* kSwapBuilt = "new/";
const std::pair<const char*, const char*> kSwappedFolders[] = {{"db", "cgi-bin/db"},
                                                               {"over", "docs/over"},
                                                               {"icons", "docs/icons"},
                                                               {"images", "docs/images"},
                                                               {"keyframes", "docs/keyframes"}};
// The pictures a run replaced, linked by their paths below the root, and
// their list: "1\t<path>" for a picture the catalog had, "0\t<path>" for
// one it did not. Written once every link is made, so that a listed
// picture the folder lacks is one already put back.
constexpr const char* kReplacedFolder = "replaced/";
constexpr const char* kReplacedList = "replaced.list";

// A file a run makes in the database folder itself (not in a dated folder):
// a table, the feature list or a compiled label list.
bool isTableName(const std::string& name) {
  const auto endsWith = [&name](const char* suffix) {
    const std::string s(suffix);
    return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  return endsWith(".bdb") || endsWith(".tdb") || name == "featurelist.txt" ||
         (name.rfind("Compiled_", 0) == 0 && endsWith(".txt"));
}

// The catalog's files a run rewrites besides its tables and result folders
// (the filled pages, the search settings and buttons, the gallery), by their
// names in the kept folder. Copied, not moved: the catalog keeps them while
// the run goes on.
const std::pair<const char*, const char*> kRewrittenFiles[] = {
    {"skelda.txt", "cgi-bin/skelda.txt"}, {"vars.txt", "cgi-bin/vars.txt"},     {"buttons.txt", "cgi-bin/buttons.txt"},
    {"index.html", "docs/index.html"},    {"doreziv.css", "docs/doreziv.css"}, {"gallery.xml", "docs/gallery.xml"}};

std::vector<std::string> tableFiles(const std::string& db) {
  std::vector<std::string> names;
  std::vector<std::string> tables;
  if (!listDirectory(db.c_str(), "", &names)) return tables;
  for (const std::string& name : names) {
    FileStatus status;
    if (isTableName(name) && statPath((db + name).c_str(), &status, LinkMode::kNoFollow) &&
        status.kind == FileKind::kRegular) {
      tables.push_back(name);
    }
  }
  return tables;
}

bool writeList(const std::string& path, const std::string& kind, int itemCount, const std::vector<Entry>& entries) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kind << "\n" << itemCount << "\n";
  for (const Entry& e : entries) out << e.kept << "\t" << e.live << "\n";
  out.close();
  return static_cast<bool>(out);
}

struct List {
  std::string kind;
  int itemCount = -1;
  std::vector<Entry> entries;
};

List readList(const std::string& path) {
  List list;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, list.kind)) return list;
  if (std::getline(in, line)) list.itemCount = std::atoi(line.c_str());
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) continue;
    const std::string kept = line.substr(0, tab);
    const std::string live = line.substr(tab + 1);
    // Only names this module writes: nothing outside the catalog is touched.
    if (kept.find("..") != std::string::npos || live.find("..") != std::string::npos || live[0] == '/') continue;
    list.entries.push_back({kept, live});
  }
  return list;
}

// The icons and pictures "<hundred>/<id>.jpg" of the items from firstId on.
void removeItemsFrom(const std::string& folder, int firstId) {
  std::vector<std::string> hundreds;
  if (!listDirectory(folder.c_str(), "", &hundreds)) return;
  for (const std::string& hundred : hundreds) {
    char* end = nullptr;
    const long base = std::strtol(hundred.c_str(), &end, 10);
    if (end == hundred.c_str() || *end != '\0' || base + 99 < firstId) continue;
    const std::string sub = folder + hundred + "/";
    std::vector<std::string> names;
    if (!listDirectory(sub.c_str(), ".jpg", &names)) continue;
    for (const std::string& name : names) {
      const long id = std::strtol(name.c_str(), &end, 10);
      if (end != name.c_str() && std::string(end) == ".jpg" && id >= firstId) removeFile((sub + name).c_str());
    }
  }
}

// The entries of folder that the list file (one name a line) does not
// name. The number of folders among them.
int removeNewFolders(const std::string& folder, const std::string& listFile) {
  std::ifstream in(listFile, std::ios::binary);
  if (!in) return 0;
  std::set<std::string> had;
  for (std::string name; std::getline(in, name);) had.insert(name);
  std::vector<std::string> names;
  if (!listDirectory(folder.c_str(), "", &names)) return 0;
  int removed = 0;
  for (const std::string& name : names) {
    if (had.count(name) > 0) continue;
    const bool isFolder = entryKind(folder + name) == FileKind::kDirectory;
    if (removeEntry(folder + name) && isFolder) ++removed;
  }
  return removed;
}

// Puts the merged lists linked in the folder lists back in the key frame
// folder; repeatable (a list the folder lacks is back already). The number
// of lists that had been rewritten or removed, -1 when one could not be put back.
int restoreMergedLists(const std::string& root, const std::string& lists) {
  int restored = 0;
  bool ok = true;
  for (const char* name : kMergedLists) {
    const std::string from = lists + name;
    if (entryKind(from) != FileKind::kRegular) continue;
    const std::string to = root + CatalogSchema::kDocFolders[CatalogSchema::kKeyframesDir] + name;
    std::error_code error;
    if (entryKind(to) == FileKind::kRegular && fs::equivalent(from, to, error)) {
      // Never rewritten (renaming one name of a file over another leaves both).
      ok = removeFile(from.c_str()) && ok;
    } else if (renamePath(from.c_str(), to.c_str()) == 0) {
      ++restored;
    } else {
      ok = false;
    }
  }
  return ok ? restored : -1;
}

bool copyTree(const std::string& from, const std::string& to) {
  std::error_code error;
  if (entryKind(from) == FileKind::kMissing) return true;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  return !error;
}

// A hard link to the file from, or a copy where a link fails (another file
// system).
void linkOrCopy(const fs::path& from, const fs::path& to, std::error_code& error) {
  fs::create_hard_link(from, to, error);
  if (error) {
    error.clear();
    fs::copy(from, to, fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, error);
  }
}

// Keeps a folder of an append or a re-processing run by hard links, which
// cost no bytes: every writer of the catalog puts a whole new file in place
// under a new inode, so a linked file keeps its old bytes. Files whose names
// start with '.' (the tagging lock and its change record) are copied, since
// they are locked or written as they stand; so is any file a link fails for.
bool linkTree(const std::string& from, const std::string& to) {
  std::error_code error;
  const FileKind kind = entryKind(from);
  if (kind == FileKind::kMissing) return true;
  if (kind != FileKind::kDirectory) return copyTree(from, to);
  fs::create_directories(to, error);
  if (error) return false;
  for (auto it = fs::recursive_directory_iterator(from, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path target = fs::path(to) / fs::relative(it->path(), from, error);
    if (error) return false;
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    if (fs::is_directory(status)) {
      fs::create_directory(target, error);
    } else if (fs::is_symlink(status) || it->path().filename().string().front() == '.') {
      fs::copy(it->path(), target, fs::copy_options::copy_symlinks, error);
    } else {
      linkOrCopy(it->path(), target, error);
    }
  }
  return !error;
}

// Carries the visitors' tags of the run's catalog into the kept one (of an
// append or a re-processing run) and takes both tagging locks, for the
// caller to hold until the kept catalog is in place. False when the tags
// could not be carried: the run's catalog then stays.
bool carryTags(const std::string& root, const List& list, std::optional<TaggingLock>& runTagging,
               std::optional<TaggingLock>& keptTagging) {
  const std::string kept = root + KeptCatalog::kFolder;
  const std::string keptDb = kept + "db/";
  if (entryKind(keptDb) != FileKind::kDirectory) return true;  // already back
  // The run's database folder: in place, or set aside by a put-back that
  // was killed before the kept one took its place.
  std::string runDb = kept + "db" + kSetAside + "/";
  if (entryKind(runDb) != FileKind::kDirectory) runDb = root + kDefaultDbDir;
  if (entryKind(runDb) != FileKind::kDirectory) return true;
  runTagging.emplace(runDb);
  keptTagging.emplace(keptDb);
  // A re-processing run keeps the ids: the kept catalog's items are its file table's rows.
  const int items = list.itemCount >= 0 ? list.itemCount : TableHeader::rowCountOf(keptDb + "files.bdb");
  const int changed = carryVisitorTags(runDb, keptDb, items);
  if (changed <= 0) return changed == 0;
  // The tag facet's summary, as tagging writes it after a change.
  const std::string summary = kept + kTagSummary;
  const std::string part = summary + ".part";
  return compileTagList(part.c_str(), kept) == 1 && renamePath(part.c_str(), summary.c_str()) == 0;
}

// Puts back the pictures a run replaced (keepReplacedFiles); repeatable.
bool restoreReplaced(const std::string& root, const std::string& kept) {
  std::ifstream in(kept + kReplacedList, std::ios::binary);
  if (!in) return true;
  bool ok = true;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 3 || line[1] != '\t' || line[2] == '/' || line.find("..") != std::string::npos) continue;
    const std::string path = line.substr(2);
    const std::string live = root + path;
    if (line[0] == '0') {
      ok = removeEntry(live) && ok;  // the catalog had none
      continue;
    }
    const std::string from = kept + kReplacedFolder + path;
    if (entryKind(from) == FileKind::kMissing) continue;  // back already
    ok = renamePath(from.c_str(), live.c_str()) == 0 && ok;
  }
  return ok;
}

// The rewritten files the catalog has.
std::vector<Entry> rewrittenFiles(const std::string& root) {
  std::vector<Entry> files;
  for (const auto& [name, live] : kRewrittenFiles) {
    if (entryKind(root + live) == FileKind::kRegular) files.push_back({name, live});
  }
  return files;
}

// The results of the catalog in root that an overwrite replaces.
std::vector<Entry> replacedResults(const std::string& root) {
  std::vector<Entry> entries;
  for (const std::string& name : tableFiles(root + kDefaultDbDir)) {
    entries.push_back({"tables/" + name, kDefaultDbDir + name});
  }
  for (const auto& [name, live] : kReplacedFolders) {
    if (entryKind(root + live) == FileKind::kDirectory) entries.push_back({name, live});
  }
  return entries;
}

// Moves every entry of the folder from into the folder to (both ending with
// '/'), into the folders of the same name there, replacing what stands in
// their way. The built root's own hidden folders (its temporary folder)
// stay. False when something could not be moved.
bool moveInto(const std::string& from, const std::string& to, bool top) {
  std::vector<std::string> names;
  if (!listDirectory(from.c_str(), "", &names)) return false;
  bool ok = true;
  for (const std::string& name : names) {
    if (top && name.front() == '.') continue;
    const std::string source = from + name;
    const std::string target = to + name;
    const FileKind kind = entryKind(source);
    const FileKind there = entryKind(target);
    if (kind == FileKind::kDirectory && there == FileKind::kDirectory) {
      ok = moveInto(source + "/", target + "/", false) && ok;
      continue;
    }
    if ((kind == FileKind::kDirectory) != (there == FileKind::kDirectory) && there != FileKind::kMissing &&
        !removeEntry(target)) {
      ok = false;
      continue;
    }
    ok = renamePath(source.c_str(), target.c_str()) == 0 && ok;
  }
  return ok;
}

constexpr const char* kSwapMarkPrefix = ".orlix-swap-";
constexpr const char* kNoneBuilt = "0";

// A folder an overwrite's swap exchanges: its names and the swap's mark
// (kNoneBuilt: none built).
struct Swapped {
  std::string kept;
  std::string live;
  std::string mark;
  bool had = true;  // the catalog had the folder
};

// Whether folder is the one the swap marked: built by it.
bool marked(const std::string& folder, const std::string& mark) {
  return entryKind(folder + "/" + kSwapMarkPrefix + mark) == FileKind::kRegular;
}

// A mark no earlier swap of the catalog used.
std::string newSwapMark() {
  std::random_device random;
  char text[32];
  std::snprintf(text, sizeof text, "%08x%08x", random(), random());
  return text;
}

std::vector<Swapped> readSwapped(const std::string& path) {
  std::vector<Swapped> swapped;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Swapped s;
    std::string had;
    if (!std::getline(fields, s.kept, '\t') || !std::getline(fields, s.live, '\t') ||
        !std::getline(fields, s.mark, '\t') || !std::getline(fields, had) || s.mark.empty() ||
        s.mark.find_first_not_of("0123456789abcdef") != std::string::npos) {
      continue;
    }
    s.had = had == "1";
    for (const auto& [name, live] : kSwappedFolders) {
      // Only names this module writes.
      if (s.kept == name && s.live == live) swapped.push_back(s);
    }
  }
  return swapped;
}

// A result of the database folder itself that a new catalog replaces with
// its own: a table, or a label, label table or index folder.
bool isDbResult(const std::string& name) {
  if (isTableName(name)) return true;
  for (const auto& [kept, live] : kReplacedFolders) {
    if (kDefaultDbDir + name == live) return true;
  }
  return false;
}

// Whatever else the catalog's database folder holds (the user's files, the
// folders of earlier appends) is linked into the built one, which takes its
// place whole.
bool carryOtherDbEntries(const std::string& root, const std::string& build) {
  std::vector<std::string> names;
  if (!listDirectory((root + kDefaultDbDir).c_str(), "", &names)) return true;
  for (const std::string& name : names) {
    if (isDbResult(name) || name.rfind(kSwapMarkPrefix, 0) == 0 ||
        entryKind(build + kDefaultDbDir + name) != FileKind::kMissing) {
      continue;
    }
    if (!linkTree(root + kDefaultDbDir + name, build + kDefaultDbDir + name)) return false;
  }
  return true;
}

// An exchange the file system cannot make (then two renames do).
bool cannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// Puts the built folder of one swapped entry in place and sets the one it
// replaces aside; repeatable from any point, the mark telling which of the
// two stands where.
bool swapForward(const std::string& root, const std::string& kept, const Swapped& e) {
  const std::string live = root + e.live;
  const std::string built = kept + kSwapBuilt + e.live;
  const std::string aside = kept + e.kept;
  const bool there = entryKind(live) != FileKind::kMissing;
  if (e.mark == kNoneBuilt) return !there || renamePath(live.c_str(), aside.c_str()) == 0;
  if (marked(live, e.mark)) {
    // Exchanged: the folder replaced is still where the built one was.
    return entryKind(built) == FileKind::kMissing || renamePath(built.c_str(), aside.c_str()) == 0;
  }
  // An undo that stopped half-way left the built folder aside.
  if (marked(aside, e.mark) && renamePath(aside.c_str(), built.c_str()) != 0) return false;
  if (!marked(built, e.mark)) return false;
  // Missing: the catalog had none (a first collection has no folder to
  // hold it yet), or a swap without exchanging set it aside.
  if (!there) return makeParentDirectories(live.c_str()) != 0 && renamePath(built.c_str(), live.c_str()) == 0;
  const int exchanged = exchangePaths(built.c_str(), live.c_str());
  if (exchanged == 0) return renamePath(built.c_str(), aside.c_str()) == 0;
  if (!cannotExchange(exchanged)) return false;
  // Set aside, then put in place.
  return renamePath(live.c_str(), aside.c_str()) == 0 && renamePath(built.c_str(), live.c_str()) == 0;
}

// Undoes swapForward from any point: the built folder back with the built
// catalog, the one it replaced back in place, exchanged in one step. True
// when the catalog's folder is in place (or, had it none, none is).
bool swapBackward(const std::string& root, const std::string& kept, const Swapped& e) {
  const std::string live = root + e.live;
  const std::string built = kept + kSwapBuilt + e.live;
  const std::string aside = kept + e.kept;
  if (e.mark != kNoneBuilt && marked(live, e.mark)) {
    // The folder replaced: still where the built one was, set aside, or none.
    const std::string replaced = entryKind(built) != FileKind::kMissing ? built : aside;
    if (entryKind(replaced) == FileKind::kMissing) {
      // The catalog's folder is lost: the built one stays in its place
      // rather than none.
      if (e.had) return false;
      makeParentDirectories(built.c_str());
      if (renamePath(live.c_str(), built.c_str()) != 0) return false;
    } else if (const int exchanged = exchangePaths(replaced.c_str(), live.c_str()); exchanged != 0) {
      // The replaced folder set aside and the built one back; the replaced
      // one goes in place below.
      if (!cannotExchange(exchanged) || (replaced == built && renamePath(built.c_str(), aside.c_str()) != 0) ||
          renamePath(live.c_str(), built.c_str()) != 0) {
        return false;
      }
    }
  }
  if (e.mark != kNoneBuilt && marked(aside, e.mark)) {
    makeParentDirectories(built.c_str());
    if (renamePath(aside.c_str(), built.c_str()) != 0) return false;
  }
  const bool there = entryKind(live) != FileKind::kMissing;
  if (!there && entryKind(aside) != FileKind::kMissing && renamePath(aside.c_str(), live.c_str()) != 0) return false;
  // A folder the catalog had and that is neither in place nor kept is lost:
  // not a catalog put back.
  return e.had ? entryKind(live) != FileKind::kMissing && (e.mark == kNoneBuilt || !marked(live, e.mark))
               : entryKind(live) == FileKind::kMissing;
}

// Carries the visitors' tags of the items below itemCount from the served
// database folder (whose tagging lock the caller holds) into another, and
// writes that one's tag summary. False when they could not be carried.
bool carryTagsInto(const std::string& fromDb, const std::string& toDb, int itemCount) {
  if (entryKind(toDb) != FileKind::kDirectory) return true;  // in place already
  const TaggingLock toTagging(toDb);
  const int changed = carryVisitorTags(fromDb, toDb, itemCount);
  if (changed <= 0) return changed == 0;
  // The tag facet's summary, as tagging writes it after a change; the
  // summary's path is below the folder that holds the database folder.
  const std::string cgi = toDb.substr(0, toDb.size() - std::string("db/").size());
  const std::string summary = cgi + kTagSummary;
  const std::string part = summary + ".part";
  return compileTagList(part.c_str(), cgi) == 1 && renamePath(part.c_str(), summary.c_str()) == 0;
}

// Puts a built catalog in place, repeatable: its folders exchanged for the
// catalog's, then the rest of it (pages, settings, the folders it made)
// moved among the catalog's files.
bool finishSwap(const std::string& root) {
  const std::string kept = root + KeptCatalog::kFolder;
  const int carried = readList(kept + kListName).itemCount;
  bool ok = true;
  for (const Swapped& e : readSwapped(kept + kSwapList)) {
    if (!ok) break;
    // A visitor tagging the catalog finishes before its database folder
    // changes, and the tags given meanwhile go with it.
    std::optional<TaggingLock> tagging;
    if (e.live + "/" == kDefaultDbDir && !marked(root + e.live, e.mark)) {
      tagging.emplace(root + kDefaultDbDir);
      if (carried >= 0) ok = carryTagsInto(root + kDefaultDbDir, kept + kSwapBuilt + kDefaultDbDir, carried);
    }
    if (swapStepHook()) swapStepHook()(e.live);
    ok = ok && swapForward(root, kept, e);
  }
  if (ok && swapStepHook()) swapStepHook()("rest");
  ok = ok && moveInto(kept + kSwapBuilt, root, true);
  if (ok && swapStepHook()) swapStepHook()("");
  return ok;
}

// Removes what a complete run kept; the marks of a complete swap go from
// the folders in place first, also when a kill stopped the removal.
void removeDoneFolder(const std::string& root) {
  const std::string done = root + kDoneFolder;
  for (const Swapped& e : readSwapped(done + kSwapList)) {
    if (e.mark != kNoneBuilt) removeFile((root + e.live + "/" + kSwapMarkPrefix + e.mark).c_str());
  }
  removeDirectoryTree(done.c_str());
}

// The swap is complete once the kept folder is renamed: a run killed after
// that removes what is left and puts nothing back. The marks go from the
// folders in place after that, before the renamed folder does, so that the
// next run removes those a kill left.
bool commitSwap(const std::string& root) {
  const std::string done = root + kDoneFolder;
  removeDirectoryTree(done.c_str());
  if (renamePath((root + KeptCatalog::kFolder).c_str(), done.c_str()) != 0) return false;
  removeDoneFolder(root);
  return true;
}

// What an append of an earlier engine, killed in its crawl, left: the key
// frame folders of its new videos and the lists it rewrote, noted and
// linked below the root before the crawl. The number of folders removed;
// listsRestored, the number of lists put back.
int removeNewKeyFrames(const std::string& root, int* listsRestored) {
  const std::string note = root + kFramesNote;
  const std::string lists = root + kMergedListsNote;
  const int removed = removeNewFolders(root + CatalogSchema::kDocFolders[CatalogSchema::kKeyframesDir], note);
  const int restored = restoreMergedLists(root, lists);
  if (restored >= 0) removeDirectoryTree(lists.c_str());
  if (listsRestored != nullptr) *listsRestored = std::max(restored, 0);
  removeFile(note.c_str());
  return removed;
}

// A folder a run built in: a real folder holding the run's note.
bool isRunBuild(const std::string& folder) {
  return entryKind(folder) == FileKind::kDirectory && entryKind(folder + kBuildNoteName) == FileKind::kRegular;
}

// The kind of run the note in a build folder names.
std::string readNote(const std::string& folder) {
  std::ifstream in(folder + kBuildNoteName, std::ios::binary);
  std::string kind;
  std::getline(in, kind);
  return kind;
}

// The kind of run a build note names, with its article, for messages.
std::string runPhrase(const std::string& kind) {
  if (kind.empty()) return "a run";
  const bool vowel = std::string("aeiou").find(kind.front()) != std::string::npos;
  return (vowel ? "an " : "a ") + kind;
}

}  // namespace

std::function<void(const std::string& live)>& swapStepHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

KeptCatalog::KeptCatalog(std::string root) : root_(std::move(root)) {
  if (!root_.empty() && root_.back() != '/') root_ += '/';
}

std::string KeptCatalog::recoverInterruptedRun() {
  // Killed while removing what a complete run kept, or before a run had
  // changed anything: the catalog is as the run left it.
  bool completed = entryKind(root_ + kDoneFolder) != FileKind::kMissing;
  removeDoneFolder(root_);
  std::string said;
  // Killed while writing the swap down: the built catalog may wait there.
  const std::string part = root_ + kPartFolder;
  if (isRunBuild(part + kSwapBuilt)) {
    said = "Removed the unfinished catalog of " + runPhrase(readNote(part + kSwapBuilt)) +
           " that was interrupted from " + part;
  }
  removeDirectoryTree(part.c_str());
  const std::string kept = root_ + kFolder;
  const std::string builder = runBuildingCatalog(root_);
  if (entryKind(kept) == FileKind::kDirectory && readList(kept + kListName).kind == kSwapKind &&
      finishSwap(root_) && commitSwap(root_)) {
    // A run killed while its complete catalog took the old one's place.
    said += std::string(said.empty() ? "" : "\n") + "Finished putting in place the new catalog of " +
            runPhrase(builder) + " that was interrupted";
    completed = true;
  } else if (entryKind(kept) == FileKind::kDirectory) {
    active_ = true;
    said += std::string(said.empty() ? "" : "\n") +
            (putBack() ? std::string("Put the catalog back as it was before a run that was interrupted")
                       : std::string("Could not put back the catalog kept in ") + root_ + kFolder +
                             " by a run that was interrupted");
  } else {
    // An append killed in its crawl (or before it kept its copy) changed
    // nothing but the key frame folders of its new videos and their lists.
    int lists = 0;
    if (const int removed = removeNewKeyFrames(root_, &lists); removed > 0) {
      said += std::string(said.empty() ? "" : "\n") + "Removed " + std::to_string(removed) +
              " key frame folders of videos that an interrupted append added";
    }
    if (lists > 0) {
      said += std::string(said.empty() ? "" : "\n") + "Put back the key frame lists that an interrupted append rewrote";
    }
  }
  // What a run built and never put in place (once its swap was complete,
  // only what it had not yet removed): known by the run's note, so that a
  // folder of the user's of the same name stays.
  const std::string build = root_ + kBuildFolder;
  if (isRunBuild(build)) {
    removeDirectoryTree(build.c_str());
    if (!completed) {
      said += std::string(said.empty() ? "" : "\n") + "Removed the unfinished catalog of " + runPhrase(builder) +
              " that was interrupted from " + build;
    }
  }
  return said;
}

std::string KeptCatalog::startBuilding(BuildKind kind, int itemCount) {
  const std::string build = root_ + kBuildFolder;
  // What stands there after recovery is no run's: it is not written through.
  if (entryKind(build) != FileKind::kMissing) return std::string();
  const bool had = !replacedResults(root_).empty();
  const char* name = kind == BuildKind::kAppend      ? "append"
                     : kind == BuildKind::kReprocess ? "re-processing run"
                     : had                           ? "overwrite"
                                                     : "first collection";
  bool ok = makeDirectories(build.c_str()) != 0 && replaceFileContents((build + kBuildNoteName).c_str(), name) == 0;
  if (ok && kind != BuildKind::kNew) {
    for (const auto& [kept, live] : kSwappedFolders) {
      // A visitor's tagging is never half copied. Temporary files of
      // tagging requests killed outright are no part of the catalog (a
      // young one may be another writer's).
      std::optional<TaggingLock> tagging;
      if (std::string(live) + "/" == kDefaultDbDir) {
        tagging.emplace(root_ + kDefaultDbDir);
        removeTaggingLeftovers(root_ + kDefaultDbDir, std::time(nullptr) - kTaggingLeftoverAge);
      }
      ok = ok && linkTree(root_ + live, build + live);
    }
  }
  // A catalog moved or copied since its last run names the folder it was
  // in: its copy names this one before the run reads a key frame of it.
  formerRoots_ = formerCatalogRoots(root_);
  ok = ok && relocateFormerRoots(build);
  if (!ok) {
    removeDirectoryTree(build.c_str());
    return std::string();
  }
  building_ = true;
  carriedItems_ = kind == BuildKind::kAppend      ? itemCount
                  : kind == BuildKind::kReprocess ? std::max(0, TableHeader::rowCountOf(root_ + kDefaultDbDir + "files.bdb"))
                                                  : -1;
  return build;
}

bool KeptCatalog::swapIn() {
  if (!building_) return false;
  const std::string build = root_ + kBuildFolder;
  const std::string part = root_ + kPartFolder;
  const std::string kept = root_ + kFolder;
  removeDirectoryTree(part.c_str());
  // What is carried from the catalog (the tables of earlier appends) names
  // where it was, too, when it was moved since.
  bool ready = relocateCatalogPaths(build, root_) && carryOtherDbEntries(root_, build) &&
               relocateFormerRoots(build) && makeDirectories(part.c_str()) != 0;
  // The swap is written down before anything moves: the folders exchanged,
  // each built one marked, copies of the files rewritten, and the built
  // catalog itself, moved into the kept folder.
  const std::string mark = newSwapMark();
  std::string swapped;
  for (const auto& [name, live] : kSwappedFolders) {
    const std::string had = entryKind(root_ + live) == FileKind::kDirectory ? "1" : "0";
    if (entryKind(build + live) == FileKind::kDirectory) {
      ready = ready && replaceFileContents((build + live + "/" + kSwapMarkPrefix + mark).c_str(), "") == 0;
      swapped += std::string(name) + "\t" + live + "\t" + mark + "\t" + had + "\n";
    } else if (had == "1") {
      swapped += std::string(name) + "\t" + live + "\t" + kNoneBuilt + "\t1\n";
    }
  }
  const std::vector<Entry> copies = rewrittenFiles(root_);
  for (const Entry& e : copies) ready = ready && copyTree(root_ + e.live, part + e.kept);
  ready = ready && writeList(part + kListName, kSwapKind, carriedItems_, copies) &&
          replaceFileContents((part + kSwapList).c_str(), swapped) == 0 &&
          renamePath(build.c_str(), (part + kSwapBuilt).c_str()) == 0 && renamePath(part.c_str(), kept.c_str()) == 0;
  if (!ready) {
    removeDirectoryTree(part.c_str());
    discardBuild();
    return false;
  }
  active_ = true;
  building_ = false;
  if (!finishSwap(root_)) {
    putBack();
    return false;
  }
  const bool committed = commitSwap(root_);
  active_ = !committed;
  return committed;
}

bool KeptCatalog::relocateFormerRoots(const std::string& build) const {
  for (const std::string& former : formerRoots_) {
    if (!relocateCatalogPaths(build, former, root_)) return false;
  }
  return true;
}

bool KeptCatalog::discardBuild() {
  const std::string build = root_ + kBuildFolder;
  removeDirectoryTree(build.c_str());
  building_ = false;
  return entryKind(build) == FileKind::kMissing;
}


bool KeptCatalog::putBack() {
  if (!active_) return false;
  const std::string kept = root_ + kFolder;
  const List list = readList(kept + kListName);
  bool ok = !list.kind.empty();
  if (list.kind == "append" && list.itemCount >= 0) {
    removeItemsFrom(root_ + CatalogSchema::kDocFolders[CatalogSchema::kIconsDir], list.itemCount);
    removeItemsFrom(root_ + CatalogSchema::kDocFolders[CatalogSchema::kImagesDir], list.itemCount);
    removeNewFolders(root_ + CatalogSchema::kDocFolders[CatalogSchema::kKeyframesDir], kept + kFrameListName);
    ok = restoreMergedLists(root_, kept + kMergedListsName) >= 0 && ok;
  }
  if (list.kind == "overwrite") {
    // What the overwrite made that the catalog did not have goes first; what
    // it had but never set aside (a run killed while setting aside) stays.
    auto listed = [&list](const std::string& live) {
      for (const Entry& e : list.entries) {
        if (e.live == live) return true;
      }
      return false;
    };
    for (const std::string& name : tableFiles(root_ + kDefaultDbDir)) {
      const std::string live = kDefaultDbDir + name;
      if (!listed(live)) ok = removeEntry(root_ + live) && ok;
    }
    for (const auto& [name, live] : kReplacedFolders) {
      if (!listed(live)) ok = removeEntry(root_ + live) && ok;
    }
  }
  if (list.kind == kSwapKind) {
    for (const Swapped& e : readSwapped(kept + kSwapList)) ok = swapBackward(root_, kept, e) && ok;
  }
  // Held until the kept database folder is in place: no visitor tags the
  // run's catalog once its tags are carried, nor the kept one before it is whole.
  std::optional<TaggingLock> runTagging;
  std::optional<TaggingLock> keptTagging;
  if ((list.kind == "append" || list.kind == "reprocess") && !carryTags(root_, list, runTagging, keptTagging)) {
    return false;
  }
  ok = restoreReplaced(root_, kept) && ok;
  for (const Entry& e : list.entries) {
    const std::string from = kept + e.kept;
    if (entryKind(from) == FileKind::kMissing) continue;  // never set aside, or already back
    const std::string to = root_ + e.live;
    if (entryKind(from) == FileKind::kDirectory && entryKind(to) != FileKind::kMissing) {
      // The run's folder is set aside in one step, not removed file by file
      // while it is served; once set aside, what stands in its place is not
      // the run's.
      const std::string aside = kept + e.kept + kSetAside;
      const bool moved = entryKind(aside) == FileKind::kMissing ? renamePath(to.c_str(), aside.c_str()) == 0
                                                             : removeEntry(to);
      if (!moved) {
        ok = false;
        continue;
      }
    }
    makeParentDirectories(to.c_str());
    ok = renamePath(from.c_str(), to.c_str()) == 0 && ok;
  }
  runTagging.reset();
  keptTagging.reset();
  if (!ok) return false;
  release();
  return true;
}

void KeptCatalog::release() {
  removeFile((root_ + kFramesNote).c_str());
  removeDirectoryTree((root_ + kMergedListsNote).c_str());
  if (!active_) return;
  const std::string done = root_ + kDoneFolder;
  removeDirectoryTree(done.c_str());
  if (renamePath((root_ + kFolder).c_str(), done.c_str()) == 0) removeDirectoryTree(done.c_str());
  active_ = false;
}

}  // namespace orlix
