#include "tables/media_time.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/byte_coding.h"

namespace orlix {
namespace {

// atoi rules (leading blanks, optional sign, digits up to the first other
// character, none gives 0), clamped to the int range instead of overflowing.
int32_t leadingInt(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int32_t>(value);
}

// Truncation towards zero of a product or quotient, kept inside int32.
int32_t truncated(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int32_t>(x);
}

}  // namespace

MediaTime::~MediaTime() = default;

void MediaTime::setFromFrame(int frame, double rate) {
  if (!(rate > 0.0)) rate = kDefaultFrameRate;
  if (frame < 0) frame = 0;
  frameRate = rate;
  frameNumber = frame;
  flag = 0;
  const int32_t s = truncated(static_cast<double>(frame) / rate);
  hours = s / 3600;
  minutes = (s % 3600) / 60;
  seconds = s % 60;
  frames = frame - truncated(rate * static_cast<double>(s));
}

void MediaTime::setFromSeconds(double time, double rate) {
  if (!(rate > 0.0)) rate = kDefaultFrameRate;
  if (!(time > 0.0)) time = 0.0;
  const double whole = std::floor(time);
  const int32_t s = truncated(whole);
  frameRate = rate;
  flag = 0;
  hours = s / 3600;
  minutes = (s % 3600) / 60;
  seconds = s % 60;
  // The frames count from the frame showing as the second begins, as
  // setFromFrame counts them; whole frames only, so that the time code never
  // reads past the time (the small addition keeps 4.52 s at 25 frames a
  // second at frame 113, not 112.99999).
  const int32_t base = truncated(rate * static_cast<double>(s));
  const int32_t past = truncated(std::floor(time * rate + 1e-6)) - base;
  frames = past >= 1 ? past : 0;
  frameNumber = base + frames;
}

void MediaTime::parseTimeCode(const char* text) {
  // Eleven characters and room for the column reads past a short text.
  char columns[16] = {};
  if (text != nullptr) {
    for (int i = 0; i < 11 && text[i] != '\0'; ++i) columns[i] = text[i] == ':' ? '\0' : text[i];
  }
  hours = leadingInt(columns);
  minutes = leadingInt(columns + 3);
  seconds = leadingInt(columns + 6);
  frames = leadingInt(columns + 9);
}

double MediaTime::inSeconds() const {
  const double rate = frameRate > 0.0 ? frameRate : kDefaultFrameRate;
  const double whole = hours * 3600.0 + minutes * 60.0 + seconds;
  // The frames count from the frame showing as the second begins (at 29.97
  // second 2 counts from frame 59, so 00:00:02:01 is frame 60 at 2.002 s);
  // a time code of no frames past it is the second itself, as a rate of one
  // frame a second or less, or setFromSeconds, writes a whole second.
  if (frames <= 0) return whole + frames / rate;
  return std::max(whole, (static_cast<double>(truncated(rate * whole)) + frames) / rate);
}

double exactFrameRateOf(double stored) {
  // A frame's time at the rounded rate is one part in a million off: a third
  // of a millisecond three minutes in.
  for (const double whole : {15.0, 24.0, 30.0, 48.0, 60.0, 120.0}) {
    const double ntsc = whole * 1000.0 / 1001.0;
    if (std::fabs(stored - ntsc) < 0.006) return ntsc;
  }
  return stored;
}

double MediaTime::exactSeconds() const {
  const double rate = frameRate > 0.0 ? frameRate : kDefaultFrameRate;
  return inSeconds() * rate / exactFrameRateOf(rate);
}

long long MediaTime::startMilliseconds() const {
  // The frame the time code names, at the rate the video really has.
  const double ms = exactSeconds() * 1000.0;
  if (ms <= 0.0) return 0;
  // Only the arithmetic's own rounding is let pass: frame 60 of a 30000/1001
  // video begins at 2.002 s exactly.
  const double whole = std::floor(ms);
  return static_cast<long long>(ms - whole <= 1e-6 * std::max(1.0, ms / 1000.0) ? whole : whole + 1.0);
}

std::ostream& MediaTime::writeTimeCode(std::ostream& out) const {
  out.fill('0');
  out.width(2);
  out << hours << ':';
  out.width(2);
  out << minutes << ':';
  out.width(2);
  out << seconds << ':';
  out.width(2);
  return out << frames;
}

std::string MediaTime::timeCodeText() const {
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", hours, minutes, seconds, frames);
  return text;
}

void MediaTime::encode(unsigned char* dst) const {
  encodeInt32(dst, hours);
  encodeInt32(dst + 4, minutes);
  encodeInt32(dst + 8, seconds);
  encodeInt32(dst + 12, frames);
  encodeInt32(dst + 16, frameNumber);
  encodeDouble(dst + kFrameRateOffset, frameRate);
}

void MediaTime::decode(const unsigned char* src) {
  hours = decodeInt32(src);
  minutes = decodeInt32(src + 4);
  seconds = decodeInt32(src + 8);
  frames = decodeInt32(src + 12);
  frameNumber = decodeInt32(src + 16);
  frameRate = decodeDouble(src + kFrameRateOffset);
}

}  // namespace orlix
