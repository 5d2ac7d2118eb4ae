// The video program's request decoder: fills a WebVarArray from a
// url-encoded POST body or the GET query string (no multipart, no cookies; a
// repeated name replaces the value). A body above the search program's
// bound (CgiRequest::kMaxBodySize) is not read. One per request; not
// thread-safe.
#pragma once

#include <cstdio>
#include <ostream>

#include "search/front/cgi_request.h"
#include "shotserve/web_var_array.h"

namespace orlix {

// How the request came in. The last three end the program: it writes the
// matching fixed page (none for a GET without a query string) and exits 0.
enum class CgiVarsOutcome {
  kParsed,
  kShell,               // no REQUEST_METHOD: run from a shell, no variables
  kIncorrectType,       // a POST that is not application/x-www-form-urlencoded
  kUnknownMethod,       // neither GET nor POST
  kMissingQueryString,  // a GET without QUERY_STRING
};

class CgiVars : public WebVarArray {
 public:
  // Decodes at once; the body is read only for an accepted POST.
  CgiVars(const CgiEnvironment& environment, std::FILE* body);

  bool shell() const { return shell_; }
  CgiVarsOutcome outcome() const { return outcome_; }

  // As printVars with "<br>" before each line end; names and values are
  // HTML-escaped since they come from the request.
  virtual std::ostream& printVarsHtml(std::ostream& out) const;

  // Writes the fixed answer of an outcome that ends the program (nothing for
  // kParsed, kShell and kMissingQueryString).
  static void writeOutcomePage(CgiVarsOutcome outcome, std::FILE* out);

 private:
  CgiVarsOutcome parseRequest(const CgiEnvironment& environment, std::FILE* body);
  void parsePostBody(const CgiEnvironment& environment, std::FILE* body);
  void parseQueryString(const std::string& queryString);

  bool shell_ = false;
  CgiVarsOutcome outcome_ = CgiVarsOutcome::kParsed;
};

}  // namespace orlix
