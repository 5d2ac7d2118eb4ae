#include "search/engine/cart.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/compiler_warnings.h"
#include "platform/file_system.h"
#include "search/engine/finish_search.h"
#include "search/engine/list_display.h"
#include "search/engine/list_files.h"
#include "search/engine/result_aggregation.h"
#include "search/engine/results_page.h"
#include "search/front/catalog_items.h"
#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "tables/dist_table.h"
#include "tables/table_mgr.h"

namespace orlix {
namespace {

// Whether the list file at path holds the items of list in its order with
// its scores, to the bit.
bool holdsExactly(const std::string& path, const DistTable& list) {
  FileStatus status;
  if (!statPath(path.c_str(), &status) || status.kind != FileKind::kRegular) return false;
  TableMgr loaded(path.c_str(), 1, 1);
  if (!loaded.table || std::strcmp(loaded.table->typeName(), "DistTable") != 0) return false;
  const auto& held = static_cast<const DistTable&>(*loaded.table);
  if (held.length() != list.length()) return false;
  for (int i = 0; i < list.length(); ++i) {
    if (held.idAt(i) != list.idAt(i) ||
        std::bit_cast<uint32_t>(held.distanceAt(i)) != std::bit_cast<uint32_t>(list.distanceAt(i))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void setCartScores(const IdTable& ids, float score) {
  for (int i = 0; i < ids.length(); ++i) Cart[ids.idAt(i)] = score;
}

void saveCart() { saveCartToSession("CART"); }

void markCart() {
  setCartScores(positiveExamples, kCartPositive);
  setCartScores(negativeExamples, kCartNegative);
  setCartScores(neutralExamples, kCartNeutral);
  saveCart();
}

void manageCart(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out) {
  RequestParams& p = requestParams;
  if (p.LM == 4) {
    ConsoleLog << "Clearing results..." << std::endl;
    Cart.clear();
    p.TEXT.clear();
    ORLIX_STRING_RESTRICT_BEGIN
    p.TERMS = " ";
    ORLIX_STRING_RESTRICT_END
    setSessionString("TERMS", " ", false);
    saveCart();
    displayResultList(env, catalogR, out);
    return;
  }
  if (p.T != 0) {
    ConsoleLog << "Cannot display or manipulate saved items list from current view (incompatible IDs)... Please "
                  "switch to an alternate view."
               << std::endl;
    displayResultList(env, catalogR, out);
    return;
  }
  // A session may hold items the catalog no longer has (or never had): they
  // leave the cart instead of entering the list.
  const size_t held = Cart.size();
  std::erase_if(Cart, [](const auto& entry) {
    if (isCatalogItem(entry.first, lastItemId)) return false;
    holdMissingItemSentence(std::to_string(entry.first), "it was taken out of the cart");
    return true;
  });
  if (Cart.size() != held) saveCart();
  DistTable list(static_cast<int>(Cart.size()));
  int i = 0;
  for (const auto& [id, score] : Cart) list.setEntry(i++, id, score);
  if (list.length() > 0) list.sortByDistance(false);

  if (p.LM == 2 || p.LM == 1) ConsoleLog << "Viewing results..." << std::endl;
  if (p.LM == 3 && list.length() == 0) {
    // Nothing to aggregate: the list stays as it was, and the page says why
    // rather than showing an empty result as if one had been made.
    PageBuffer::instance()->holdMessage("<p class=\"fontNOK\">The cart is empty, so nothing was aggregated.</p>\n");
    displayResultList(env, catalogR, out);
    return;
  }
  if (p.LM != 3 && list.length() == 0) {
    // An empty view would take the place of the visitor's list.
    PageBuffer::instance()->holdMessage("<p class=\"fontNOK\">The cart is empty, so the list is unchanged.</p>\n");
    displayResultList(env, catalogR, out);
    return;
  }
  if (p.LM == 3) {
    ConsoleLog << "Aggregating results..." << std::endl;
    aggregateResults(list, aggregationRequestFor(catalogT), ConsoleLog);
  }
  if (p.LM == 1) p.SEL = 4;

  setRememberedInt("S", p.S, 0);
  setRememberedInt("T", p.T, 0);
  // A view of the cart as the current list holds it already (the same view
  // asked again) is shown from that list: a copy under a new number would
  // only be another name for it.
  if (p.LM != 3 && holdsExactly(listFilePath(catalogT.listsDir, p.LIST), list)) {
    readResultIcons(catalogT, env, list, 0, -1);
    return;
  }
  const int number = claimNewList(catalogT, env);
  if (number < 0 || !writeResultList(list, catalogT.listsDir, number)) {
    ConsoleLog << "WARNING: could not store the result list" << std::endl;
  }
  readResultIcons(catalogT, env, list, 0, -1);
}

}  // namespace orlix
