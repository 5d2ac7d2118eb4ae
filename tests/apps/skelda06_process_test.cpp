// The built search program run as a web server runs it: in the CGI folder
// of a fixture catalog made from the template trees, with a CGI environment
// and a request body on standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "apps/fixture_catalog.h"
#include "support/bare_page.h"
#include "support/session_file.h"

namespace orlix {
namespace {

using testing_apps::CgiResult;
using testing_apps::FixtureCatalog;

namespace fs = std::filesystem;

// Checks what Skelda06.exe promises its web server: the exit status, the exact output and the
// files a request leaves on disk. SetUp puts the built programs into the catalog, get and post
// each make one request, and the session helpers then read what that request stored. Requests
// share nothing but those files, so a test that continues a session first makes a bare request,
// takes the id from the session file's name and sends it back as SessID.
class Skelda06Process : public ::testing::Test {
 protected:
  // A fatal assertion here makes gtest skip the test body, so no test runs against a half-built
  // catalog.
  void SetUp() override {
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_TRUE(catalog.linkPrograms(ORLIX_BIN_DIR)) << catalog.error();
    ASSERT_TRUE(fs::exists(catalog.path("cgi-bin/Skelda06.exe")));
  }

  // The query goes in as it stands, so callers must url-encode it themselves.
  CgiResult get(const std::string& query) const {
    return catalog.runCgi("Skelda06.exe", {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.1",
                                           "REMOTE_ADDR=127.0.0.1", "QUERY_STRING=" + query});
  }
  // QUERY_STRING stays empty, so the values can come only from the body. CONTENT_LENGTH counts its
  // bytes: "SessID=7&H=30&COLS=6" gives 20.
  CgiResult post(const std::string& body) const {
    return catalog.runCgi("Skelda06.exe",
                          {"REQUEST_METHOD=POST", "SERVER_PROTOCOL=HTTP/1.1",
                           "QUERY_STRING=", "CONTENT_TYPE=application/x-www-form-urlencoded",
                           "CONTENT_LENGTH=" + std::to_string(body.size())},
                          body);
  }

  std::vector<fs::path> sessionFiles() const { return catalog.sessionFiles(); }
  // Gives "" when there is no session file, more than one, or a name of another form, so callers
  // assert that the id is not empty. "Skelda06.exe_S123.sess" gives "123".
  std::string onlySessionId() const {
    const auto files = sessionFiles();
    if (files.size() != 1) return "";
    static const std::regex name("Skelda06\\.exe_S([0-9]+)\\.sess");
    std::smatch match;
    // The match keeps iterators into this string, so it needs a named variable that outlives the
    // match.
    const std::string file = files[0].filename().string();
    return std::regex_match(file, match, name) ? match[1].str() : "";
  }
  std::map<std::string, std::string> sessionValues() const { return catalog.sessionValues(); }

  // gtest builds a new fixture object for each test, so sessions and changed settings never reach
  // the next one.
  FixtureCatalog catalog;
};

TEST_F(Skelda06Process, AFirstRequestGetsAPageAndASessionHoldingEveryParameter) {
  const CgiResult r = get("");
  ASSERT_EQ(r.status, 0) << r.err;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  ASSERT_EQ(r.out.rfind("Content-type: text/html\n\n", 0), 0u) << r.out.substr(0, 200);
  EXPECT_NE(r.out.find("<html>"), std::string::npos);
  EXPECT_NE(r.out.find("</html>"), std::string::npos);
  // A name in capitals between braces, such as {TITLE}, would be a template placeholder left
  // unfilled.
  EXPECT_FALSE(std::regex_search(r.out, std::regex("\\{[A-Z_]+\\}"))) << r.out;

  const std::string id = onlySessionId();
  ASSERT_FALSE(id.empty()) << "one session file named by a decimal id";
  const auto values = sessionValues();
  EXPECT_TRUE(values.count("Created"));
  for (const auto& [name, value] : test::rememberedDefaults()) {
    ASSERT_TRUE(values.count(name)) << name;
    // The first page is a random page: it stores a new list and history
    // entry under freshly claimed numbers.
    if (name == "LIST" || name == "HIS") continue;
    EXPECT_EQ(values.at(name), value) << name;
  }
  EXPECT_TRUE(fs::is_regular_file(catalog.path("cgi-bin/lists/" + values.at("LIST") + ".bdb")));
  EXPECT_TRUE(fs::is_regular_file(catalog.path("cgi-bin/history/" + values.at("HIS") + ".html")));
  // A session used once is kept read-only: its mode says how much it was used.
  EXPECT_EQ(fs::status(sessionFiles()[0]).permissions() & fs::perms::all, fs::perms::owner_read);
}

TEST_F(Skelda06Process, TheSessionFolderLiesOutsideBothServedFolders) {
  get("");
  ASSERT_EQ(sessionFiles().size(), 1u);
  const std::string file = fs::canonical(sessionFiles()[0]).string();
  // The closing slash keeps a sibling such as "docs2" from counting as inside "docs".
  const std::string docs = fs::canonical(catalog.docsDir()).string() + "/";
  const std::string cgi = fs::canonical(catalog.cgiDir()).string() + "/";
  EXPECT_NE(file.rfind(docs, 0), 0u) << file;
  EXPECT_NE(file.rfind(cgi, 0), 0u) << file;
  EXPECT_EQ(file.rfind(fs::canonical(catalog.root()).string() + "/", 0), 0u) << file;
}

TEST_F(Skelda06Process, RememberedValuesCarryOverFromGetAndPostRequests) {
  ASSERT_EQ(get("").status, 0);
  const std::string id = onlySessionId();
  ASSERT_FALSE(id.empty());

  ASSERT_EQ(get("SessID=" + id + "&H=20").status, 0);
  EXPECT_EQ(sessionValues().at("H"), "20");
  // H is not sent this time, so the 20 must come from the session.
  ASSERT_EQ(get("SessID=" + id).status, 0);
  EXPECT_EQ(sessionValues().at("H"), "20");

  // The url-encoded body comes on standard input.
  const CgiResult r = post("SessID=" + id + "&H=30&COLS=6");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sessionValues().at("H"), "30");
  EXPECT_EQ(sessionValues().at("COLS"), "6");
  // Still one file: all the requests used the first session and none opened another.
  EXPECT_EQ(sessionFiles().size(), 1u);
}

TEST_F(Skelda06Process, EarlyEndsExitWith1) {
  CgiResult r = catalog.runCgi("Skelda06.exe", {"QUERY_STRING="});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Skelda06.exe is a web server application and must be used through a web browser"),
            std::string::npos)
      << r.err;

  ASSERT_TRUE(catalog.setVar("HEADER_HTML_TEMPLATE", "missing.html"));
  r = get("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Content-type: text/html\n\n" +
                       test::bareHtmlPage("ioHTML ERROR: Could not load template file 'missing.html'!"));

  // The missing header template is still set, so the exact match below also shows that the session
  // folder is reported first and alone.
  ASSERT_TRUE(catalog.setVar("SESSION_DIR", ""));
  r = get("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Content-type: text/html\n\n" +
                       test::bareHtmlPage("<h3>No session directory specified. Check config file for SESSION_DIR= "
                                          "entry</h3>"));
}

}  // namespace
}  // namespace orlix
