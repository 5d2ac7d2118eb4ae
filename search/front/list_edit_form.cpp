/*
 * Writes the forms straight into the page's stream and keeps nothing between calls. The list-edit
 * function produces up to two forms in a row: one for the whole list, closed at once, and one for
 * the marked items, left open for the cells that follow. T decides how much of them appears, while
 * the feature count alone decides on the find-similar button. Every form gets its address from the
 * same helper, which reads the request globals, so those must be filled first.
 */
#include "search/front/list_edit_form.h"

#include <cstdio>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "tables/html_escape.h"

namespace orlix {
namespace {

// One entry of a drop-down: the browser posts value under the select's name, and text is only what
// the visitor sees.
struct Choice {
  int value;
  const char* text;
};

// The operations on the whole list, in the order of the "Edit List" box.
constexpr Choice kListOperations[] = {
    {13, "Finalize query (save results)"}, {14, "Recall query (retrieve results)"},
    {11, "Save (current shot list)"},      {12, "Recall (saved shot list)"},
    {7, "Expand (add neighbor shots) "},   {8, "Expand (add near-dupes) "},
    {1, "Not (all other shots)"},          {2, "Invert scores"},
    {4, "Studentize scores"},              {3, "Range normalize scores"},
    {5, "Rank normalize scores"},          {6, "Randomize list"},
};

// The operations on the marked items; "Send" (27) comes first when enabled.
constexpr Choice kSelectionOperations[] = {
    {0, "Mark selected"},
    {15, "Re-rank (move to top or bottom)"},
    {17, "Retain selected"},
    {18, "Remove selected"},
    {19, "Chop (cut after last selected)"},
    {25, "Expand selected (add neighbor)"},
    {26, "Expand selected (add dupes)"},
};

constexpr const char* kLabelStyle = "display:inline; white-space: nowrap;";

void writeOption(std::ostream& out, const Choice& choice) {
  out << "<option value=\"" << choice.value << "\">" << htmlEscape(choice.text) << "</option>\n";
}

// LIST, HIS, the operation and X=1 follow the self link in every form here.
std::string formAction(const WebEnv& env, const char* operation) {
  // The operation is appended as it stands, so it must begin with an ampersand and be encoded
  // already. One that ends in "SEL=" expects the caller to write that value next, before anything
  // else.
  const RequestParams& p = requestParams;
  return selfLinkAttr(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) + operation;
}

// The weight written with field width 3 and 3 significant digits.
std::string weightText(float weight) {
  // The width pads on the left, so 0 and 1 get two leading spaces while 0.5 fills the field. Three
  // digits also hide the single-precision error: 0.7f is slightly below 0.7 but prints as 0.7.
  char text[32];
  std::snprintf(text, sizeof text, "%3.3g", static_cast<double>(weight));
  return text;
}

}  // namespace

std::ostream& printListEditForm(const WebEnv& env, const FeatureList& features, std::ostream& out) {
  const RequestParams& p = requestParams;
  const std::string sel = std::to_string(p.SEL);
  // This form is closed before the next one opens, because HTML forms cannot be nested.
  if (p.T == 0) {
    out << "<div class=\"clearing\">&nbsp;</div>\n"
        << "<form class=\"editForm\" method=\"post\" action=\"" << formAction(env, "&OP=31&X=1&SEL=") << sel
        << "&R=" << linkR << "&T=" << p.T << "\">\n"
        << "<div class=\"leftForm\">\n"
        << "<div style=\"" << kLabelStyle << "\">Edit List:&nbsp;</div>\n"
        << "<select name=\"ED\" type=\"text\">\n"
        << "<OPTION VALUE=\"0\">None</OPTION>\n";
    // None stands ahead of these, so the browser preselects it and an untouched form posts ED as
    // 0.
    for (const Choice& choice : kListOperations) writeOption(out, choice);
    out << "</select>&nbsp;<input type=\"submit\" value=\"" << htmlAttributeEscape(buttonLabels[kButtonApply])
        << "\">\n"
        << "</div>\n</form>\n";
  }
  // The selection always works on the catalog itself (T=0).
  out << "<form class=\"editForm\" method=\"post\" name=\"editForm\" action=\""
      << formAction(env, "&OP=31&X=1&SEL=") << sel << "&R=" << linkR << "&T=0&RF=1&SELOP="
      << urlArg(p.SELOP) << "\">\n";
  // This select is also named ED, but it sits in another form, so only the submitted form's choice
  // arrives. Here 0 means Mark selected, not None.
  if (p.T == 0) {
    out << "<div class=\"centerForm\">\n"
        << "<div style=\"" << kLabelStyle << "\">Edit Selected:&nbsp;</div>\n"
        << "<select name=\"ED\" type=\"text\">\n";
    // Being first, Send becomes the preselected choice when the setting is exactly 1; otherwise
    // Mark selected is.
    if (displaySettings.DADO2008_SEND == 1) writeOption(out, Choice{27, "Send"});
    for (const Choice& choice : kSelectionOperations) writeOption(out, choice);
    out << "</select>&nbsp;<input type=\"submit\" name=\"SELOP\" value=\""
        << htmlAttributeEscape(buttonLabels[kButtonApply]) << "\">\n</div>\n";
  }
  // Does not depend on T, so this can be the only button in the form when T is not 0.
  if (features.count > 0) {
    out << "<div class=\"rightForm\"><input type=\"submit\" name=\"SELOP\" value=\""
        << htmlAttributeEscape(buttonLabels[kButtonFindSimilar]) << "\"></div>\n";
  }
  // These buttons share the name SELOP with the two above, and the browser posts only the pressed
  // one's caption. The captions are therefore data as well as text: changing a label changes what
  // is posted. Reset posts nothing.
  if (p.T == 0) {
    out << "<div class=\"rightForm\">"
        << "<input class=\"buttonPOS\" type=\"submit\" name=\"SELOP\" value=\""
        << htmlAttributeEscape(buttonLabels[kButtonAllPositive]) << "\">"
        << "<input class=\"buttonNEG\" type=\"submit\" name=\"SELOP\" value=\""
        << htmlAttributeEscape(buttonLabels[kButtonAllNegative]) << "\">"
        << "<input class=\"buttonIGN\" type=\"submit\" name=\"SELOP\" value=\""
        << htmlAttributeEscape(buttonLabels[kButtonAllIgnore]) << "\">"
        << "<input type=\"reset\" value=\"Reset\">"
        << "</div>\n";
  }
  return out;
}

std::ostream& printFeedbackForm(const WebEnv& env, std::ostream& out) {
  const RequestParams& p = requestParams;
  // Passes the current T on, unlike the selection form, which fixes it at 0.
  out << "<center><table>\n<form method=\"post\" action=\"" << formAction(env, "&OP=35&RF=1&X=1") << "&R="
      << linkR << "&T=" << p.T << "\">\n";
  // Each pair is the visible caption and the name under which the chosen weight is posted.
  static constexpr const char* kBoxes[][2] = {{"Color:", "RFCOLOR"}, {"Edge:", "RFEDGE"}, {"Motion:", "RFMOTION"}};
  for (const auto& box : kBoxes) {
    // The options carry no value attribute, so their text is what is posted. The first one, 0, is
    // preselected, and a reset returns to it.
    out << "<td align=\"center\">" << box[0] << "</td><td align=\"center\"><select name=\"" << box[1] << "\">\n";
    // Each weight is i / 10 in single precision: adding 0.1 eleven times
    // would drift and could write "0.9" twice or lose "1".
    for (int i = 0; i <= 10; ++i) out << "<option>" << weightText(static_cast<float>(i) / 10.0f) << "\n";
    out << "</select></td><td><pre> </pre></td>\n";
  }
  // The submit button has no name, so the form's own fields post just the three weights.
  out << "<td width=\"8\"></td><td><input type=\"submit\" value=\"RF Search\"></td>"
      << "<td width=\"8\"></td><td><input type=\"reset\" value=\"Reset\"></td>\n"
      << "</table>\n";
  return out;
}

}  // namespace orlix
