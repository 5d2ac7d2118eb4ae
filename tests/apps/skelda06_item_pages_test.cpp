// The item pages, forms and list displays of the built search program, run
// as a web server runs it in the CGI folder of a fixture catalog: what each
// request code shows, and that outside values (request text, labels, file
// names, ids, results file names) never change the page or the files read.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apps/fixture_catalog.h"
#include "search/front/result_lists.h"
#include "tables/dist_table.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

using testing_apps::CgiResult;
using testing_apps::FixtureCatalog;

namespace fs = std::filesystem;

const std::string kImgProbe = "\"><img src=x onerror=alert(1)>";
const std::string kImgProbeQuery = "%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E";

class Skelda06ItemPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_TRUE(catalog.linkPrograms(ORLIX_BIN_DIR)) << catalog.error();
  }

  CgiResult get(const std::string& query) const {
    return catalog.runCgi("Skelda06.exe", {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.1",
                                           "REMOTE_ADDR=127.0.0.1", "HTTP_HOST=localhost:8080",
                                           "QUERY_STRING=" + query});
  }
  // A page that ended as a page: status 0, both templates, every
  // placeholder filled.
  static void expectWholePage(const CgiResult& r, const std::string& what) {
    EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
    EXPECT_NE(r.out.find("<html"), std::string::npos) << what;
    EXPECT_NE(r.out.find("</html>"), std::string::npos) << what;
    EXPECT_FALSE(std::regex_search(r.out, std::regex("\\{[A-Z_]+\\}"))) << what;
  }
  // The stored result lists (".bdb"; the search bar keeps its concept
  // suggestions beside them).
  std::vector<fs::path> listFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(catalog.path("cgi-bin/lists"))) {
      if (entry.path().extension() == ".bdb") files.push_back(entry.path());
    }
    return files;
  }
  void writeLabels(const std::string& relative, const std::vector<std::pair<int, std::string>>& labels,
                   const std::vector<float>& scores = {}) {
    const std::string path = catalog.path(relative);
    fs::create_directories(fs::path(path).parent_path());
    LabelTable table(static_cast<int>(labels.size()));
    for (size_t i = 0; i < labels.size(); ++i) {
      table.setEntry(static_cast<int>(i), labels[i].first, labels[i].second.c_str(), i < scores.size() ? scores[i] : 1);
    }
    ASSERT_EQ(table.saveText(path.c_str()), 1);
  }

  FixtureCatalog catalog;
};

TEST_F(Skelda06ItemPages, TheItemPageShowsThePictureNavigationInfoAndLabelBoxesInOrder) {
  ASSERT_TRUE(catalog.writeFile("cgi-bin/db/Compiled_Metadata.txt", "1 0 year Year taken\n"));
  ASSERT_TRUE(catalog.writeFile("cgi-bin/db/Compiled_Classifiers.txt", "1 0 people People\n"));
  writeLabels("cgi-bin/db/index/0/1.tdb",
              {{1, "people@crowd"}, {1, "year@2008"}, {1, "Tags@<script>alert(1)</script>"}, {2, "year@1999"}},
              {0.8734f, 1, 1, 1});
  const CgiResult r = get("OP=50&ID=1");
  expectWholePage(r, "item page");
  EXPECT_NE(r.out.find("<div id=\"mainimg\"><img src=\"/Quillory/images/0/1.jpg\" width=\"320\" height=\"240\""),
            std::string::npos);
  EXPECT_NE(r.out.find("&OP=50&ID=0"), std::string::npos);
  EXPECT_NE(r.out.find("&OP=50&ID=2"), std::string::npos);
  EXPECT_NE(r.out.find("<h3>Image Info</h3>"), std::string::npos);
  const size_t metadata = r.out.find("<h3>Metadata</h3>");
  const size_t concepts = r.out.find("<h3>Auto-Tagged Concepts (Confidence)</h3>");
  const size_t tags = r.out.find("<h3>User Tags");
  ASSERT_NE(metadata, std::string::npos);
  ASSERT_NE(concepts, std::string::npos);
  ASSERT_NE(tags, std::string::npos);
  EXPECT_LT(metadata, concepts);
  EXPECT_LT(concepts, tags);
  EXPECT_NE(r.out.find("people@crowd (0.87)"), std::string::npos);
  // Item 2's label, not item 1's (the bare year could stand in the random session id of a link).
  EXPECT_EQ(r.out.find("@1999"), std::string::npos);
  EXPECT_EQ(r.out.find("<script>alert(1)"), std::string::npos);
  EXPECT_NE(r.out.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

TEST_F(Skelda06ItemPages, BadIdsAndAMissingIconTableGiveAClearPage) {
  struct Case {
    const char* id;
    bool noMatches;
  };
  // An id that is no item, or no number at all, is not read as item 0.
  for (const Case& c : {Case{"0", false}, Case{"-1", true}, Case{"abc", true}, Case{"4", true},
                        Case{"2147483647", true}, Case{"99999999999999", true}}) {
    for (const char* op : {"50", "19"}) {
      const CgiResult r = get(std::string("OP=") + op + "&ID=" + c.id);
      expectWholePage(r, std::string("OP ") + op + " ID " + c.id);
      EXPECT_EQ(r.out.find("No matches!") != std::string::npos, c.noMatches) << op << " " << c.id;
    }
  }
  fs::remove(catalog.path("cgi-bin/db/icon.bdb"));
  for (const char* op : {"50", "19"}) {
    const CgiResult r = get(std::string("OP=") + op + "&ID=1");
    expectWholePage(r, "no icon table");
    EXPECT_NE(r.out.find("No matches!"), std::string::npos);
  }
}

TEST_F(Skelda06ItemPages, TheVideoPagePlaysTheShotThroughTheVideoProgram) {
  const CgiResult r = get("OP=19&ID=1");
  expectWholePage(r, "video page");
  EXPECT_NE(r.out.find("<video "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("src=\"http://localhost:8080/cgi-Quillory-bin/ShotServe.exe?SHOTID=1&amp;LINKTYPE=1#t=62."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("&OP=19&ID=0\">&lt;&lt;Previous</a>"), std::string::npos);
  EXPECT_NE(r.out.find("<h3>Video Info</h3>"), std::string::npos);
  // Position 3 holds shot 7: item 3 has no shot to play.
  const CgiResult other = get("OP=19&ID=3");
  expectWholePage(other, "no shot");
  EXPECT_EQ(other.out.find("<video "), std::string::npos);
}

TEST_F(Skelda06ItemPages, AMissingVideoFileLeavesOutTheVideoLinksOnly) {
  const CgiResult with = get("OP=50&ID=1");
  EXPECT_NE(with.out.find("Play mpeg Video"), std::string::npos) << with.out;
  fs::remove(catalog.path(FixtureCatalog::kVideoFile));
  fs::remove_all(catalog.path("docs/images"));
  const CgiResult without = get("OP=50&ID=1");
  expectWholePage(without, "missing files");
  EXPECT_EQ(without.out.find("Video</a>"), std::string::npos);
  EXPECT_NE(without.out.find("id=\"mainimg\""), std::string::npos);
}

TEST_F(Skelda06ItemPages, NoProbeInTheRequestTextReachesAPageUnescaped) {
  for (const char* op : {"50", "19", "24", "20", "39", "4", "22"}) {
    for (const std::string& probe : {kImgProbeQuery, std::string("x%27)%3Balert(1)%3B(%27"),
                                     std::string("%3C%2Ftextarea%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E")}) {
      const CgiResult r = get(std::string("OP=") + op + "&ID=1&TEXT=" + probe + "&RESULTS=" + probe);
      expectWholePage(r, std::string("OP ") + op);
      EXPECT_EQ(r.out.find("<img src=x"), std::string::npos) << op;
      EXPECT_EQ(r.out.find("');alert(1);('"), std::string::npos) << op;
      EXPECT_EQ(r.out.find("</textarea><script>"), std::string::npos) << op;
    }
  }
}

TEST_F(Skelda06ItemPages, OnlyFinalizedResultFilesAreShown) {
  ASSERT_TRUE(catalog.writeFile("secret.tdb", "not for the web"));
  const size_t before = listFiles().size();
  for (const char* probe : {"../db/icon", "/etc/passwd", "a/../../b", "finalized/../../secret.tdb",
                            "finalized/Run-0/..%2F..%2F..%2Fsecret.tdb"}) {
    const CgiResult r = get(std::string("OP=22&RESULTS=") + probe);
    expectWholePage(r, probe);
    EXPECT_NE(r.out.find("Only result files below finalized/ can be shown"), std::string::npos) << probe;
    EXPECT_EQ(listFiles().size(), before) << probe;
  }
  writeLabels("cgi-bin/finalized/Run-0/Run-0-1.tdb", {{2, "Run-0-1"}, {1, "Run-0-1"}, {0, "Run-0-1"}},
              {0.9f, 0.5f, 0.1f});
  const CgiResult r = get("OP=22&RESULTS=finalized/Run-0/Run-0-1.tdb");
  expectWholePage(r, "finalized list");
  const size_t two = r.out.find("id=\"td2\"");
  const size_t zero = r.out.find("id=\"td0\"");
  ASSERT_NE(two, std::string::npos) << r.out;
  ASSERT_NE(zero, std::string::npos);
  EXPECT_LT(two, zero);
  ASSERT_EQ(listFiles().size(), before + 1);
  DistTable stored;
  for (const fs::path& file : listFiles()) stored.load(file.string().c_str(), 1, 1);
  ASSERT_EQ(stored.length(), 3);
  EXPECT_FLOAT_EQ(stored.distanceAt(0), 0.1f);
  EXPECT_FLOAT_EQ(stored.distanceAt(2), 0.9f);
}

TEST_F(Skelda06ItemPages, TheCurrentListShowsOnePageOfItsHits) {
  DistTable list(3);
  for (int i = 0; i < 3; ++i) list.setEntry(i, 3 - i, 0.1f * static_cast<float>(i));
  ASSERT_NE(list.save(catalog.path("cgi-bin/lists/77.bdb").c_str(), 1), 0);
  // A visitor's session whose list it is (a session of this catalog).
  get("OP=39");
  const std::vector<std::filesystem::path> files = catalog.sessionFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  const std::string id = name.substr(name.find("_S") + 2, name.find(".sess") - name.find("_S") - 2);
  // Marked as the program marks a list it stores for the session.
  ASSERT_TRUE(catalog.writeFile("cgi-bin/lists/77.owner", historyOwnerMark(id)));
  const std::string session = "SessID=" + id + "&";
  const CgiResult page = get(session + "OP=4&LIST=77&S=1&H=1");
  expectWholePage(page, "list page");
  EXPECT_NE(page.out.find("id=\"td2\""), std::string::npos) << page.out;
  EXPECT_EQ(page.out.find("id=\"td3\""), std::string::npos);
  EXPECT_EQ(page.out.find("id=\"td1\""), std::string::npos);
  for (const std::string& query : {session + "OP=4&LIST=77&S=3", session + "OP=4&LIST=77&H=0",
                                  session + "OP=4&LIST=77&S=2147483647"}) {
    const CgiResult r = get(query);
    expectWholePage(r, query);
    EXPECT_NE(r.out.find("No matches!"), std::string::npos) << query;
  }
  // A list whose file is gone is no longer kept; nothing was searched.
  const CgiResult gone = get(session + "OP=4&LIST=78");
  expectWholePage(gone, "a list no longer kept");
  EXPECT_NE(gone.out.find("List 78 is no longer kept, so nothing of it is shown."), std::string::npos) << gone.out;
  EXPECT_EQ(gone.out.find("No matches!"), std::string::npos);
  // A new session has no list: a link's LIST belongs to a session that is
  // gone, and the page says the list is not this session's rather than
  // that nothing matched.
  const CgiResult fresh = get("OP=4&LIST=77&S=1&H=1");
  expectWholePage(fresh, "a new session");
  EXPECT_NE(fresh.out.find("List 77 is not this session's, so nothing of it is shown."), std::string::npos);
  EXPECT_EQ(fresh.out.find("No matches!"), std::string::npos);
  EXPECT_EQ(fresh.out.find("id=\"td"), std::string::npos);
}

TEST_F(Skelda06ItemPages, SearchFormsAndHelpRender) {
  // The template names the catalog's own search command; without one the
  // semantic search form is left out.
  ASSERT_TRUE(catalog.setVar("ZEVOVODOVI", ""));
  const CgiResult text = get("OP=24");
  expectWholePage(text, "text forms");
  EXPECT_NE(text.out.find("Keyword search"), std::string::npos);
  EXPECT_EQ(text.out.find("Semantic search"), std::string::npos);
  ASSERT_TRUE(catalog.setVar("ZEVOVODOVI", "/bin/cat %s > %s"));
  const std::string forms = get("OP=24").out;
  EXPECT_NE(forms.find("Semantic search"), std::string::npos);
  // Each form holds its own table whole, so that a browser keeps its fields
  // in it: a form between a table's rows and cells is moved out, and its
  // fields post with the page's first form.
  int formCount = 0;
  for (size_t at = forms.find("<form"); at != std::string::npos; at = forms.find("<form", at + 1)) {
    const size_t end = forms.find("</form>", at);
    ASSERT_NE(end, std::string::npos);
    const std::string form = forms.substr(at, end - at);
    if (form.find("<textarea name=\"TEXT\"") == std::string::npos) continue;  // the search bar's
    ++formCount;
    const size_t tag = form.find('>');
    EXPECT_EQ(form.compare(tag + 1, 6, "<table"), 0) << form;
    EXPECT_TRUE(form.ends_with("</table>")) << form;
    EXPECT_EQ(form.find("<form", 1), std::string::npos) << form;
  }
  EXPECT_GE(formCount, 2);

  const CgiResult bare = get("OP=20");
  expectWholePage(bare, "advanced form without labels");
  EXPECT_NE(bare.out.find("&OP=21\">"), std::string::npos);
  writeLabels("cgi-bin/db/labels/labellist.tdb", {{0, "colour@red"}, {1, "x@<b>\""}}, {12.7f, 3});
  const CgiResult advanced = get("OP=20");
  expectWholePage(advanced, "advanced form");
  EXPECT_NE(advanced.out.find("<OPTION VALUE=\"db/labels//colour/r/colour@red.bdb\">colour@red (12)</OPTION>"),
            std::string::npos);
  EXPECT_EQ(advanced.out.find("<b>\""), std::string::npos);
  EXPECT_NE(advanced.out.find("<select name=\"W3\"><option>  1\n<option>0.9\n"), std::string::npos);

  ASSERT_TRUE(catalog.writeFile("docs/help.html", "<p>How to search this catalog</p>\n"));
  const CgiResult help = get("OP=39");
  expectWholePage(help, "help");
  EXPECT_NE(help.out.find("<table cellpadding=\"4\" cellspacing=\"4\"><p>How to search this catalog</p>\n</table>"),
            std::string::npos);
}

TEST_F(Skelda06ItemPages, IllustrationRunsOnlyTheNamedCommandOncePerSentence) {
  DistTable found(1);
  found.setEntry(0, 2, 0.0f);
  ASSERT_NE(found.save(catalog.path("cgi-bin/found").c_str(), 1), 0);
  ASSERT_TRUE(catalog.setVar("ZEVOVODOVI", "/bin/cat %s > %s"));
  ASSERT_TRUE(catalog.setVar("SHOW_CONSOLE", "1"));
  const size_t before = listFiles().size();
  const CgiResult r = get("OP=52&TEXT=I:found.%20missing.%20x%3B%20touch%20pwned%20%24(touch%20pwned2).%20");
  expectWholePage(r, "illustration");
  EXPECT_NE(r.out.find(">found.</font>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("id=\"td2\""), std::string::npos);
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/pwned")));
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/pwned2")));
  EXPECT_EQ(listFiles().size(), before);
  EXPECT_NE(r.out.find("Searching for: &quot; missing&quot;"), std::string::npos);
}

// The search box's words reach the catalog's own full-text command: a word
// with a leading "-", or after "not", leaves out the items that hold it.
TEST_F(Skelda06ItemPages, ExcludedWordsOfTheSearchBoxLeaveTheirItemsOut) {
  ASSERT_TRUE(catalog.setVar("ZEVOVODOVI", std::string(ORLIX_BIN_DIR) + "/textsearch %s %s"));
  // The items' file paths are /media/pictures/item0.jpg to item3.jpg: they
  // are pictures, whose words are their paths', so no shot names a video of
  // theirs (a key frame is found by its video's words).
  std::filesystem::remove(catalog.path("cgi-bin/db/shots.bdb"));
  const struct {
    const char* text;
    std::set<int> ids;
  } cases[] = {
      {"item2", {2}},
      {"-item2", {0, 1, 3}},
      {"not%20item2", {0, 1, 3}},
      {"pictures%20-item2", {0, 1, 3}},
      {"pictures%20-item2%20-item0", {1, 3}},
      {"pictures%20item2", {0, 1, 2, 3}},
  };
  const std::regex cell("id=\"td([0-9]+)\"");
  for (const auto& c : cases) {
    const CgiResult r = get(std::string("OP=47&TEXT=") + c.text);
    expectWholePage(r, c.text);
    std::set<int> ids;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), cell); it != std::sregex_iterator(); ++it) {
      ids.insert(std::stoi((*it)[1].str()));
    }
    EXPECT_EQ(ids, c.ids) << c.text;
  }
}

}  // namespace
}  // namespace orlix
