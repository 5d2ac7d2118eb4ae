// LabelTable: the per-item label files (folder/<hundreds>/<id>.tdb) and the
// per-label distance files (root/<facet>/<initial>/<label>.bdb) the catalog
// is built from.
#include <cstdio>
#include <iostream>
#include <new>
#include <string>

#include "tables/file_utils.h"
#include "tables/label_file_name.h"
#include "tables/label_table.h"
#include "tables/string_utils.h"

namespace orlix {

int LabelTable::saveItemFiles(const char* folder, int mergeMode) {
  try {
    if (length() == 0 || folder == nullptr) return 0;
    sortByIdLabel();
    makeDirectories(folder);
    const int n = length();
    int at = 0;
    while (at < n && tupleAt(at)->id < 0) ++at;  // negative ids come first and are left out
    const int top = maxId();
    int written = 0;
    int madeHundred = -1;
    char path[kPathBufferSize];
    for (int t = 0; t <= top && t >= 0; ++t) {
      if ((t + 1) % 100 == 0) std::cerr << "[" << t + 1 << "]" << std::flush;
      const int first = at;
      while (at < n && tupleAt(at)->id == t) ++at;
      const int count = at - first;
      const LabelTable item = extractRange(*this, first, count);
      const int hundred = t / 100 * 100;
      if (hundred != madeHundred) {
        makeSubdirectory(std::to_string(hundred).c_str(), folder);
        madeHundred = hundred;
      }
      if (std::snprintf(path, sizeof path, "%s/%d/%d.%s", folder, hundred, t, "tdb") >= static_cast<int>(sizeof path)) {
        continue;
      }
      const bool exists = fileExists(path) != 0;
      if (count > 0) ++written;
      if (mergeMode != 0 && exists) {
        if (count == 0) continue;
        LabelTable merged(path, 1, 3);
        merged.cat(item);
        LabelTable grouped = merged.groupByLabel();
        if (mergeMode == 2) grouped.mergeDuplicates(8, false);
        grouped.save(path, 3);
      } else if (count > 0 || exists) {
        item.save(path, 3);
      }
      if (t == top) break;  // keeps t + 1 from overflowing at the largest int
    }
    return written;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int LabelTable::writeLabelFiles(const char* root) const {
  try {
    if (length() == 0 || root == nullptr) return 0;
    // Runs are runs of equal labels only in a table sorted by label; a sorted
    // copy keeps a label that occurs twice from replacing its own file.
    const LabelTable* table = this;
    LabelTable sorted;
    for (int i = 1; i < length(); ++i) {
      if (compareTextIgnoringCase(tupleAt(i - 1)->text, tupleAt(i)->text) > 0) {
        sorted = *this;
        sorted.sortByLabel();
        table = &sorted;
        break;
      }
    }
    const std::string base = root;
    const int n = table->length();
    int files = 0;
    for (int first = 0; first < n;) {
      const std::string label = table->tupleAt(first)->text;
      int end = first + 1;
      while (end < n && compareTextIgnoringCase(table->tupleAt(end)->text, label.c_str()) == 0) ++end;
      const int count = end - first;
      first = end;

      // "person@face" goes to root/person/f/person@face.bdb, a label without
      // "@" to root/<label>/<label>.bdb, each part escaped (labelFileStem).
      const std::string path = base + "/" + labelFileStem(label) + ".bdb";
      const std::string folder = path.substr(0, path.rfind('/'));
      if (path.size() >= static_cast<size_t>(kPathBufferSize) || !pathIsUnder(path, base)) continue;
      makeDirectories(folder.c_str());
      DistTable pairs(count);
      if (pairs.length() != count) continue;
      for (int i = 0; i < count; ++i) {
        const LabelTuple* t = table->tupleAt(end - count + i);
        pairs.setEntry(i, t->id, t->score);
      }
      if (pairs.saveBinaryRange(path.c_str(), 0, count, "wb") > 0) ++files;
    }
    return files;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace orlix
