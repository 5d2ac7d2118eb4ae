/*
 * Keeps rows of an id, a name and a value and moves them between memory, a text form, a 324-byte
 * binary record and HTML cells. The text and binary methods let the StringTuple<64> base handle id
 * and name first and then add the value, so both forms hold the three in that order. The table
 * adds a sort by value and an HTML listing that can be limited to one id.
 */
#include "tables/name_value_table.h"

#include <cstring>
#include <string>

#include "platform/byte_coding.h"
#include "tables/html_escape.h"
#include "tables/string_utils.h"

namespace orlix {

NameValueTuple::NameValueTuple(int32_t tupleId, const char* name, const char* valueText)
    : StringTuple<64>(tupleId, name) {
  setValue(valueText);
}

NameValueTuple::~NameValueTuple() = default;

void NameValueTuple::setValue(const char* valueText) {
  copyBounded(static_cast<int>(sizeof value), value, valueText, true);
}

void NameValueTuple::assign(const IdTuple* other) {
  if (other == nullptr || other == this) return;
  if (const auto* row = dynamic_cast<const NameValueTuple*>(other)) {
    *this = *row;
  } else {
    // Another kind of string tuple has no value to give, so this row keeps its own.
    StringTuple<64>::assign(other);
  }
}

std::istream& NameValueTuple::readText(std::istream& in) {
  if (!in) return in;
  StringTuple<64>::readText(in);
  // The value goes through a local buffer, so a missing "#" or an overlong text leaves the old
  // value in place, although id and name may have changed by then.
  char field[kValueSize];
  readBoundedTextField(in, field, kValueSize, true);
  if (in) std::memcpy(value, field, sizeof value);
  return in;
}

std::ostream& NameValueTuple::writeText(std::ostream& out) const {
  if (!out) return out;
  StringTuple<64>::writeText(out);
  out << ' ';
  writeTextField(out, value);
  return out << ' ';
}

std::ostream& NameValueTuple::writeHtmlCell(std::ostream& out, const char*) const {
  if (!out) return out;
  return out << "<td class=\"metadata\">" << htmlEscape(text) << "</td><td class=\"metadata\">" << htmlEscape(value)
             << "</td>\n<tr>";
}

int NameValueTuple::writeBinary(std::FILE* file) const {
  if (file == nullptr) return 0;
  unsigned char record[kRecordSize];
  encodeStringRecord(record);
  encodeText(record + StringTuple<64>::kRecordSize, value, kValueSize);
  return writeRecordBytes(file, record, kRecordSize) ? 3 : 0;
}

int NameValueTuple::readBinary(std::FILE* file) {
  if (file == nullptr) return 0;
  unsigned char record[kRecordSize];
  const size_t got = readRecordBytes(file, record, kRecordSize);  // zero-fills the rest
  if (got < static_cast<size_t>(IdTuple::kRecordSize)) return 0;
  decodeStringRecord(record);
  decodeText(value, record + StringTuple<64>::kRecordSize, kValueSize);
  // The items end at bytes 4, 68 and 324, so 100 bytes give 2 and 10 bytes give 1; fields cut
  // short are decoded from the zero fill.
  if (got == static_cast<size_t>(kRecordSize)) return 3;
  return got >= static_cast<size_t>(StringTuple<64>::kRecordSize) ? 2 : 1;
}

NameValueTable::NameValueTable() { header.setName(typeName()); }

NameValueTable::NameValueTable(int n) {
  header.setName(typeName());
  header.length = n;
}

NameValueTable::NameValueTable(const char* path, int withData, int format) {
  header.setName(typeName());
  load(path, withData, format);
}

NameValueTable::~NameValueTable() = default;

void NameValueTable::sortByValue() {
  sortTuples([](const NameValueTuple& a, const NameValueTuple& b) {
    return compareTextIgnoringCase(a.value, b.value) < 0;
  });
}

std::ostream& NameValueTable::writeHtmlRows(std::ostream& out, const char* cls, int id) const {
  const int n = length();
  for (int i = 0; i < n; ++i) {
    const NameValueTuple* row = tupleAt(i);
    // Since -1 selects every row, rows whose own id is -1 cannot be listed alone.
    if (id != -1 && row->id != id) continue;
    row->writeHtmlCell(out, cls);
    out << '\n';
    out.flush();
  }
  return out;
}

}  // namespace orlix
