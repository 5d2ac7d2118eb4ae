#include "tables/name_value_table.h"

#include <cstring>
#include <string>

#include "platform/byte_coding.h"
#include "tables/html_escape.h"

namespace orlix {
namespace {

// Skips white space, then takes the characters up to the next "#" (consumed,
// not stored) into a zero-filled field of width bytes. More than width - 1
// characters before the "#", or the end of the input, fails the stream.
void readBoundedField(std::istream& in, char* field, int width) {
  std::memset(field, 0, static_cast<size_t>(width));
  if (!in) return;
  in >> std::ws;
  std::streambuf* buf = in.rdbuf();
  int taken = 0;
  for (;;) {
    const int c = buf != nullptr ? buf->sbumpc() : std::char_traits<char>::eof();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit | std::ios::failbit);
      return;
    }
    if (c == '#') return;
    if (taken >= width - 1) {
      in.setstate(std::ios::failbit);
      return;
    }
    field[taken++] = static_cast<char>(c);
  }
}

}  // namespace

NameValueTuple::NameValueTuple(int32_t tupleId, const char* name, const char* valueText)
    : StringTuple<64>(tupleId, name) {
  setValue(valueText);
}

NameValueTuple::~NameValueTuple() = default;

void NameValueTuple::setValue(const char* valueText) {
  std::memset(value, 0, sizeof value);
  if (valueText == nullptr) return;
  size_t n = 0;
  while (n + 1 < sizeof value && valueText[n] != '\0') ++n;
  std::memcpy(value, valueText, n);
}

void NameValueTuple::assign(const IdTuple* other) {
  if (other == nullptr || other == this) return;
  if (const auto* row = dynamic_cast<const NameValueTuple*>(other)) {
    *this = *row;
  } else {
    StringTuple<64>::assign(other);
  }
}

std::istream& NameValueTuple::readText(std::istream& in) {
  if (!in) return in;
  StringTuple<64>::readText(in);
  char field[kValueSize];
  readBoundedField(in, field, kValueSize);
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
    if (id != -1 && row->id != id) continue;
    row->writeHtmlCell(out, cls);
    out << '\n';
    out.flush();
  }
  return out;
}

}  // namespace orlix
