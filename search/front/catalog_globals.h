// The search program's process-wide state: the catalog descriptor reader
// ("skelda.txt": where the catalog is served), the shared texts, tables, maps
// and the status stream that the operations fill during a request, and the
// request-level values the entry sets (program name, the selected catalogs,
// relevance marks, the highest item id). One request per process;
// single-threaded, not thread-safe.
#pragma once

#include <array>
#include <istream>
#include <map>
#include <sstream>
#include <string>

#include "search/front/web_env.h"
#include "tables/id_table.h"
#include "tables/label_table.h"

namespace orlix {

// Reads the catalog descriptor from the stream into the record: the table
// header in text form, then (after white space) the documents URL path line
// and the CGI URL path line, each at most 767 characters without its line
// end. A line of 768 characters or more ends the reading there (the field
// keeps its first 767 characters); a missing line leaves its path empty.
void readCatalogDescriptor(std::istream& in, WebEnv& env);
// "skelda.txt" of the working directory; a file that does not open leaves
// both paths empty and writes "Read invalid TableHeader..." like any header
// that cannot be read.
void loadCatalogDescriptor(WebEnv& env);

// The layout of one catalog as the search program reaches it from its CGI
// directory. The history and lists folders are always those of the CGI
// directory the program runs in, whatever catalog is searched.
struct SearchCatalog {
  std::string root = "./";  // ends with "/"
  std::string dbDir = "db/";
  std::string historyDir = "history/";
  std::string listsDir = "lists/";

  // root + dbDir + file.
  std::string tablePath(const std::string& file) const { return root + dbDir + file; }
  std::string iconTablePath() const { return tablePath("icon.bdb"); }
  std::string shotTablePath() const { return tablePath("shots.bdb"); }
};

// Shared texts of the pages and the tagging step.
extern const std::string tagSeparator;       // joins the TAG values: ","
extern const std::string contentTypeHeader;  // "Content-type: text/html\n\n"
extern const std::string tagWildcard;        // "*"
extern const std::string tagListSeparator;   // ","

// What a page printed without the header template (an error, a refusal, a
// busy page) opens and closes with: the template's viewport line, so that
// a phone lays it out at its own width, and long words (a file name, a
// path) wrapped rather than widening it.
extern const std::string barePageHead;  // "<!DOCTYPE html>" ... "<body ...>\n"
extern const std::string barePageTail;  // "\n</body></html>\n"

// Labels of the list-edit submit buttons, compared byte for byte with the
// request's SELOP: "Apply", "Find similar", "All Positive", "All Negative",
// "All Ignore", "Tag Selected", "Tag Page".
enum ButtonLabel {
  kButtonApply,
  kButtonFindSimilar,
  kButtonAllPositive,
  kButtonAllNegative,
  kButtonAllIgnore,
  kButtonTagSelected,
  kButtonTagPage,
  kButtonLabelCount
};
extern const std::array<std::string, kButtonLabelCount> buttonLabels;

// The items the visitor marked on the previous page (filled when RF > 0).
extern IdTable positiveExamples;
extern IdTable negativeExamples;
extern IdTable neutralExamples;

// Suggestion tables of the page (the search bar and the suggestions).
extern LabelTable queryTermTable;
extern LabelTable suggestedWords;
extern LabelTable suggestedFilters;
extern LabelTable suggestedConcepts;

// Catalog-wide word and label counts ("db/labels/wordlist.tdb" and
// "db/labels/suggestlist.tdb"), filled by loadKnownWords.
extern std::map<std::string, float> knownWordScores;
extern std::map<std::string, float> knownLabelScores;

// Status lines of the operations ("Searching for ...", "Reading ..."),
// shown at the end of results pages when SHOW_CONSOLE is set. What goes in
// is HTML text: outside values are escaped on the way in.
extern std::ostringstream ConsoleLog;

// Set by the entry for the request.
extern std::string programName;  // the program's own file name, in every self link
extern SearchCatalog catalogR;   // the catalog shown (request value R)
extern SearchCatalog catalogT;   // the catalog searched (request value T)
extern std::string prefixR;      // "" or the CGI directory R selects
extern std::string docsPrefixT;  // "" or the documents directory T selects
extern int linkR;                // the R every link carries: the received T
extern int lastItemId;           // items of catalogT's icon table minus 1

// Puts every global above back to its start value (a process serves one
// request; tests that run several in one process call this between them).
void resetProgramGlobals();

}  // namespace orlix
