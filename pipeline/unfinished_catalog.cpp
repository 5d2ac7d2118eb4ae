// The check of a catalog's tables of items against its file table.
#include "pipeline/unfinished_catalog.h"

#include <cstdio>

#include "tables/table_header.h"

namespace orlix {

namespace {

// The row count of a binary table's header; -1 when there is no such table.
int rowsOf(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  TableHeader header;
  const int ok = TableHeader::readBinary(file, header);
  std::fclose(file);
  return ok != 0 ? header.length : -1;
}

// The tables every run writes one row per item into, beside files.bdb:
// icons, digests and the item paths the search program reads. (Facet and
// descriptor tables may rightly cover fewer items: a run may leave a stage off.)
constexpr const char* kItemTables[] = {"icon.bdb", "hash.bdb", "files_2.bdb"};

}  // namespace

std::string unfinishedCatalogNote(const std::string& db) {
  const int items = rowsOf(db + "files.bdb");
  if (items <= 0) return {};
  std::string disagree;
  for (const std::string name : kItemTables) {
    const int rows = rowsOf(db + name);
    if (rows >= 0 && rows != items) disagree += ", " + name + " " + std::to_string(rows);
  }
  if (disagree.empty()) return {};
  return "The catalog is unfinished: files.bdb holds " + std::to_string(items) + " items" + disagree;
}

}  // namespace orlix
