/*
 * Turns the request's item ID into the path of that item's label file, keeps the labels whose
 * facet kind qualifies, and searches the catalog for them. The request parameters, positive
 * examples, cart and suggested concepts are shared globals that this search updates on the way.
 * They are changed only once the label file is known to exist.
 */
#include "search/engine/related_items.h"

#include <iostream>
#include <string>

#include "platform/utf8_text.h"
#include "platform/file_system.h"
#include "search/engine/finish_search.h"
#include "search/engine/label_search.h"
#include "search/front/catalog_items.h"
#include "search/front/page_assembly.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "tables/html_escape.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

// Gives the part before "@" in lower case, as the key for the facet kind look-up: "Tags@Boat"
// gives "tags". A label without "@" is taken whole.
std::string lowerFacet(const char* label) {
  std::string facet(label);
  facet = facet.substr(0, facet.find('@'));
  for (char& c : facet) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return facet;
}

}  // namespace

void searchRelated(WebEnv& env, const SearchCatalog& catalog) {
  RequestParams& p = requestParams;
  if (p.T != 0) return;
  const RequestedItem asked = requestedItem("ID", p.ID);
  const std::string path = asked.id ? prefixR + itemLabelFilePath(*asked.id) : std::string();
  FileStatus status;
  // The empty path of an ID that was not taken is tested first, and status is read only after
  // statPath succeeded.
  if (path.empty() || !statPath(path.c_str(), &status) || status.kind != FileKind::kRegular) {
    // Nothing is marked or put in the cart for an item that is not there.
    assemblePage(env, 0, 0, 0);
    std::cout << missingItemSentence(asked.named, "no related items can be shown") << std::flush;
    return;
  }
  if (p.R == 0) {
    positiveExamples.catTuple(IdTuple(p.ID));
    Cart[p.ID] = 0.0f;
    saveCartToSession("CART");
  }
  const LabelTable itemLabels(path.c_str(), 1, 0);
  ConsoleLog << "Reading " << htmlEscape(path) << " (length=" << itemLabels.length() << ")" << std::endl;

  FacetKindMap kinds;
  buildFacetKindMap(env, kinds);
  LabelTable related;
  for (int i = 0; i < itemLabels.length(); ++i) {
    const LabelTuple& label = *itemLabels.tupleAt(i);
    const auto kind = kinds.find(lowerFacet(label.label()));
    if (kind == kinds.end()) continue;
    if (kind->second == "classifiers" || kind->second == "neardupes" || kind->second == "tags") {
      related.catTuple(label);
    }
  }
  // Sorted before the copy, so that suggestedConcepts takes over the same order.
  related.sortByScore();
  suggestedConcepts = related;

  std::string title;
  DistTable result;
  searchLabels(title, related, searchContextFor(catalog), result, related, -1, kRelatedMinWeight, kRelatedMinWeight,
               false);
  std::string query;
  for (int i = 0; i < related.length(); ++i) query += std::string(" ") + related.tupleAt(i)->label();
  // Only the request's TEXT is cut to its budget; finishSearch gets the whole query.
  p.TEXT = std::string(cutToGraphemeBudget(query, RequestParams::kTextSize));
  finishSearch(env, result, catalog, title, query);
}

}  // namespace orlix
