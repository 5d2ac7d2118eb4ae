// Skelda06, the search program of a catalog: run by the web server once per
// request in the catalog's CGI directory. The operation table below is the
// one place that maps request codes (OP) to operations; an operation whose
// handler is not in yet answers with the header and footer templates.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "search/engine/boolean_query.h"
#include "search/engine/cart.h"
#include "search/engine/classifier_models.h"
#include "search/engine/external_commands.h"
#include "search/engine/facet_labels.h"
#include "search/engine/facet_visualization.h"
#include "search/engine/illustration.h"
#include "search/engine/item_pages.h"
#include "search/engine/list_display.h"
#include "search/engine/list_editing.h"
#include "search/engine/random_retrieval.h"
#include "search/engine/related_items.h"
#include "search/engine/relevance_feedback.h"
#include "search/engine/result_aggregation.h"
#include "search/engine/run_export.h"
#include "search/engine/saved_lists.h"
#include "search/engine/search_forms.h"
#include "search/engine/taxonomy_page.h"
#include "search/engine/text_searches.h"
#include "search/engine/user_tags.h"
#include "search/engine/visual_search.h"
#include "search/front/catalog_globals.h"
#include "search/front/catalog_items.h"
#include "search/front/request_params.h"
#include "search/front/search_main.h"
#include "search/front/search_session.h"
#include "search/front/tab_bar.h"

namespace orlix {
namespace {

void randomPage(OpContext& context) { randomRetrieval(catalogT, context.env, -1); }
void randomTwenty(OpContext& context) { randomRetrieval(catalogT, context.env, 20); }
void resultList(OpContext& context) { displayResultList(context.env, catalogR, context.page); }
void itemDetails(OpContext& context) { showItemDetails(catalogT, context.env, context.page); }
void advancedForm(OpContext& context) { showAdvancedSearchForm(context.env, context.page); }
void resultsFile(OpContext& context) { displayResultsFile(catalogT, context.env, context.page); }
void textForms(OpContext& context) { showTextSearchForm(context.env, context.page); }
void help(OpContext& context) { showHelp(context.env, context.page); }
void itemPage(OpContext& context) { showItemPage(catalogR, context.env, context.page); }
void illustration(OpContext& context) { illustrateQuery(requestParams.TEXT, context.env, catalogT, context.page); }
void labelSearch(OpContext& context) { semanticSearch(context.env, catalogT, requestParams.TEXT); }
void weighted(OpContext& context) { weightedSearch(context.env, catalogT); }
void keywords(OpContext& context) { searchKeywords(catalogT, context.env, requestParams.TEXT, context.page); }
void booleanQuery(OpContext& context) { runBooleanQuery(context.env, requestParams.TEXT, catalogT); }
void expansion(OpContext& context) { runQuestionQuery(context.env, requestParams.TEXT, catalogT); }
void related(OpContext& context) { searchRelated(context.env, catalogT); }
void exampleSearch(OpContext& context) { searchByExample(context.env, catalogR, catalogT); }
void featureSearch(OpContext& context) { searchByFeature(context.env, catalogR, catalogT); }
void feedback(OpContext& context) { runRelevanceFeedback(context.env, catalogT, kCommandTimeoutMs); }
void facetLabels(OpContext& context) { browseFacetLabels(catalogT, context.env, context.page); }
void classifierModels(OpContext& context) { showClassifierModels(context.env, context.page); }
void runExport(OpContext& context) { exportSearchRun(catalogT, context.env, context.page); }
void listEdit(OpContext& context) { editResultList(catalogT, context.env, context.page); }
void savedList(OpContext& context) { saveResultList(catalogT, requestParams.TEXT, context.env, context.page); }
void finalizedList(OpContext& context) { finalizeResults(context.env, requestParams.TEXT, catalogT, context.page); }
void cart(OpContext& context) { manageCart(catalogT, context.env, context.page); }

// How each operation uses the request's list (OpEntry::listUse); an
// operation without one answers anew and never reads it: random retrieval
// that draws a sample, the searches that do not join the list, the forms,
// help, facet, model and taxonomy pages, an illustration, keyword matches,
// and a finalised results file shown as a list of its own.
constexpr ListUse pageOfList() { return ListUse::kPageOfList; }
constexpr ListUse worksOnList() { return ListUse::kWorksOn; }
// The item pages' arrows lead back through the list.
constexpr ListUse besideItsAnswer() { return ListUse::kBeside; }
// A search joins its result with the list unless COMB only copies it; a
// combination the session keeps from an earlier page, not one this request
// chose, joins only a list still kept.
ListUse joinsList() {
  if (requestParams.COMB == kCombineCopy) return ListUse::kNone;
  return getRequestValue("COMB").empty() ? ListUse::kJoinsIfKept : ListUse::kWorksOn;
}
// Random retrieval with X 1 shows the list instead of drawing a sample.
ListUse drawsOrShowsList() { return requestParams.X == 1 ? ListUse::kBeside : ListUse::kNone; }
// Saving the list and joining a stored list with it work on it; a recall
// makes a new list of the stored one and a delete shows the stored lists;
// an unknown mode shows the list.
ListUse savesOrJoinsList() {
  const int mode = requestParams.LM;
  if (mode == 1 || mode == 3) return ListUse::kWorksOn;
  return mode == 2 || mode == 4 ? ListUse::kNone : ListUse::kBeside;
}
// The same for finalised lists, but that a delete shows the list after.
ListUse finalizesOrJoinsList() {
  const int mode = requestParams.QM;
  if (mode == 1 || mode == 3) return ListUse::kWorksOn;
  return mode == 2 ? ListUse::kNone : ListUse::kBeside;
}
// The cart joined with the list works on it; a view of a cart that holds
// items shows the cart alone, while clearing it, an empty cart or another
// view of the catalog shows the list.
ListUse cartJoinsList() {
  const RequestParams& p = requestParams;
  if (p.LM == 3) return ListUse::kWorksOn;
  return p.LM == 4 || p.T != 0 || Cart.empty() ? ListUse::kBeside : ListUse::kNone;
}

constexpr OpEntry kOperations[] = {
    {2, "searchByExample", exampleSearch, joinsList},
    {3, "randomRetrieval", randomPage, drawsOrShowsList},
    // Another list in place of the one named would read as that one.
    {4, "displayResultList", resultList, pageOfList},
    {8, "semanticSearch", labelSearch, joinsList},
    {9, "browseFacetLabels", facetLabels},
    {10, "showClassifierModels", classifierModels},
    {15, "exportSearchRun", runExport, worksOnList},
    {19, "showItemDetails", itemDetails, besideItsAnswer},
    {20, "showAdvancedSearchForm", advancedForm},
    {21, "weightedSearch", weighted, joinsList},
    {22, "displayResultsFile", resultsFile},
    {24, "showTextSearchForm", textForms},
    {30, "searchByFeature", featureSearch, joinsList},
    {31, "editResultList", listEdit, pageOfList},
    {32, "saveResultList", savedList, savesOrJoinsList},
    {35, "runRelevanceFeedback", feedback, joinsList},
    {39, "showHelp", help},
    {42, "searchKeywords", keywords},
    {43, "finalizeResults", finalizedList, finalizesOrJoinsList},
    {47, "runBooleanQuery", booleanQuery, joinsList},
    {48, "expandQuery", expansion, joinsList},
    {50, "showItemPage", itemPage, besideItsAnswer},
    {51, "manageCart", cart, cartJoinsList},
    {52, "illustrateQuery", illustration},
    {53, "searchRelated", related, joinsList},
    {54, "showTaxonomyPage", showTaxonomyOperation},
    {55, "visualizeFacets", visualizeFacetsOperation},
};

// Random retrieval of 20 items: every other code, and code 2 with M set.
constexpr OpEntry kOtherwise{-1, "randomRetrieval(20)", randomTwenty, drawsOrShowsList};

// Tags the items the request names with its TAG values (TA 1 adds, 2
// removes) and writes the report line into the page.
void runTagging(OpContext& context) {
  TaggingStepInput input;
  // A NUL byte in a tag is refused as every control character is, not
  // stored as the blank other values read it as.
  input.tagValues = getAllRequestValuesAsSent("TAG");
  // Only this request's own ED (or its tagging button) tags a page or the
  // selection: the session remembers ED, and a remembered one would turn an
  // item's tag into a page's.
  const std::string& selop = requestParams.SELOP;
  const bool tagButton = selop == buttonLabels[kButtonTagSelected] || selop == buttonLabels[kButtonTagPage];
  input.ed = tagButton || !getRequestValue("ED").empty() ? requestParams.ED : 0;
  for (int i = 0; i < positiveExamples.length(); ++i) input.positiveExamples.push_back(positiveExamples.idAt(i));
  input.listFile = listFilePath(catalogT.listsDir, requestParams.LIST);
  input.pageStart = requestParams.S;
  input.hitsPerPage = requestParams.H;
  for (const std::string& text : getAllRequestValues("tagids")) {
    const std::optional<int> id = parseItemId(text);
    if (id) {
      input.tagIds.push_back(*id);
    } else {
      // Read as a number it would tag some other item.
      holdMissingItemSentence(text, "it was not tagged");
    }
  }
  input.grp = requestParams.GRP;

  TagContext tagContext;
  tagContext.lastItemId = lastItemId;
  tagContext.mode = requestParams.TA;
  tagContext.page = &context.page;
  context.env.tagRequest.mode = requestParams.TA;
  runTaggingStep(input, context.env.tagRequest, tagContext);
  requestParams.ED = input.ed;
}

}  // namespace
}  // namespace orlix

int main(int argc, char** argv) {
  orlix::SearchProgram program;
  program.operations = orlix::kOperations;
  program.otherwise = orlix::kOtherwise;
  program.banner = orlix::printBanner;
  program.tagging = orlix::runTagging;
  return orlix::runSearchProgram(argc, argv, program, stdout, stderr);
}
