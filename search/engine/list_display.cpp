/*
 * Shows result lists kept in files, by two routes that both end in readResultIcons.
 * displayResultList reads one page of a numbered list, with list number, start and count taken
 * from the global requestParams, and falls back to storeAndShowResults when that list has no file.
 * displayResultsFile instead loads a label table named by the request, converts it and stores it
 * as a new numbered list. isFinalizedResultsName must accept the name before that route claims a
 * number or looks for the file.
 */
#include "search/engine/list_display.h"

#include <string>

#include "search/engine/list_files.h"
#include "search/engine/list_operations.h"
#include "search/engine/result_aggregation.h"
#include "search/engine/results_page.h"
#include "search/engine/search_tables.h"
#include "search/front/page_assembly.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "tables/dist_table.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

constexpr std::string_view kFinalizedFolder = "finalized/";
constexpr std::string_view kResultsExtension = ".tdb";

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

std::string listFile(const SearchCatalog& catalog, int number) { return listFilePath(catalog.listsDir, number); }

}  // namespace

bool isFinalizedResultsName(std::string_view name) {
  if (name.substr(0, kFinalizedFolder.size()) != kFinalizedFolder) return false;
  std::string_view rest = name.substr(kFinalizedFolder.size());
  // The size test must come first, since substr throws when its start lies past the end. It also
  // refuses a bare extension: "finalized/.tdb" leaves 4 characters, not more than 4.
  if (rest.size() <= kResultsExtension.size() || rest.substr(rest.size() - kResultsExtension.size()) != kResultsExtension) {
    return false;
  }
  // "Run-0/Run-0-125.tdb" is checked as "Run-0", then as "Run-0-125.tdb", where no slash is left
  // and the loop ends.
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    for (char c : component) {
      if (!isNameCharacter(c)) return false;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

void displayResultList(WebEnv& env, const SearchCatalog& catalogR, std::ostream& out) {
  const RequestParams& p = requestParams;
  // The page's sentence says the list named is not this session's; its own
  // list in its place would read as that list.
  if (standsInForRefusedList(p.LIST)) return;
  const std::string path = listFile(catalogR, p.LIST);
  if (!fileExists(path.c_str())) {
    storeAndShowResults(env, out);
    return;
  }
  DistTable header;
  header.loadHeaderBinary(path.c_str(), "rb");
  // Length of the whole list, passed on beside the page, which holds only part of it.
  const int64_t total = header.header.length;
  // Only the page's records are read; H 0 or a start past the end reads none.
  DistTable page;
  if (p.H > 0 && p.S < total) page = loadTableRange<DistTable>(path.c_str(), p.S, p.H);
  readResultIcons(catalogR, env, page, p.S, total);
}

void displayResultsFile(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out) {
  RequestParams& p = requestParams;
  if (!isFinalizedResultsName(p.RESULTS)) {
    assemblePage(env, 0, 0, 1);
    out << "<p class=\"fontNOK\">Only result files below finalized/ can be shown (such as "
           "finalized/Run-0/Run-0-125.tdb).</p>\n";
    return;
  }
  const int number = claimNewList(catalogT, env);
  // A negative number means nothing was claimed, so only the missing-file case has a number to
  // return.
  if (number < 0 || !fileExists(p.RESULTS.c_str())) {
    // A file that is not there keeps no list: the number goes back.
    if (number >= 0) dropClaimedList(catalogT.listsDir, number);
    assemblePage(env, 0, 0, 1);
    return;
  }
  LabelTable labels;
  labels.load(p.RESULTS.c_str(), 1, 0);
  DistTable list = toDistTable(labels, true);
  writeResultList(list, catalogT.listsDir, number);
  // The name comes from the request and the console takes HTML, hence the escaping.
  ConsoleLog << "Displaying " << htmlEscape(p.RESULTS) << std::endl;
  readResultIcons(catalogT, env, list, 0, -1);
}

}  // namespace orlix
