/*
 * Defines the state that the operations share during a request and fills the two path fields of a
 * WebEnv from the descriptor text. Loading only opens the file; the reader clears both paths
 * first, so a stream that fails at once leaves them empty rather than stale. The reset names each
 * changeable global by hand, so a new one needs its own line there.
 */
#include "search/front/catalog_globals.h"

#include <fstream>

namespace orlix {

const std::string tagSeparator = ",";
const std::string contentTypeHeader = "Content-type: text/html\n\n";
const std::string tagWildcard = "*";
const std::string tagListSeparator = ",";
const std::string barePageHead =
    "<!DOCTYPE html>\n<html>\n<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "</head>\n<body style=\"overflow-wrap:anywhere\">\n";
const std::string barePageTail = "\n</body></html>\n";

const std::array<std::string, kButtonLabelCount> buttonLabels = {
    "Apply", "Find similar", "All Positive", "All Negative", "All Ignore", "Tag Selected", "Tag Page"};

IdTable positiveExamples;
IdTable negativeExamples;
IdTable neutralExamples;

LabelTable queryTermTable;
LabelTable suggestedWords;
LabelTable suggestedFilters;
LabelTable suggestedConcepts;

std::map<std::string, float> knownWordScores;
std::map<std::string, float> knownLabelScores;

std::ostringstream ConsoleLog;

std::string programName;
SearchCatalog catalogR;
SearchCatalog catalogT;
std::string prefixR;
std::string docsPrefixT;
int linkR = 0;
// With -1, isCatalogItem accepts no id, not even 0.
int lastItemId = -1;

namespace {

// One byte of the field stays reserved for the terminating NUL.
constexpr size_t kMaxPathLine = WebEnv::kPathSize - 1;

// One path line: false when the line is missing or too long (the reading
// of the descriptor ends there).
bool readPathLine(std::istream& in, char* field) {
  std::string line;
  if (!std::getline(in, line)) return false;
  // The file is opened in binary mode, so a "\r\n" line end leaves its "\r" here; it must go
  // before the length is judged.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  copyBounded(field, WebEnv::kPathSize, line.c_str());
  return line.size() <= kMaxPathLine;
}

}  // namespace

void readCatalogDescriptor(std::istream& in, WebEnv& env) {
  env.setPaths("", "");
  TableHeader::readText(in, env.header);
  // A header that is not the magic still leaves the lines to read from where
  // the header's reading stopped.
  if (!in.eof()) in.clear();
  in >> std::ws;
  // The CGI path is read only after a complete documents path; otherwise it keeps the empty value
  // set above.
  if (!readPathLine(in, env.docsPath)) return;
  readPathLine(in, env.cgiPath);
}

void loadCatalogDescriptor(WebEnv& env) {
  std::ifstream in("skelda.txt", std::ios::binary);
  readCatalogDescriptor(in, env);
}

void resetProgramGlobals() {
  positiveExamples = IdTable();
  negativeExamples = IdTable();
  neutralExamples = IdTable();
  queryTermTable = LabelTable();
  suggestedWords = LabelTable();
  suggestedFilters = LabelTable();
  suggestedConcepts = LabelTable();
  knownWordScores.clear();
  knownLabelScores.clear();
  // str() replaces the text but not the stream's error flags, which the clear() after it resets.
  ConsoleLog.str(std::string());
  ConsoleLog.clear();
  programName.clear();
  catalogR = SearchCatalog();
  catalogT = SearchCatalog();
  prefixR.clear();
  docsPrefixT.clear();
  linkR = 0;
  lastItemId = -1;
}

}  // namespace orlix
