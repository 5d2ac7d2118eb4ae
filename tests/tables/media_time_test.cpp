#include "tables/media_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/byte_coding.h"

namespace orlix {
namespace {

struct FrameCase {
  int frame;
  double rate;
  const char* timeCode;
  int frameNumber;
  double frameRate;
};

TEST(MediaTime, SetFromFrameGivesTheTimeCodeOfTheFrame) {
  const FrameCase cases[] = {
      {0, 0.0, "00:00:00:00", 0, 29.97},
      {-5, 25.0, "00:00:00:00", 0, 25.0},
      {107892, 29.97, "01:00:00:00", 107892, 29.97},
      {30, 29.97, "00:00:01:01", 30, 29.97},
      {899, 29.97, "00:00:29:30", 899, 29.97},  // frames reach 30 at this rate
      {1234, 29.97, "00:00:41:06", 1234, 29.97},
      {90000, 25.0, "01:00:00:00", 90000, 25.0},
      {89999, 25.0, "00:59:59:24", 89999, 25.0},
      {100, -3.0, "00:00:03:11", 100, 29.97},
      {3600 * 25 * 125, 25.0, "125:00:00:00", 3600 * 25 * 125, 25.0},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame) + " at " + std::to_string(c.rate));
    MediaTime t;
    t.flag = 7;
    t.setFromFrame(c.frame, c.rate);
    EXPECT_EQ(t.timeCodeText(), c.timeCode);
    EXPECT_EQ(t.frameNumber, c.frameNumber);
    EXPECT_EQ(t.frameRate, c.frameRate);
    EXPECT_EQ(t.flag, 0);
  }
}

// A moment in seconds: whole frames of the rest, never later than the moment.
TEST(MediaTime, SetFromSecondsNeverGoesPastTheMoment) {
  const FrameCase cases[] = {
      {0, 29.97, "00:00:11:00", 329, 29.97},  // 11 s: 329.67 frames at 29.97
      {0, 0.0, "00:00:00:01", 1, 29.97},      // 0.04 s, one frame of a 25 fps video
      {0, 25.0, "00:00:00:00", 0, 25.0},      // just under a frame at 25
      {0, 25.0, "01:01:01:12", 91537, 25.0},
      {0, 29.97, "00:00:00:00", 0, 29.97},    // a negative time
  };
  const double times[] = {11.0, 0.04, 0.0399, 3661.5, -2.0};
  for (size_t i = 0; i < std::size(times); ++i) {
    const FrameCase& c = cases[i];
    SCOPED_TRACE(std::to_string(times[i]) + " at " + std::to_string(c.rate));
    MediaTime t;
    t.flag = 7;
    t.setFromSeconds(times[i], c.rate);
    EXPECT_EQ(t.timeCodeText(), c.timeCode);
    EXPECT_EQ(t.frameNumber, c.frameNumber);
    EXPECT_EQ(t.frameRate, c.frameRate);
    EXPECT_EQ(t.flag, 0);
    const double back = t.inSeconds();
    EXPECT_LE(back, std::max(times[i], 0.0) + 1e-9);
    EXPECT_GT(back, std::max(times[i], 0.0) - 1.0 / t.frameRate);
  }
}

TEST(MediaTime, ParseTimeCodeReadsFixedColumnsAndKeepsTheOtherFields) {
  struct Case {
    const char* text;
    int h, m, s, f;
  } const cases[] = {
      {"01:02:03:04", 1, 2, 3, 4},
      {"1:2:3:4", 1, 0, 4, 0},  // the columns are fixed
      {"", 0, 0, 0, 0},
      {nullptr, 0, 0, 0, 0},
      {"12:34", 12, 34, 0, 0},
      {"01:02:03:0456789", 1, 2, 3, 4},  // at most 11 characters
      {" 7:x8:09:10", 7, 0, 9, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    MediaTime t;
    t.hours = t.minutes = t.seconds = t.frames = 99;
    t.frameNumber = 1234;
    t.frameRate = 25.0;
    t.flag = 3;
    t.parseTimeCode(c.text);
    EXPECT_EQ(t.hours, c.h);
    EXPECT_EQ(t.minutes, c.m);
    EXPECT_EQ(t.seconds, c.s);
    EXPECT_EQ(t.frames, c.f);
    EXPECT_EQ(t.frameNumber, 1234);
    EXPECT_EQ(t.frameRate, 25.0);
    EXPECT_EQ(t.flag, 3);
  }
}

TEST(MediaTime, WriteTimeCodePadsEachFieldToTwoDigitsAndLeavesTheZeroFill) {
  MediaTime t;
  t.hours = 0;
  t.minutes = 1;
  t.seconds = 5;
  t.frames = 17;
  std::ostringstream out;
  t.writeTimeCode(out);
  EXPECT_EQ(out.str(), "00:01:05:17");
  EXPECT_EQ(out.fill(), '0');
  t.hours = 123;
  EXPECT_EQ(t.timeCodeText(), "123:01:05:17");
}

// A time code's frames count at its own rate; a stored rate of 0 (catalogs
// made before rates were kept) reads at 29.97. Read back, a frame's time code
// is the frame's own time, at 29.97 too (where second 2 counts from frame 59,
// so that 00:00:02:01 is frame 60 at 2.002 s), and a moment's time code
// reads as the frame showing at that moment.
TEST(MediaTime, SecondsReadTheFramesAtTheTimesOwnRate) {
  struct Case {
    int frame;
    double rate;
    const char* timeCode;
  } cases[] = {
      {24, 15.0, "00:00:01:09"},     {84, 15.0, "00:00:05:09"},     {40, 25.0, "00:00:01:15"},
      {140, 25.0, "00:00:05:15"},    {0, 25.0, "00:00:00:00"},      {48, 30.0, "00:00:01:18"},
      {150, 30.0, "00:00:05:00"},    {60, 29.97, "00:00:02:01"},    {150, 29.97, "00:00:05:01"},
      {30, 29.97, "00:00:01:01"},    {899, 29.97, "00:00:29:30"},   {2997, 29.97, "00:01:40:00"},
      {107892, 29.97, "01:00:00:00"}, {107893, 29.97, "01:00:00:01"}, {59, 29.97, "00:00:01:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame) + " at " + std::to_string(c.rate));
    MediaTime t;
    t.setFromFrame(c.frame, c.rate);
    EXPECT_EQ(t.timeCodeText(), c.timeCode);
    const double time = c.frame / c.rate;
    EXPECT_NEAR(t.inSeconds(), time, 1e-9);
    // As the table stores it: the time code text and the rate.
    MediaTime stored;
    stored.parseTimeCode(c.timeCode);
    stored.frameRate = c.rate;
    EXPECT_NEAR(stored.inSeconds(), time, 1e-9);
    // A moment inside the frame gives the frame back, and reads as a time
    // inside it, never past the moment (30:00, a whole second, for a moment
    // just past 30 s while frame 899 shows).
    for (const double moment : {time, time + 0.5 / c.rate}) {
      MediaTime at;
      at.setFromSeconds(moment, c.rate);
      EXPECT_EQ(at.frameNumber, c.frame) << moment;
      EXPECT_GE(at.inSeconds(), time - 1e-9) << moment;
      EXPECT_LE(at.inSeconds(), moment + 1e-9) << moment;
    }
  }
  // Frames taken one a second or slower, their times read at 29.97.
  MediaTime slow;
  slow.setFromFrame(10, 1.0);
  slow.frameRate = 29.97;
  EXPECT_NEAR(slow.inSeconds(), 10.0, 1e-9);
  MediaTime unset;
  unset.parseTimeCode("00:00:01:09");
  EXPECT_NEAR(unset.inSeconds(), 38 / 29.97, 1e-9);
}

// Where a frame really is: at the rate a stored NTSC rate stands for (frame
// 120 of a 15000/1001 video ends at 8.008 s, not the 8.005 s of 14.99); any
// other rate reads as itself.
TEST(MediaTime, ExactSecondsReadAStoredNtscRateAsTheRateItStandsFor) {
  struct Case {
    int frame;
    double rate;
    double seconds;
  } cases[] = {
      {120, 14.99, 8.008}, {60, 29.97, 2.002}, {24, 23.98, 1.001}, {100, 25.0, 4.0}, {45, 15.0, 3.0}, {30, 0.0, 1.001},
  };
  for (const Case& c : cases) {
    MediaTime t;
    t.setFromFrame(c.frame, c.rate);
    EXPECT_NEAR(t.exactSeconds(), c.seconds, 1e-9) << c.frame << " at " << c.rate;
  }
}

TEST(MediaTime, RecordIsTwentyEightBytesWithTheRateAtOffsetTwenty) {
  MediaTime t;
  t.setFromFrame(1234, 29.97);
  unsigned char record[MediaTime::kRecordSize + 4];
  std::memset(record, 0xEE, sizeof record);
  t.encode(record);
  EXPECT_EQ(t.recordSize(), 28);
  EXPECT_EQ(decodeInt32(record), 0);
  EXPECT_EQ(decodeInt32(record + 4), 0);
  EXPECT_EQ(decodeInt32(record + 8), 41);
  EXPECT_EQ(decodeInt32(record + 12), 6);
  EXPECT_EQ(decodeInt32(record + 16), 1234);
  EXPECT_EQ(decodeDouble(record + 20), 29.97);
  EXPECT_EQ(record[28], 0xEE);  // nothing written past the record
  MediaTime back;
  back.flag = 5;
  back.decode(record);
  EXPECT_EQ(back.timeCodeText(), "00:00:41:06");
  EXPECT_EQ(back.frameNumber, 1234);
  EXPECT_EQ(back.frameRate, 29.97);
  EXPECT_EQ(back.flag, 5);  // not stored
}

}  // namespace
}  // namespace orlix
