// FileNameTable: the tuple, construction, the directory scans and the
// operations on the files that the entries name.
#include "tables/file_name_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <unordered_set>

#include "platform/byte_coding.h"
#include "platform/file_system.h"
#include "tables/date_codes.h"
#include "tables/file_utils.h"

namespace orlix {

// The order matters: isImageFile and scanImages use the first kImageExtensionCount entries, so
// image extensions have to stay in front. Entries must be lower case, because hasMediaExtension
// lower-cases the file's extension before it compares.
const char* const knownMediaExtensions[kKnownMediaExtensionCount] = {
    "jpg", "jpeg", "gif", "pgm", "ppm", "png", "bmp", "tif", "tiff", "mpg", "mpeg", "mpeg2", "mp2", "mod", "vob", "bmf"};

namespace {

// The leading blanks of a time text read from the text form become the one
// blank that listed time texts start with (none for an empty text).
void canonicalLeadingBlank(char* field, int width) {
  int start = 0;
  while (field[start] == ' ') ++start;
  // A field with one leading blank or none is right already; one made up of blanks alone is
  // cleared completely.
  if (start <= 1 || field[start] == '\0') {
    if (field[start] == '\0') std::memset(field, 0, static_cast<size_t>(width));
    return;
  }
  const size_t rest = std::strlen(field + start);
  // At least two blanks lead here, so the one at index 0 stays and the text moves up behind it:
  // three blanks and "Tue" become one blank and "Tue". The ranges can overlap, hence memmove; the
  // + 1 takes the terminator along.
  std::memmove(field + 1, field + start, rest + 1);
  // Clears what the longer text left behind, so no old characters remain after the terminator in
  // the fixed-width field.
  std::memset(field + 1 + rest, 0, static_cast<size_t>(width) - 1 - rest);
}

// Zero-fills a field of width bytes, then keeps at most width - 1 characters.
void setBoundedText(char* field, int width, const char* value) {
  // Clearing comes first, so value must not point into field. The copy below stops at width - 1
  // characters, which leaves at least one zero as terminator.
  std::memset(field, 0, static_cast<size_t>(width));
  if (value == nullptr) return;
  size_t n = 0;
  while (n + 1 < static_cast<size_t>(width) && value[n] != '\0') ++n;
  std::memcpy(field, value, n);
}

void setTimeField(char* field, const char* value) { setBoundedText(field, FileNameTuple::kTimeSize, value); }

bool hasControlCharacter(const std::string& text) {
  for (char c : text) {
    // Bytes of 128 and above, as in UTF-8 names, would be negative where char is signed and would
    // then pass for control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return true;
  }
  return false;
}

// Lowers the letters A to Z and nothing else, so the result does not depend on the locale; null
// gives an empty string.
std::string foldedCopy(const char* text) {
  std::string s(text != nullptr ? text : "");
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Reads up to n lines of a crawl listing ("path# created# accessed#
// modified# ", the time texts keeping the blank they start with) into
// entries 0, 1, ... with ids from 0; the new length. A path that does not
// fit the field, or holds a control character, would name another file than
// the one listed: its line is skipped.
int readListing(FileNameTable& table, std::istream& in, int n) {
  // All n slots are made before the first line is read, and the length is cut at the end to the
  // entries really filled.
  if (n <= 0 || table.resize(n, 0) != n) {
    table.clear();
    return 0;
  }
  int count = 0;
  std::string line;
  while (count < n && std::getline(in, line)) {
    size_t at = line.find_first_not_of(" \t\r\v\f");
    if (at == std::string::npos) continue;
    // The path runs from the first character that is not blank to the first '#'. A line without
    // '#' is no entry and is skipped.
    const size_t hash = line.find('#', at);
    if (hash == std::string::npos) continue;
    const std::string path = line.substr(at, hash - at);
    if (path.empty() || path.size() > static_cast<size_t>(kMaxPathLength) || hasControlCharacter(path)) continue;
    FileNameTuple* t = table.tupleAt(count);
    *t = FileNameTuple();
    // The id comes from the count of accepted lines, so a skipped line leaves no gap: if the
    // second of three lines is dropped, the ids are 0 and 1.
    t->id = count;
    t->setPath(path.c_str());
    char* times[] = {t->created, t->accessed, t->modified};
    at = hash + 1;
    for (char* time : times) {
      const size_t end = line.find('#', at);
      // A line that ends early is still an entry: the tuple has just been reset, so the times not
      // reached stay empty. Text after the last '#' is not used.
      if (end == std::string::npos) break;
      setTimeField(time, line.substr(at, end - at).c_str());
      at = end + 1;
    }
    ++count;
  }
  table.header.length = count;
  return count;
}

}  // namespace

int hasMediaExtension(int count, const char* path) {
  if (path == nullptr) return 0;
  const std::string name = fileNameOf(path);
  // The last dot counts, so "photo.old.JPG" has the extension "jpg". A name that ends in a dot
  // gives an empty extension, which matches nothing.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return 0;
  const std::string extension = foldedCopy(name.c_str() + dot + 1);
  // Keeps the loop inside the list: a negative count checks nothing and a too large one checks the
  // whole list.
  count = std::clamp(count, 0, kKnownMediaExtensionCount);
  for (int i = 0; i < count; ++i) {
    if (extension == knownMediaExtensions[i]) return 1;
  }
  return 0;
}

int isImageFile(const char* path) { return hasMediaExtension(kImageExtensionCount, path); }

// ---- FileNameTuple ------------------------------------------------------------------

FileNameTuple::~FileNameTuple() = default;

void FileNameTuple::setCreated(const char* value) { setTimeField(created, value); }
void FileNameTuple::setAccessed(const char* value) { setTimeField(accessed, value); }
void FileNameTuple::setModified(const char* value) { setTimeField(modified, value); }

void FileNameTuple::assign(const IdTuple* other) {
  if (other == nullptr || other == this) return;
  if (const auto* f = dynamic_cast<const FileNameTuple*>(other)) {
    *this = *f;
  } else {
    // A tuple of another type has no times to give, so this branch hands over to the base class
    // and leaves the three times alone.
    StringTuple<768>::assign(other);
  }
}

std::istream& FileNameTuple::readText(std::istream& in) {
  if (!in) return in;
  StringTuple<768>::readText(in);
  in >> std::ws;
  // Each time is read into a buffer of its own and copied after the read has succeeded, so a
  // failed read does not overwrite the time already there.
  char field[kTimeSize];
  char* times[] = {created, accessed, modified};
  for (int i = 0; i < 3 && in; ++i) {
    readBoundedTextField(in, field, kTimeSize, false);
    if (!in) break;
    // The blanks before the first time were skipped above. The later ones can still be preceded by
    // the separators that writeText puts around each time, and these are reduced to one blank.
    if (i > 0) canonicalLeadingBlank(field, kTimeSize);
    std::memcpy(times[i], field, kTimeSize);
  }
  return in;
}

std::ostream& FileNameTuple::writeText(std::ostream& out) const {
  if (!out) return out;
  StringTuple<768>::writeText(out);
  for (const char* time : {created, accessed, modified}) {
    out << ' ';
    writeTextField(out, time);
    out << ' ';
  }
  return out;
}

// Lays out the string record and then created, accessed and modified, kTimeSize bytes each.
// decodeRecord depends on the same order and widths, so the two must change together. The 5 items
// are the id, the string and the three times.
int FileNameTuple::encodeRecord(unsigned char* dst) const {
  encodeStringRecord(dst);
  unsigned char* p = dst + StringTuple<768>::kRecordSize;
  for (const char* time : {created, accessed, modified}) {
    encodeText(p, time, kTimeSize);
    p += kTimeSize;
  }
  return 5;
}

// Every field is decoded whatever got says, so src must span a whole record, with zeros where no
// bytes arrived. Only fewer bytes than an id leave the tuple as it was.
int FileNameTuple::decodeRecord(const unsigned char* src, size_t got) {
  if (got < static_cast<size_t>(IdTuple::kRecordSize)) return 0;
  decodeStringRecord(src);
  const unsigned char* p = src + StringTuple<768>::kRecordSize;
  for (char* time : {created, accessed, modified}) {
    decodeText(time, p, kTimeSize);
    p += kTimeSize;
  }
  int items = 1;
  // The id is item 1, and each field that arrived whole adds one: a complete string record makes
  // 2, the first time 3, and a whole record 5. A field cut short is decoded but not counted.
  for (size_t end = StringTuple<768>::kRecordSize; end <= got && items < 5; end += kTimeSize) ++items;
  return items;
}

int FileNameTuple::writeBinary(std::FILE* file) const { return writeCodedRecord(*this, file); }

int FileNameTuple::readBinary(std::FILE* file) { return readCodedRecord(*this, file); }

// ---- FileNameTable: construction ------------------------------------------------------------

FileNameTable::FileNameTable() { header.setName(typeName()); }

FileNameTable::FileNameTable(int n) {
  header.setName(typeName());
  if (n > 0) {
    resize(n, 0);
  } else {
    header.length = 0;
  }
}

FileNameTable::FileNameTable(const char* path, int withData, int format) {
  header.setName(typeName());
  load(path, withData, format);
}

FileNameTable::FileNameTable(const char* path, int n) {
  header.setName(typeName());
  loadRange(path, 0, n, 1, 3);
}

FileNameTable::FileNameTable(const IdTable& other) {
  header.setName(typeName());
  IdTable::operator=(other);
}

FileNameTable::FileNameTable(const StringTable<768>& other) {
  header.setName(typeName());
  const int n = other.length();
  if (n <= 0 || resize(n, 0) != n) return;
  for (int i = 0; i < n; ++i) setEntry(i, other.idAt(i), other.stringAt(i));
}

FileNameTable::FileNameTable(const char* root, int maxCount, int maxDepth, int, const std::atomic<int>* cancelFlag,
                             std::string* message, int extensionCount, const char* const* extensions) {
  header.setName(typeName());
  // A negative maxCount lifts the limit. The unnamed parameter after maxDepth has no effect.
  if (maxCount < 0) maxCount = DirScanSpec::kNoLimit;
  int count = 0;
  try {
    std::ostringstream listing;
    std::string status;
    int listed = 0;
    count = listFilesToStream(root, extensionCount, extensions, listing, cancelFlag, message ? message : &status,
                              &listed, maxCount, 0, maxDepth, 1.0f);
    std::istringstream lines(listing.str());
    // From here count is the number of entries really read, so lines that readListing skips are
    // missing from the message as well.
    count = readListing(*this, lines, std::min(count, maxCount));
  } catch (const std::bad_alloc&) {
    std::cerr << "Unable to allocate " << count << " tuples" << std::endl;
    clear();
    count = 0;
  }
  // message also served the scan as its status text; whatever stood there is replaced, also after
  // a failed allocation, which reports 0.
  if (message != nullptr) *message = "Found " + std::to_string(count) + " in " + (root != nullptr ? root : "");
}

FileNameTable::FileNameTable(const char* dir, int maxFiles, int maxDepth, int extensionCount,
                             const char* const* extensions, float sampleRate) {
  header.setName(typeName());
  DirScanSpec settings(maxDepth, 0, dir, sampleRate);
  settings.maxFiles = maxFiles;
  settings.scan(*this, extensionCount, extensions);
}

FileNameTable::FileNameTable(const DirScanSpec& settings, const char* extension) {
  header.setName(typeName());
  // Without an extension nothing is scanned and the table stays empty; scanAllFiles shows that "*"
  // is the way to ask for all files.
  if (extension == nullptr || extension[0] == '\0') return;
  settings.scan(*this, 1, &extension);
}

FileNameTable::~FileNameTable() = default;

// ---- Entries and the files they name ------------------------------------------------------

const char* FileNameTable::createdAt(int index) const {
  const FileNameTuple* t = tupleAt(index);
  return t != nullptr ? t->created : nullptr;
}

const char* FileNameTable::modifiedAt(int index) const {
  const FileNameTuple* t = tupleAt(index);
  return t != nullptr ? t->modified : nullptr;
}

void FileNameTable::removeListed(const StringTableBase& other) { removeListedBy(other, false); }

void FileNameTable::removeListedIgnoringCase(const StringTableBase& other) { removeListedBy(other, true); }

void FileNameTable::removeListedBy(const StringTableBase& other, bool ignoreCase) {
  if (length() <= 0 || other.length() <= 0) return;
  // Files by samePath's rule; the search's label-table lists by the folded text.
  const auto key = [ignoreCase](const char* path) {
    // The set and the lookups must use the same key, or equal paths would not meet. With
    // ignoreCase, "A/B.JPG" and "a/b.jpg" are one path.
    return ignoreCase ? foldedCopy(path) : samePathKey(path != nullptr ? path : "");
  };
  try {
    // The other table's paths once: one lookup per entry instead of a scan
    // of the other table.
    std::unordered_set<std::string> listed;
    for (int i = 0; i < other.length(); ++i) listed.insert(key(other.stringAt(i)));
    // The set is complete before the first entry is dropped, and entries whose key is not in it
    // are kept. Should memory run out while the set is built, this table has not been changed yet.
    keepIf([&](int i) { return listed.count(key(stringAt(i))) == 0; });
  } catch (const std::bad_alloc&) {
    std::cerr << "Unable to allocate " << other.length() << " tuples" << std::endl;
  }
}

// Counts the files really removed; a path that is missing or cannot be deleted is passed over. The
// entries stay in the table, so its length is no measure of what is left on disk.
int FileNameTable::deleteFiles() {
  int deleted = 0;
  for (int i = 0; i < length(); ++i) {
    const char* path = stringAt(i);
    if (fileExists(path) && removeFile(nativePath(path).c_str())) ++deleted;
  }
  return deleted;
}

int FileNameTable::deleteFilesAndFolders() {
  int removed = 0;
  const int n = length();
  if (n <= 0) return 0;
  // Room for the worst case, in which no entry is a file, is made before anything is deleted: if
  // it cannot be had, the method returns 0 with every file still there.
  FileNameTable folders(n);
  if (folders.length() != n) return 0;
  int others = 0;
  for (int i = 0; i < n; ++i) {
    const char* path = stringAt(i);
    if (fileExists(path)) {
      if (removeFile(nativePath(path).c_str())) ++removed;
    } else {
      // Whatever is not an existing file is noted as a possible folder; the second pass sorts out
      // the paths that are no directory.
      folders.setEntry(others, others, path);
      ++others;
    }
  }
  folders.header.length = others;
  // Deeper folders sort after their parents: descending order empties a
  // folder's subfolders before the folder itself is tried.
  folders.sortByString(true);
  // Of "a", "a/b" and "a/b/c" the last is tried first. Files and folders removed are added up in
  // one count.
  for (int i = 0; i < folders.length(); ++i) {
    const char* path = folders.stringAt(i);
    if (isDirectory(path) && removeDirectory(nativePath(path).c_str())) ++removed;
  }
  return removed;
}

void FileNameTable::idsFromFileNumbers() {
  for (int i = 0; i < length(); ++i) {
    const int number = trailingNumber(stringAt(i));
    // A negative number means that the name gave none, and the entry keeps its id. Two names with
    // the same number end up with the same id.
    if (number >= 0) setIdAt(i, number);
  }
}

// ---- Date labels ------------------------------------------------------------------------------

LabelTable FileNameTable::dateLabelTable(const char* pattern) const {
  // The shortest code has two characters, so a shorter pattern, or one without a percent sign,
  // would give every file the same label.
  if (pattern == nullptr || std::strlen(pattern) <= 1 || std::strchr(pattern, '%') == nullptr) {
    std::cerr << "Invalid date/time format string (" << (pattern != nullptr ? pattern : "NULL") << ")" << std::endl;
    return LabelTable();
  }
  const int n = length();
  LabelTable labels(n);
  if (labels.length() != n) return LabelTable();
  std::string label;
  for (int i = 0; i < n; ++i) {
    const FileNameTuple* t = tupleAt(i);
    // The sign just tells which of the two texts was earlier, so it is dropped. When neither can
    // be read the time is 0 and the label becomes "UNKNOWN"; the entry still gets its label, so
    // the tables stay in step.
    const TimeValue when = std::llabs(earlierTime(t->modified, t->created));
    formatFileTime(when, pattern, label);
    labels.setEntry(i, t->id, label.c_str(), 1.0f);
  }
  return labels;
}

LabelTable FileNameTable::yearLabels() const { return dateLabelTable("%YY"); }
LabelTable FileNameTable::monthNameLabels() const { return dateLabelTable("%NN"); }
LabelTable FileNameTable::weekdayLabels() const { return dateLabelTable("%WW"); }
// A file of March 2008 gets "2008-03 (March)"; with the number in front, the labels sort by date
// as plain text.
LabelTable FileNameTable::yearMonthLabels() const { return dateLabelTable("%YY-%MM (%NN)"); }
LabelTable FileNameTable::dateLabels() const { return dateLabelTable("%YY-%MM-%DD"); }

// ---- DirScanSpec --------------------------------------------------------------------------------

DirScanSpec::DirScanSpec() { resetPathFilter(); }

DirScanSpec::DirScanSpec(int depth, int shuffleFlag, const char* folder, float rate)
    : sampleRate(rate), maxDepth(depth), shuffle(shuffleFlag) {
  setDir(folder);
  resetPathFilter();
}

void DirScanSpec::setDir(const char* folder) { setBoundedText(dir, kDirSize, folder); }

void DirScanSpec::setPathFilter(const char* filter) { setBoundedText(pathFilter, kPathFilterSize, filter); }

// A single dot stands for no filter: applyScanOptions skips it just like an empty text.
void DirScanSpec::resetPathFilter() { setPathFilter("."); }

int DirScanSpec::scan(FileNameTable& out, int extensionCount, const char* const* extensions) const {
  // maxFiles stops the listing itself only when stopAtMax is set. Otherwise everything is listed
  // and applyScanOptions cuts the table afterwards, so that a filter or shuffle works on all files
  // found. With 100 files, maxFiles 10 and stopAtMax set, the filter sees the 10 listed ones and
  // may leave fewer.
  const int limit = maxFiles >= 1 && stopAtMax != 0 ? maxFiles : kNoLimit;
  try {
    std::ostringstream listing;
    // The flag is local and stays 0, so this scan cannot be stopped by the caller; the constructor
    // that takes cancelFlag can.
    std::atomic<int> cancel{0};
    std::string status;
    int listed = 0;
    const int count = listFilesToStream(dir, extensionCount, extensions, listing, &cancel, &status, &listed, limit,
                                        0, maxDepth, sampleRate);
    const int n = std::min(count, limit);
    // The result is built apart and moved into out at the end. Old entries of out never mix with
    // new ones, and a scan that finds nothing leaves out empty.
    FileNameTable table;
    if (n >= 1) {
      std::istringstream lines(listing.str());
      readListing(table, lines, n);
      applyScanOptions(table, *this);
    }
    out = std::move(table);
  } catch (const std::bad_alloc&) {
    std::cerr << "Unable to allocate the listing of " << dir << std::endl;
    out = FileNameTable();
  }
  return out.length();
}

int DirScanSpec::scanImages(FileNameTable& out) const {
  return scan(out, kImageExtensionCount, knownMediaExtensions);
}

int DirScanSpec::scanAllFiles(FileNameTable& out) const {
  const char* every = "*";
  return scan(out, 1, &every);
}

int DirScanSpec::listDirectories(StringTable<768>& out) const {
  try {
    std::ostringstream listing;
    const int count = listSubfolders(dir, listing, 0, maxDepth, 0);
    if (count <= 0 || out.resize(count, 0) != count) {
      out.header.length = 0;
      return 0;
    }
    std::istringstream lines(listing.str());
    std::string line;
    int i = 0;
    // Stops at the count or at the end of the text, whichever comes first; the length then set
    // from i leaves out slots that got no line.
    while (i < count && std::getline(lines, line)) {
      out.setEntry(i, i, line.c_str());
      ++i;
    }
    out.header.length = i;
    return i;
  } catch (const std::bad_alloc&) {
    std::cerr << "Unable to allocate the folder list of " << dir << std::endl;
    out.header.length = 0;
    return 0;
  }
}

// The order of the steps matters. Filtering comes first so that maxFiles counts matching paths,
// shuffling comes before the cut so that the kept entries are drawn from the whole table, and
// renumbering comes last so that the ids follow the final order. A maxFiles of 0 or less cuts
// nothing, and a negative firstId keeps the ids from the listing.
void applyScanOptions(FileNameTable& table, const DirScanSpec& settings) {
  if (settings.pathFilter[0] != '\0' && std::strcmp(settings.pathFilter, ".") != 0) {
    table.filterByString(settings.pathFilter, 2, false, false);
  }
  if (settings.shuffle != 0) table.shuffle(-1, -1, 0);
  if (settings.maxFiles > 0 && settings.maxFiles < table.length()) table.header.length = settings.maxFiles;
  if (settings.firstId >= 0) table.renumberIds(settings.firstId);
}

}  // namespace orlix
