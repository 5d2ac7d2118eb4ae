/*
 * Renders the controls that change how results are shown. Each one is a link, or a drop-down whose
 * onChange script reloads the page, with a single parameter changed and the rest of the page's
 * state repeated in the URL. That state comes from the globals requestParams, displaySettings and
 * linkR, so they must be filled before anything here is called. The two facet rows write to
 * std::cout, while the other writers take the stream as an argument.
 */
#include "search/front/prefs_table.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"

namespace orlix {

namespace {

// colorSpan takes its index modulo a literal 5, which must follow the length of this array.
constexpr const char* kHighlightColours[] = {"#ffff66", "#a0ffff", "#99ff99", "#ff9999", "#ff66ff"};
// Used as labels without values, so the option value is the position: COLS 4 selects the option
// labelled 5.
constexpr int kColumnLabels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// Serves as both labels and values. An H outside this list leaves no option marked as selected.
constexpr int kHitsPerPage[] = {10, 20, 30, 40, 50, 100, 200, 300, 400, 500, 1000, 2000};
// Indexed by the value of TD, in the same order as the levels of maxPictureView.
constexpr const char* kPictureKinds[] = {"Lo-Res", "Hi-Res", "Overpix", "Skin", "Body", "Face"};
constexpr int kGroupSizes[] = {20, 50, 100, 200};

std::string listState() {
  const RequestParams& p = requestParams;
  return "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS);
}

// The reload handler shared by both box kinds.
std::string reloadHandler(const WebEnv& env, int op, const char* param) {
  const RequestParams& p = requestParams;
  // The script string stays open up to "=" so that the chosen option's value lands directly behind
  // the parameter name. For COLS the result ends in &COLS=' +
  // this.options[this.selectedIndex].value, and a caller may append a further string to it.
  return "location='" + selfLinkJs(env) + listState() + textParam() + "&R=" + std::to_string(linkR) +
         "&T=" + std::to_string(p.T) + "&OP=" + std::to_string(op) + "&" + jsAttr(urlArg(param)) +
         "=' + this.options[this.selectedIndex].value";
}

// Leaves the onChange attribute and the select tag open, so the caller must write the closing
// quote and bracket. The handler goes out as it is and must already be escaped for a double-quoted
// attribute.
void openBox(std::ostream& out, const char* cssClass, const char* boxName, const std::string& handler) {
  out << "<div class=\"" << cssClass << "\">" << std::endl << "<select ";
  if (boxName != nullptr && boxName[0] != '\0') out << "name=\"" << attr(boxName) << "\" ";
  out << "onChange=\"" << handler;
}

// One switch entry: the label in bold when the parameter has the value, else
// a link that sets it. The link names the page's own list and history
// entry: a page reached through the browser's Back button shows its list,
// while the session may already name a later one.
void writeSwitchEntry(std::ostream& out, const WebEnv& env, const char* label, bool current,
                      const std::string& arguments) {
  if (current) {
    out << "<span style=\"font-weight: bold;\">" << label << "</span>";
  } else {
    out << "<a href=\"" << attr(selfLink(env) + listState() + arguments) << "\">" << label << "</a>";
  }
}

// The value is compared with 0 for Hide and 1 for Show. Any other value, such as a TSIZE of -1,
// puts neither in bold and leaves both as links.
void writeSwitch(std::ostream& out, const WebEnv& env, const char* caption, const char* param, int value) {
  const RequestParams& p = requestParams;
  out << "<div class=\"box3\">" << caption << "&nbsp;";
  const char* labels[] = {"Hide", "Show"};
  for (int v = 0; v < 2; ++v) {
    if (v > 0) out << "&nbsp;";
    std::string arguments = "&OP=4&R=" + std::to_string(linkR) + "&T=" + std::to_string(p.T);
    // Compares the characters, not the pointers. Both branches send the same fields and differ
    // only in where the query text stands.
    if (std::string(param) == "SEL") {
      arguments += textParam() + "&SEL=" + std::to_string(v);
    } else {
      arguments += std::string("&") + param + "=" + std::to_string(v) + textParam();
    }
    writeSwitchEntry(out, env, labels[v], value == v, arguments);
  }
  out << " </div>" << std::endl;
}

// The arrays must hold at least count entries. Captions and labels are written without escaping,
// so they must be valid markup already.
void writeOptionRow(const WebEnv& env, const char* caption, const char* param, int current, int count,
                    const int* values, const char* const* labels) {
  const RequestParams& p = requestParams;
  std::cout << "<table border=\"0\"><tr><td><b>" << caption << "</b>";
  for (int i = 0; i < count; ++i) {
    if (i > 0) std::cout << ", ";
    const std::string label = labels != nullptr ? labels[i] : std::to_string(values[i]);
    // When current is not among the values, no entry is bold and the whole row consists of links.
    if (values[i] == current) {
      std::cout << "<span style=\"font-weight: bold;\">" << label << "</span>";
    } else {
      std::cout << "<a href=\""
                << attr(selfLink(env) + listState() + "&OP=9&LE=" + std::to_string(p.LE) +
                        "&R=" + std::to_string(p.R) + "&T=" + std::to_string(p.T) + "&LS=" + std::to_string(p.LS) +
                        "&" + param + "=" + std::to_string(values[i]))
                << "\">" << label << "</a>";
    }
  }
  std::cout << "</td></tr></table>" << std::endl;
}

}  // namespace

std::ostream& printViewSelectBox(std::ostream& out, const char* boxName, const char* param, const WebEnv& env,
                                 int count, const int* labels, const int* values, int selected, const char* suffix,
                                 const char* urlTail) {
  if (param == nullptr || param[0] == '\0') return out;
  openBox(out, "box3", boxName, reloadHandler(env, 4, param));
  // The tail becomes a second script string after the chosen value, giving for example '...&COLS='
  // + value + '&S=0&SEL=0'.
  if (urlTail != nullptr) out << " + '" << jsAttr(urlTail) << "'";
  out << "\">" << std::endl;
  for (int i = 0; i < count; ++i) {
    const int value = values != nullptr ? values[i] : i;
    out << "<option " << (value == selected ? "selected=\"selected\" " : "") << "value=\"" << value << "\">"
        << (labels != nullptr ? labels[i] : value) << (suffix != nullptr ? text(suffix) : "") << "</option>"
        << std::endl;
  }
  out << "</select></div>" << std::endl;
  return out;
}

std::ostream& printVisSelectBox(std::ostream& out, const char* boxName, const char* param, const WebEnv& env,
                                int count, const char* const* labels, const int* values, int selected,
                                const char* noneLabel, const char* prefix, const char* suffix) {
  if (param == nullptr || param[0] == '\0') return out;
  openBox(out, "box4", boxName, reloadHandler(env, 55, param));
  out << "\">" << std::endl;
  if (noneLabel != nullptr) {
    out << "<option " << (selected == -1 ? "selected=\"selected\" " : "") << "value=\"-1\">" << text(noneLabel)
        << "</option>" << std::endl;
  }
  // Without values the options count from 0, so they cannot collide with the -1 of the leading
  // option.
  for (int i = 0; i < count; ++i) {
    const int value = values != nullptr ? values[i] : i;
    out << "<option " << (value == selected ? "selected=\"selected\" " : "") << "value=\"" << value << "\">"
        << (prefix != nullptr ? text(prefix) : "")
        << (labels != nullptr ? text(labels[i]) : std::to_string(value)) << (suffix != nullptr ? text(suffix) : "")
        << "</option>" << std::endl;
  }
  out << "</select></div>" << std::endl;
  return out;
}

void printPrefsTable(int firstHit, const WebEnv& env, std::ostream& out) {
  const RequestParams& p = requestParams;
  const DisplaySettings& s = displaySettings;
  char tail[64];
  // Two 32-bit numbers of at most 11 characters and 8 of fixed text fit well within the buffer.
  std::snprintf(tail, sizeof tail, "&S=%d&SEL=%d", firstHit, p.SEL);

  // The boxes share one cell: a row holds cells, not the boxes themselves.
  out << "<table class=\"prefs\"><tr><td>" << std::endl;
  printViewSelectBox(out, "colsBox", "COLS", env, 10, kColumnLabels, nullptr, p.COLS, " Columns per page", tail);
  printViewSelectBox(out, "hitsBox", "H", env, 12, kHitsPerPage, kHitsPerPage, p.H, " Hits per page", tail);
  // Tested against 0, so the -1 of a missing key shows the switch, while the 0 that selectCatalogs
  // sets for a nonzero T removes it.
  if (s.SHOW_ASR != 0) writeSwitch(out, env, "Text:", "TSIZE", p.TSIZE);
  if (s.maxPictureView > 0) {
    // A 0 here leaves the kind out; the first two kinds are fixed at 1. With DIR_FACE 1 and
    // DIR_SKIN 0 the row goes up to Face but has no Skin.
    const int hidden[] = {1, 1, s.DIR_SHOTVIZ, s.DIR_SKIN, s.DIR_BODY, s.DIR_FACE};
    out << "<div class=\"box3\">Icons:&nbsp;";
    for (int kind = 0; kind <= s.maxPictureView && kind < 6; ++kind) {
      if (hidden[kind] == 0) continue;
      writeSwitchEntry(out, env, kPictureKinds[kind], p.TD == kind,
                       "&OP=4&S=" + std::to_string(firstHit) + "&TD=" + std::to_string(kind) +
                           "&R=" + std::to_string(linkR) + "&T=" + std::to_string(p.T) + textParam());
      // The kind numbered maxPictureView ends the row. It is not skipped above, because its own
      // setting had to be 1 to give that maximum.
      if (kind != s.maxPictureView) out << "&nbsp;";
    }
    out << " </div>" << std::endl;
  }
  if (s.LTINCELL != 0) writeSwitch(out, env, "Metadata:", "LINKS", p.LINKS);
  writeSwitch(out, env, "Advanced:", "SEL", p.SEL);
  out << "</td></tr></table>" << std::endl;
}

void printGroupSizeBox(const WebEnv& env) {
  writeOptionRow(env, "Group size: ", "TOCSIZE", requestParams.TOCSIZE, 4, kGroupSizes, nullptr);
}

int printDisplayOptionsBox(const WebEnv& env, int fallback) {
  const int values[] = {-1, 0, 1, 4};
  const char* labels[] = {"Default", "Tag space", "Mosaic images", "Taxonomy"};
  writeOptionRow(env, "Display options: ", "TAGSPACE", requestParams.TAGSPACE, 4, values, labels);
  // The row marks "Default" for -1, while the caller gets its own fallback. A value without an
  // entry, such as 2, is returned unchanged.
  return requestParams.TAGSPACE == -1 ? fallback : requestParams.TAGSPACE;
}

std::string colorSpan(int colorIndex, const char* text, int fontSize) {
  const std::string content = text == nullptr ? std::string() : std::string(text);
  // Also keeps negative indexes away from the modulo below.
  if (colorIndex <= 0) return content;
  // Colours repeat after five: index 5 takes the last one and index 6 the first again.
  std::string span = std::string("<span style=\"background-color: ") + kHighlightColours[(colorIndex - 1) % 5];
  if (fontSize > 0) span += "; font-size: " + std::to_string(fontSize) + "pt;";
  // Closes the style attribute whether or not a font size was added.
  return span + "\">" + content + "</span>";
}

}  // namespace orlix
