// Relocation of a catalog whose folder changed: the tables that record
// where their files lie (the items' paths, the pictures of the icon table,
// the key frames' lists) name the folder they were made in. A run builds its
// catalog beside the one visitors use and moves it there when complete;
// before the move, these paths are made to name the final place. A catalog
// the user moved or copied to another folder still names the folder it was
// made in: a run that starts from it makes its paths name where it is now
// before it reads them, so that it reads the key frames of this catalog
// and of no other.
//
// Not thread-safe: the run's thread owns the built catalog.
#pragma once

#include <string>
#include <vector>

namespace orlix {

// Rewrites every path below builtRoot in the built catalog's tables of
// paths (files.bdb, hash.bdb, icon.bdb, the key frame lists) to the same
// path below root, and makes files_2.bdb again from the rewritten file
// table. Both roots end with '/'. A table none of whose paths changes is
// left as it is. False when a table could not be rewritten.
bool relocateCatalogPaths(const std::string& builtRoot, const std::string& root);

// The same for the tables of the catalog in folder (with its '/'), whose
// paths below from are made to name the same files below to. A path below
// to is left as it is when to lies below from.
bool relocateCatalogPaths(const std::string& folder, const std::string& from, const std::string& to);

// The folders (each with its '/') other than root that the tables of the
// catalog in root name as the catalog's own: where it was made or last
// processed before it was moved or copied to root. Read from the icon
// tables' paths and the key frame lists, whose paths end with the catalog's
// own folders; empty for a catalog that is where its tables say.
std::vector<std::string> formerCatalogRoots(const std::string& root);

}  // namespace orlix
