/*
 * Checks how CgiVars turns a CGI request into named variables, and how it reports requests it
 * cannot use. The helpers get and post fill a CgiEnvironment, Body supplies standard input, and
 * the constructor does the parsing, so a test only has to read the outcome and the variables
 * afterwards. A GET takes its text from the query string and a POST from the body, and the two are
 * decoded in a different order. One test runs the same queries through CgiRequest as well, to pin
 * down where the two programs differ.
 */
#include "shotserve/cgi_vars.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "support/bare_page.h"
#include "support/counting_body.h"

namespace orlix {
namespace {

// std::unique_ptr does not call its deleter for a null pointer, so a stream that failed to open is
// not passed to fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A body stream holding the text (fmemopen needs a writable buffer).
struct Body {
  // The stream reads straight from the memory of bytes, so a Body must stay where it was built and
  // bytes must not change while the stream is in use. Empty text goes through /dev/null because
  // fmemopen may refuse a buffer of size 0.
  explicit Body(std::string text) : bytes(std::move(text)) {
    file.reset(bytes.empty() ? std::fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb"));
  }
  // Declared before file on purpose: members are destroyed in reverse order, so the stream is
  // closed while its buffer still exists.
  std::string bytes;
  FilePtr file;
};

CgiEnvironment get(const std::string& query) {
  CgiEnvironment env;
  env.requestMethod = "GET";
  env.queryString = query;
  return env;
}

CgiEnvironment post(const std::string& contentType, const std::string& length) {
  CgiEnvironment env;
  env.requestMethod = "POST";
  env.contentType = contentType;
  env.contentLength = length;
  return env;
}

std::string pageOf(CgiVarsOutcome outcome) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  CgiVars::writeOutcomePage(outcome, out);
  // Closing the stream is what makes text and size final, so it has to come before the string is
  // built. The buffer then belongs to the caller and is released with free.
  std::fclose(out);
  std::string page(text, size);
  std::free(text);
  return page;
}

TEST(CgiVars, GetQueryStringIsDecodedWholeThenPerWord) {
  Body none("");
  // %2526 is "%26" after the first decoding and "&" after the second, inside
  // the word it was already cut into; %26 alone splits the words.
  const CgiVars vars(get("SHOTID=12&LINKTYPE=2&T=a+b%2526c&U=x%26V=y&W"), none.file.get());
  EXPECT_EQ(vars.outcome(), CgiVarsOutcome::kParsed);
  EXPECT_FALSE(vars.shell());
  EXPECT_EQ(vars.getVar("shotid"), "12");
  EXPECT_EQ(vars.getVar("LINKTYPE"), "2");
  EXPECT_EQ(vars.getVar("T"), "a b&c");
  EXPECT_EQ(vars.getVar("U"), "x");
  EXPECT_EQ(vars.getVar("V"), "y");
  // Variables are numbered from 0 in the order of the query, and V, split off from U, counts as
  // number 4. A word without "=" still becomes a variable, with an empty value.
  EXPECT_EQ(vars.findVar("W"), 5);
  EXPECT_EQ(vars.getVar("W"), "");
}

// The same query string through both programs' decoders: the video program
// decodes it whole before splitting it, the search program splits first and
// decodes once, so escaped "&", "=" and "%" part ways; plain texts agree.
TEST(CgiVars, TheSearchProgramDecodesItsQueryStringOnlyOnce) {
  // In "T%3Da=b" the video program first gets "T=a=b" and cuts at the first "=", which gives T the
  // value "a=b". The search program cuts first, so its name is "T=a" and a lookup of T finds
  // nothing.
  const struct Case {
    std::string query;
    std::string name;
    std::string video;   // the value ShotServe gets
    std::string search;  // the value Skelda06 gets
  } cases[] = {
      {"T=x%26y", "T", "x", "x&y"},
      {"T=a%3Db", "T", "a=b", "a=b"},
      {"T%3Da=b", "T", "a=b", ""},
      {"T=%2541", "T", "A", "%41"},
      {"T=red+car%21", "T", "red car!", "red car!"},
  };
  Body none("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const CgiVars video(get(c.query), none.file.get());
    const CgiRequest search(get(c.query), none.file.get(), "");
    EXPECT_EQ(video.getVar(c.name), c.video);
    EXPECT_EQ(search.get(c.name), c.search);
  }
}

// Names match without regard to case. The first spelling stays as the name, while the later value
// replaces the earlier one.
TEST(CgiVars, RepeatedNameKeepsOneVariableWithTheLastValue) {
  Body none("");
  const CgiVars vars(get("shotid=5&SHOTID=7"), none.file.get());
  ASSERT_EQ(vars.count(), 1);
  EXPECT_EQ(vars.at(0).name, "shotid");
  EXPECT_EQ(vars.getVar("SHOTID"), "7");
}

TEST(CgiVars, PostBodyIsSplitThenDecodedOnceAndCutAtContentLength) {
  // "$(a)" is replaced by the value of the variable A, which was given earlier as "x", so B
  // becomes "xy".
  Body body("SHOTID=3&TEXT=a%2526b+c&A=x&B=$(a)y&IGNORED=past-the-length");
  // The length is the offset of "&IGNORED", so reading stops right after the word for B although
  // the stream holds more.
  const std::string length = std::to_string(body.bytes.find("&IGNORED"));
  const CgiVars vars(post("application/x-www-form-urlencoded", length), body.file.get());
  EXPECT_EQ(vars.outcome(), CgiVarsOutcome::kParsed);
  EXPECT_EQ(vars.getVar("SHOTID"), "3");
  EXPECT_EQ(vars.getVar("TEXT"), "a%26b c");
  EXPECT_EQ(vars.getVar("B"), "xy");
  EXPECT_EQ(vars.findVar("IGNORED"), -1);
}

// The search program's bound holds here too: a larger body, such as a
// 200 MB POST, is not taken from standard input at all.
TEST(CgiVars, ABodyAboveTheBoundIsNotRead) {
  constexpr int64_t kBound = CgiRequest::kMaxBodySize;
  const struct Case {
    int64_t length;
    bool read;
  } cases[] = {{int64_t{200} * 1048576, false}, {kBound + 1, false}, {kBound, true}};
  // The two lengths around the bound show that the bound itself is still accepted and one byte
  // more is not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    test::CountingBody body("SHOTID=7&PAD=" + std::string(2000, 'x') + "&");
    const CgiVars vars(post("application/x-www-form-urlencoded", std::to_string(c.length)), body.file());
    EXPECT_EQ(vars.outcome(), CgiVarsOutcome::kParsed);
    if (c.read) {
      EXPECT_GE(body.bytesRead(), static_cast<uint64_t>(kBound));
      EXPECT_LT(body.bytesRead(), static_cast<uint64_t>(kBound) + 65536);  // one stdio buffer at most
      EXPECT_EQ(vars.getVar("SHOTID"), "7");
    } else {
      // A body that is too long is not reported through the outcome: it stays kParsed, and the
      // request simply has no variables.
      EXPECT_EQ(body.bytesRead(), 0u);
      EXPECT_EQ(vars.count(), 0);
    }
  }
}

TEST(CgiVars, PostWithoutLengthReadsNothing) {
  Body body("SHOTID=3");
  // Missing, zero, negative and non-numeric lengths are treated alike: no variables, and still
  // kParsed.
  for (const char* length : {"", "0", "-5", "abc"}) {
    SCOPED_TRACE(length);
    const CgiVars vars(post("application/x-www-form-urlencoded", length), body.file.get());
    EXPECT_EQ(vars.outcome(), CgiVarsOutcome::kParsed);
    EXPECT_EQ(vars.count(), 0);
  }
}

// The content type and the method are compared exactly, so a charset suffix or a lower-case "get"
// is enough to be turned down. Nothing is stored in these cases.
TEST(CgiVars, RequestsThatEndTheProgram) {
  Body body("SHOTID=3");
  struct Case {
    const char* what;
    CgiEnvironment env;
    CgiVarsOutcome outcome;
  } cases[] = {
      {"charset suffix", post("application/x-www-form-urlencoded; charset=UTF-8", "8"),
       CgiVarsOutcome::kIncorrectType},
      {"multipart", post("multipart/form-data; boundary=x", "8"), CgiVarsOutcome::kIncorrectType},
      {"lower-case method", [] {
         CgiEnvironment env = get("SHOTID=1");
         env.requestMethod = "get";
         return env;
       }(),
       CgiVarsOutcome::kUnknownMethod},
      {"HEAD", [] {
         CgiEnvironment env = get("SHOTID=1");
         env.requestMethod = "HEAD";
         return env;
       }(),
       CgiVarsOutcome::kUnknownMethod},
      {"GET without QUERY_STRING", [] {
         // Built by hand because get() would set the query string, and here it has to be absent,
         // not empty.
         CgiEnvironment env;
         env.requestMethod = "GET";
         return env;
       }(),
       CgiVarsOutcome::kMissingQueryString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CgiVars vars(c.env, body.file.get());
    EXPECT_EQ(vars.outcome(), c.outcome);
    EXPECT_EQ(vars.count(), 0);
  }
  EXPECT_EQ(pageOf(CgiVarsOutcome::kIncorrectType),
            "Content-type: text/html\n\n" +
                test::bareHtmlPage("<h1>Incorrect Type</h1>\nType must be 'application/x-www-form-urlencoded'."));
  EXPECT_EQ(pageOf(CgiVarsOutcome::kUnknownMethod),
            "Content-type: text/html\n\n" +
                test::bareHtmlPage("<h1>Unknown method</h1>\nThe form was submitted with an unknown method!"));
  // This outcome has no page of its own; whatever the client sees must come from the caller.
  EXPECT_EQ(pageOf(CgiVarsOutcome::kMissingQueryString), "");
}

// An environment without a request method means a start from the command line, and the body is
// then left alone.
TEST(CgiVars, WithoutRequestMethodItIsAShellRun) {
  Body body("SHOTID=3");
  const CgiVars vars(CgiEnvironment{}, body.file.get());
  EXPECT_TRUE(vars.shell());
  EXPECT_EQ(vars.outcome(), CgiVarsOutcome::kShell);
  EXPECT_EQ(vars.count(), 0);
}

// The value arrives as "<b>" after decoding and is escaped again on output, one line per variable
// in the order of the query.
TEST(CgiVars, HtmlListingEscapesRequestTexts) {
  Body none("");
  const CgiVars vars(get("N=%3Cb%3E&M=1"), none.file.get());
  std::ostringstream html;
  vars.printVarsHtml(html);
  EXPECT_EQ(html.str(), "N : &lt;b&gt;<br>\nM : 1<br>\n");
}

}  // namespace
}  // namespace orlix
