// Feeds arbitrary bytes to the binary and text table readers.
// Input layout: byte 0 picks the reader (low three bits) and the table class
// (bit 3: DistTable instead of IdTable); bytes 1 and 2 give the first index
// and count of the range readers; the rest is the table file. Binary input
// is read from a memory-backed regular file, so the size checks of the
// readers see a real file; whatever loads is written back out in both forms.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

#include "fuzz_files.h"
#include "tables/dist_table.h"
#include "tables/id_table.h"

namespace {

using orlix::DistTable;
using orlix::IdTable;

// Diagnostics are part of the readers' behaviour but only noise here.
using orlix::fuzz::NullBuffer;

using orlix::fuzz::FilePtr;
using orlix::fuzz::memoryFile;

void writeBack(const IdTable& table) {
  std::ostringstream text;
  table.writeText(text);
  table.writeHtml(text);
  FilePtr out(std::tmpfile());
  if (out) table.writeBinary(out.get(), 1, 0);
}

void run(IdTable& table, int reader, int first, int count, const char* body, size_t size) {
  const std::string text(body, size);
  switch (reader) {
    case 0: {
      FilePtr file = memoryFile(body, size, "table");
      if (file) table.readBinary(file.get());
      break;
    }
    case 1: {
      FilePtr file = memoryFile(body, size, "table");
      if (file) table.readBinaryRange(file.get(), first, count);
      break;
    }
    case 2: {
      std::istringstream in(text);
      table.readText(in);
      break;
    }
    case 3: {
      std::istringstream in(text);
      table.readTextRange(in, first, count);
      break;
    }
    case 4: {
      FilePtr file = memoryFile(body, size, "table");
      std::ostringstream out;
      if (file) table.convertBinaryToText(file.get(), out);
      return;
    }
    case 5: {
      std::istringstream in(text);
      FilePtr out(std::tmpfile());
      if (out) table.convertTextToBinary(in, out.get());
      return;
    }
    case 6: {
      FilePtr in = memoryFile(body, size, "table");
      FilePtr out(std::tmpfile());
      int offset = first;
      if (in && out) table.appendBinary(in.get(), out.get(), offset);
      return;
    }
    default: {
      FilePtr file = memoryFile(body, size, "table");
      if (!file) return;
      IdTable ids = IdTable(3, 0, 1);
      ids.setIdAt(0, first);
      ids.setIdAt(1, count);
      ids.setIdAt(2, 0);
      std::unique_ptr<orlix::TupleStorage> one = table.newTuples(1);
      for (int i = 0; i < ids.length() && one; ++i) table.readRecordById(file.get(), one->at(0), ids.idAt(i));
      return;
    }
  }
  writeBack(table);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static NullBuffer sink;
  std::cerr.rdbuf(&sink);
  std::cout.rdbuf(&sink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int reader = data[0] & 7;
  const bool distances = (data[0] & 8) != 0;
  // Small signed values, so that the interesting edges (negative, zero,
  // past the end) come up often.
  const int first = static_cast<int8_t>(data[1]);
  const int count = static_cast<int8_t>(data[2]);
  const char* body = reinterpret_cast<const char*>(data) + 3;
  if (distances) {
    DistTable table;
    run(table, reader, first, count, body, size - 3);
  } else {
    IdTable table;
    run(table, reader, first, count, body, size - 3);
  }
  return 0;
}
