// Whether a catalog's tables of items agree: a catalog that a run of an
// earlier engine left after appending to some of its tables only (killed
// while it put them in place) holds items without icons, digests or
// descriptors, which an append would build on. Stateless.
#pragma once

#include <string>

namespace orlix {

// db: the catalog's database folder, with its trailing '/'. Empty when the
// tables of items agree with files.bdb (or there is none); otherwise
// "The catalog is unfinished: files.bdb holds N items, icon.bdb M, ..."
// naming each table that disagrees with its count.
std::string unfinishedCatalogNote(const std::string& db);

}  // namespace orlix
