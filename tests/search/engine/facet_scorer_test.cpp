/*
 * Checks the facet scorer by reaching the same numbers in a second way. Label folders with known
 * contents are generated, two scorers with equal settings run over them, one by its counting pass
 * and one, after setCountingPass(false), by walking the master table, and their matrices and
 * histograms must agree exactly. Other tests compare with a table assembled through
 * loadLabelSource, with counts taken from the generated truth, and with the cache tables read back
 * from disk. A scorer is driven in a fixed order: output directory, loadInputs,
 * computeScoreMatrix, then saveTables where files are wanted.
 */
#include "search/engine/facet_scorer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "facet_fixture.h"
#include "search/engine/list_operations.h"
#include "search/engine/search_tables.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// Holds a scratch folder with 400 items, five genres and nine concepts, and the truth they were
// generated with. GoogleTest builds a new fixture object for each test, so a test may rewrite
// lists or summaries without disturbing the next one.
class FacetScorerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    labels = dir.file("labels");
    truth = test::writeFacetFolder(labels, 400, 5, 9, 7u);
  }
  // The scorer as the facet chart builds it, inputs loaded.
  int load(FacetScorer& scorer) {
    // The genres are the primary source (matrix rows) and the concepts the secondary one
    // (columns). The result is the number of secondary labels, which is why callers expect 9 and
    // not the number of genres.
    return scorer.loadInputs(labels.c_str(), (labels + "/Genre_summ.tdb").c_str(), labels.c_str(),
                             (labels + "/Concepts_summ.tdb").c_str(), truth.items);
  }
  test::ScratchFolder dir;
  std::string labels;
  test::FacetTruth truth;
};

// Both scorers get the same method, threshold and floor, so a cell that differs can only come from
// how the items were counted.
TEST_F(FacetScorerTest, CountingPassEqualsTheWalkOverTheMasterForEveryMethod) {
  const struct {
    const char* method;
    float threshold, floor;
  } cases[] = {{"MEAN", 0, 0.01f}, {"G", 0, 0.01f}, {"RG", 0, 0.01f}, {"G", -1, 0.01f}, {"MEAN", -1, 0.3f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    FacetScorer counting(c.method, c.threshold, c.floor), walking(c.method, c.threshold, c.floor);
    // A scorer left alone takes the counting pass; this one is turned to the walk before it loads
    // anything.
    walking.setCountingPass(false);
    for (FacetScorer* s : {&counting, &walking}) {
      // One directory can serve both scorers here because this test saves no tables.
      ASSERT_TRUE(s->setOutputDirectory(dir.file("joins").c_str()));
      ASSERT_EQ(load(*s), 9);
      ASSERT_EQ(s->computeScoreMatrix(), 6);  // five genres and "Unknown"
    }
    // Compares the fields after the run, not with c.threshold, so a value that changes during the
    // run has to change alike in both.
    EXPECT_EQ(counting.threshold, walking.threshold);
    int nonZero = 0;
    for (int i = 0; i < 6; ++i) {
      EXPECT_STREQ(counting.primaryHistogram.tupleAt(i)->label(), walking.primaryHistogram.tupleAt(i)->label());
      for (int k = 0; k < 9; ++k) {
        const float a = valuesAt(counting.scoreMatrix, i)[k], b = valuesAt(walking.scoreMatrix, i)[k];
        // Exact equality on floats is intended: a tolerance would hide a different order of
        // summation or rounding between the two ways.
        EXPECT_EQ(a, b) << "row " << i << " column " << k;
        nonZero += a != 0;
      }
    }
    // Two matrices full of zeros would also be equal. Requiring more than 10 of the 54 cells to be
    // set keeps the comparison meaningful.
    EXPECT_GT(nonZero, 10);
    for (int k = 0; k < 9; ++k) {
      EXPECT_STREQ(counting.secondaryHistogram.tupleAt(k)->label(), walking.secondaryHistogram.tupleAt(k)->label());
      EXPECT_EQ(counting.secondaryHistogram.tupleAt(k)->score, walking.secondaryHistogram.tupleAt(k)->score);
    }
  }
}

// The counting pass against the walk over the master, bit for bit, on label
// folders that take every way through the counting pass: lists in any order
// or in id order, a label count that needs two-byte item codes, and lists
// the fast reader leaves to the table classes.
TEST(FacetScorerCounting, EqualsTheWalkOnEveryKindOfLabelFolder) {
  // Replaces some lists of a folder that writeFacetFolder has already filled, so it has to run
  // after that call and before a scorer loads. Only the item count is taken from truth; its genres
  // and concepts no longer describe the folder afterwards.
  const auto oddFiles = [](const std::string& labels, test::FacetTruth& truth) {
    const auto listOf = [](std::vector<std::pair<int, float>> entries) {
      DistTable list(static_cast<int>(entries.size()));
      // Entries keep the order they are given in, since that order decides whether a list counts
      // as being in id order.
      for (size_t i = 0; i < entries.size(); ++i)
        list.setEntry(static_cast<int>(i), entries[i].first, entries[i].second);
      return list;
    };
    // Trailing bytes after the records the header announces.
    test::writeLabelList(labels, "Concepts@c0", listOf({{1, 0.5f}, {4, 0.7f}, {9, 0.2f}}));
    // Append mode keeps the records just written and adds three bytes behind them. The temporary
    // stream closes at the end of the statement, so the bytes are on file before anything reads
    // the list.
    std::ofstream(labels + "/Concepts/c/Concepts@c0.bdb", std::ios::app | std::ios::binary) << "xyz";
    // In id order with ids outside the catalog, and every entry above the floor.
    std::vector<std::pair<int, float>> rising = {{-3, 0.5f}};
    // With 400 items this gives the ids 0, 3, ... 399, which are 134 entries; with -3 before them
    // and 405 and 406 after them the list stays in rising order.
    for (int id = 0; id < truth.items; id += 3) rising.push_back({id, 0.5f});
    rising.push_back({truth.items + 5, 0.5f});
    rising.push_back({truth.items + 6, 0.5f});
    test::writeLabelList(labels, "Concepts@c1", listOf(rising));
    // A label table where a list is expected.
    LabelTable named(3);
    // Item 2 appears twice, at 0.6 and 0.9, and item 8 at 0.005 lies below both floors used, so a
    // duplicate and a dropped entry are covered in one table.
    named.setEntry(0, 2, "Concepts@c2", 0.6f);
    named.setEntry(1, 8, "Concepts@c2", 0.005f);
    named.setEntry(2, 2, "Concepts@c2", 0.9f);
    named.saveBinary((labels + "/Concepts/c/Concepts@c2.bdb").c_str(), "wb", 0);
    // A primary list with a negative id, an id past the catalog and items
    // that a later list names with a higher score.
    test::writeLabelList(labels, "Genre@g0_x",
                         listOf({{0, 0.9f}, {-2, 0.9f}, {truth.items + 7, 0.9f}, {11, 0.3f}, {12, 0.3f}}));
    // Set against the g0 list, item 11 rises from 0.3 to 0.8, item 12 ties at 0.3, and item 0
    // falls from 0.9 to 0.2. Higher, equal and lower scores in a later list are thus all tried.
    test::writeLabelList(labels, "Genre@g4_x", listOf({{11, 0.8f}, {12, 0.3f}, {13, 0.9f}, {0, 0.2f}}));
  };
  const struct {
    const char* name;
    int genres;
    bool inIdOrder, odd;
  } folders[] = {{"lists in any order", 5, false, false},
                 {"lists in id order", 5, true, false},
                 {"300 genres", 300, false, false},
                 {"odd files", 5, true, true}};
  // The floor decides which entries count: of the scores 0.5, 0.7 and 0.2 in the odd c0 list, the
  // last one passes 0.01 but not 0.3.
  const struct {
    const char* method;
    float threshold, floor;
  } methods[] = {{"MEAN", 0, 0.01f}, {"G", 0, 0.01f}, {"RG", 0, 0.01f}, {"G", -1, 0.01f}, {"MEAN", -1, 0.3f}};
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder.name);
    // Declared inside the loop so that lists of one kind of folder cannot be left over for the
    // next.
    test::ScratchFolder dir;
    const std::string labels = dir.file("labels");
    test::FacetTruth truth = test::writeFacetFolder(labels, 400, folder.genres, 9, 11u, folder.inIdOrder);
    if (folder.odd) oddFiles(labels, truth);
    for (const auto& m : methods) {
      SCOPED_TRACE(std::string(m.method) + " " + std::to_string(m.threshold) + " " + std::to_string(m.floor));
      FacetScorer counting(m.method, m.threshold, m.floor), walking(m.method, m.threshold, m.floor);
      walking.setCountingPass(false);
      ::testing::internal::CaptureStderr();
      int rows = 0;
      for (FacetScorer* s : {&counting, &walking}) {
        // The two scorers derive the same file names. In a shared directory the second would
        // overwrite the first, and the comparison of saved tables below would read one file twice.
        ASSERT_TRUE(s->setOutputDirectory(dir.file(s == &walking ? "walked" : "counted").c_str()));
        // Set before loading, because the counting scorer reads the items' labels only when they
        // are asked for.
        s->saveRelabelled = 1;
        ASSERT_EQ(s->loadInputs(labels.c_str(), (labels + "/Genre_summ.tdb").c_str(), labels.c_str(),
                                (labels + "/Concepts_summ.tdb").c_str(), truth.items),
                  9);
        // After the loop rows holds the walking scorer's count, the last one assigned; the
        // counting scorer's histogram is measured against it further down.
        rows = s->computeScoreMatrix();
        ASSERT_EQ(s->saveTables(), 1);
      }
      // The capture spans both scorers, so a message found in it may come from either of them.
      const std::string messages = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(rows, walking.primaryHistogram.length());
      // A lower bound only: at least 5 rows for the folders with five genres and at least 6 for
      // the one with 300.
      EXPECT_GE(rows, std::min(folder.genres, 6));
      if (folder.odd) {
        EXPECT_NE(messages.find("Skipping invalid ID=-3"), std::string::npos);
        // The highest id in the primary lists is 407, from items + 7 in Genre@g0_x. A master that
        // covers ids 0 to 407 has 408 rows, which is items + 8.
        EXPECT_EQ(counting.masterTable.length(), truth.items + 8);
      }
      ASSERT_EQ(counting.primaryHistogram.length(), rows);
      int nonZero = 0;
      for (int i = 0; i < rows; ++i) {
        EXPECT_STREQ(counting.primaryHistogram.tupleAt(i)->label(), walking.primaryHistogram.tupleAt(i)->label());
        EXPECT_EQ(counting.primaryHistogram.tupleAt(i)->score, walking.primaryHistogram.tupleAt(i)->score);
        for (int k = 0; k < 9; ++k) {
          const float a = valuesAt(counting.scoreMatrix, i)[k], b = valuesAt(walking.scoreMatrix, i)[k];
          // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal, and it also
          // accepts two NaNs with the same bits, which == would reject.
          EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "row " << i << " column " << k << ": " << a << " vs " << b;
          nonZero += a != 0;
        }
      }
      EXPECT_GT(nonZero, 3);
      for (int k = 0; k < 9; ++k) {
        EXPECT_STREQ(counting.secondaryHistogram.tupleAt(k)->label(), walking.secondaryHistogram.tupleAt(k)->label());
        EXPECT_EQ(counting.secondaryHistogram.tupleAt(k)->score, walking.secondaryHistogram.tupleAt(k)->score);
      }
      // The relabelled table needs every item's label: the counting scorer
      // reads the labels when asked and writes the same texts and summary
      // (the walk leaves the last column's scores in its master, so only the
      // labels compare).
      const LabelTable counted(counting.relabelledTableName().c_str(), 1, 3);
      const LabelTable walked(walking.relabelledTableName().c_str(), 1, 3);
      ASSERT_EQ(counted.length(), walking.masterTable.length());
      ASSERT_EQ(walked.length(), counted.length());
      for (int i = 0; i < counted.length(); ++i) {
        EXPECT_EQ(counted.tupleAt(i)->id, walked.tupleAt(i)->id);
        EXPECT_STREQ(counted.tupleAt(i)->label(), walked.tupleAt(i)->label()) << i;
      }
      std::string summary = walking.relabelledTableName();
      // Swaps the four-character extension for the summary's ending, so a table "x.bdb" leads to
      // "x_summ.tdb". The length must be taken from the name before it is changed.
      summary.replace(summary.size() - 4, 4, "_summ.tdb");
      const std::string walkedSummary = test::readFile(summary);
      summary = counting.relabelledTableName();
      summary.replace(summary.size() - 4, 4, "_summ.tdb");
      // Two empty texts would compare equal, so the walk's summary must have content before the
      // two are compared.
      EXPECT_FALSE(walkedSummary.empty());
      EXPECT_EQ(test::readFile(summary), walkedSummary);
    }
  }
}

// Rebuilds the expected master step by step with the table functions and compares it with what the
// walking scorer holds, with a label that differs from another only in case as the hard part.
TEST_F(FacetScorerTest, MasterAndHistogramAreThoseOfThePaddedSortedLabelTable) {
  // A case variant of a genre, listed first for item 0 with a higher score.
  DistTable variant(1);
  variant.setEntry(0, 0, 0.95f);
  test::writeLabelList(labels, "Genre@G0_x", variant);
  std::vector<std::string> genres = {"Genre@G0_x"};
  for (int g = 0; g < 5; ++g) genres.push_back("Genre@g" + std::to_string(g) + "_x");
  // The order of this summary is what puts the variant G0_x ahead of g0_x; the list file alone
  // would not settle it.
  test::writeSummary(labels + "/Genre_summ.tdb", genres);

  FacetScorer s("G", 0, 0.01f);
  // The walk is chosen because the labels in masterTable are compared below, and the counting pass
  // fills them in only on request.
  s.setCountingPass(false);
  ASSERT_TRUE(s.setOutputDirectory(dir.file("joins").c_str()));
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(load(s), 9);
  // Still 6 rows, as without the variant: G0_x and g0_x do not get a row each.
  ASSERT_EQ(s.computeScoreMatrix(), 6);

  std::string name;
  FileNameTable files;
  LabelTable reference;
  // Six lists are found, five genres and the variant. The call fills name, files and the unsorted
  // reference table.
  ASSERT_EQ(FacetScorer::loadLabelSource(name, labels.c_str(), (labels + "/Genre_summ.tdb").c_str(), true, files,
                                         reference),
            6);
  padToIdRange(reference, truth.items, 1.0f);
  // The histogram is taken while the table is sorted by label; the return to id order afterwards
  // lets row i be compared with row i of the scorer's master.
  reference.sortByLabel();
  const LabelTable histogram = LabelTable::labelHistogram(reference, -1.0f, false);
  reference.sortById();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(name, "Genre");
  ASSERT_EQ(s.primaryHistogram.length(), histogram.length());
  for (int i = 0; i < histogram.length(); ++i) {
    EXPECT_STREQ(s.primaryHistogram.tupleAt(i)->label(), histogram.tupleAt(i)->label());
    EXPECT_EQ(s.primaryHistogram.tupleAt(i)->score, histogram.tupleAt(i)->score);
  }
  ASSERT_EQ(s.masterTable.length(), reference.length());
  for (int i = 0; i < reference.length(); ++i) {
    EXPECT_EQ(s.masterTable.tupleAt(i)->id, reference.tupleAt(i)->id);
    EXPECT_STREQ(s.masterTable.tupleAt(i)->label(), reference.tupleAt(i)->label()) << i;
  }
  // The variant's 0.95 wins item 0, and its spelling is kept as it stands in the summary.
  EXPECT_STREQ(s.masterTable.tupleAt(0)->label(), "Genre@G0_x");

  // A row counts the items of its exact label: the counting pass agrees.
  FacetScorer counting("G", 0, 0.01f);
  ASSERT_TRUE(counting.setOutputDirectory(dir.file("joins").c_str()));
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(load(counting), 9);
  ASSERT_EQ(counting.computeScoreMatrix(), 6);
  ::testing::internal::GetCapturedStderr();
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 9; ++k) EXPECT_EQ(valuesAt(counting.scoreMatrix, i)[k], valuesAt(s.scoreMatrix, i)[k]);
}

// Checks the numbers against the generated truth and not against another scorer, so an error
// shared by both ways of counting would show here.
TEST_F(FacetScorerTest, HistogramsCountItemsAndUnknownTakesItemsWithoutAGenre) {
  FacetScorer s("MEAN", 0, 0.01f);
  ASSERT_TRUE(s.setOutputDirectory(dir.file("joins").c_str()));
  ASSERT_EQ(load(s), 9);
  std::map<std::string, int> expected;
  // The truth marks an item without a genre by an empty label, which the scorer reports as
  // "Unknown".
  for (const std::string& g : truth.genreOf) ++expected[g.empty() ? "Unknown" : g];
  std::map<std::string, int> got;
  // Read before computeScoreMatrix, so this shows that loading alone fills the primary histogram,
  // with item counts as scores.
  for (int i = 0; i < s.primaryHistogram.length(); ++i)
    got[s.primaryHistogram.tupleAt(i)->label()] = static_cast<int>(s.primaryHistogram.tupleAt(i)->score);
  EXPECT_EQ(got, expected);
  ASSERT_EQ(s.computeScoreMatrix(), 6);
  // The concept without items stays a zero column with score 0.
  EXPECT_EQ(s.secondaryHistogram.tupleAt(8)->score, 0.0f);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(valuesAt(s.scoreMatrix, i)[8], 0.0f);
  // MEAN: the share of a genre's items whose concept score is above the floor.
  const std::string genre = s.primaryHistogram.tupleAt(0)->label();
  // Row 0 and column 0 are looked up by label, as the scorer's order need not be that of the
  // truth.
  const std::string conceptLabel = s.secondaryHistogram.tupleAt(0)->label();
  int in = 0, hit = 0;
  for (int id = 0; id < truth.items; ++id) {
    const std::string& g = truth.genreOf[static_cast<size_t>(id)];
    if ((g.empty() ? std::string("Unknown") : g) != genre) continue;
    ++in;
    const auto& scores = truth.concepts[conceptLabel];
    const auto found = scores.find(id);
    hit += found != scores.end() && found->second > 0.01f;
  }
  // With 12 items in the genre and 3 of them above the floor, the cell would be 3 / 12 = 0.25.
  EXPECT_FLOAT_EQ(valuesAt(s.scoreMatrix, 0)[0], static_cast<float>(hit) / static_cast<float>(in));
}

// One saveTables call has to write the pair both ways round, so that a chart with the facets
// swapped finds its tables as well.
TEST_F(FacetScorerTest, SavedCacheTablesReloadUnderBothOrdersWithNothingLeftAside) {
  FacetScorer s("RG", 0, 0.01f);
  ASSERT_TRUE(s.setOutputDirectory(dir.file("db/joins").c_str()));
  // The stored directory ends in a slash even though none was given, since file names are appended
  // directly to it.
  EXPECT_EQ(s.outputDirectory, dir.file("db/joins/"));
  ASSERT_EQ(load(s), 9);
  ASSERT_EQ(s.computeScoreMatrix(), 6);
  ASSERT_EQ(s.saveTables(), 1);
  const std::string joins = dir.file("db/joins/");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(joins)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  // The whole listing is compared, so a leftover temporary file would fail the test just as a
  // missing table would.
  EXPECT_EQ(names, (std::vector<std::string>{"Concepts_Genre_RG_scores.bdb", "Concepts_Genre_RG_summ1.tdb",
                                             "Concepts_Genre_RG_summ2.tdb", "Genre_Concepts_RG_scores.bdb",
                                             "Genre_Concepts_RG_summ1.tdb", "Genre_Concepts_RG_summ2.tdb"}));
  const FlexVectorTable m((joins + "Genre_Concepts_RG_scores.bdb").c_str(), 1, 3);
  const FlexVectorTable t((joins + "Concepts_Genre_RG_scores.bdb").c_str(), 1, 3);
  ASSERT_EQ(m.length(), 6);
  ASSERT_EQ(m.dimension(), 9);
  ASSERT_EQ(t.length(), 9);
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(valuesAt(m, i)[k], valuesAt(s.scoreMatrix, i)[k]);
      // The second file is the transpose: row k, column i there equals row i, column k of the
      // matrix.
      EXPECT_EQ(valuesAt(t, k)[i], valuesAt(s.scoreMatrix, i)[k]);
    }
  // With the facets swapped the genres become the columns, so the second summary has 6 entries.
  EXPECT_EQ(LabelTable((joins + "Concepts_Genre_RG_summ2.tdb").c_str(), 1, 3).length(), 6);
}

// A count of 0 from loadInputs is how a caller learns that the pair cannot be scored; the message
// names the secondary label folder.
TEST_F(FacetScorerTest, TheSameFacetTwiceLeavesNoSecondaryLabels) {
  FacetScorer s("G", 0, 0.01f);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(s.loadInputs(labels.c_str(), (labels + "/Genre_summ.tdb").c_str(), labels.c_str(),
                         (labels + "/Genre_summ.tdb").c_str(), truth.items),
            0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("No valid secondary label tables found in " + labels),
            std::string::npos);
}

TEST(FacetScorerNames, CacheNamesAndOutputDirectory) {
  test::ScratchFolder dir;
  FacetScorer s("MEAN", 0, 0);
  ASSERT_EQ(s.setOutputDirectory(""), 1);
  EXPECT_EQ(s.outputDirectory, "");
  EXPECT_EQ(s.saveScores, 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(s.validate(), 0);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(s.setOutputDirectory(dir.file("db/joins").c_str()), 1);
  // No inputs are loaded here, so the names that loading would supply are set by hand.
  s.primaryName = "P";
  s.secondaryName = "S";
  // The folder and the "_summ.tdb" ending are stripped from a summary path, leaving "Genre"; a
  // plain name such as "Concepts" is used as it is.
  EXPECT_EQ(s.scoresTableName("x/Genre_summ.tdb", "Concepts"), dir.file("db/joins/Genre_Concepts_MEAN_scores.bdb"));
  // The "_SUMM" ending is matched without regard to case and without an extension, and a null name
  // falls back to secondaryName, here "S".
  EXPECT_EQ(s.scoresTableName("GENRE_SUMM", nullptr), dir.file("db/joins/GENRE_S_MEAN_scores.bdb"));
  EXPECT_EQ(s.primarySummaryName(), dir.file("db/joins/P_S_MEAN_summ1.tdb"));
  // Method names are accepted in lower case too.
  FacetScorer rg("rg", 0, 0);
  EXPECT_TRUE(rg.correction);
  EXPECT_EQ(rg.method, 3);
  // The part before '@' names the folder and the first character after it the subfolder. A label
  // without '@' lies directly in a folder of its own name, and a trailing slash on the root makes
  // no difference.
  EXPECT_EQ(labelListFile("db/labels/", "Genre@news"), "db/labels/Genre/n/Genre@news.bdb");
  EXPECT_EQ(labelListFile("db/labels", "plain"), "db/labels/plain/plain.bdb");
}

}  // namespace
}  // namespace orlix
