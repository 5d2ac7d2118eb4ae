/*
 * Fills the fixed-size path and name fields of the web settings, reads the compiled list files and
 * checks the host name of a request. The path setters go through copyBounded, which leaves a field
 * zero-padded and terminated. WebEnv::loadCompiledList turns a kind into a file name and leaves
 * the parsing to readCompiledList. requestHostName accepts HTTP_HOST only after isPlainHostPort
 * has matched its form.
 */
#include "search/front/web_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/utf8_text.h"

namespace orlix {

namespace {

// Indexed by kind, so the order of the names is part of the meaning of the kind numbers.
constexpr const char* kCompiledListNames[WebEnv::kMaxCompiledKind + 1] = {
    "Compiled_Classifiers", "Compiled_Clusters", "Compiled_Duplicates",
    "Compiled_NearDuplicates", "Compiled_Metadata", "Compiled_Speech",
    "Compiled_Videos",      "Compiled_Queries",  "Compiled_Groups",
    "Compiled_Tags",        "Compiled_Experiments"};

// Comment lines of the list files are read into 512-byte buffers by the
// other readers of these files; a longer one ends the reading there too.
constexpr std::streamsize kCommentLineBuffer = 512;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '.' || c == '-';
}

bool isHexOrColon(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// The limit of five digits keeps value at 99999 or less before the range test: "65535" passes,
// "65536" does not.
bool isPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

// Reaching the end of the file here sets eofbit, which the good() tests in readCompiledList rely
// on.
void skipWhiteSpace(std::istream& in) { in >> std::ws; }

}  // namespace

// Clears the field before reading source, so source must not point into field. At most size - 1
// bytes are copied, which leaves a zero at the end; a null source gives an empty field, and a size
// of 0 returns before size - 1 could wrap.
void copyBounded(char* field, size_t size, const char* source) {
  std::memset(field, 0, size);
  if (source == nullptr || size == 0) return;
  const std::string_view kept = cutToByteBudget(source, size - 1);
  std::memcpy(field, kept.data(), kept.size());
}

WebDefaults::WebDefaults() {
  copyBounded(docsPath, sizeof docsPath, "/Quillory/");
  copyBounded(cgiPath, sizeof cgiPath, "/cgi-Quillory-bin/");
  copyBounded(dbDir, sizeof dbDir, "db/");
  copyBounded(programName, sizeof programName, "Skelda06.exe");
  copyBounded(relationTable, sizeof relationTable, "relations.bdb");
  copyBounded(filesTable, sizeof filesTable, "files_2.bdb");
  copyBounded(iconsTable, sizeof iconsTable, "icons.bdb");
}

void WebDefaults::setDocsPath(const char* text) { copyBounded(docsPath, sizeof docsPath, text); }
void WebDefaults::setCgiPath(const char* text) { copyBounded(cgiPath, sizeof cgiPath, text); }
void WebDefaults::setProgramName(const char* text) {
  copyBounded(programName, sizeof programName, text);
}
void WebDefaults::resetDbDir() { copyBounded(dbDir, sizeof dbDir, "db/"); }

// Drops a single leading "?": "?a=1" is kept as "a=1".
void WebDefaults::setLinkArgs(std::string args) {
  if (!args.empty() && args[0] == '?') args.erase(0, 1);
  linkArgs_ = std::move(args);
}

WebEnv::WebEnv() {
  header.setMagic(TableHeader::kMagic);
  header.setName("Skelda");
  header.length = 1;
  header.secondCount = 0;
}

// Takes over the numbers, paths and history line, but builds a fresh header, with length 0 where
// the default constructor sets 1. compiledList is not copied.
WebEnv::WebEnv(const WebEnv& other)
    : listNumber(other.listNumber), historyNumber(other.historyNumber) {
  header.setMagic(TableHeader::kMagic);
  header.setName("Skelda");
  header.length = 0;
  header.secondCount = 0;
  setPaths(other.docsPath, other.cgiPath);
  std::memcpy(historyLine, other.historyLine, sizeof historyLine);
  historyLine[sizeof historyLine - 1] = '\0';
}

void WebEnv::setPaths(const char* docs, const char* cgi) {
  copyBounded(docsPath, sizeof docsPath, docs);
  copyBounded(cgiPath, sizeof cgiPath, cgi);
}

// Loads once: with entries already present it returns 0 whatever the kind, so 0 does not mean that
// the list is empty. After a failed read count is still 0, and a later call tries again.
int WebEnv::loadCompiledList(int kind) {
  const char* name = compiledListName(kind);
  if (name == nullptr) return 0;
  if (compiledList.count != 0) return 0;
  const std::string fileName = std::string("db/") + name + ".txt";
  return readCompiledList(fileName.c_str(), compiledList);
}

const char* compiledListName(int kind) {
  // As unsigned, a negative kind becomes a huge number, so one comparison covers both ends of the
  // range.
  if (static_cast<unsigned>(kind) > static_cast<unsigned>(WebEnv::kMaxCompiledKind)) {
    return nullptr;
  }
  return kCompiledListNames[kind];
}

// Replaces the list's contents. An entry is a number, a type, a key name and the rest of the line
// as description; the first entry that cannot be read ends the loop, and those before it stay.
int readCompiledList(const char* fileName, CompiledList& list) {
  list.count = 0;
  list.entries.clear();
  if (fileName == nullptr) return 0;
  std::ifstream in(fileName, std::ios::binary);
  if (!in.is_open()) return 0;
  while (in.good() && list.count < CompiledList::kMaxEntries) {
    skipWhiteSpace(in);
    if (!in.good()) break;
    if (in.peek() == '#') {
      char comment[kCommentLineBuffer];
      if (!in.getline(comment, kCommentLineBuffer)) break;
      continue;
    }
    int number = 0;
    int type = 0;
    std::string keyName;
    std::string description;
    in >> number;
    skipWhiteSpace(in);
    in >> type;
    skipWhiteSpace(in);
    in >> keyName;
    skipWhiteSpace(in);
    // Tested before the entry is added, so one cut off by the end of the file leaves no
    // half-filled record.
    if (!in.good()) break;
    std::getline(in, description);
    if (in.fail()) break;
    // The file is opened in binary mode, so CRLF line ends leave a "\r" here.
    if (!description.empty() && description.back() == '\r') description.pop_back();

    CompiledListEntry& entry = list.entries.emplace_back();
    entry.number = number;
    entry.type = type;
    copyBounded(entry.keyName, sizeof entry.keyName, keyName.c_str());
    copyBounded(entry.description, sizeof entry.description, description.c_str());
    // Uses the key as stored, possibly shortened, so both file names agree with it: "abc" gives
    // "abc_summ.tdb" and "abc_over.jpg".
    const std::string key(entry.keyName);
    std::snprintf(entry.summaryTable, sizeof entry.summaryTable, "%s_summ.tdb", key.c_str());
    std::snprintf(entry.overviewImage, sizeof entry.overviewImage, "%s_over.jpg", key.c_str());
    ++list.count;
  }
  return list.count;
}

// Accepts a name or a bracketed address, each with an optional port. This checks form only:
// "[::1]:80" passes, "a:1:2" fails because "1:2" is no port.
bool isPlainHostPort(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  std::string_view name = host;
  std::string_view port;
  if (host[0] == '[') {
    const size_t close = host.find(']');
    // A "]" at position 1 means empty brackets.
    if (close == std::string_view::npos || close < 2) return false;
    for (char c : host.substr(1, close - 1)) {
      if (!isHexOrColon(c)) return false;
    }
    const std::string_view rest = host.substr(close + 1);
    if (rest.empty()) return true;
    return rest[0] == ':' && isPort(rest.substr(1));
  }
  const size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    if (!isPort(port)) return false;
  }
  if (name.empty() || name[0] == '-' || name[0] == '.') return false;
  for (char c : name) {
    if (!isHostNameChar(c)) return false;
  }
  return true;
}

// An accepted port stays in the result, as in "localhost:8080"; an unset or refused value gives
// plain "localhost".
std::string requestHostName() {
  const char* host = std::getenv("HTTP_HOST");
  if (host == nullptr || !isPlainHostPort(host)) return "localhost";
  return host;
}

}  // namespace orlix
