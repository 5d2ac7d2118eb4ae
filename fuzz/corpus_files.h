// The file handling of the seed corpus makers: the folder argument, the bytes
// a writer produces, and one seed file written into the folder. For one
// thread at a time.
#pragma once

#include <cstdio>
#include <iostream>
#include <string>

#include "fuzz_files.h"

namespace orlix::fuzz {

// The corpus folder, the program's only argument; null after the usage line
// when there is not exactly one.
inline const char* corpusFolder(int argc, char** argv, const char* program) {
  if (argc == 2) return argv[1];
  std::cerr << "usage: " << program << " FOLDER" << std::endl;
  return nullptr;
}

// What write(file) puts into a temporary file; empty when none can be made.
template <typename Write>
std::string bytesWrittenBy(Write write) {
  FilePtr f(std::tmpfile());
  if (!f) return "";
  write(f.get());
  std::string bytes;
  std::rewind(f.get());
  int c;
  while ((c = std::fgetc(f.get())) != EOF) bytes += static_cast<char>(c);
  return bytes;
}

// Writes bytes as folder/name; false when the file cannot be written whole.
inline bool saveSeed(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace orlix::fuzz
