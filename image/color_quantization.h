// ColorQuantization: the colour quantisation a descriptor applies to a picture
// before describing it (a colour space, per-channel level counts and whether
// the channels are counted apart or joined into one colour number). A plain
// value record of six 32-bit words; copies are independent, so any thread may
// read its own copy. It sits with the image library, whose quantiser reads it;
// the descriptors above carry it.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

namespace orlix {

struct ColorQuantization {
  // Type 0 is "no quantisation"; the counts keep the 256 that the colour
  // spaces fall back to.
  ColorQuantization() = default;

  // Flags are kept as 0 or 1. Type 1 keeps its levels as given (a negative
  // levels0 asks for a threshold at the mean plus standard deviations); the
  // other types replace a count that is not positive by 256; type 10 is
  // always the fixed 18 x 3 x 3 joint HSV quantisation.
  ColorQuantization(int type, int levels0, int levels1, int levels2, int stretchFirst,
                    int separateChannels) {
    if (type < 1 || type > 15) return;
    this->type = type;
    this->stretchFirst = stretchFirst != 0 ? 1 : 0;
    this->separateChannels = separateChannels != 0 ? 1 : 0;
    if (type == 1) {
      levels[0] = levels0;
      levels[1] = levels1;
      levels[2] = levels2;
      return;
    }
    if (type == 2) {
      levels[0] = positiveOr256(levels0);
      return;
    }
    if (type == 10) {
      levels[0] = 18;
      levels[1] = 3;
      levels[2] = 3;
      this->separateChannels = 0;
      return;
    }
    levels[0] = positiveOr256(levels0);
    levels[1] = positiveOr256(levels1);
    levels[2] = positiveOr256(levels2);
    if (this->separateChannels == 0 && binCount() > 256) {
      // One write, so that the two lines stay together when threads build records.
      std::fprintf(stderr,
                   "WARNING: More than 256 colors specified (%d)!\n"
                   "Will use a FloatGrayImage to encode quantized colors into a single "
                   "channel...\n",
                   binCount());
    }
  }

  // The number of colours the quantised picture can hold. Products of large
  // counts are held at INT_MAX (or INT_MIN) instead of wrapping.
  int binCount() const {
    switch (type) {
      case 0:
        return 0;
      case 1:
        return 2;
      case 2:
        return levels[0];
      case 10:
        return 166;
      default:
        break;
    }
    if (separateChannels != 0) {
      return held(int64_t{levels[0]} + levels[1] + levels[2]);
    }
    if (type == 9) {
      // Value bands of (hue x saturation + 1) colours each, plus black.
      const int64_t bands = held(int64_t{held(int64_t{levels[1]} * levels[0] + 1)} * levels[2]);
      const int64_t joint = held(bands + 1);
      if (joint <= 256) return static_cast<int>(joint);
    }
    return held(int64_t{held(int64_t{levels[0]} * levels[1])} * levels[2]);
  }

  // Planes of the quantised picture: 1 for a grey picture of colour numbers,
  // 3 for a colour picture of per-channel levels.
  int channelCount() const {
    if (type == 0) return 0;
    if (type == 1 || type == 2 || type == 10) return 1;
    return separateChannels != 0 ? 3 : 1;
  }

  int32_t type = 0;
  int32_t stretchFirst = 0;
  int32_t separateChannels = 0;
  int32_t levels[3] = {256, 256, 256};

 private:
  static int32_t positiveOr256(int level) { return level > 0 ? level : 256; }
  // |a|, |b| < 2^31 keeps every product formed here inside 64 bits.
  static int held(int64_t v) {
    return static_cast<int>(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
  }
};

}  // namespace orlix
