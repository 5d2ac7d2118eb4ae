/*
 * Writes the two pages that show a single item. Both start with assemblePage, turn the request's
 * ID into a number and read that item's icon record; if either step fails, they hold a sentence
 * about the missing item and hand over to the results page before writing markup of their own.
 * Otherwise they write the table cells in order and let helpers fill them from the same icon
 * record. Layout choices come from the global request parameters and display settings.
 */
#include "search/engine/item_pages.h"

#include <sstream>
#include <string>

#include "search/engine/item_view.h"
#include "search/engine/label_search.h"
#include "search/engine/results_page.h"
#include "search/front/catalog_items.h"
#include "search/front/feature_search_box.h"
#include "search/front/icon_records.h"
#include "search/front/item_boxes.h"
#include "search/front/nav_arrows.h"
#include "search/front/page_assembly.h"
#include "search/front/request_params.h"
#include "search/front/video_player.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

bool isSet(int setting) { return setting != 0; }

// The item's labels in three boxes: metadata, then concepts, then (with
// tagging) the user tags.
void printLabelBoxes(const IconTuple& item, WebEnv& env, std::ostream& out) {
  const std::string path = itemLabelFile(prefixR, item.id);
  if (!fileExists(path.c_str())) return;
  LabelTable labels;
  labels.load(path.c_str(), 1, 0);
  ConsoleLog << "Reading " << htmlEscape(path) << " (length=" << labels.length() << ")" << std::endl;
  FacetKindMap kinds;
  // Maps lower-cased facet names to kind words. The compiled lists are read in a fixed order and
  // later entries overwrite earlier ones, so a facet in two lists takes the kind of the later
  // list.
  buildFacetKindMap(env, kinds);
  // One buffer for each box lets the labels come in any order in the file while the boxes keep
  // theirs on the page.
  std::ostringstream concepts;
  std::ostringstream metadata;
  std::ostringstream tags;
  const bool tagging = isSet(displaySettings.TAGGING);
  for (int i = 0; i < labels.length(); ++i) {
    const LabelTuple* label = labels.tupleAt(i);
    // Tuples in the file that carry another item's id are passed over.
    if (label == nullptr || label->id != item.id) continue;
    const auto kind = kinds.find(labelFacet(label->text));
    // A facet that is in no compiled list and is not "tags" has no kind, so its label is left out.
    if (kind == kinds.end()) continue;
    if (kind->second == "classifiers" || kind->second == "clusters") {
      printConceptEntry(concepts, *label, env);
    } else if (kind->second == "metadata" || kind->second == "neardupes") {
      printMetadataEntry(metadata, *label, env);
    } else if (kind->second == "tags" && tagging) {
      printUserTagEntry(tags, *label, env);
    }
  }
  // The closing tags are written here, and only for a box that received an entry; an empty box
  // would otherwise leave stray closing tags in the page.
  if (metadata.tellp() > 0) out << metadata.str() << "</ul></div>\n";
  if (concepts.tellp() > 0) out << concepts.str() << "</ul>\n</div>\n";
  if (tagging && requestParams.T == 0 && tags.tellp() > 0) out << tags.str() << "</ul></div>\n";
}

}  // namespace

// With T at 0 the first cell holds the main view and the feature search, the second the info box
// and the labels. With T set, the feature search moves to the second cell and the info box, labels
// and arrows are left out.
void showItemPage(const SearchCatalog& catalogR, WebEnv& env, std::ostream& out) {
  const RequestParams& p = requestParams;
  assemblePage(env, 0, 0, 1);
  IconTuple item;
  // An id that is no number names no item, not the item it would read as.
  const RequestedItem asked = requestedItem("ID", p.ID);
  // asked.id has to be tested first, as the second operand dereferences it.
  if (!asked.id || !readIconRecord(catalogR.iconTablePath(), *asked.id, item)) {
    holdMissingItemSentence(asked.named, "no item page can be shown");
    storeAndShowResults(env, out);
    return;
  }
  const bool doreziv = isSet(displaySettings.DOREZIV);
  if (!doreziv && p.T == 0) printNavArrows(env, out);
  out << "\n<div class=\"imageDetails\">\n<table><tr><td>\n";
  printItemMainView(catalogR, env, item, out);
  if (!doreziv) out << "<div class=\"clearing\">&nbsp;</div>\n";
  if (p.T != 0) out << "</td><td>\n";
  printFeatureSearchBox(item, env, out);
  if (p.T == 0) {
    out << "</td><td>\n";
    printShotInfo(catalogR, item, "Image", out);
    printLabelBoxes(item, env, out);
  }
  out << "</td></tr></table>\n</div>\n";
}

// Uses the same lookup and fallback as showItemPage, but here the arrows depend on R instead of T,
// and no labels are printed.
void showItemDetails(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out) {
  const RequestParams& p = requestParams;
  assemblePage(env, 0, 0, 1);
  IconTuple item;
  // An id that is no number names no item, not the item it would read as.
  const RequestedItem asked = requestedItem("ID", p.ID);
  if (!asked.id || !readIconRecord(catalogT.iconTablePath(), *asked.id, item)) {
    holdMissingItemSentence(asked.named, "no item page can be shown");
    storeAndShowResults(env, out);
    return;
  }
  out << "<table><td>";
  if (p.R == 0) printNavArrows(env, out);
  out << "\n<div class=\"imageDetails\">\n<table><tr><td>\n";
  printVideoPlayer(item, catalogT, env, out);
  printFeatureSearchBox(item, env, out);
  out << "</td><td>\n";
  printShotInfo(catalogT, item, "Video", out);
  out << "</td></tr></table>\n</div>\n</table>";
}

}  // namespace orlix
