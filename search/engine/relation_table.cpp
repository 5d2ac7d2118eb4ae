/*
 * Keeps named relations between texts as tuples of id, name, relation and type, with a text form
 * whose fields end in "#" and a binary form with fields at fixed offsets. Tuples compare their
 * texts without regard to case, and the table relies on that to refuse duplicates, to derive
 * entries and to select. Adding a "parent" relation may add "related" entries that link paths
 * ending in the same component.
 */
#include "search/engine/relation_table.h"

#include <cstring>

#include "platform/byte_coding.h"

namespace orlix {
namespace {

constexpr int kRelationAt = IdTuple::kRecordSize + RelationTuple::kNameSize;
constexpr int kTypeAt = kRelationAt + RelationTuple::kRelationSize;

// Zeroes the whole field, then copies at most size - 1 bytes, so the text stays terminated: with
// size 4, "abcdef" is kept as "abc". Null gives an empty field. The value must not point into the
// field itself, which is wiped before the copy.
void setField(char* field, size_t size, const char* value) {
  std::memset(field, 0, size);
  if (value == nullptr) return;
  const size_t n = strnlen(value, size - 1);
  std::memcpy(field, value, n);
}

// Skips white space, then takes the characters up to the next "#" (consumed)
// and keeps the first size - 1 of them, however many come: a node text
// longer than its field is cut, not refused. The end of the input before the
// "#" fails the stream.
void readCutField(std::istream& in, char* field, size_t size) {
  std::memset(field, 0, size);
  in >> std::ws;
  size_t n = 0;
  for (;;) {
    const int c = in.get();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::failbit);
      return;
    }
    if (c == '#') return;
    // The last byte stays zero as the terminator. Surplus characters are still consumed, so the
    // next field starts after this one's "#".
    if (n + 1 < size) field[n++] = static_cast<char>(c);
  }
}

bool equalIgnoringCase(const char* a, const char* b) { return compareTextIgnoringCase(a, b) == 0; }

}  // namespace

// Both "/" and "\" separate, so "a/b\c" gives "c", and a text ending in a separator gives "". The
// result points into the argument and is valid only as long as that is.
const char* lastPathComponent(const char* text) {
  if (text == nullptr) return "";
  const char* last = text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') last = p + 1;
  }
  return last;
}

// ---- RelationTuple --------------------------------------------------------------

RelationTuple::RelationTuple(int32_t tupleId, const char* name, const char* relationText, const char* typeText)
    : StringTuple<768>(tupleId, name) {
  setRelation(relationText);
  setType(typeText);
}

RelationTuple::~RelationTuple() = default;

void RelationTuple::setRelation(const char* value) { setField(relation, sizeof relation, value); }
void RelationTuple::setType(const char* value) { setField(type, sizeof type, value); }

void RelationTuple::assign(const IdTuple* other) {
  if (other == nullptr) return;
  if (other == this) return;
  // Only another RelationTuple has a relation and a type to copy; from any other tuple the base
  // part is assigned and these two fields keep their values.
  if (const auto* r = dynamic_cast<const RelationTuple*>(other)) {
    *this = *r;
  } else {
    StringTuple<768>::assign(other);
  }
}

// After the id, "boat# sea# parent#" fills text, relation and type in that order. Reading stops at
// the first failure, and the fields after it keep their former contents.
std::istream& RelationTuple::readText(std::istream& in) {
  if (!in) return in;
  IdTuple::readText(in);
  if (!in) return in;
  readCutField(in, text, sizeof text);
  if (in) readCutField(in, relation, sizeof relation);
  if (in) readCutField(in, type, sizeof type);
  return in;
}

std::ostream& RelationTuple::writeText(std::ostream& out) const {
  if (!out) return out;
  IdTuple::writeText(out);
  out << ' ';
  writeTextField(out, text);
  out << ' ';
  writeTextField(out, relation);
  out << ' ';
  writeTextField(out, type);
  return out;
}

int RelationTuple::encodeRecord(unsigned char* dst) const {
  encodeStringRecord(dst);
  encodeText(dst + kRelationAt, relation, kRelationSize);
  encodeText(dst + kTypeAt, type, kTypeSize);
  return 4;
}

// Returns how many of the four fields (id, name, relation, type) arrived complete in the got
// bytes: 0 leaves the tuple untouched, and a record ending exactly at kTypeAt gives 3. From a
// complete id on, every field is decoded, so src must be readable for the full record size even
// when got is smaller.
int RelationTuple::decodeRecord(const unsigned char* src, size_t got) {
  if (got < static_cast<size_t>(IdTuple::kRecordSize)) return 0;
  decodeStringRecord(src);
  decodeText(relation, src + kRelationAt, kRelationSize);
  decodeText(type, src + kTypeAt, kTypeSize);
  if (got >= static_cast<size_t>(kRecordSize)) return 4;
  if (got >= static_cast<size_t>(kTypeAt)) return 3;
  return got >= static_cast<size_t>(kRelationAt) ? 2 : 1;
}

int RelationTuple::writeBinary(std::FILE* file) const { return writeCodedRecord(*this, file); }

int RelationTuple::readBinary(std::FILE* file) { return readCodedRecord(*this, file); }

bool RelationTuple::equals(const RelationTuple& other, bool ignoreId) const {
  if (!ignoreId && id != other.id) return false;
  return equalIgnoringCase(type, other.type) && equalIgnoringCase(text, other.text) &&
         equalIgnoringCase(relation, other.relation);
}

// ---- RelationTable --------------------------------------------------------------

RelationTable::RelationTable() { header.setName(typeName()); }

RelationTable::RelationTable(int n) {
  header.setName(typeName());
  header.secondCount = 1;
  if (n > 0) {
    resize(n, 0);
  } else {
    header.length = 0;
  }
}

RelationTable::RelationTable(const char* path) {
  header.setName(typeName());
  // A load that returns 0 counts as failed and, like a null path, leaves an empty table under its
  // type name.
  if (path == nullptr || load(path, 1, 0) == 0) {
    clear();
    header.setName(typeName());
  }
}

RelationTable::~RelationTable() = default;

bool RelationTable::contains(const RelationTuple& t, bool ignoreId) const {
  if (ignoreId) {
    for (int i = 0; i < length(); ++i) {
      if (entry(i)->equals(t, true)) return true;
    }
    return false;
  }
  // With ids compared, only the one entry that indexOfId finds is looked at.
  const int at = indexOfId(t.id);
  return at >= 0 && entry(at) != nullptr && entry(at)->equals(t, false);
}

RelationTable& RelationTable::addRelation(const RelationTuple& t) {
  // This check also ends the recursion below: a derived pair already present is not added again,
  // whatever its id.
  if (contains(t, true)) return *this;
  catTuple(t);
  if (!equalIgnoringCase(t.type, "parent")) return *this;
  const char* base = lastPathComponent(t.relation);
  // The length is read at every turn: entries derived here are walked too.
  for (int i = 0; i < length(); ++i) {
    // A copy, because the calls below add to the table while its texts are still needed.
    const RelationTuple e = *entry(i);
    if (!equalIgnoringCase(e.type, "parent")) continue;
    if (!equalIgnoringCase(lastPathComponent(e.relation), base)) continue;
    // Passes over the new entry itself and others with the same relation, so that no path becomes
    // related to itself.
    if (equalIgnoringCase(e.relation, t.relation)) continue;
    // With a parent "Animals/Dog" present, adding a parent "Pets/Dog" links the two in both
    // directions. The second id is computed after the first entry went in, so it counts that one.
    addRelation(RelationTuple(maxId() + 1, e.relation, t.relation, "related"));
    addRelation(RelationTuple(maxId() + 1, t.relation, e.relation, "related"));
  }
  return *this;
}

void RelationTable::sortByName() { sortByString(false); }

void RelationTable::sortByRelation() {
  sortTuples([](const RelationTuple& a, const RelationTuple& b) {
    return compareTextIgnoringCase(a.relation, b.relation) < 0;
  });
}

void RelationTable::sortByType() {
  sortTuples(
      [](const RelationTuple& a, const RelationTuple& b) { return compareTextIgnoringCase(a.type, b.type) < 0; });
}

namespace {

template <class Keep>
RelationTable selectWhere(const RelationTable& table, Keep keep) {
  const int n = table.length();
  // Sized for the case that every entry is kept, then shortened to the number kept: 2 matches
  // among 5 entries leave length 2. The kept entries retain their order and ids.
  RelationTable out(n);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const RelationTuple* e = table.entry(i);
    if (keep(*e)) *out.entry(kept++) = *e;
  }
  out.header.length = kept;
  return out;
}

}  // namespace

RelationTable RelationTable::selectByType(const RelationTable& table, const char* text) {
  // Null is read as "", which selects the entries whose type is empty.
  const char* wanted = text != nullptr ? text : "";
  return selectWhere(table, [wanted](const RelationTuple& e) { return equalIgnoringCase(e.type, wanted); });
}

RelationTable RelationTable::selectByName(const RelationTable& table, const char* text) {
  const char* wanted = text != nullptr ? text : "";
  return selectWhere(table, [wanted](const RelationTuple& e) { return equalIgnoringCase(e.text, wanted); });
}

}  // namespace orlix
