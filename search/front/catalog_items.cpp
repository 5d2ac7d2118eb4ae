#include "search/front/catalog_items.h"

#include <climits>

#include "search/front/icon_records.h"
#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"

namespace orlix {

int readLastItemId(const SearchCatalog& catalog) {
  const int64_t count = iconTableCount(catalog.iconTablePath());
  return count < 1 ? -1 : static_cast<int>(count - 1);
}

std::optional<int> parseItemId(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const std::optional<int64_t> value = parseWholeDecimal(text);
  if (!value || *value < 0 || *value > INT_MAX) return std::nullopt;
  return static_cast<int>(*value);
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
