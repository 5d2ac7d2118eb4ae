// HashTable: the digest tuple and its forms, file digests, the digest
// operations and the path overlap test.
#include "tables/hash_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>

#include "tables/file_utils.h"
#include "tables/md5.h"

namespace orlix {

namespace {

// The digest up to its first 0, at most 32 characters: the key by which
// indexOfDigest compares.
std::string_view digestKey(const char* digest) {
  // A full digest has no terminator, so the bound is tested before the byte is read.
  size_t n = 0;
  while (n < HashTuple::kDigestSize && digest[n] != '\0') ++n;
  return std::string_view(digest, n);
}

// Compares all 32 bytes, even those behind a 0, unlike digestKey. The sort and both duplicate
// tests share this comparison, which is why equal digests end up adjacent.
int compareDigests(const HashTuple& a, const HashTuple& b) {
  return std::memcmp(a.digest, b.digest, HashTuple::kDigestSize);
}

}  // namespace

// ---- HashTuple ------------------------------------------------------------

HashTuple::~HashTuple() = default;

void HashTuple::assign(const IdTuple* other) {
  if (other == nullptr || other == this) return;
  StringTuple<768>::assign(other);
  // A tuple of another type has no digest to give, so the present one stays.
  if (const auto* h = dynamic_cast<const HashTuple*>(other)) std::memcpy(digest, h->digest, kDigestSize);
}

std::istream& HashTuple::readText(std::istream& in) {
  if (!in) return in;
  StringTuple<768>::readText(in);
  if (!in) return in;
  // Width 33 keeps the 32 digest characters and drops the NUL written after them.
  char field[kDigestSize + 1];
  readTextField(in, field, kDigestSize + 1);
  if (in) std::memcpy(digest, field, kDigestSize);
  return in;
}

std::ostream& HashTuple::writeText(std::ostream& out) const {
  if (!out) return out;
  StringTuple<768>::writeText(out);
  out << ' ';
  if (hasDigest()) {
    std::string key(digestKey(digest));
    // '#' closes the field and a line end would split the line, so neither may remain in the key.
    for (char& c : key) {
      if (c == '#') c = '_';
      if (c == '\r' || c == '\n') c = ' ';
    }
    out << key;
    out.put('\0');
  }
  return out << "# ";
}

int HashTuple::encodeRecord(unsigned char* dst) const {
  encodeStringRecord(dst);
  std::memcpy(dst + StringTuple<768>::kRecordSize, digest, kDigestSize);
  return 3;
}

// src must span a whole record whatever got says, because both parts are decoded once the id is
// there. The result counts the items that arrived whole: with the last digest byte lacking it is
// 2, though the partial digest is stored.
int HashTuple::decodeRecord(const unsigned char* src, size_t got) {
  if (got < static_cast<size_t>(IdTuple::kRecordSize)) return 0;
  decodeStringRecord(src);
  std::memcpy(digest, src + StringTuple<768>::kRecordSize, kDigestSize);
  if (got >= static_cast<size_t>(kRecordSize)) return 3;
  return got >= static_cast<size_t>(StringTuple<768>::kRecordSize) ? 2 : 1;
}

int HashTuple::writeBinary(std::FILE* file) const {
  unsigned char record[kRecordSize];
  const int items = encodeRecord(record);
  return writeRecordBytes(file, record, kRecordSize) ? items : 0;
}

int HashTuple::readBinary(std::FILE* file) {
  unsigned char record[kRecordSize];
  return decodeRecord(record, readRecordBytes(file, record, kRecordSize));  // zero-fills the rest
}

// Reads exactly 32 bytes, so characters must point to that many, outside this tuple's own digest,
// which is cleared first. Null just clears.
void HashTuple::setDigest(const char* characters) {
  std::memset(digest, 0, kDigestSize);
  if (characters != nullptr) std::memcpy(digest, characters, kDigestSize);
}

// A digest found in the file name is taken as it is, without opening the file; otherwise the
// content is hashed. Clearing the digest before the file is looked at ensures that a missing,
// empty or unreadable file leaves zeros, not an old digest.
int HashTuple::computeDigest() {
  char carried[kDigestSize];
  if (hashFromFileName(text, carried) != nullptr) {
    setDigest(carried);
    return 1;
  }
  std::memset(digest, 0, kDigestSize);
  if (!fileExists(text) || fileSize(text) <= 0) return 0;
  Md5Digest md5;
  if (md5.digestFile(nativePath(text).c_str()) == nullptr) return 0;
  setDigest(md5.hexDigest());
  return 1;
}

// ---- HashTable --------------------------------------------------------------

HashTable::HashTable(int n) {
  header.setName(typeName());
  header.length = n;
}

HashTable::HashTable(const char* path, int format) {
  header.setName(typeName());
  load(path, 1, format);
}

HashTable::HashTable(const IdTable& other) {
  header.setName(typeName());
  IdTable::operator=(other);
}

HashTable::~HashTable() = default;

void HashTable::buildFromPaths(const StringTableBase& files) {
  header.setName(typeName());
  const int n = files.length();
  if (resize(n, 0) != n) return;
  for (int i = 0; i < n && isValidIndex(i); ++i) setEntry(i, files.idAt(i), files.stringAt(i));
  // The digest is computed from the tuple's own text, so the entries must be set first.
  for (int i = 0; i < n; ++i) tupleAt(i)->computeDigest();
}

void HashTable::setDigestAt(int index, const char* characters) {
  if (HashTuple* t = tupleAt(index)) t->setDigest(characters);
}

void HashTable::clearDigestAt(int index) { setDigestAt(index, nullptr); }

// Linear search for the first match. strncmp stops at a 0, so a shorter digest matches only
// equally short text; characters after the 32nd are ignored.
int HashTable::indexOfDigest(const char* characters) const {
  if (characters == nullptr) return -1;
  const int n = length();
  for (int i = 0; i < n; ++i) {
    if (std::strncmp(tupleAt(i)->digest, characters, HashTuple::kDigestSize) == 0) return i;
  }
  return -1;
}

// A set of the other table's digests replaces a scan of that table for each tuple. A tuple without
// a digest has an empty key and goes if the other table holds an empty one too. If memory runs out
// while the set is built, this table stays as it is.
void HashTable::removeKnownDigests(const HashTable& other) {
  const int m = other.length();
  if (length() == 0 || m == 0) return;
  try {
    // The digests indexOfDigest would find in the other table.
    std::unordered_set<std::string_view> known;
    known.reserve(static_cast<size_t>(m));
    // The views point into the other table's tuples, which must stay unchanged until keepIf is
    // done.
    for (int j = 0; j < m; ++j) known.insert(digestKey(other.tupleAt(j)->digest));
    keepIf([&](int i) { return known.count(digestKey(tupleAt(i)->digest)) == 0; });
  } catch (const std::bad_alloc&) {
  }
}

void HashTable::removeUnhashed() {
  keepIf([&](int i) { return tupleAt(i)->hasDigest(); });
}

void HashTable::sortByDigest() {
  sortTuples([](const HashTuple& a, const HashTuple& b) { return compareDigests(a, b) < 0; });
}

// Sorting first means that a comparison with the last kept tuple is enough: of A A B, index 0 is
// kept, 1 equals it and goes, 2 differs and is kept. All-zero digests are equal as well, so one of
// them remains.
void HashTable::removeDuplicateDigests() {
  if (length() < 2) return;
  sortByDigest();
  int lastKept = -1;
  keepIf([&](int i) {
    const bool keep = lastKept < 0 || compareDigests(*tupleAt(i), *tupleAt(lastKept)) != 0;
    if (keep) lastKept = i;
    return keep;
  });
}

void HashTable::keepDuplicateDigests() {
  if (length() == 0) return;
  // Tuples without a digest would otherwise form a group of equals and be kept.
  removeUnhashed();
  sortByDigest();
  const int n = length();
  int write = 0;
  for (int start = 0; start < n;) {
    int end = start + 1;
    while (end < n && compareDigests(*tupleAt(end - 1), *tupleAt(end)) == 0) ++end;
    if (end - start >= 2) {
      // write never passes i, so no tuple still to be read is overwritten. For A A B C C, write is
      // 2 after the As, B is skipped, the Cs move from 3 and 4 to 2 and 3, and the length becomes
      // 4.
      for (int i = start; i < end; ++i, ++write) copyTuple(i, write);
    }
    start = end;
  }
  header.length = write;
}

// ---- pathsOverlap -----------------------------------------------------------

namespace {

// Brings both paths into one form, so that "C:\a\" becomes "C:/a". The path must not be null;
// slashes alone become an empty string.
std::string overlapCopy(const char* path) {
  std::string s(path, std::min<size_t>(std::strlen(path), kMaxPathLength));
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Parent folder and last component, after a drive prefix such as "c:/".
void splitForOverlap(const std::string& path, std::string& parent, std::string& last) {
  // "c:/a/b" gives the parent "a" and the last component "b"; the drive prefix appears in neither.
  const size_t skip = (path.size() >= 2 && path[1] == ':') ? std::min<size_t>(3, path.size()) : 0;
  const std::string rest = path.substr(skip);
  const size_t slash = rest.rfind('/');
  if (slash == std::string::npos) {
    parent.clear();
    last = rest;
  } else {
    parent = rest.substr(0, slash);
    last = rest.substr(slash + 1);
  }
}

}  // namespace

int pathsOverlap(const char* a, const char* b) {
  // Each round climbs one folder of a; the loop replaces the recursion.
  std::string current = a ? a : "";
  if (b == nullptr || *b == '\0') return 0;
  const std::string bCopy = overlapCopy(b);
  std::string bParent, bLast;
  splitForOverlap(bCopy, bParent, bLast);
  const bool bFacet = bLast.find("(facet)") != std::string::npos;
  for (;;) {
    if (current.empty()) return 0;
    const std::string aCopy = overlapCopy(current.c_str());
    if (compareTextIgnoringCase(aCopy.c_str(), bCopy.c_str()) == 0 || bCopy.find(aCopy) != std::string::npos) {
      return 1;
    }
    std::string aParent, aLast;
    splitForOverlap(aCopy, aParent, aLast);
    const bool differ = compareTextIgnoringCase(aParent.c_str(), bParent.c_str()) != 0;
    // Different names in the same folder end the climb, unless either contains "(facet)":
    // "c:/x/y(facet)" against "c:/x/z" climbs to "x", which occurs in b, and so overlaps.
    if (!differ && !bFacet && aLast.find("(facet)") == std::string::npos) return 0;
    // The parent is shorter than the path it came from, so the loop ends at the latest with an
    // empty path. Climbing also finds b above a: "c:/x/y" against "c:/x" matches in the second
    // round.
    current = aParent;
  }
}

}  // namespace orlix
