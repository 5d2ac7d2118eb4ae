// LabelTable: the record and its forms, scores, orders, label search and the
// query replacements, merging, histograms, groups, the per-item and per-label
// files and the builders from file paths.
#include "tables/label_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/utf8_text.h"
#include "support/test_support.h"
#include "tables/hash_table.h"
#include "tables/taxonomy_table.h"
#include "tests/tables/id_table_test_util.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;
using testing_tables::headerBytes;
using testing_tables::int32Bytes;

using Entry = std::tuple<int, std::string, float>;
using Entries = std::vector<Entry>;
using Pairs = std::vector<std::pair<int, float>>;

// Entry i of the list becomes position i of the table, duplicates and negative ids included, so a
// test controls the table's order by the order of its list. The table gets its full length first
// because setEntry fills positions that already exist.
LabelTable labelsOf(const Entries& entries) {
  LabelTable t(static_cast<int>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [id, label, score] = entries[i];
    t.setEntry(static_cast<int>(i), id, label.c_str(), score);
  }
  return t;
}

// Takes the entries in table order, so comparing two results with == also checks the order and the
// exact float of each score. Labels are copied into strings, so the result may outlive a temporary
// table.
Entries entriesOf(const LabelTable& t) {
  Entries out;
  for (int i = 0; i < t.length(); ++i) out.emplace_back(t.idAt(i), t.stringAt(i), t.scoreAt(i));
  return out;
}

// The counterpart of entriesOf for search results and label files: ids and distances in table
// order, compared exactly when == is used.
Pairs pairsOf(const DistTable& t) {
  Pairs out;
  for (int i = 0; i < t.length(); ++i) out.emplace_back(t.idAt(i), t.distanceAt(i));
  return out;
}

// The four bytes come from encodeFloat and not from the float's memory, so the expected file does
// not depend on the byte order of the machine that runs the test.
std::string floatBytes(float f) {
  unsigned char b[4];
  encodeFloat(b, f);
  return std::string(reinterpret_cast<const char*>(b), 4);
}

// ---- Record and file forms ---------------------------------------------------

TEST(LabelTableTest, BinaryRecordIsIdLabelAndScore) {
  ScratchFolder dir;
  // The second label is 130 bytes long, more than its field takes, and its id is negative, so one
  // save checks both the cut and the sign.
  LabelTable t = labelsOf({{12, "dog", 0.75f}, {-3, std::string(130, 'q'), -2.5f}});
  EXPECT_STREQ(t.typeName(), "LabelTable");
  // 4 bytes of id, 128 of label and 4 of score make 136.
  EXPECT_EQ(t.tupleRecordSize(), 136);
  const std::string path = dir.file("l.bdb");
  ASSERT_GT(t.save(path.c_str(), 3), 0);
  std::string expected = headerBytes("LabelTable", 2);
  // The label field is filled with zeros to its full width: 3 letters and 125 zeros are 128 bytes.
  expected += int32Bytes({12}) + "dog" + std::string(125, '\0') + floatBytes(0.75f);
  // Of the 130 bytes 127 are kept, since the last byte of the field must stay zero to end the
  // string.
  expected += int32Bytes({-3}) + std::string(127, 'q') + std::string(1, '\0') + floatBytes(-2.5f);
  EXPECT_EQ(readFile(path), expected);
  LabelTable back(path.c_str(), 1, 3);
  // The table in memory must already hold the cut label, or it would differ from what the file
  // gives back.
  EXPECT_EQ(entriesOf(back), entriesOf(t));
}

TEST(LabelTableTest, TextFormAndItsScoreWords) {
  LabelTable t = labelsOf({{12, "dog", 0.75f}, {3, "hot dog", -1.0f}});
  std::ostringstream out;
  t.writeText(out);
  // The "#" ends the label, which is why "hot dog" can hold a blank without being taken for two
  // fields. Scores are written with six decimals.
  EXPECT_EQ(out.str(), "_QORCBR2001_ LabelTable\n  0          2\n12 dog# 0.750000\n3 hot dog# -1.000000\n");

  // One line for each kind of score word. The header's count of 8 has to agree with the lines, and
  // the first line has words after its score to show that reading goes on at the next line.
  const std::string file =
      "_QORCBR2001_ LabelTable\n  0          8\n"
      "1 a# 0.5 trailing words are skipped\n"
      "2 b# 1.#QNAN0\n"
      "3 c# -1.#INF00\n"
      "4 d# nan\n"
      "5 e# 1e9\n"
      "6 f# -1e9\n"
      "7 g# word\n"
      "8 h# 2\n";
  std::istringstream in(file);
  LabelTable back;
  back.readText(in);
  // Scores are held between -1e8 and 1e8, so 1e9 comes back as 1e8. Words for not-a-number and for
  // minus infinity become the lowest score, -1e8, while a word that is no number at all gives 0.
  EXPECT_EQ(entriesOf(back), (Entries{{1, "a", 0.5f},
                                      {2, "b", -1e8f},
                                      {3, "c", -1e8f},
                                      {4, "d", -1e8f},
                                      {5, "e", 1e8f},
                                      {6, "f", -1e8f},
                                      {7, "g", 0.0f},
                                      {8, "h", 2.0f}}));
}

// A "#" inside a label would end it too early when read back, so the text form writes it as "_":
// "tag#1" returns as "tag_1". Blanks and a label of the full 127 bytes come through unchanged.
TEST(LabelTableTest, TextRoundTripKeepsLabelsWhole) {
  LabelTable t = labelsOf({{1, "red car", 0.25f}, {2, std::string(127, 'x'), 1.0f}, {3, "tag#1", 0.5f}});
  std::stringstream io;
  t.writeText(io);
  LabelTable back;
  back.readText(io);
  EXPECT_EQ(entriesOf(back), (Entries{{1, "red car", 0.25f}, {2, std::string(127, 'x'), 1.0f}, {3, "tag_1", 0.5f}}));
}

TEST(LabelTableTest, DamagedFilesGiveTheMessageAndWhatCouldBeRead) {
  ScratchFolder dir;
  // A record of 136 bytes that the cases cut at chosen places: 132 bytes end before the score, 6
  // bytes hold the id and two letters of the label, 3 bytes do not complete the id.
  const std::string record = int32Bytes({5}) + "sky" + std::string(125, '\0') + floatBytes(0.5f);
  struct Case {
    const char* what;
    std::string bytes;
    // An entry counts once its id is complete, and what is missing after that reads as zero or as
    // a shorter label. A broken header gives no entries, even when a whole record follows it.
    Entries entries;
    bool message;
  } cases[] = {
      {"score missing", headerBytes("LabelTable", 1) + record.substr(0, 132), {{5, "sky", 0.0f}}, false},
      {"cut inside the label", headerBytes("LabelTable", 1) + record.substr(0, 6), {{5, "sk", 0.0f}}, false},
      {"cut inside the id", headerBytes("LabelTable", 1) + record.substr(0, 3), {}, false},
      {"wrong magic", std::string("_QORCBR2001X") + headerBytes("LabelTable", 1).substr(12) + record, {}, true},
      {"short header", headerBytes("LabelTable", 1).substr(0, 50), {}, true},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("d.bdb");
    writeFile(path, c.bytes);
    // The constructor reports a bad header on stderr and still returns a table, so the message has
    // to be captured around each construction. Records cut short are not reported.
    testing::internal::CaptureStderr();
    LabelTable t(path.c_str(), 1, 3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(entriesOf(t), c.entries) << c.what;
    EXPECT_EQ(err.find("Read invalid TableHeader...") != std::string::npos, c.message) << c.what;
  }
  const std::string text = dir.file("d.tdb");
  // The header promises three lines, but the second has no "#" to end its label. Reading stops
  // there and keeps the entry before it.
  writeFile(text, "_QORCBR2001_ LabelTable\n  0          3\n1 a# 0.5\n2 b 0.5\n");
  LabelTable t(text.c_str(), 1, 3);
  EXPECT_EQ(entriesOf(t), (Entries{{1, "a", 0.5f}}));
}

// A text file loads from memory while its lines are plain and through the
// stream from the first that is not: what a file load gives is what the
// stream gives, line by line, whatever the words, fields and line ends.
TEST(LabelTableTest, ATextFileLoadsAsTheStreamReadsIt) {
  ScratchFolder dir;
  // 200 bytes is longer than a stored label but within what the reader takes as one field, while
  // 1023 bytes is the longest field it takes. The cases use both, and one byte more than the
  // second.
  const std::string longLabel(200, 'l');
  const std::string fieldLimit(1023, 'f');
  // Lines past the first 128 KiB the file is read by, one of them across
  // its end, and a line the stream must read after them.
  std::string many;
  // Lines of 29 to 35 bytes, about 207,000 bytes in all, so the file is well past the 131,072
  // bytes of the first read.
  for (int i = 0; i < 6000; ++i) many += std::to_string(i) + " Folders@herbst_" + std::to_string(i) + "# 1.000000\n";
  const std::string manyThenOdd = many + "6000 " + fieldLimit + "f# 2\n6001 z# 3\n";
  // Lines of exactly `bytes` after the header, the last one's label
  // padded: a file whose lines end a byte before, at or a byte past the
  // 128 KiB the first read takes, and one of a window and a half.
  auto linesOf = [](size_t bytes) {
    std::string lines;
    // Stops with 44 to 64 bytes left, because a line made here is at most 21 bytes long. That
    // leaves room for the last line and keeps the subtraction below from going under zero.
    for (int i = 0; lines.size() + 64 < bytes; ++i) {
      lines += std::to_string(i) + " Tags@t" + std::to_string(i) + "# 1\n";
    }
    // "7 Tags@" and "# 2" with its line end are 11 bytes, so the padding is what remains after
    // them, 33 to 53 bytes, and the text comes out at exactly the size asked for.
    return lines + "7 Tags@" + std::string(bytes - lines.size() - 11, 'p') + "# 2\n";
  };
  const struct Case {
    const char* what;
    // It need not match the lines. For the sized cases it is set above the number of lines made,
    // about 7,000 in 128 KiB, so that the end of the text and not the count ends the reading.
    int count;  // the header's
    std::string lines;
  } cases[] = {
      {"plain", 3, "0 Folders@f0# 10.000000\n1 Tags@x y# 0.500000\n2 Years@2008# 2\n"},
      {"blanks, tabs and CR LF", 2, "  7\tTags@x# \t0.25\r\n\n\n8 Tags@y#1\r\n"},
      {"score words", 11,
       "0 a# nan\n1 b# -inf\n2 c# 1.#QNAN0\n3 d# 1e3\n4 e# 007\n5 f# -0\n6 g# 12.500\n7 h# 99999999999\n"
       "8 i# 3.\n9 j# 1e-50\n10 k# 12.000x\n"},
      {"id words", 6, "-5 a# 1\n+7 b# 1\n12abc c# 1\n99999999999999 d# 1\nabc e# 1\n-99999999999999 f# 1\n"},
      {"labels", 4, "0 " + longLabel + "# 1\n1 " + fieldLimit + "# 2\n2 a\nb# 3\n3 x" + std::string(1, '\0') + "y# 4\n"},
      {"a field past its limit", 2, "0 a# 1\n1 " + fieldLimit + "f# 2\n2 c# 3\n"},
      {"a score word past its limit", 2, "0 a# 1\n1 b# " + std::string(300, '1') + "\n2 c# 3\n"},
      {"an id word past its limit", 2, "0 a# 1\n" + std::string(300, '2') + " b# 2\n3 c# 3\n"},
      {"a line past the rest skipped", 3, "0 a# 1 " + std::string(70000, 'r') + "\n1 b# 2\n2 c# 3\n"},
      {"extra words", 2, "0 a# 1 two words\n1 b# 2 more\n"},
      {"no score at the end", 2, "0 a# 1\n1 b#"},
      {"no line end at the end", 2, "0 a# 1\n1 b# 2"},
      {"no hash at the end", 2, "0 a# 1\n1 b"},
      {"more lines than the header", 1, "0 a# 1\n1 b# 2\n"},
      {"fewer lines than the header", 5, "0 a# 1\n1 b# 2\n"},
      {"no lines", 0, ""},
      {"many lines", 6000, many},
      {"many lines, then one the stream reads", 6002, manyThenOdd},
      {"lines ending a byte before the first read's end", 9000, linesOf(128 * 1024 - 1)},
      {"lines ending at the first read's end", 9000, linesOf(128 * 1024)},
      {"lines ending a byte past the first read's end", 9000, linesOf(128 * 1024 + 1)},
      {"lines of a read and a half", 12000, linesOf(192 * 1024)},
      {"a long line across the first read's end", 9000,
       linesOf(100 * 1024) + "8 Tags@long# 3 " + std::string(60000, 'r') + "\n" + linesOf(40 * 1024)},
      {"a line cut short at the file's end", 2, "0 a# 1\n1 " + std::string(5000, 'b')},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("t.tdb");
    writeFile(path, "_QORCBR2001_ LabelTable\n  0          " + std::to_string(c.count) + "\n" + c.lines);
    LabelTable loaded(path.c_str(), 1, 0);
    // Opened in binary so that a CR before a line end reaches the stream on every platform, as it
    // stands in the file. The stream's result is the reference, so the cases need no expected
    // entries of their own.
    std::ifstream in(path, std::ios::binary);
    LabelTable streamed;
    streamed.readText(in);
    EXPECT_EQ(entriesOf(loaded), entriesOf(streamed)) << c.what;
    EXPECT_EQ(loaded.length(), streamed.length()) << c.what;
  }
  // The plain lines give what they say.
  writeFile(dir.file("p.tdb"), "_QORCBR2001_ LabelTable\n  0          2\n0 Folders@f0# 10.000000\n-3 Tags@x y# -0.5\n");
  // The cases above compare two readers with each other and would pass if both were wrong in the
  // same way. These written-out values tie the result to the text itself.
  EXPECT_EQ(entriesOf(LabelTable(dir.file("p.tdb").c_str(), 1, 0)),
            (Entries{{0, "Folders@f0", 10.0f}, {-3, "Tags@x y", -0.5f}}));
}

TEST(LabelTableTest, Constructors) {
  LabelTable sized(3);
  EXPECT_EQ(sized.length(), 3);
  // A length alone gives that many blank entries, ready for setEntry.
  EXPECT_EQ(entriesOf(sized), (Entries(3, Entry{0, "", 0.0f})));
  LabelTable announced(4, 2, 0);
  // The numbers given here go into the header and make no entries: the header says 4 while
  // length() is 0.
  EXPECT_EQ(announced.header.length, 4);
  EXPECT_EQ(announced.header.secondCount, 2);
  EXPECT_EQ(announced.length(), 0);

  ScratchFolder dir;
  LabelTable t = labelsOf({{0, "a", 0.f}, {1, "b", 1.f}, {2, "c", 2.f}, {3, "d", 3.f}});
  const std::string path = dir.file("r.bdb");
  t.save(path.c_str(), 1);
  // Of the four records, {1, 2} gives those at positions 1 and 2. A second number of -1 reads
  // through to the end of the file.
  LabelTable range(path.c_str(), RecordRange{1, 2});
  EXPECT_EQ(entriesOf(range), (Entries{{1, "b", 1.f}, {2, "c", 2.f}}));
  LabelTable tail(path.c_str(), RecordRange{2, -1});
  EXPECT_EQ(entriesOf(tail), (Entries{{2, "c", 2.f}, {3, "d", 3.f}}));

  // The cast hides the table's own type, so this goes through the constructor that takes an
  // IdTable and not through the copy constructor. Labels and scores must still arrive.
  LabelTable copy(static_cast<const IdTable&>(t));
  EXPECT_EQ(entriesOf(copy), entriesOf(t));
  EXPECT_EQ(LabelTable(dir.file("missing.bdb").c_str(), 1, 3).length(), 0);
}

// ---- Scores and orders --------------------------------------------------------------

TEST(LabelTableTest, ScoreArithmetic) {
  LabelTable t = labelsOf({{0, "a", 0.5f}, {1, "b", 2.0f}});
  EXPECT_FLOAT_EQ(t.scoreAt(1), 2.0f);
  // A position outside the table gives -1 on either side and does not read past the entries.
  EXPECT_EQ(t.scoreAt(2), -1.0f);
  EXPECT_EQ(t.scoreAt(-1), -1.0f);
  // Each score s becomes 1 - exp(-s), so 0.5 gives about 0.39, and large scores approach 1.
  t.saturateScores();
  EXPECT_FLOAT_EQ(t.scoreAt(0), 1.0f - std::exp(-0.5f));
  // From here the values build on each other: 0.25 is complemented to 0.75, 1 is added for 1.75,
  // and doubling gives 3.5.
  t.setAllScores(0.25f);
  t.complementScores();
  EXPECT_FLOAT_EQ(t.scoreAt(0), 0.75f);
  t.addToScores(1.0f);
  t.scaleScores(2.0f);
  EXPECT_FLOAT_EQ(t.scoreAt(1), 3.5f);

  LabelTable longer = labelsOf({{0, "x", 1.f}, {1, "y", 1.f}, {2, "z", 1.f}});
  // Labels are not compared: "b" at 3.5 takes the 1 of "y" and becomes 4.5. The table keeps its
  // length, so the third entry of the longer table is left out.
  t.addScores(longer);
  EXPECT_EQ(t.length(), 2);
  EXPECT_FLOAT_EQ(t.scoreAt(1), 4.5f);
  // With a shorter table, the entries that have no partner keep their scores.
  longer.addScores(labelsOf({{0, "x", 0.5f}}));
  EXPECT_EQ(longer.length(), 3);
  EXPECT_FLOAT_EQ(longer.scoreAt(0), 1.5f);
  EXPECT_FLOAT_EQ(longer.scoreAt(1), 1.0f);
  LabelTable empty;
  // An empty table has nothing to add to and takes over the other's entries whole, ids and labels
  // included.
  empty.addScores(longer);
  EXPECT_EQ(entriesOf(empty), entriesOf(longer));
}

TEST(LabelTableTest, ScoreStatistics) {
  LabelTable empty;
  EXPECT_EQ(empty.sumScores(), 0.0);
  // With no entries the largest score is 1 and the smallest 0, so callers that scale by this range
  // get a usable one.
  EXPECT_EQ(empty.maxScore(), 1.0f);
  EXPECT_EQ(empty.minScore(), 0.0f);
  EXPECT_EQ(empty.scoreVariance(), 0.0);
  EXPECT_EQ(labelsOf({{0, "a", 3.f}}).scoreVariance(), 0.0);
  LabelTable t = labelsOf({{0, "a", 1.f}, {1, "b", 2.f}, {2, "c", 6.f}});
  EXPECT_DOUBLE_EQ(t.sumScores(), 9.0);
  EXPECT_EQ(t.maxScore(), 6.f);
  EXPECT_EQ(t.minScore(), 1.f);
  // The mean is 3, the squared differences are 4, 1 and 9, and their sum is divided by the count
  // less one: 14 / 2 = 7. A single entry would divide by zero, so its variance is given as 0.
  EXPECT_DOUBLE_EQ(t.scoreVariance(), (4.0 + 1.0 + 9.0) / 2.0);
  // The bound itself is not above: the entry with exactly 2.0 goes as well.
  t.keepScoresAbove(2.0f);
  EXPECT_EQ(entriesOf(t), (Entries{{2, "c", 6.f}}));
}

TEST(LabelTableTest, CountAboveAndLabelIdMask) {
  LabelTable t = labelsOf({{0, "Sky", 0.5f}, {3, "sky", 0.9f}, {-1, "sky", 0.9f}, {2, "sea", 0.7f}});
  // Null stands for any label. The score of 0.5 does not exceed the bound, and the entry with id
  // -1 is not counted although its 0.9 does, which leaves ids 3 and 2.
  EXPECT_EQ(t.countAbove(nullptr, 0.5f), 2);
  EXPECT_EQ(t.countAbove("SKY", 0.4f), 2);
  int size = -1;
  // The mask is indexed by id, so its size is the largest id plus one, here 4. Id 1 has no entry
  // and id 2 has another label, and both stay 0. The entry with id -1 has no place in it.
  auto mask = t.labelIdMask(size, "sky", 0.4f);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(std::vector<int>(mask.get(), mask.get() + size), (std::vector<int>{1, 0, 0, 1}));
  LabelTable negative = labelsOf({{-2, "a", 1.f}});
  // With no id of 0 or above there is nothing to index, and the result is null, so a caller has to
  // test it before use.
  EXPECT_EQ(negative.labelIdMask(size, "a", 0.f), nullptr);
}

TEST(LabelTableTest, Orders) {
  const Entries entries{{2, "b", 0.5f}, {1, "B", 0.9f}, {1, "a", 0.1f}, {3, "c", 0.7f}};
  LabelTable t = labelsOf(entries);
  t.sortByScore();
  // Highest score first, whatever the id or label.
  EXPECT_EQ(entriesOf(t), (Entries{{1, "B", 0.9f}, {3, "c", 0.7f}, {2, "b", 0.5f}, {1, "a", 0.1f}}));
  t.sortByLabelScore();
  // Labels are ordered without regard to case, since by bytes "B" would come before "a". Within
  // equal labels the higher score comes first: "B" with 0.9, then "b" with 0.5.
  EXPECT_EQ(entriesOf(t), (Entries{{1, "a", 0.1f}, {1, "B", 0.9f}, {2, "b", 0.5f}, {3, "c", 0.7f}}));
  t.sortByIdLabel();
  EXPECT_EQ(entriesOf(t), (Entries{{1, "a", 0.1f}, {1, "B", 0.9f}, {2, "b", 0.5f}, {3, "c", 0.7f}}));
  t.sortByIdThenScore();
  // Within id 1 the score now decides, which turns around the two entries that the label had
  // ordered just before.
  EXPECT_EQ(entriesOf(t), (Entries{{1, "B", 0.9f}, {1, "a", 0.1f}, {2, "b", 0.5f}, {3, "c", 0.7f}}));
  t.sortByLabel();
  // "b" and "B" are equal in this order and may stand either way round, so the two ends alone are
  // checked.
  EXPECT_EQ(std::get<1>(entriesOf(t)[0]), "a");
  EXPECT_EQ(std::get<1>(entriesOf(t)[3]), "c");
}

// ---- Label search and queries ----------------------------------------------------------

TEST(LabelTableTest, MatchLabelsModes) {
  LabelTable t = labelsOf({{10, "dog", 0.9f},
                           {11, "hotdog", 0.6f},
                           {12, "red car", 0.5f},
                           {13, "red carpet", 0.4f},
                           {14, "IMG.JPG", 0.3f},
                           {15, "", 0.2f}});
  struct Case {
    const char* query;
    int mode;
    bool invert;
    // In modes 0, 1, 2 and 7 the distance is 1 less the score: 0.9 gives 0.1. Mode 3 uses no score
    // but the share of the label its found words cover: "red" and "car" are 6 of the 7 bytes of
    // "red car", and 6 of the 10 of "red carpet". Inverted, "car" and "zebra" missing from "dog"
    // count 8 over 3, so the distance can fall below zero.
    Pairs result;  // sorted, all results
  } cases[] = {
      {"Dog", 1, false, {}},
      {"dog", 1, false, {{10, 0.1f}}},
      {"Dog", 0, false, {{10, 0.1f}}},
      {"Dog", 9, false, {{10, 0.1f}}},
      {"OG", 2, false, {{10, 0.1f}, {11, 0.4f}}},
      {".jpg", 7, false, {{14, 0.7f}}},
      {".jpg", 7, true, {{14, 0.7f}}},  // no effect
      {"red car", 3, false, {{12, 1.0f - 6.0f / 7.0f}, {13, 1.0f - 6.0f / 10.0f}}},
      {" \t\r\n ", 3, false, {}},
      // Inverted words: a share for every word a label lacks; the empty label
      // shares nothing.
      {"car zebra",
       3,
       true,
       {{10, 1.0f - 8.0f / 3.0f},
        {11, 1.0f - 8.0f / 6.0f},
        {14, 1.0f - 8.0f / 7.0f},
        {12, 1.0f - 5.0f / 7.0f},
        {13, 1.0f - 5.0f / 10.0f}}},
      {"dog", 1, true, {{11, 0.4f}, {12, 0.5f}, {13, 0.6f}, {14, 0.7f}, {15, 0.8f}}},
  };
  for (const Case& c : cases) {
    DistTable d = t.matchLabels(c.query, c.mode, -1, true, c.invert);
    Pairs got = pairsOf(d);
    // Must stop the test on a difference, because the loop below uses the index of one list for
    // both.
    ASSERT_EQ(got.size(), c.result.size()) << c.query << " mode " << c.mode;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].second, c.result[i].second, 1e-6) << c.query << " mode " << c.mode << " #" << i;
      if (i + 1 < got.size() && got[i].second == got[i + 1].second) continue;  // ties in any order
      EXPECT_EQ(got[i].first, c.result[i].first) << c.query << " mode " << c.mode << " #" << i;
    }
  }
}

// Every comparison but the exact one meets labels in any case and either
// normalisation form of any script.
TEST(LabelTableTest, MatchLabelsFoldEveryScript) {
  const LabelTable t = labelsOf({{20, "Folders@\xD0\x9A\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0", 0.9f},  // Кошка
                                 {21, "Folders@Cafe\xCC\x81 re\xCC\x81sume\xCC\x81", 0.8f}});          // decomposed
  const struct {
    const char* query;
    // Mode 0 compares whole labels, so its query carries the "Folders@" part, while modes 2, 3 and
    // 7 find the word after it. Mode 1 compares without folding and finds nothing for the
    // capitals.
    int mode;
    std::vector<int> ids;
  } cases[] = {
      {"\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0", 2, {20}},                  // кошка
      {"\xD0\x9A\xD0\x9E\xD0\xA8\xD0\x9A\xD0\x90", 7, {20}},                  // КОШКА
      {"folders@\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0", 0, {20}},
      {"caf\xC3\xA9", 2, {21}},                                                    // café, composed
      {"CAF\xC3\x89 R\xC3\x89SUM\xC3\x89", 3, {21}},
      {"\xD0\x9A\xD0\x9E\xD0\xA8\xD0\x9A\xD0\x90", 1, {}},
  };
  for (const auto& c : cases) {
    std::vector<int> ids;
    for (const auto& [id, distance] : pairsOf(t.matchLabels(c.query, c.mode, -1, true, false))) ids.push_back(id);
    EXPECT_EQ(ids, c.ids) << c.query << " mode " << c.mode;
  }
}

TEST(LabelTableTest, MatchLabelsLimitsAndOrder) {
  LabelTable t = labelsOf({{1, "a", 0.2f}, {2, "a", 0.9f}, {3, "a", 0.5f}, {4, "b", 1.0f}});
  // Without sorting and without a limit the matches stay in table order. The expected distances
  // are written as subtractions because they are compared exactly, and a rounded literal such as
  // 0.1f could differ in its last bit.
  EXPECT_EQ(pairsOf(t.matchLabels("a", 0, -1, false, false)), (Pairs{{1, 1.0f - 0.2f}, {2, 1.0f - 0.9f}, {3, 0.5f}}));
  // A positive limit keeps the closest matches even when no sorting is asked for: id 2 with score
  // 0.9 is returned, not id 1, which comes first in the table.
  EXPECT_EQ(pairsOf(t.matchLabels("a", 0, 1, false, false)), (Pairs{{2, 1.0f - 0.9f}}));
  EXPECT_EQ(pairsOf(t.matchLabels("a", 0, 2, false, false)), (Pairs{{2, 1.0f - 0.9f}, {3, 0.5f}}));
  EXPECT_EQ(t.matchLabels("a", 0, 0, true, false).length(), 0);  // sorted with 0 results: empty
  // Mode 4 takes every entry, unsorted and uncut.
  EXPECT_EQ(pairsOf(t.matchLabels("x", 4, 1, true, false)),
            (Pairs{{1, 1.0f - 0.2f}, {2, 1.0f - 0.9f}, {3, 0.5f}, {4, 0.0f}}));
  // An empty or null query gives nothing, even in mode 4, which otherwise takes every entry.
  EXPECT_EQ(t.matchLabels("", 4, -1, false, false).length(), 0);
  EXPECT_EQ(t.matchLabels(nullptr, 0, -1, false, false).length(), 0);
  EXPECT_EQ(LabelTable().matchLabels("a", 0, -1, false, false).length(), 0);
}

TEST(LabelTableTest, QueryByTextAndByTuple) {
  LabelTable t = labelsOf({{1, "cat", 0.2f}, {2, "Cat", 0.9f}, {3, "dog", 0.5f}});
  // The third argument asks for the closest first, so "Cat" at 0.1 comes before "cat" at 0.8. In
  // the next call the fourth argument asks for the labels that do not match.
  EXPECT_EQ(testing_tables::idsOf(t.queryByText("cat", 0, 1, 0)), (std::vector<int>{2, 1}));
  EXPECT_EQ(testing_tables::idsOf(t.queryByText("cat", 0, 0, 1)), (std::vector<int>{3}));
  EXPECT_EQ(t.queryByText("bird", 0, 0, 0).length(), 0);

  DistTable result;
  LabelTuple query(0, "cat", 0.f);
  // Here the label is compared with its case, so "Cat" is left out in spite of its higher score.
  // The distance is d / (d + 1) with d = 1 - 0.2, which is 0.8 / 1.8.
  t.queryByTuple(result, query, -1, 0);
  ASSERT_EQ(result.length(), 1);
  EXPECT_EQ(result.idAt(0), 1);
  EXPECT_NEAR(result.distanceAt(0), 0.8 / 1.8, 1e-6);
  LabelTable scores = labelsOf({{1, "x", 0.9f}, {2, "x", 0.2f}, {3, "x", 0.6f}});
  LabelTuple x(0, "x", 0.f);
  scores.queryByTuple(result, x, 0.3f, 0);  // d / (d + 1) below 0.3: d = 0.1 and 0.4
  // Id 2 has d = 0.8 and so 0.44, above the bound of 0.3. The other two give about 0.09 and 0.29.
  ASSERT_EQ(result.length(), 2);
  EXPECT_EQ(result.idAt(0), 1);
  EXPECT_EQ(result.idAt(1), 3);
  // keepNamedAny reaches the label search through queryByText: whole
  // labels, case ignored; a name with the suffix counts as the name.
  LabelTable words = labelsOf(
      {{1, "red car", 1.f}, {2, "car", 1.f}, {3, "green", 1.f}, {4, "greens", 1.f}, {5, "blue.bmf", 1.f}});
  const char* list[] = {"CAR", "green", "blue"};
  // "CAR" keeps "car" but not "red car", "green" does not keep "greens", and "blue" keeps
  // "blue.bmf" through the suffix. The result is the number of entries left.
  EXPECT_EQ(keepNamedAny(words, list, 3, ".bmf"), 3);
  EXPECT_EQ(testing_tables::idsOf(words), (std::vector<int>{2, 3, 5}));
  EXPECT_EQ(keepNamedAny(words, nullptr, 0), 0);
}

TEST(LabelTableTest, QueryFilesByIdReadsTheQueryEntryFromAFile) {
  ScratchFolder dir;
  const std::string queries = dir.file("q.bdb");
  const std::string database = dir.file("db.bdb");
  labelsOf({{0, "sky", 1.f}, {7, "sea", 1.f}}).save(queries.c_str(), 1);
  labelsOf({{20, "sea", 0.5f}, {21, "sky", 0.75f}, {22, "sea", 1.0f}}).save(database.c_str(), 1);
  LabelTable t;
  DistTable result;
  // The entry is looked up by its id 7 and not by position, as the file holds two records. Its
  // label "sea" is then searched in the other file, closest first: score 1.0 gives 0, and 0.5
  // gives 0.5 / 1.5. The table the call is made on may be empty.
  t.queryFilesById(result, queries.c_str(), database.c_str(), 7, -1, 0);
  ASSERT_EQ(result.length(), 2);
  EXPECT_EQ(result.idAt(0), 22);
  EXPECT_EQ(result.distanceAt(0), 0.0f);
  EXPECT_EQ(result.idAt(1), 20);
  EXPECT_NEAR(result.distanceAt(1), 0.5 / 1.5, 1e-6);
  t.queryFileById(result, queries.c_str(), 0, -1, 0);  // "sky" against its own file
  EXPECT_EQ(pairsOf(result), (Pairs{{0, 0.0f}}));

  // One call fails because the query file is missing, the other because the file has no id 5. Each
  // writes its own line, and the match left in the result by the search before must be gone
  // afterwards.
  testing::internal::CaptureStderr();
  t.queryFilesById(result, dir.file("none.bdb").c_str(), database.c_str(), 7, -1, 0);
  t.queryFilesById(result, queries.c_str(), database.c_str(), 5, -1, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.length(), 0);
  EXPECT_EQ(err, "CanNot open file " + dir.file("none.bdb") + "\nCanNot open find 5\n");
}

TEST(LabelTableTest, QueryByTableMergesByIdAndTakesTheMean) {
  LabelTable database = labelsOf({{1, "sky", 0.8f}, {1, "sea", 0.4f}, {2, "sky", 0.6f}, {3, "sea", 0.2f}});
  LabelTable query = labelsOf({{0, "sky", 1.f}, {0, "sea", 1.f}});
  DistTable result;
  database.queryByTable(result, query, 0, 1, -1, 0);
  // Only id 1 carries both labels: ((1 - 0.8) + (1 - 0.4)) / 2.
  ASSERT_EQ(result.length(), 1);
  EXPECT_EQ(result.idAt(0), 1);
  EXPECT_NEAR(result.distanceAt(0), 0.4f, 1e-6);
  // The larger of the two distances, 0.2 for "sky" and 0.6 for "sea", is taken in place of their
  // mean.
  database.queryByTable(result, query, 0, 3, -1, 0);  // maximum, no scaling
  EXPECT_NEAR(result.distanceAt(0), 0.6f, 1e-6);
  // "sky" alone matches ids 1 and 2 at 0.2 and 0.4, and the bound of 0.3 removes the second.
  database.queryByTable(result, labelsOf({{0, "sky", 1.f}}), 0, 1, 0.3f, 0);
  EXPECT_EQ(pairsOf(result), (Pairs{{1, 1.0f - 0.8f}}));
}

// ---- Merging, histograms, groups --------------------------------------------------------------

TEST(LabelTableTest, MergeDuplicatesStrategies) {
  struct Case {
    int strategy;
    float score;
  } cases[] = {{1, 0.7f}, {2, 0.2f}, {3, 0.5f}, {4, 0.7f}, {5, 0.7f}, {6, 0.1f}, {7, 0.5f}, {8, 0.2f}};
  // Entries merge when both id and label agree, and here "A" stays apart from "a", which leaves
  // three. The merged pair is 0.5 and 0.2: 1, 4 and 5 give their sum, 2 the smaller, 3 the larger
  // and 6 the product.
  for (const Case& c : cases) {
    LabelTable t = labelsOf({{1, "a", 0.5f}, {2, "a", 0.3f}, {1, "a", 0.2f}, {1, "A", 0.7f}});
    t.mergeDuplicates(c.strategy, true);
    ASSERT_EQ(t.length(), 3) << c.strategy;
    Entries e = entriesOf(t);
    const Entry* merged = nullptr;
    for (const Entry& x : e) {
      // Searched by id and label, so that the check does not depend on where merging puts the
      // entry.
      if (std::get<0>(x) == 1 && std::get<1>(x) == "a") merged = &x;
    }
    ASSERT_NE(merged, nullptr);
    // The first score depends on the unstable sort for strategies 7 and 8.
    if (c.strategy == 7 || c.strategy == 8) {
      EXPECT_TRUE(std::get<2>(*merged) == 0.5f || std::get<2>(*merged) == 0.2f) << c.strategy;
    } else {
      EXPECT_FLOAT_EQ(std::get<2>(*merged), c.score) << c.strategy;
    }
  }
  LabelTable t = labelsOf({{1, "a", 0.5f}, {1, "a", 0.2f}, {1, "a", 0.1f}, {2, "b", 1.f}});
  testing::internal::CaptureStderr();
  // The three entries of id 1 need two merges, and an unknown strategy warns at each. The
  // duplicates are removed all the same, and the entry that remains has the score 0.5.
  t.mergeDuplicates(9, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: Specified aggregation strategy (Value 9) Not implemented!\n"
            "WARNING: Specified aggregation strategy (Value 9) Not implemented!\n");
  EXPECT_EQ(entriesOf(t), (Entries{{1, "a", 0.5f}, {2, "b", 1.f}}));
}

TEST(LabelTableTest, LabelHistogramAndCountLabels) {
  LabelTable sorted = labelsOf({{5, "a", 0.5f}, {6, "A", 0.25f}, {7, "b", 1.f}});
  // Neighbours with equal labels form a run, case ignored, named by its first spelling and
  // numbered from 0. The score of a run is its number of entries.
  EXPECT_EQ(entriesOf(LabelTable::labelHistogram(sorted, -1, false)), (Entries{{0, "a", 2.f}, {1, "b", 1.f}}));
  // The last argument sums the scores in place of counting: 0.5 + 0.25 = 0.75.
  EXPECT_EQ(entriesOf(LabelTable::labelHistogram(sorted, -1, true)), (Entries{{0, "a", 0.75f}, {1, "b", 1.f}}));
  // Below the threshold: entry 0 still names the first run, with count 0 unless others carry it.
  EXPECT_EQ(entriesOf(LabelTable::labelHistogram(sorted, 0.4f, false)), (Entries{{0, "a", 1.f}, {1, "b", 1.f}}));
  LabelTable lowFirst = labelsOf({{1, "x", 0.1f}, {2, "y", 0.9f}});
  EXPECT_EQ(entriesOf(LabelTable::labelHistogram(lowFirst, 0.5f, false)), (Entries{{0, "x", 0.f}, {1, "y", 1.f}}));
  EXPECT_EQ(LabelTable::labelHistogram(LabelTable(), 0, false).length(), 0);

  LabelTable unsorted = labelsOf({{1, "sky", 1.f}, {2, "sea", 1.f}, {3, "sky", 1.f}, {4, "sea", 0.1f}});
  // Equal labels are apart in this table, so countLabels has to bring them together before
  // counting runs. That is why "sea" comes first. Its entry with 0.1 lies below the bound and is
  // not counted.
  EXPECT_EQ(entriesOf(countLabels(unsorted, 0.5f)), (Entries{{0, "sea", 1.f}, {1, "sky", 2.f}}));
}

TEST(LabelTableTest, GroupExtractAndConvert) {
  LabelTable t = labelsOf({{1, "b", 0.1f}, {2, "a", 0.2f}, {3, "B", 0.3f}, {4, "c", 0.4f}, {5, "a", 0.5f}});
  // Groups follow the first appearance of their label, and entries keep their order within a
  // group. The result is a new table: the ranges below still find the old order in t.
  EXPECT_EQ(entriesOf(t.groupByLabel()),
            (Entries{{1, "b", 0.1f}, {3, "B", 0.3f}, {2, "a", 0.2f}, {5, "a", 0.5f}, {4, "c", 0.4f}}));

  // The end is exclusive: 3 to 5 gives positions 3 and 4. A start below zero begins at the first
  // entry, an end of -1 means the end of the table, and a start at the length gives nothing.
  LabelTable range = LabelTable::extractRange(t, 3, 5);
  EXPECT_EQ(entriesOf(range), (Entries{{4, "c", 0.4f}, {5, "a", 0.5f}}));
  EXPECT_EQ(range.header.secondCount, 1);
  EXPECT_EQ(LabelTable::extractRange(t, -2, 1).idAt(0), 1);
  EXPECT_EQ(LabelTable::extractRange(t, 5, -1).length(), 0);
  EXPECT_EQ(LabelTable::extractRange(t, 1, -1).length(), 4);

  DistTable d = t.toDistTable();
  // The score is carried over as the distance unchanged, not as 1 less the score as in a label
  // search.
  EXPECT_EQ(pairsOf(d), (Pairs{{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}, {5, 0.5f}}));
  EXPECT_EQ(entriesOf(LabelTable::fromDistTable(d, "near")).at(2), (Entry{3, "near", 0.3f}));
  EXPECT_EQ(LabelTable::fromDistTable(DistTable(), "x").length(), 0);

  TaxonomyTable taxonomy = labelsOf({{7, "sky", 0.75f}, {8, "sea", -2.0f}}).toTaxonomyTable();
  ASSERT_EQ(taxonomy.length(), 2);
  EXPECT_EQ(taxonomy.idAt(1), 8);
  EXPECT_STREQ(taxonomy.tupleAt(0)->name(), "sky");
  // A taxonomy value is text, so the score arrives with six decimals, as in the text form.
  EXPECT_STREQ(taxonomy.tupleAt(0)->value, "0.750000");
  EXPECT_STREQ(taxonomy.tupleAt(1)->value, "-2.000000");
}

TEST(LabelTableTest, DuplicateGroupsNumberTheGroupsInDigestOrder) {
  const std::string x(32, '1'), y(32, '2'), z(32, '3');
  HashTable files;
  files.resize(5, 0);
  // Items 100 and 102 share the lowest digest and items 101 and 104 the next, while item 103 has
  // one of its own and must not appear in a group.
  const std::string digests[] = {x, y, x, z, y};
  for (int i = 0; i < 5; ++i) {
    files.setEntry(i, 100 + i, ("f" + std::to_string(i)).c_str());
    files.setDigestAt(i, digests[i].c_str());
  }
  Entries groups = entriesOf(LabelTable::duplicateGroups(files));
  ASSERT_EQ(groups.size(), 4u);
  std::vector<int> firstIds{std::get<0>(groups[0]), std::get<0>(groups[1])};
  // The order of two items with the same digest is left open, so their ids are sorted before
  // comparing. Their scores are fixed: they number the members of a group from 1.
  std::sort(firstIds.begin(), firstIds.end());
  EXPECT_EQ(firstIds, (std::vector<int>{100, 102}));
  EXPECT_EQ(std::get<1>(groups[0]), "DUP-000001");
  EXPECT_EQ(std::get<2>(groups[0]), 1.f);
  EXPECT_EQ(std::get<1>(groups[1]), "DUP-000001");
  EXPECT_EQ(std::get<2>(groups[1]), 2.f);
  EXPECT_EQ(std::get<1>(groups[2]), "DUP-000002");
  EXPECT_EQ(std::get<1>(groups[3]), "DUP-000002");
  EXPECT_EQ(std::get<2>(groups[3]), 2.f);
  EXPECT_EQ(LabelTable::duplicateGroups(HashTable()).length(), 0);
}

// ---- Files -----------------------------------------------------------------------------------

TEST(LabelTableTest, SaveItemFilesWritesOneFilePerItemInHundreds) {
  ScratchFolder dir;
  const std::string folder = dir.file("items");
  LabelTable t = labelsOf({{1234, "b", 0.5f}, {1, "x", 1.f}, {1234, "a", 0.25f}, {-4, "neg", 1.f}});
  testing::internal::CaptureStderr();
  // Two files for three usable entries: both entries of 1234 share one, and the negative id gets
  // none.
  EXPECT_EQ(t.saveItemFiles(folder.c_str(), 0), 2);
  const std::string marks = testing::internal::GetCapturedStderr();
  // A mark is written for each hundred from 100 on. The highest id, 1234, lies in the hundred of
  // 1200, so the marks end there.
  EXPECT_EQ(marks.substr(0, 10), "[100][200]");
  EXPECT_NE(marks.find("[1200]"), std::string::npos);
  EXPECT_EQ(marks.find("[1300]"), std::string::npos);
  LabelTable item(((folder + "/1200/1234.tdb")).c_str(), 1, 3);
  // An item's folder is its id rounded down to a hundred, 1200 for 1234. In the file the labels
  // are in order, although "b" came first in the table.
  EXPECT_EQ(entriesOf(item), (Entries{{1234, "a", 0.25f}, {1234, "b", 0.5f}}));
  EXPECT_EQ(item.header.secondCount, 1);
  // The folders are made for every hundred up to the highest id, also for those without items such
  // as 200.
  for (int h = 0; h <= 1200; h += 100)
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/" + std::to_string(h))) << h;
  EXPECT_FALSE(std::filesystem::exists(folder + "/0/0.tdb"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/0/1.tdb"));
}

TEST(LabelTableTest, SaveItemFilesMergeModes) {
  ScratchFolder dir;
  const std::string folder = dir.file("items");
  const std::string file = folder + "/0/1.tdb";
  labelsOf({{1, "sky", 0.5f}, {1, "sea", 0.5f}}).saveItemFiles(folder.c_str(), 0);

  // Mode 1 appends and regroups by label; mode 2 also keeps the newest score.
  testing::internal::CaptureStderr();
  labelsOf({{1, "sky", 0.9f}}).saveItemFiles(folder.c_str(), 1);
  LabelTable appended(file.c_str(), 1, 3);
  EXPECT_EQ(entriesOf(appended), (Entries{{1, "sea", 0.5f}, {1, "sky", 0.5f}, {1, "sky", 0.9f}}));
  labelsOf({{1, "sky", 0.1f}}).saveItemFiles(folder.c_str(), 2);
  LabelTable merged(file.c_str(), 1, 3);
  // Both older scores are higher, 0.5 and 0.9, and still 0.1 replaces them: the newest wins, not
  // the largest.
  EXPECT_EQ(entriesOf(merged), (Entries{{1, "sea", 0.5f}, {1, "sky", 0.1f}}));

  // Item 0 has no entries: with a merge mode its file stays, without one it is emptied.
  writeFile(folder + "/0/0.tdb", "_QORCBR2001_ LabelTable\n  0          1\n0 old# 1.000000\n");
  labelsOf({{1, "x", 1.f}}).saveItemFiles(folder.c_str(), 1);
  EXPECT_EQ(LabelTable((folder + "/0/0.tdb").c_str(), 1, 3).length(), 1);
  labelsOf({{1, "x", 1.f}}).saveItemFiles(folder.c_str(), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(LabelTable((folder + "/0/0.tdb").c_str(), 1, 3).length(), 0);
  EXPECT_EQ(LabelTable().saveItemFiles(folder.c_str(), 0), 0);
}

TEST(LabelTableTest, WriteLabelFilesPerRunOfEqualLabels) {
  ScratchFolder dir;
  const std::string root = dir.file("labels");
  // Unsorted, with sky twice: both entries end in one file.
  LabelTable t = labelsOf({{1, "sky", 0.5f}, {2, "person@face", 0.75f}, {3, "sky", 0.25f}});
  // The count is of files, not entries: the two "sky" entries are brought together first. Without
  // that the second run would meet the file of the first.
  EXPECT_EQ(t.writeLabelFiles(root.c_str()), 2);
  DistTable sky((root + "/sky/sky.bdb").c_str(), 1, 3);
  Pairs pairs = pairsOf(sky);
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (Pairs{{1, 0.5f}, {3, 0.25f}}));
  // The part before "@" names the first folder and the first character after it the second. A
  // label without "@" has its own name as its folder.
  DistTable face((root + "/person/f/person@face.bdb").c_str(), 1, 3);
  EXPECT_EQ(pairsOf(face), (Pairs{{2, 0.75f}}));
  // The table itself keeps its order.
  EXPECT_EQ(t.idAt(0), 1);
  // The type name follows the 12 bytes of the magic and one more. These files hold ids and scores
  // without labels, since the file's name already gives the label.
  EXPECT_EQ(std::string(readFile(root + "/sky/sky.bdb")).substr(13, 9), "DistTable");
}

// A value beginning beyond ASCII has its whole first character as its
// folder, a valid UTF-8 name; a stray byte stays a folder of one byte.
TEST(LabelTableTest, WriteLabelFilesNamesTheInitialFolderByAWholeCharacter) {
  ScratchFolder dir;
  const std::string root = dir.file("labels");
  // First characters of two and of three bytes, then a byte that begins a two-byte character but
  // is followed by "x". The literals are split because a hex escape would take the "b" of
  // "berfahrt" as another digit.
  LabelTable t = labelsOf({{1, "Tags@\xC3\x9C" "berfahrt", 1.f}, {2, "Tags@\xE2\x82\xAC" "uro", 1.f},
                           {3, "Tags@\xC3" "x", 1.f}});
  EXPECT_EQ(t.writeLabelFiles(root.c_str()), 3);
  EXPECT_EQ(pairsOf(DistTable((root + "/Tags/\xC3\x9C/Tags@\xC3\x9C" "berfahrt.bdb").c_str(), 1, 3)),
            (Pairs{{1, 1.f}}));
  EXPECT_EQ(pairsOf(DistTable((root + "/Tags/\xE2\x82\xAC/Tags@\xE2\x82\xAC" "uro.bdb").c_str(), 1, 3)),
            (Pairs{{2, 1.f}}));
  EXPECT_EQ(pairsOf(DistTable((root + "/Tags/\xC3/Tags@\xC3" "x.bdb").c_str(), 1, 3)), (Pairs{{3, 1.f}}));
}

TEST(LabelTableTest, WriteLabelFilesKeepsHostileLabelsUnderTheRoot) {
  ScratchFolder dir;
  const std::string root = dir.file("labels");
  // Labels with "/" and ".." would climb out of the folder if used as paths, and a line end would
  // stand in a file name. All four must still get a file each.
  LabelTable t = labelsOf({{1, "../../x", 1.f}, {2, "a/../../y", 1.f}, {3, ".@..", 1.f}, {4, "new\nline", 1.f}});
  EXPECT_EQ(t.writeLabelFiles(root.c_str()), 4);
  size_t files = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string name = e.path().filename().string();
    EXPECT_NE(name[0], '.') << e.path();
    EXPECT_EQ(name.find('\n'), std::string::npos) << e.path();
  }
  EXPECT_EQ(files, 4u);
  size_t top = 0;
  // Looks beside the root, not in it: an entry other than "labels" in the scratch folder would
  // mean that a label led out of the root.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) top += e.path().filename() == "labels" ? 0 : 1;
  EXPECT_EQ(top, 0u);
  // A leading "." is escaped as ":2E" in the part before "@", in the initial's folder and at the
  // start of the file name. The ".." after "@" stays, as it does not begin the name, and ".bdb"
  // follows it.
  EXPECT_TRUE(std::filesystem::exists(root + "/:2E/:2E/:2E@...bdb"));
}

// ---- Builders from file paths ---------------------------------------------------------------------

TEST(LabelTableTest, LabelsFromFilePaths) {
  StringTable<768> files(5, 0, 1);
  files.setEntry(0, 5, "C:/photos/img01.jpg");
  files.setEntry(1, 6, "/photos/2008/img02.jpg");
  files.setEntry(2, 7, "D:/a/b/.hidden");
  files.setEntry(3, 8, "noext");
  files.setEntry(4, 9, "x/");
  // The extension is cut off at the last dot, which leaves ".hidden" with no name and so no label.
  // "x/" has no file name at all.
  EXPECT_EQ(entriesOf(baseNameLabels(files)), (Entries{{5, "img01", 1.f}, {6, "img02", 1.f}, {8, "noext", 1.f}}));
  EXPECT_EQ(
      entriesOf(pathComponentLabels(files)),
      (Entries{{5, "photos", 1.f}, {6, "2008", 1.f}, {6, "photos", 1.f}, {7, "b", 1.f}, {7, "a", 1.f}, {9, "x", 1.f}}));
  EXPECT_EQ(baseNameLabels(StringTable<768>()).length(), 0);
  EXPECT_EQ(pathComponentLabels(StringTable<768>()).length(), 0);
}

// A backslash is part of a name: only '/' separates folders.
TEST(LabelTableTest, BackslashInNamesIsNoSeparator) {
  struct Case {
    const char* path;
    Entries folders;
    Entries bases;
  };
  // In the first path the backslashes stand before digits that a shell's printf would turn into a
  // slash, and here they must stay text. In the third a folder's name ends in a backslash, and the
  // "/" after it still separates.
  const std::vector<Case> cases = {
      {"/photos/$(printf \\057tmp\\057x|xargs touch).jpg",
       {{1, "photos", 1.f}},
       {{1, "$(printf \\057tmp\\057x|xargs touch)", 1.f}}},
      {"/in\\side/a\\b.jpg", {{1, "in\\side", 1.f}}, {{1, "a\\b", 1.f}}},
      {"/top/sub\\/pic.png", {{1, "sub\\", 1.f}, {1, "top", 1.f}}, {{1, "pic", 1.f}}},
      {"\\only\\name.jpg", {}, {{1, "\\only\\name", 1.f}}},
  };
  for (const Case& c : cases) {
    StringTable<768> files(1, 0, 1);
    files.setEntry(0, 1, c.path);
    EXPECT_EQ(entriesOf(pathComponentLabels(files)), c.folders) << c.path;
    EXPECT_EQ(entriesOf(baseNameLabels(files)), c.bases) << c.path;
  }
}

// Folder names from other systems and languages become valid UTF-8 labels,
// and only the folders below the search folder label a file found there.
TEST(LabelTableTest, FolderLabelsAreValidTextOfTheSearchedTree) {
  struct Case {
    const char* path;
    // With or without a slash at its end it cuts off the same part of the path. Null means that
    // the whole path gives labels.
    const char* searchFolder;
    Entries folders;
  };
  // Each folder name is judged by itself: valid UTF-8 stays as it is, and in a name that is not,
  // bytes beyond ASCII are read as Latin-1. So the unfinished character E6 97 becomes two
  // characters, C3 A6 and C2 97.
  const std::vector<Case> cases = {
      {"/a/b/c/tree/x/y/p.jpg", "/a/b/c/tree", {{1, "y", 1.f}, {1, "x", 1.f}}},
      {"/a/b/c/tree/x/p.jpg", "/a/b/c/tree/", {{1, "x", 1.f}}},
      {"/a/b/c/tree/p.jpg", "/a/b/c/tree", {}},
      {"./trip/p.jpg", "./", {{1, "trip", 1.f}}},
      {"C:/data/tree/sub/p.jpg", "C:/data/tree", {{1, "sub", 1.f}}},
      // A name that only starts like the search folder lies outside it.
      {"/a/treeish/p.jpg", "/a/tree", {{1, "treeish", 1.f}, {1, "a", 1.f}}},
      {"/a/b/p.jpg", nullptr, {{1, "b", 1.f}, {1, "a", 1.f}}},
      {"/t/latin1 caf\xE9/p.jpg", "/t", {{1, "latin1 caf\xC3\xA9", 1.f}}},
      {"/t/\xC4pfel/\xE6\x97/p.jpg", "/t", {{1, "\xC3\xA6\xC2\x97", 1.f}, {1, "\xC3\x84pfel", 1.f}}},
      {"/t/\xCE\x95\xCE\xBB\xCE\xBB/\xD7\xA9\xD7\x9C/p.jpg", "/t",
       {{1, "\xD7\xA9\xD7\x9C", 1.f}, {1, "\xCE\x95\xCE\xBB\xCE\xBB", 1.f}}},
  };
  for (const Case& c : cases) {
    StringTable<768> files(1, 0, 1);
    files.setEntry(0, 1, c.path);
    EXPECT_EQ(entriesOf(pathComponentLabels(files, c.searchFolder)), c.folders) << c.path;
  }
  StringTable<768> files(1, 0, 1);
  files.setEntry(0, 1, "/t/caf\xE9.jpg");
  EXPECT_EQ(entriesOf(baseNameLabels(files)), (Entries{{1, "caf\xC3\xA9", 1.f}}));
}

// A label longer than its field ends at the last whole character, whatever
// the width of the characters at the cut.
TEST(LabelTableTest, LongLabelsEndAtACharacterBoundary) {
  const std::string e = "\xC3\xA9";
  const std::string east = "\xE6\x9D\xB1";
  const std::string party = "\xF0\x9F\x8E\x89";
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  auto repeated = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const struct {
    std::string label;
    // A label keeps at most 127 bytes, which leaves 119 after "Folders@": 59 characters of two
    // bytes are 118, 39 of three are 117, and 29 of four are 116. A family is 11 bytes, so ten
    // fit, then one more figure and its joiner. With the combining accent the cut falls between
    // the "e" and its accent.
    size_t kept;  // bytes of the stored label
  } cases[] = {
      {"Folders@" + repeated(e, 100), 8 + 118},
      {"Folders@" + repeated(east, 80), 8 + 117},
      {"Folders@" + repeated(party, 40), 8 + 116},
      {"Folders@" + repeated(family, 20), 8 + 110 + 7},  // a joiner may end it
      {"Folders@" + repeated("e\xCC\x81", 60), 8 + 118},
      {std::string(200, 'a'), 127},
  };
  for (const auto& c : cases) {
    LabelTable table(1);
    table.setEntry(0, 1, c.label.c_str(), 1.0f);
    const std::string stored = table.tupleAt(0)->label();
    // The stored label has to be a plain start of the given one: nothing is put in place of the
    // character that did not fit.
    EXPECT_EQ(stored, c.label.substr(0, c.kept));
    EXPECT_TRUE(isValidUtf8(stored)) << stored;
  }
}

}  // namespace
}  // namespace orlix
