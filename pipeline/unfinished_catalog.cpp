// The check of a catalog's tables of items against its file table.
#include "pipeline/unfinished_catalog.h"

#include "tables/table_header.h"

namespace orlix {

namespace {

// The tables every run writes one row per item into, beside files.bdb:
// icons, digests and the item paths the search program reads. (Facet and
// descriptor tables may rightly cover fewer items: a run may leave a stage off.)
constexpr const char* kItemTables[] = {"icon.bdb", "hash.bdb", "files_2.bdb"};

}  // namespace

std::string unfinishedCatalogNote(const std::string& db) {
  const int items = TableHeader::rowCountOf(db + "files.bdb");
  if (items <= 0) return {};
  std::string disagree;
  for (const std::string name : kItemTables) {
    const int rows = TableHeader::rowCountOf(db + name);
    if (rows >= 0 && rows != items) disagree += ", " + name + " " + std::to_string(rows);
  }
  if (disagree.empty()) return {};
  return "The catalog is unfinished: files.bdb holds " + std::to_string(items) + " items" + disagree;
}

}  // namespace orlix
