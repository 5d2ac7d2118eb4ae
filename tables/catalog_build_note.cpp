/*
 * Looks for the note first in the build folder, then in the folder where the built catalog waits,
 * and returns the first non-empty first line.
 */
#include "tables/catalog_build_note.h"

#include <fstream>

namespace orlix {

std::string runBuildingCatalog(const std::string& root) {
  std::string top = root;
  if (!top.empty() && top.back() != '/') top += '/';
  for (const std::string& note :
       {top + kBuildFolderName + kBuildNoteName, top + kSwappingBuildFolder + kBuildNoteName}) {
    std::ifstream in(note, std::ios::binary);
    std::string kind;
    if (in && std::getline(in, kind) && !kind.empty()) return kind;
  }
  return std::string();
}

}  // namespace orlix
