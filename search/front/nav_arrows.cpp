/*
 * Writes a small table of two links to a stream, both built on one address that repeats the
 * request's LIST, HIS and TEXT with OP=4.
 */
#include "search/front/nav_arrows.h"

#include <iostream>

#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "tables/html_escape.h"

namespace orlix {

void printNavArrows(const WebEnv& env, std::ostream& out) {
  const RequestParams& p = requestParams;
  // Both parts are already escaped here, by selfLinkAttr for the attribute and by urlArg for the
  // URL, so a second escape would spoil them. Start differs from Back by its added S=0.
  const std::string back = selfLinkAttr(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) +
                           "&TEXT=" + urlArg(p.TEXT) + "&OP=4";
  const std::string docs = htmlAttributeEscape(env.docsPath);
  out << "<table class=\"navarrows\">"
      << "<td class=\"navarrows\"><a href=\"" << back << "\"><img src=\"" << docs
      << "left.png\" width=\"12\" height=\"25\" border=\"0\" title=\"Back\"></a></td>"
      << "<td class=\"navarrows\"><a href=\"" << back << "&S=0\"><img src=\"" << docs
      << "home.png\" width=\"25\" height=\"12\" border=\"0\" title=\"Start\"></a></td>"
      << "</table><hr>\n";
}

void printNavArrows(const WebEnv& env) { printNavArrows(env, std::cout); }

}  // namespace orlix
