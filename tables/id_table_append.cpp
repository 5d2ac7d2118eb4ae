// IdTable: conversion between the binary and text forms, and appending one
// table file to another with shifted ids.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "tables/file_utils.h"
#include "tables/id_table.h"
#include "tables/id_table_internal.h"

namespace orlix {

using table_files::FilePtr;
using table_files::openFile;
using table_files::openStream;

namespace {

bool isEmptyPath(const char* path) { return path == nullptr || path[0] == '\0'; }

int32_t clampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The refusals shared by the binary and text appends of two named files;
// true when the append may go ahead.
bool checkAppendPaths(const char* inPath, const char* outPath) {
  if (isEmptyPath(inPath) || isEmptyPath(outPath)) {
    std::cerr << "Invalid input file \"" << (inPath ? inPath : "NULL") << "\" or output file \""
              << (outPath ? outPath : "NULL") << "\"..." << std::endl;
    return false;
  }
  // Two names of one file (a link, "./x" and "x") would make the append read
  // what it writes; compare the files, not the texts.
  if (std::strcmp(inPath, outPath) == 0 || table_files::sameFile(inPath, outPath)) {
    std::cerr << "Cannot append same files to each other" << std::endl;
    return false;
  }
  if (!table_files::isExistingFile(inPath)) {
    std::cerr << "Empty input file " << inPath << std::endl;
    return false;
  }
  return true;
}

}  // namespace

void IdTable::convertBinaryToText(std::FILE* in, std::ostream& out) {
  if (!out || in == nullptr || readHeaderBinary(in) == 0) {
    std::cerr << "Cannot open input or output file" << std::endl;
    return;
  }
  writeHeaderText(out);
  std::unique_ptr<TupleStorage> scratch = newTuples(1);
  if (!scratch) return;
  int last = 0;
  int converted = 0;
  for (;;) {
    scratch->reset(0);
    last = scratch->at(0)->readBinary(in);
    if (last == 0) break;
    scratch->at(0)->writeText(out);
    out << '\n' << std::flush;
    ++converted;
  }
  std::cerr << "Last return code is " << last << std::endl;
  std::cerr << "Num entries: " << converted << std::endl;
  std::cerr << "Table length in header: " << header.length
            << (converted == header.length ? " (matches)" : " (mismatched!)") << std::endl;
}

void IdTable::convertTextToBinary(std::istream& in, std::FILE* out) {
  if (out == nullptr) return;
  readHeaderText(in);
  // A header that is not a table header gives no output table: its lines
  // would otherwise be converted into records of junk.
  if (!header.hasValidMagic()) return;
  writeHeaderBinary(out);
  std::unique_ptr<TupleStorage> scratch = newTuples(1);
  if (!scratch) return;
  int converted = 0;
  for (;;) {
    scratch->reset(0);
    scratch->at(0)->readText(in);
    if (in.fail()) break;
    scratch->at(0)->writeBinary(out);
    ++converted;
  }
  std::rewind(out);
  header.length = converted;
  writeHeaderBinary(out);
}

void convertTextFileToBinary(const char* textPath, const char* binaryPath, IdTable& table) {
  if (isEmptyPath(textPath) || isEmptyPath(binaryPath)) return;
  std::ifstream in;
  openStream(in, textPath);
  // The binary table is written beside its place and put there only whole:
  // a missing text file, one that is no table, or one cut short (fewer rows
  // than its header announces, its last row cut before all its fields)
  // leaves an existing binary table as it was.
  table_files::SavedFile out;
  if (in.is_open()) out = table_files::SavedFile(binaryPath, "wb");
  if (!out || !in.is_open()) {
    std::cerr << "Cannot open " << binaryPath << " or " << textPath << std::endl;
    return;
  }
  table.convertTextToBinary(in, out.get());
  if (!table.header.hasValidMagic()) return;
  IdTable announced;
  in.clear();
  in.seekg(0);
  announced.readHeaderText(in);
  if (table.header.length < announced.header.length) {
    std::cerr << "Cannot convert " << textPath << ": it holds " << table.header.length << " of "
              << announced.header.length << " rows" << std::endl;
    return;
  }
  out.commit(1);
}

int IdTable::appendBinary(std::FILE* in, std::FILE* out, int& idOffset) {
  if (in == nullptr || out == nullptr) {
    std::cerr << "Could not open file for reading or writing" << std::endl;
    return 0;
  }
  std::rewind(out);
  int64_t existing = 0;
  char storedName[TableHeader::kNameSize] = {};
  if (table_files::remainingBytes(out) != 0) {
    if (readHeaderBinary(out) != 0) {
      existing = header.length > 0 ? header.length : 0;
      std::memcpy(storedName, header.name, sizeof storedName);
    }
  }
  std::rewind(in);
  if (readHeaderBinary(in) == 0) {
    std::cerr << "Cannot read header in input file" << std::endl;
    return 0;
  }
  if (storedName[0] != '\0' && std::strcmp(storedName, typeName()) != 0) {
    std::cerr << "Incompatible tables (" << storedName << " vs. " << typeName() << ")." << std::endl;
    return 0;
  }
  // A negative count announces nothing.
  const int32_t announced = header.length > 0 ? header.length : 0;
  header.length = clampToInt32(announced + existing);
  std::rewind(out);
  if (writeHeaderBinary(out) == 0) {
    std::cerr << "Cannot write to output file" << std::endl;
    return 0;
  }
  // Nothing valid was there: what follows the new header is stale and would
  // otherwise sit between it and the appended records.
  if (existing == 0) table_files::truncateAtPosition(out);
  fseeko(out, 0, SEEK_END);

  // Records move in blocks through a scratch array when the tuple class
  // codes whole blocks, else one by one.
  std::unique_ptr<TupleStorage> scratch = newTuples(1);
  if (!scratch) return 0;
  int block = 1;
  if (scratch->movesBlocks() && announced > 1) {
    const int wanted = static_cast<int>(std::min<int64_t>(
        announced, std::max<int64_t>(1, static_cast<int64_t>(kRecordBlockBytes) / tupleRecordSize())));
    if (std::unique_ptr<TupleStorage> blocks = newTuples(wanted)) {
      scratch = std::move(blocks);
      block = wanted;
    }
  }
  int64_t appended = 0;
  int64_t largest = -1;
  // At most the announced records: an input that grows while it is read
  // (the output itself) cannot keep the loop going.
  while (appended < announced) {
    const int want = static_cast<int>(std::min<int64_t>(block, announced - appended));
    const int got = scratch->readRecords(in, 0, want, false);
    if (got == 0) break;
    if (idOffset != 0) {
      for (int i = 0; i < got; ++i) scratch->at(i)->id = table_files::wrapAdd(scratch->at(i)->id, idOffset);
    }
    int items = 0;
    const int written = scratch->writeRecords(out, 0, got, true, items);
    for (int i = 0; i < written; ++i) largest = std::max<int64_t>(largest, scratch->at(i)->id);
    appended += written;
    if (written < got) {
      std::cerr << "Cannot write to output file. Disk is possibly full." << std::endl;
      return 0;
    }
    if (got < want) break;
  }
  if (largest + 1 > idOffset) idOffset = clampToInt32(largest + 1);
  if (existing + appended == header.length) return static_cast<int>(appended);
  std::cerr << "Num entries: " << appended << std::endl;
  std::cerr << "Table length in header: " << announced << " (mismatched!)" << std::endl;
  header.length = clampToInt32(existing + appended);
  // Not rewind: a failed write must stay on the stream for the caller.
  fseeko(out, 0, SEEK_SET);
  writeHeaderBinary(out);
  fseeko(out, 0, SEEK_END);
  return 0;
}

int IdTable::appendBinaryFile(const char* inPath, const char* outPath, int& idOffset) {
  if (!checkAppendPaths(inPath, outPath)) return 0;
  FilePtr in = openFile(inPath, "rb");
  // The output changes whole: the appended copy replaces it when complete.
  table_files::SavedFile out(outPath, "r+b");
  int result = 0;
  if (in && out) {
    result = out.commit(appendBinary(in.get(), out.get(), idOffset));
    if (result > 0) return result;
  } else {
    std::cerr << "Cannot open " << inPath << " or " << outPath << std::endl;
  }
  std::cerr << "Binary append of " << inPath << " to " << outPath << " failed." << std::endl;
  return 0;
}

int IdTable::appendText(std::istream& in, std::iostream& out, int& idOffset) {
  in.clear();
  out.clear();
  in.seekg(0);
  out.seekg(0);
  out.seekp(0);
  if (in.fail()) {
    std::cerr << "Could not open input file for reading" << std::endl;
    return 0;
  }
  int64_t existing = 0;
  char storedName[TableHeader::kNameSize] = {};
  if (out.good() && out.peek() != std::char_traits<char>::eof()) {
    readHeaderText(out);
    if (!out.fail() && header.hasValidMagic()) {
      existing = header.length > 0 ? header.length : 0;
      std::memcpy(storedName, header.name, sizeof storedName);
    }
  }
  readHeaderText(in);
  if (in.fail() || !header.hasValidMagic()) {
    std::cerr << "Cannot read header in input file" << std::endl;
    return 0;
  }
  if (storedName[0] != '\0' && std::strcmp(storedName, typeName()) != 0) {
    std::cerr << "Incompatible tables (" << storedName << " vs. " << typeName() << ")." << std::endl;
    return 0;
  }
  // A negative count announces nothing.
  const int32_t announced = header.length > 0 ? header.length : 0;
  header.length = clampToInt32(announced + existing);
  out.clear();
  out.seekp(0);
  if (out.fail() || writeHeaderText(out).fail()) {
    std::cerr << "Cannot write header to output file" << std::endl;
    return 0;
  }
  out.seekp(0, std::ios::end);
  if (out.fail()) {
    std::cerr << "Cannot write data to output file" << std::endl;
    return 0;
  }

  std::unique_ptr<TupleStorage> scratch = newTuples(1);
  if (!scratch) return 0;
  IdTuple* tuple = scratch->at(0);
  int64_t appended = 0;
  int64_t largest = -1;
  while (appended < announced) {
    scratch->reset(0);
    tuple->readText(in);
    if (in.fail()) break;
    if (idOffset != 0) tuple->id = table_files::wrapAdd(tuple->id, idOffset);
    tuple->writeText(out);
    out << '\n' << std::flush;
    if (out.fail()) {
      std::cerr << "Cannot write to output file. Disk is possibly full." << std::endl;
      return 0;
    }
    ++appended;
    largest = std::max<int64_t>(largest, tuple->id);
  }
  if (largest + 1 > idOffset) idOffset = clampToInt32(largest + 1);
  if (existing + appended == header.length) return static_cast<int>(appended);
  std::cerr << "Num entries: " << appended << std::endl;
  std::cerr << "Table length in header: " << announced << " (mismatched!)" << std::endl;
  header.length = clampToInt32(existing + appended);
  out.seekp(0);
  writeHeaderText(out);
  out.seekp(0, std::ios::end);
  return 0;
}

int IdTable::appendTextFile(const char* inPath, const char* outPath, int& idOffset) {
  if (!checkAppendPaths(inPath, outPath)) return 0;
  std::ifstream in;
  openStream(in, inPath);
  if (!in.is_open()) {
    std::cerr << "Cannot open " << inPath << std::endl;
    return 0;
  }
  // The output is appended to in memory and replaced whole when complete.
  std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
  out.imbue(std::locale::classic());
  bool opened = true;
  if (table_files::isExistingFile(outPath)) {
    std::ifstream existing;
    openStream(existing, outPath);
    opened = existing.is_open();
    if (opened) out << existing.rdbuf();
  }
  int result = 0;
  if (opened) result = appendText(in, out, idOffset);
  if (result > 0) {
    table_files::SavedFile file(outPath, "wb");
    const std::string text = out.str();
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    result = file.commit(written ? result : 0);
  }
  if (result < 1) {
    std::cerr << "Textual append of " << inPath << " to " << outPath << " failed." << std::endl;
  }
  return result;
}

}  // namespace orlix
