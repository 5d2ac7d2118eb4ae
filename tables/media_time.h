// MediaTime: a position in a video as a time code (hours, minutes, seconds,
// frames), the absolute frame number and the frame rate; shot tables store
// three of them per shot. A plain value; not thread-safe.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace orlix {

// The rate a stored one stands for: a rate kept to two decimals near one of
// the NTSC rates (29.97 for 30000/1001, 23.98 for 24000/1001, 59.94, 14.99,
// 47.95, 119.88) is that rate exactly; any other is itself.
double exactFrameRateOf(double stored);

class MediaTime {
 public:
  // Binary record, little-endian: five int32 (hours, minutes, seconds,
  // frames, frameNumber), then the float64 frame rate. The flag is not stored.
  static constexpr int kFrameRateOffset = 20;
  static constexpr int kRecordSize = 28;
  // The rate assumed when none (or a non-positive one) is given.
  static constexpr double kDefaultFrameRate = 29.97;

  MediaTime() = default;
  MediaTime(const MediaTime&) = default;
  // Copies the time code, frameNumber, frameRate and flag.
  MediaTime& operator=(const MediaTime&) = default;
  virtual ~MediaTime();

  virtual int recordSize() const { return kRecordSize; }

  // Sets the time code of a frame: a non-positive rate becomes 29.97, a
  // negative frame 0; the flag is cleared. The frames field is what is left
  // after the whole seconds, so it can reach 30 at 29.97 frames a second.
  void setFromFrame(int frame, double rate);
  // Sets the time code of a moment given in seconds (negative gives 0): its
  // whole seconds and the whole frames at `rate` (29.97 when not positive)
  // counted as setFromFrame counts them, so that inSeconds is never later
  // than the moment and less than a frame before it; frameNumber is the
  // frame showing at the moment. The flag is cleared.
  void setFromSeconds(double time, double rate);

  // Reads "hh:mm:ss:ff" by fixed columns (0, 3, 6, 9) of the first 11
  // characters, each as a decimal number (no digits give 0); only the four
  // time-code fields change. Null or empty gives 00:00:00:00.
  void parseTimeCode(const char* text);

  // Seconds from the start of the video, at frameRate (29.97 when not
  // positive, as in catalogs that stored none): the inverse of setFromFrame
  // at every rate, 29.97 included, where the frames count from the frame
  // showing as the whole second begins; a time code of whole seconds reads
  // as those seconds.
  double inSeconds() const;

  // inSeconds at the rate the stored one stands for (14.99 as 15000/1001,
  // see exactFrameRateOf): where the frame really is in the video.
  double exactSeconds() const;

  // inSeconds as whole milliseconds, rounded up: a player told to start
  // there shows this frame, never the last of the frame before (frame 151
  // at 29.97 begins at 5.038367 s: 5039). A rate kept to two decimals near
  // an NTSC rate is read as that rate (29.97 as 30000/1001). A time on a
  // whole millisecond stays on it. 0 for a time not after the start.
  long long startMilliseconds() const;

  // "%02d:%02d:%02d:%02d". The stream's fill character is left at '0'.
  std::ostream& writeTimeCode(std::ostream& out) const;
  std::string timeCodeText() const;

  // kRecordSize bytes.
  void encode(unsigned char* dst) const;
  void decode(const unsigned char* src);

  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t frames = 0;
  int32_t frameNumber = 0;  // 0 = the first frame
  double frameRate = 0.0;   // frames per second
  int32_t flag = 0;         // carried by copies only
};

static_assert(MediaTime::kFrameRateOffset == 5 * 4);
static_assert(MediaTime::kRecordSize == MediaTime::kFrameRateOffset + 8);

}  // namespace orlix
