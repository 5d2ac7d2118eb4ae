/*
 * Writes whole HTML pages to the caller's stream, each begun by assemblePage, so the page's own
 * output comes before the first table or form tag. The forms post to the address formAction builds
 * from the shared requestParams, and the OP number in it tells the text forms apart, since they
 * all send their words as TEXT. The weighted form instead sends one pair of fields per row, W0 and
 * L0 up to W3 and L3. The help page mixes C++ and C output and depends on the order of its
 * flushes.
 */
#include "search/engine/search_forms.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "search/front/feature_list.h"
#include "search/front/page_assembly.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"
#include "tables/label_file_name.h"
#include "tables/label_table.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

constexpr const char* kLabelList = "db/labels/labellist.tdb";
// The row number becomes part of the field names W0 to W3 and L0 to L3, so whatever reads the
// posted form has to expect the same number of rows.
constexpr int kWeightRows = 4;

std::string formAction(const WebEnv& env, int op) {
  const RequestParams& p = requestParams;
  // Every piece is appended with "&", so the text from selfLinkAttr must already have opened the
  // query string.
  return selfLinkAttr(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) + "&OP=" +
         std::to_string(op);
}

// Width 3, precision 3: 1 is written "  1".
std::string weightText(double weight) {
  char text[32];
  // The 3 is a minimum width and the other 3 counts significant digits: 0.5 gives "0.5", 0 gives "
  // 0" and -0.1 gives the four characters "-0.1".
  std::snprintf(text, sizeof text, "%3.3g", weight);
  return text;
}

// The text search forms are tables of one look, each inside its own form: a
// form may not sit between the rows and cells of a table (browsers move it
// out, and its fields then post with the first form of the page).
constexpr const char* kTextFormTable = "<table border=\"1\" width=\"700\" cellpadding=\"8\" cellspacing=\"4\">\n";

void printOneTextForm(std::ostream& out, const std::string& action, const char* title) {
  out << "<form method=\"post\" action=\"" << action << "\">" << kTextFormTable << "  <tr>\n"
      << "    <td align=\"center\" rowspan=\"1\">" << title << "</td>\n"
      << "    <td align=\"center\">Search string:</td>\n"
      << "    <td align=\"center\"><textarea name=\"TEXT\" rows=\"3\" cols=\"36\"></textarea></td>\n"
      << "    <td align=\"center\" rowspan=\"1\"><input type=\"submit\" value=\"Submit\"></td>\n"
      << "  </tr>\n</table></form>\n";
}

}  // namespace


void showTextSearchForm(WebEnv& env, std::ostream& out) {
  const DisplaySettings& s = displaySettings;
  assemblePage(env, 0, 0, 1);
  out << kTextFormTable << "  <tr>\n"
      << "  <td align=\"center\" colspan=\"4\">Please enter your text search below:<br></td>\n"
      << "  </tr>\n</table>\n"
      << "<form method=\"post\" action=\"" << formAction(env, 42) << "\">" << kTextFormTable << "  <tr>\n"
      << "    <td align=\"center\" rowspan=\"2\">Keyword search</td>\n"
      << "    <td align=\"center\">Search string:</td>\n"
      << "    <td align=\"center\"><textarea name=\"TEXT\" rows=\"1\" cols=\"36\"></textarea></td>\n"
      << "    <td align=\"center\" rowspan=\"2\"><input type=\"submit\" value=\"Submit\"></td>\n"
      << "  </tr>\n"
      << "  <tr>\n"
      << "    <td align=\"center\">Method:</td>\n"
      << "    <td align=\"center\">\n"
      << "      <table><tr>\n"
      << "        <td><input type=\"RADIO\" name=\"SS\" value=\"" << 0 << "\">Exact Match</td>\n"
      << "        <td width=\"16\"></td>\n"
      << "        <td><input type=\"RADIO\" name=\"SS\" value=\"" << 2 << "\" checked>Substring Match</td>\n"
      << "      </tr></table>\n"
      << "    </td>\n"
      << "  </tr>\n"
      << "</table></form>\n";
  if (s.hasZevoVodovi != 0) printOneTextForm(out, formAction(env, 47), "Semantic search");
  // One form serves both commands, so it appears once even when both are set.
  if (s.hasQaSearch != 0 || s.hasRfSearch != 0) printOneTextForm(out, formAction(env, 48), "Query Expansion");
}

void showAdvancedSearchForm(WebEnv& env, std::ostream& out) {
  assemblePage(env, 0, 0, 1);
  out << "<table><td valign=\"top\">"
      << "<center><table border=\"0\" width=\"650\"><td align=\"center\" valign=\"top\">"
      << "<form method=\"post\" action=\"" << formAction(env, 21) << "\">"
      << "<table border=\"0\" cellpadding=\"8\" cellspacing=\"8\">"
      << "<th></th><th>Weight</th><th></th><th>Model</th><th></th><tr>"
      << "<td align=\"center\">=</td>";
  if (!fileExists(kLabelList)) return;
  LabelTable labels;
  labels.load(kLabelList, 1, 0);
  // The label options are the same in every row: built once.
  std::string options;
  // The list is walked in table order, which is the order the visitor sees in the menus.
  for (int i = 0; i < labels.length(); ++i) {
    const LabelTuple* label = labels.tupleAt(i);
    if (label == nullptr) continue;
    const std::string text = label->text;
    // The value is the path of the label's own table, built from the file stem and escaped for an
    // attribute, while the visible text is the label itself, escaped for HTML. The cast drops the
    // fraction of the score, so 12.7 is shown as (12).
    options += "<OPTION VALUE=\"" + attr("db/labels//" + labelFileStem(text) + ".bdb") + "\">" +
               htmlEscape(text) + " (" + std::to_string(static_cast<long long>(label->score)) + ")</OPTION>\n";
  }
  for (int row = 0; row < kWeightRows; ++row) {
    // The first row already has its leading "=" cell from the header above; later rows need an
    // empty cell to keep the columns aligned.
    if (row > 0) out << "<td></td>";
    out << "<td align=\"center\"><select name=\"W" << row << "\">";
    // The menu runs from 1 down to 0.1, then 0, then -0.1 down to -1, 21 options in all. The 0 is
    // preselected, so an untouched row posts a zero weight. The options have no VALUE, so the
    // browser posts their text; "None" in the label menu works the same way.
    for (int i = 10; i >= 1; --i) out << "<option>" << weightText(i / 10.0) << "\n";
    out << "<option selected=\"selected\">" << weightText(0.0) << "\n";
    for (int i = 1; i <= 10; ++i) out << "<option>" << weightText(-i / 10.0) << "\n";
    out << "</select></td><td align=\"center\">*</td><td align=\"center\"><select name=\"L" << row << "\">"
        << "<option>None\n"
        << options << "</select></td>";
    if (row < kWeightRows - 1) out << "<td align=\"center\">+</td>";
    out << "<tr>\n";
  }
  out << "</table>\n<table><td align=\"center\" width=\"150\"><input type=\"submit\" value=\"Search\"></td>"
      << "<td align=\"center\" width=\"150\"><input type=\"reset\"></table></form></table>\n";
}

void showHelp(WebEnv& env, std::ostream& out) {
  assemblePage(env, 0, 0, 1);
  out << "<table cellpadding=\"4\" cellspacing=\"4\">";
  // The help text goes through C stdio while the tags go through a C++ stream. Both C++ buffers
  // are emptied first so that the opening tag comes before the help text, and stdout is flushed
  // afterwards so that the closing tag follows it.
  out.flush();
  std::cout.flush();
  showHelpFile(stdout);
  std::fflush(stdout);
  out << "</table>";
}

}  // namespace orlix
