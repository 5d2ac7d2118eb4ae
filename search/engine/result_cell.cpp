/*
 * Writes the HTML cell of one result item and supplies the page with column widths, score colours
 * and mark classes. printResultItem works from top to bottom through hidden fields, thumbnail,
 * score or file name, action links, text and labels, with the global request and display settings
 * choosing the parts. The divs it opens are closed further down under matching conditions, and a
 * selection page closes them early and returns. It can also fill in the request's CBQ, so the
 * first cell that does so fixes the feature used by later cells of the same request.
 */
#include "search/engine/result_cell.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "search/engine/item_view.h"
#include "search/front/catalog_globals.h"
#include "search/front/item_boxes.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "tables/item_path.h"

namespace orlix {

namespace {

// Indexed by the clamped column setting, so it needs ten entries for 0 to 9; setting 3 means four
// columns of 23 percent each.
constexpr double kCellWidthPercent[] = {75, 40, 30, 23, 18, 15, 12.5, 11, 9.5, 8.5};
// Indexed by TD; a new folder also needs the range check in printResultItem widened.
constexpr const char* kPictureFolders[] = {"icons/", "images/", "shotviz/", "skin/", "body/", "face/"};
// Indexed by TSIZE: only sizes 1 and 3 show the text snippet.
constexpr int kThumbnailSizeShowsText[] = {0, 1, 0, 1, 0};

int clampColumns(int cols) { return cols < 0 ? 0 : (cols > 9 ? 9 : cols); }

bool isSet(int setting) { return setting != 0; }

std::string lastComponent(const char* path) { return std::string(nameOfPath(path)); }

std::string formatScore(float score) {
  // Scores from 1 up all print as "1.0". Below that three significant digits are kept, so 0.12345
  // prints as "0.123" and a very small score in exponent form.
  if (static_cast<double>(score) >= 1.0) return "1.0";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g", static_cast<double>(score));
  return buffer;
}

// Returns the address without attribute escaping; callers append their parameters first and pass
// the finished link to attr once.
std::string listLink(const WebEnv& env) {
  const RequestParams& p = requestParams;
  return selfLink(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS);
}

}  // namespace

// The setting counts from zero: 0 gives one column, and 12 is clamped to 9 and gives ten.
int iconColumns(int cols) { return clampColumns(cols) + 1; }

double cellWidthPercent(int cols) { return kCellWidthPercent[clampColumns(cols)]; }

const char* scoreColour(float score) {
  const double s = score;
  // The bounds are tested from the top down and the first match wins, so 0.8 gets "#00CC00". They
  // are doubles: the float 0.9 is slightly below 0.9 and misses the second bound, while the float
  // 0.6 is slightly above 0.6 and passes its own. NaN fails all the tests and gets the last
  // colour.
  if (s >= 1.0) return "#009900";
  if (s > 0.9) return "#009966";
  if (s > 0.75) return "#00CC00";
  if (s > 0.6) return "#99FF00";
  if (s > 0.5) return "#CCFF99";
  if (s > 0.45) return "#FFFFCC";
  if (s > 0.3) return "#FFFF99";
  if (s > 0.15) return "#FFFF66";
  if (s > 0.0) return "#FFFF33";
  if (s > -0.15) return "#FFFF00";
  if (s > -0.3) return "#FFCC66";
  if (s > -0.45) return "#FF9966";
  if (s > -0.6) return "#FF6666";
  if (s > -0.75) return "#FF3366";
  if (s > -0.9) return "#FF0066";
  if (s > -1.0) return "#FF0000";
  return "#990000";
}

const char* feedbackClass(int id) {
  // Cart is looked up by id alone, with no catalog in the key, so marks are applied only while T
  // is 0.
  if (requestParams.T != 0) return "resultItemUNK";
  const auto found = Cart.find(id);
  if (found == Cart.end()) return "resultItemUNK";
  // Marks are exact values, 0 for positive and 1 for negative; an item in the cart with any other
  // value gets the ignored class.
  if (found->second == 0.0f) return "resultItemPOS";
  if (found->second == 1.0f) return "resultItemNEG";
  return "resultItemIGN";
}

std::ostream& printResultItem(const IconTuple& item, float score, WebEnv& env, std::ostream& out, int position,
                              FacetKindMap& kinds, const FeatureList& features, const TokenList& queryTokens) {
  RequestParams& p = requestParams;
  const DisplaySettings& s = displaySettings;
  const std::string id = std::to_string(item.id);
  const std::string docs = std::string(env.docsPath) + docsPrefixT;
  const bool ownCatalog = p.T == 0;
  const bool showIdScore = isSet(s.SHOW_IDSCORE) && ownCatalog;
  // The stated count is limited to the entries really held, so the accesses to features.entries
  // below stay in range.
  const int featureCount = std::min(features.count, static_cast<int>(features.entries.size()));

  // 1-2. The cell and the hidden fields the page script reads.
  char width[32];
  // The %g format drops trailing zeros: 75 prints as "75" and 12.5 as "12.5".
  std::snprintf(width, sizeof width, "%g", cellWidthPercent(p.COLS));
  out << "<div class=\"" << feedbackClass(item.id) << "\" id=\"td" << id << "\" style=\"width:" << width << "%;\">"
      << std::endl;
  const std::string picture = docs + "images/" + item.imageFile;
  std::string speech = picture;
  // Derives the transcript page from the picture path: with docs "/docs/", "/docs/images/12/7.jpg"
  // becomes "/docs/speech/12/7.html". Another extension is kept, so "7.png" ends as "7.png.html".
  const size_t images = speech.find("images/");
  if (images != std::string::npos) speech.replace(images, 7, "speech/");
  // The length test comes first because size() - 4 would wrap around for a shorter string.
  if (speech.size() >= 4 && speech.compare(speech.size() - 4, 4, ".jpg") == 0) speech.resize(speech.size() - 4);
  speech += ".html";
  out << "<input type=\"hidden\" id=\"frm" << id << "\" value=\"" << attr(picture) << "\">" << std::endl;
  out << "<input type=\"hidden\" id=\"txt" << id << "\" value=\"" << attr(speech) << "\">" << std::endl;

  // 3-4. The thumbnail.
  if (isSet(s.DOREZIV)) out << "<div>";
  // The thumbnail leads to the item's own view (OP 50) when scores are shown for the own catalog,
  // and otherwise straight to the large picture.
  if (showIdScore) {
    out << "<a href=\""
        << attr(listLink(env) + "&R=" + std::to_string(linkR) + "&T=" + std::to_string(p.T) + textParam() +
                "&OP=50&ID=" + id)
        << "\">";
  } else {
    out << "<a href=\"" << attr(picture) << "\">";
  }
  // A TD outside 0 to 5 falls back to "icons/", which keeps the folder index within the table.
  const int td = p.TD >= 0 && p.TD < 6 ? p.TD : 0;
  out << "<img class=\"icon\" id=\"img" << id << "\" src=\"" << attr(docs + kPictureFolders[td] + item.iconFile)
      << "\" width=\"" << item.width << "\" height=\"" << item.height << "\""
      << (showIdScore ? " title=\"" + id + "\"" : std::string(" title=\"Click for larger image\""))
      << " onmouseover=\"OnMouseOver(event)\"></a>" << std::endl;
  // Closes the wrapper opened before the link; both places must test the same setting or the
  // cell's divs no longer balance.
  if (isSet(s.DOREZIV)) out << "</div>" << std::endl;

  // With OP 54 the icon box is not opened, so each later part that writes into it or closes it
  // repeats this test.
  const bool taxonomy = p.OP == 54;
  if (!taxonomy) {
    // 5. The score, or the file name.
    out << "<div class=\"icon\">" << std::endl;
    // The score needs both the setting and the own catalog; otherwise the last component of the
    // item's fourth path stands in its place.
    if (showIdScore) {
      out << "<center><table width=\"80\"><tr><td align=\"center\" bgcolor=\"" << scoreColour(score) << "\"><b>["
          << formatScore(score) << "]</b>&nbsp;</td></tr></table></center>" << std::endl;
    } else {
      out << text(lastComponent(item.fourthPath)) << "<br>" << std::endl;
    }
    // 6. A selection page: the relevance marks, and the cell ends.
    if (p.SEL == 1 || p.SEL == 2 || p.SEL == 3) {
      // The three buttons share a name built from the position, so the browser allows one choice
      // per cell, while the value carries the item id and the mark, as in "17-p".
      const std::string name = "SID" + std::to_string(position);
      out << "<br><INPUT TYPE=\"RADIO\" NAME=\"" << name << "\" VALUE=\"" << id << "-p\"><font size=\"-1\">+</font>"
          << std::endl
          << "<INPUT TYPE=\"RADIO\" NAME=\"" << name << "\" VALUE=\"" << id << "-n\"><font size=\"-1\">-</font>"
          << std::endl
          << "<INPUT TYPE=\"RADIO\" NAME=\"" << name << "\" VALUE=\"" << id << "-o\"><font size=\"-1\">o</font>"
          << std::endl
          << "</div>" << std::endl;
      // The icon box was closed just above and this closes the cell, so the early return leaves
      // balanced divs and skips the links, tagging, text and labels.
      out << "</div>" << std::endl << std::endl;
      return out;
    }
  }

  // 7. [Similar].
  const std::string similar = listLink(env) + "&OP=2&S=0&CBQ=";
  if (featureCount > 0 && !isSet(s.MINIBUTTONS)) {
    // Writes to the shared request: if no feature was chosen, this item's first one becomes the
    // choice for its [Related] link and for the cells after it. With no features or with
    // MINIBUTTONS set, CBQ stays as it is.
    if (p.CBQ == 0) p.CBQ = features.entries[0].id;
    out << "<a class=\"tagExpl\" href=\""
        << attr(similar + std::to_string(p.CBQ) + "&R=" + std::to_string(linkR) + "&T=0&ID=" + id)
        << "\" title=\"Find items with similar appearance\">[Similar]</a>&nbsp; " << std::endl;
  }
  if (!taxonomy) {
    // 8. [Related].
    if (isSet(s.RELATED) && ownCatalog) {
      out << "<a class=\"tagExpl\" href=\""
          << attr(listLink(env) + "&OP=53&S=0&CBQ=" + std::to_string(p.CBQ) + "&R=" + std::to_string(linkR) +
                  "&T=0&ID=" + id)
          << "\" title=\"Find items with similar semantics\">[Related]</a>&nbsp; " << std::endl;
    }
    // 9. [Add].
    if (featureCount > 0 && !isSet(s.MINIBUTTONS) && ownCatalog) {
      // The link's handler returns false to stop the browser from following it, while the click
      // still reaches the span, whose handler appends " AND LIKE@" and the id to the query.
      out << "<span onclick=\"javascript:appendWord(document.searchform.TEXT, ' AND LIKE@" << id << "');\"><a href=\"LIKE@"
          << id << "\" onclick=\"return false;\" title=\"Add this image to query\">[Add]</a>&nbsp; </span>";
    }
    // 10. Tagging.
    if (isSet(s.TAGGING) && ownCatalog) {
      // A cell gets its own tag form only outside group, selection and feedback pages; in the
      // other case it adds just its id as a tagids field.
      if (p.GRP == -1 && p.SEL == 0 && p.RF == 0) {
        // The item id is part of the form name and of both div ids, and the script calls rebuild
        // those names, so they must change together. The button starts visible and the input group
        // hidden until [Tag] is clicked.
        out << std::endl
            << "<form class=\"tagForm\" method=\"post\" name=\"addTagIcon" << id << "\" action=\""
            << attr(selfLink(env) + "&OP=4&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS))
            << "\" onsubmit=\"if (!checkTags(document.addTagIcon" << id << ".TAG)) return false;\">" << std::endl
            << "<div class=\"addTag\" style=\"display:inline;\" id=\"tagIconButton" << id
            << "\"><a href=\"javascript:var item=document.getElementById('tagIconGroup'+" << id
            << "); changeVisibility('tagIconButton'+" << id << ",'tagIconGroup'+" << id
            << ", item.TAG, 'inline');\" title=\"Tag this image\">[Tag]</a></div>" << std::endl
            << "<div class=\"addTag\" style=\"display:none;\" id=\"tagIconGroup" << id << "\">" << std::endl
            << "\t<input class=\"smallTextbox\" type=\"text\" name=\"TAG\" size=\"10\" maxlength=\"1024\" >" << std::endl
            << "\t<input type=\"hidden\" name=\"TA\" value=\"1\">" << std::endl
            << "\t<input type=\"hidden\" name=\"tagids\" value=\"" << id << "\">" << std::endl
            << "\t<input class=\"smallButton\" type=\"submit\" name=\"TagImage\" value=\"Add Tag\">" << std::endl
            << "</div>" << std::endl
            << "</form>" << std::endl
            << std::endl;
      } else {
        out << "<input type=\"hidden\" name=\"tagids\" value=\"" << id << "\">" << std::endl;
      }
    }
    // 11. [Send].
    if (isSet(s.DADO2008_SEND) && ownCatalog) {
      // The link carries GRP, SEL and the query text along, so the page it opens has the same
      // context, with RF set to 1.
      out << "<a href=\""
          << attr(listLink(env) + "&OP=4&S=0&T=0&RF=1&R=" + std::to_string(linkR) + "&GRP=" + std::to_string(p.GRP) +
                  "&SEL=" + std::to_string(p.SEL) + textParam() + "&ID=" + id)
          << "\">[Send]</a>&nbsp; " << std::endl;
    }
  }
  // 12. Feature buttons.
  if (!taxonomy && featureCount > 0 && isSet(s.MINIBUTTONS)) {
    out << "<br>";
    for (int i = 0; i < featureCount; ++i) {
      const FeatureListEntry& feature = features.entries[i];
      // A feature without a button, or with "none" as its icon, is skipped; the remaining ones
      // link with their own id as CBQ, not the shared one.
      if (feature.button == 0 || std::string(feature.icons) == "none") continue;
      out << "<a href=\""
          << attr(similar + std::to_string(feature.id) + "&R=" + std::to_string(linkR) + "&T=0&ID=" + id)
          << "\"><img class=\"button\" src=\"" << attr(std::string(env.docsPath) + feature.icons) << "\" title=\""
          << attr(feature.description) << "\"></a> " << std::endl;
    }
  }
  if (!taxonomy) {
    // 13-15. End of the icon box, text snippet and labels.
    out << "</div>" << std::endl;
    if (!isSet(s.DOREZIV)) out << "<div class=\"clearing\">&nbsp;</div>" << std::endl;
    // An out-of-range TSIZE becomes -1, and the test for 0 or more ahead of the table lookup then
    // suppresses the snippet.
    const int tsize = p.TSIZE >= 0 && p.TSIZE < 5 ? p.TSIZE : -1;
    if (isSet(s.SHOW_ASR) && tsize >= 0 && kThumbnailSizeShowsText[tsize] == 1 && ownCatalog) {
      out << "<div class=\"resultText\" id=\"td " << id << "t\">";
      printTextSnippet(queryTokens, item, out, s.SHOW_ASR);
      out << "</div>" << std::endl;
    }
    // Labels need both the display setting and the request's LINKS; kinds is the caller's map,
    // handed on by reference for each cell.
    if (isSet(s.LTINCELL) && isSet(p.LINKS) && ownCatalog) {
      out << "<div class=\"resultLabels\" id=\"td" << id << "t\">";
      printItemLabels(item, out, kinds);
      out << "</div>" << std::endl;
    }
  }
  // 16.
  out << "</div>" << std::endl << std::endl;
  return out;
}

}  // namespace orlix
