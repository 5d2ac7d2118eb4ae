/*
 * Builds the head of a page piece by piece in one string stream and puts each piece into the
 * shared page buffer by placeholder name. assemblePage relies on nesting: two of the blocks it
 * inserts contain further placeholders that later fills replace, so an outer block has to go in
 * before its inner ones. Request and display settings come from globals and decide which pieces
 * have text; a piece without text is still filled, so that its placeholder disappears. The select
 * boxes go through the same stream and use env.compiledList as a scratch area.
 */
#include "search/front/page_assembly.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "search/front/cart_box.h"
#include "search/front/catalog_globals.h"
#include "search/front/feature_list.h"
#include "search/front/page_buffer.h"
#include "search/front/page_links.h"
#include "search/front/pagination.h"
#include "search/front/prefs_table.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/tab_bar.h"

namespace orlix {

namespace {

constexpr int kGroupsKind = 8;

bool isSet(int setting) { return setting != 0; }

// Returns the start of an onchange handler with its JavaScript string still open: the caller
// appends further arguments, closes the quote and adds the chosen value.
std::string boxHandlerStart(const WebEnv& env) {
  const RequestParams& p = requestParams;
  return "location='" + selfLinkJs(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) +
         textParam() + "&R=" + std::to_string(linkR) + "&T=" + std::to_string(p.T);
}

void writeModeOption(std::ostream& out, int current, int value, const char* label) {
  out << "\t<option " << (current == value ? "selected=\"selected\" " : "") << "value=\"" << value << "\">" << label
      << "</option>" << std::endl;
}

// Fills the placeholder with the block's text and empties the block.
void fill(PageBuffer* page, const char* name, std::ostringstream& block) {
  page->fillPlaceholder(name, block.str());
  block.str(std::string());
  // str() replaces just the characters; clear() resets the state flags, so a failed write in one
  // block does not silence the blocks after it.
  block.clear();
}

}  // namespace

bool isResultOperation(int op) {
  switch (op) {
    case 2: case 3: case 4: case 6: case 8: case 15: case 21: case 22: case 30: case 31:
    case 32: case 35: case 43: case 47: case 48: case 50: case 51: case 52: case 53: case 55:
      return true;
    default:
      return false;
  }
}

bool isListOperation(int op) { return op == 3 || op == 4 || op == 8 || op == 47; }

void assemblePage(WebEnv& env, int64_t start, int64_t total, int full) {
  const RequestParams& p = requestParams;
  const DisplaySettings& s = displaySettings;
  PageBuffer* page = PageBuffer::instance();
  // A grouped list counts as a list page even without hits: OP 4 with total 0 and GRP 2 gives
  // true, with GRP -1 it gives false.
  const bool listPage = isListOperation(p.OP) && (total > 0 || p.GRP > -1);
  std::ostringstream block;

  printTabBar(env, block);
  fill(page, "TABS_NAV", block);

  // This frame brings {HISTORY} and {SHOPPINGCARTBOX} into the page text, so it must be inserted
  // before those two are filled. When it is left out, their fills simply find nothing, unless the
  // template names them itself.
  if (listPage || (isSet(s.VIEWOPS) && p.OP != 22)) {
    block << "<div id=\"history\">" << std::endl
          << "<div class=\"history\">{HISTORY}&nbsp;</div>" << std::endl
          << "<div class=\"shoppingCart\">{SHOPPINGCARTBOX}&nbsp;</div>" << std::endl
          << "</div>" << std::endl;
  }
  fill(page, "HISTORY_AND_SHOPPINGCART", block);

  // The history line is made of links this program wrote; it is rebuilt with
  // every address and label escaped again.
  if (listPage) block << sanitizeHistoryLine(env.historyLine);
  fill(page, "HISTORY", block);

  if (isSet(s.DOREZIV) && listPage) block << "<div id=\"searchColumn\">\n" << std::endl;
  fill(page, "SEARCH_COLUMN", block);

  // The short way out, taken for example by OP 54, which isResultOperation does not list. The
  // block is empty at this point, so both fills erase their placeholders, and the five names
  // nested in PREFSBLOCK never enter the text.
  if (full == 0 || !isResultOperation(p.OP)) {
    fill(page, "PREFSBLOCK", block);
    fill(page, "SHOPPINGCARTBOX", block);
    page->flush();
    return;
  }

  if (isSet(s.VIEWOPS) && p.OP != 22 && p.OP != 55) printCartBox(env, block);
  fill(page, "SHOPPINGCARTBOX", block);

  const bool notFileOrItem = p.OP != 22 && p.OP != 50;
  const bool modeBoxes = isSet(s.COMBINATION_BOX) || isSet(s.AGGREGATION_BOX) || isSet(s.SIMILARITY_BOX);
  // The frame is written as soon as one of its inner blocks may be wanted; the fills below then
  // replace or erase its five placeholders. For OP 50 just the arrows can open it, since the other
  // conditions exclude that value.
  if ((isSet(s.VISUALIZATION_BUT) && p.OP == 55) || (isSet(s.GROUP_BY_BOX) && notFileOrItem) ||
      (modeBoxes && notFileOrItem) || (!isSet(s.DOREZIV) && isSet(s.ARROWS)) || (isSet(s.VIEWOPS) && p.OP != 50)) {
    block << "<div class=\"prefs\">" << std::endl
          << "{VISOPSBAR}" << std::endl
          << "{VIEWOPSBAR}" << std::endl
          << "{NAVARROWS}" << std::endl
          << "<div class=\"clearLeft\">&nbsp;</div>" << std::endl
          << "{GROUPBOX}" << std::endl
          << "{SEARCHMODEBOX}" << std::endl
          << "</div>" << std::endl;
  }
  fill(page, "PREFSBLOCK", block);

  if (isSet(s.VISUALIZATION_BUT) && p.OP == 55) {
    printFacetSelectBox("box4", env, block, kGroupsKind, 55, p.VIS1, "VIS1", "visBox1", "Visualize Primary Facet", "",
                        nullptr);
    printFacetSelectBox("box4", env, block, kGroupsKind, 55, p.VIS2, "VIS2", "visBox2", "Visualize Secondary Facet",
                        "", nullptr);
    // Labels and values run in parallel, and the 3 here and the 11 below are the array lengths
    // passed along with them. A new entry needs both arrays and the count changed together.
    const char* scoring[] = {"Frequency", "Significance", "Significance & Reliability"};
    const int scoringValues[] = {0, 1, 2};
    printVisSelectBox(block, "visBox4", "VISTYPE", env, 3, scoring, scoringValues, p.VISTYPE, "Scoring Method",
                      nullptr, nullptr);
    const int maxValues[] = {1, 2, 3, 4, 5, 10, 20, 30, 40, 50, 100};
    const char* maxLabels[] = {"1", "2", "3", "4", "5", "10", "20", "30", "40", "50", "100"};
    printVisSelectBox(block, "visBox5", "VISMAX", env, 11, maxLabels, maxValues, p.VISMAX, "Display All Categories",
                      "Top ", " Most Significant");
  }
  fill(page, "VISOPSBAR", block);

  if (isSet(s.GROUP_BY_BOX) && notFileOrItem && p.OP != 55) {
    // With T other than 0, kind -1 loads no list and the box shows its single "disabled" option.
    // The active box appends SEL=0 to the address, so a new grouping does not carry over the old
    // SEL.
    if (p.T == 0) {
      printFacetSelectBox("box3", env, block, kGroupsKind, 4, p.GRP, "GRP", "groupBox", "Ungrouped", "Group by ",
                          "&SEL=0");
    } else {
      printFacetSelectBox("box3", env, block, -1, 4, p.GRP, "GRP", "groupBox", "Group by (disabled)", "Group by ",
                          nullptr);
    }
  }
  fill(page, "GROUPBOX", block);

  if (modeBoxes && notFileOrItem && p.OP != 55) printSearchModeBoxes(env, block);
  fill(page, "SEARCHMODEBOX", block);

  // DOREZIV is 0 on this path, so paginateResults takes its table layout with the two arrows.
  if (!isSet(s.DOREZIV) && isSet(s.ARROWS) && p.OP != 55) paginateResults(env, start, total, block);
  fill(page, "NAVARROWS", block);

  if (isSet(s.VIEWOPS) && p.OP != 50 && p.OP != 55) printPrefsTable(static_cast<int>(start), env, block);
  fill(page, "VIEWOPSBAR", block);

  page->flush();
}

// Clears env.compiledList before and after use, so a caller must not expect its earlier content to
// survive. A kind outside 0 to kMaxCompiledKind loads nothing and leaves just the first option.
// With an empty name the function returns after the load, writing no markup and skipping the final
// clearing.
std::ostream& printFacetSelectBox(const char* boxClass, WebEnv& env, std::ostream& out, int kind, int op,
                                  int current, const char* name, const char* id, const char* firstLabel,
                                  const char* prefix, const char* extra) {
  env.compiledList.count = 0;
  env.compiledList.entries.clear();
  if (kind >= 0 && kind <= WebEnv::kMaxCompiledKind) env.loadCompiledList(kind);
  if (name == nullptr || name[0] == '\0') return out;

  if (boxClass != nullptr && boxClass[0] != '\0') {
    out << "<div class=\"" << attr(boxClass) << "\">" << std::endl;
  } else {
    out << "<div>" << std::endl;
  }
  out << "\n<select ";
  // The id argument becomes the select's name attribute, while the name argument goes into the
  // address that the handler builds.
  if (id != nullptr && id[0] != '\0') out << "name=\"" << attr(id) << "\" ";
  // With op 4, name GRP and extra "&SEL=0", choosing the entry at index 2 loads an address ending
  // in &OP=4&GRP=2&SEL=0.
  out << "onChange=\"" << boxHandlerStart(env) << "&OP=" << op << "&" << jsAttr(urlArg(name))
      << "=' + this.options[this.selectedIndex].value + '" << (extra != nullptr ? jsAttr(extra) : "") << "';\">\n";
  if (firstLabel != nullptr && firstLabel[0] != '\0') {
    out << "\t<option " << (current == -1 ? "selected=\"selected\" " : "") << "value=\"-1\">" << text(firstLabel)
        << "</option>\n";
  }
  // The last entry of the groups list is offered for GRP alone: with 5 entries GRP gets the values
  // 0 to 4, VIS1 and VIS2 get 0 to 3. The loop also checks the vector's size, because count is a
  // separate field.
  int offered = env.compiledList.count;
  if (kind == kGroupsKind && std::string(name) != "GRP" && offered > 0) --offered;
  for (int k = 0; k < offered && k < static_cast<int>(env.compiledList.entries.size()); ++k) {
    out << "\t<option " << (current == k ? "selected=\"selected\" " : "") << "value=\"" << k << "\">"
        << text(prefix != nullptr ? prefix : "") << text(env.compiledList.entries[k].description) << "</option>\n";
  }
  out << "</select></div>\n";
  env.compiledList.count = 0;
  env.compiledList.entries.clear();
  return out;
}

// A combination or aggregation box whose setting is off, or any request with T other than 0, gets
// a one-option "disabled" box instead of a gap; the similarity box is left out altogether. The
// function can change requestParams.CBQ.
std::ostream& printSearchModeBoxes(WebEnv& env, std::ostream& out) {
  RequestParams& p = requestParams;
  const DisplaySettings& s = displaySettings;
  const bool doreziv = isSet(s.DOREZIV);

  if (isSet(s.COMBINATION_BOX) && p.T == 0) {
    out << "<div class=\"box3\">" << std::endl;
    if (!doreziv) out << "Combination:" << std::endl;
    out << "<select onchange=\"" << boxHandlerStart(env) << "&OP=4&X=1&COMB='+this.options[this.selectedIndex].value;\">"
        << std::endl;
    // With DOREZIV set there is no caption before the box, so the first option carries the
    // caption's word in place of "None".
    writeModeOption(out, p.COMB, 1, doreziv ? "Combination" : "None");
    writeModeOption(out, p.COMB, 2, "Intersection");
    writeModeOption(out, p.COMB, 3, "Union");
    out << "</select></div>" << std::endl;
  } else {
    printFacetSelectBox("box3", env, out, -1, 4, -1, "Dummy", "groupBox", "Combination (disabled)", "", nullptr);
  }

  if (isSet(s.AGGREGATION_BOX) && p.T == 0) {
    out << "<div class=\"box3\">" << std::endl;
    if (!doreziv) out << "Aggregation:" << std::endl;
    // The choice is sent twice, so both parameters change together: picking Max sends AGGR=3 and
    // SAGGR=3.
    out << "<select onchange=\"" << boxHandlerStart(env)
        << "&OP=4&X=1&AGGR='+this.options[this.selectedIndex].value+'&SAGGR='+this.options[this.selectedIndex].value;\">"
        << std::endl;
    // The values are the numbers sent in AGGR, not positions, so options may be reordered but not
    // renumbered by their place in the list.
    writeModeOption(out, p.AGGR, 4, doreziv ? "Aggregation" : "Avg");
    writeModeOption(out, p.AGGR, 2, "Min");
    writeModeOption(out, p.AGGR, 3, "Max");
    writeModeOption(out, p.AGGR, 1, "Sum");
    writeModeOption(out, p.AGGR, 6, "Product");
    writeModeOption(out, p.AGGR, 10, "Prepend");
    writeModeOption(out, p.AGGR, 11, "Append");
    writeModeOption(out, p.AGGR, 7, "A");
    writeModeOption(out, p.AGGR, 8, "B");
    out << "</select></div>" << std::endl;
  } else {
    printFacetSelectBox("box3", env, out, -1, 4, -1, "Dummy", "groupBox", "Aggregation (disabled)", "", nullptr);
  }

  // A count of 0 stands for "not read yet", so a list that turns out empty is read again at the
  // next call. The read happens whether or not the similarity box is enabled.
  if (env.featureList.count == 0) readFeatureList(env.featureList);
  if (isSet(s.SIMILARITY_BOX) && env.featureList.count > 0) {
    // A CBQ of 0 is replaced in the global request by the first feature's id, so the box marks
    // that entry and code running later sees the same choice. The count check above guards the
    // access to entries[0].
    if (p.CBQ == 0) p.CBQ = env.featureList.entries[0].id;
    out << "<div class=\"box3\">" << std::endl;
    if (!doreziv) out << "Similarity:" << std::endl;
    out << "<select onchange=\"" << boxHandlerStart(env) << "&OP=4&X=1&CBQ='+this.options[this.selectedIndex].value;\">"
        << std::endl;
    for (int i = 0; i < env.featureList.count && i < static_cast<int>(env.featureList.entries.size()); ++i) {
      const FeatureListEntry& feature = env.featureList.entries[i];
      out << "\t<option " << (p.CBQ == feature.id ? "selected=\"selected\" " : "") << "value=\"" << feature.id
          << "\">" << text(feature.description) << "</option>" << std::endl;
    }
    out << "</select></div>" << std::endl;
  }
  return out;
}

}  // namespace orlix
