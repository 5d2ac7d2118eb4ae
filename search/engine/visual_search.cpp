/*
 * Ranks catalog items by how near their vectors for one feature lie to those of example items. The
 * two page searches follow one path: leave early with the empty page, rank, aggregate with the
 * request's settings, store the result as a new list, then show it. The atom search ranks positive
 * and negative examples separately, merges the two and hands the list back without storing or
 * showing it. All three read requestParams, and the cart is marked only when R is 0. Storing comes
 * before showing, because claiming a list number changes LIST in the request and in env.
 */
#include "search/engine/visual_search.h"

#include <iostream>
#include <string>

#include "platform/file_system.h"
#include "search/engine/cart.h"
#include "search/engine/example_ranking.h"
#include "search/engine/finish_search.h"
#include "search/engine/list_files.h"
#include "search/engine/list_operations.h"
#include "search/engine/result_aggregation.h"
#include "search/engine/results_page.h"
#include "search/front/catalog_items.h"
#include "search/front/feature_list.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "tables/flex_vector_table.h"
#include "tables/html_escape.h"
#include "tables/table_mgr.h"

namespace orlix {

namespace {

// The chosen feature (CBQ, else the first), the feature list read first
// when it is still empty.
const FeatureListEntry& chosenFeature(WebEnv& env) {
  if (env.featureList.count == 0) readFeatureList(env.featureList);
  return selectedFeature(env.featureList);
}

// A new list number claimed for the result, which becomes LIST (in the
// request, the environment record and the session) and receives the list.
void storeResult(WebEnv& env, const SearchCatalog& catalog, const DistTable& result) {
  const int number = claimNewList(catalog, env);
  // A failed claim costs only the stored list: the callers still go on to show the result they
  // hold.
  if (number < 0) {
    ConsoleLog << "WARNING: could not store the result list" << std::endl;
    return;
  }
  writeResultList(result, catalog.listsDir, number);
}

void showEmpty(WebEnv& env) { storeAndShowResults(env, std::cout); }

}  // namespace

// The three parts are joined as they are, so root and dbDir must bring their own separators.
std::string featureTablePath(const SearchCatalog& catalog, const FeatureListEntry& feature) {
  return catalog.root + catalog.dbDir + feature.vectorFile;
}

void searchByFeature(WebEnv& env, const SearchCatalog& catalogR, const SearchCatalog& catalogT) {
  RequestParams& p = requestParams;
  if (p.T != 0) {
    showEmpty(env);
    return;
  }
  const FeatureListEntry& feature = chosenFeature(env);
  const std::string databasePath = featureTablePath(catalogT, feature);
  const std::string queryPath = featureTablePath(catalogR, feature);
  // This has to come before the log line below, which reads the first example's id.
  if (positiveExamples.length() == 0) {
    showEmpty(env);
    return;
  }
  ConsoleLog << "Searching for feature " << p.CBQ << " (" << htmlEscape(feature.vectorFile) << ") from "
             << htmlEscape(queryPath) << " in " << htmlEscape(databasePath) << std::endl;
  ConsoleLog << "Searching with " << positiveExamples.length() << " examples, first id=" << positiveExamples.idAt(0)
             << std::endl;
  if (p.R == 0) markCart();
  // Distances are measured against catalogT's table, while the examples' vectors come from
  // catalogR's; the two paths are the same when both catalogs are.
  const TableMgr manager(databasePath.c_str(), 0, 1);
  DistTable result;
  nearestToExamples(manager, result, queryPath, databasePath, positiveExamples, p.SAGGR, true);
  normalizeDistances(result, 0.0f, 0.0f);
  ConsoleLog << "Found " << result.length() << " matches" << std::endl;
  // Leaving here means that an empty ranking claims no list number.
  if (result.length() < 1) {
    showEmpty(env);
    return;
  }
  aggregateResults(result, aggregationRequestFor(catalogT), ConsoleLog);
  ConsoleLog << "After aggregation and filtering: " << result.length() << " matches" << std::endl;
  storeResult(env, catalogT, result);
  readResultIcons(catalogT, env, result, 0, -1);
}

void searchByExample(WebEnv& env, const SearchCatalog& catalogR, const SearchCatalog& catalogT) {
  RequestParams& p = requestParams;
  if (p.T != 0) {
    showEmpty(env);
    return;
  }
  // An id the catalog does not hold is neither searched nor put in the cart.
  const RequestedItem asked = requestedItem("ID", p.ID);
  // Both tests are needed: the parameter may not yield an id at all, or may yield one beyond the
  // items shown. It runs before TEXT, the cart and the examples are touched.
  if (!asked.id || !isCatalogItem(*asked.id, lastShownItemId())) {
    holdMissingItemSentence(asked.named, "no similar items can be shown");
    showEmpty(env);
    return;
  }
  const FeatureListEntry& feature = chosenFeature(env);
  // A TEXT of zero or one character counts as empty: with ID 17 it becomes "LIKE@17". This is set
  // before the history link is built, so that textParam() is called with the new text in place.
  if (p.TEXT.size() < 2) p.TEXT = "LIKE@" + std::to_string(p.ID);
  // The item is marked before the feature tables are checked, so it stays in the cart even when
  // the search then ends on the empty page.
  if (p.R == 0) {
    IdTuple example(p.ID);
    positiveExamples.catTuple(example);
    Cart[p.ID] = kCartPositive;
    saveCart();
  }
  const std::string databasePath = featureTablePath(catalogT, feature);
  const std::string queryPath = featureTablePath(catalogR, feature);
  ConsoleLog << "Querying with positive example (ID " << p.ID << ") using " << htmlEscape(feature.vectorFile)
             << " from " << htmlEscape(queryPath) << " in " << htmlEscape(databasePath) << std::endl;
  if (!isRegularFile(queryPath) || !isRegularFile(databasePath)) {
    ConsoleLog << "Cannot open " << htmlEscape(queryPath) << " or " << htmlEscape(databasePath) << std::endl;
    showEmpty(env);
    return;
  }
  // Opened only for the length in the log line; the ranking below works from the paths.
  const FlexVectorTable head(databasePath.c_str(), 0, 1);
  ConsoleLog << "Searching in target database of size " << head.header.length << std::endl;
  DistTable result;
  const int examples[] = {p.ID};
  nearestToExampleIds(result, queryPath, databasePath, examples, lastItemId, 2, true);
  ConsoleLog << "Found " << result.length() << " matches" << std::endl;
  if (result.length() < 1) {
    showEmpty(env);
    return;
  }
  aggregateResults(result, aggregationRequestFor(catalogT), ConsoleLog);

  // Built after aggregation, so the last number is the length of the list that gets stored, not
  // the number of raw matches.
  const std::string description = std::string(feature.vectorFile) + " search (ID=" + std::to_string(p.ID) + ") (" +
                                  std::to_string(result.length()) + ")";
  // The link must be put together before storeResult changes LIST and before HIS is replaced
  // below. It thus carries the list and the history position this search started from, and
  // following it repeats the search from there.
  const std::string link = selfLink(env) + "&OP=" + std::to_string(p.OP) + "&HIS=" + std::to_string(p.HIS) +
                           "&LIST=" + std::to_string(p.LIST) + "&COMB=" + std::to_string(p.COMB) +
                           "&AGGR=" + std::to_string(p.AGGR) + "&R=" + std::to_string(p.R) +
                           "&T=" + std::to_string(p.T) + textParam();
  p.HIS = addHistoryLink(env, link.c_str(), catalogT.historyDir.c_str(), description.c_str());
  if (SearchSession* session = SearchSession::current()) setSessionInt(*session, "HIS", p.HIS, true);
  storeResult(env, catalogT, result);
  ConsoleLog << "Display first " << p.H << " results out of " << result.length() << std::endl;
  readResultIcons(catalogT, env, result, 0, -1);
}

int searchVisualExamples(std::string& description, WebEnv& env, const SearchCatalog& catalogT,
                         const IdTable& positive, const IdTable& negative, DistTable& result) {
  const RequestParams& p = requestParams;
  // Both outputs are cleared first, so that every early return of 0 leaves them empty.
  result.clear();
  description.clear();
  const int positives = positive.length();
  const int negatives = negative.length();
  if (positives + negatives == 0 || p.T != 0) return 0;
  const FeatureListEntry& feature = chosenFeature(env);
  if (p.R == 0) {
    setCartScores(positive, kCartPositive);
    setCartScores(negative, kCartNegative);
    saveCart();
  }
  const std::string path = featureTablePath(catalogT, feature);
  if (!isRegularFile(path)) return 0;
  ConsoleLog << "Querying with " << positives << " positive and " << negatives << " negative example(s) in "
             << htmlEscape(path) << std::endl;

  const TableMgr manager(path.c_str(), 0, 1);
  if (positives > 0) {
    // The fixed 2 stands where searchByFeature passes SAGGR, so the request's SAGGR has no
    // influence on the atom.
    nearestToExamples(manager, result, path, path, positive, 2, false);
    centreDistances(result, -1.0f);
  }
  // Negatives are first ranked like positives, nearest first, and then complemented, so an item
  // close to a negative example ends up with a large distance. With no positives that list is the
  // whole answer; otherwise it is combined with the positive one and centred again, since
  // combining yields new distances.
  if (negatives > 0) {
    DistTable far;
    nearestToExamples(manager, far, path, path, negative, 2, false);
    centreDistances(far, -1.0f);
    complementDistances(far);
    if (positives == 0) {
      result = std::move(far);
    } else {
      combineScoreLists(result, far, lastItemId, false, kCombineIntersection, 4, 1.0f);
      centreDistances(result, -1.0f);
    }
  }
  // Complementing and combining can leave the rows out of order, and callers expect the best match
  // first.
  sortByAscendingDistance(result);

  std::string ids;
  for (int i = 0; i < positives; ++i) {
    ids += std::to_string(positive.idAt(i));
    ids += ", ";
  }
  for (int i = 0; i < negatives; ++i) {
    ids += '-';
    ids += std::to_string(negative.idAt(i));
    ids += ", ";
  }
  // Drops the final ", ". At least one example is certain here because of the early return; with
  // none, the subtraction would wrap around.
  ids.resize(ids.size() - 2);
  // Long id lists are cut at a space, so no id is split, and stay within 50 characters including
  // the dots. Eleven three-digit ids take 53 characters; the search back from index 47 finds the
  // space at 44, which keeps nine ids, the last comma and "...".
  if (ids.size() > 50) {
    for (size_t i = 47; i >= 1; --i) {
      if (ids[i] == ' ') {
        ids = ids.substr(0, i) + "...";
        break;
      }
    }
  }
  description = "Visual search with IDs &quot;" + ids + "&quot; (" + std::to_string(result.length()) + ")";
  // Counts examples, not matches, so a search that ran but found nothing is still told apart from
  // one that did not run.
  return positives + negatives;
}

}  // namespace orlix
