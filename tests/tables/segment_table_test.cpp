/*
 * Checks video segments, each with an id, a path, start, end and key frame times, a value, a kind
 * and a number, in two text forms and one binary form. The forms keep different things: the full
 * text line drops frame rates and flags, the shot line drops the path as well, and the binary
 * record keeps the rates but not the flags. A table fills its rows by index through setShot and
 * setEntry, then saves them to a file that a second table reads back.
 */
#include "tables/segment_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "id_table_test_util.h"
#include "platform/byte_coding.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;

MediaTime at(int frame, double rate = 29.97) {
  MediaTime t;
  t.setFromFrame(frame, rate);
  return t;
}

// The shot of the text-form example: frames 120, 239, 180 at 29.97.
SegmentTuple exampleShot() {
  SegmentTuple s;
  s.id = 3;
  s.setPath("clips/a.mpg");
  s.setTimes(at(120), at(239), at(180), 0.53f);
  s.kind = 1;
  s.number = 3;
  return s;
}

TEST(SegmentTuple, TextFormIsTheShotsFileLine) {
  std::ostringstream out;
  exampleShot().writeText(out);
  // Each frame number is followed by its time code. Second 7 counts from frame 209, as 7 x 29.97
  // is 209.79, so frame 239 reads as 07:30.
  EXPECT_EQ(out.str(), "3 clips/a.mpg# 120 00:00:04:01 239 00:00:07:30 180 00:00:06:01 0.53 C 3");
}

TEST(SegmentTuple, TextRoundTripKeepsAllButRatesFlagsAndExtraDecimals) {
  SegmentTuple s = exampleShot();
  s.value = 0.5349f;
  s.start.flag = 9;
  std::stringstream io;
  s.writeText(io);
  SegmentTuple back;
  back.readText(io);
  ASSERT_FALSE(io.fail());
  EXPECT_EQ(back.id, 3);
  EXPECT_STREQ(back.path(), "clips/a.mpg");
  // The first pair is spelled out to give the list its element type; the braces after it then
  // convert to the same pair of pointers.
  for (auto [got, want] : {std::pair{&back.start, &s.start}, {&back.end, &s.end}, {&back.keyFrame, &s.keyFrame}}) {
    EXPECT_EQ(got->frameNumber, want->frameNumber);
    EXPECT_EQ(got->timeCodeText(), want->timeCodeText());
    // A time read from text has a rate of 0, so a reader that needs the rate has to set it
    // afterwards.
    EXPECT_EQ(got->frameRate, 0.0);  // not part of the text form
    EXPECT_EQ(got->flag, 0);
  }
  EXPECT_FLOAT_EQ(back.value, 0.53f);
  EXPECT_EQ(back.kind, 1);
  EXPECT_EQ(back.number, 3);
}

TEST(SegmentTuple, KindLettersReadBackAndOtherWordsLeaveTheKind) {
  const struct {
    const char* word;
    int kind;
  } cases[] = {{"U", 0}, {"C", 1}, {"D", 2}, {"I", 3}, {"O", 4}, {"E", 5}, {"X", 4}, {"c", 4}, {"CC", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    std::istringstream in(std::string("7 v.mpg# 1 00:00:00:01 2 00:00:00:02 1 00:00:00:01 0.25 ") + c.word + " 9");
    SegmentTuple t;
    // Starting from 4 makes an untouched kind visible: X, the small c and CC all leave it at 4.
    // The unknown word is still consumed, or the number after it would not read as 9.
    t.kind = 4;
    t.readText(in);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.number, 9);
    EXPECT_FLOAT_EQ(t.value, 0.25f);
  }
}

TEST(SegmentTuple, KindOutsideTheSixLettersIsWrittenAsUnknown) {
  SegmentTuple s = exampleShot();
  // The letters cover kinds 0 to 5 only. Any such stray kind written as U reads back as 0, so the
  // text form does not preserve it.
  s.kind = 42;
  std::ostringstream out;
  s.writeText(out);
  EXPECT_NE(out.str().find(" 0.53 U 3"), std::string::npos) << out.str();
}

TEST(SegmentTuple, ShotLineHasNoPathAndKeepsPathRatesAndFlagsWhenRead) {
  std::ostringstream out;
  exampleShot().writeShotLine(out);
  // The order differs from the full text form: both frame numbers come before both time codes, and
  // the value has six decimals instead of two. A line of one form cannot be read by the reader of
  // the other.
  EXPECT_EQ(out.str(), "3 120 239 00:00:04:01 00:00:07:30 180 00:00:06:01 0.530000 C 3");

  SegmentTuple back;
  back.setPath("kept.mpg");
  // These settings are made before reading because the shot line carries none of them, and reading
  // must leave them as they are.
  back.start.frameRate = 25.0;
  back.end.flag = 2;
  std::istringstream in(out.str());
  back.readShotLine(in);
  EXPECT_EQ(back.id, 3);
  EXPECT_STREQ(back.path(), "kept.mpg");
  EXPECT_EQ(back.start.frameNumber, 120);
  EXPECT_EQ(back.end.frameNumber, 239);
  EXPECT_EQ(back.keyFrame.timeCodeText(), "00:00:06:01");
  EXPECT_EQ(back.start.frameRate, 25.0);
  EXPECT_EQ(back.end.flag, 2);
  EXPECT_EQ(back.kind, 1);
  EXPECT_EQ(back.number, 3);
}

TEST(SegmentTuple, TextValueAcceptsNanAndInfinityForms) {
  for (const char* word : {"1.#QNAN", "nan", "1.#INF", "inf"}) {
    SCOPED_TRACE(word);
    // A plain number read would stop after "1." in 1.#INF and leave "#INF" to be taken as the kind
    // and D as the number. The checks on kind and number show that the whole word was consumed.
    std::istringstream in(std::string("1 v# 0 00:00:00:00 0 00:00:00:00 0 00:00:00:00 ") + word + " D 4");
    SegmentTuple t;
    t.readText(in);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(t.kind, 2);
    EXPECT_EQ(t.number, 4);
  }
}

TEST(SegmentTable, BinaryRecordIs868BytesFieldByField) {
  ScratchFolder dir;
  SegmentTable table(2);
  table.setShot(0, 3, at(120), at(239), at(180), 0.53f);
  table.setEntry(0, 3, "clips/a.mpg");
  // setShot takes neither kind nor number, so these are set on the row itself.
  table.tupleAt(0)->kind = 5;
  table.tupleAt(0)->number = -2;
  table.setShot(1, 4, at(240, 25.0), at(300, 25.0), at(250, 25.0), 1.5f);
  table.setShot(7, 1, at(1), at(2), at(3), 0.0f);  // invalid index: nothing
  const std::string path = dir.file("shots.bdb");
  ASSERT_GT(table.save(path.c_str(), 3), 0);

  const std::string bytes = readFile(path);
  // A row is 4 bytes of id, 768 of path, three times of 28 bytes each, then value, kind and number
  // at 4 bytes each, 868 in all. The times start at 772, 800 and 828. The call with index 7 must
  // not add a third row.
  ASSERT_EQ(bytes.size(), 56u + 2 * 868u);
  const auto* r = reinterpret_cast<const unsigned char*>(bytes.data()) + 56;
  EXPECT_EQ(decodeInt32(r), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 4)), "clips/a.mpg");
  EXPECT_EQ(decodeInt32(r + 772 + 16), 120);                  // start.frameNumber
  // The rate sits at offset 20 of its time, where an 8-byte number is not aligned, so it is
  // decoded from the bytes rather than read through a struct.
  EXPECT_EQ(decodeDouble(r + 772 + 20), 29.97);               // start.frameRate, no gap
  EXPECT_EQ(decodeInt32(r + 772 + 28 + 8), 7);                // end.seconds
  EXPECT_EQ(decodeInt32(r + 772 + 56 + 12), 1);               // keyFrame.frames
  EXPECT_FLOAT_EQ(decodeFloat(r + 856), 0.53f);
  EXPECT_EQ(decodeInt32(r + 860), 5);
  EXPECT_EQ(decodeInt32(r + 864), -2);

  SegmentTable back(path.c_str(), 1, 3);
  ASSERT_EQ(back.length(), 2);
  EXPECT_STREQ(back.header.name, "SegmentTable");
  const SegmentTuple& s = *back.tupleAt(1);
  EXPECT_EQ(s.id, 4);
  EXPECT_EQ(s.start.frameRate, 25.0);
  EXPECT_EQ(s.end.timeCodeText(), "00:00:12:00");
  EXPECT_EQ(s.keyFrame.frameNumber, 250);
  EXPECT_FLOAT_EQ(s.value, 1.5f);
}

TEST(SegmentTable, TextFileRoundTripAndPathWithHashStaysOneRecord) {
  ScratchFolder dir;
  SegmentTable table(2);
  table.setShot(0, 1, at(0), at(29), at(10), 0.25f);
  table.setEntry(0, 1, "clip#1.mpg");
  table.setShot(1, 2, at(30), at(59), at(40), 0.75f);
  table.setEntry(1, 2, "clip2.mpg");
  const std::string path = dir.file("shots.tdb");
  ASSERT_EQ(table.save(path.c_str(), 3), 1);
  // The same save call that writes binary rows to a .bdb path writes text lines to this .tdb path.
  // The "#" in the path becomes "_", since a "#" ends the path when the line is read.
  EXPECT_NE(readFile(path).find("1 clip_1.mpg# 0 00:00:00:00 29 00:00:00:29 10 00:00:00:10 0.25 U 0\n"),
            std::string::npos)
      << readFile(path);

  SegmentTable back(path.c_str(), 1, 3);
  ASSERT_EQ(back.length(), 2);
  EXPECT_STREQ(back.tupleAt(0)->path(), "clip_1.mpg");
  EXPECT_STREQ(back.tupleAt(1)->path(), "clip2.mpg");
  EXPECT_EQ(back.tupleAt(1)->end.frameNumber, 59);
  EXPECT_FLOAT_EQ(back.tupleAt(1)->value, 0.75f);
}

TEST(SegmentTable, ShortLastRecordKeepsItsIdAndZeroesTheRest) {
  ScratchFolder dir;
  SegmentTable table(1);
  table.setShot(0, 9, at(100), at(200), at(150), 2.0f);
  table.setEntry(0, 9, "v.mpg");
  const std::string path = dir.file("cut.bdb");
  ASSERT_GT(table.save(path.c_str(), 1), 0);
  std::string bytes = readFile(path);
  // The 800 row bytes that remain hold the id, the path and start, 4 + 768 + 28. The row still
  // counts, and the fields after the cut read as zero.
  writeFile(path, bytes.substr(0, 56 + 800));  // cut inside end
  SegmentTable back(path.c_str(), 1, 1);
  ASSERT_EQ(back.length(), 1);
  EXPECT_EQ(back.tupleAt(0)->id, 9);
  EXPECT_EQ(back.tupleAt(0)->start.frameNumber, 100);
  EXPECT_EQ(back.tupleAt(0)->keyFrame.frameNumber, 0);
  EXPECT_EQ(back.tupleAt(0)->value, 0.0f);
}

TEST(SegmentTable, CopyKeepsEveryFieldAndTheTypeName) {
  // The length constructor makes the row usable at once here, unlike that of NameValueTable, which
  // needs a resize first.
  SegmentTable table(1);
  *table.tupleAt(0) = exampleShot();
  // The flag is in neither file form, so its survival shows that the copy takes the rows
  // themselves and does not pass through a saved form.
  table.tupleAt(0)->start.flag = 4;
  SegmentTable copy(table);
  ASSERT_EQ(copy.length(), 1);
  EXPECT_STREQ(copy.header.name, "SegmentTable");
  EXPECT_EQ(copy.tupleAt(0)->start.flag, 4);
  EXPECT_EQ(copy.tupleAt(0)->end.frameNumber, 239);
  EXPECT_STREQ(copy.tupleAt(0)->path(), "clips/a.mpg");
  SegmentTable other;
  other = table;
  EXPECT_EQ(other.tupleAt(0)->keyFrame.frameRate, 29.97);
}

}  // namespace
}  // namespace orlix
