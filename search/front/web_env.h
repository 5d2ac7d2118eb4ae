// The environment record of the CGI programs: where the served catalog lives
// on the web server (documents and CGI URL paths from "skelda.txt"), the
// request's result list and history entry, the facet and feature lists read
// from the catalog's database folder, the tagging request, and the URL and
// file defaults of the taxonomy pages. One record per request (the taxonomy
// page works on a copy); not thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/table_header.h"

namespace orlix {

// One facet of a compiled facet list ("db/Compiled_<kind>.txt").
struct CompiledListEntry {
  int number = 0;
  int type = 0;
  char keyName[256] = {};
  char description[256] = {};
  char summaryTable[768] = {};   // keyName + "_summ.tdb"
  char overviewImage[768] = {};  // keyName + "_over.jpg"
};

// The entries grow as they are read (every request builds an environment
// record; zeroing room for the largest list each time cost a third of a
// first visit); `count` is the number read, at most kMaxEntries.
struct CompiledList {
  static constexpr int kMaxEntries = 32;
  int count = 0;
  std::vector<CompiledListEntry> entries;
};

// One searchable feature of "db/featurelist.txt".
struct FeatureListEntry {
  int id = 0;
  int button = 0;
  char vectorFile[768] = {};
  char type[64] = {};
  char description[64] = {};
  char icons[64] = {};
};

// Grows as it is read, like CompiledList.
struct FeatureList {
  static constexpr int kMaxEntries = 256;
  int count = 0;
  std::vector<FeatureListEntry> entries;
};

// What the request asks to tag: tag names joined with ",", the score given
// to each new tag entry, and the mode (1 add, 2 remove).
struct TagRequest {
  std::string text;
  float score = 1.0f;
  int mode = 0;

  void setText(std::string value) { text = std::move(value); }
};

// URL and file defaults of the taxonomy pages.
class WebDefaults {
 public:
  WebDefaults();

  void setDocsPath(const char* text);
  void setCgiPath(const char* text);
  void setProgramName(const char* text);
  // Sets dbDir back to "db/".
  void resetDbDir();
  void setTaxonomyRoot(std::string root) { taxonomyRoot_ = std::move(root); }
  std::string taxonomyRoot() const { return taxonomyRoot_; }
  // Stores the link arguments without one leading "?".
  void setLinkArgs(std::string args);
  std::string linkArgs() const { return linkArgs_; }

  char docsPath[256];
  char cgiPath[256];
  char dbDir[256];
  char programName[256];
  char relationTable[256];
  char filesTable[256];
  char iconsTable[256];
  // The taxonomy tree keeps at most this many items of a node's item table.
  int nodeItemLimit = 4;

 private:
  std::string taxonomyRoot_;
  std::string linkArgs_;
};

class WebEnv {
 public:
  static constexpr int kPathSize = 768;
  static constexpr int kHistorySize = 4096;
  // Facet kinds 0 to kMaxCompiledKind of loadCompiledList.
  static constexpr int kMaxCompiledKind = 10;

  WebEnv();
  // A record for another page of the same request: the URL paths, the list
  // and history numbers and the history line; a fresh header (length 0),
  // empty facet and feature lists, a new tagging request and new defaults.
  WebEnv(const WebEnv& other);
  WebEnv& operator=(const WebEnv&) = delete;

  // Stores both URL paths, each cut to 767 characters.
  void setPaths(const char* docs, const char* cgi);
  // Reads the facet list of kind 0 to 10 ("db/Compiled_<kind>.txt") unless
  // the list already holds entries; returns the number of entries read, 0
  // when nothing was loaded.
  int loadCompiledList(int kind);

  TableHeader header;
  char docsPath[kPathSize] = {};
  char cgiPath[kPathSize] = {};
  int listNumber = 0;
  char historyLine[kHistorySize] = {};
  int historyNumber = 0;
  CompiledList compiledList;
  FeatureList featureList;
  TagRequest tagRequest;
  WebDefaults defaults;
};

// Copies source into a char field of `size` bytes: the field is cleared and
// keeps at most size - 1 characters; a null source leaves it empty.
void copyBounded(char* field, size_t size, const char* source);

// The name of facet list kind 0 to 10 ("Compiled_Classifiers" ...); null
// outside that range.
const char* compiledListName(int kind);

// Reads a compiled facet list file (lines "number type keyName description",
// "#" lines skipped); returns the number of entries read, 0 when the file
// does not open. The list is emptied first.
int readCompiledList(const char* fileName, CompiledList& list);

// The host of the address the browser used (HTTP_HOST), for absolute links
// such as playlist addresses: only a plain host name, IPv4 address or
// bracketed IPv6 address with an optional port is taken, anything else (and
// an unset variable) gives "localhost".
std::string requestHostName();
bool isPlainHostPort(std::string_view host);

}  // namespace orlix
