#include "search/engine/user_tags.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/catalog_lock.h"
#include "platform/file_system.h"
#include "search/engine/label_search.h"
#include "search/front/folder_budget.h"
#include "support/dist_list.h"
#include "support/signal_child.h"
#include "support/test_support.h"
#include "tables/dist_table.h"
#include "tables/file_utils.h"
#include "tables/tag_lists.h"
#include "tables/tagging_lock.h"

namespace orlix {
namespace {

using Entries = test::DistEntries;

// Every file and folder below root with the bytes of each file.
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    tree[entry.path().string()] = entry.is_regular_file() ? test::readFile(entry.path().string()) : "/";
  }
  return tree;
}

class TagCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    context_.workDir = folder_.path() + "/";
    context_.lastItemId = 1999;
    context_.mode = 1;
    context_.page = &page_;
  }

  std::string at(const std::string& relative) const { return context_.workDir + relative; }
  std::string tagList(const std::string& tag) const {
    return at("db/labels/Tags/" + tag.substr(0, 1) + "/Tags@" + tag + ".bdb");
  }

  Entries listOf(const std::string& tag) const {
    return test::entriesOf(DistTable(tagList(tag).c_str(), 1, 1));
  }

  std::vector<std::pair<std::string, float>> indexOf(int id) const {
    const LabelTable t(at(itemLabelFilePath(id)).c_str(), 1, 0);
    std::vector<std::pair<std::string, float>> out;
    for (int i = 0; i < t.length(); ++i) {
      EXPECT_EQ(t.idAt(i), id);
      out.emplace_back(t.tupleAt(i)->label(), t.scoreAt(i));
    }
    return out;
  }

  void writeIndex(int id, const std::vector<std::string>& labels) {
    LabelTable t(static_cast<int>(labels.size()));
    for (size_t i = 0; i < labels.size(); ++i) t.setEntry(static_cast<int>(i), id, labels[i].c_str(), 1.0f);
    const std::string path = at(itemLabelFilePath(id));
    makeDirectories(directoryOf(path.c_str()).c_str());
    ASSERT_EQ(t.saveText(path.c_str()), 1);
  }

  void writeList(const std::string& tag, const Entries& entries) {
    DistTable t(static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) t.setEntry(static_cast<int>(i), entries[i].first, entries[i].second);
    makeDirectories(directoryOf(tagList(tag).c_str()).c_str());
    ASSERT_GT(t.saveBinary(tagList(tag).c_str(), "wb", 0), 0);
  }

  int tag(const std::string& text, std::vector<int> ids, int mode = 1) {
    context_.mode = mode;
    TaggingStepInput input;
    input.tagValues = {text};
    input.tagIds = std::move(ids);
    TagRequest request;
    return runTaggingStep(input, request, context_);
  }

  test::ScratchFolder folder_;
  std::ostringstream page_;
  TagContext context_;
};

TEST_F(TagCatalog, AddingTagsWritesIndexAndTagLists) {
  TaggingStepInput input;
  input.tagValues = {"Sunset ", "beach"};
  input.tagIds = {1234};
  TagRequest request;
  ASSERT_EQ(runTaggingStep(input, request, context_), 1);
  EXPECT_EQ(request.text, "Sunset ,beach");
  EXPECT_EQ(page_.str(), "<p class=\"fontOK\">Tagged 1 image(s) with 'Sunset ,beach'</p>\n");
  EXPECT_EQ(indexOf(1234), (std::vector<std::pair<std::string, float>>{{"Tags@sunset", 1.0f}, {"Tags@beach", 1.0f}}));
  EXPECT_TRUE(fileExists(at("db/index/1200/1234.tdb").c_str()));
  EXPECT_EQ(listOf("sunset"), (Entries{{1234, 1.0f}}));
  EXPECT_EQ(listOf("beach"), (Entries{{1234, 1.0f}}));

  // Other items join the list, strongest first; the index of an item keeps
  // its other labels.
  writeIndex(5, {"Year@2004"});
  input.tagValues = {"beach"};
  input.tagIds = {5};
  input.grp = 2;  // grouped pages tag with 0.9
  ASSERT_EQ(runTaggingStep(input, request, context_), 1);
  EXPECT_EQ(listOf("beach"), (Entries{{1234, 1.0f}, {5, 0.9f}}));
  EXPECT_EQ(indexOf(5), (std::vector<std::pair<std::string, float>>{{"Year@2004", 1.0f}, {"Tags@beach", 0.9f}}));
}

// The closing line of a request names, as typed, only the tags it stored;
// each refused tag has its own line.
TEST_F(TagCatalog, TheClosingLineNamesOnlyTheTagsStored) {
  const std::string refusedZwsp = "<p class=\"fontNOK\">(id 3) Skipped invalid Tag: \xE2\x80\x8B" "bad (holds an "
                                  "invisible character (U+200B))</p>\n";
  const struct {
    std::vector<std::string> values;
    int mode;
    std::string lines;
  } cases[] = {
      {{"ok1,\xE2\x80\x8B" "bad"}, 1, refusedZwsp + "<p class=\"fontOK\">Tagged 1 image(s) with 'ok1'</p>\n"},
      {{"\xE2\x80\x8B" "bad", "OK2 ", "a.b"}, 1,
       refusedZwsp +
           "<p class=\"fontNOK\">(id 3) Skipped invalid Tag: a.b (none of @ # &amp; \\ % / : . * ? &quot; &lt; "
           "&gt; | is allowed)</p>\n<p class=\"fontOK\">Tagged 1 image(s) with 'OK2 '</p>\n"},
      // A tag the item holds already was not stored by this request.
      {{"ok1,new"}, 1, "<p class=\"fontOK\">Tagged 1 image(s) with 'new'</p>\n"},
      {{"ok1,\xE2\x80\x8B" "bad"}, 2, refusedZwsp + "<p class=\"fontOK\">Removed 'ok1' from 1 image(s)</p>\n"},
  };
  for (const auto& c : cases) {
    page_.str("");
    context_.mode = c.mode;
    TaggingStepInput input;
    input.tagValues = c.values;
    input.tagIds = {3};
    TagRequest request;
    EXPECT_EQ(runTaggingStep(input, request, context_), 1) << c.values.front();
    EXPECT_EQ(page_.str(), c.lines) << c.values.front();
  }
}

// A tag is kept in the catalog's label list, where the text search finds
// words, beside the labels the collection run wrote: with its item count,
// and gone once its last item loses it.
TEST_F(TagCatalog, TheLabelListFollowsEveryTag) {
  makeDirectories(at("db/labels").c_str());
  LabelTable written(1);
  written.setEntry(0, 0, "Folders@beach", 3.0f);
  written.header.secondCount = 40;
  ASSERT_EQ(written.saveText(at("db/labels/labellist.tdb").c_str()), 1);
  auto listed = [&] {
    const LabelTable list(at("db/labels/labellist.tdb").c_str(), 1, 0);
    std::vector<std::pair<std::string, float>> entries;
    for (int i = 0; i < list.length(); ++i) {
      EXPECT_EQ(list.tupleAt(i)->id, i);
      entries.emplace_back(list.tupleAt(i)->label(), list.tupleAt(i)->score);
    }
    EXPECT_EQ(list.header.secondCount, 40);
    return entries;
  };
  using Listed = std::vector<std::pair<std::string, float>>;
  ASSERT_EQ(tag("favorite", {1, 2}), 2);
  EXPECT_EQ(listed(), (Listed{{"Folders@beach", 3.0f}, {"Tags@favorite", 2.0f}}));
  ASSERT_EQ(tag("sky", {2}), 1);
  ASSERT_EQ(tag("favorite", {1}, 2), 1);
  EXPECT_EQ(listed(), (Listed{{"Folders@beach", 3.0f}, {"Tags@favorite", 1.0f}, {"Tags@sky", 1.0f}}));
  ASSERT_EQ(tag("favorite", {2}, 2), 1);
  EXPECT_EQ(listed(), (Listed{{"Folders@beach", 3.0f}, {"Tags@sky", 1.0f}}));
}

// The tagging step keeps the tag facet's summary: a tag given shows with
// the items it has, a tag taken from its last item goes; a request that
// changes nothing leaves the summary alone.
TEST_F(TagCatalog, TheTaggingStepKeepsTheTagSummary) {
  const std::string summary = at(kTagSummary);
  auto summarized = [&] {
    std::vector<std::pair<std::string, float>> entries;
    const LabelTable table(summary.c_str(), 1, 0);
    for (int i = 0; i < table.length(); ++i) entries.emplace_back(table.tupleAt(i)->label(), table.tupleAt(i)->score);
    return entries;
  };
  using Summary = std::vector<std::pair<std::string, float>>;
  ASSERT_EQ(tag("beach", {1, 2, 3}), 3);
  EXPECT_EQ(summarized(), (Summary{{"Tags@beach", 3.0f}}));
  ASSERT_EQ(tag("harbour", {2}), 1);
  EXPECT_EQ(summarized(), (Summary{{"Tags@beach", 3.0f}, {"Tags@harbour", 1.0f}}));
  ASSERT_EQ(tag("harbour", {2}, 2), 1);
  EXPECT_EQ(summarized(), (Summary{{"Tags@beach", 3.0f}}));
  ASSERT_TRUE(std::filesystem::remove(summary));
  EXPECT_EQ(tag("beach", {1}), 0);
  EXPECT_FALSE(std::filesystem::exists(summary));
  for (const auto& entry : std::filesystem::directory_iterator(at("db/labels"))) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// A tag beginning beyond ASCII has the whole first character as its folder
// (valid UTF-8), and a list that a catalog made before left under the first
// byte alone keeps growing there.
TEST_F(TagCatalog, ATagBeyondAsciiHasAWholeCharacterAsItsFolder) {
  // Typed "Überfahrt", kept lower-cased as every tag.
  const std::string ueberfahrt = "\xC3\xBC" "berfahrt";
  ASSERT_EQ(tag("\xC3\x9C" "berfahrt", {7}), 1);
  EXPECT_EQ(test::entriesOf(DistTable(at("db/labels/Tags/\xC3\xBC/Tags@" + ueberfahrt + ".bdb").c_str(), 1, 1)),
            (Entries{{7, 1.0f}}));
  EXPECT_FALSE(std::filesystem::exists(at("db/labels/Tags/\xC3")));

  const std::string eclair = "\xC3\x89" "clair";
  const std::string legacy = at("db/labels/Tags/\xC3/Tags@" + eclair + ".bdb");
  makeDirectories(directoryOf(legacy.c_str()).c_str());
  ASSERT_GT(test::makeList({{3, 1.0f}}).saveBinary(legacy.c_str(), "wb", 0), 0);
  ASSERT_EQ(tag(eclair, {8}), 1);
  EXPECT_EQ(test::entriesOf(DistTable(legacy.c_str(), 1, 1)), (Entries{{3, 1.0f}, {8, 1.0f}}));
  EXPECT_FALSE(std::filesystem::exists(at("db/labels/Tags/\xC3\x89")));

  // Both are listed, and both are found by their label.
  ASSERT_EQ(compileTagList(at("tags.tdb").c_str(), context_.workDir), 1);
  const LabelTable listed(at("tags.tdb").c_str(), 1, 0);
  std::vector<std::string> names;
  for (int i = 0; i < listed.length(); ++i) names.emplace_back(listed.tupleAt(i)->label());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Tags@" + eclair, "Tags@" + ueberfahrt}));
  EXPECT_EQ(findLabelListFile(context_.workDir, "", "Tags@" + ueberfahrt),
            at("db/labels/Tags/\xC3\xBC/Tags@" + ueberfahrt + ".bdb"));
  EXPECT_EQ(findLabelListFile(context_.workDir, "", "Tags@" + eclair), legacy);
}

// A tag given in another case or normalisation form of a tag the catalog
// holds joins that tag, kept under the name it has; a tag new to the
// catalog is kept lower-cased in every script and composed. Removal meets
// an item's tag in any case and form.
TEST_F(TagCatalog, ATagInAnotherCaseOrFormIsTheCatalogsTag) {
  const std::string eclair = "\xC3\x89" "clair";                  // Éclair, as catalogs made before kept it
  const std::string eclairList = at("db/labels/Tags/\xC3\x89/Tags@" + eclair + ".bdb");
  const std::string prazdnik = "\xD0\x9F\xD0\xA0\xD0\x90\xD0\x97\xD0\x94\xD0\x9D\xD0\x98\xD0\x9A";  // ПРАЗДНИК
  const std::string prazdnikList = at("db/labels/Tags/\xD0\x9F/Tags@" + prazdnik + ".bdb");
  for (const auto& [list, label, id] : {std::tuple{eclairList, "Tags@" + eclair, 43},
                                        std::tuple{prazdnikList, "Tags@" + prazdnik, 9}}) {
    makeDirectories(directoryOf(list.c_str()).c_str());
    ASSERT_GT(test::makeList({{id, 1.0f}}).saveBinary(list.c_str(), "wb", 0), 0);
    writeIndex(id, {label});
  }
  struct Case {
    std::string typed;
    int id;
    int mode;
    int result;
    std::string list;  // the list that holds the change ("" for none)
    Entries entries;   // its entries afterwards
  };
  const Case cases[] = {
      {"\xC3\x89" "CLAIR", 105, 1, 1, eclairList, {{43, 1.0f}, {105, 1.0f}}},        // ÉCLAIR composed
      {"e\xCC\x81" "clair", 104, 1, 1, eclairList, {{43, 1.0f}, {104, 1.0f}, {105, 1.0f}}},  // decomposed
      {"E\xCC\x81" "CLAIR", 106, 1, 1, eclairList, {{43, 1.0f}, {104, 1.0f}, {105, 1.0f}, {106, 1.0f}}},
      {"\xC3\xA9" "clair", 43, 1, 0, eclairList, {{43, 1.0f}, {104, 1.0f}, {105, 1.0f}, {106, 1.0f}}},  // held
      {"\xC3\xA9" "CLAIR", 104, 2, 1, eclairList, {{43, 1.0f}, {105, 1.0f}, {106, 1.0f}}},
      {"\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB7\xD0\xB4\xD0\xBD\xD0\xB8\xD0\xBA", 9, 2, 1, "", {}},  // праздник
      // New to the catalog: lower-cased in every script, composed.
      {"\xC3\x9C" "BERALL", 3, 1, 1, at("db/labels/Tags/\xC3\xBC/Tags@\xC3\xBC" "berall.bdb"), {{3, 1.0f}}},
      {"\xC5\xBD" "LU\xC5\xA4OU\xC4\x8CK\xC3\x9D", 3, 1, 1,
       at("db/labels/Tags/\xC5\xBE/Tags@\xC5\xBE" "lu\xC5\xA5ou\xC4\x8D" "k\xC3\xBD.bdb"), {{3, 1.0f}}},
      {"\xC3\xBC" "berall", 4, 1, 1, at("db/labels/Tags/\xC3\xBC/Tags@\xC3\xBC" "berall.bdb"), {{3, 1.0f}, {4, 1.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(tag(c.typed, {c.id}, c.mode), c.result);
    if (c.list.empty()) continue;
    Entries entries = test::entriesOf(DistTable(c.list.c_str(), 1, 1));
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, c.entries);
  }
  EXPECT_FALSE(fileExists(prazdnikList.c_str()));
  EXPECT_TRUE(indexOf(9).empty());
  EXPECT_EQ(indexOf(106), (std::vector<std::pair<std::string, float>>{{"Tags@" + eclair, 1.0f}}));
  EXPECT_TRUE(indexOf(104).empty());
  // One list per tag: no list of another spelling was made.
  std::vector<std::string> folders;
  listDirectory(at("db/labels/Tags").c_str(), "", &folders);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{".lock", "\xC3\x89", "\xC3\xBC", "\xC5\xBE", "\xD0\x9F"}));
}

TEST_F(TagCatalog, InvalidTagsAreRefused) {
  struct Case {
    std::string text;
    std::string shown;  // as the report line shows it, with the reason
  };
  const std::string forbidden = " (none of @ # &amp; \\ % / : . * ? &quot; &lt; &gt; | is allowed)";
  const std::string longer = " (longer than " + std::to_string(kMaxTagLength) + " bytes)";
  const std::string sevenE = std::string(kMaxTagLength - 1, 'e') + "\xC3\xA9";  // one byte over, the last character whole
  std::string decomposed150, decomposedKept, family30, familyKept;
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
  // "q" and a combining acute have no composed form: 3 bytes each.
  for (int i = 0; i < 150; ++i) decomposed150 += "q\xCC\x81";
  for (int i = 0; i < 40; ++i) decomposedKept += "q\xCC\x81";  // 1 + 120 bytes fit
  for (int i = 0; i < 30; ++i) family30 += family;  // 25 bytes each
  for (int i = 0; i < 4; ++i) familyKept += family;
  const Case cases[] = {
      {"a.b", "a.b" + forbidden},
      {"c:d", "c:d" + forbidden},
      {"x/y", "x/y" + forbidden},
      {"..", ".." + forbidden},
      {"back\\slash", "back\\slash" + forbidden},
      {"<b>", "&lt;b&gt;" + forbidden},
      {"q\"uote", "q&quot;uote" + forbidden},
      {"   ", " (empty)"},
      // Blanks of any script alone are a tag of nothing too.
      {"\xC2\xA0", " (empty)"},                          // no-break space
      {"\xE3\x80\x80", " (empty)"},                      // ideographic space
      {" \xE2\x80\x83\xE2\x80\xAF ", " (empty)"},       // em and narrow no-break spaces
      {"\xE2\x80\xA8", " (empty)"},                      // line separator
      {"\xE3\x85\xA4", " (empty)"},                      // Hangul filler
      {"\xEF\xB8\x8F", "\xEF\xB8\x8F (empty)"},            // a variation selector alone
      // A tag too long is echoed cut to the longest tag, between characters,
      // with a mark: typed input of any length keeps the page narrow.
      {std::string(kMaxTagLength + 1, 'w'), std::string(kMaxTagLength, 'w') + "..." + longer},
      {std::string(300, 'w'), std::string(kMaxTagLength, 'w') + "..." + longer},
      {sevenE, std::string(kMaxTagLength - 1, 'e') + "..." + longer},
      {std::string("nul\0byte", 8), "nulbyte (holds a control character)"},  // a control byte never reaches the page
      {"line\nfeed", "line\nfeed (holds a control character)"},
      // The C1 controls (U+0080-U+009F) too, sent as %C2%85 or %C2%9F.
      {"c1\xC2\x85x", "c1\xC2\x85x (holds a control character)"},
      {"\xC2\x80", "\xC2\x80 (holds a control character)"},
      {"\xC2\x9F" "end", "\xC2\x9F" "end (holds a control character)"},
      // A tag too long is cut between the characters a reader sees: an
      // accent stays with its letter, a family emoji stays whole.
      {"t" + decomposed150, "t" + decomposedKept + "..." + longer},
      {family30, familyKept + "..." + longer},
      // Typed in a Latin-1 page or sent as %E9: refused, and shown readable.
      {"caf\xE9", "caf\xC3\xA9 (not UTF-8 text)"},
      {"half \xE6\x97", "half \xC3\xA6\xC2\x97 (not UTF-8 text)"},
      // Nothing but commas is a tag of nothing, named as a blank one is.
      {",", " (empty)"},
      {",,", " (empty)"},
      // An invisible format character: the page would show the tag without
      // it, and nobody could type it.
      {"a\xE2\x80\x8E" "b", "a\xE2\x80\x8E" "b (holds an invisible character (U+200E))"},
      {"rtl\xE2\x80\x8F", "rtl\xE2\x80\x8F (holds an invisible character (U+200F))"},
      {"\xEF\xBB\xBF" "bom", "\xEF\xBB\xBF" "bom (holds an invisible character (U+FEFF))"},
      {"zero\xE2\x80\x8Bwidth", "zero\xE2\x80\x8Bwidth (holds an invisible character (U+200B))"},
      // A joiner between Latin letters shows nothing either.
      {"o\xE2\x80\x8Dk", "o\xE2\x80\x8Dk (holds an invisible character (U+200D))"},
      {"o\xE2\x80\x8Ck", "o\xE2\x80\x8Ck (holds an invisible character (U+200C))"},
  };
  for (const Case& c : cases) {
    page_.str("");
    EXPECT_EQ(tag(c.text, {7}), 0) << c.text;
    EXPECT_EQ(page_.str(), "<p class=\"fontNOK\">(id 7) Skipped invalid Tag: " + c.shown + "</p>\n") << c.text;
  }
  EXPECT_FALSE(fileExists(at(itemLabelFilePath(7)).c_str()));
  std::vector<std::string> tagFolders;
  listDirectory(at("db/labels/Tags").c_str(), "", &tagFolders);
  EXPECT_EQ(tagFolders, (std::vector<std::string>{".lock"}));

  EXPECT_EQ(tag(std::string(kMaxTagLength, 'w'), {7}), 1);
  EXPECT_EQ(tag("a,,b", {7}), 1);
  // Blanks of any script at the ends of a tag are no part of it.
  EXPECT_EQ(tag("\xE3\x80\x80" "c\xC2\xA0", {7}), 1);
  EXPECT_EQ(listOf("c"), (Entries{{7, 1.0f}}));
  EXPECT_EQ(listOf("a"), (Entries{{7, 1.0f}}));
  EXPECT_EQ(listOf("b"), (Entries{{7, 1.0f}}));
}

// A tag is kept in the form it folds to as typed, so that it is found as it
// was typed and joins the catalog's tag however it begins: a ligature that
// folds to two characters, the Turkish "İ" and "ı" that meet the plain "i",
// a final sigma, decomposed Hangul, and the joiner of an emoji sequence,
// which is no invisible stranger. A tag an older catalog kept with "i" and
// a dot above for "İ" keeps that form.
TEST_F(TagCatalog, ATagIsKeptAsItFoldsAndFoundAsTyped) {
  const std::string fish = "\xEF\xAC\x81sh";                         // ﬁsh, with the ligature
  const std::string istanbul = "istanbul";                            // İstanbul lower-cased
  const std::string oldSehir = "\xC5\x9F" "ehi\xCC\x87r";              // ŞEHİR as older catalogs kept it
  const std::string odos = "\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82";         // οδός
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man, joiner, woman
  std::string hangul, hangulComposed;
  for (int i = 0; i < 40; ++i) {
    hangul += "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";  // U+1100 U+1161 U+11A8
    hangulComposed += "\xEA\xB0\x81";                    // U+AC01
  }
  struct Case {
    std::string typed;
    int id;
    std::string kept;  // the tag's list, below db/labels/Tags/
    Entries entries;   // its entries afterwards
  };
  {
    const std::string oldList = labelListPath(context_.workDir, "Tags@" + oldSehir);
    makeDirectories(directoryOf(oldList.c_str()).c_str());
    ASSERT_GT(test::makeList({{30, 1.0f}}).saveBinary(oldList.c_str(), "wb", 0), 0);
  }
  const Case cases[] = {
      {fish, 44, "\xEF\xAC\x81/Tags@" + fish, {{44, 1.0f}}},
      // Given in capitals without the ligature: the same tag.
      {"FISH", 43, "\xEF\xAC\x81/Tags@" + fish, {{43, 1.0f}, {44, 1.0f}}},
      {"fish", 42, "\xEF\xAC\x81/Tags@" + fish, {{42, 1.0f}, {43, 1.0f}, {44, 1.0f}}},
      {"\xC4\xB0STANBUL", 5, "i/Tags@" + istanbul, {{5, 1.0f}}},
      {"\xC4\xB0stanbul", 6, "i/Tags@" + istanbul, {{5, 1.0f}, {6, 1.0f}}},
      {"\xC4\xB1stanbul", 3, "i/Tags@" + istanbul, {{3, 1.0f}, {5, 1.0f}, {6, 1.0f}}},  // ıstanbul
      {"\xC5\x9E" "EH\xC4\xB0R", 31, "\xC5\x9F/Tags@" + oldSehir, {{30, 1.0f}, {31, 1.0f}}},
      {"\xC5\x9F" "ehir", 32, "\xC5\x9F/Tags@" + oldSehir, {{30, 1.0f}, {31, 1.0f}, {32, 1.0f}}},
      {"\xCE\x9F\xCE\x94\xCE\x8C\xCE\xA3", 7, "\xCE\xBF/Tags@" + odos, {{7, 1.0f}}},
      {hangul, 8, "\xEA\xB0\x81/Tags@" + hangulComposed, {{8, 1.0f}}},
      {family, 9, "\xF0\x9F\x91\xA8/Tags@" + family, {{9, 1.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    page_.str("");
    EXPECT_EQ(tag(c.typed, {c.id}), 1) << page_.str();
    const std::string list = at("db/labels/Tags/" + c.kept + ".bdb");
    Entries entries = test::entriesOf(DistTable(list.c_str(), 1, 1));
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, c.entries);
    // Typed as it was given, the label finds the tag's list.
    EXPECT_EQ(findFoldedLabelListFiles(context_.workDir, "", "Tags@" + c.typed), std::vector<std::string>{list});
  }
  EXPECT_EQ(indexOf(43), (std::vector<std::pair<std::string, float>>{{"Tags@" + fish, 1.0f}}));
  EXPECT_EQ(indexOf(7), (std::vector<std::pair<std::string, float>>{{"Tags@" + odos, 1.0f}}));
  // Taken off as "ﬁsh", the tag leaves item 43 and stays on the others.
  EXPECT_EQ(tag(fish, {43}, 2), 1);
  Entries left = test::entriesOf(DistTable(at("db/labels/Tags/\xEF\xAC\x81/Tags@" + fish + ".bdb").c_str(), 1, 1));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Entries{{42, 1.0f}, {44, 1.0f}}));
  EXPECT_TRUE(indexOf(43).empty());
}

// While an overwrite builds the catalog anew, which replaces every item and
// its tags, a tag given or taken would be lost: the page says so and
// nothing is written. Other runs carry the tags into their catalog, and
// the build an overwrite left when it was killed (no run holds the
// catalog) refuses nothing.
TEST_F(TagCatalog, TagsAreRefusedWhileAnOverwriteBuildsTheCatalog) {
  struct Case {
    const char* building;  // the build note's kind, or none
    bool running;          // a run holds the catalog
    bool refused;
  };
  for (const Case& c : {Case{"overwrite", true, true}, Case{"overwrite", false, false}, Case{"append", true, false},
                        Case{"re-processing run", true, false}, Case{nullptr, false, false}}) {
    SCOPED_TRACE(std::string(c.building != nullptr ? c.building : "no build") + (c.running ? ", running" : ""));
    const std::string catalog = folder_.path() + "/cat/";
    std::filesystem::remove_all(catalog);
    context_.workDir = catalog + "cgi-bin/";
    std::filesystem::create_directories(context_.workDir);
    if (c.building != nullptr) {
      ASSERT_TRUE(test::writeFile(catalog + ".orlix-new/.orlix-build", c.building));
    }
    CatalogLock run;
    std::string text;
    if (c.running) {
      ASSERT_EQ(run.take(catalog, "a run", text), CatalogLock::Taken::kTaken) << text;
    }
    page_.str("");
    EXPECT_EQ(tag("sunset", {7}), c.refused ? 0 : 1);
    EXPECT_EQ(fileExists(tagList("sunset").c_str()) != 0, !c.refused);
    EXPECT_EQ(page_.str().find("The catalog is being collected anew: a tag given now would be lost") !=
                  std::string::npos,
              c.refused)
        << page_.str();
  }
}

TEST_F(TagCatalog, ItemsOutsideTheCatalogAreSkipped) {
  context_.lastItemId = 100;
  EXPECT_EQ(tag("sky", {-3, 101, 100}), 1);
  EXPECT_EQ(page_.str(),
            "<p class=\"fontNOK\">Skipped invalid ID: -3</p>\n"
            "<p class=\"fontNOK\">Skipped invalid ID: 101</p>\n"
            "<p class=\"fontOK\">Tagged 1 image(s) with 'sky' (skipped 2)</p>\n");
  EXPECT_EQ(listOf("sky"), (Entries{{100, 1.0f}}));
}

// One request applies at most kMaxTagsPerRequest tags to at most
// kMaxTaggedItemsPerRequest items: the first ones are applied, the rest is
// cut and the page says so.
TEST_F(TagCatalog, OneRequestAppliesBoundedTagsToBoundedItems) {
  struct Case {
    size_t tags;
    size_t items;
    std::string cutLines;
  } cases[] = {
      {kMaxTagsPerRequest, 1, ""},
      {kMaxTagsPerRequest + 1, 1,
       "<p class=\"fontNOK\">Only the first 16 of 17 tags were applied: one request applies at most 16.</p>\n"},
      {1, kMaxTaggedItemsPerRequest, ""},
      {1, kMaxTaggedItemsPerRequest + 1,
       "<p class=\"fontNOK\">Only the first 200 of 201 images were tagged: one request tags at most 200.</p>\n"},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(std::to_string(c.tags) + " tags, " + std::to_string(c.items) + " items");
    page_.str("");
    // Tags come as several TAG values and as "," lists inside one value.
    TaggingStepInput input;
    std::vector<std::string> tags;
    for (size_t t = 0; t < c.tags; ++t) tags.push_back("c" + std::to_string(k) + "t" + std::to_string(t));
    input.tagValues = {tags[0]};
    for (size_t t = 1; t < tags.size(); t += 2) {
      input.tagValues.push_back(tags[t] + (t + 1 < tags.size() ? "," + tags[t + 1] : ""));
    }
    const int firstId = static_cast<int>(k) * 300;
    for (size_t i = 0; i < c.items; ++i) input.tagIds.push_back(firstId + static_cast<int>(i));
    TagRequest request;
    const size_t appliedTags = std::min(c.tags, kMaxTagsPerRequest);
    const size_t taggedItems = std::min(c.items, kMaxTaggedItemsPerRequest);
    EXPECT_EQ(runTaggingStep(input, request, context_), static_cast<int>(taggedItems));
    std::string applied = tags[0];
    for (size_t t = 1; t < appliedTags; ++t) applied += "," + tags[t];
    EXPECT_EQ(request.text, applied);
    EXPECT_EQ(page_.str(), c.cutLines + "<p class=\"fontOK\">Tagged " + std::to_string(taggedItems) +
                               " image(s) with '" + applied + "'</p>\n");
    EXPECT_EQ(listOf(tags[appliedTags - 1]).size(), taggedItems);
    EXPECT_EQ(fileExists(tagList(tags.back()).c_str()), c.tags == appliedTags);
    EXPECT_EQ(indexOf(firstId + static_cast<int>(taggedItems) - 1).size(), appliedTags);
    EXPECT_FALSE(fileExists(at(itemLabelFilePath(firstId + static_cast<int>(taggedItems))).c_str()));
  }
}

TEST_F(TagCatalog, TaggingTwiceAddsOnce) {
  ASSERT_EQ(tag("sky", {3}), 1);
  page_.str("");
  EXPECT_EQ(tag("sky", {3, 4}), 1);
  EXPECT_EQ(page_.str(), "<p class=\"fontOK\">Tagged 1 image(s) with 'sky' (skipped 1)</p>\n");
  EXPECT_EQ(listOf("sky"), (Entries{{3, 1.0f}, {4, 1.0f}}));
  EXPECT_EQ(indexOf(3).size(), 1u);

  // An item counts as tagged when any of its tags applied.
  page_.str("");
  EXPECT_EQ(tag("sky,sea", {3}), 1);
  EXPECT_EQ(indexOf(3).size(), 2u);

  // A list that already held the item (without its index) keeps one entry.
  writeList("cloud", {{9, 0.5f}});
  EXPECT_EQ(tag("cloud", {9}), 1);
  EXPECT_EQ(listOf("cloud"), (Entries{{9, 1.0f}}));
}

TEST_F(TagCatalog, RemovingTags) {
  tag("sky,sea", {1});
  tag("sky,beach", {2});
  writeIndex(3, {"Year@2004"});
  page_.str("");
  // "*" is each item's own tags.
  EXPECT_EQ(tag("*", {1, 2, 3}, 2), 2);
  EXPECT_TRUE(indexOf(1).empty());
  EXPECT_TRUE(indexOf(2).empty());
  EXPECT_EQ(indexOf(3).size(), 1u);
  // The lists lost their last items and are gone.
  for (const char* name : {"sky", "sea", "beach"}) EXPECT_FALSE(fileExists(tagList(name).c_str())) << name;
  EXPECT_EQ(page_.str(), "<p class=\"fontOK\">Removed '*' from 2 image(s) (skipped 1)</p>\n");

  tag("sky", {4, 5});
  page_.str("");
  EXPECT_EQ(tag("Sky", {4}, 2), 1);
  EXPECT_EQ(listOf("sky"), (Entries{{5, 1.0f}}));
  EXPECT_EQ(page_.str(), "<p class=\"fontOK\">Removed 'Sky' from 1 image(s)</p>\n");
  page_.str("");
  EXPECT_EQ(tag("sky", {4}, 2), 0);
  EXPECT_EQ(page_.str(), "<p class=\"fontNOK\">(id 4) Image was not tagged with: \"sky\"</p>\n");

  // An index entry whose list lacks the item: the index is cleaned, the
  // removal reported as not tagged.
  writeIndex(6, {"Tags@moon"});
  writeList("moon", {{8, 1.0f}});
  page_.str("");
  EXPECT_EQ(tag("moon", {6}, 2), 0);
  EXPECT_TRUE(indexOf(6).empty());
  EXPECT_EQ(listOf("moon"), (Entries{{8, 1.0f}}));
  EXPECT_EQ(page_.str(), "<p class=\"fontNOK\">(id 6) Image was not tagged with: \"moon\"</p>\n");
}

// A removal that removes nothing, or a tagging that adds nothing, and for
// which no item has a line of its own, says why in one line.
TEST_F(TagCatalog, ATagRequestThatChangesNothingSaysSo) {
  writeIndex(3, {"Year@2004"});
  writeIndex(4, {"Tags@sky"});
  struct Case {
    int mode;
    const char* text;
    std::vector<int> ids;
    const char* said;
  };
  const Case cases[] = {
      {2, "sky", {}, "No image was named, so no tag was removed."},
      {2, "*", {}, "No image was named, so no tag was removed."},
      {2, "", {3}, "No tag was named, so no tag was removed."},
      {2, "*", {3}, "None of the images named had a tag, so no tag was removed."},
      {2, "*", {3, 5}, "None of the images named had a tag, so no tag was removed."},
      {1, "sky", {}, "No image was named, so no tag was added."},
      {1, "", {3}, "No tag was named, so no tag was added."},
      {1, "", {}, "No tag was named, so no tag was added."},
      {1, "sky", {4}, "The images named had the tag already, so no tag was added."},
      {1, " Sky ", {4}, "The images named had the tag already, so no tag was added."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " '" + c.text + "' on " + std::to_string(c.ids.size()) + " images");
    page_.str("");
    EXPECT_EQ(tag(c.text, c.ids, c.mode), 0);
    EXPECT_EQ(page_.str(), std::string("<p class=\"fontNOK\">") + c.said + "</p>\n");
  }
  EXPECT_EQ(indexOf(3).size(), 1u);
  EXPECT_EQ(indexOf(4).size(), 1u);

  // A line of an item of its own is the only one; a tag added to one item
  // of two is no request that added nothing.
  page_.str("");
  EXPECT_EQ(tag("sky", {4, 5000}, 1), 0);
  EXPECT_EQ(page_.str(),
            "<p class=\"fontNOK\">Skipped invalid ID: 5000</p>\n"
            "<p class=\"fontNOK\">The images named had the tag already, so no tag was added.</p>\n");
  page_.str("");
  EXPECT_EQ(tag("sky", {4, 3}, 1), 1);
  EXPECT_EQ(page_.str(), "<p class=\"fontOK\">Tagged 1 image(s) with 'sky' (skipped 1)</p>\n");
}

TEST_F(TagCatalog, UnknownModeTagsNothing) {
  EXPECT_EQ(tag("sky,sea", {3, 4}, 3), 0);
  EXPECT_EQ(page_.str(),
            "<p class=\"fontNOK\">(id 3) Unknown error occured</p>\n"
            "<p class=\"fontNOK\">(id 3) Unknown error occured</p>\n"
            "<p class=\"fontNOK\">(id 4) Unknown error occured</p>\n"
            "<p class=\"fontNOK\">(id 4) Unknown error occured</p>\n");
  EXPECT_TRUE(isDirectory(at("db/labels/Tags/s").c_str()));
  EXPECT_FALSE(fileExists(tagList("sky").c_str()));
  EXPECT_FALSE(fileExists(at(itemLabelFilePath(3)).c_str()));
}

TEST_F(TagCatalog, ItemsChosenByTheEditAction) {
  DistTable list(6);
  for (int i = 0; i < 6; ++i) list.setEntry(i, 10 + i, 0.1f * static_cast<float>(i));
  const std::string listFile = at("lists/77.bdb");
  makeDirectories(at("lists").c_str());
  ASSERT_GT(list.saveBinary(listFile.c_str(), "wb", 0), 0);
  struct Case {
    int ed;
    std::string listFile;
    Entries expected;  // the tag list afterwards
    int edAfter;
  };
  const Case cases[] = {
      {20, "", {{1, 1.0f}, {2, 1.0f}}, 0},          // the positive examples
      {21, listFile, {{12, 0.9f}, {13, 0.9f}}, 0},  // the page S = 2, H = 2
      {21, at("lists/78.bdb"), {}, 0},              // no list: nothing
      {0, "", {{30, 1.0f}}, 0},                     // tagids
      {5, "", {{30, 1.0f}}, 5},
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string name = "t" + std::to_string(round++);
    TaggingStepInput input;
    input.tagValues = {name};
    input.ed = c.ed;
    input.positiveExamples = {1, 2};
    input.listFile = c.listFile;
    input.pageStart = 2;
    input.hitsPerPage = 2;
    input.tagIds = {30};
    TagRequest request;
    runTaggingStep(input, request, context_);
    Entries got = fileExists(tagList(name).c_str()) ? listOf(name) : Entries();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << "ED " << c.ed;
    EXPECT_EQ(input.ed, c.edAfter);
  }
}

TEST_F(TagCatalog, BothFilesChangeOrNeither) {
  // The item's index cannot be replaced (a folder stands at its name): the
  // tag list must not gain the item either.
  makeDirectories(at(itemLabelFilePath(5)).c_str());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tag("sky", {5}), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Cannot write"), std::string::npos);
  EXPECT_FALSE(fileExists(tagList("sky").c_str()));

  // An existing list is put back as it was.
  writeList("sky", {{8, 1.0f}});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tag("sky", {5}), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(listOf("sky"), (Entries{{8, 1.0f}}));

  // The tag list cannot be replaced: the index stays as it was.
  writeIndex(6, {"Year@2004"});
  makeDirectories(tagList("sea").c_str());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tag("sea", {6}), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(indexOf(6).size(), 1u);

  // No temporary files are left behind.
  std::vector<std::string> names;
  ASSERT_TRUE(listDirectory(at("db/index/0").c_str(), "", &names));
  EXPECT_EQ(names, (std::vector<std::string>{"5.tdb", "6.tdb"}));
}

// A folder of the tags or of the item labels replaced by a link to a folder
// outside the catalog is not written through: the tag is not given or
// taken, the page says so, and nothing changes outside.
TEST_F(TagCatalog, AFolderReplacedByALinkIsNotWrittenThrough) {
  struct Case {
    const char* folder;
    int mode;
  };
  for (const Case& c : {Case{"db/labels/Tags", 1}, Case{"db/labels/Tags/s", 1}, Case{"db/labels", 1},
                        Case{"db/index/0", 1}, Case{"db/index/0", 2}}) {
    SCOPED_TRACE(std::string(c.folder) + (c.mode == 1 ? ", adding" : ", removing"));
    test::ScratchFolder elsewhere;
    std::filesystem::remove_all(at("db"));
    writeIndex(5, {"Year@2004"});
    if (c.mode == 2) {
      ASSERT_EQ(tag("sky", {5}), 1);
    }
    // The folder's files are moved where the link leads, so that they are
    // read as before.
    const std::string moved = elsewhere.path() + "/moved";
    std::filesystem::create_directories(std::filesystem::path(at(c.folder)).parent_path());
    if (std::filesystem::exists(at(c.folder))) {
      std::filesystem::rename(at(c.folder), moved);
    } else {
      std::filesystem::create_directory(moved);
    }
    const auto outside = treeOf(elsewhere.path());
    std::filesystem::create_symlink(moved, at(c.folder));
    page_.str("");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tag("sky", {5}, c.mode), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(page_.str(), std::string("<p class=\"fontNOK\">(id 5) ") +
                               (c.mode == 1 ? "Image was not tagged with" : "Tag was not removed from the image") +
                               ": \"sky\" (the catalog's tag files could not be written)</p>\n");
    EXPECT_EQ(treeOf(elsewhere.path()), outside);
    std::filesystem::remove(at(c.folder));
    std::filesystem::rename(moved, at(c.folder));
    EXPECT_EQ(std::filesystem::exists(tagList("sky")), c.mode == 2);
    EXPECT_EQ(indexOf(5).size(), c.mode == 2 ? 2u : 1u);
  }
}

// What visitors' tags take (the tag lists on disk, and the lines they add
// to the items' label files and the catalog's label list) stays within a
// small budget whatever the requests give: many new tags on one item, or
// one tag on many items. The tag that would pass it is refused with a
// sentence, and so is the rest of its request; the budget is used, not
// refused early; removing tags works when it is full and makes room again.
TEST_F(TagCatalog, TagsStayWithinTheirBudgetAndRemovingWorksWhenFull) {
  struct BudgetScope {
    ~BudgetScope() { programFolderBudgets() = FolderBudgets(); }
  } restore;
  struct Case {
    const char* name;
    int tagsEach;  // new tags a request gives
    int items;     // to this many items
    int64_t budget;
  };
  const Case cases[] = {
      {"many new tags on one item", 16, 1, 64 * 1024},
      // Full in the first request: the tags' folder, the folder made for
      // the tag and its list take a block each, and each item a line.
      {"one tag on many items", 1, 100, 14 * 1024},
  };
  const std::string full = "the catalog's tags are full, and no later tag of this request was given.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(at("db"));
    std::vector<int> ids;
    for (int i = 0; i < c.items; ++i) {
      ids.push_back(10 + i);
      writeIndex(10 + i, {"Year@2004"});
    }
    writeIndex(5, {"Year@2004"});
    // What the catalog's label files take before any tag.
    const auto labelFileBytes = [&] {
      int64_t bytes = 0;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(at("db/index"))) {
        if (entry.is_regular_file()) bytes += static_cast<int64_t>(entry.file_size());
      }
      const std::string list = at("db/labels/labellist.tdb");
      return bytes + (std::filesystem::exists(list) ? static_cast<int64_t>(std::filesystem::file_size(list)) : 0);
    };
    const int64_t before = labelFileBytes();
    const auto taken = [&] { return folderDiskBytes(at("db/labels/Tags"), 5) + labelFileBytes() - before; };
    programFolderBudgets().tagsBytes = c.budget;
    int refusals = 0;
    for (int request = 0; request < 40 && refusals < 2; ++request) {
      std::string tags;
      for (int t = 0; t < c.tagsEach; ++t) {
        tags += (t > 0 ? "," : "") + std::string("r") + std::to_string(request) + "t" + std::to_string(t);
      }
      page_.str("");
      const int tagged = tag(tags, ids);
      const std::string page = page_.str();
      EXPECT_LE(taken(), c.budget) << "request " << request;
      if (page.find(full) == std::string::npos) continue;
      ++refusals;
      EXPECT_EQ(page.find(full), page.rfind(full)) << page;
      if (refusals == 2) {
        // Nothing fits once it is full, and the page says so once.
        EXPECT_EQ(tagged, 0);
        EXPECT_EQ(page, "<p class=\"fontNOK\">(id " + std::to_string(ids[0]) + ") Image was not tagged with: \"r" +
                            std::to_string(request) + "t0\": " + full +
                            " Remove tags that are no longer needed, then tag again.</p>\n");
      }
    }
    ASSERT_EQ(refusals, 2);
    EXPECT_GE(taken(), c.budget / 2);
    // The tags' folder is counted as du counts it, its folders' own blocks
    // with their lists.
    std::string du;
    ASSERT_EQ(test::runPeer({"du", "-sB1", at("db/labels/Tags")}, &du), 0);
    EXPECT_EQ(folderDiskBytes(at("db/labels/Tags"), 5), std::atoll(du.c_str())) << du;
    // Every tag given is whole: its list and each item's line.
    int entries = 0;
    for (const std::string& list : findTagLists(at("db/"))) entries += static_cast<int>(listOf(tagListLabel(list).substr(5)).size());
    int lines = 0;
    int taggedItems = 0;
    for (int id : ids) {
      lines += static_cast<int>(indexOf(id).size()) - 1;
      taggedItems += indexOf(id).size() > 1 ? 1 : 0;
    }
    EXPECT_EQ(entries, lines);

    // When full, tags still go; then there is room for a new one again.
    page_.str("");
    EXPECT_EQ(tag("*", ids, 2), taggedItems);
    EXPECT_EQ(page_.str().find(full), std::string::npos) << page_.str();
    EXPECT_TRUE(findTagLists(at("db/")).empty());
    EXPECT_EQ(tag("ring", {5}), 1);
    EXPECT_EQ(listOf("ring"), (Entries{{5, 1.0f}}));
  }
}

// A request killed between its two writes (here by the step hook, where a
// SIGKILL would land) leaves the tag's list changed and the item's label
// file not; the next request that takes the tagging lock finishes the
// change first, so the two agree again.
TEST_F(TagCatalog, ARequestKilledBetweenItsWritesIsFinishedByTheNext) {
  using Labels = std::vector<std::pair<std::string, float>>;
  writeIndex(5, {"Year@2004"});
  writeIndex(7, {"Tags@gone"});
  writeList("gone", {{7, 1.0f}});
  struct Case {
    const char* what;
    std::string tag;
    int item;
    int mode;
    Labels finished;
  } cases[] = {
      {"added", "kt", 5, 1, Labels{{"Year@2004", 1.0f}, {"Tags@kt", 1.0f}}},
      {"removed from its last item", "gone", 7, 2, Labels{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Labels before = indexOf(c.item);
    ASSERT_TRUE(test::childEndsBySignal(SIGKILL, [&] {
      setTaggingStepHook([](const std::string&) { ::raise(SIGKILL); });
      tag(c.tag, {c.item}, c.mode);
      return false;  // the hook did not end the request
    }));
    EXPECT_EQ(indexOf(c.item), before) << "the kill came between the two writes";
    EXPECT_TRUE(fileExists(at("db/labels/Tags/.change").c_str()));
    EXPECT_EQ(tag("after" + c.tag, {9}), 1);
    EXPECT_EQ(indexOf(c.item), c.finished);
    const bool listed = fileExists(tagList(c.tag).c_str()) != 0 && !listOf(c.tag).empty();
    EXPECT_EQ(listed, c.mode == 1);
    EXPECT_FALSE(fileExists(at("db/labels/Tags/.change").c_str()));
  }
}

TEST_F(TagCatalog, ParallelRequestsLoseNoTag) {
  constexpr int kProcesses = 6;
  constexpr int kItemsEach = 8;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Every process tags its own items with the shared tag and item 0
      // with a tag of its own.
      TagContext context = context_;
      context.page = nullptr;
      int tagged = 0;
      for (int i = 0; i < kItemsEach; ++i) {
        TagRequest request;
        request.setText("shared");
        tagged += tagItem(request, 1 + p * kItemsEach + i, 1.0f, context);
        request.setText("own" + std::to_string(p));
        tagged += tagItem(request, 0, 1.0f, context);
      }
      ::_exit(tagged == kItemsEach + 1 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(listOf("shared").size(), static_cast<size_t>(kProcesses * kItemsEach));
  EXPECT_EQ(indexOf(0).size(), static_cast<size_t>(kProcesses));
}

TEST_F(TagCatalog, ItemTagsAndTagValidity) {
  LabelTable labels(4);
  labels.setEntry(0, 3, "Tags@sky", 1);
  labels.setEntry(1, 3, "Year@2004", 1);
  labels.setEntry(2, 4, "Tags@sea", 1);
  labels.setEntry(3, 3, "Tags@beach", 1);
  EXPECT_EQ(itemTags(labels, 3), "sky,beach,");
  EXPECT_EQ(itemTags(labels, 9), "");
  EXPECT_TRUE(isValidTag("blue sky"));
  for (const char* bad : {"a@b", "a#b", "a&b", "a%b", "a*b", "a?b", "a|b", "a>b", ""}) {
    EXPECT_FALSE(isValidTag(bad)) << bad;
  }
}

TEST_F(TagCatalog, TagListOfAllTags) {
  tag("sky", {1, 2, 3});
  tag("Beach", {1});
  tag("sea", {4, 5});
  const std::string out = at("db/Compiled_TagList.tdb");
  ASSERT_EQ(compileTagList(out.c_str(), context_.workDir), 1);
  const LabelTable list(out.c_str(), 1, 0);
  std::vector<std::tuple<int, std::string, float>> rows;
  for (int i = 0; i < list.length(); ++i) rows.emplace_back(list.idAt(i), list.tupleAt(i)->label(), list.scoreAt(i));
  // The scan's order: folders b, s, then the names in each.
  EXPECT_EQ(rows, (std::vector<std::tuple<int, std::string, float>>{
                      {0, "Tags@beach", 1.0f}, {1, "Tags@sea", 2.0f}, {2, "Tags@sky", 3.0f}}));
}

TEST_F(TagCatalog, TagListKeepsTheMostUsed) {
  struct Case {
    int tags;
    int listed;
  };
  const Case cases[] = {{1500, 1500}, {2500, 2000}};
  for (const Case& c : cases) {
    const std::string root = at("db/labels/Tags");
    removeDirectoryTree(root.c_str());
    // Tags t0 ... : those with an odd number hold two items, the others one.
    for (int i = 0; i < c.tags; ++i) {
      const std::string name = "t" + std::to_string(i);
      writeList(name, i % 2 == 1 || i >= 2 * (c.tags - 2000) ? Entries{{1, 1}, {2, 1}} : Entries{{1, 1}});
    }
    const std::string out = at("tags.tdb");
    ASSERT_EQ(compileTagList(out.c_str(), context_.workDir), 1);
    const LabelTable list(out.c_str(), 1, 0);
    ASSERT_EQ(list.length(), c.listed);
    bool ordered = true;
    for (int i = 1; i < list.length(); ++i) {
      ordered = ordered && std::string(list.tupleAt(i - 1)->label()) < list.tupleAt(i)->label();
    }
    EXPECT_TRUE(ordered);  // the scan's byte order, and label order after the cut
    if (c.tags > 2000) {
      for (int i = 0; i < list.length(); ++i) EXPECT_EQ(list.scoreAt(i), 2.0f) << list.tupleAt(i)->label();
    } else {
      for (int i = 0; i < list.length(); ++i) EXPECT_EQ(list.idAt(i), i);
    }
  }
}

}  // namespace
}  // namespace orlix
