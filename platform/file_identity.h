#pragma once

#include <string>

namespace orlix {

// Whether the open file `descriptor` is the file now named `path`: false
// when the name was removed or another file was renamed over it since the
// file was opened. A lock taken on a file must be taken again in that case,
// since whoever opens the name next locks another file.
bool openFileIsAt(int descriptor, const std::string& path);

}  // namespace orlix
