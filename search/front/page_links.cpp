/*
 * Joins the program's own address with the session query and wraps the escaping module in short
 * names, one for each place a value can land. selfLink stays raw, and its two variants escape the
 * whole address once.
 */
#include "search/front/page_links.h"

#include <cctype>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "tables/html_escape.h"

namespace orlix {

std::string selfLink(const WebEnv& env) { return std::string(env.cgiPath) + programName + sessionQueryString(); }

std::string selfLinkAttr(const WebEnv& env) { return htmlAttributeEscape(selfLink(env)); }

std::string selfLinkJs(const WebEnv& env) { return jsAttr(selfLink(env)); }

std::string attr(std::string_view value) { return htmlAttributeEscape(value); }

std::string text(std::string_view value) { return htmlEscape(value); }

std::string urlArg(std::string_view value) { return urlArgumentEscape(value); }

// The order matters: a browser decodes the attribute first and parses the script after that, so
// the script escape has to be the inner layer.
std::string jsAttr(std::string_view value) { return htmlAttributeEscape(javaScriptAttributeEscape(value)); }

std::string textParam() { return "&TEXT=" + urlArgumentEscape(requestParams.TEXT); }

std::string docsAttr(const WebEnv& env) { return htmlAttributeEscape(env.docsPath); }

std::string safeHref(std::string_view address) {
  auto startsWithNoCase = [&](std::string_view prefix) {
    if (address.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      // Just the address is lowered, so prefixes must be given in lower case; the cast is needed
      // because tolower is undefined for negative char values.
      if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
    }
    return true;
  };
  if (startsWithNoCase("http://") || startsWithNoCase("https://")) return std::string(address);
  // A relative address: no scheme before the first "/", "?" or "#", and no
  // "//" that would make it a network address.
  if (address.rfind("//", 0) == 0) return "#";
  // "pics/a:b" passes because the slash comes before the colon, while "data:x" becomes "#".
  for (char c : address) {
    if (c == '/' || c == '?' || c == '#') break;
    if (c == ':') return "#";
  }
  for (char c : address) {
    // Browsers read "\" as "/" in addresses and drop control bytes.
    if (static_cast<unsigned char>(c) < 32 || c == '\\') return "#";
  }
  return std::string(address);
}

}  // namespace orlix
