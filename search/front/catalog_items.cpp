#include "search/front/catalog_items.h"

#include "search/front/icon_records.h"
#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "tables/html_escape.h"

namespace orlix {

int readLastItemId(const SearchCatalog& catalog) {
  const int64_t count = iconTableCount(catalog.iconTablePath());
  return count < 1 ? -1 : static_cast<int>(count - 1);
}

int lastShownItemId() { return requestParams.R == requestParams.T ? lastItemId : readLastItemId(catalogR); }

std::string missingItemSentence(std::string_view item, std::string_view consequence) {
  return "<p class=\"fontNOK\">No labels of item " + htmlEscape(item) + " were found, so " + std::string(consequence) +
         ".</p>\n";
}

void holdMissingItemSentence(std::string_view item, std::string_view consequence) {
  PageBuffer& page = *PageBuffer::instance();
  const std::string sentence = missingItemSentence(item, consequence);
  if (page.heldMessages().find(sentence) == std::string::npos) page.holdMessage(sentence);
}

}  // namespace orlix
