// The pieces every link and form action of the search program's pages is
// made of: the self link (the CGI URL path, the program's own file name and
// the session query), outside text as a URL argument, and the anchor that
// loads a page part into an element of the page (ajaxLink). Every value is
// escaped here for the place it lands in. Pure functions over the request's
// globals; single-threaded.
#pragma once

#include <string>
#include <string_view>

#include "search/front/web_env.h"

namespace orlix {

// cgiPath + programName + "?SessID=" + id, ready for a double-quoted
// attribute; parameters follow as "&NAME=value".
std::string selfLink(const WebEnv& env);

// A request value (TEXT, a label, a tag) as one URL argument: every byte but
// letters, digits and "-._~" becomes %XX, so it also needs no further
// escaping inside an attribute.
std::string urlArgument(std::string_view text);

// "<a href=\"javascript:;\" onclick=\"xmlHttpPost('url', 'args', 'target');\">"
// + text + "</a>" and a line end. url, args and target become JavaScript
// string bodies safe inside the attribute; text is markup the caller built
// (numbers, arrows) and is written as it stands.
std::string ajaxLink(std::string_view url, std::string_view args, std::string_view target,
                     std::string_view text);

}  // namespace orlix
