/*
 * Checks the helpers that put addresses and values into links: safeHref() returns an address
 * unchanged or replaces it by "#", and the others encode a value for an attribute, a script string
 * or a query. The link and query helpers read global state, so the program name, request
 * parameters and paths are set before they are called.
 */
#include "search/front/page_links.h"

#include <gtest/gtest.h>

#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"

namespace orlix {
namespace {

// A colon alone is no reason to refuse: in /cgi-bin/x?a=b:c it follows a slash and names no
// scheme. Two leading slashes or backslashes, or one of each, are refused because browsers take
// what follows as a host. The tab case is refused because browsers drop the tab and read
// javascript: again.
TEST(PageLinks, OnlyRelativeAndWebAddressesSurvive) {
  const struct {
    const char* address;
    const char* kept;
  } cases[] = {
      {"Skelda06.exe?OP=47&TEXT=a", "Skelda06.exe?OP=47&TEXT=a"},
      {"../docs/help.html", "../docs/help.html"},
      {"/cgi-bin/x?a=b:c", "/cgi-bin/x?a=b:c"},
      {"#top", "#top"},
      {"http://example.org/a", "http://example.org/a"},
      {"HTTPS://example.org/a", "HTTPS://example.org/a"},
      {"javascript:alert(1)", "#"},
      {"JavaScript:alert(1)", "#"},
      {"data:text/html,<script>", "#"},
      {"vbscript:x", "#"},
      {"//evil.example/", "#"},
      {"\\\\evil.example\\", "#"},
      {"/\\evil.example", "#"},
      {"java\tscript:alert(1)", "#"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeHref(c.address), c.kept) << c.address;
}

TEST(PageLinks, SelfLinkAndValuesAreEscapedForTheirContext) {
  resetProgramGlobals();
  requestParams = RequestParams();
  programName = "Skelda06.exe";
  WebEnv env;
  env.setPaths("/docs/", "/cgi\"/");
  EXPECT_EQ(selfLinkAttr(env), "/cgi&quot;/Skelda06.exe");
  EXPECT_EQ(selfLinkJs(env).find('"'), std::string::npos);
  requestParams.TEXT = "a b&c";
  // The & inside the value must become %26, or the text would end at "a b" and "c" would start a
  // new parameter.
  EXPECT_EQ(textParam(), "&TEXT=a%20b%26c");
  EXPECT_EQ(jsAttr("x');alert(1);('").find('\''), std::string::npos);
  EXPECT_EQ(attr("plain words 12"), "plain words 12");
}

}  // namespace
}  // namespace orlix
