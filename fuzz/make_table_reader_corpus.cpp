// Writes the seed corpus of table_reader_fuzz into the folder given as the
// only argument: for every reader and table class of the fuzzer, its three
// control bytes followed by a small valid table file in the form that
// reader expects.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "corpus_files.h"
#include "tables/dist_table.h"
#include "tables/id_table.h"

namespace {

std::string binaryForm(const orlix::IdTable& table) {
  return orlix::fuzz::bytesWrittenBy([&](std::FILE* f) { table.writeBinary(f, 1, 0); });
}

std::string textForm(const orlix::IdTable& table) {
  std::ostringstream out;
  table.writeText(out);
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = orlix::fuzz::corpusFolder(argc, argv, "make_table_reader_corpus");
  if (folder == nullptr) return 2;
  orlix::IdTable ids(4, 0, 1);
  ids.renumberIds(0);
  ids.setIdAt(2, 17);
  orlix::DistTable distances(3);
  distances.fillDistances(-1, 0.5f);
  distances.setEntry(1, 9, 2.25f);
  int written = 0;
  for (int reader = 0; reader < 8; ++reader) {
    for (int kind = 0; kind < 2; ++kind) {
      const orlix::IdTable& table = kind ? static_cast<const orlix::IdTable&>(distances) : ids;
      const bool text = reader == 2 || reader == 3 || reader == 5;
      std::string bytes;
      bytes += static_cast<char>(reader | (kind << 3));
      bytes += static_cast<char>(1);  // first
      bytes += static_cast<char>(2);  // count
      bytes += text ? textForm(table) : binaryForm(table);
      const std::string name = "seed_" + std::to_string(reader) + "_" + std::to_string(kind);
      if (!orlix::fuzz::saveSeed(folder, name, bytes)) {
        std::cerr << "Cannot write " << folder << "/" << name << std::endl;
        return 1;
      }
      ++written;
    }
  }
  std::cout << written << " seeds in " << folder << std::endl;
  return 0;
}
