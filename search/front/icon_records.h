// Reads the icon records a page shows from the catalog's icon table by
// seeking: record k of the table is item k, so the record of an id is read at
// its index and taken only when it carries that id. No table is scanned or
// read whole, whatever its size. Functions on caller-owned tables; not
// thread-safe per table.
#pragma once

#include <cstdint>
#include <string>

#include "tables/icon_table.h"
#include "tables/id_table.h"

namespace orlix {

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
