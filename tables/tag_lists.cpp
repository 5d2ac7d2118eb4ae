/*
 * Sums up the tag lists on disk and keeps a catalog's label list in step with tag counts.
 * compileTagList collects the list paths from findTagLists, names each through tagListLabel, takes
 * its count from the file's header and saves the result as text. labelListWithTagCounts works in
 * memory on counts handed to it. Nothing here takes the TaggingLock.
 */
#include "tables/tag_lists.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/file_system.h"
#include "tables/file_utils.h"
#include "tables/label_file_name.h"
#include "tables/label_table.h"
#include "tables/string_utils.h"
#include "tables/tagging_lock.h"

namespace orlix {
namespace {

constexpr int kMaxListedTags = 2000;

void findTagListsBelow(const std::string& folder, int depth, std::vector<std::string>& out) {
  std::vector<std::string> names;
  // A start depth of 5 reaches files up to five folders down. A folder that can't be listed adds
  // nothing, and the walk goes on elsewhere.
  if (depth < 0 || !listDirectory(folder.c_str(), "", &names)) return;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    FileStatus status;
    if (!statPath(path.c_str(), &status, LinkMode::kNoFollow)) continue;
    if (status.kind == FileKind::kDirectory) {
      findTagListsBelow(path, depth - 1, out);
    } else if (status.kind == FileKind::kRegular && endsWithIgnoringCase(".bdb", name.c_str())) {
      out.push_back(path);
    }
  }
}

}  // namespace

std::vector<std::string> findTagLists(const std::string& dbFolder) {
  std::vector<std::string> files;
  findTagListsBelow(dbFolder + kUserTagsFolder, kTagListDepth, files);
  return files;
}

std::string tagListLabel(const std::string& path) {
  std::string name = fileNameOf(path.c_str());
  // Without a dot, find gives npos, and erase would throw on it; the clamp makes the erase remove
  // nothing.
  name.erase(std::min(name.find('.'), name.size()));
  return labelFromFileComponent(name);
}

int compileTagList(const char* outputFile, const std::string& workDir) {
  try {
    const std::vector<std::string> files = findTagLists(workDir + "db/");
    const int n = static_cast<int>(files.size());
    LabelTable list = n > 0 ? LabelTable(n) : LabelTable();
    // A table that did not get its n rows becomes an empty one, so the loop below stays within
    // files.
    if (list.length() != n) list = LabelTable();
    for (int i = 0; i < list.length(); ++i) {
      IdTable header;
      const std::string& file = files[static_cast<size_t>(i)];
      header.loadHeaderBinary(file.c_str(), "rb");
      list.setEntry(i, i, tagListLabel(file).c_str(), static_cast<float>(header.header.length));
    }
    // Shortening the header's length drops the last rows, so the sort by score must come before
    // the cut.
    if (list.length() > kMaxListedTags) {
      list.sortByScore();
      list.header.length = kMaxListedTags;
      list.sortByLabel();
    }
    return list.saveText(outputFile);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

std::optional<LabelTable> labelListWithTagCounts(const LabelTable& list, const std::map<std::string, int>& itemsByLabel) {
  std::vector<LabelTuple> entries;
  // Labels met in the list are struck from this copy; what remains are the new tags.
  std::map<std::string, int> unlisted = itemsByLabel;
  bool changed = false;
  for (int i = 0; i < list.length(); ++i) {
    const LabelTuple& entry = *list.tupleAt(i);
    const auto counted = unlisted.find(entry.label());
    if (counted == unlisted.end()) {
      entries.push_back(entry);
      continue;
    }
    const int items = counted->second;
    unlisted.erase(counted);
    if (items <= 0) {
      changed = true;
      continue;
    }
    entries.push_back(entry);
    if (entry.score != static_cast<float>(items)) {
      entries.back().score = static_cast<float>(items);
      changed = true;
    }
  }
  for (const auto& [label, items] : unlisted) {
    if (items <= 0) continue;
    // The id 0 is provisional: renumberIds sets the ids at the end.
    entries.emplace_back(0, label.c_str(), static_cast<float>(items));
    changed = true;
  }
  if (!changed) return std::nullopt;
  LabelTable result;
  for (const LabelTuple& entry : entries) result.catTuple(entry);
  result.header.secondCount = list.header.secondCount;
  result.renumberIds(0);
  return result;
}

}  // namespace orlix
