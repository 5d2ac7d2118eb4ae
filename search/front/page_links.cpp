#include "search/front/page_links.h"

#include "search/front/catalog_globals.h"
#include "search/front/search_session.h"
#include "tables/html_escape.h"

namespace orlix {

std::string selfLink(const WebEnv& env) {
  // The session query is "?SessID=" and decimal digits: nothing to escape.
  return htmlAttributeEscape(std::string(env.cgiPath) + programName) + sessionQueryString();
}

std::string urlArgument(std::string_view text) { return urlArgumentEscape(text); }

std::string ajaxLink(std::string_view url, std::string_view args, std::string_view target,
                     std::string_view text) {
  std::string out = "<a href=\"javascript:;\" onclick=\"xmlHttpPost('";
  out += javaScriptAttributeEscape(url);
  out += "', '";
  out += javaScriptAttributeEscape(args);
  out += "', '";
  out += javaScriptAttributeEscape(target);
  out += "');\">";
  out += text;
  out += "</a>\n";
  return out;
}

}  // namespace orlix
