// The anchor that loads a part of a page into an element of the page
// through the page script's xmlHttpPost (the taxonomy view's picture pages
// change pages this way). Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace orlix {

// "<a href=\"javascript:;\" onclick=\"xmlHttpPost('url', 'args', 'target');\">"
// + text + "</a>" and a line end. url, args and target become JavaScript
// string bodies safe inside the attribute; text is markup the caller built
// (numbers, arrows) and is written as it stands.
std::string ajaxLink(std::string_view url, std::string_view args, std::string_view target, std::string_view text);

}  // namespace orlix
