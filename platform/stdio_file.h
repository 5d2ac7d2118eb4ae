// StdioFile: a C stdio stream owned by one object and closed with it, for
// the readers and writers that go through FILE (the tables' record coding,
// fmemopen'd bytes). Not thread-safe.
#pragma once

#include <cstdio>
#include <memory>

namespace orlix {

struct StdioFileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};

using StdioFile = std::unique_ptr<std::FILE, StdioFileCloser>;

}  // namespace orlix
