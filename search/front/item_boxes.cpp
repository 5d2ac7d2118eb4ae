/*
 * Turns label tuples into HTML along two routes. The box writers take one tuple a call and keep no
 * state of their own: the write position of the box stream tells them whether the heading is still
 * due. The label line instead loads a whole label file, sorts it, and looks up each label's facet
 * in the caller's map to decide whether it is shown. Both routes read the request globals, so
 * those must be filled first.
 */
#include "search/front/item_boxes.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/utf8_text.h"
#include "search/front/catalog_globals.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"

namespace orlix {
namespace {

// Values longer than this are cut in a result cell's label line.
constexpr size_t kShortValueLength = 12;

// Goes by the write position, so each box needs its own stream that can report one, such as a
// string stream.
bool isEmpty(std::ostream& box) { return box.tellp() <= 0; }

std::string baseLink(const WebEnv& env) {
  const RequestParams& p = requestParams;
  return selfLinkAttr(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS);
}

std::string searchLink(const LabelTuple& label, const WebEnv& env) {
  return baseLink(env) + "&OP=8&S=0&ID=" + std::to_string(label.id) + "&TEXT=" + urlArg(label.text);
}

// Two significant digits, as "%.2g" writes them.
std::string scoreText(float score) {
  // %g drops trailing zeros and turns to an exponent for small values: 0.876 gives 0.88, 1 gives
  // 1, 0.00001 gives 1e-05.
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", static_cast<double>(score));
  return text;
}

void openBox(std::ostream& box, const char* title) {
  box << "<div class=\"box1\">\n<h3>" << title << "</h3>\n<ul>\n";
}

int compareIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The cast keeps bytes above 127 from reaching tolower as negative numbers. The terminator is
    // compared too, so a prefix sorts first: sky comes before Skyline.
    const int ca = std::tolower(static_cast<unsigned char>(*a));
    const int cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

}  // namespace

std::string itemLabelFile(const std::string& prefix, int id) {
  // Integer division puts a hundred ids in a folder: 1234 gives db/index/1200/1234.tdb. A negative
  // id uses folder 0.
  const int hundreds = id >= 0 ? id / 100 * 100 : 0;
  return prefix + "db/index/" + std::to_string(hundreds) + "/" + std::to_string(id) + ".tdb";
}

std::string labelFacet(const char* label) {
  std::string facet(label);
  const size_t at = facet.find('@');
  if (at != std::string::npos) facet.resize(at);
  for (char& c : facet) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return facet;
}

std::ostream& printMetadataEntry(std::ostream& box, const LabelTuple& label, const WebEnv& env) {
  if (isEmpty(box)) openBox(box, "Metadata");
  box << "<li><a href=\"" << searchLink(label, env) << "\">" << htmlEscape(label.text) << "</a></li>\n";
  return box;
}

std::ostream& printConceptEntry(std::ostream& box, const LabelTuple& label, const WebEnv& env) {
  if (isEmpty(box)) openBox(box, "Auto-Tagged Concepts (Confidence)");
  box << "<li><a href=\"" << searchLink(label, env) << "\">" << htmlEscape(label.text) << " ("
      << scoreText(label.score) << ")</a></li>\n";
  return box;
}

std::ostream& printUserTagEntry(std::ostream& box, const LabelTuple& label, const WebEnv& env) {
  const std::string id = std::to_string(label.id);
  // The remove-all link in this head takes its id from the first entry, so the entries of one box
  // must belong to one item.
  if (isEmpty(box)) {
    box << "<div class=\"box1\">\n<h3>User Tags\n&nbsp;\n[<a href=\"" << baseLink(env) << "&OP=50&ID=" << id
        << "&TA=2&TAG=*&tagids=" << id << "\" onclick=\"if(!confirmRemove('*')) return false;\">remove all</a>]"
        << "</h3>\n<ul>\n";
  }
  std::string tag = label.text;
  // Matches only at the start and in this exact case: Tags@beach becomes beach. The search link
  // still carries the whole label; the removal link uses the shortened tag.
  if (tag.rfind("Tags@", 0) == 0) tag.erase(0, 5);
  const std::string docs = htmlAttributeEscape(env.docsPath);
  box << "<li><a href=\"" << searchLink(label, env) << "\" title=\"Search for images tagged with "
      << htmlAttributeEscape(tag) << "\">" << htmlEscape(tag) << " (" << scoreText(label.score) << ")</a>"
      << "&nbsp;"
      << "<a href=\"" << baseLink(env) << "&OP=50&ID=" << id << "&TAG=" << urlArg(tag) << "&tagids=" << id
      << "&TA=2\"><img title=\"Remove this Tag\" src=\"" << docs << "redx.png\" width=\"8\" height=\"8\""
      << " onclick=\"if(!confirmRemove('" << jsAttr(tag) << "')) return false;\""
      << " onmouseover=\"this.src='" << jsAttr(env.docsPath) << "redxover.png'\""
      << " onmouseout=\"this.src='" << jsAttr(env.docsPath) << "redx.png'\"></a></li>\n";
  return box;
}

std::ostream& printItemLabels(const IdTuple& item, std::ostream& out, std::map<std::string, std::string>& kinds) {
  const RequestParams& p = requestParams;
  if (p.T != 0) return out;
  const std::string path = itemLabelFile("", item.id);
  if (!fileExists(path.c_str())) return out;
  LabelTable labels;
  if (labels.load(path.c_str(), 1, 0) == 0) return out;
  labels.sortTuples(
      [](const LabelTuple& a, const LabelTuple& b) { return compareIgnoringCase(a.text, b.text) < 0; });
  // Tracks printed labels, not the loop index, since skipped ones must leave no separator behind.
  bool first = true;
  for (int i = 0; i < labels.length(); ++i) {
    const LabelTuple* label = labels.tupleAt(i);
    if (label == nullptr || label->id != item.id || std::strlen(label->text) < 2) continue;
    // Uses find, not operator[], so that an unknown facet adds no entry to the caller's map; it
    // gets an empty kind and is not shown.
    const auto kind = kinds.find(labelFacet(label->text));
    const std::string k = kind == kinds.end() ? std::string() : kind->second;
    const bool shown = k == "metadata" || (k == "tags" && displaySettings.TAGGING != 0) ||
                       (k == "classifiers" && label->score >= displaySettings.PRT_SCORE_CONF) || k == "neardupes";
    if (!shown) continue;
    std::string value = label->text;
    const size_t at = value.find('@');
    if (at != std::string::npos) value.erase(0, at + 1);
    std::string shortValue = value;
    // The length test counts bytes, not letters, and the dots come on top of the limit.
    if (shortValue.size() > kShortValueLength) shortValue = std::string(cutToGraphemeBudget(shortValue, kShortValueLength)) + "...";
    if (!first) out << " | ";
    first = false;
    // A click adds the whole label, facet included. The inner link's handler returns false to stop
    // navigation, yet the click still reaches this span.
    out << "<span onclick=\"javascript:appendWord(document.searchform.TEXT, '"
        << jsAttr(label->text) << "');\"";
    if (displaySettings.DOREZIV == 0) out << " style=\"white-space:nowrap;font-size:smaller;\"";
    out << "><a href=\"" << htmlAttributeEscape(safeHref(value)) << "\" onclick=\"return false;\">"
        << htmlEscape(shortValue) << "</a></span>";
  }
  return out;
}

}  // namespace orlix
