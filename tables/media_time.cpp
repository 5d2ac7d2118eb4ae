#include "tables/media_time.h"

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
  // Whole frames only, so the time code never lies past the time.
  frames = truncated(std::floor((time - whole) * rate));
  frameNumber = truncated(rate * static_cast<double>(s)) + frames;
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
  return hours * 3600.0 + minutes * 60.0 + seconds + frames / rate;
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
