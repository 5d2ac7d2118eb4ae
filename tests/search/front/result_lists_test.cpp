#include "search/front/result_lists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;

class ResultListsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    lists_ = dir_.file("lists") + "/";
    history_ = dir_.file("history") + "/";
    std::filesystem::create_directory(lists_);
    std::filesystem::create_directory(history_);
    requestParams = RequestParams();
  }
  void TearDown() override {
    PageBuffer::release();
    requestParams = RequestParams();
  }

  ScratchFolder dir_;
  std::string lists_;
  std::string history_;
};

TEST_F(ResultListsFixture, ListNumbersAreDrawnInRangeAndClaimedByTheirFile) {
  std::set<int> seen;
  for (int i = 0; i < 300; ++i) {
    int number = -7;
    const int drawn = newListNumber(number, lists_);
    ASSERT_EQ(drawn, number);
    EXPECT_GE(number, 2);
    EXPECT_LE(number, 250001);
    const std::string file = lists_ + std::to_string(number) + ".bdb";
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    seen.insert(number);
  }
  EXPECT_EQ(seen.size(), 300u);
}

TEST_F(ResultListsFixture, DrawsInTheSameSecondNeverShareAHistoryFile) {
  // 2000 draws among 50000 numbers collide about 40 times by chance; every
  // collision must end in a fresh number.
  std::set<int> seen;
  WebEnv env;
  for (int i = 0; i < 2000; ++i) {
    const int number = newHistoryNumber(env, history_);
    ASSERT_EQ(number, env.historyNumber);
    ASSERT_GE(number, 2);
    ASSERT_LE(number, 50001);
    seen.insert(number);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

TEST_F(ResultListsFixture, AMissingFolderClaimsNothing) {
  int number = 17;
  EXPECT_EQ(newListNumber(number, dir_.file("absent/")), -1);
  EXPECT_EQ(number, 17);
  WebEnv env;
  env.historyNumber = 9;
  EXPECT_EQ(newHistoryNumber(env, dir_.file("absent/")), 0);
  EXPECT_EQ(env.historyNumber, 0);
}

struct HistoryCase {
  const char* name;
  int comb;
  std::string previous;
  std::string expected;
};

TEST_F(ResultListsFixture, TheHistoryLineJoinsLinksByTheCombination) {
  const std::string old = "<a href=\"/cgi/S.exe?OP=3\">Random Retrieval</a>";
  const std::string link = "<a href=\"/cgi/S.exe?OP=8&amp;TEXT=sea\">sea</a>";
  const HistoryCase cases[] = {
      {"no combination", 1, old, link},       {"intersection", 2, old, old + " AND " + link},
      {"union", 3, old, old + " OR " + link}, {"union with others", 4, old, old + " OR " + link},
      {"combination 0", 0, old, link},        {"nothing before", 2, "", link},
  };
  for (const HistoryCase& c : cases) {
    PageBuffer::release();
    writeFile(dir_.file("head.html"), "<div>{HISTORY}</div>\n");
    loadHtmlTemplate(dir_.file("head.html").c_str());
    requestParams.COMB = c.comb;
    WebEnv env;
    copyBounded(env.historyLine, sizeof env.historyLine, c.previous.c_str());
    const int number = addHistoryLink(env, "/cgi/S.exe?OP=8&TEXT=sea", history_.c_str(), "sea");
    ASSERT_GE(number, 2) << c.name;
    EXPECT_EQ(env.historyNumber, number) << c.name;
    EXPECT_EQ(std::string(env.historyLine), c.expected) << c.name;
    EXPECT_EQ(readFile(history_ + std::to_string(number) + ".html"), c.expected) << c.name;
    EXPECT_EQ(PageBuffer::instance()->text(), "<div>" + c.expected + "</div>\n") << c.name;
  }
}

TEST_F(ResultListsFixture, LinkTextsAreEscapedAndPlainWordsStayAsTheyAre) {
  WebEnv env;
  addHistoryLink(env, "/cgi/S.exe?TEXT=\"><script>x</script>", history_.c_str(), "<b>bold</b> & 'it'");
  EXPECT_EQ(std::string(env.historyLine),
            "<a href=\"/cgi/S.exe?TEXT=&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">"
            "&lt;b&gt;bold&lt;/b&gt; &amp; &#39;it&#39;</a>");
  addHistoryLink(env, "/cgi/S.exe", history_.c_str(), "Random Retrieval");
  EXPECT_EQ(std::string(env.historyLine), "<a href=\"/cgi/S.exe\">Random Retrieval</a>");
}

TEST_F(ResultListsFixture, ALongLineLosesItsOldestLinksWhole) {
  requestParams.COMB = 2;
  WebEnv env;
  const std::string label(150, 'w');
  for (int i = 0; i < 40; ++i) {
    addHistoryLink(env, ("/cgi/S.exe?N=" + std::to_string(i)).c_str(), history_.c_str(), label.c_str());
  }
  const std::string line = env.historyLine;
  EXPECT_LE(line.size(), 4095u);
  EXPECT_EQ(line.rfind("<a href=\"", 0), 0u) << line.substr(0, 40);
  EXPECT_NE(line.find("N=39\""), std::string::npos);
  EXPECT_EQ(line.find("N=0\""), std::string::npos);
  EXPECT_EQ(sanitizeHistoryLine(line), line);
}

TEST_F(ResultListsFixture, AnEntryRestoresItsLineAndAMissingOneLeavesItAlone) {
  const std::string line =
      "<a href=\"/c/S.exe?OP=3\">Random</a> AND <a href=\"/c/S.exe?TEXT=a&amp;b\">a &amp; b</a>";
  writeFile(history_ + "17.html", line + "\r\n");
  WebEnv env;
  env.historyNumber = 17;
  loadHistoryLine(env, history_.c_str());
  EXPECT_EQ(std::string(env.historyLine), line);

  WebEnv other;
  other.historyNumber = 18;
  copyBounded(other.historyLine, sizeof other.historyLine, "kept");
  loadHistoryLine(other, history_.c_str());
  EXPECT_STREQ(other.historyLine, "kept");
}

TEST(HistoryLine, LinesThisProgramDidNotWriteAreShownAsText) {
  struct Case {
    const char* line;
    const char* shown;
  };
  const Case cases[] = {
      {"", ""},
      {"<a href=\"/c/S.exe\">sea</a>", "<a href=\"/c/S.exe\">sea</a>"},
      {"<a href=\"http://host/c/S.exe\">sea</a>", "<a href=\"http://host/c/S.exe\">sea</a>"},
      {"<a href=\"/c/S.exe\">sea</a> OR <a href=\"/c/S.exe?A=1\">sky</a>",
       "<a href=\"/c/S.exe\">sea</a> OR <a href=\"/c/S.exe?A=1\">sky</a>"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<a href=\"/c\">x<img src=y onerror=z></a>",
       "&lt;a href=&quot;/c&quot;&gt;x&lt;img src=y onerror=z&gt;&lt;/a&gt;"},
      {"<a href=\"javascript:alert(1)\">x</a>", "&lt;a href=&quot;javascript:alert(1)&quot;&gt;x&lt;/a&gt;"},
      {"<a href=\"/c\" onclick=\"z\">x</a>", "&lt;a href=&quot;/c&quot; onclick=&quot;z&quot;&gt;x&lt;/a&gt;"},
      {"<a href=\"/c\">x</a> XOR <a href=\"/d\">y</a>",
       "&lt;a href=&quot;/c&quot;&gt;x&lt;/a&gt; XOR &lt;a href=&quot;/d&quot;&gt;y&lt;/a&gt;"},
      {"plain words", "plain words"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeHistoryLine(c.line), c.shown) << c.line;
}

TEST(CompiledEntries, TheEntryOfANumberElseTheFirst) {
  CompiledList list;
  list.count = 3;
  list.entries.resize(3);
  list.entries[0].number = 4;
  list.entries[1].number = 7;
  list.entries[2].number = 7;
  copyBounded(list.entries[2].keyName, sizeof list.entries[2].keyName, "second seven");
  EXPECT_EQ(&findCompiledEntry(list, 7), &list.entries[1]);
  EXPECT_EQ(&findCompiledEntry(list, 4), &list.entries[0]);
  EXPECT_EQ(&findCompiledEntry(list, 99), &list.entries[0]);
  list.count = 0;
  const CompiledListEntry& none = findCompiledEntry(list, 4);
  EXPECT_EQ(none.number, 0);
  EXPECT_STREQ(none.keyName, "");
}

}  // namespace
}  // namespace orlix
