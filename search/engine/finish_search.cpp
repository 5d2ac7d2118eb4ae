/*
 * Holds the closing steps of a search: the found items are aggregated, the search is entered in
 * the history, the result is stored as a new list and the page is written. Helpers beside it look
 * up items by label words and keep the query terms. They work on the global requestParams, and
 * changes to TERMS and HIS are also written to the session.
 */
#include "search/engine/finish_search.h"

#include <iostream>

#include "search/engine/list_files.h"
#include "search/engine/results_page.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"

namespace orlix {

LabelSearchContext searchContextFor(const SearchCatalog& catalog) {
  LabelSearchContext context;
  context.catalogRoot = catalog.root;
  context.prefixR = prefixR;
  context.lastItemId = lastItemId;
  context.catalogT = requestParams.T;
  context.console = &ConsoleLog;
  return context;
}

// Only the items are kept; the title and the labels that the lookup also fills are dropped.
DistTable itemsOfLabels(const SearchCatalog& catalog, const std::string& text) {
  std::string title;
  LabelTable labels;
  DistTable items;
  searchLabelsByWords(title, labels, searchContextFor(catalog), text.c_str(), items, displaySettings.CONCEPTS_TO_ADD,
                      false);
  return items;
}

AggregationRequest aggregationRequestFor(const SearchCatalog& catalog) {
  const RequestParams& p = requestParams;
  AggregationRequest request;
  request.comb = p.COMB;
  request.aggr = p.AGGR;
  request.listNumber = p.LIST;
  request.r = p.R;
  request.t = p.T;
  request.lastItemId = lastItemId;
  request.listsDir = catalog.listsDir;
  return request;
}

std::string historyLinkFor(std::string_view text) {
  const RequestParams& p = requestParams;
  return "&OP=" + std::to_string(p.OP) + "&HIS=" + std::to_string(p.HIS) + "&LIST=" + std::to_string(p.LIST) +
         "&COMB=" + std::to_string(p.COMB) + "&AGGR=" + std::to_string(p.AGGR) + "&R=" + std::to_string(p.R) +
         "&T=" + std::to_string(p.T) + "&TEXT=" + urlArg(text);
}

// Decodes in a single pass and never rereads its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Unknown entities are copied unchanged.
std::string plainDescription(std::string_view html) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#39;", '\''}, {"&apos;", '\''}};
  std::string out;
  out.reserve(html.size());
  for (size_t i = 0; i < html.size(); ++i) {
    bool replaced = false;
    if (html[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (html.substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size() - 1;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += html[i];
  }
  return out;
}

void updateQueryTerms(const std::string& addition, const std::string& replacement) {
  RequestParams& p = requestParams;
  // Modes 2 and 3 extend the earlier terms; any other mode starts afresh with replacement.
  if (p.COMB == 2 || p.COMB == 3) {
    p.TERMS += " " + addition;
  } else {
    p.TERMS = replacement;
  }
  storeQueryTerms();
}

void storeQueryTerms() {
  std::string& terms = requestParams.TERMS;
  if (terms.size() > kMaxQueryTermsBytes) {
    // Drops the oldest terms at a word boundary. If the limit were 10, "alpha beta gamma" (16
    // bytes) would be searched from position 6, cut at the blank at 10 and become " gamma". With
    // no blank in the tail, everything is erased.
    const size_t blank = terms.find(' ', terms.size() - kMaxQueryTermsBytes);
    terms.erase(0, blank == std::string::npos ? terms.size() : blank);
  }
  setSessionString("TERMS", terms, true);
}

bool storeNewResultList(WebEnv& env, const SearchCatalog& catalog, const DistTable& result) {
  const int number = claimNewList(catalog, env);
  if (number < 0) {
    ConsoleLog << "WARNING: could not store the result list" << std::endl;
    return false;
  }
  if (!writeResultList(result, catalog.listsDir, number)) {
    std::cerr << "Cannot open " << listFilePath(catalog.listsDir, number) << std::endl;
    return false;
  }
  return true;
}

void finishSearch(WebEnv& env, DistTable& result, const SearchCatalog& catalog, const std::string& description,
                  const std::string& queryText) {
  RequestParams& p = requestParams;
  // An empty result leaves early, so it creates neither a history entry nor a stored list.
  if (result.length() == 0) {
    storeAndShowResults(env, std::cout);
    return;
  }
  aggregateResults(result, aggregationRequestFor(catalog), ConsoleLog);
  if (!description.empty()) {
    // The link is built before p.HIS is overwritten, so it carries the history number the request
    // came with.
    const std::string link = selfLink(env) + historyLinkFor(queryText);
    p.HIS = addHistoryLink(env, link.c_str(), catalog.historyDir.c_str(), plainDescription(description).c_str());
    if (SearchSession* session = SearchSession::current()) setSessionInt(*session, "HIS", p.HIS, true);
  }
  // The return value is ignored on purpose of display: the page is made from result in memory, so
  // it appears even when storing failed.
  storeNewResultList(env, catalog, result);
  readResultIcons(catalog, env, result, 0, -1);
}

}  // namespace orlix
