// Reads the icon records a page shows from the catalog's icon table by
// seeking: record k of the table is item k, so the record of an id is read at
// its index and taken only when it carries that id. No table is scanned or
// read whole, whatever its size: one positioned read a record. Functions on
// caller-owned tables; not thread-safe per table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tables/icon_table.h"
#include "tables/id_table.h"

namespace orlix {

// An icon table file open for positioned reads of its records.
class IconTableFile {
 public:
  // Opens a regular file and reads its header; count() is -1 when it is not
  // a readable table.
  explicit IconTableFile(const std::string& path);
  ~IconTableFile();
  IconTableFile(const IconTableFile&) = delete;
  IconTableFile& operator=(const IconTableFile&) = delete;

  // The records the file holds: its header's count, cut to the records the
  // file's size can hold; -1 without a readable table.
  int64_t count() const { return count_; }
  // The record at `position` whatever id it carries; false outside the table
  // or when nothing of it can be read.
  bool readAt(int64_t position, IconTuple& icon) const;
  // The id of the record at `position` (its first 4 bytes); -1 when it
  // cannot be read.
  int idAt(int64_t position) const;

 private:
  int fd_ = -1;
  int64_t count_ = -1;
};

// The records an icon table file holds: its header's count, cut to the
// records the file's size can hold; -1 without a readable table.
int64_t iconTableCount(const std::string& path);
// The records of the listed ids, in list order, into `icons`; ids outside the
// table or whose record is not at their index are skipped. Returns the number
// read (0 for a missing or empty table).
int readIconRecords(const std::string& path, const IdTable& ids, IconTable& icons);
// The one record of `id`: true when it is at index id of the table.
bool readIconRecord(const std::string& path, int id, IconTuple& icon);

}  // namespace orlix
