// The pieces every link and form of the search pages is built from: the
// self link (CGI URL path, program name, session query), and the escaping of
// a value for the context it lands in (an attribute, a URL argument, a
// JavaScript string inside an event attribute). Everything goes through the
// one escaping module; plain words come out unchanged. Pure functions over
// the request's globals; single-threaded.
#pragma once

#include <string>
#include <string_view>

#include "search/front/web_env.h"

namespace orlix {

// CGI URL path + program name + "?SessID=<id>", unescaped: callers escape it
// for the context (selfLinkAttr, selfLinkJs).
std::string selfLink(const WebEnv& env);
// The self link ready for an href or action attribute.
std::string selfLinkAttr(const WebEnv& env);
// The self link ready for a JavaScript string inside an event attribute.
std::string selfLinkJs(const WebEnv& env);

// A value between the quotes of an HTML attribute.
std::string attr(std::string_view value);
// HTML text between tags.
std::string text(std::string_view value);
// A URL argument value; its result is also safe in attributes and scripts.
std::string urlArg(std::string_view value);
// A JavaScript string literal's body inside an event attribute: JavaScript-
// escaped, then attribute-escaped.
std::string jsAttr(std::string_view value);

// "&TEXT=" + the request's TEXT as a URL argument.
std::string textParam();

// The documents URL path, escaped for an attribute.
std::string docsAttr(const WebEnv& env);

// An address for a link whose target comes from catalog data: kept when it
// is a plain relative address or an http(s) one, else "#" (no javascript:,
// data: or other schemes). Returned unescaped.
std::string safeHref(std::string_view address);

}  // namespace orlix
