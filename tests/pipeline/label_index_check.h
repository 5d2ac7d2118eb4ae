// A catalog's label index checked against its per-label files (what every
// run must leave, whatever the runs before it left), and a visitor's tag
// stored and taken as the search program stores and takes it.
#pragma once

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/ingest_results.h"
#include "tables/dist_table.h"
#include "tables/label_table.h"
#include "tables/tag_lists.h"

namespace orlix::test {

inline std::string lowerCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The faults of the label index below the database folder db (ending in
// '/'), one line each: an item's index entry whose label has no per-label
// file or whose file does not hold the item, an item of a per-label file
// whose index file lacks the label, and a label list ("labellist.tdb") that
// names a label without a file or leaves one out. None for a sound index.
inline std::vector<std::string> labelIndexFaults(const std::string& db) {
  namespace fs = std::filesystem;
  std::vector<std::string> faults;
  std::map<std::string, std::set<int>> itemsOf;  // lower-cased label -> its items
  for (const auto& entry : fs::recursive_directory_iterator(db + "labels")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".bdb") continue;
    const std::string label = labelNameFromPath(entry.path().string());
    if (label.empty()) continue;
    const DistTable items(entry.path().c_str(), 1, 1);
    std::set<int>& of = itemsOf[lowerCased(label)];
    for (int k = 0; k < items.length(); ++k) of.insert(items.idAt(k));
  }
  std::set<std::pair<int, std::string>> indexed;
  if (fs::is_directory(db + "index")) {
    for (const auto& entry : fs::recursive_directory_iterator(db + "index")) {
      if (!entry.is_regular_file() || entry.path().extension() != ".tdb") continue;
      const int id = std::stoi(entry.path().stem().string());
      const LabelTable labels(entry.path().c_str(), 1, 0);
      for (int i = 0; i < labels.length(); ++i) {
        const std::string label = lowerCased(labels.stringAt(i));
        const auto found = itemsOf.find(label);
        if (found == itemsOf.end()) {
          faults.push_back("item " + std::to_string(id) + ": " + label + " has no label file");
        } else if (found->second.count(id) == 0) {
          faults.push_back("item " + std::to_string(id) + ": the file of " + label + " does not hold it");
        }
        indexed.emplace(id, label);
      }
    }
  }
  for (const auto& [label, items] : itemsOf) {
    for (const int id : items) {
      if (indexed.count({id, label}) == 0) faults.push_back("item " + std::to_string(id) + " lacks " + label);
    }
  }
  std::set<std::string> listed;
  const LabelTable list((db + "labels/labellist.tdb").c_str(), 1, 0);
  for (int i = 0; i < list.length(); ++i) {
    const std::string label = lowerCased(list.stringAt(i));
    if (itemsOf.count(label) == 0) faults.push_back("label list: " + label + " has no label file");
    listed.insert(label);
  }
  for (const auto& [label, items] : itemsOf) {
    if (listed.count(label) == 0) faults.push_back("label list lacks " + label);
  }
  return faults;
}

// The label list's entry of a tag given or taken, as the search program
// keeps it: the number of items the tag's list now holds.
inline void recordTagInList(const std::string& db, const std::string& label, int items) {
  const std::string path = db + "labels/labellist.tdb";
  const LabelTable held = std::filesystem::exists(path) ? LabelTable(path.c_str(), 1, 0) : LabelTable();
  if (const auto list = labelListWithTagCounts(held, {{label, items}})) {
    ASSERT_EQ(list->saveText(path.c_str()), 1);
  }
}

// A visitor's tag on an item, stored as the search program stores it: in the
// tag's per-label file and in the item's index file below db.
inline void tagItem(const std::string& db, int id, const std::string& tag) {
  namespace fs = std::filesystem;
  const std::string label = "Tags@" + tag;
  const std::string labelFile = db + "labels/Tags/" + tag.substr(0, 1) + "/" + label + ".bdb";
  const DistTable items = fs::exists(labelFile) ? DistTable(labelFile.c_str(), 1, 1) : DistTable();
  LabelTable tagged(items.length() + 1);
  tagged.setEntry(0, id, label.c_str(), 1.0f);
  for (int i = 0; i < items.length(); ++i) tagged.setEntry(i + 1, items.idAt(i), label.c_str(), items.distanceAt(i));
  ASSERT_EQ(tagged.writeLabelFiles((db + "labels").c_str()), 1);
  const std::string itemFile = db + "index/" + std::to_string(id / 100 * 100) + "/" + std::to_string(id) + ".tdb";
  fs::create_directories(fs::path(itemFile).parent_path());
  LabelTable labels = fs::exists(itemFile) ? LabelTable(itemFile.c_str(), 1, 3) : LabelTable();
  LabelTable added(1);
  added.setEntry(0, id, label.c_str(), 1.0f);
  labels.cat(added);
  ASSERT_EQ(labels.save(itemFile.c_str(), 3), 1);
  recordTagInList(db, label, tagged.length());
}

// A visitor's tag taken from an item, as the search program takes it: the
// item leaves the tag's list, which goes when it holds no item, and the tag
// leaves the item's index file.
inline void untagItem(const std::string& db, int id, const std::string& tag) {
  namespace fs = std::filesystem;
  const std::string label = "Tags@" + tag;
  const std::string labelFile = db + "labels/Tags/" + tag.substr(0, 1) + "/" + label + ".bdb";
  DistTable items(labelFile.c_str(), 1, 1);
  items.removeIdRange(id, id);
  if (items.length() == 0) {
    fs::remove(labelFile);
  } else {
    ASSERT_GT(items.saveBinary(labelFile.c_str(), "wb", 0), 0);
  }
  const std::string itemFile = db + "index/" + std::to_string(id / 100 * 100) + "/" + std::to_string(id) + ".tdb";
  LabelTable labels(itemFile.c_str(), 1, 3);
  labels.removeByString(label.c_str(), 0, false, false);
  ASSERT_EQ(labels.save(itemFile.c_str(), 3), 1);
  recordTagInList(db, label, items.length());
}

}  // namespace orlix::test
