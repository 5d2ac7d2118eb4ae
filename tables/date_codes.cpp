/*
 * Turns calendar records into text through percent codes, and the C library's time text back into
 * time values. formatDate and formatFileTime check the time, settle on local or UTC fields and
 * pass them to expandFormat, which asks expandDateCode at each percent sign. parseTimeText and
 * timeText both go through the local zone, so they match each other as long as TZ stays the same.
 * Parsing and formatting report failure as 0, so the first second of 1970 in UTC counts as no
 * time.
 */
#include "tables/date_codes.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace orlix {
namespace {

const char* const kWeekdays[8] = {"Sunday",   "Monday", "Tuesday",  "Wednesday",
                                  "Thursday", "Friday", "Saturday", "Sunday"};
const char* const kWeekdaysShort[8] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthsShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

long long fullYear(const std::tm& r) { return static_cast<long long>(r.tm_year) + 1900; }

// The month name for tm_mon 0..11, "" outside.
const char* monthOfRecord(const std::tm& r, bool abbreviated) {
  return (r.tm_mon >= 0 && r.tm_mon <= 11) ? monthName(r.tm_mon + 1, abbreviated) : "";
}

// The C library's time text of the record without its line end.
bool asctimeText(const std::tm& r, std::string& out) {
  char buffer[64];
  if (!asctime_r(&r, buffer)) return false;
  out = buffer;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return true;
}

std::string printed(const char* format, long long a) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, a);
  return buffer;
}

// A percent sign that expandDateCode does not accept is copied as it stands and the scan moves on
// by one character: for the year 2008, "%%YY" gives "%2008" and "100%" stays "100%". The output is
// cleared first, so format must not point into it.
void expandFormat(const char* format, const std::tm& record, std::string& out) {
  out.clear();
  std::string expansion;
  for (const char* p = format; *p;) {
    if (*p == '%') {
      int used = expandDateCode(record, p, expansion);
      if (used > 0) {
        out += expansion;
        p += used;
        continue;
      }
    }
    out.push_back(*p++);
  }
}

}  // namespace

const char* weekdayName(int index, bool abbreviated) {
  if (index < 0 || index > 7) return "";
  return abbreviated ? kWeekdaysShort[index] : kWeekdays[index];
}

const char* monthName(int month, bool abbreviated) {
  if (month < 1 || month > 12) return "";
  return abbreviated ? kMonthsShort[month - 1] : kMonths[month - 1];
}

int expandDateCode(const std::tm& r, const char* code, std::string& out) {
  out.clear();
  if (!code || code[0] != '%' || code[1] == '\0') return 0;
  const char c = code[1];
  const char d = code[2];
  const long long hour = r.tm_hour;
  char buffer[64];
  switch (c) {
    case 'Y':
      if (d == 'Y') {
        out = printed("%4lld", fullYear(r));
        return 3;
      }
      // The short form keeps the last two digits: 2008 gives "08".
      out = printed("%02lld", fullYear(r) % 100);
      return 2;
    case 'M':
      if (d == 'M') {
        // The LL makes the sum 64 bits wide, so that even an absurd tm_mon cannot overflow.
        out = printed("%02lld", r.tm_mon + 1LL);
        return 3;
      }
      out = printed("%lld", r.tm_mon + 1LL);
      return 2;
    case 'N':
      out = monthOfRecord(r, d != 'N');
      return d == 'N' ? 3 : 2;
    case 'D':
      out = printed(d == 'D' ? "%02lld" : "%lld", r.tm_mday);
      return d == 'D' ? 3 : 2;
    case 'W':
      out = weekdayName(r.tm_wday, d != 'W');
      return d == 'W' ? 3 : 2;
    case 'h':
      if (d == 'h') {
        out = printed("%02lld", hour);
        return 3;
      }
      // Without padding the hour is on the 12-hour clock, but 0 and 12 stay as they are: 17 gives
      // "5" and midnight gives "0".
      out = printed("%lld", (hour >= 13 && hour <= 23) ? hour - 12 : hour);
      return 2;
    case 'm':
      out = printed(d == 'm' ? "%02lld" : "%lld", r.tm_min);
      return d == 'm' ? 3 : 2;
    case 's':
      out = printed(d == 's' ? "%02lld" : "%lld", r.tm_sec);
      return d == 's' ? 3 : 2;
    case 'T':
    case 't':
      if (d == 'T' || d == 't') {
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", r.tm_hour, r.tm_min, r.tm_sec);
        out = buffer;
        return 3;
      }
      // Here nothing is padded: 17:05:09 becomes "5:5:9 pm".
      std::snprintf(buffer, sizeof buffer, "%lld:%d:%d %s", hour > 12 ? hour - 12 : hour, r.tm_min,
                    r.tm_sec, hour >= 12 ? "pm" : "am");
      out = buffer;
      return 2;
    case 'F':
    case 'f':
      // When the C library makes no text the result is 0, so expandFormat copies the percent sign
      // instead.
      if (d == 'F' || d == 'f') return asctimeText(r, out) ? 3 : 0;
      // Gives for instance "2008-03-04-17h05m09", which holds neither blanks nor colons.
      std::snprintf(buffer, sizeof buffer, "%4lld-%02lld-%02d-%02dh%02dm%02d", fullYear(r), r.tm_mon + 1LL,
                    r.tm_mday, r.tm_hour, r.tm_min, r.tm_sec);
      out = buffer;
      return 2;
    case 'A':
    case 'a':
      // Only "%AP"/"%Ap" and "%aP"/"%ap"; the case of the A decides the output's.
      if (d != 'P' && d != 'p') return 0;
      if (c == 'A') {
        out = (hour >= 12 && hour <= 23) ? "PM" : "AM";
      } else {
        out = (hour >= 12 && hour <= 23) ? "pm" : "am";
      }
      return 3;
    default:
      return 0;
  }
}

TimeValue formatDate(const char* format, const std::tm& record, std::string& out) {
  std::tm local = record;
  // Let the zone rules decide summer time: a record marked as standard time
  // in summer would otherwise come back an hour later.
  local.tm_isdst = -1;
  // mktime also rewrites the copy: 32 January becomes 1 February and tm_wday is worked out anew,
  // so the caller need not have set the weekday. The expansion below uses these corrected fields.
  const TimeValue time = mktime(&local);
  if (time <= 0 || !format || !*format) {
    out = "UNKNOWN";
    return 0;
  }
  expandFormat(format, local, out);
  return time;
}

TimeValue formatFileTime(TimeValue time, const char* format, std::string& out) {
  std::tm utc;
  if (time <= 0 || !format || !*format || !utcCalendarRecord(time, utc)) {
    out = "UNKNOWN";
    return 0;
  }
  expandFormat(format, utc, out);
  return time;
}

int monthFromAbbreviation(const char* text) {
  // The length test keeps the comparison from reading past the end of a short text. Later
  // characters are ignored, so "March" gives 3 like "mar".
  if (!text || strnlen(text, 3) < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    const char* name = kMonthsShort[m];
    if (foldAscii(text[0]) == foldAscii(name[0]) && foldAscii(text[1]) == foldAscii(name[1]) &&
        foldAscii(text[2]) == foldAscii(name[2])) {
      return m + 1;
    }
  }
  return 0;
}

TimeValue parseTimeText(const char* text, std::tm& out) {
  out = std::tm{};
  if (!text || strnlen(text, 24) < 24) return 0;
  char weekday[32];
  char month[32];
  int day = 0, hour = 0, minute = 0, second = 0, year = 0;
  // The widths of 31 leave room for the terminator in the 32-byte arrays. The weekday is read just
  // to step over it, as mktime computes its own.
  if (std::sscanf(text, "%31s %31s %d %d:%d:%d %d", weekday, month, &day, &hour, &minute, &second, &year) != 7) {
    return 0;
  }
  // An unknown month would otherwise turn into December of the year before.
  const int monthNumber = monthFromAbbreviation(month);
  // The limit on the year keeps the subtraction of 1900 below from overflowing.
  if (monthNumber == 0 || year < INT_MIN + 1900) return 0;
  out.tm_mday = day;
  out.tm_hour = hour;
  out.tm_min = minute;
  out.tm_sec = second;
  out.tm_mon = monthNumber - 1;
  out.tm_year = year - 1900;
  // The texts carry no zone or summer-time mark: they were written from local
  // time, so the zone rules for that date decide.
  out.tm_isdst = -1;
  const TimeValue time = mktime(&out);
  return time < 0 ? 0 : time;
}

TimeValue earlierTime(const char* first, const char* second) {
  std::tm scratch;
  const TimeValue a = parseTimeText(first, scratch);
  const TimeValue b = parseTimeText(second, scratch);
  // The sign tells the caller which text won: times 100 and 200 give -100, 200 and 100 give 100. A
  // tie goes to the first text, and so does a second text that cannot be read.
  if (a <= 0) return b > 0 ? b : 0;
  if (b <= 0) return -a;
  return a <= b ? -a : b;
}

TimeValue currentTime() { return static_cast<TimeValue>(std::time(nullptr)); }

bool utcCalendarRecord(TimeValue time, std::tm& out) {
  const time_t t = static_cast<time_t>(time);
  return gmtime_r(&t, &out) != nullptr;
}

TimeValue localTimeValue(std::tm& record) { return mktime(&record); }

std::string timeText(TimeValue time) {
  const time_t t = static_cast<time_t>(time);
  std::tm local;
  std::string text;
  if (!localtime_r(&t, &local) || !asctimeText(local, text)) return "";
  return text;
}

}  // namespace orlix
