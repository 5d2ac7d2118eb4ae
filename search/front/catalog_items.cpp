/*
 * Turns item counts into last ids and words the message for an id that cannot be used. The message
 * takes the raw text, so input that parseItemId rejects can still be shown.
 */
#include "search/front/catalog_items.h"

#include <climits>

#include "search/front/icon_records.h"
#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"

namespace orlix {

int readLastItemId(const SearchCatalog& catalog) {
  // One record gives last id 0; a count below 1 gives -1.
  const int64_t count = iconTableCount(catalog.iconTablePath());
  return count < 1 ? -1 : static_cast<int>(count - 1);
}

std::optional<int> parseItemId(std::string_view text) { return parseIntInRange(text, 0, INT_MAX); }

// Equal R and T reuse the stored value; otherwise every call reads catalogR's table again.
int lastShownItemId() { return requestParams.R == requestParams.T ? lastItemId : readLastItemId(catalogR); }

std::string missingItemSentence(std::string_view item, std::string_view consequence) {
  // One leading "-" is skipped for the digit test only: "-7" is shown unquoted, while "-" and
  // "--7" are quoted.
  const std::string_view digits = item.substr(!item.empty() && item[0] == '-' ? 1 : 0);
  std::string named;
  if (item.empty()) {
    named = "No item id was given";
  } else if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    named = "No labels of item " + htmlEscape(item) + " were found";
  } else {
    // Quoted, so that blanks and signs show as typed.
    named = "No labels of item &quot;" + htmlEscape(item) + "&quot; were found";
  }
  return "<p class=\"fontNOK\">" + named + ", so " + std::string(consequence) + ".</p>\n";
}

void holdMissingItemSentence(std::string_view item, std::string_view consequence) {
  PageBuffer& page = *PageBuffer::instance();
  const std::string sentence = missingItemSentence(item, consequence);
  // The held text itself is the record, so the same item with another consequence is held too.
  if (page.heldMessages().find(sentence) == std::string::npos) page.holdMessage(sentence);
}

}  // namespace orlix
