/*
 * Writes the box as one link per feature, loading the list on first need. The part of the address
 * shared by the links is built once from the request parameters, and each pass adds the feature's
 * id, linkR and the item's id.
 */
#include "search/front/feature_search_box.h"

#include <cstring>

#include "search/front/catalog_globals.h"
#include "search/front/feature_list.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "tables/html_escape.h"

namespace orlix {

void printFeatureSearchBox(const IdTuple& item, WebEnv& env, std::ostream& out) {
  if (env.featureList.count == 0) readFeatureList(env.featureList);
  if (env.featureList.count == 0) return;
  const RequestParams& p = requestParams;
  // Ends in "CBQ=" so that the loop can append the feature's id directly.
  const std::string base = selfLinkAttr(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) +
                           "&OP=2&S=0&CBQ=";
  const std::string docs = htmlAttributeEscape(env.docsPath);
  out << "<div class=\"box1\">\n<h3>Feature Search</h3>\n";
  for (int i = 0; i < env.featureList.count && i < static_cast<int>(env.featureList.entries.size()); ++i) {
    const FeatureListEntry& feature = env.featureList.entries[static_cast<size_t>(i)];
    out << "<div><a href=\"" << base << feature.id << "&R=" << linkR << "&T=0&ID=" << item.id << "\">";
    // The icon name "none" leaves out the picture but keeps the text link. Otherwise the name
    // follows docsPath without a separator, so the path has to bring its own.
    if (std::strcmp(feature.icons, "none") != 0) {
      out << "<img src=\"" << docs << htmlAttributeEscape(feature.icons) << "\" title=\""
          << htmlAttributeEscape(feature.description) << "\" width=\"24\" height=\"16\">&nbsp;";
    }
    out << htmlEscape(feature.description) << "</a></div>\n";
  }
  out << "</div>\n";
}

}  // namespace orlix
