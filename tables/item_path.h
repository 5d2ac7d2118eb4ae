// How the paths of a catalog's items are taken apart into folders and a
// file name, by the collection that labels them and by the programs that
// search and show them alike. Only '/' separates: on the systems a catalog
// is made on, a backslash is an ordinary character of a file or folder
// name, and the labels keep it there. Stateless; thread-safe.
#pragma once

#include <string.h>

#include <cstddef>
#include <string_view>

namespace orlix {

inline constexpr char kItemPathSeparator = '/';

constexpr bool isItemPathSeparator(char c) { return c == kItemPathSeparator; }

// Where the last separator of a path stands, npos for none. Every item's
// path passes here when a catalog is searched.
inline size_t lastSeparator(std::string_view path) {
  const void* at = path.empty() ? nullptr : memrchr(path.data(), kItemPathSeparator, path.size());
  return at == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(at) - path.data());
}

// The folder of a path: what stands before its last separator, "" when it
// holds none.
std::string_view folderOfPath(std::string_view path);

// The name of a path: what stands after its last separator, the whole path
// when it holds none.
std::string_view nameOfPath(std::string_view path);

}  // namespace orlix
