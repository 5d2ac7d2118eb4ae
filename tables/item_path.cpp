/*
 * Splits a path at its last slash; both results are views into the caller's characters, which must
 * outlive them.
 */
#include "tables/item_path.h"

namespace orlix {

std::string_view folderOfPath(std::string_view path) {
  const size_t last = lastSeparator(path);
  return last == std::string_view::npos ? std::string_view() : path.substr(0, last);
}

// A path ending in a slash has an empty name.
std::string_view nameOfPath(std::string_view path) {
  const size_t last = lastSeparator(path);
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

}  // namespace orlix
