#include "pipeline/carried_tags.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "pipeline/catalog_schema.h"
#include "platform/file_system.h"
#include "tables/dist_table.h"
#include "tables/file_utils.h"
#include "tables/item_index_file.h"
#include "tables/label_table.h"
#include "tables/tag_lists.h"

namespace orlix {
namespace {

constexpr const char* kTagPrefix = "Tags@";
constexpr const char* kLabelListName = "labels/labellist.tdb";
// The items a carry is writing, kept until it has written them all.
constexpr const char* kCarryJournal = "carrying-tags.bdb";

using Tags = std::vector<std::pair<std::string, float>>;  // (label, score), in label order

// The tag lists below db by their path below it, holding only the items below itemCount.
std::map<std::string, DistTable> readTagLists(const std::string& db, int itemCount) {
  std::map<std::string, DistTable> lists;
  for (const std::string& path : findTagLists(db)) {
    DistTable list(path.c_str(), 1, 1);
    list.keepIdRange(0, itemCount - 1);
    lists.emplace(path.substr(db.size()), std::move(list));
  }
  return lists;
}

bool sameEntries(const DistTable& a, const DistTable& b) {
  if (a.length() != b.length()) return false;
  for (int i = 0; i < a.length(); ++i) {
    if (a.idAt(i) != b.idAt(i) || a.distanceAt(i) != b.distanceAt(i)) return false;
  }
  return true;
}

bool isTag(const char* label) { return std::strncmp(label, kTagPrefix, std::strlen(kTagPrefix)) == 0; }

Tags tagsInIndex(const LabelTable& labels) {
  Tags tags;
  for (int i = 0; i < labels.length(); ++i) {
    if (isTag(labels.stringAt(i))) tags.emplace_back(labels.stringAt(i), labels.scoreAt(i));
  }
  std::sort(tags.begin(), tags.end());
  return tags;
}

// Puts the item's tags in its index file in place of those it holds, its
// other labels and header as they were. 0 when it holds them already, 1
// when written, -1 when it could not be.
int writeItemTags(const std::string& db, int id, const Tags& tags) {
  const std::string path = db + itemIndexFileName(id);
  const bool exists = fileExists(path.c_str()) != 0;
  const LabelTable labels = exists ? LabelTable(path.c_str(), 1, 0) : LabelTable();
  if (tagsInIndex(labels) == tags && (exists || tags.empty())) return 0;
  std::vector<LabelTuple> kept;
  for (int i = 0; i < labels.length(); ++i) {
    if (!isTag(labels.stringAt(i))) kept.push_back(*labels.tupleAt(i));
  }
  for (const auto& [label, score] : tags) kept.emplace_back(id, label.c_str(), score);
  LabelTable written(static_cast<int>(kept.size()));
  if (written.length() != static_cast<int>(kept.size())) return -1;
  for (size_t i = 0; i < kept.size(); ++i) written.tupleAt(static_cast<int>(i))->assign(&kept[i]);
  written.header.secondCount = labels.header.secondCount;
  makeParentDirectories(path.c_str());
  return saveTableReplacing(written, path.c_str(), 0) == 1 ? 1 : -1;
}

}  // namespace

int carryVisitorTags(const std::string& fromDb, const std::string& toDb, int itemCount) {
  if (itemCount <= 0) return 0;
  const std::map<std::string, DistTable> carried = readTagLists(fromDb, itemCount);
  const std::map<std::string, DistTable> held = readTagLists(toDb, itemCount);

  // Every item either side tags, with the tags it is to have, and the items
  // an earlier call that was killed set out to write: their index files may
  // hold a tag that no list names any more (given during the run and taken
  // since), which only rewriting them takes away.
  const std::string journal = toDb + kCarryJournal;
  std::map<int, Tags> tagsOf;
  if (fileExists(journal.c_str()) != 0) {
    const DistTable started(journal.c_str(), 1, 1);
    for (int k = 0; k < started.length(); ++k) {
      if (started.idAt(k) >= 0 && started.idAt(k) < itemCount) tagsOf[started.idAt(k)];
    }
  }
  for (const auto* lists : {&carried, &held}) {
    for (const auto& [name, list] : *lists) {
      for (int k = 0; k < list.length(); ++k) tagsOf[list.idAt(k)];
    }
  }
  if (!tagsOf.empty()) {
    DistTable items(static_cast<int>(tagsOf.size()));
    int at = 0;
    for (const auto& entry : tagsOf) items.setEntry(at++, entry.first, 0.0f);
    if (saveTableReplacing(items, journal.c_str(), 1) != 1) return -1;
  }
  for (const auto& [name, list] : carried) {
    const std::string label = tagListLabel(name);
    for (int k = 0; k < list.length(); ++k) tagsOf[list.idAt(k)].emplace_back(label, list.distanceAt(k));
  }

  int written = 0;
  // The items first: a call killed after them finds the lists still to do,
  // and one killed among the lists finds the items in line with them.
  for (auto& [id, tags] : tagsOf) {
    std::sort(tags.begin(), tags.end());
    const int done = writeItemTags(toDb, id, tags);
    if (done < 0) return -1;
    written += done;
  }
  for (const auto& [name, list] : carried) {
    const auto it = held.find(name);
    if (it == held.end() ? list.length() == 0 : sameEntries(it->second, list)) continue;
    const std::string path = toDb + name;
    if (list.length() == 0) {
      if (!removeFile(path.c_str()) && fileExists(path.c_str()) != 0) return -1;
    } else {
      makeParentDirectories(path.c_str());
      if (saveTableReplacing(list, path.c_str(), 1) != 1) return -1;
    }
    ++written;
  }
  for (const auto& [name, list] : held) {
    if (carried.count(name) != 0) continue;
    const std::string path = toDb + name;
    if (!removeFile(path.c_str()) && fileExists(path.c_str()) != 0) return -1;
    ++written;
  }
  // The label list, where the text search finds tags as words, last: it is
  // made from the lists, as a run makes it.
  std::map<std::string, int> itemsByLabel;
  for (const auto* lists : {&held, &carried}) {
    for (const auto& [name, list] : *lists) itemsByLabel[tagListLabel(name)] = lists == &carried ? list.length() : 0;
  }
  const std::string labelList = toDb + kLabelListName;
  const LabelTable heldList = fileExists(labelList.c_str()) != 0 ? LabelTable(labelList.c_str(), 1, 0) : LabelTable();
  if (const std::optional<LabelTable> list = labelListWithTagCounts(heldList, itemsByLabel)) {
    makeParentDirectories(labelList.c_str());
    if (saveTableReplacing(*list, labelList.c_str(), 0) != 1) return -1;
    ++written;
  }
  if (!removeFile(journal.c_str()) && fileExists(journal.c_str()) != 0) return -1;
  return written;
}

}  // namespace orlix
