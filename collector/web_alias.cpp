#include "collector/web_alias.h"

#include <algorithm>
#include <utility>

namespace orlix {

std::string webAliasProblem(const std::string& alias) {
  for (size_t start = 0; start <= alias.size();) {
    const size_t end = std::min(alias.find('/', start), alias.size());
    const std::string part = alias.substr(start, end - start);
    if (part.empty()) return "it holds an empty folder name";
    if (part == "." || part == "..") return "\"" + part + "\" is not a folder name";
    start = end + 1;
  }
  for (const char c : alias) {
    if (c == '\\') return "a browser reads its backslash as \"/\"";
    // The pages write the alias into their links as it is.
    if (c == '%' || c == '#' || c == '?') return std::string("its \"") + c + "\" has a meaning of its own in a web address";
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "the web server refuses its control characters";
  }
  return {};
}

std::string unservableAliasMessage(const std::string& docAlias, const std::string& scriptAlias) {
  const std::pair<const char*, const std::string*> aliases[] = {{"Docs", &docAlias}, {"Cgi Script", &scriptAlias}};
  for (const auto& [which, alias] : aliases) {
    const std::string why = webAliasProblem(*alias);
    if (!why.empty()) {
      return std::string("The ") + which + " alias\n\n" + *alias + "    \n\ncannot be served: " + why +
             ".    \n\nPlease give folder names separated by \"/\" on the Server page";
    }
  }
  // The web server tells the documents from the programs by the start of
  // the address: one path inside the other leaves one of them unreachable.
  const std::string docs = "/" + docAlias + "/";
  const std::string cgi = "/" + scriptAlias + "/";
  if (docs.starts_with(cgi) || cgi.starts_with(docs)) {
    return "The Docs alias\n\n" + docAlias + "    \n\nand the Cgi Script alias\n\n" + scriptAlias +
           "    \n\ncannot be served: the documents and CGI URL paths overlap.    \n\nPlease give two aliases "
           "neither of which lies inside the other on the Server page";
  }
  return {};
}

}  // namespace orlix
