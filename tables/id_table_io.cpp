// IdTable: headers, whole tables and ranges in binary and text form, and the
// load/save entry points that pick the form by a format code or file name.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <locale>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/read_buffer.h"
#include "tables/html_escape.h"
#include "tables/id_table.h"
#include "tables/id_table_internal.h"

namespace orlix {

using table_files::FilePtr;
using table_files::isExistingFile;
using table_files::openFile;
using table_files::openStream;
using table_files::SavedFile;

namespace {

// Arrays grow in steps of this many tuples when the input's size is unknown.
constexpr int64_t kGrowthChunk = 4096;

bool isEmptyPath(const char* path) { return path == nullptr || path[0] == '\0'; }

void cannotOpen(const char* path) { std::cerr << "Cannot open " << path << std::endl; }

// A load starts from an empty, unnamed header and opens only an existing
// file; a file that is there but will not open is reported.
FilePtr openToLoad(TableHeader& header, const char* path, const char* mode) {
  header.length = 0;
  header.setName("");
  if (isEmptyPath(path) || mode == nullptr || !isExistingFile(path)) return nullptr;
  FilePtr file = openFile(path, mode);
  if (!file) cannotOpen(path);
  return file;
}

bool openToLoad(TableHeader& header, const char* path, std::ifstream& in) {
  header.length = 0;
  header.setName("");
  if (isEmptyPath(path) || !isExistingFile(path)) return false;
  openStream(in, path);
  if (!in.is_open()) cannotOpen(path);
  return in.is_open();
}

// A save writes beside the path (see SavedFile); the path changes only
// when the whole table is written.
bool openToSave(const char* path, const char* mode, SavedFile& file) {
  if (isEmptyPath(path) || mode == nullptr) return false;
  file = SavedFile(path, mode);
  if (!file) cannotOpen(path);
  return static_cast<bool>(file);
}

// Holds a table's text and hands it to the file in large blocks: the line
// writers flush after every line (right for a page or a pipe), which for a
// file would be one system call per line.
class BlockedText : public std::streambuf {
 public:
  explicit BlockedText(std::streambuf* file) : file_(file), block_(kBlockSize) { reset(); }

  // Writes out what is held; false once the file has taken less than given.
  bool drain() {
    const std::streamsize held = pptr() - pbase();
    if (held > 0 && file_->sputn(pbase(), held) != held) failed_ = true;
    reset();
    return !failed_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  // A flush keeps the text until the block is full or the table is done.
  int sync() override { return 0; }

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  void reset() { setp(block_.data(), block_.data() + block_.size()); }

  std::streambuf* file_;
  std::vector<char> block_;
  bool failed_ = false;
};

// Writes the text `write` makes to the open file in blocks. 1 when all of
// it reached the file.
template <typename Write>
int saveBlocked(std::FILE* file, Write write) {
  table_files::StdioOutput out(file);
  BlockedText block(&out);
  std::ostream text(&block);
  text.imbue(std::locale::classic());
  write(text);
  const bool drained = block.drain();
  return drained && text.good() && std::fflush(file) == 0 ? 1 : 0;
}

// Saves the text `write` makes to path, whole or not at all.
template <typename Write>
int saveTextFile(const char* path, Write write) {
  SavedFile file;
  if (!openToSave(path, "wb", file)) return 0;
  return file.commit(saveBlocked(file.get(), write));
}

}  // namespace

// --- Header ------------------------------------------------------------------

int IdTable::writeHeaderBinary(std::FILE* file) const {
  if (file == nullptr) return 0;
  return TableHeader::writeBinary(file, header);
}

int IdTable::saveHeaderBinary(const char* path, const char* mode) const {
  SavedFile file;
  if (!openToSave(path, mode, file)) return 0;
  return file.commit(writeHeaderBinary(file.get()));
}

int IdTable::readHeaderBinary(std::FILE* file) { return TableHeader::readBinary(file, header); }

int IdTable::loadHeaderBinary(const char* path, const char* mode) {
  FilePtr file = openToLoad(header, path, mode);
  if (!file) return 0;
  return readHeaderBinary(file.get());
}

int IdTable::rewriteHeaderBinary(std::FILE* file) const {
  if (file == nullptr) return 0;
  const off_t pos = ftello(file);
  if (fseeko(file, 0, SEEK_SET) != 0) return 0;
  const int written = writeHeaderBinary(file);
  if (pos >= 0) fseeko(file, pos, SEEK_SET);
  return written;
}

std::istream& IdTable::readHeaderText(std::istream& in) { return TableHeader::readText(in, header); }

int IdTable::loadHeaderText(const char* path) {
  std::ifstream in;
  if (!openToLoad(header, path, in)) return 0;
  readHeaderText(in);
  return header.hasValidMagic() ? 1 : 0;
}

std::ostream& IdTable::writeHeaderText(std::ostream& out) const { return TableHeader::writeText(out, header); }

int IdTable::saveHeaderText(const char* path) const {
  return saveTextFile(path, [this](std::ostream& text) { writeHeaderText(text); });
}

// --- Records of the tuple storage ------------------------------------------------

int TupleStorage::readRecords(std::FILE* file, int first, int count, bool /*alreadyDefault*/) {
  for (int i = 0; i < count; ++i) {
    reset(first + i);
    if (at(first + i)->readBinary(file) == 0) return i;
  }
  return count > 0 ? count : 0;
}

int TupleStorage::writeRecords(std::FILE* file, int first, int count, bool stopAtFailure, int& items) const {
  int records = 0;
  for (int i = first; i < first + count; ++i) {
    const int n = at(i)->writeBinary(file);
    if (n == 0 && stopAtFailure) break;
    if (n != 0) ++records;
    items += n;
  }
  return records;
}

// --- Reading tuples --------------------------------------------------------------

int IdTable::readTuples(int target, int64_t bound, const BlockReader& readBlock) {
  if (target <= 0) {
    clear();
    return 0;
  }
  int64_t initial = std::min<int64_t>(target, bound >= 0 ? bound : kGrowthChunk);
  if (initial <= 0) {
    clear();
    return 0;
  }
  // A new array holds default tuples; a kept one holds the last table's.
  bool fresh = capacity_ < initial;
  if (resize(static_cast<int>(initial), 0) != initial) return 0;
  std::unique_ptr<TupleStorage> scratch;
  int n = 0;
  for (;;) {
    if (n < header.length) {
      const int room = header.length - n;
      const int got = readBlock(*storage_, n, room, fresh);
      n += got;
      if (got < room) break;
      continue;
    }
    if (n >= target) break;
    // The array is full: it grows only once another tuple has arrived.
    if (!scratch && !(scratch = newTuples(1))) break;
    if (readBlock(*scratch, 0, 1, false) != 1) break;
    const int next = static_cast<int>(std::min<int64_t>(target, 2 * static_cast<int64_t>(n)));
    fresh = capacity_ < next;
    if (resize(next, 1) != next) return 0;
    tupleAt(n)->assign(scratch->at(0));
    ++n;
  }
  header.length = n;
  return n;
}

namespace {

// Text tuples one by one: a tuple whose read fails the stream does not count.
int readTextBlock(std::istream& in, TupleStorage& into, int first, int count) {
  for (int i = 0; i < count; ++i) {
    into.reset(first + i);
    into.at(first + i)->readText(in);
    if (in.fail()) return i;
  }
  return count;
}

}  // namespace

// --- Binary tables ------------------------------------------------------------------

int IdTable::writeTuplesBinary(std::FILE* file, int first, int count, bool stopAtFailure, int& items) const {
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(first) + count, length());
  if (!storage_ || first < 0 || end <= first) return 0;
  return storage_->writeRecords(file, first, static_cast<int>(end - first), stopAtFailure, items);
}

int IdTable::writeBinary(std::FILE* file, int withData, int append) const {
  if (file == nullptr) {
    std::cerr << "Invalid file pointer specified." << std::endl;
    return 0;
  }
  TableHeader out = header;
  int64_t oldCount = 0;
  const off_t start = ftello(file);
  bool fromStart = start == 0;
  if (append != 0) {
    fromStart = true;
    std::rewind(file);
    if (table_files::remainingBytes(file) != 0) {
      TableHeader existing;
      if (TableHeader::readBinary(file, existing) != 0 && std::strcmp(existing.name, typeName()) == 0) {
        oldCount = existing.length > 0 ? existing.length : 0;
        out = existing;
        out.length = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, header.length + oldCount));
      } else {
        std::cerr << "Cannot read valid header of existing file for append purposes. Will overwrite instead."
                  << std::endl;
      }
    }
    std::rewind(file);
  }
  if (TableHeader::writeBinary(file, out) == 0) return 0;
  if (append != 0 && oldCount > 0) fseeko(file, 0, SEEK_END);
  if (withData == 0) return 1;
  int items = 1;
  const int records = writeTuplesBinary(file, 0, length(), true, items);
  // A table written over a longer old file from its start must not leave
  // the old file's records behind it.
  if (fromStart && oldCount == 0) table_files::truncateAtPosition(file);
  if (records == header.length) return items;
  std::cerr << "Num entries saved: " << records << std::endl;
  std::cerr << "Table length in header: " << header.length << " (mismatched!)" << std::endl;
  // Not rewind: a failed write must stay on the stream for the caller.
  fseeko(file, 0, SEEK_SET);
  out.length = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, records + oldCount));
  TableHeader::writeBinary(file, out);
  fseeko(file, 0, SEEK_END);
  return 0;
}

int IdTable::saveBinary(const char* path, const char* mode, int append) const {
  if (isEmptyPath(path)) return 0;
  if (append == 0 || !isExistingFile(path)) append = 0;
  SavedFile file;
  if (!openToSave(path, append != 0 ? "r+b" : mode, file)) return 0;
  return file.commit(writeBinary(file.get(), 1, append));
}

int IdTable::readBinary(std::FILE* file) {
  header.length = 0;
  header.setName("");
  if (file == nullptr) {
    std::cerr << "Invalid file pointer specified." << std::endl;
    return 0;
  }
  readHeaderBinary(file);
  const int64_t left = table_files::remainingBytes(file);
  const int64_t bound = left < 0 ? -1 : table_files::tuplesThatFit(left, tupleRecordSize());
  return readTuples(header.length, bound, [file](TupleStorage& into, int first, int count, bool fresh) {
    return into.readRecords(file, first, count, fresh);
  });
}

int IdTable::loadBinary(const char* path, const char* mode) {
  FilePtr file = openToLoad(header, path, mode);
  if (!file) return 0;
  return readBinary(file.get());
}

int IdTable::readBinaryRange(std::FILE* file, int first, int count) {
  if (first == 0 && count == -1) return readBinary(file);
  if (first < 0 || file == nullptr) {
    header.length = 0;
    return 0;
  }
  if (readHeaderBinary(file) == 0) {
    header.length = 0;
    return 0;
  }
  const int total = header.length;
  if (first >= total) {
    header.length = 0;
    return 0;
  }
  if (count < 0 || count > total) count = total;
  if (count > total - first) count = total - first;
  const int64_t offset = TableHeader::kRecordSize + static_cast<int64_t>(first) * tupleRecordSize();
  if (fseeko(file, offset, SEEK_SET) != 0) {
    header.length = 0;
    return 0;
  }
  const int64_t left = table_files::remainingBytes(file);
  const int64_t bound = left < 0 ? -1 : table_files::tuplesThatFit(left, tupleRecordSize());
  return readTuples(count, bound, [file](TupleStorage& into, int first, int n, bool fresh) {
    return into.readRecords(file, first, n, fresh);
  });
}

int IdTable::loadBinaryRange(const char* path, int first, int count, const char* mode) {
  FilePtr file = openToLoad(header, path, mode);
  if (!file) return 0;
  return readBinaryRange(file.get(), first, count);
}

int IdTable::writeBinaryRange(std::FILE* file, int first, int count) const {
  const int n = length();
  if (first < 0 || first > n - 1 || tupleAt(0) == nullptr || file == nullptr) return 0;
  if (count < 0 || count > n) count = n;
  const int range = std::min(n - first, count);
  TableHeader out = header;
  out.length = range;
  int items = TableHeader::writeBinary(file, out);
  writeTuplesBinary(file, first, range, false, items);
  return items;
}

int IdTable::saveBinaryRange(const char* path, int first, int count, const char* mode) const {
  SavedFile file;
  if (!openToSave(path, mode, file)) return 0;
  return file.commit(writeBinaryRange(file.get(), first, count));
}

// --- Text tables ---------------------------------------------------------------------

namespace {

// The text of a table's tuples, read from its stream a window at a time for
// a plain reader: a tuple that the window cuts short is tried again once
// the window has moved on to it, so a window of text, not the whole file,
// is held in memory. The window is larger than any plain tuple can be (a
// label line's rest is skipped up to 64 KiB), but never larger than the
// bytes the stream has left: a label list of a few lines takes a few
// kilobytes, and no byte is cleared that a read is about to fill.
class PlainTextWindow {
 public:
  // left: the stream's bytes from here on, -1 when it cannot tell.
  PlainTextWindow(std::istream& in, int64_t left) : in_(in), start_(in.tellg()), left_(left) {}

  // Whether the stream can be read so: a place to come back to, and the
  // "C" locale's blanks, which the plain readers know.
  bool usable() const { return start_ != std::streampos(-1) && in_.getloc() == std::locale::classic(); }

  // read(at, end) on the text from the next tuple on: where the tuple it
  // read ends, or null. True when it read one.
  template <class Read>
  bool read(Read&& read) {
    for (;;) {
      const char* at = text_.chars() + offset_;
      if (const char* next = read(at, text_.chars() + size_)) {
        offset_ += static_cast<size_t>(next - at);
        consumed_ += next - at;
        return true;
      }
      if (ended_ || size_ - offset_ >= kWindow) return false;
      moveOn();
    }
  }

  // The stream back at the tuple not read here.
  void returnStream() {
    in_.clear();
    in_.seekg(start_ + consumed_);
  }

 private:
  static constexpr size_t kWindow = 128 * 1024;

  // The text not read yet moved to the front, and the window filled up
  // after it: its room is taken once. A stream that ends before the bytes
  // it was said to hold, or holds more, only ends the window early: the
  // stream reader goes on.
  void moveOn() {
    const size_t held = size_ - offset_;
    const size_t room = kWindow - held;
    const size_t wanted = left_ >= 0 ? static_cast<size_t>(std::min<int64_t>(left_, room)) : room;
    if (held > 0) std::memmove(text_.data(), text_.data() + offset_, held);
    offset_ = 0;
    text_.reserve(held + wanted, held);
    in_.read(text_.chars() + held, static_cast<std::streamsize>(wanted));
    const auto got = static_cast<size_t>(std::max<std::streamsize>(in_.gcount(), 0));
    size_ = held + got;
    if (left_ >= 0) left_ -= static_cast<int64_t>(got);
    ended_ = got < wanted || left_ == 0;
  }

  std::istream& in_;
  const std::streampos start_;
  int64_t left_;                 // the stream's bytes not read yet, -1 unknown
  ReadBuffer text_;              // the window, of size_ bytes
  size_t size_ = 0;
  size_t offset_ = 0;            // where the next tuple starts in text_
  std::streamoff consumed_ = 0;  // the bytes of the tuples read, from start_
  bool ended_ = false;           // the stream has no more
};

}  // namespace

std::istream& IdTable::readText(std::istream& in) {
  readHeaderText(in);
  const int64_t left = table_files::remainingBytes(in);
  // Every tuple takes at least one character and a separator.
  const int64_t bound = left < 0 ? -1 : table_files::tuplesThatFit(left + 1, 2);
  readTuples(header.length, bound, [&in](TupleStorage& into, int first, int count, bool) {
    return readTextBlock(in, into, first, count);
  });
  return in;
}

int IdTable::loadText(const char* path) {
  std::ifstream in;
  if (!openToLoad(header, path, in)) return 0;
  if (!readsPlainText()) {
    readText(in);
    return header.hasValidMagic() ? 1 : 0;
  }
  readHeaderText(in);
  const int64_t left = table_files::remainingBytes(in);
  const int64_t bound = left < 0 ? -1 : table_files::tuplesThatFit(left + 1, 2);
  // The tuples read from memory while their text is plain; the stream reads
  // on from the first tuple that is not, at the same place.
  PlainTextWindow window(in, left);
  bool plain = window.usable();
  readTuples(header.length, bound, [&](TupleStorage& into, int first, int count, bool) {
    for (int i = 0; i < count; ++i) {
      into.reset(first + i);
      IdTuple& tuple = *into.at(first + i);
      if (plain) {
        if (window.read([&](const char* at, const char* end) { return readPlainTextTuple(tuple, at, end); })) continue;
        plain = false;
        window.returnStream();
      }
      tuple.readText(in);
      if (in.fail()) return i;
    }
    return count;
  });
  return header.hasValidMagic() ? 1 : 0;
}

std::ostream& IdTable::writeText(std::ostream& out) const {
  writeHeaderText(out);
  if (tupleAt(0) == nullptr) return out;
  const int n = length();
  for (int i = 0; i < n; ++i) {
    tupleAt(i)->writeText(out);
    out << '\n' << std::flush;
  }
  return out;
}

int IdTable::saveText(const char* path) const {
  return saveTextFile(path, [this](std::ostream& text) { writeText(text); });
}

int IdTable::saveTextAlias(const char* path) const { return saveText(path); }

std::istream& IdTable::readTextRange(std::istream& in, int first, int count) {
  if (first < 0) {
    header.length = 0;
    return in;
  }
  readHeaderText(in);
  const int total = header.length;
  if (first >= total) {
    header.length = 0;
    return in;
  }
  if (count < 0 || count > total) count = total;
  if (count > total - first) count = total - first;
  std::unique_ptr<TupleStorage> scratch = newTuples(1);
  if (!scratch) {
    header.length = 0;
    return in;
  }
  for (int i = 0; i < first; ++i) {
    scratch->at(0)->readText(in);
    if (in.fail()) {
      header.length = 0;
      return in;
    }
  }
  const int64_t left = table_files::remainingBytes(in);
  const int64_t bound = left < 0 ? -1 : table_files::tuplesThatFit(left + 1, 2);
  readTuples(count, bound, [&in](TupleStorage& into, int first, int n, bool) {
    return readTextBlock(in, into, first, n);
  });
  return in;
}

int IdTable::loadTextRange(const char* path, int first, int count) {
  std::ifstream in;
  if (!openToLoad(header, path, in)) return 0;
  readTextRange(in, first, count);
  return header.hasValidMagic() ? 1 : 0;
}

std::ostream& IdTable::writeTextRange(std::ostream& out, int first, int count) const {
  const int n = length();
  if (first < 0 || first > n - 1 || tupleAt(0) == nullptr) return out;
  if (count < 0 || count > n) count = n;
  const int range = std::min(n - first, count);
  TableHeader h = header;
  h.length = range;
  TableHeader::writeText(out, h);
  for (int i = first; i < first + range; ++i) {
    tupleAt(i)->writeText(out);
    out << '\n' << std::flush;
  }
  return out;
}

int IdTable::saveTextRange(const char* path, int first, int count) const {
  return saveTextFile(path, [&](std::ostream& text) { writeTextRange(text, first, count); });
}

std::ostream& IdTable::writeHtml(std::ostream& out) const {
  try {
    writeHtmlLines(out);
  } catch (const std::bad_alloc&) {
    out.setstate(std::ios::badbit);
  }
  return out;
}

void IdTable::writeHtmlLines(std::ostream& out) const {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  if (tupleAt(0) == nullptr) {
    TableHeader h = header;
    h.length = 0;
    TableHeader::writeText(text, h);
    out << htmlEscape(text.str()) << std::flush;
    return;
  }
  writeHeaderText(text);
  out << htmlEscape(text.str()) << "<br>\n" << std::flush;
  const int n = length();
  for (int i = 0; i < n; ++i) {
    text.str("");
    tupleAt(i)->writeText(text);
    out << htmlEscape(text.str()) << "<br>\n" << std::flush;
  }
}

// --- Load and save by format ------------------------------------------------------------

namespace {

// Format 3 becomes 1 or 0 by the name; -1 for anything unusable.
int resolveFormat(const char* path, int format) {
  if (format == 3) return table_files::formatFromName(path);
  return format == 0 || format == 1 ? format : -1;
}

}  // namespace

// The loaders open only an existing file (openToLoad): asking here too
// would cost every table load a second look at the file system.
int IdTable::load(const char* path, int withData, int format) {
  header.length = 0;
  header.setName("");
  if (isEmptyPath(path)) return 0;
  switch (resolveFormat(path, format)) {
    case 1:
      return withData != 0 ? loadBinary(path, "rb") : loadHeaderBinary(path, "rb");
    case 0:
      return withData != 0 ? loadText(path) : loadHeaderText(path);
    default:
      return 0;
  }
}

int IdTable::loadRange(const char* path, int first, int count, int withData, int format) {
  header.length = 0;
  header.setName("");
  if (isEmptyPath(path)) return 0;
  switch (resolveFormat(path, format)) {
    case 1:
      return withData != 0 ? loadBinaryRange(path, first, count, "rb") : loadHeaderBinary(path, "rb");
    case 0:
      return withData != 0 ? loadTextRange(path, first, count) : loadHeaderText(path);
    default:
      return 0;
  }
}

int IdTable::save(const char* path, int format) const {
  if (isEmptyPath(path) || std::strcmp(path, "-") == 0) {
    writeText(std::cout);
    return 1;
  }
  switch (resolveFormat(path, format)) {
    case 1:
      return saveBinary(path, "wb", 0);
    case 0:
      return saveText(path);
    default:
      return 0;
  }
}

int IdTable::saveRange(const char* path, int first, int count, int format) const {
  if (isEmptyPath(path) || std::strcmp(path, "-") == 0) {
    writeTextRange(std::cout, first, count);
    return 1;
  }
  switch (resolveFormat(path, format)) {
    case 1:
      return saveBinaryRange(path, first, count, "wb");
    case 0:
      return saveTextRange(path, first, count);
    default:
      return 0;
  }
}

}  // namespace orlix
