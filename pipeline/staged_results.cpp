// A stage's results written beside the catalog's and put in place together.
#include "pipeline/staged_results.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "tables/file_utils.h"

namespace orlix {

namespace {

// The folders of a stage in the temporary folder start with this.
constexpr const char* kStagePrefix = "stage-";
// Below a stage's folder: the new results, the earlier ones moved aside,
// and the list of the results being put in place ("<1 when a new result
// was staged, else 0>\t<target>" a line).
constexpr const char* kNewFolder = "new/";
constexpr const char* kOldFolder = "old/";
constexpr const char* kListName = "putting-in-place";

bool exists(const std::string& path) { return entryKind(path) != FileKind::kMissing; }

bool moveEntry(const std::string& from, const std::string& to) {
  makeParentDirectories(to.c_str());
  return renamePath(from.c_str(), to.c_str()) == 0;
}

std::string temporaryFolder(std::string root) {
  if (!root.empty() && root.back() != '/') root += '/';
  return root + kTemporaryFolderName + "/";
}

struct Listed {
  bool staged;
  std::string target;
};

std::vector<Listed> readList(const std::string& path) {
  std::vector<Listed> listed;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3 || line[1] != '\t') continue;
    const std::string target = line.substr(2);
    // Only names this module writes: nothing outside the catalog is touched.
    if (target.find("..") != std::string::npos || target[0] == '/') continue;
    listed.push_back({line[0] == '1', target});
  }
  return listed;
}

// Moves the earlier results of a stage folder's list back in place, last
// first; a new result already in place goes back to the staged folder, so
// that a run killed while undoing is undone again by the next. False when
// a result could not be moved.
bool undo(const std::string& root, const std::string& folder) {
  std::vector<Listed> listed = readList(folder + kListName);
  bool ok = true;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    const std::string live = root + it->target;
    const std::string fresh = folder + kNewFolder + it->target;
    const std::string old = folder + kOldFolder + it->target;
    if (it->staged && !exists(fresh) && exists(live)) ok = moveEntry(live, fresh) && ok;
    if (exists(old)) ok = !exists(live) && moveEntry(old, live) && ok;
  }
  return ok && removeFile((folder + kListName).c_str());
}

}  // namespace

StagedResults::StagedResults(std::string root, const std::string& stage, std::vector<Target> targets)
    : root_(std::move(root)), targets_(std::move(targets)) {
  if (!root_.empty() && root_.back() != '/') root_ += '/';
  folder_ = temporaryFolder(root_) + kStagePrefix + stage + "/";
  stage_ = stage;
}

StagedResults::~StagedResults() { discard(); }

bool StagedResults::open() {
  removeEntry(folder_);
  open_ = true;
  bool ok = true;
  for (const Target& t : targets_) {
    const std::string path = staged(t.path);
    ok = (t.folder ? makeDirectories((path + "/").c_str()) : makeParentDirectories(path.c_str())) != 0 && ok;
  }
  if (!ok) discard();
  return ok;
}

std::string StagedResults::staged(const std::string& target) const { return folder_ + kNewFolder + target; }

std::function<void(const std::string&)>& stagedResultsHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

void StagedResults::complete() const {
  if (open_ && stagedResultsHook()) stagedResultsHook()(stage_);
}

bool StagedResults::commit() {
  if (!open_) return false;
  std::ostringstream list;
  for (const Target& t : targets_) list << (exists(staged(t.path)) ? '1' : '0') << '\t' << t.path << '\n';
  const std::string listPath = folder_ + kListName;
  {
    std::ofstream out(listPath + ".part", std::ios::binary | std::ios::trunc);
    out << list.str();
    out.close();
    if (!out || renamePath((listPath + ".part").c_str(), listPath.c_str()) != 0) {
      discard();
      return false;
    }
  }
  bool ok = true;
  for (const Target& t : targets_) {
    const std::string live = root_ + t.path;
    const std::string fresh = staged(t.path);
    if (exists(live) && !moveEntry(live, folder_ + kOldFolder + t.path)) {
      ok = false;
      break;
    }
    if (exists(fresh) && !moveEntry(fresh, live)) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    undo(root_, folder_);
    discard();
    return false;
  }
  // In place: the earlier results go with the stage's folder.
  removeFile(listPath.c_str());
  discard();
  return true;
}

void StagedResults::discard() {
  if (!open_) return;
  removeEntry(folder_);
  open_ = false;
}

std::vector<std::string> recoverStagedResults(const std::string& root) {
  std::vector<std::string> notes;
  const std::string temporaries = temporaryFolder(root);
  std::vector<std::string> names;
  if (!listDirectory(temporaries.c_str(), "", &names)) return notes;
  for (const std::string& name : names) {
    const std::string folder = temporaries + name + "/";
    if (name.rfind(kStagePrefix, 0) != 0 || entryKind(temporaries + name) != FileKind::kDirectory) continue;
    const std::string stage = name.substr(std::string(kStagePrefix).size());
    std::string parentRoot = root;
    if (!parentRoot.empty() && parentRoot.back() != '/') parentRoot += '/';
    if (exists(folder + kListName)) {
      if (!undo(parentRoot, folder)) {
        notes.push_back("Could not put back the " + stage + " results that an interrupted run was replacing; " +
                        folder + " holds them");
        continue;
      }
      notes.push_back("Put back the " + stage + " results that an interrupted run was replacing");
    }
    removeEntry(folder);
    notes.push_back("Removed the unfinished " + stage + " results of an interrupted run from " + temporaries +
                    name);
  }
  return notes;
}

}  // namespace orlix
