/*
 * Checks the HTML printed for an item's labels, both as boxes of links and as one line below a
 * picture. The box tests pass a LabelTuple straight to a print function and compare the stream.
 * The line tests first save a label table under a scratch folder made the working directory,
 * because printItemLabels finds the file by a relative path built from the item id. Both depend on
 * the global requestParams and displaySettings, which the fixtures reset before each test.
 */
#include "search/front/item_boxes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>
#include <string>

#include "page_test_env.h"
#include "support/test_support.h"

namespace orlix {
namespace {

class ItemBoxes : public ::testing::Test {
 protected:
  // The LIST and HIS values set here reappear in each expected link, so changing them means
  // changing the expected strings too.
  void SetUp() override {
    test::freshPageState(env);
    requestParams.LIST = 3;
    requestParams.HIS = 4;
  }
  WebEnv env;
};

TEST_F(ItemBoxes, TheFirstEntryOpensTheBoxAndLaterOnesAddOnlyTheirItem) {
  std::ostringstream box;
  printMetadataEntry(box, LabelTuple(57, "year@2008", 1.0f), env);
  printMetadataEntry(box, LabelTuple(57, "folder@a b", 1.0f), env);
  // The entries leave the list and the div open, so whoever prints them has to write the closing
  // tags after the last one.
  EXPECT_EQ(box.str(),
            "<div class=\"box1\">\n<h3>Metadata</h3>\n<ul>\n"
            "<li><a href=\"/cgi/Skelda06.exe&LIST=3&HIS=4&OP=8&S=0&ID=57&TEXT=year%402008\">year@2008</a></li>\n"
            "<li><a href=\"/cgi/Skelda06.exe&LIST=3&HIS=4&OP=8&S=0&ID=57&TEXT=folder%40a%20b\">folder@a b</a></li>\n");
}

TEST_F(ItemBoxes, ConceptScoresHaveTwoSignificantDigits) {
  struct Case {
    float score;
    const char* shown;
  };
  for (const Case& c : {Case{0.8734f, "(0.87)"}, Case{1.0f, "(1)"}, Case{0.05f, "(0.05)"}}) {
    // A new stream for each score makes every entry the first of its box, which is why the heading
    // is expected each time.
    std::ostringstream box;
    printConceptEntry(box, LabelTuple(1, "people@crowd", c.score), env);
    EXPECT_NE(box.str().find(std::string("people@crowd ") + c.shown + "</a></li>\n"), std::string::npos) << c.shown;
    // Searching backwards from position 0 can match only at the start, so this tests that the box
    // begins with the heading.
    EXPECT_EQ(box.str().rfind("<div class=\"box1\">\n<h3>Auto-Tagged Concepts (Confidence)</h3>\n<ul>\n", 0), 0u);
  }
}

TEST_F(ItemBoxes, ATagLosesOnePrefixAndItsRemoveLinkNamesItInEveryContextSafely) {
  std::ostringstream box;
  printUserTagEntry(box, LabelTuple(57, "Tags@holiday", 1.0f), env);
  const std::string page = box.str();
  EXPECT_NE(page.find("[<a href=\"/cgi/Skelda06.exe&LIST=3&HIS=4&OP=50&ID=57&TA=2&TAG=*&tagids=57\" "
                      "onclick=\"if(!confirmRemove('*')) return false;\">remove all</a>]"),
            std::string::npos);
  EXPECT_NE(page.find("title=\"Search for images tagged with holiday\">holiday (1)</a>&nbsp;"), std::string::npos);
  EXPECT_NE(page.find("&OP=50&ID=57&TAG=holiday&tagids=57&TA=2\"><img title=\"Remove this Tag\" "
                      "src=\"/docs/redx.png\""),
            std::string::npos);

  std::ostringstream twice;
  // Only the leading prefix goes: a tag that itself starts with "Tags@" must keep that part, or
  // its links would name another tag.
  printUserTagEntry(twice, LabelTuple(5, "Tags@Tags@x", 0.5f), env);
  EXPECT_NE(twice.str().find(">Tags@x (0.5)</a>"), std::string::npos);

  std::ostringstream hostile;
  // The tag tries to close the quoted argument of confirmRemove and add a call. In the script its
  // quotes and brackets become \x escapes, in the link percent escapes.
  printUserTagEntry(hostile, LabelTuple(5, "Tags@x');alert(1);('", 0.5f), env);
  EXPECT_EQ(hostile.str().find("alert(1);('"), std::string::npos);
  EXPECT_NE(hostile.str().find("confirmRemove('x\\x27\\x29\\x3Balert\\x281\\x29\\x3B\\x28\\x27')"), std::string::npos);
  EXPECT_NE(hostile.str().find("TAG=x%27%29%3Balert%281%29%3B%28%27&"), std::string::npos);
}

// The folder is the id rounded down to a multiple of 100: 1234 gives 1200, and 300 opens its own
// folder. The first argument is put in front unchanged.
TEST(ItemLabelFile, HundredsFolder) {
  EXPECT_EQ(itemLabelFile("", 57), "db/index/0/57.tdb");
  EXPECT_EQ(itemLabelFile("", 300), "db/index/300/300.tdb");
  EXPECT_EQ(itemLabelFile("../x/", 1234), "../x/db/index/1200/1234.tdb");
}

struct Label {
  int id;
  const char* text;
  float score;
};

// Must return void, because the ASSERT macros leave the enclosing function with a plain return.
void writeLabels(const std::string& path, const std::vector<Label>& labels) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  LabelTable table(static_cast<int>(labels.size()));
  for (size_t i = 0; i < labels.size(); ++i) {
    table.setEntry(static_cast<int>(i), labels[i].id, labels[i].text, labels[i].score);
  }
  ASSERT_EQ(table.saveText(path.c_str()), 1);
}

class ItemLabelLine : public ItemBoxes {
 protected:
  void SetUp() override {
    // The base SetUp is hidden by this one and has to be called by hand, or settings of an earlier
    // test would leak into the line.
    ItemBoxes::SetUp();
    cwd.emplace(folder.path());
    // Maps a label's prefix to its kind. The keys are in lower case, yet labels such as
    // "People@crowd" must find theirs.
    kinds = {{"year", "metadata"}, {"people", "classifiers"}, {"tags", "tags"}, {"dup", "neardupes"},
             {"cluster", "clusters"}};
  }
  std::string line(int id) {
    std::ostringstream out;
    printItemLabels(IdTuple(id), out, kinds);
    return out.str();
  }
  test::ScratchFolder folder;
  // Declared after folder so that it is destroyed first, before the scratch folder goes. It is
  // optional because the change of directory happens only in SetUp.
  std::optional<test::WorkingDirectory> cwd;
  std::map<std::string, std::string> kinds;
};

TEST_F(ItemLabelLine, ShownKindsSortedIgnoringCaseWithShortValuesAndScriptSafeLabels) {
  writeLabels(folder.file("db/index/0/57.tdb"), {{57, "year@2008", 1},
                                                  {57, "People@crowd", 0.4f},
                                                  {57, "people@low", 0.1f},
                                                  {57, "cluster@c1", 1},
                                                  {58, "year@1999", 1},
                                                  {57, "Tags@<script>x</script>", 1},
                                                  {57, "dup@abcdefghijklmnopqrst", 1}});
  displaySettings.PRT_SCORE_CONF = 0.4f;
  displaySettings.TAGGING = 1;
  const std::string shown = line(57);
  // The 20-letter value is cut to 12 letters and three dots in the visible text only; the link and
  // the word appended to the search keep it whole.
  EXPECT_NE(shown.find("<span onclick=\"javascript:appendWord(document.searchform.TEXT, 'dup@abcdefghijklmnopqrst');\""
                       " style=\"white-space:nowrap;font-size:smaller;\"><a href=\"abcdefghijklmnopqrst\" "
                       "onclick=\"return false;\">abcdefghijkl...</a></span> | "),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(">crowd</a>"), std::string::npos);  // the score equals PRT_SCORE_CONF
  EXPECT_EQ(shown.find(">low</a>"), std::string::npos);
  EXPECT_EQ(shown.find("c1"), std::string::npos);    // clusters are not in the line
  EXPECT_EQ(shown.find("1999"), std::string::npos);  // another item's label
  EXPECT_EQ(shown.find("<script>"), std::string::npos);
  EXPECT_NE(shown.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
  // dup < People < Tags < year, ignoring case.
  EXPECT_LT(shown.find("dup@"), shown.find("People@"));
  EXPECT_LT(shown.find("People@"), shown.find("Tags@"));
  EXPECT_LT(shown.find("Tags@"), shown.find("year@"));

  displaySettings.TAGGING = 0;
  EXPECT_EQ(line(57).find("Tags@"), std::string::npos);
  requestParams.T = 1;
  EXPECT_EQ(line(57), "");
  // T goes back to 0 so that the next empty line can only come from the absent file.
  requestParams.T = 0;
  EXPECT_EQ(line(99), "");  // no label file
}

}  // namespace
}  // namespace orlix
