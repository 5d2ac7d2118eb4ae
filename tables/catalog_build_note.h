// The note a collection run leaves where it builds a catalog, naming the
// kind of run ("first collection", "overwrite", "append", "re-processing
// run"): the run writes it in its build folder, which moves into the kept
// folder while the built catalog is put in place. The engine reads it to
// name an interrupted run; the search program, to refuse tags that an
// overwrite would lose. Stateless; thread-safe.
#pragma once

#include <string>

namespace orlix {

// The build folder below the catalog folder: beside the catalog's cgi-bin/
// and docs/, so that the web server never answers it.
constexpr const char* kBuildFolderName = ".orlix-new/";
// The note's name in the build folder.
constexpr const char* kBuildNoteName = ".orlix-build";
// Where the built catalog waits, below the catalog folder, while it is put
// in place.
constexpr const char* kSwappingBuildFolder = "cgi-bin/kept/new/";

// The kind of run building the catalog whose folder is root (with or
// without its '/'), or putting its catalog in place; "" when none is.
std::string runBuildingCatalog(const std::string& root);

}  // namespace orlix
