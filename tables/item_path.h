// How the paths of a catalog's items are taken apart into folders and a
// file name, by the collection that labels them and by the programs that
// search and show them alike. Only '/' separates: on the systems a catalog
// is made on, a backslash is an ordinary character of a file or folder
// name, and the labels keep it there. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace orlix {

inline constexpr char kItemPathSeparator = '/';

constexpr bool isItemPathSeparator(char c) { return c == kItemPathSeparator; }

// Where the last separator of a path stands, npos for none.
size_t lastSeparator(std::string_view path);

// The folder of a path: what stands before its last separator, "" when it
// holds none.
std::string_view folderOfPath(std::string_view path);

// The name of a path: what stands after its last separator, the whole path
// when it holds none.
std::string_view nameOfPath(std::string_view path);

}  // namespace orlix
