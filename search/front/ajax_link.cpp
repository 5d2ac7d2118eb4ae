/*
 * Builds the anchor piece by piece, passing the three script arguments through jsAttr but
 * appending text unescaped, so markup in it stays markup.
 */
#include "search/front/ajax_link.h"

#include "search/front/page_links.h"

namespace orlix {

std::string ajaxLink(std::string_view url, std::string_view args, std::string_view target, std::string_view text) {
  std::string out = "<a href=\"javascript:;\" onclick=\"xmlHttpPost('";
  out += jsAttr(url);
  out += "', '";
  out += jsAttr(args);
  out += "', '";
  out += jsAttr(target);
  out += "');\">";
  out += text;
  out += "</a>\n";
  return out;
}

}  // namespace orlix
