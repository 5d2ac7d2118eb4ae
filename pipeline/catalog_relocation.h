// Relocation of a catalog built in another folder: the tables that record
// where their files lie (the items' paths, the pictures of the icon table,
// the key frames' lists) name the folder they were made in. An overwrite
// builds its catalog beside the one visitors use and moves it there when
// complete; before the move, these paths are made to name the final place.
//
// Not thread-safe: the run's thread owns the built catalog.
#pragma once

#include <string>

namespace orlix {

// Rewrites every path below builtRoot in the built catalog's tables of
// paths (files.bdb, hash.bdb, icon.bdb, the key frame lists) to the same
// path below root, and makes files_2.bdb again from the rewritten file
// table. Both roots end with '/'. A table none of whose paths changes is
// left as it is. False when a table could not be rewritten.
bool relocateCatalogPaths(const std::string& builtRoot, const std::string& root);

// Whether every path a catalog built in builtRoot records keeps its whole
// text when moved to root: the icon table's fields are shorter than the
// other paths, so a long root can make them cut in one place and not in
// the other.
bool relocationKeepsPaths(const std::string& builtRoot, const std::string& root);

}  // namespace orlix
