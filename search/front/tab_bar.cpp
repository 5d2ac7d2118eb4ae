/*
 * Writes the HTML around a search page's content: the banner, the tab bar and the strip above the
 * results. displaySettings decides which pieces appear; requestParams decides which tab is marked
 * and which LIST and HIS the links carry on. printBanner fills placeholders of the shared
 * PageBuffer, so the template must be loaded by then, while the other two functions write to the
 * stream they are given and return it. Some elements are opened under one condition and closed
 * under a later one, so such pairs must be changed together.
 */
#include "search/front/tab_bar.h"

#include <string>

#include "platform/utf8_text.h"
#include "search/front/catalog_globals.h"
#include "search/front/page_buffer.h"
#include "search/front/page_links.h"
#include "search/front/pagination.h"
#include "search/front/request_params.h"

namespace orlix {

namespace {

// The taxonomy view: its picture pages are fragments of that page.
constexpr int kTaxonomyOp = 54;

// The link of a tab: the self link, LIST and HIS, then the tab's own
// arguments.
std::string tabLink(const WebEnv& env, const std::string& arguments) {
  const RequestParams& p = requestParams;
  // attr runs once, over the whole joined link, so arguments come in raw and must begin with '&'.
  // selfLink is counted on to hold the '?' already. With LIST 3 and HIS 7 the Help tab adds
  // &LIST=3&HIS=7&OP=39.
  return attr(selfLink(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) + arguments);
}

// Puts href, title and label into the markup as they are, so the caller must pass them ready for
// HTML: tabLink has already applied attr, and the titles and labels used here are built from plain
// literals.
void writeTab(std::ostream& out, bool current, const std::string& href, const std::string& title,
              const std::string& label) {
  out << "<li" << (current ? " id=\"current\"" : "") << "><a href=\"" << href << "\" title=\"" << title << "\">"
      << label << "</a></li>" << std::endl;
}

bool isSet(int setting) { return setting != 0; }

}  // namespace

std::ostream& printTabBar(const WebEnv& env, std::ostream& out) {
  const DisplaySettings& s = displaySettings;
  const RequestParams& p = requestParams;
  // OP 9 and 10 both count as facet pages, so OP=9 with LS=0 marks Classifiers although that tab's
  // own link asks for OP=10.
  const bool facetPage = p.OP == 9 || p.OP == 10;

  out << "<div id=\"mainheader\">" << std::endl;
  // This div is closed under the same DOREZIV test after the list; changing only one of the two
  // tests would leave the divs unbalanced.
  if (isSet(s.DOREZIV)) out << "<div id=\"tabs\">" << std::endl;
  out << "<ul>" << std::endl;

  if (isSet(s.HOME_BUT)) writeTab(out, isSet(s.DOREZIV) && p.OP == 3, docsAttr(env), "Return to start", "Home");
  if (isSet(s.QUILLORY_BUT)) writeTab(out, p.OP == 54, tabLink(env, "&OP=54"), "Quillory", "Quillory");
  struct FacetTab {
    int setting;
    int ls;
    const char* label;
  };
  // The LS value serves both the link and the marking, so a new facet needs one that no other tab
  // of OP 9 or 10 uses; 7, 9 and 10 are taken further down.
  const FacetTab facetTabs[] = {{s.CLASSIFIERS_BUT, 0, "Classifiers"},
                                {s.CLUSTERS_BUT, 1, "Clusters"},
                                {s.DUPS_BUT, 2, "Duplicates"},
                                {s.NEAR_DUPS_BUT, 3, "Near-Duplicates"},
                                {s.METADATA_BUT, 4, "Metadata"}};
  for (const FacetTab& tab : facetTabs) {
    if (!isSet(tab.setting)) continue;
    writeTab(out, facetPage && p.LS == tab.ls,
             tabLink(env, "&OP=10&LS=" + std::to_string(tab.ls) + "&R=0&T=0"), std::string("Show ") + tab.label,
             tab.label);
  }
  if (isSet(s.TAGGING_BUT) && isSet(s.TAGGING)) {
    writeTab(out, p.OP == 9 && p.LS == 9, tabLink(env, "&OP=9&LS=9&R=0&T=0"), "Show Tags", "Tags");
  }
  if (isSet(s.VISUALIZATION_BUT)) {
    writeTab(out, p.OP == 55, tabLink(env, "&OP=55&LS=4&R=0&T=0"), "Show visualizations", "Visualizations");
  }
  if (isSet(s.EXPERIMENTS_BUT)) {
    writeTab(out, facetPage && p.LS == 10, tabLink(env, "&OP=10&LS=10&R=0&T=0"), "Show Experiments",
             "Experiments");
  }
  if (isSet(s.RANDOM_BUT)) {
    writeTab(out, p.OP == 3, tabLink(env, "&OP=3&X=0&R=0&T=0"), "Get random snapshot", "Random");
  }
  if (isSet(s.TEXT_BUT)) writeTab(out, p.OP == 24, tabLink(env, "&OP=24&R=0&T=0"), "Search by text", "Text");
  if (isSet(s.FUNCTIONS_BUT) && p.OP != 19 && p.T == 0) {
    // SEL 0 shows Basic and links to SEL=1; any other SEL shows Advanced and links back to SEL=0.
    // Hovering swaps in the name of the view that a click leads to, and these mouse handlers are
    // why writeTab cannot write this item.
    const bool basic = p.SEL == 0;
    const char* shown = basic ? "Basic" : "Advanced";
    const char* other = basic ? "Advanced" : "Basic";
    const int newSel = basic ? 1 : 0;
    out << "<li" << (p.OP == 4 || p.OP == 55 ? " id=\"current\"" : "") << "><a href=\""
        << tabLink(env, "&OP=4&SEL=" + std::to_string(newSel) + textParam() + "&R=0&T=0")
        << "\" title=\"Toggle views\" onmouseover=\"this.innerHTML='" << other << "'\" onmouseout=\"this.innerHTML='"
        << shown << "'\">" << shown << "</a></li>" << std::endl;
  }
  if (isSet(s.ADVANCED_BUT)) writeTab(out, p.OP == 20, tabLink(env, "&OP=20&R=0&T=0"), "Advanced search", "Advanced");
  if (isSet(s.QUERIES_BUT)) {
    writeTab(out, facetPage && p.LS == 7, tabLink(env, "&OP=10&R=3&T=3&LS=7"), "Queries", "Queries");
  }
  if (isSet(s.EXPORT_BUT)) writeTab(out, p.OP == 15, tabLink(env, "&OP=15&R=0&T=0"), "Export XML", "Export");
  if (isSet(s.HELP_BUT)) writeTab(out, p.OP == 39, tabLink(env, "&OP=39"), "Help", "Help");

  out << "</ul>" << std::endl;
  if (isSet(s.DOREZIV)) {
    out << "</div>" << std::endl;
    if (isSet(s.USERINFO)) out << "<div id=\"userinfo\"><a href=\"\">login</a> or <a href=\"\">sign up</a></div>" << std::endl;
  }
  out << "</div>" << std::endl << std::endl;
  return out;
}

void printBanner(WebEnv& env) {
  PageBuffer* page = PageBuffer::instance();
  const DisplaySettings& s = displaySettings;
  page->fillPlaceholderAttribute("DOCURL", env.docsPath);
  page->fillPlaceholder("CSSFILE", isSet(s.DOREZIV) ? "doreziv.css" : "skelda.css");
  page->fillPlaceholder("SHOW_ASR", "<tr><td><div id=\"speech\"></div></td>");

  std::string banner;
  if (isSet(s.BANNER)) {
    if (!isSet(s.DOREZIV)) {
      const std::string docs = docsAttr(env);
      // The picture's name is joined to docs without a slash, so docsAttr must end with one.
      banner = "<div style=\"margin: 0 auto;\"><a href=\"" + docs + "\"><img src=\"" + docs +
               "masthead.jpg\" width=\"850\" height=\"72\" title=\"Welcome to the Orlix catalog\"></a></div><br><br>";
    } else {
      banner = "<div id=\"headLogin\">";
      if (isSet(s.LOGIN)) {
        banner +=
            "<div id=\"headLoginForm\"><form name=\"login_form\" method=\"post\"><table class=\"loginFields\">"
            "<tr><td>Member name:</td><td>Password:</td><td></td></tr>"
            "<tr><td><input type=\"text\" name=\"member_name\" size=\"20\"></td>"
            "<td><input type=\"password\" name=\"password\" size=\"20\"></td>"
            "<td><input type=\"submit\" value=\"Enter\"></td></tr></table></form></div>";
      }
      banner += "&nbsp;</div>";
    }
  }
  // Runs with BANNER off as well, then passing an empty text.
  page->fillPlaceholder("BANNER", banner);
}

std::ostream& printResultsHeaderTabs(std::ostream& out, const WebEnv& env, int itemCount) {
  const RequestParams& p = requestParams;
  const DisplaySettings& s = displaySettings;
  if (isSet(s.SEARCH_RESULTS_TEXT) && p.OP != kTaxonomyOp) {
    out << "<h1><span class=\"defaultBlue\">Search</span> Results</h1>" << std::endl;
  }
  std::string label;
  // The limit counts bytes: 20 are shown whole, 21 are cut with a budget of 17. The cut works on
  // the raw TEXT, before text() is applied, so it cannot split an escape, and &nbsp; is added
  // afterwards so that it stays markup. The title attribute still carries the full TEXT.
  if (p.TEXT.size() > 20) {
    label = text(std::string(cutToGraphemeBudget(p.TEXT, 17))) + "&nbsp;...";
  } else if (p.TEXT.empty()) {
    label = "Random";
  } else {
    label = text(p.TEXT);
  }
  out << "<div id=\"icontableHeaderTabs\">" << std::endl
      << "<div id=\"icontableHeaderTabStart\">&nbsp;</div>" << std::endl
      << "<div id=\"icontableHeaderTabMiddle\"><span title=\"" << attr(p.TEXT) << "\">" << label << "</span></div>"
      << std::endl
      << "<div id=\"icontableHeaderTabFinish\">&nbsp;</div>" << std::endl
      << "<div id=\"icontableHeaderTabRunner\">" << std::endl;
  // The page navigation goes inside icontableHeaderTabRunner, which stays open, together with
  // icontableHeaderTabs, until the two closing tags at the end.
  paginateResults(env, p.S, itemCount, out);

  // The taxonomy view's picture pages carry no forms: their pictures are
  // not the session's list, which a [Tag Page] form would tag.
  if (isSet(s.TAGGING) && p.T == 0 && p.OP != kTaxonomyOp) {
    // With SEL 1, 2 or 3 the tag field belongs to editForm, which this function neither opens nor
    // closes, so the strip must be placed inside that form. Otherwise the function makes its own
    // addTagPageForm, opened here and closed after the group.
    const bool selection = p.SEL == 1 || p.SEL == 2 || p.SEL == 3;
    const char* formName = selection ? "editForm" : "addTagPageForm";
    if (!selection) {
      out << "<form class=\"tagForm\" method=\"post\" name=\"addTagPageForm\" action=\""
          << attr(selfLink(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS))
          << "\" onsubmit=\"if (!checkTags(document.addTagPageForm.TAG)) return false;\">" << std::endl;
    }
    out << "<div class=\"icontableTagButton\" id=\"tagPageButton\" style=\"display:inline;\">&nbsp;"
        << "<a href=\"javascript:changeVisibility('tagPageButton','tagPageGroup', document." << formName
        << ".TAG[0], 'inline');\" title=\"" << (selection ? "Tag selected images" : "Tag result page") << "\">"
        << (selection ? "[Tag Selected]" : "[Tag Page]") << "</a></div>" << std::endl
        << "<div class=\"icontableTagButton\" id=\"tagPageGroup\" style=\"display:none;\">" << std::endl
        << "<input class=\"smallTextbox\" type=\"text\" name=\"TAG\" size=\"15\" maxlength=\"1024\">" << std::endl;
    // In its own form OP is posted along, so the request names the operation this page was
    // showing; LIST and HIS travel in the form's action instead.
    if (!selection) out << "<input type=\"hidden\" name=\"OP\" value=\"" << p.OP << "\">" << std::endl;
    out << "<input type=\"hidden\" name=\"TA\" value=\"1\">" << std::endl
        << "<input type=\"hidden\" name=\"TEXT\" value=\"" << attr(p.TEXT) << "\">" << std::endl
        << "<input class=\"smallButton\" type=\"submit\" name=\"SELOP\" value=\""
        << (selection ? "Tag Selected" : "Tag Page") << "\">" << std::endl
        << "</div>" << std::endl;
    if (!selection) out << "</form>" << std::endl;
  }

  if (isSet(s.SHOW_ICONTABLEHEADER_ICONS)) {
    const char* icons[][2] = {{"sendto_pda.gif", "Send to"},       {"email.gif", "Email"},
                              {"add_comment.gif", "Add comment"},  {"recommend.gif", "Recommend"},
                              {"add_favorites.gif", "Add favorites"}, {"view_details.gif", "View details"}};
    for (const auto& icon : icons) {
      out << "<div class=\"icontableHeaderTabIcons\"><img src=\"" << docsAttr(env) << icon[0] << "\" title=\""
          << icon[1] << "\"></div>" << std::endl;
    }
  }
  out << "</div>" << std::endl << "</div>" << std::endl;
  return out;
}

}  // namespace orlix
