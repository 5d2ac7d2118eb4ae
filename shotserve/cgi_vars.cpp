#include "shotserve/cgi_vars.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "search/front/catalog_globals.h"
#include "search/front/cgi_words.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"

namespace orlix {

namespace {

void writeText(std::FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

}  // namespace

CgiVars::CgiVars(const CgiEnvironment& environment, std::FILE* body) {
  outcome_ = parseRequest(environment, body);
}

CgiVarsOutcome CgiVars::parseRequest(const CgiEnvironment& environment, std::FILE* body) {
  if (!environment.requestMethod) {
    shell_ = true;
    return CgiVarsOutcome::kShell;
  }
  shell_ = false;
  const std::string& method = *environment.requestMethod;
  if (method == "POST") {
    if (environment.contentType.value_or("") != "application/x-www-form-urlencoded") {
      return CgiVarsOutcome::kIncorrectType;
    }
    parsePostBody(environment, body);
    return CgiVarsOutcome::kParsed;
  }
  if (method == "GET") {
    if (!environment.queryString) return CgiVarsOutcome::kMissingQueryString;
    parseQueryString(*environment.queryString);
    return CgiVarsOutcome::kParsed;
  }
  return CgiVarsOutcome::kUnknownMethod;
}

void CgiVars::parsePostBody(const CgiEnvironment& environment, std::FILE* body) {
  if (body == nullptr) return;
  int64_t remaining = parseDecimalLong(environment.contentLength.value_or(""));
  // The same bound as the search program's bodies: a larger one is not read
  // at all, since a word may run over the whole body and be held whole.
  if (remaining > CgiRequest::kMaxBodySize) return;
  while (remaining > 0 && !std::feof(body)) {
    std::string word = decodeFormText(readPostWord(body, remaining));
    const std::string name = extractName(word);
    setVar(name, word);
  }
}

// The query string is decoded as a whole and then each word again, so an
// escaped "&" or "=" splits like a plain one and an escaped "%" is decoded
// twice. The search program's decoder differs here: it splits the query
// string first and decodes each name and value once, as both programs do
// with a POST body.
void CgiVars::parseQueryString(const std::string& queryString) {
  std::string buffer = queryString;
  decodeUrlEscapes(buffer);
  while (!buffer.empty()) {
    std::string word = decodeFormText(extractWord(buffer, '&'));
    const std::string name = extractName(word);
    setVar(name, word);
  }
}

std::ostream& CgiVars::printVarsHtml(std::ostream& out) const {
  for (int i = 0; i < count(); ++i) {
    out << htmlEscape(at(i).name) << " : " << htmlEscape(at(i).value) << "<br>\n";
  }
  return out.flush();
}

void CgiVars::writeOutcomePage(CgiVarsOutcome outcome, std::FILE* out) {
  switch (outcome) {
    case CgiVarsOutcome::kIncorrectType:
      writeText(out, "Content-type: text/html\n\n" + barePageHead);
      writeText(out, "<h1>Incorrect Type</h1>\n");
      writeText(out, "Type must be 'application/x-www-form-urlencoded'." + barePageTail);
      break;
    case CgiVarsOutcome::kUnknownMethod:
      writeText(out, "Content-type: text/html\n\n" + barePageHead);
      writeText(out, "<h1>Unknown method</h1>\n");
      writeText(out, "The form was submitted with an unknown method!" + barePageTail);
      break;
    case CgiVarsOutcome::kParsed:
    case CgiVarsOutcome::kShell:
    case CgiVarsOutcome::kMissingQueryString:
      break;
  }
  std::fflush(out);
}

}  // namespace orlix
