/*
 * Checks how a LabelTable becomes an IndexTable: neighbouring labels that are equal apart from
 * case collapse into a dictionary of runs, and each entry keeps its id and score plus the index of
 * a dictionary label. One helper builds the sources and two others flatten entries and dictionary
 * into vectors that compare directly. The tables then go through text, binary and HTML output,
 * partial loads and damaged files. The dictionary precedes the entries on disk, so damage there
 * costs the entries too.
 */
#include "tables/index_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "id_table_test_util.h"
#include "platform/byte_coding.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;
using Entries = std::vector<std::tuple<int, int, float>>;
using Labels = std::vector<std::tuple<int, std::string, float>>;

LabelTable labelsOf(std::initializer_list<const char*> labels) {
  LabelTable t(static_cast<int>(labels.size()));
  int i = 0;
  for (const char* l : labels) {
    // Steps of 0.25 are exact in float, so the expected scores can be compared for equality.
    t.setEntry(i, 10 + i, l, 0.25f * static_cast<float>(i + 1));
    ++i;
  }
  return t;
}

Entries entriesOf(const IndexTable& t) {
  Entries out;
  for (int i = 0; i < t.length(); ++i) out.emplace_back(t.tupleAt(i)->id, t.tupleAt(i)->labelIndex, t.tupleAt(i)->score);
  return out;
}

Labels dictionaryOf(const IndexTable& t) {
  Labels out;
  for (int i = 0; i < t.labels.length(); ++i) {
    // In a dictionary the id is the run's index and the score is the number of entries in the run.
    out.emplace_back(t.labels.idAt(i), t.labels.tupleAt(i)->label(), t.labels.scoreAt(i));
  }
  return out;
}

TEST(IndexTable, BuiltFromALabelTable) {
  const struct {
    const char* what;
    LabelTable source;
    Labels dictionary;
    Entries entries;
  } cases[] = {
      {"sorted runs", labelsOf({"dog", "dog", "cat"}), {{0, "dog", 2.0f}, {1, "cat", 1.0f}},
       {{10, 0, 0.25f}, {11, 0, 0.5f}, {12, 1, 0.75f}}},
      {"unsorted: a label of two runs takes the last", labelsOf({"a", "b", "a"}),
       {{0, "a", 1.0f}, {1, "b", 1.0f}, {2, "a", 1.0f}}, {{10, 2, 0.25f}, {11, 1, 0.5f}, {12, 2, 0.75f}}},
      {"case: one run, every spelling keeps its entry", labelsOf({"Dog", "dog", "cat"}),
       {{0, "Dog", 2.0f}, {1, "cat", 1.0f}}, {{10, 0, 0.25f}, {11, 0, 0.5f}, {12, 1, 0.75f}}},
      {"case: two runs of one folded text, the exact spelling wins", labelsOf({"Dog", "cat", "DOG", "dOg"}),
       {{0, "Dog", 1.0f}, {1, "cat", 1.0f}, {2, "DOG", 2.0f}},
       {{10, 0, 0.25f}, {11, 1, 0.5f}, {12, 2, 0.75f}, {13, 2, 1.0f}}},
      {"empty", LabelTable(), {}, {}},
  };
  // Labels a, b, a form three runs, and both a entries point to index 2, the later a run. In Dog,
  // cat, DOG, dOg the third run covers two entries: Dog matches index 0 exactly and DOG index 2,
  // while dOg has no exact spelling in the dictionary and also gets 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const IndexTable t(c.source);
    EXPECT_STREQ(t.header.name, "IndexTable");
    EXPECT_EQ(t.header.secondCount, 1);
    EXPECT_EQ(dictionaryOf(t), c.dictionary);
    EXPECT_EQ(entriesOf(t), c.entries);
  }
}

TEST(IndexTable, SecondCountIsTheSourcesPlusOne) {
  LabelTable source = labelsOf({"x"});
  // The sources from labelsOf start with a second count of 0, which is why the other tests expect
  // 1.
  source.header.secondCount = 4;
  EXPECT_EQ(IndexTable(source).header.secondCount, 5);
}

TEST(IndexTable, TextAndBinaryFilesCarryTheDictionary) {
  ScratchFolder dir;
  const IndexTable t(labelsOf({"dog", "dog", "cat"}));
  // The extension picks the format: the same save call writes text for .tdb and binary for .bdb.
  for (const char* name : {"index.tdb", "index.bdb"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    ASSERT_GT(t.save(path.c_str(), 3), 0);
    const IndexTable back(path.c_str(), 1, 3);
    EXPECT_STREQ(back.header.name, "IndexTable");
    EXPECT_EQ(back.header.secondCount, 1);
    EXPECT_EQ(dictionaryOf(back), dictionaryOf(t));
    EXPECT_EQ(entriesOf(back), entriesOf(t));
  }
  // The counts line puts the second count before the length: 1 and 3 for the index, 0 and 2 for
  // its dictionary.
  EXPECT_EQ(readFile(dir.file("index.tdb")),
            "_QORCBR2001_ IndexTable\n"
            "  1          3\n"
            "_QORCBR2001_ LabelTable\n"
            "  0          2\n"
            "0 dog# 2.000000\n"
            "1 cat# 1.000000\n"
            "10 0 0.250000\n"
            "11 0 0.500000\n"
            "12 1 0.750000\n");
  // Header, the dictionary's own table, then the 12-byte entries.
  const std::string bytes = readFile(dir.file("index.bdb"));
  // A dictionary record takes 136 bytes, so two of them make the 272 added below to reach the
  // first entry.
  ASSERT_EQ(bytes.size(), 56u + 56u + 2 * 136u + 3 * 12u);
  EXPECT_EQ(bytes.substr(56 + 13, 10), "LabelTable");
  const auto* e = reinterpret_cast<const unsigned char*>(bytes.data()) + 56 + 56 + 272;
  // An entry holds its id, label index and score at offsets 0, 4 and 8, so e + 12 is the second
  // entry's id and e + 24 + 4 the third's label index.
  EXPECT_EQ(decodeInt32(e + 12), 11);
  EXPECT_EQ(decodeInt32(e + 24 + 4), 1);
  EXPECT_FLOAT_EQ(decodeFloat(e + 24 + 8), 0.75f);
}

TEST(IndexTable, BinaryRangeSkipsTheEntriesBeforeFirst) {
  ScratchFolder dir;
  LabelTable source(10);
  for (int i = 0; i < 10; ++i) source.setEntry(i, i, i < 5 ? "low" : "high", static_cast<float>(i));
  const IndexTable t(source);
  const std::string path = dir.file("range.bdb");
  ASSERT_GT(t.save(path.c_str(), 1), 0);
  // A range running past the end is cut, as {8, 5} gives 8 and 9, and a count of -1 reads to the
  // end. A first of -1, or of 10 with ten entries, loads nothing.
  const struct {
    int first, count;
    std::vector<int> ids;
  } cases[] = {{2, 3, {2, 3, 4}}, {8, 5, {8, 9}}, {0, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {10, 1, {}}, {-1, 2, {}}};
  for (const auto& c : cases) {
    IndexTable back;
    back.loadRange(path.c_str(), c.first, c.count, 1, 1);
    std::vector<int> ids;
    for (int i = 0; i < back.length(); ++i) ids.push_back(back.idAt(i));
    EXPECT_EQ(ids, c.ids) << c.first << "," << c.count;
    if (!c.ids.empty()) {
      // Both labels are present even for {8, 5}, whose entries all use high, because label indexes
      // are positions in the full dictionary.
      EXPECT_EQ(back.labels.length(), 2);
    }
  }
}

TEST(IndexTuple, ScoreWordsAreClampedAndNonNumbersReadLow) {
  // Scores are held between -1e8 and 1e8. Infinity and NaN words read as the low end, even an INF
  // without a sign, while a word that is no number reads as 0.
  const struct {
    const char* word;
    float score;
  } cases[] = {{"0.5", 0.5f},   {"INF", -1e8f},  {"1.#INF00", -1e8f}, {"1.#QNAN0", -1e8f}, {"-1.#IND0", -1e8f},
               {"nan", -1e8f},  {"inf", -1e8f},  {"5e9", 1e8f},       {"-7e9", -1e8f},     {"abc", 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    std::istringstream in(std::string("4 2 ") + c.word + " rest of the line is skipped\n9 1 0.25\n");
    IndexTuple t;
    t.readText(in);
    EXPECT_EQ(t.id, 4);
    EXPECT_EQ(t.labelIndex, 2);
    EXPECT_EQ(t.score, c.score);
    // A second read shows that the first consumed its whole line; otherwise the leftover words
    // would be taken for the next id.
    IndexTuple next;
    next.readText(in);
    EXPECT_EQ(next.id, 9);
    EXPECT_EQ(next.score, 0.25f);
  }
}

TEST(IndexTable, OtherRangesAndRecordAccessAreNotSupported) {
  ScratchFolder dir;
  IndexTable t(labelsOf({"a", "b"}));
  const std::string path = dir.file("x.bdb");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The 1 does not mean that a record went out, as the file stays empty.
  EXPECT_EQ(t.writeBinaryRange(f, 1, 1), 1);
  std::fclose(f);
  EXPECT_EQ(readFile(path), "");  // nothing written
  std::ostringstream text;
  t.writeTextRange(text, 1, 1);
  EXPECT_EQ(text.str(), "");
  IndexTuple e;
  int offset = 0;
  EXPECT_EQ(t.readRecordAt(nullptr, &e, 0), 0);
  EXPECT_EQ(t.readRecordById(nullptr, &e, 0), 0);
  EXPECT_EQ(t.loadRandomRecords(1, 1, path.c_str()), 0);
  EXPECT_EQ(t.appendBinaryFile(path.c_str(), dir.file("y.bdb").c_str(), offset), 0);

  testing::internal::CaptureStderr();
  EXPECT_EQ(t.writeBinaryWithLabels(nullptr, 1), 0);
  EXPECT_EQ(t.readBinary(nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Invalid file pointer specified.\nInvalid file pointer specified.\n");
}

TEST(IndexTable, HtmlShowsHeaderDictionaryAndEntries) {
  IndexTable t(labelsOf({"<b>"}));
  std::ostringstream html;
  t.writeHtml(html);
  EXPECT_EQ(html.str(),
            "_QORCBR2001_ IndexTable\n  1          1\n<br>\n"
            "_QORCBR2001_ LabelTable\n  0          1\n<br>\n0 &lt;b&gt;# 1.000000<br>\n"
            "<br>\n10 0 0.250000<br>\n");
  // A default table writes its header alone, with neither dictionary nor line break, and its
  // second count is 0 rather than 1.
  std::ostringstream empty;
  IndexTable().writeHtml(empty);
  EXPECT_EQ(empty.str(), "_QORCBR2001_ IndexTable\n  0          0\n");
}

TEST(IndexTable, DamagedFilesGiveAnEmptyTable) {
  ScratchFolder dir;
  const IndexTable t(labelsOf({"dog", "cat"}));
  const std::string good = dir.file("good.bdb");
  ASSERT_GT(t.save(good.c_str(), 1), 0);
  const std::string bytes = readFile(good);
  // The dictionary cut falls 100 bytes into the first 136-byte record. The last cut leaves 4 of
  // the final entry's 12 bytes, just its id, and that entry still counts, so the length is 2.
  const struct {
    const char* what;
    std::string data;
    int length;
  } cases[] = {
      {"short header", bytes.substr(0, 30), 0},
      {"bad dictionary magic", bytes.substr(0, 56) + "X" + bytes.substr(57), 0},
      {"dictionary cut", bytes.substr(0, 56 + 56 + 100), 0},
      {"last entry cut after its id", bytes.substr(0, bytes.size() - 8), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("bad.bdb");
    writeFile(path, c.data);
    testing::internal::CaptureStderr();
    const IndexTable back(path.c_str(), 1, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(back.length(), c.length);
    // The message reports a bad header. In the cut dictionary both headers are whole, so it is not
    // expected there.
    if (c.length == 0 && std::string(c.what) != "dictionary cut") {
      EXPECT_NE(err.find("Read invalid TableHeader..."), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace orlix
