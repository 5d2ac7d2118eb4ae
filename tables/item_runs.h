// Tables of a text per run of consecutive item ids, written beside the
// catalog's file label table (db/files_2.bdb) by the one function that
// writes it: "itemfolders.bdb" gives each item's folder (tables/item_folders.h)
// and "itemvideos.bdb" the video each key frame was cut from ("" for every
// other item). Record r + 1 of such a table (a binary StringTable<768>)
// holds the first id of run r and its text; a run ends where the next
// begins, the last at the catalog's last item.
//
// Record 0 is the table's seal: id -1 and a text that names the number of
// items and a digest of the file label table the runs were written with,
// and a digest of the runs themselves. A reader believes the runs only for
// that file label table: a table left by another collection, or by a run
// that added items without writing it, or damaged, is not used. Not
// thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/string_table.h"

namespace orlix {

inline constexpr const char* kItemVideosName = "itemvideos.bdb";

// A digest of the records of a file label table, as written and as read,
// record by record: the length of every label at its place, and the bytes
// of every 16th label. The search reads it of every label it reads, so it
// costs a multiplication a label; a table of another catalog holds labels
// of other lengths or other bytes among the digested ones, or another
// number of them.
class ItemLabelDigest {
 public:
  void add(int32_t position, std::string_view label) {
    lengths_ = lengths_ * 0x100000001b3ULL + label.size() + 1;
    if ((position & 15) == 0) addBytes(position, label);
  }
  // The same with every byte of text digested.
  void addWhole(int32_t position, std::string_view text) {
    lengths_ = lengths_ * 0x100000001b3ULL + text.size() + 1;
    addBytes(position, text);
  }
  uint64_t value() const;

 private:
  void addBytes(int32_t position, std::string_view label);
  void mix(uint64_t word);
  uint64_t state_ = 0x6a09e667f3bcc909ULL;
  uint64_t lengths_ = 0;
};

// What a runs table was written with: the items of the file label table
// (its records) and their digest.
struct ItemRunsSeal {
  int32_t items = 0;
  uint64_t labels = 0;
  bool operator==(const ItemRunsSeal&) const = default;
};

// The runs of texts of the items: textOf[k] is the text of item k, null for
// an id no item has (it joins the run before). Unsealed.
StringTable<768> itemTextRuns(const std::vector<const char*>& textOf);

// runs with the seal record put before them.
StringTable<768> sealedRuns(const StringTable<768>& runs, const ItemRunsSeal& seal);

// A sealed runs table as read.
class ItemRuns {
 public:
  ItemRuns() = default;
  ItemRuns(const ItemRuns&) = delete;
  ItemRuns& operator=(const ItemRuns&) = delete;
  ItemRuns(ItemRuns&&) noexcept = default;
  ItemRuns& operator=(ItemRuns&&) noexcept = default;
  ~ItemRuns() = default;

  // The runs of the table at path; false when there is none, it holds no
  // seal, or its runs are not those the seal was made of.
  bool load(const std::string& path);
  const ItemRunsSeal& seal() const { return seal_; }

  // The run of item id, -1 for an id before the first run or past the
  // catalog's last item. Ids mostly come in order: the run found last is
  // tried first, in line.
  int runOf(int32_t id) const {
    if (id >= lastFirst_ && id < lastEnd_) return last_;
    return findRun(id);
  }
  // A run's text, first and last item.
  std::string_view textOf(int run) const {
    const size_t start = run == 0 ? 0 : ends_[static_cast<size_t>(run) - 1];
    return std::string_view(texts_).substr(start, ends_[static_cast<size_t>(run)] - start);
  }
  int32_t firstOf(int run) const { return firsts_[static_cast<size_t>(run)]; }
  int32_t lastOf(int run) const { return run + 1 < runs() ? firstOf(run + 1) - 1 : seal_.items - 1; }
  int runs() const { return static_cast<int>(firsts_.size()); }
  // The last item at or before id that is the first or the last of its
  // run, -1 for none: the reach of a reader that checks runs by their ends.
  int32_t lastEndUpTo(int32_t id) const;

 private:
  int findRun(int32_t id) const;

  ItemRunsSeal seal_;
  std::vector<int32_t> firsts_;  // the first id of each run, ascending
  std::string texts_;            // the runs' texts one after the other
  std::vector<size_t> ends_;     // where each run's text ends in texts_
  mutable int last_ = -1;                // the run found last, and its items [lastFirst_, lastEnd_)
  mutable int32_t lastFirst_ = 0;
  mutable int32_t lastEnd_ = 0;
};

}  // namespace orlix
