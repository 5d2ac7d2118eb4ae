// The results pages of the built search program on the fixture catalog: the
// first visit, paging a stored list, grouping, the head placeholders and the
// handling of hostile and out-of-range request values.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apps/fixture_catalog.h"
#include "tables/dist_table.h"
#include "tables/icon_table.h"

namespace orlix {
namespace {

using testing_apps::CgiResult;
using testing_apps::FixtureCatalog;
namespace fs = std::filesystem;

// Runs the built search program as a CGI process against a throwaway catalog and checks the HTML
// it prints. Each request is a separate run, so nothing carries over in memory: a test that
// continues a visit reads the session id from the file the first run left and sends it back as
// SessID. The helpers for counting and link extraction work on the raw page text, so expected
// strings are written in their escaped form.
class Skelda06Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion here keeps the test body from running, so no test asks a catalog that was
    // not set up.
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_TRUE(catalog.linkPrograms(ORLIX_BIN_DIR)) << catalog.error();
  }
  CgiResult get(const std::string& query) const {
    return catalog.runCgi("Skelda06.exe", {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.1",
                                           "REMOTE_ADDR=127.0.0.1", "QUERY_STRING=" + query});
  }
  // A catalog of n items in place of the fixture's four.
  void writeIcons(int n) {
    IconTable icons;
    // A failed assertion in this helper ends only the helper; the calling test goes on with
    // whatever icon table is then on disk.
    ASSERT_EQ(icons.resize(n, 0), n);
    for (int i = 0; i < n; ++i) {
      IconTuple* icon = icons.tupleAt(i);
      icon->id = i;
      icon->width = 64;
      icon->height = 48;
      // Integer division rounds down to the hundred that names the folder: item 7 gets "0/7.jpg"
      // and item 119 gets "100/119.jpg".
      const std::string name = std::to_string(i / 100 * 100) + "/" + std::to_string(i) + ".jpg";
      icon->setIconFile(name.c_str());
      icon->setImageFile(name.c_str());
    }
    ASSERT_GT(icons.save(catalog.path("cgi-bin/db/icon.bdb").c_str(), 1), 0);
  }
  std::string sessionId() const {
    const auto files = catalog.sessionFiles();
    // Gives an empty string when there is no session file or its name has another form. Only the
    // first file is looked at, so call this while the catalog holds a single session.
    if (files.empty()) return "";
    static const std::regex name("Skelda06\\.exe_S([0-9]+)\\.sess");
    std::smatch match;
    // The match keeps iterators into this string, so it must be a named variable that outlives the
    // match, not a temporary.
    const std::string file = files[0].filename().string();
    return std::regex_match(file, match, name) ? match[1].str() : "";
  }
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  static std::vector<std::string> links(const std::string& html) {
    std::vector<std::string> found;
    static const std::regex link("(?:href|action)=\"([^\"]*)\"");
    // Group 1 is the text between the quotes, exactly as written in the page, so entities such as
    // &amp; stay undecoded.
    for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
  }

  FixtureCatalog catalog;
};

TEST_F(Skelda06Pages, FirstVisitShowsEveryItemWithStyleAndScriptFromTheDocumentsAlias) {
  const CgiResult r = get("");
  ASSERT_EQ(r.status, 0) << r.err;
  // An exact count also catches an item shown twice, which the search for each address below would
  // miss.
  EXPECT_EQ(count(r.out, "<img class=\"icon\""), FixtureCatalog::kItemCount) << r.out;
  for (int i = 0; i < FixtureCatalog::kItemCount; ++i) {
    EXPECT_NE(r.out.find("src=\"/Quillory/icons/0/" + std::to_string(i) + ".jpg\""), std::string::npos) << i;
  }
  EXPECT_NE(r.out.find("href=\"/Quillory/doreziv.css\""), std::string::npos);
  EXPECT_NE(r.out.find("src=\"/Quillory/skelda.js\""), std::string::npos);
  EXPECT_EQ(r.out.find("/cgi-Quillory-bin/skelda.js"), std::string::npos);
  EXPECT_NE(r.out.find("name=\"searchform\""), std::string::npos);
  EXPECT_FALSE(std::regex_search(r.out, std::regex("\\{[A-Z_]+\\}")));
}

TEST_F(Skelda06Pages, EveryLinkToTheProgramKeepsTheSession) {
  const CgiResult r = get("");
  ASSERT_EQ(r.status, 0);
  // The id can be read only after the first request, since that run creates the session file.
  const std::string id = sessionId();
  ASSERT_FALSE(id.empty());
  int programLinks = 0;
  for (const std::string& link : links(r.out)) {
    // Links outside the program's folder, such as the style sheet's, need no session and are
    // skipped.
    if (link.rfind("/cgi-Quillory-bin/", 0) != 0) continue;
    ++programLinks;
    EXPECT_NE(link.find("SessID=" + id), std::string::npos) << link;
  }
  // Without a lower bound the loop would pass on a page that has no program links at all.
  EXPECT_GT(programLinks, 10);
  // The Random form too.
  EXPECT_NE(r.out.find("&amp;OP=3&amp;X=0&amp;R=0&amp;T=0\"><input type=\"submit\" value=\"Random\">"), std::string::npos);
}

TEST_F(Skelda06Pages, SecondPageOfAStoredListReadsResults51To100Of120) {
  writeIcons(120);
  CgiResult r = get("");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(count(r.out, "<img class=\"icon\""), 50);
  const std::string id = sessionId();
  // S counts from zero, so S=50 starts at the 51st result, and a page of 50 ends at the 100th of
  // the 120.
  r = get("SessID=" + id + "&OP=3&X=1&S=50");
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Results&nbsp;[^<]*"))) << r.out;
  // The page joins these words with non-breaking spaces, which are turned into plain ones before
  // comparing.
  EXPECT_EQ(std::regex_replace(m.str(), std::regex("&nbsp;"), " "), "Results 51 to 100 of 120");
  EXPECT_EQ(count(r.out, "<img class=\"icon\""), 50);
}

TEST_F(Skelda06Pages, GroupingByTheCurrentPageCollapsesAndExpands) {
  ASSERT_TRUE(catalog.writeFile("cgi-bin/db/Compiled_Groups.txt", "1 1 *** Current result page\n"));
  const CgiResult r = get("GRP=0");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("setBulkVisibility('grpBody', 'grpToggle', "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(">Collapse all</a>"), std::string::npos);
  EXPECT_NE(r.out.find("id=\"grpBody0\""), std::string::npos);
  EXPECT_NE(r.out.find("Current result page</a> (4&nbsp;items)"), std::string::npos);
  // Every icon is in the page even though groups can be collapsed, because hiding is left to the
  // script.
  EXPECT_EQ(count(r.out, "<img class=\"icon\""), FixtureCatalog::kItemCount);

  // The groups file has one line, so 7 names no group, and the answer is still a whole page with
  // status 0.
  const CgiResult bad = get("GRP=7");
  ASSERT_EQ(bad.status, 0);
  EXPECT_NE(bad.out.find("No matches!"), std::string::npos);
}

TEST_F(Skelda06Pages, ProbesInTheRequestNeverReachThePageUnescaped) {
  const std::vector<std::string> probes = {
      "%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E", "x%27)%3Balert(1)%3B(%27", "%3C%2Ftextarea%3E",
      "%3Cscript%3Ealert(1)%3C%2Fscript%3E"};
  // Entry i is the decoded form of probe i, so both lists must keep the same order and length.
  // Finding this text in the page would mean the value was written without escaping.
  const std::vector<std::string> raw = {"\"><img src=x onerror=alert(1)>", "x');alert(1);('", "</textarea>",
                                        "<script>alert(1)</script>"};
  for (size_t i = 0; i < probes.size(); ++i) {
    for (const std::string& query : {"OP=99&TEXT=" + probes[i], "OP=3&TEXT=" + probes[i] + "&GRP=-1&SEL=1"}) {
      const CgiResult r = get(query);
      ASSERT_EQ(r.status, 0) << query;
      EXPECT_EQ(r.out.find(raw[i]), std::string::npos) << query;
    }
  }
}

TEST_F(Skelda06Pages, OutOfRangeValuesGiveAClearPage) {
  // The values cover zero, negatives, non-numbers and numbers too large: 2147483647 is the largest
  // 32-bit int, so adding a page length to it would overflow, and 99999999999 does not fit one.
  const std::vector<std::string> queries = {
      "H=0",          "H=-1",      "H=99999999999", "H=abc",   "S=-5",      "S=2147483647", "COLS=0",
      "COLS=-3",      "COLS=999",  "GRP=999",       "GRP=-7",  "TD=99",     "TD=-1",        "TSIZE=-3",
      "TSIZE=77",     "ID=-1",     "OP=2&M=1",      "OP=1",    "OP=abc",    "U=1",          "X=1&LIST=0"};
  for (const std::string& query : queries) {
    const CgiResult r = get(query);
    ASSERT_EQ(r.status, 0) << query << r.err;
    EXPECT_NE(r.out.find("<html>"), std::string::npos) << query;
    EXPECT_NE(r.out.find("</html>"), std::string::npos) << query;
    // Either outcome is accepted, since some values may be replaced by usable ones while others
    // match nothing; an empty page without a message fails.
    EXPECT_TRUE(r.out.find("<img class=\"icon\"") != std::string::npos || r.out.find("No matches!") != std::string::npos)
        << query;
  }
}

TEST_F(Skelda06Pages, MissingIconTableGivesTheNoMatchPage) {
  fs::remove(catalog.path("cgi-bin/db/icon.bdb"));
  const CgiResult r = get("");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("No matches!  Please try something else."), std::string::npos);
  // The search form must still be there, exactly once, so that the visitor can try something else.
  EXPECT_EQ(count(r.out, "name=\"searchform\""), 1);
  EXPECT_NE(r.out.find("</html>"), std::string::npos);
}

}  // namespace
}  // namespace orlix
