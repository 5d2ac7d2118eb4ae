/*
 * Drives the date functions with fixed tables of input and expected output, then sets them against
 * the date(1) program. Codes are first expanded singly from hand-built calendar records, then
 * inside whole formats from time values, and after that time texts are parsed back to seconds.
 * Results that depend on the local zone need TZ set first, so those tests hold a ZoneGuard while
 * they run. TZ belongs to the whole process, so the guard puts the old value back on leaving its
 * scope. Expected times are seconds since 1970 UTC, and 0 stands for no usable time.
 */
#include "tables/date_codes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

// Sets TZ for the test's duration.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv has run.
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // localtime_r is not obliged to look at TZ by itself, so tzset has to follow each change of
    // the variable.
    tzset();
  }
  ~ZoneGuard() {
    // An unset TZ and an empty one mean different things, so a variable that was absent is removed
    // again and not set to "".
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Takes the year and month as people write them and stores them as std::tm counts them: 2008 and 3
// become tm_year 108 and tm_mon 2. The weekday is stored as given, with no check against the date,
// and tm_isdst stays 0.
std::tm record(int year, int month, int day, int hour, int minute, int second, int weekday) {
  std::tm r{};
  r.tm_year = year - 1900;
  r.tm_mon = month - 1;
  r.tm_mday = day;
  r.tm_hour = hour;
  r.tm_min = minute;
  r.tm_sec = second;
  r.tm_wday = weekday;
  return r;
}

// Weekdays run from 0, with 7 accepted as a second Sunday, while months run from 1, unlike tm_mon.
// Numbers outside these ranges must give an empty string and not a null pointer, which
// EXPECT_STREQ tells apart.
TEST(DateCodes, WeekdayAndMonthNames) {
  EXPECT_STREQ(weekdayName(0, false), "Sunday");
  EXPECT_STREQ(weekdayName(1, false), "Monday");
  EXPECT_STREQ(weekdayName(6, true), "Sat");
  EXPECT_STREQ(weekdayName(7, false), "Sunday");
  EXPECT_STREQ(weekdayName(7, true), "Sun");
  EXPECT_STREQ(weekdayName(8, false), "");
  EXPECT_STREQ(weekdayName(-1, true), "");
  EXPECT_STREQ(monthName(1, false), "January");
  EXPECT_STREQ(monthName(9, true), "Sep");
  EXPECT_STREQ(monthName(12, false), "December");
  EXPECT_STREQ(monthName(0, false), "");
  EXPECT_STREQ(monthName(13, true), "");
}

TEST(DateCodes, ExpandsEveryCode) {
  // The month, day, minute and second have one digit, so padded and plain codes give different
  // results, and hour 17 separates the 24-hour codes from the 12-hour ones.
  const std::tm r = record(2008, 3, 4, 17, 5, 9, 2);  // Tuesday
  struct Case {
    const char* code;
    const char* out;
    // Characters taken from the code text, the percent sign included, or 0 where no code is
    // recognised. "%Yx" uses 2, so the x is left for the caller as ordinary text.
    int used;
  };
  const Case cases[] = {
      {"%Y", "08", 2},        {"%YY", "2008", 3},    {"%Yx", "08", 2},      {"%M", "3", 2},
      {"%MM", "03", 3},       {"%N", "Mar", 2},      {"%NN", "March", 3},   {"%D", "4", 2},
      {"%DD", "04", 3},       {"%W", "Tue", 2},      {"%WW", "Tuesday", 3}, {"%h", "5", 2},
      {"%hh", "17", 3},       {"%m", "5", 2},        {"%mm", "05", 3},      {"%s", "9", 2},
      {"%ss", "09", 3},       {"%T", "5:5:9 pm", 2}, {"%t", "5:5:9 pm", 2}, {"%TT", "17:05:09", 3},
      {"%Tt", "17:05:09", 3}, {"%tT", "17:05:09", 3}, {"%tt", "17:05:09", 3},
      {"%F", "2008-03-04-17h05m09", 2},   {"%f", "2008-03-04-17h05m09", 2},
      {"%FF", "Tue Mar  4 17:05:09 2008", 3}, {"%Ff", "Tue Mar  4 17:05:09 2008", 3},
      {"%fF", "Tue Mar  4 17:05:09 2008", 3}, {"%ff", "Tue Mar  4 17:05:09 2008", 3},
      {"%AP", "PM", 3},       {"%Ap", "PM", 3},      {"%ap", "pm", 3},      {"%aP", "pm", 3},
      // no code
      {"%A", "", 0},          {"%Ax", "", 0},        {"%a", "", 0},         {"%Q", "", 0},
      {"%", "", 0},           {"YY", "", 0},         {"", "", 0},
  };
  for (const Case& c : cases) {
    // The old content must be gone after each call, even when no code is found and the result is
    // 0.
    std::string out = "stale";
    EXPECT_EQ(expandDateCode(r, c.code, out), c.used) << c.code;
    EXPECT_EQ(out, c.out) << c.code;
  }
  std::string out = "stale";
  EXPECT_EQ(expandDateCode(r, nullptr, out), 0);
  EXPECT_EQ(out, "");
}

TEST(DateCodes, TwelveHourClock) {
  struct Case {
    int hour;
    const char* h;
    const char* t;
    const char* ap;
  };
  // Midnight is hour 0 in the morning, not 12, while noon stays 12 and counts as pm. From 13 on,
  // 12 is subtracted, so 23 gives 11 pm.
  const Case cases[] = {
      {0, "0", "0:5:6 am", "AM"},   {1, "1", "1:5:6 am", "AM"},    {11, "11", "11:5:6 am", "AM"},
      {12, "12", "12:5:6 pm", "PM"}, {13, "1", "1:5:6 pm", "PM"},  {23, "11", "11:5:6 pm", "PM"},
  };
  for (const Case& c : cases) {
    const std::tm r = record(2010, 1, 2, c.hour, 5, 6, 6);
    // One string serves all three calls, so each must replace the text and not append to it.
    std::string out;
    expandDateCode(r, "%h", out);
    EXPECT_EQ(out, c.h) << c.hour;
    expandDateCode(r, "%T", out);
    EXPECT_EQ(out, c.t) << c.hour;
    expandDateCode(r, "%AP", out);
    EXPECT_EQ(out, c.ap) << c.hour;
  }
}

// Weekday 9 and tm_mon 12, a thirteenth month, have no name. The code is still recognised and its
// characters are counted as used, so it vanishes from the output instead of being copied
// literally.
TEST(DateCodes, NamesOutsideTheirRangeExpandToNothing) {
  std::tm r = record(2010, 1, 2, 3, 4, 5, 9);
  r.tm_mon = 12;
  std::string out = "stale";
  EXPECT_EQ(expandDateCode(r, "%NN", out), 3);
  EXPECT_EQ(out, "");
  EXPECT_EQ(expandDateCode(r, "%W", out), 2);
  EXPECT_EQ(out, "");
}

// File date labels are the UTC calendar date, also where summer time applies.
TEST(DateCodes, FormatFileTimeUsesTheUtcFields) {
  ZoneGuard zone("Europe/Berlin");
  const TimeValue t = 1242392829;  // 2009-05-15 13:07:09 UTC, 15:07:09 in Berlin
  struct Case {
    const char* format;
    const char* out;
  };
  // Text that is no code passes through unchanged, a lone percent sign at the end included. In
  // "%%YY" the first percent sign starts no code and is copied, then "%YY" expands, which gives
  // "%2009".
  const Case cases[] = {
      {"%YY-%MM-%DD", "2009-05-15"},
      {"%WW", "Friday"},
      {"%NN", "May"},
      {"%F", "2009-05-15-13h07m09"},
      {"%T", "1:7:9 pm"},
      {"%FF", "Fri May 15 13:07:09 2009"},
      {"%YY-%MM (%NN)", "2009-05 (May)"},
      {"day %Q of %A %a", "day %Q of %A %a"},
      {"100%", "100%"},
      {"%%YY", "%2009"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(formatFileTime(t, c.format, out), t) << c.format;
    EXPECT_EQ(out, c.out) << c.format;
  }
  // 23:30 UTC is already the next day in Berlin: the label keeps the UTC date.
  std::string out;
  formatFileTime(1242430200, "%YY-%MM-%DD %WW", out);
  EXPECT_EQ(out, "2009-05-15 Friday");
}

// A time of zero or below, a null format and an empty format all give the label "UNKNOWN" and the
// result 0, so a caller can test either one.
TEST(DateCodes, UnknownWithoutATimeOrAFormat) {
  const struct {
    TimeValue time;
    const char* format;
  } cases[] = {{0, "%YY"}, {-86400, "%YY"}, {1242392829, nullptr}, {1242392829, ""}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(formatFileTime(c.time, c.format, out), 0);
    EXPECT_EQ(out, "UNKNOWN");
  }
}

TEST(DateCodes, FormatDateNormalisesAsLocalTime) {
  ZoneGuard zone("Europe/Berlin");
  std::string out;
  // A record marked as standard time in summer keeps its clock time.
  std::tm summer = record(2009, 5, 15, 15, 7, 9, 0);
  // Taken literally, a flag of 0 would make mktime read 15:07:09 as winter time and move the clock
  // to 16:07:09. The expected value is 15:07:09 in summer time, which is 13:07:09 UTC. The record
  // also claims Sunday, yet the output says Friday, so the weekday comes from the date.
  summer.tm_isdst = 0;
  EXPECT_EQ(formatDate("%YY-%MM-%DD %hh:%mm:%ss %WW", summer, out), 1242392829);
  EXPECT_EQ(out, "2009-05-15 15:07:09 Friday");
  // Fields out of range roll over.
  EXPECT_GT(formatDate("%YY-%MM-%DD", record(2009, 5, 32, 12, 0, 0, 0), out), 0);
  // 32 May is one day past the end of the month and becomes 1 June.
  EXPECT_EQ(out, "2009-06-01");

  // Noon on the last day of 1969 lies before time zero, so it counts as unknown although the date
  // itself is valid.
  EXPECT_EQ(formatDate("%YY", record(1969, 12, 31, 12, 0, 0, 0), out), 0);
  EXPECT_EQ(out, "UNKNOWN");
  EXPECT_EQ(formatDate("", summer, out), 0);
  EXPECT_EQ(out, "UNKNOWN");
  EXPECT_EQ(formatDate(nullptr, summer, out), 0);
  EXPECT_EQ(out, "UNKNOWN");
}

TEST(DateCodes, MonthFromAbbreviation) {
  // Only the first three letters count, in either case, so "March" and "Sep 4" are accepted. Fewer
  // than three letters, an unknown name or null give 0, which is no month number.
  const std::pair<const char*, int> cases[] = {
      {"Jan", 1}, {"dec", 12}, {"MAY", 5}, {"March", 3}, {"Sep 4", 9},
      {"Ma", 0},  {"", 0},     {"Xyz", 0}, {"Jun", 6},   {nullptr, 0},
  };
  for (const auto& [text, month] : cases) EXPECT_EQ(monthFromAbbreviation(text), month) << (text ? text : "null");
}

TEST(DateCodes, ParseTimeText) {
  ZoneGuard zone("UTC");
  std::tm r;
  EXPECT_EQ(parseTimeText("Tue Mar  4 17:05:09 2008", r), 1204650309);
  EXPECT_EQ(r.tm_year, 108);
  EXPECT_EQ(r.tm_mon, 2);
  EXPECT_EQ(r.tm_mday, 4);
  EXPECT_EQ(r.tm_hour, 17);
  // The form stored in file tables, with its leading blank.
  EXPECT_EQ(parseTimeText(" Tue Mar  4 17:05:09 2008", r), 1204650309);

  const char* invalid[] = {
      nullptr,
      "",
      "Tue Mar 4 17:05:09 2008",    // 23 characters
      "Tue Xyz  4 17:05:09 2008",   // no such month
      "Tue Mar  4 17-05-09 2008",
      "Tue Mar  4 17:05:09 year",
      "Wed Dec 31 23:59:59 1969",   // before 1970
  };
  for (const char* text : invalid) {
    // A value no parse can produce shows whether the record was written. Only the unknown month is
    // checked for this: there the day must have been reset to 0.
    r.tm_mday = 99;
    EXPECT_EQ(parseTimeText(text, r), 0) << (text ? text : "null");
    if (text && std::string(text).find("Xyz") != std::string::npos) {
      EXPECT_EQ(r.tm_mday, 0);
    }
  }

  // This guard is nested in the first one. It is destroyed first and brings back UTC, after which
  // the outer guard restores the original zone.
  ZoneGuard berlin("Europe/Berlin");
  // Berlin is one hour ahead of UTC in March, so the same clock text names an instant 3600 seconds
  // earlier.
  EXPECT_EQ(parseTimeText("Tue Mar  4 17:05:09 2008", r), 1204650309 - 3600);
  EXPECT_EQ(parseTimeText("Fri May 15 15:07:09 2009", r), 1242392829);  // summer time
  // 00:30 in Berlin is 23:30 UTC on the day before, which is 1800 seconds below zero and therefore
  // invalid.
  EXPECT_EQ(parseTimeText("Thu Jan  1 00:30:00 1970", r), 0);           // before 1970 UTC
}

TEST(DateCodes, EarlierTime) {
  ZoneGuard zone("UTC");
  const char* a = "Tue Mar  4 17:05:09 2008";  // 1204650309
  const char* b = "Fri May 15 13:07:09 2009";  // 1242392829
  // This text has the 24 characters of a valid one, so its length alone cannot rule it out.
  const char* bad = "not a time text at all!!";
  // The size of the result is the earlier time and its sign tells whose it is: negative for the
  // first text, positive for the second. Equal times count as the first. A text that cannot be
  // read loses to one that can, and two such texts give 0.
  const struct {
    const char* first;
    const char* second;
    TimeValue result;
  } cases[] = {
      {a, b, -1204650309}, {b, a, 1204650309},  {a, a, -1204650309}, {bad, b, 1242392829},
      {b, bad, -1242392829}, {bad, bad, 0},     {nullptr, "", 0},     {"", a, 1204650309},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(earlierTime(c.first, c.second), c.result)
        << (c.first ? c.first : "null") << " / " << (c.second ? c.second : "null");
  }
}

// Runs date with the given zone over a file of "@seconds" lines and returns
// its output lines.
std::vector<std::string> runDate(const std::string& zone, bool utc, const std::string& inputPath,
                                 const std::string& format) {
  std::vector<std::string> args = {"date"};
  if (utc) args.push_back("-u");
  // With -f, date handles one line of the file after another, so a single run yields one output
  // line per instant.
  args.insert(args.end(), {"-f", inputPath, "+" + format});
  std::string output;
  // LC_ALL=C keeps the day and month names English. A failed run leaves no lines, which the
  // callers catch by comparing the number of lines with the number of instants.
  if (test::runPeer(args, &output, {"TZ=" + zone, "LC_ALL=C"}) != 0) output.clear();
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Time texts, their parsing and the date codes against date(1), in a zone
// without summer time and in one with it (instants next to both changes).
TEST(DateCodes, AgreeWithDateInUtcAndBerlin) {
  // No instant falls in the hour that Berlin's clocks repeat in October. A local time text from
  // that hour names two instants, so parsing it could not be expected to return the right one.
  const TimeValue instants[] = {
      1,           // 1970-01-01 00:00:01 UTC
      946681200,   // 1999-12-31 23:00 UTC, new year in Berlin
      951825600,   // 2000-02-29
      1204650309,  // 2008-03-04 17:05:09
      1231027500,  // 2009-01-04 00:05 UTC, a Sunday
      1242392829,  // 2009-05-15 13:07:09, summer time in Berlin
      1242430200,  // 2009-05-15 23:30 UTC, the next day in Berlin
      1616893199,  // 2021-03-28 00:59:59 UTC, last second of winter time
      1616893200,  // 2021-03-28 01:00:00 UTC, first of summer time
      1635638399,  // 2021-10-30 23:59:59 UTC, 01:59:59 summer time
      1635645600,  // 2021-10-31 02:00:00 UTC, 03:00 winter time
      1735689599,  // 2024-12-31 23:59:59
      2147483648,  // 2038-01-19 03:14:08, past 32 bits
  };
  test::ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string input = dir.file("instants.txt");
  {
    // The inner scope closes the stream, so the lines are on disk before date opens the file.
    std::ofstream out(input);
    for (TimeValue t : instants) out << '@' << t << '\n';
  }
  const size_t n = std::size(instants);

  // UTC fields, the same in every zone.
  const char* ourUtc = "%YY-%MM-%DD %hh:%mm:%ss %WW %NN %W %N|%Y %M %D %m %s|%F|%FF|%TT";
  const std::string dateUtc = "%Y-%m-%d %H:%M:%S %A %B %a %b|%y %-m %-d %-M %-S|%Y-%m-%d-%Hh%Mm%S|%a %b %e %H:%M:%S %Y|%T";
  const std::vector<std::string> utcLines = runDate("UTC", true, input, dateUtc);
  ASSERT_EQ(utcLines.size(), n) << "date (coreutils) is needed";

  for (const char* zoneName : {"UTC", "Europe/Berlin"}) {
    const std::vector<std::string> local =
        runDate(zoneName, false, input, "%a %b %e %H:%M:%S %Y|%Y-%m-%d %H:%M:%S %A");
    ASSERT_EQ(local.size(), n) << zoneName;
    // The guard lives for one pass of the loop, so each zone is undone before the next is set. The
    // date run above got its zone through its own environment.
    ZoneGuard zone(zoneName);
    for (size_t i = 0; i < n; ++i) {
      const TimeValue t = instants[i];
      SCOPED_TRACE(std::string(zoneName) + " @" + std::to_string(t));
      // The bar splits each line into the time text, compared with timeText and parsed back, and
      // the fields compared with formatDate.
      const std::string dateText = local[i].substr(0, local[i].find('|'));
      const std::string dateFields = local[i].substr(local[i].find('|') + 1);

      EXPECT_EQ(timeText(t), dateText);
      std::tm parsed;
      EXPECT_EQ(parseTimeText(dateText.c_str(), parsed), t);

      std::string out;
      EXPECT_EQ(formatFileTime(t, ourUtc, out), t);
      EXPECT_EQ(out, utcLines[i]);

      // A hand-made local record (summer-time flag unset) formats as date does.
      std::tm localRecord;
      const time_t tt = static_cast<time_t>(t);
      ASSERT_NE(localtime_r(&tt, &localRecord), nullptr);
      localRecord.tm_isdst = 0;
      EXPECT_EQ(formatDate("%YY-%MM-%DD %hh:%mm:%ss %WW", localRecord, out), t);
      EXPECT_EQ(out, dateFields);
    }
  }
}

TEST(DateCodes, CurrentTimeAndUtcRecord) {
  // The clock may tick between calls, so the value is held between two readings and not compared
  // with one.
  const TimeValue before = static_cast<TimeValue>(std::time(nullptr));
  const TimeValue now = currentTime();
  const TimeValue after = static_cast<TimeValue>(std::time(nullptr));
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  std::tm r;
  ASSERT_TRUE(utcCalendarRecord(1242392829, r));
  EXPECT_EQ(r.tm_hour, 13);
  EXPECT_EQ(r.tm_wday, 5);
  ZoneGuard zone("UTC");
  // With the zone set to UTC, localTimeValue must undo utcCalendarRecord exactly.
  r.tm_isdst = 0;
  EXPECT_EQ(localTimeValue(r), 1242392829);
}

}  // namespace
}  // namespace orlix
