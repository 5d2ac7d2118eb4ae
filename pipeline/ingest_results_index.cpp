// STEP 5, second half: the label index. Every per-label file under
// "db/labels/" is read once; its items' labels gather in memory and go out
// to the per-item files in batches, and the list of all labels with their
// item counts becomes "labellist.tdb" and, less the group labels,
// "suggestlist.tdb". The per-label files (visitors' tags among them) are
// the whole truth: the index and the lists are made from them alone, so
// that no item keeps a label whose file no longer holds it.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/ingest_results.h"
#include "platform/file_system.h"
#include "tables/dist_table.h"
#include "tables/file_utils.h"
#include "tables/label_file_name.h"
#include "tables/tagging_lock.h"

namespace orlix {

namespace {

std::string withoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

// (item, label list entry, score) of one item label waiting to be written.
struct PendingLabel {
  int32_t item;
  int32_t label;
  float score;
};

// Writes the pending item labels to their item files (mergeMode 0 replaces
// the files, 2 merges into them) and empties the list. The number of items
// written.
int flushItemLabels(std::vector<PendingLabel>& pending, const LabelTable& labels, const std::string& indexFolder,
                    int mergeMode) {
  if (pending.empty()) return 0;
  LabelTable items(static_cast<int>(pending.size()));
  if (items.length() != static_cast<int>(pending.size())) {
    std::cerr << "Label index: cannot hold " << pending.size() << " item labels" << std::endl;
    pending.clear();
    return 0;
  }
  for (size_t i = 0; i < pending.size(); ++i) {
    const PendingLabel& p = pending[i];
    items.setEntry(static_cast<int>(i), p.item, labels.stringAt(p.label), p.score);
  }
  pending.clear();
  return items.saveItemFiles(indexFolder.c_str(), mergeMode);
}

// The largest item id of the pending labels, -1 for none.
int largestPendingItem(const std::vector<PendingLabel>& pending) {
  int top = -1;
  for (const PendingLabel& p : pending) top = std::max(top, static_cast<int>(p.item));
  return top;
}

// The number a name of decimal digits stands for, -1 for any other name.
int itemIdOfName(const std::string& name) {
  if (name.empty() || name.size() > 9) return -1;
  int id = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
    id = id * 10 + (c - '0');
  }
  return id;
}

// Removes the item files of ids above top: a first batch written over the
// index rewrites the files up to its largest item, and those beyond hold
// what an earlier index held. The number removed.
int removeItemFilesAbove(const std::string& indexFolder, int top) {
  std::ostringstream listing;
  listFolderFiles(indexFolder.c_str(), ".tdb", listing, 0, 2);
  std::istringstream lines(listing.str());
  int removed = 0;
  std::string path;
  while (std::getline(lines, path)) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos || slash < indexFolder.size()) continue;
    const std::string name = path.substr(slash + 1, path.size() - slash - 1 - 4);  // without ".tdb"
    const int id = itemIdOfName(name);
    if (id <= top) continue;
    // Only the item files proper: <index>/<hundreds>/<id>.tdb.
    if (path.compare(0, slash, indexFolder + "/" + std::to_string(id / 100 * 100)) != 0) continue;
    if (removeFile(path.c_str())) ++removed;
  }
  return removed;
}

// The labels of the list, each once (compared without regard to case), in
// label order.
LabelTable uniqueLabelsInOrder(const LabelTable& fresh) {
  std::map<std::string, std::pair<std::string, float>> byLabel;
  for (int i = 0; i < fresh.length(); ++i) {
    std::string key = fresh.stringAt(i);
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    byLabel[key] = {fresh.stringAt(i), fresh.scoreAt(i)};
  }
  LabelTable merged(static_cast<int>(byLabel.size()));
  int i = 0;
  for (const auto& [key, entry] : byLabel) merged.setEntry(i++, 0, entry.first.c_str(), entry.second);
  merged.header.length = i;
  return merged;
}

}  // namespace

std::string labelNameFromPath(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.find('@') == std::string::npos) return "";
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > name.find('@')) name.resize(dot);
  return labelFromFileComponent(name);
}

int buildLabelIndex(CatalogSchema& schema, int mode) { return buildLabelIndex(schema, mode, kIndexPendingLimit); }

int buildLabelIndex(CatalogSchema& schema, int mode, int pendingLimit) {
  try {
    const std::string root = schema.rootDir;
    // Visitors tag items while the catalog is served: the search program
    // changes a tag's list and its items' label files under this lock, so
    // the lists read here and the label files written from them stay one
    // state, and no tag given meanwhile is written over.
    const TaggingLock tagging(root + kDefaultDbDir);
    // Temporary files a tagging request killed outright left beside the tag
    // lists and label files would stay for good.
    removeTaggingLeftovers(root + kDefaultDbDir, std::time(nullptr) - kTaggingLeftoverAge);
    const std::string labelsFolder = root + schema.labelsDir;
    const std::string indexFolder = withoutTrailingSlash(root + schema.indexDir);

    std::ostringstream listing;
    listFolderFiles(withoutTrailingSlash(labelsFolder).c_str(), ".bdb", listing, 0, 10);
    std::vector<std::string> files;
    {
      std::istringstream lines(listing.str());
      std::string path;
      while (std::getline(lines, path)) files.push_back(path);
    }

    // One list entry per label file, with the file's place in the listing as
    // its id; a file whose name holds no "@" is no label's file.
    LabelTable list(static_cast<int>(files.size()));
    std::vector<int> entryOf(files.size(), -1);
    int entries = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string label = labelNameFromPath(files[i]);
      if (label.empty() || fileExists(files[i].c_str()) == 0) continue;
      list.setEntry(entries, static_cast<int>(i), label.c_str(), 0.0f);
      entryOf[i] = entries++;
    }
    list.header.length = entries;

    std::vector<float> counts(static_cast<size_t>(entries), 0.0f);
    std::vector<PendingLabel> pending;
    // The first batch is written over the index (also when adding to one:
    // an earlier run's entries of a label that changed since, or whose file
    // is gone, must not stay); the later ones add to what it wrote.
    int flushMode = 0;
    auto flush = [&] {
      const int top = largestPendingItem(pending);
      const bool first = flushMode == 0;
      flushItemLabels(pending, list, indexFolder, flushMode);
      if (first) removeItemFilesAbove(indexFolder, top);
      flushMode = 2;
    };
    bool written = false;
    int largestItem = -1;
    for (size_t i = 0; i < files.size(); ++i) {
      const int entry = entryOf[i];
      if (entry < 0) continue;
      // A file whose records fall short of its header's count is damaged:
      // left out of the index rather than indexed in part.
      DistTable announced;
      announced.loadHeaderBinary(files[i].c_str(), "rb");
      DistTable pairs;
      pairs.loadBinary(files[i].c_str(), "rb");
      const int n = pairs.length();
      if (n == 0 || n != announced.header.length) {
        std::cerr << "Failed (index separately in append mode)." << std::endl;
        continue;
      }
      for (int k = 0; k < n; ++k) {
        const int item = pairs.idAt(k);
        pending.push_back({item, entry, pairs.distanceAt(k)});
        largestItem = std::max(largestItem, item);
      }
      counts[static_cast<size_t>(entry)] += static_cast<float>(n);
      written = true;
      if (static_cast<int64_t>(pending.size()) > pendingLimit) flush();
    }
    if (!pending.empty()) flush();
    if (!written || list.length() == 0) return -1;
    for (int i = 0; i < entries; ++i) list.tupleAt(i)->score = counts[static_cast<size_t>(i)];

    // The list's second count: the number of items the index covers. The
    // earlier list's labels are not kept: a label without its file is gone.
    int itemCount = largestItem + 1;
    if (mode == 2) {
      const std::string path = labelsFolder + "labellist.tdb";
      LabelTable existing;
      if (fileExists(path.c_str()) != 0) existing.loadHeaderText(path.c_str());
      itemCount = std::max(itemCount, existing.header.secondCount);
      list = uniqueLabelsInOrder(list);
    }
    list.header.secondCount = itemCount;
    list.renumberIds(0);
    saveTableReplacing(list, (labelsFolder + "labellist.tdb").c_str(), 0);
    list.filterByString("duplicates", 2, false, true);
    list.filterByString("clusters", 2, false, true);
    saveTableReplacing(list, (labelsFolder + "suggestlist.tdb").c_str(), 0);
    return 0;
  } catch (const std::bad_alloc&) {
    std::cerr << "Label index: out of memory" << std::endl;
    return -1;
  }
}

}  // namespace orlix
