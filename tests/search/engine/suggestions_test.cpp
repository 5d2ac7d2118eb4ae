/*
 * Builds a small catalog on disk and checks which concepts, filters and words computeSuggestions
 * draws from a result list. carry() only gathers labels in memory, so writeItemLabels() has to run
 * before the computation can see them. Catalog-wide counts come from suggestlist.tdb and
 * wordlist.tdb, against which the counts in the result are weighed. The suggestion tables live
 * through a whole test, which lets some tests feed several lists in turn and check how the answers
 * merge.
 */
#include "search/engine/suggestions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "tables/file_utils.h"

namespace orlix {
namespace {

using Counted = std::vector<std::pair<std::string, float>>;

// Keeps the table order, so comparing the pairs checks the ranking as well as the counts.
Counted countedOf(const LabelTable& t) {
  Counted out;
  for (int i = 0; i < t.length(); ++i) out.emplace_back(t.tupleAt(i)->label(), t.scoreAt(i));
  return out;
}

class SuggestionCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    // The slash is needed because relative paths are appended to this text directly.
    context_.workDir = folder_.path() + "/";
    // Item ids start at 0, so this makes a catalog of 100 items.
    context_.lastItemId = 99;
    writeFile("db/Compiled_Classifiers.txt", "1 0 classifiers Concepts\n");
    writeFile("db/Compiled_Clusters.txt", "1 0 Cluster Clusters\n");
    writeFile("db/Compiled_Metadata.txt", "1 0 metadata Metadata\n");
  }

  void writeFile(const std::string& relative, const std::string& text) {
    test::writeFile(context_.workDir + relative, text);
  }

  void writeLabels(const std::string& relative, const Counted& labels, int id = 0) {
    LabelTable t(static_cast<int>(labels.size()));
    for (size_t i = 0; i < labels.size(); ++i) {
      t.setEntry(static_cast<int>(i), id, labels[i].first.c_str(), labels[i].second);
    }
    const std::string path = context_.workDir + relative;
    makeDirectories(directoryOf(path.c_str()).c_str());
    // A failed ASSERT in a helper leaves only the helper; the calling test runs on and is marked
    // as failed.
    ASSERT_EQ(t.saveText(path.c_str()), 1);
  }

  // Adds label (score 0.9) to the label files of the items first .. first + count - 1.
  void carry(const std::string& label, int first, int count) {
    for (int id = first; id < first + count; ++id) itemLabels_[id].emplace_back(label, 0.9f);
  }
  // Writes one file for each item now in the map. Clearing the map does not delete files written
  // before, so a test that feeds a second list uses other item ids, such as 50 and up, to stay
  // clear of the old labels.
  void writeItemLabels() {
    for (const auto& [id, labels] : itemLabels_) writeLabels(itemLabelFilePath(id), labels, id);
  }

  static DistTable resultOf(int first, int count) {
    DistTable t(count);
    for (int i = 0; i < count; ++i) t.setEntry(i, first + i, 0.0f);
    return t;
  }

  test::ScratchFolder folder_;
  LabelSearchContext context_;
  std::map<int, Counted> itemLabels_;
  LabelTable concepts_, filters_, words_;
  std::map<std::string, float> knownLabels_, knownWords_;
  // Declared after the five members it is built from, since members are initialised in the order
  // of declaration.
  SuggestionState suggestions_{concepts_, filters_, words_, knownLabels_, knownWords_};
  WebEnv env_;
};

TEST_F(SuggestionCatalog, ConceptsThatTheResultHoldsSignificantly) {
  // 10 of 20 result items and 30 of 100 catalog items: G² 4.47, suggested.
  carry("classifiers@Sky", 0, 10);
  // 1 of 20 result items and 30 of the catalog: less often than expected.
  carry("classifiers@Sea", 10, 1);
  // Labels of 0.5 or less do not count.
  itemLabels_[12].emplace_back("classifiers@Grass", 0.5f);
  writeItemLabels();
  writeLabels("db/labels/suggestlist.tdb",
              {{"classifiers@Sky", 30}, {"classifiers@Sea", 30}, {"classifiers@Grass", 1}});
  // The numbers stand for concepts, filters and words in this order. A kind at 0 is left out, a
  // positive number caps it, and -1 sets no cap.
  const SuggestionSettings settings{-1, 0, 0};
  computeSuggestions(suggestions_, env_, resultOf(0, 20), settings, context_);
  EXPECT_EQ(countedOf(suggestions_.concepts), (Counted{{"classifiers@Sky", 10}}));
}

TEST_F(SuggestionCatalog, ConceptLimitKeepsTheMostFrequent) {
  context_.lastItemId = 999;
  Counted known;
  for (int k = 0; k < 8; ++k) {
    const std::string label = "classifiers@c" + std::to_string(k);
    // Label ck is on 3 + k result items and on 4 + k of 1000 in the catalog. Even c0 has 3 where
    // chance gives 0.08, so the limit of 5 alone decides: counts 10 to 6 stay, and 5, 4 and 3 drop
    // out.
    carry(label, 0, 3 + k);
    known.emplace_back(label, static_cast<float>(4 + k));
  }
  writeItemLabels();
  writeLabels("db/labels/suggestlist.tdb", known);
  computeSuggestions(suggestions_, env_, resultOf(0, 20), SuggestionSettings{5, 0, 0}, context_);
  EXPECT_EQ(countedOf(suggestions_.concepts), (Counted{{"classifiers@c7", 10},
                                                       {"classifiers@c6", 9},
                                                       {"classifiers@c5", 8},
                                                       {"classifiers@c4", 7},
                                                       {"classifiers@c3", 6}}));
}

TEST_F(SuggestionCatalog, FiltersAndClusters) {
  carry("metadata@Year 2004", 0, 3);
  carry("Tags@beach", 1, 1);
  carry("Cluster@7", 0, 5);       // clusters are never suggested
  carry("Unlisted@thing", 0, 5);  // nor facets of no known kind
  writeItemLabels();
  const SuggestionSettings settings{-1, -1, 0};
  // No catalog counts are written here: filters are ranked by their count in the result alone, and
  // a single item is enough for Tags@beach.
  computeSuggestions(suggestions_, env_, resultOf(0, 5), settings, context_);
  EXPECT_EQ(countedOf(suggestions_.filters), (Counted{{"metadata@Year 2004", 3}, {"Tags@beach", 1}}));
  EXPECT_EQ(suggestions_.concepts.length(), 0);

  // A second list of the same request: each label keeps its larger count.
  itemLabels_.clear();
  // Year 2004 now counts 2 and keeps its earlier 3, while the new Tags@sea goes to the top with 4.
  carry("metadata@Year 2004", 50, 2);
  carry("Tags@sea", 50, 4);
  writeItemLabels();
  computeSuggestions(suggestions_, env_, resultOf(50, 4), settings, context_);
  EXPECT_EQ(countedOf(suggestions_.filters), (Counted{{"Tags@sea", 4}, {"metadata@Year 2004", 3}, {"Tags@beach", 1}}));
}

TEST_F(SuggestionCatalog, EarlierConceptsStayByLabelNotPosition) {
  // First list: Grass (not significant) and Sky (significant, position 1).
  carry("classifiers@Grass", 0, 1);
  // The order of these two calls matters: item 0 lists Grass before Sky, which puts Sky at
  // position 1, the id checked below.
  carry("classifiers@Sky", 0, 10);
  writeItemLabels();
  writeLabels("db/labels/suggestlist.tdb",
              {{"classifiers@Sky", 30}, {"classifiers@Grass", 60}, {"classifiers@Moon", 60}});
  computeSuggestions(suggestions_, env_, resultOf(0, 20), SuggestionSettings{-1, 0, 0}, context_);
  ASSERT_EQ(countedOf(suggestions_.concepts), (Counted{{"classifiers@Sky", 10}}));
  ASSERT_EQ(suggestions_.concepts.idAt(0), 1);

  // Second list: none significant; Moon now sits at position 1 and Sky at 2.
  itemLabels_.clear();
  carry("classifiers@Grass", 50, 1);
  carry("classifiers@Moon", 50, 1);
  carry("classifiers@Sky", 50, 1);
  writeItemLabels();
  computeSuggestions(suggestions_, env_, resultOf(50, 20), SuggestionSettings{-1, 0, 0}, context_);
  // A concept takes the count of the newest list, 1 in place of 10, whereas a filter keeps its
  // larger one.
  EXPECT_EQ(countedOf(suggestions_.concepts), (Counted{{"classifiers@Sky", 1}}));

  // A third list without any concept: the earlier ones stay with score 0.
  computeSuggestions(suggestions_, env_, resultOf(80, 5), SuggestionSettings{-1, 0, 0}, context_);
  EXPECT_EQ(countedOf(suggestions_.concepts), (Counted{{"classifiers@Sky", 0}}));
}

TEST_F(SuggestionCatalog, WordsTypicalOfTheResult) {
  for (int id = 0; id < 20; ++id) {
    std::string text = "The sunset\nover the";
    // These texts hold both "beaches" and "beach", but each adds just one to the count of 10.
    if (id < 10) text += " beaches, beach\n";
    if (id == 19) continue;  // an item without a text file
    writeFile(itemTextFilePath(id), text);
  }
  // "sunset" is in every text but known for only 20 catalog items: never.
  writeLabels("db/labels/wordlist.tdb", {{"beach", 30}, {"sunset", 20}});
  computeSuggestions(suggestions_, env_, resultOf(0, 20), SuggestionSettings{0, 0, -1}, context_);
  EXPECT_EQ(countedOf(suggestions_.words), (Counted{{"beach", 10}}));
  // The 20 equals the length of the result, with item 19 included although it has no text.
  EXPECT_EQ(suggestions_.words.header.secondCount, 20);
}

TEST_F(SuggestionCatalog, KindsSwitchedOffLeaveTheirTables) {
  carry("classifiers@Sky", 0, 10);
  carry("metadata@Year", 0, 10);
  writeItemLabels();
  // An old entry tells a table that was left alone from one that was emptied.
  suggestions_.concepts = LabelTable(1);
  suggestions_.concepts.setEntry(0, 0, "classifiers@Old", 2.0f);
  EXPECT_EQ(computeSuggestions(suggestions_, env_, resultOf(0, 20), SuggestionSettings{0, 0, 0}, context_), 0);
  EXPECT_EQ(countedOf(suggestions_.concepts), (Counted{{"classifiers@Old", 2}}));
  EXPECT_EQ(suggestions_.filters.length(), 0);
  EXPECT_EQ(suggestions_.words.length(), 0);
}

TEST(SuggestionPaths, ItemTextFiles) {
  // The folder is the id rounded down to a full hundred: 1234 goes to 1200, and 7 to 0.
  EXPECT_EQ(itemTextFilePath(1234), "db/text/1200/1234.txt");
  EXPECT_EQ(itemTextFilePath(7), "db/text/0/7.txt");
}

}  // namespace
}  // namespace orlix
