/*
 * Turns a start index, an item count and the page size H into page numbers and writes them as a
 * navigation bar. paginateResults checks its input, gets the numbers from pageNumbers and then
 * writes one of two layouts through the helpers. The links repeat the request's state arguments
 * and change S, which is the index of the page's first item counted from 0, not a page number.
 * Request, settings and linkR are read from globals.
 */
#include "search/front/pagination.h"

#include <string>

#include "search/front/ajax_link.h"
#include "search/front/catalog_globals.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"

namespace orlix {

namespace {

// The link texts below spell out OP=54 as a literal, so this constant and those strings have to
// change together.
constexpr int kTaxonomyOp = 54;

// The state arguments: the session query without "?", then LIST, HIS, R (T
// as received), T, GRP, SEL and TEXT.
std::string stateArguments() {
  const RequestParams& p = requestParams;
  std::string query = sessionQueryString();
  // The leading "?" goes because writeButton sets its own between address and arguments. With an
  // empty session query the result starts with "&LIST=".
  if (!query.empty() && query[0] == '?') query.erase(0, 1);
  return query + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) + "&R=" + std::to_string(linkR) +
         "&T=" + std::to_string(p.T) + "&GRP=" + std::to_string(p.GRP) + "&SEL=" + std::to_string(p.SEL) +
         textParam();
}

std::string scriptAddress(const WebEnv& env) { return std::string(env.cgiPath) + programName; }

std::string picture(const WebEnv& env, const char* name, const char* title) {
  return "<img src=\"" + docsAttr(env) + name + "\" title=\"" + title + "\">";
}

// The anchor of one button: an xmlHttpPost call on the taxonomy page, else a
// link to the list display.
void writeButton(const WebEnv& env, std::ostream& out, const char* pictureName, const char* title, int64_t targetStart,
                 int64_t targetPage) {
  const std::string content = picture(env, pictureName, title);
  std::string arguments = stateArguments() + "&S=" + std::to_string(targetStart);
  // The taxonomy call sends both the item index S and the 1-based page; the plain link sends S
  // alone and leaves targetPage unused.
  if (requestParams.OP == kTaxonomyOp) {
    arguments += "&OP=54&action=1&root=" + urlArg(env.defaults.taxonomyRoot()) + "&page=" + std::to_string(targetPage);
    out << ajaxLink(scriptAddress(env), arguments, "images", content);
  } else {
    out << "<a href=\"" << attr(scriptAddress(env) + "?" + arguments + "&OP=4") << "\">" << content << "</a>"
        << std::endl;
  }
}

void writeInactive(const WebEnv& env, std::ostream& out, const char* pictureName, const char* title) {
  out << picture(env, pictureName, title) << std::endl;
}

// One option per page; a list of more than kJumpWindow pages offers the
// first and last page and the pages around the current one, so a small H on
// a large list does not make a page of millions of options.
constexpr int64_t kJumpWindow = 1000;

// For 120 items at 50 a page the options are 1, 2 and 3 with the values 0, 50 and 100. With 5000
// pages and the current one at index 2000, the window covers indexes 1500 to 2499, and the first
// and last page are added around it.
void writeJumpOptions(std::ostream& out, int64_t start, int64_t count, int64_t h) {
  const int64_t pages = count / h + (count % h != 0 ? 1 : 0);
  int64_t from = 0;
  int64_t to = pages;
  if (pages > kJumpWindow) {
    const int64_t current = start / h;
    from = current - kJumpWindow / 2 < 0 ? 0 : current - kJumpWindow / 2;
    to = from + kJumpWindow < pages ? from + kJumpWindow : pages;
    // Near the end of the list the window is moved back to keep its full width: for index 4900 of
    // 5000 pages, from drops from 4400 to 4000. It cannot become negative, since pages exceeds the
    // window here.
    from = to - kJumpWindow;
  }
  auto option = [&](int64_t page) {
    const int64_t i = page * h;
    out << "<option " << (i == start ? "selected=\"selected\" " : "") << "value=\"" << i << "\">" << page + 1
        << "</option>" << std::endl;
  };
  if (from > 0) option(0);
  for (int64_t page = from; page < to; ++page) option(page);
  if (to < pages) option(pages - 1);
}

// Shared by the drop-downs of both layouts; the option's value is already an item index and goes
// into S unchanged.
std::string listJumpHandler(const WebEnv& env) {
  const RequestParams& p = requestParams;
  return "location='" + selfLinkJs(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) +
         "&R=" + std::to_string(linkR) + "&T=" + std::to_string(p.T) + "&GRP=" + std::to_string(p.GRP) +
         "&SEL=" + std::to_string(p.SEL) + textParam() + "&OP=4&S='+this.options[this.selectedIndex].value";
}

// A page with a single hit drops the "to" part: start 50 of 51 items reads "Results 51 of 51",
// start 100 of 120 with H 50 reads "Results 101 to 120 of 120".
std::string resultsLine(int64_t start, const PageNumbers& n, int64_t count) {
  std::string line = "Results&nbsp;" + std::to_string(start + 1);
  if (n.end > start + 1) line += "&nbsp;to&nbsp;" + std::to_string(n.end);
  return line + "&nbsp;of&nbsp;" + std::to_string(count);
}

}  // namespace

// For start 50, count 120 and h 50 this gives next 100, end 100, previous 0, pageCount 3,
// currentPage 2 and lastStart 100. It divides by h without a check, so the caller must rule out 0.
PageNumbers pageNumbers(int64_t start, int64_t count, int64_t h) {
  PageNumbers n;
  n.next = start + h;
  n.end = n.next < count ? n.next : count;
  // A start off a page boundary (a page shown before the page size changed)
  // still has the results before it one step back.
  n.previous = start - h > 0 ? start - h : 0;
  n.pageCount = count / h + (count % h != 0 ? 1 : 0);
  n.currentPage = start / h + 1;
  // An exact multiple needs the count - 1 form: 100 items at 50 a page give 50, where the plain
  // product would give 100, a page without items.
  n.lastStart = count % h != 0 ? (count / h) * h : ((count - 1) / h) * h;
  return n;
}

void paginateResults(const WebEnv& env, int64_t start, int64_t count, std::ostream& out) {
  const int64_t h = requestParams.H;
  // These checks keep the divisions by h valid and ensure at least one item, because start >=
  // count also catches an empty list.
  if (displaySettings.ARROWS == 0 || h < 1 || start < 0 || start >= count) return;
  const PageNumbers n = pageNumbers(start, count, h);
  const bool hasPrevious = start > 0;
  // The comparison is strict: with 100 items and H 50, start 50 gives next 100, so there is no
  // further page.
  const bool hasNext = n.next < count;

  if (displaySettings.DOREZIV != 0) {
    out << "<div class=\"navarrows\">" << std::endl;
    out << "<div class=\"navItem\">" << std::endl << "<div>";
    if (hasPrevious) {
      writeButton(env, out, "page_first.png", "First page", 0, 1);
      writeButton(env, out, "page_previous.png", "Previous page", n.previous, n.previous / h + 1);
    } else {
      writeInactive(env, out, "page_first.png", "No previous page");
      writeInactive(env, out, "page_previous.png", "No previous page");
    }
    out << "</div>" << std::endl
        << "<div>Page " << n.currentPage << " of " << n.pageCount << "</div>" << std::endl
        << "<div>";
    if (hasNext) {
      writeButton(env, out, "page_next.png", "Next page", n.next, n.next / h + 1);
      writeButton(env, out, "page_last.png", "Last page", n.lastStart, n.lastStart / h + 1);
    } else {
      writeInactive(env, out, "page_next.png", "No next page");
      writeInactive(env, out, "page_last.png", "No next page");
    }
    out << "</div>" << std::endl << "</div>" << std::endl;

    out << "<div class=\"navItem\">Go to page&nbsp;<select onchange=\"";
    if (requestParams.OP == kTaxonomyOp) {
      // The browser works out the page number itself: option value 100 with H 50 gives 100/50 + 1
      // = 3. Option values are multiples of H, so the script's division leaves no fraction.
      out << "xmlHttpPost('" << jsAttr(scriptAddress(env)) << "', '" << jsAttr(stateArguments())
          << "&OP=54&action=1&S=' + this.options[this.selectedIndex].value + '&root="
          << urlArg(env.defaults.taxonomyRoot()) << "&page=' + (this.options[this.selectedIndex].value/" << h
          << " + 1), 'images')";
    } else {
      out << listJumpHandler(env);
    }
    out << "\">" << std::endl;
    writeJumpOptions(out, start, count, h);
    out << "</select></div>" << std::endl;
    out << "<div class=\"navItem\">" << resultsLine(start, n, count) << "</div>" << std::endl;
    out << "</div>" << std::endl;
    return;
  }

  const RequestParams& p = requestParams;
  // Links of this layout lead to OP=4 whatever the current OP is. The address is joined raw and
  // attribute-escaped once as a whole, with TEXT already URL-escaped inside it.
  auto arrowLink = [&](int64_t target) {
    return attr(selfLink(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) +
                "&OP=4&S=" + std::to_string(target) + "&R=" + std::to_string(linkR) + "&T=" + std::to_string(p.T) +
                "&GRP=" + std::to_string(p.GRP) + "&SEL=" + std::to_string(p.SEL) + textParam());
  };
  auto arrow = [&](const char* name, const char* title) {
    return "<img src=\"" + docsAttr(env) + name + "\" width=\"12\" height=\"20\" border=\"0\" title=\"" + title +
           "\">";
  };
  out << "<div class=\"navarrows\">" << std::endl << "<table class=\"navarrows\">" << std::endl;
  out << "<tr><td colspan=\"3\">" << resultsLine(start, n, count) << "</td></tr>" << std::endl << "<tr>" << std::endl;
  out << "<td class=\"navarrows\">";
  if (hasPrevious) {
    out << "<a href=\"" << arrowLink(n.previous) << "\">" << arrow("left.png", "Previous page") << "</a>";
  } else {
    out << arrow("left.png", "No previous page");
  }
  out << "</td>" << std::endl << "<td>Page&nbsp;" << std::endl
      << "<select onchange=\"" << listJumpHandler(env) << "\">" << std::endl;
  writeJumpOptions(out, start, count, h);
  out << "</select></td>" << std::endl << "<td class=\"navarrows\">";
  if (hasNext) {
    out << "<a href=\"" << arrowLink(n.next) << "\">" << arrow("right.png", "Next page") << "</a>";
  } else {
    out << arrow("right.png", "No next page");
  }
  out << "</td>" << std::endl << "</tr>" << std::endl << "</table>" << std::endl << "</div>" << std::endl;
}

}  // namespace orlix
