/*
 * Groups item files by hundreds through integer division: id 1234 gives "index/1200/1234.tdb".
 */
#include "tables/item_index_file.h"

namespace orlix {

std::string itemIndexFileName(int id) {
  return "index/" + std::to_string(id / 100 * 100) + "/" + std::to_string(id) + ".tdb";
}

}  // namespace orlix
