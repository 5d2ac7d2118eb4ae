#include "search/engine/label_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "search/engine/result_aggregation.h"
#include "support/dist_list.h"
#include "support/test_support.h"
#include "tables/file_utils.h"
#include "tables/string_table.h"

namespace orlix {
namespace {

using Entries = test::DistEntries;
using test::entriesOf;

std::vector<std::string> labelsIn(const LabelTable& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.length(); ++i) out.emplace_back(t.tupleAt(i)->label());
  return out;
}

LabelTable weighted(const std::vector<std::pair<std::string, float>>& labels) {
  LabelTable t(static_cast<int>(labels.size()));
  for (size_t i = 0; i < labels.size(); ++i)
    t.setEntry(static_cast<int>(i), 0, labels[i].first.c_str(), labels[i].second);
  return t;
}

// A catalog in a scratch folder: label lists, lexicon files, item label
// files and compiled facet lists, written where the search program reads them.
class LabelSearchCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    context_.workDir = folder_.path() + "/";
    context_.lastItemId = 99;
    context_.console = &console_;
  }

  std::string at(const std::string& relative) const { return context_.workDir + relative; }

  void writeFile(const std::string& relative, const std::string& text) { test::writeFile(at(relative), text); }

  // The label list of label at the path the writer gives it (relative path
  // given explicitly when the test wants another spelling).
  void writeList(const std::string& label, const Entries& entries, std::string relative = std::string()) {
    if (relative.empty()) relative = labelListPath("", label);
    ASSERT_FALSE(relative.empty()) << label;
    DistTable t(static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) t.setEntry(static_cast<int>(i), entries[i].first, entries[i].second);
    const std::string path = at(relative);
    makeDirectories(directoryOf(path.c_str()).c_str());
    ASSERT_GT(t.saveBinary(path.c_str(), "wb", 0), 0);
  }

  void writeLabels(const std::string& relative, const std::vector<std::tuple<int, std::string, float>>& rows) {
    LabelTable t(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
      t.setEntry(static_cast<int>(i), std::get<0>(rows[i]), std::get<1>(rows[i]).c_str(), std::get<2>(rows[i]));
    }
    const std::string path = at(relative);
    makeDirectories(directoryOf(path.c_str()).c_str());
    ASSERT_EQ(t.saveText(path.c_str()), 1);
  }

  test::ScratchFolder folder_;
  std::ostringstream console_;
  LabelSearchContext context_;
};

TEST_F(LabelSearchCatalog, QueryFormsChooseOneLabelOrWords) {
  writeList("classifiers@Blue sky", {{4, 0.5f}});
  writeList("classifiers@Sky", {{5, 0.9f}});
  writeLabels("db/lexicon/s/sky.tdb", {{0, "classifiers@Sky", 3.0f}});
  struct Case {
    const char* text;
    bool oneLabel;  // searched as one label
    int listsRead;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"classifiers@Blue sky", true, 1, {4}},
      {"  classifiers@Blue sky  ", true, 1, {4}},
      {"blue @sky", true, 0, {}},                           // one "@", opening the second word: one label
      {"@sky", false, 1, {5}},                              // "@" first: the word sky
      {"sky", false, 1, {5}},                               // no "@"
      {"classifiers@Sky classifiers@Blue", false, 1, {5}},  // two "@": words
      {"", false, 0, {}},
  };
  for (const Case& c : cases) {
    console_.str("");
    std::string title;
    LabelTable labels;
    DistTable result;
    const int read = searchLabelsByWords(title, labels, context_, c.text, result, -1, false);
    EXPECT_EQ(read, c.listsRead) << c.text;
    std::vector<int> ids;
    for (const auto& e : entriesOf(result)) ids.push_back(e.first);
    EXPECT_EQ(ids, c.ids) << c.text;
    const bool words = console_.str().find("Searching for indexed labels matching") != std::string::npos;
    if (*c.text != '\0') {
      EXPECT_EQ(words, !c.oneLabel) << c.text;
    }
  }
}

TEST_F(LabelSearchCatalog, OneLabelSearch) {
  writeList("classifiers@Blue sky", {{4, 0.5f}, {6, 1.0f}, {2, 0.0f}});
  std::string title;
  LabelTable labels;
  DistTable result;
  ASSERT_EQ(searchLabelsByWords(title, labels, context_, "classifiers@Blue sky", result, -1, false), 1);
  EXPECT_EQ(entriesOf(result), (Entries{{6, 0.0f}, {4, 0.5f}, {2, 1.0f}}));
  EXPECT_EQ(title, "Semantic search &quot;Blue sky&quot; (3)");
  EXPECT_EQ(labelsIn(labels), (std::vector<std::string>{"classifiers@Blue sky"}));
  EXPECT_NE(console_.str().find("Searching for classifiers@Blue sky...Reading ./db/labels/classifiers/B/"
                                "classifiers@Blue sky.bdb\n(3 matches). \n"),
            std::string::npos)
      << console_.str();

  // No list file: an empty result, an empty title text.
  ASSERT_EQ(searchLabelsByWords(title, labels, context_, "classifiers@Green", result, -1, false), 0);
  EXPECT_EQ(result.length(), 0);
  EXPECT_EQ(title, "Semantic search &quot;&quot; (0)");
  // An empty list: nothing read, no title.
  writeList("classifiers@Empty", {});
  ASSERT_EQ(searchLabelsByWords(title, labels, context_, "classifiers@Empty", result, -1, false), 0);
  EXPECT_EQ(title, "");
}

TEST_F(LabelSearchCatalog, WeightsDecideWhichListsAreRead) {
  for (const char* name : {"c@nine", "c@six", "c@three", "c@one"}) writeList(name, {{1, 0.5f}});
  const LabelTable input = weighted({{"c@nine", 9}, {"c@six", 6}, {"c@three", 3}, {"c@one", 1}});
  struct Case {
    int maxLabels;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {2, {"c@nine", "c@six"}},
      {3, {"c@nine", "c@six", "c@three"}},
      {0, {"c@nine", "c@six"}},  // only the strong ones
      {-1, {"c@nine", "c@six", "c@three", "c@one"}},
      {9, {"c@nine", "c@six", "c@three", "c@one"}},
  };
  for (const Case& c : cases) {
    console_.str("");
    std::string title;
    LabelTable labels;
    DistTable result;
    const int read = searchLabels(title, input, context_, result, labels, c.maxLabels, 0.01f, 5.0f, false);
    EXPECT_EQ(read, static_cast<int>(c.read.size())) << c.maxLabels;
    EXPECT_EQ(labelsIn(labels), c.read) << c.maxLabels;
    // The visit stops at the first light label it may not read.
    int checked = 0;
    for (size_t p = console_.str().find("Checking label "); p != std::string::npos;
         p = console_.str().find("Checking label ", p + 1)) {
      ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(c.read.size())) << c.maxLabels;
  }
}

TEST_F(LabelSearchCatalog, ListsMergeIntoTheirWeightedMean) {
  writeList("c@heavy", {{7, 0.8f}, {11, 1.0f}, {12, 0.0f}});
  writeList("c@light", {{7, 0.4f}, {9, 0.4f}, {12, 0.0f}});
  std::string title;
  LabelTable labels;
  DistTable result;
  const LabelTable input = weighted({{"c@light", 1}, {"c@heavy", 3}});
  ASSERT_EQ(searchLabels(title, input, context_, result, labels, 2, 0.01f, 5.0f, false), 2);
  EXPECT_EQ(title, "Semantic search &quot;heavy, light&quot; (4)");
  // Weighted means 11: 0.75, 7: 0.7, 9: 0.1, 12: 0; then 1 - s, spread with
  // the mean (0.6125) at 0.5.
  const float mean = 0.6125f, low = 2 * (mean - 0.25f), high = 2 * (1.0f - mean);
  const Entries expected = {{11, 0.0f}, {7, (0.3f - mean) / low + 0.5f}, {9, (0.9f - mean) / high + 0.5f}, {12, 1.0f}};
  const Entries got = entriesOf(result);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, expected[i].first);
    EXPECT_NEAR(got[i].second, expected[i].second, 1e-5);
  }
}

TEST_F(LabelSearchCatalog, MergeEqualsAChainOfPairwiseUnions) {
  // Random lists with repeated ids and ids outside the catalog (0..99).
  std::mt19937 random(5);
  std::uniform_int_distribution<int> id(-3, 120);
  std::uniform_real_distribution<float> score(0.0f, 1.0f);
  for (int round = 0; round < 20; ++round) {
    const int lists = 1 + round % 6;
    std::vector<std::pair<std::string, float>> labels;
    std::vector<DistTable> weightedLists;
    for (int j = 0; j < lists; ++j) {
      const std::string label = "r" + std::to_string(round) + "@l" + std::to_string(j);
      Entries entries;
      const int length = 1 + static_cast<int>(random() % 40);
      for (int k = 0; k < length; ++k) entries.emplace_back(id(random), score(random));
      writeList(label, entries);
      const float weight = 6.0f + static_cast<float>(lists - j);  // strong, in reading order
      labels.emplace_back(label, weight);
      DistTable t(length);
      for (int k = 0; k < length; ++k) t.setEntry(k, entries[k].first, entries[k].second * weight);
      weightedLists.push_back(std::move(t));
    }
    // The chain the merge must equal, then the distance steps.
    DistTable expected = weightedLists[0];
    float sum = labels[0].second;
    for (int j = 1; j < lists; ++j) {
      combineScoreLists(expected, weightedLists[j], context_.lastItemId, true, 3, 1, 0.0f);
      sum += labels[j].second;
    }
    expected.scaleDistances(1.0f / sum);
    for (int i = 0; i < expected.length(); ++i) expected.tupleAt(i)->distance = 1.0f - expected.distanceAt(i);

    std::string title;
    LabelTable used;
    DistTable result;
    ASSERT_EQ(searchLabels(title, weighted(labels), context_, result, used, -1, 0.01f, 5.0f, false), lists);
    Entries got = entriesOf(result);
    Entries want = entriesOf(expected);
    ASSERT_EQ(got.size(), want.size()) << "round " << round;
    // The same items; the distances are the chain's, spread over 0..1.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    float low = 2.0f, high = -1.0f, mean = 0.0f;
    for (const auto& e : want) {
      low = std::min(low, e.second);
      high = std::max(high, e.second);
    }
    mean = static_cast<float>(
        std::accumulate(want.begin(), want.end(), 0.0, [](double a, const auto& e) { return a + e.second; }) /
        static_cast<double>(want.size()));
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].first, want[i].first) << "round " << round;
      const float d = want[i].second;
      const float spread = d < mean ? (d - mean) / (2 * (mean - low)) + 0.5f
                                    : (d > mean ? (d - mean) / (2 * (high - mean)) + 0.5f : 0.5f);
      EXPECT_NEAR(got[i].second, spread, 1e-5) << "round " << round << " id " << got[i].first;
    }
  }
}

TEST_F(LabelSearchCatalog, NotSearchPutsTheLabelledItemsLast) {
  Entries ten;
  for (int i = 0; i < 10; ++i) ten.emplace_back(i, 1.0f);
  writeList("classifiers@Sky", ten);
  std::string title;
  LabelTable labels;
  DistTable result;
  ASSERT_EQ(searchLabelsByWords(title, labels, context_, "classifiers@Sky", result, -1, true), 1);
  ASSERT_EQ(result.length(), 100);
  for (int i = 0; i < 90; ++i) EXPECT_GE(result.idAt(i), 10) << i;
  for (int i = 90; i < 100; ++i) EXPECT_LT(result.idAt(i), 10) << i;
  EXPECT_EQ(result.distanceAt(0), 0.0f);
  EXPECT_EQ(result.distanceAt(99), 1.0f);
  EXPECT_EQ(title, "Semantic search &quot;NOT Sky&quot; (100)");
  EXPECT_FLOAT_EQ(labels.scoreAt(0), -1.0f);
  EXPECT_NE(console_.str().find("Inverting result list and adding 90 missing items"), std::string::npos);

  writeList("c@a", {{1, 1.0f}});
  writeList("c@b", {{2, 1.0f}});
  const LabelTable two = weighted({{"c@a", 6}, {"c@b", 5}});
  searchLabels(title, two, context_, result, labels, -1, 0.01f, 5.0f, true);
  EXPECT_EQ(title, "Semantic search &quot;NOT a, NOT b&quot; (100)");
}

TEST_F(LabelSearchCatalog, TypedWordsAndLexicon) {
  writeList("classifiers@Sky", {{5, 0.9f}});
  writeList("metadata@Year", {{6, 0.9f}});
  // A word naming a missing list is looked up by the stem of its value.
  writeLabels("db/lexicon/s/sky.tdb",
              {{0, "classifiers@Sky", 3.0f}, {0, "classifiers@Cloud", 0.005f}, {0, "no facet", 4.0f}});
  std::string title;
  LabelTable labels;
  DistTable result;
  ASSERT_EQ(searchLabelsByWords(title, labels, context_, "nothing@Sky metadata@Year", result, -1, false), 2);
  EXPECT_EQ(labelsIn(labels), (std::vector<std::string>{"metadata@Year", "classifiers@Sky"}));
  EXPECT_FLOAT_EQ(labels.scoreAt(0), 100.0f);
  EXPECT_NE(console_.str().find("(4 matches)."), std::string::npos) << console_.str();
}

TEST_F(LabelSearchCatalog, FileNamesDifferingInCaseAreFound) {
  writeList("classifiers@Sky", {{5, 0.9f}}, "db/labels/Classifiers/S/Classifiers@Sky.bdb");
  struct Case {
    const char* text;
    int read;
  };
  const Case cases[] = {{"classifiers@sky other@x", 1}, {"CLASSIFIERS@SKY", 1}, {"classifiers@Skyline", 0}};
  for (const Case& c : cases) {
    std::string title;
    LabelTable labels;
    DistTable result;
    EXPECT_EQ(searchLabelsByWords(title, labels, context_, c.text, result, -1, false), c.read) << c.text;
  }
  EXPECT_EQ(findLabelListFile(context_.workDir, "./", "classifiers@SKY"),
            context_.workDir + "./db/labels/Classifiers/S/Classifiers@Sky.bdb");
}

// Label values whose initials differ only in case have sibling folders
// ("c/" and "C/"); a label may be typed in any case, so every spelling of
// every folder must be tried.
TEST_F(LabelSearchCatalog, EverySpellingOfEveryFolderIsTried) {
  writeList("Folders@city", {{1, 0.9f}}, "db/labels/Folders/c/Folders@city.bdb");
  writeList("Folders@Cluster", {{2, 0.8f}}, "db/labels/Folders/C/Folders@Cluster.bdb");
  // Two files differing only in case, in one folder and in two.
  writeList("Folders@cat", {{3, 0.7f}}, "db/labels/Folders/c/Folders@cat.bdb");
  writeList("Folders@Cat", {{4, 0.7f}}, "db/labels/Folders/c/Folders@Cat.bdb");
  writeList("Folders@Sky", {{5, 0.7f}}, "db/labels/Folders/S/Folders@Sky.bdb");
  writeList("Folders@sky", {{6, 0.7f}}, "db/labels/Folders/s/Folders@sky.bdb");
  // A name a file system kept decomposed ("E" and a combining acute) has its
  // list under the initial "E"; one kept composed under "\u00c9".
  writeList("Folders@E\xCC\x81lan", {{7, 0.7f}}, "db/labels/Folders/E/Folders@E\xCC\x81lan.bdb");
  writeList("Folders@\xC3\x89t\xC3\xA9", {{8, 0.7f}}, "db/labels/Folders/\xC3\x89/Folders@\xC3\x89t\xC3\xA9.bdb");
  struct Case {
    const char* label;
    const char* path;  // below db/labels/; "" for none
  };
  const Case cases[] = {
      {"folders@cluster", "Folders/C/Folders@Cluster.bdb"},
      {"FOLDERS@CLUSTER", "Folders/C/Folders@Cluster.bdb"},
      {"folders@city", "Folders/c/Folders@city.bdb"},
      {"Folders@CITY", "Folders/c/Folders@city.bdb"},
      // An exact spelling wins over another one.
      {"Folders@cat", "Folders/c/Folders@cat.bdb"},
      {"Folders@Cat", "Folders/c/Folders@Cat.bdb"},
      {"Folders@Sky", "Folders/S/Folders@Sky.bdb"},
      {"Folders@sky", "Folders/s/Folders@sky.bdb"},
      {"folders@cloud", ""},
      {"other@cluster", ""},
      // Typed in the other normalisation form, and in another case.
      {"Folders@\xC3\x89lan", "Folders/E/Folders@E\xCC\x81lan.bdb"},
      {"Folders@\xC3\xA9LAN", "Folders/E/Folders@E\xCC\x81lan.bdb"},
      {"Folders@E\xCC\x81t\xC3\xA9", "Folders/\xC3\x89/Folders@\xC3\x89t\xC3\xA9.bdb"},
      {"Folders@e\xCC\x81te\xCC\x81", "Folders/\xC3\x89/Folders@\xC3\x89t\xC3\xA9.bdb"},
      {"Folders@\xC3\x89lu", ""},
  };
  for (const Case& c : cases) {
    const std::string expected = *c.path == '\0' ? "" : context_.workDir + "./db/labels/" + c.path;
    EXPECT_EQ(findLabelListFile(context_.workDir, "./", c.label), expected) << c.label;
  }

  // A clause naming two labels, typed in another case, reads both lists.
  std::string title;
  LabelTable labels;
  DistTable result;
  EXPECT_EQ(searchLabelsByWords(title, labels, context_, "Folders@City Folders@Cluster", result, -1, false), 2);
  std::vector<int> ids;
  for (const auto& e : entriesOf(result)) ids.push_back(e.first);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{1, 2}));
}

// Labels differing only in case ("Folders@cat" in c/, "Folders@Cat" in C/)
// are one label to a visitor: a query of several labels reads every
// spelling of each, as a query of one label does.
TEST_F(LabelSearchCatalog, LabelsOfAClauseKeepTheirTypedSpelling) {
  writeList("Folders@cat", {{1, 0.9f}}, "db/labels/Folders/c/Folders@cat.bdb");
  writeList("Folders@cow", {{2, 0.9f}}, "db/labels/Folders/c/Folders@cow.bdb");
  writeList("Folders@Cat", {{3, 0.9f}}, "db/labels/Folders/C/Folders@Cat.bdb");
  writeList("Folders@Cow", {{4, 0.9f}}, "db/labels/Folders/C/Folders@Cow.bdb");
  writeList("Folders@Dog", {{5, 0.9f}}, "db/labels/Folders/D/Folders@Dog.bdb");
  struct Case {
    const char* text;
    std::vector<std::string> labels;  // the labels read, in weight order
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"Folders@Cat Folders@Cow", {"Folders@Cat", "Folders@Cow"}, {1, 2, 3, 4}},
      {"Folders@cat Folders@cow", {"Folders@cat", "Folders@cow"}, {1, 2, 3, 4}},
      {"Folders@Cat Folders@cow", {"Folders@Cat", "Folders@cow"}, {1, 2, 3, 4}},
      {"Folders@dog Folders@Cat", {"Folders@Cat", "Folders@dog"}, {1, 3, 5}},
  };
  for (const Case& c : cases) {
    std::string title;
    LabelTable labels;
    DistTable result;
    EXPECT_EQ(searchLabelsByWords(title, labels, context_, c.text, result, -1, false), 2) << c.text;
    std::vector<std::string> read = labelsIn(labels);
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, c.labels) << c.text;
    std::vector<int> ids;
    for (const auto& e : entriesOf(result)) ids.push_back(e.first);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.text;
  }
}

// A label typed in any case or normalisation form finds the lists of every
// label that is it in another case or form ("Noël" kept composed and
// decomposed, "Ёж" and "ёж"), as the words of its value do; a list is read
// once however many of its spellings a clause names.
TEST_F(LabelSearchCatalog, ATypedLabelFindsItsListsInEveryCaseAndForm) {
  const std::string noelComposed = "No\xC3\xABl", noelDecomposed = "Noe\xCC\x88l";
  writeList("Folders@" + noelComposed, {{1, 0.9f}, {2, 0.8f}});
  writeList("Folders@" + noelDecomposed, {{3, 0.9f}, {4, 0.8f}});
  writeList("Folders@No\xC3\xAB" "lle", {{9, 0.9f}});
  writeList("Folders@\xD0\x81\xD0\xB6", {{5, 0.9f}});  // Ёж
  writeList("Folders@\xD1\x91\xD0\xB6", {{6, 0.9f}});  // ёж
  writeList("Tags@\xC3\x89" "clair", {{43, 1.0f}});       // Éclair composed
  writeList("Tags@E\xCC\x81" "clair", {{104, 1.0f}, {106, 0.9f}});
  writeList("Tags@\xC3\xA9" "clair", {{105, 1.0f}});
  writeList("Tags@\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", {{7, 1.0f}});  // Ёлка composed
  // Values whose first character folds to two ("ﬁ", "İ"): kept below an
  // initial that the typed value's initial does not fold to.
  writeList("Folders@\xEF\xAC\x81sh", {{10, 1.0f}});          // ﬁsh, below "ﬁ/"
  writeList("Folders@Fish", {{13, 1.0f}});                     // below "F/"
  writeList("Folders@\xC4\xB0stanbul", {{11, 1.0f}});          // İstanbul, below "İ/"
  writeList("Folders@\xC4\xB0zmir", {{22, 1.0f}});             // İzmir, below "İ/"
  // A value that starts with an invisible mark, below an initial that folds
  // to nothing.
  writeList("Folders@\xE2\x80\x8Bzerolead", {{27, 1.0f}});   // a zero-width space first
  writeList("Folders@\xE2\x80\x8Fhaifa", {{28, 1.0f}});      // a right-to-left mark first
  writeList("Folders@Wien)", {{29, 1.0f}});                   // a name that ends in a mark
  // Blanks of a label are typed as "_"; a "_" of its own stays one.
  writeList("Tags@hello world", {{12, 1.0f}});
  writeList("Tags@Hello World", {{14, 1.0f}});
  writeList("Folders@red_boat", {{15, 1.0f}});
  writeList("Folders@red boat", {{17, 1.0f}});
  writeList("Folders@trip 2020", {{16, 1.0f}});
  // As the collection keeps folder names: "o'neil" without its apostrophe,
  // "rock&roll" with "_", a name longer than a label holds cut between
  // grapheme clusters (40 Hangul syllables are 120 bytes, 39 fit after
  // "Folders@"), the digraph Ǆ as it was.
  writeList("Folders@oneil", {{18, 1.0f}});
  writeList("Folders@rock_roll", {{19, 1.0f}});
  std::string syllables39, syllables40;
  for (int i = 0; i < 40; ++i) syllables40 += "\xEA\xB0\x81";
  syllables39 = syllables40.substr(3);
  writeList("Folders@" + syllables39, {{20, 1.0f}});
  writeList("Folders@\xC7\x84" "ungla", {{21, 1.0f}});
  // Tags keep the apostrophe they were given: a typed one of any kind finds
  // them, and two tags that differ only in it are one.
  writeList("Tags@o\xE2\x80\x99" "clock", {{23, 1.0f}});  // o’clock
  writeList("Tags@o'clock", {{24, 1.0f}});
  writeList("Tags@jack'o", {{25, 1.0f}});
  writeList("Tags@\xE2\x80\x99" "tis", {{26, 1.0f}});     // ’tis, below the initial "’"
  struct Case {
    std::string text;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"Folders@" + noelComposed, {1, 2, 3, 4}},
      {"Folders@" + noelDecomposed, {1, 2, 3, 4}},
      {"folders@NO\xC3\x8BL", {1, 2, 3, 4}},
      {"Folders@No\xC3\xAB" "lle", {9}},
      {"Folders@\xD1\x91\xD0\xB6", {5, 6}},
      {"Folders@\xD0\x81\xD0\x96", {5, 6}},  // ЁЖ
      {"Tags@\xC3\xA9" "clair", {43, 104, 105, 106}},
      {"Tags@E\xCC\x81" "CLAIR", {43, 104, 105, 106}},
      {"Tags@\xD0\x95\xCC\x88\xD0\x9B\xD0\x9A\xD0\x90", {7}},  // ЁЛКА decomposed
      {"Folders@" + noelComposed + " Folders@\xD1\x91\xD0\xB6", {1, 2, 3, 4, 5, 6}},
      {"Folders@" + noelComposed + " Folders@" + noelDecomposed, {1, 2, 3, 4}},
      {"Folders@fish", {10, 13}},
      {"Folders@FISH", {10, 13}},
      {"Folders@\xEF\xAC\x81sh", {10, 13}},
      {"Folders@i\xCC\x87stanbul", {11}},  // as İstanbul folds
      {"Folders@\xC4\xB0STANBUL", {11}},
      // The Turkish İ and ı meet the plain i.
      {"Folders@istanbul", {11}},
      {"Folders@\xC4\xB0ZM\xC4\xB0R", {22}},
      {"Folders@IZMIR", {22}},
      {"Folders@izmir", {22}},
      {"Folders@\xC4\xB1zm\xC4\xB1r", {22}},
      {"Folders@zerolead", {27}},
      // Typed at the end of a sentence or a bracket; a label whose own name
      // ends in a mark keeps it.
      {"Folders@fish.", {10, 13}},
      {"Folders@fish.)", {10, 13}},
      {"Folders@fish!\u00bb", {10, 13}},
      {"Folders@Wien).", {29}},
      {"Folders@Wien)", {29}},
      {"Tags@hello_world\u00bb", {12, 14}},
      {"Folders@HAIFA", {28}},
      {"Tags@hello_world", {12, 14}},
      {"Tags@HELLO_WORLD", {12, 14}},
      {"Folders@red_boat", {15}},  // kept with its "_": read alone
      {"Folders@red boat", {17}},
      {"Folders@TRIP_2020", {16}},
      {"Tags@hello_world Folders@fish", {10, 12, 13, 14}},
      {"Folders@o'neil", {18}},
      {"Folders@O\xE2\x80\x99NEIL", {18}},  // the typeset apostrophes
      {"Folders@o\xE2\x80\x98neil", {18}},
      {"Folders@o\xCA\xBCneil", {18}},
      {"Folders@rock&roll", {19}},
      {"Folders@o'neil Folders@rock&roll", {18, 19}},
      {"Folders@" + syllables40, {20}},
      {"Folders@D\xC5\xBD" "UNGLA", {21}},
      {"Folders@dz\xCC\x8C" "ungla", {21}},
      {"Tags@o'clock", {23, 24}},
      {"Tags@o\xCA\xBC" "clock", {23, 24}},  // oʼclock
      {"Tags@O\xE2\x80\x98" "CLOCK", {23, 24}},
      {"Tags@jack\xE2\x80\x99" "o", {25}},
      {"Tags@'tis", {26}},
      {"Tags@\xCA\xBC" "TIS", {26}},
  };
  for (const Case& c : cases) {
    std::string title;
    LabelTable labels;
    DistTable result;
    EXPECT_GT(searchLabelsByWords(title, labels, context_, c.text.c_str(), result, -1, false), 0) << c.text;
    std::vector<int> ids;
    for (const auto& e : entriesOf(result)) ids.push_back(e.first);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.text;
  }
  // The spelling typed comes first, the others in name order.
  EXPECT_EQ(findFoldedLabelListFiles(context_.workDir, "", "Tags@\xC3\xA9" "clair"),
            (std::vector<std::string>{at(labelListPath("", "Tags@\xC3\xA9" "clair")),
                                      at(labelListPath("", "Tags@E\xCC\x81" "clair")),
                                      at(labelListPath("", "Tags@\xC3\x89" "clair"))}));
  EXPECT_TRUE(findFoldedLabelListFiles(context_.workDir, "", "Tags@eclair").empty());
  // A value that folds otherwise is none of them.
  for (const char* other : {"Folders@istanbu", "Folders@fis", "Folders@fishy", "Folders@\xEF\xAC\x81", "Tags@hello",
                            "Folders@red boat_x", "Tags@oclock", "Tags@o''clock", "Tags@jacko"}) {
    EXPECT_TRUE(findFoldedLabelListFiles(context_.workDir, "", other).empty()) << other;
    EXPECT_EQ(findLabelListFile(context_.workDir, "", other), "") << other;
  }
}

// One request looks up many labels through one finder: whatever it listed
// for the labels before, each label gets what a lookup of it alone gets,
// the lists kept under another case, form or initial and the misses alike.
TEST_F(LabelSearchCatalog, AFinderForManyLabelsFindsWhatEachLookupFindsAlone) {
  writeList("Folders@city", {{1, 0.9f}}, "db/labels/Folders/c/Folders@city.bdb");
  writeList("Folders@Cluster", {{2, 0.8f}}, "db/labels/Folders/C/Folders@Cluster.bdb");
  writeList("Folders@E\xCC\x81lan", {{7, 0.7f}}, "db/labels/Folders/E/Folders@E\xCC\x81lan.bdb");
  writeList("Folders@\xC3\x89lan", {{8, 0.7f}});
  writeList("Folders@\xEF\xAC\x81sh", {{10, 1.0f}});  // ﬁsh, below "ﬁ/"
  writeList("Tags@hello world", {{12, 1.0f}});
  writeList("Tags@Hello World", {{14, 1.0f}});
  writeList("Folders@x_y", {{3, 0.9f}});
  const std::vector<std::string> labels = {
      "Folders@gone",  "Folders@CITY", "folders@cluster", "Folders@\xC3\xA9LAN", "Folders@fish", "Folders@cone",
      "Tags@HELLO_WORLD", "Tags@hello_there", "Folders@x_y", "Other@city", "Folders@c",  "Folders@city",
      "Folders@E\xCC\x81lan", "nolabel"};
  LabelListFinder finder(context_.workDir, "");
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& label : labels) {
      SCOPED_TRACE(label);
      EXPECT_EQ(finder.find(label), findLabelListFile(context_.workDir, "", label));
      EXPECT_EQ(finder.findEverySpelling(label), findFoldedLabelListFiles(context_.workDir, "", label));
    }
  }
  EXPECT_EQ(finder.find("Folders@gone"), "");
  EXPECT_EQ(finder.find("Folders@CITY"), at("db/labels/Folders/c/Folders@city.bdb"));
  EXPECT_EQ(finder.findEverySpelling("Folders@\xC3\xA9LAN").size(), 2u);

  // A folder is listed once: a list kept under another spelling after the
  // finder listed its folder is seen by the next request's finder only.
  writeList("Folders@Cone", {{20, 1.0f}}, "db/labels/Folders/c/Folders@CONE.bdb");
  EXPECT_EQ(finder.find("Folders@cone"), "");
  EXPECT_EQ(LabelListFinder(context_.workDir, "").find("Folders@cone"), at("db/labels/Folders/c/Folders@CONE.bdb"));
}

// Labels whose files earlier rules named alike: the collection's writer
// gives each its own file, and the search for each reads that file alone.
TEST_F(LabelSearchCatalog, EachLabelIsFoundInTheFileItsWriterGaveIt) {
  std::vector<std::string> labels = {"Folders@x\\y",       "Folders@x_y",    "Folders@x/y",
                                     "Folders@x#y",         "Folders@x\x7Fy", "Folders@.hidden-folder",
                                     "Folders@_hidden-folder", "Folders@back\\slash_dir", "Folders@x:5Cy"};
  // Labels that escaping makes longer than a file name may be, two of them
  // alike for their first 300 escaped bytes.
  const std::string backslashes(100, '\\');
  for (const std::string& label : {"Folders@" + backslashes.substr(10), "Folders@" + backslashes + "a",
                                   "Folders@" + backslashes + "b", "Folders@" + std::string(80, '/') + "\xC3\xA9t\xC3\xA9"}) {
    labels.push_back(label);
  }
  LabelTable written(static_cast<int>(labels.size()));
  for (size_t i = 0; i < labels.size(); ++i) {
    written.setEntry(static_cast<int>(i), static_cast<int>(i), labels[i].c_str(), 1.0f);
  }
  ASSERT_EQ(written.writeLabelFiles(at("db/labels").c_str()), static_cast<int>(labels.size()));
  for (size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(labels[i]);
    const std::string file = findLabelListFile(context_.workDir, "", labels[i]);
    EXPECT_EQ(file, at(labelListPath("", labels[i])));
    std::string title;
    LabelTable query = weighted({{labels[i], 1.0f}});
    LabelTable used;
    DistTable result;
    ASSERT_EQ(searchLabels(title, query, context_, result, used, -1, 0.01f, 5.0f, false), 1);
    ASSERT_EQ(result.length(), 1);
    EXPECT_EQ(result.idAt(0), static_cast<int>(i));
  }
}

// Catalogs made before keep a label whose value begins with '.' under "_/",
// and one beginning beyond ASCII under its first byte: found there. A file
// the old rule named for two labels ("Folders@x_y" for "Folders@x\\y") is
// taken only for the label it names.
TEST_F(LabelSearchCatalog, ListsOfCatalogsMadeBeforeAreFoundWhereTheyCanBeNoOtherLabels) {
  writeList("Folders@.hidden", {{1, 0.9f}}, "db/labels/Folders/_/Folders@.hidden.bdb");
  writeList("Folders@\xC3\x9C" "ber", {{2, 0.9f}}, "db/labels/Folders/\xC3/Folders@\xC3\x9C" "ber.bdb");
  writeList("Folders@x_y", {{3, 0.9f}}, "db/labels/Folders/x/Folders@x_y.bdb");
  EXPECT_EQ(findLabelListFile(context_.workDir, "", "Folders@.hidden"), at("db/labels/Folders/_/Folders@.hidden.bdb"));
  EXPECT_EQ(findLabelListFile(context_.workDir, "", "Folders@\xC3\x9C" "ber"),
            at("db/labels/Folders/\xC3/Folders@\xC3\x9C" "ber.bdb"));
  EXPECT_EQ(findLabelListFile(context_.workDir, "", "Folders@x_y"), at("db/labels/Folders/x/Folders@x_y.bdb"));
  EXPECT_EQ(findLabelListFile(context_.workDir, "", "Folders@x\\y"), "");
  // Where both exist, the current name is read.
  writeList("Folders@.hidden", {{4, 0.9f}});
  EXPECT_EQ(findLabelListFile(context_.workDir, "", "Folders@.hidden"), at("db/labels/Folders/:2E/Folders@.hidden.bdb"));
}

TEST_F(LabelSearchCatalog, PathsFromTextStayInTheirFolder) {
  struct Case {
    std::string label;
    std::string path;
  };
  const Case cases[] = {
      {"classifiers@Sky", "./db/labels/classifiers/S/classifiers@Sky.bdb"},
      {"x@..y", "./db/labels/x/:2E/x@..y.bdb"},
      {"classifiers@a/b", "./db/labels/classifiers/a/classifiers@a:2Fb.bdb"},
      {"..@secret", "./db/labels/:2E./s/:2E.@secret.bdb"},
      {"a\\b@c", "./db/labels/a:5Cb/c/a:5Cb@c.bdb"},
      {"Folders@.hidden", "./db/labels/Folders/:2E/Folders@.hidden.bdb"},
      {std::string("a@b\0c", 5), ""},  // no label holds a NUL
      {"no facet", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(labelListPath("./", c.label), c.path) << c.label;
    if (!c.path.empty()) EXPECT_TRUE(pathIsUnder(c.path, "./db/labels")) << c.label;
  }
  EXPECT_EQ(lexiconPath("sky"), "db/lexicon//s/sky.tdb");
  EXPECT_EQ(lexiconPath(".."), "");
  EXPECT_EQ(lexiconPath("a/b"), "");
  EXPECT_EQ(itemLabelFilePath(1234), "db/index/1200/1234.tdb");
  EXPECT_EQ(itemLabelFilePath(99), "db/index/0/99.tdb");
  EXPECT_EQ(itemLabelFilePath(100), "db/index/100/100.tdb");

  // A list planted outside the labels folder is never reached.
  writeFile("db/secret.bdb", "x");
  std::string title;
  LabelTable labels;
  DistTable result;
  EXPECT_EQ(searchLabels(title, weighted({{"..@secret", 9}}), context_, result, labels, -1, 0.01f, 5.0f, false), 0);
  EXPECT_EQ(searchLabels(title, weighted({{"c@../../secret", 9}, {"c@x", 9}}), context_, result, labels, -1, 0.01f,
                         5.0f, false),
            0);
}

TEST_F(LabelSearchCatalog, OutsideTextIsEscapedInTitleAndConsole) {
  writeList("c@<b>", {{3, 1.0f}});
  std::string title;
  LabelTable labels;
  DistTable result;
  searchLabelsByWords(title, labels, context_, "c@<b>", result, -1, false);
  EXPECT_EQ(title, "Semantic search &quot;&lt;b&gt;&quot; (1)");
  EXPECT_EQ(console_.str().find("<b>"), std::string::npos);
  console_.str("");
  searchLabelsByWords(title, labels, context_, "<script>x", result, -1, false);
  EXPECT_NE(console_.str().find("&quot;&lt;script&gt;x&quot;"), std::string::npos) << console_.str();
}

TEST_F(LabelSearchCatalog, FacetKindMap) {
  writeFile("db/Compiled_Classifiers.txt", "# number type name description\n1 0 Camera Camera Model\n2 0 Sky Sky\n");
  writeFile("db/Compiled_Clusters.txt", "1 0 Cluster Clusters\n");
  writeFile("db/Compiled_Metadata.txt", "1 0 camera Camera Model\n1 0 Year Year\n");
  writeFile("db/Compiled_NearDuplicates.txt", "1 0 NearDups Near duplicates\n");
  WebEnv env;
  FacetKindMap kinds;
  buildFacetKindMap(env, kinds, context_.workDir);
  const FacetKindMap expected = {{"camera", "metadata"}, {"sky", "classifiers"},    {"cluster", "clusters"},
                                 {"year", "metadata"},   {"neardups", "neardupes"}, {"tags", "tags"}};
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(env.compiledList.count, 0);
}

TEST_F(LabelSearchCatalog, NearDuplicateExpansion) {
  writeFile("db/Compiled_NearDuplicates.txt", "1 0 NearDups Near duplicates\n");
  writeLabels("db/index/0/3.tdb", {{3, "NearDups@g1", 1.0f}, {3, "Year@2004", 1.0f}});
  writeLabels("db/index/0/5.tdb", {{5, "NearDups@g2", 1.0f}});
  writeList("NearDups@g1", {{3, 1.0f}, {4, 1.0f}});
  writeList("NearDups@g2", {{5, 1.0f}, {4, 1.0f}, {6, 1.0f}, {3, 1.0f}});
  struct Case {
    std::vector<int> filter;
    int catalogT;
    int added;
    Entries expected;
  };
  const Case cases[] = {
      // Item 3 keeps its smaller score; item 4 takes the group read last.
      {{}, 0, 2, {{3, 0.2f}, {4, 0.3f}, {5, 0.3f}, {6, 0.3f}}},
      {{3}, 0, 1, {{3, 0.2f}, {4, 0.2f}, {5, 0.3f}}},
      {{}, 1, 0, {{3, 0.2f}, {5, 0.3f}}},
  };
  for (const Case& c : cases) {
    DistTable list(2);
    list.setEntry(0, 3, 0.2f);
    list.setEntry(1, 5, 0.3f);
    DistTable filter(static_cast<int>(c.filter.size()));
    for (size_t i = 0; i < c.filter.size(); ++i) filter.setEntry(static_cast<int>(i), c.filter[i], 0.0f);
    context_.catalogT = c.catalogT;
    WebEnv env;
    EXPECT_EQ(expandNearDuplicates(filter, env, context_, list), c.added);
    Entries got = entriesOf(list);
    // Equal scores come in no fixed order.
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    EXPECT_EQ(got, c.expected);
  }
  DistTable empty;
  WebEnv env;
  context_.catalogT = 0;
  EXPECT_EQ(expandNearDuplicates(DistTable(), env, context_, empty), 0);
}

}  // namespace
}  // namespace orlix
