// Date codes ("%YY-%MM-%DD", "%NN", "%WW" ...) expanded from a calendar record,
// and the 24-character time texts ("Tue Mar  4 17:05:09 2008") in which file
// tables keep file times. Time texts are local time; file date labels are the
// UTC calendar date. Reentrant (gmtime_r/localtime_r); thread-safe as long as
// nobody changes TZ meanwhile.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace orlix {

// Seconds since 1970-01-01 UTC; 0 and below mean "no valid time".
using TimeValue = int64_t;

// Index 1..7 Monday..Sunday, 0 also Sunday (so tm_wday can be used as is); ""
// outside 0..7.
const char* weekdayName(int index, bool abbreviated);
// Month 1..12; "" otherwise.
const char* monthName(int month, bool abbreviated);

// Expands the code at the start of code ("%YY", "%N", "%ap" ...) from record into
// out and returns the characters consumed (2 or 3); 0 with out empty when code
// is null, shorter than 2, not a "%" or names no code.
int expandDateCode(const std::tm& record, const char* code, std::string& out);

// Normalises a copy of record as local time (mktime, summer time decided from
// the fields) and expands every code of format from it; returns the time
// value. "UNKNOWN" and 0 for a time of 0 or less or a null or empty format.
TimeValue formatDate(const char* format, const std::tm& record, std::string& out);

// Expands format from the UTC calendar fields of time; returns time.
// "UNKNOWN" and 0 for a time of 0 or less, a null or empty format or a time
// the C library cannot convert.
TimeValue formatFileTime(TimeValue time, const char* format, std::string& out);

// 1..12 when the first three characters are a month abbreviation (case
// ignored), else 0.
int monthFromAbbreviation(const char* text);

// Parses a time text of at least 24 characters as local time into out and
// returns its time value; 0 (out cleared) when it cannot be read or is
// before 1970.
TimeValue parseTimeText(const char* text, std::tm& out);

// The earlier valid time of two time texts, negated when it is the first's
// (callers take the absolute value); 0 when neither is valid.
TimeValue earlierTime(const char* first, const char* second);

TimeValue currentTime();
// UTC calendar fields of time; false when the C library cannot convert it.
bool utcCalendarRecord(TimeValue time, std::tm& out);
// Time value of a local calendar record (mktime: the record is normalised).
TimeValue localTimeValue(std::tm& record);
// The 24-character local time text of time, without a line end; "" when the C
// library cannot make it.
std::string timeText(TimeValue time);

}  // namespace orlix
