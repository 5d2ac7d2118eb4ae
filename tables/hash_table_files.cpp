// HashTable: the table of a directory scan's files with their digests.
#include "tables/file_name_table.h"
#include "tables/hash_table.h"

namespace orlix {

HashTable::HashTable(const FileNameTable& files) { buildFromPaths(files); }

}  // namespace orlix
