// Whether the web aliases of a catalog can be served: the run gives the
// catalog the URL paths "/" + alias + "/", which a browser and the web
// server (scripts/serve) must take as they are. Stateless.
#pragma once

#include <string>

namespace orlix {

// Empty when the alias is folder names separated by "/", else why not: an
// empty part, "." or "..", a backslash (a browser reads it as "/"), "%",
// "#" or "?" (the pages link to the alias as it is, where these have a
// meaning of their own) or a control character (the web server refuses it
// in an address).
std::string webAliasProblem(const std::string& alias);

// The message refusing a Start whose documents or CGI alias (as the run
// will use them) cannot be served, alone or because one URL path lies
// inside the other; empty when both can.
std::string unservableAliasMessage(const std::string& docAlias, const std::string& scriptAlias);

}  // namespace orlix
