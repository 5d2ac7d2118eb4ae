/*
 * Holds a palette as a vector of entries plus a count of how many, from the front, are in use. The
 * searches and the pixel total look at the entries in use, while the clearing methods touch the
 * whole vector. Pixel counts are set through the entries by callers, and usedCount, like
 * exportColours with a negative limit, is only as current as those counts. An entry's stored index
 * may differ from its position, and argb gives a colour only where the two agree.
 */
#include "image/color_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orlix {

ColorTable::ColorTable() { setGreyRamp(); }

ColorTable::ColorTable(const uint8_t* rgb, int n) : origin_(kOriginColours) {
  n = std::max(n, 0);
  entries_.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    ColorEntry& e = entries_[static_cast<size_t>(i)];
    // The index is one byte, so entry 256 would store 0 and isValid(256) would fail: positions
    // past 255 get no colour from argb.
    e.index = e.rank = e.newIndex = static_cast<uint8_t>(i);
    e.red = rgb[3 * i];
    e.green = rgb[3 * i + 1];
    e.blue = rgb[3 * i + 2];
  }
  count_ = n;
}

ColorTable ColorTable::cleared(int capacity) {
  ColorTable table;
  table.entries_.assign(static_cast<size_t>(std::max(capacity, 0)), ColorEntry{});
  table.resetEntries();
  table.count_ = 0;
  // Not the grey ramp: its indices have no colour until entries are put in use.
  table.origin_ = kOriginColours;
  return table;
}

void ColorTable::setCount(int count) { count_ = std::clamp(count, 0, capacity()); }

uint32_t ColorTable::argb(int v) const {
  if (!isValid(v)) return 0xFF000000u;
  const ColorEntry& e = entries_[static_cast<size_t>(v)];
  return 0xFF000000u | (static_cast<uint32_t>(e.red) << 16) |
         (static_cast<uint32_t>(e.green) << 8) | e.blue;
}

void ColorTable::setGreyRamp() {
  entries_.assign(256, ColorEntry{});
  for (int i = 0; i < 256; ++i) {
    ColorEntry& e = entries_[static_cast<size_t>(i)];
    e.index = e.rank = e.newIndex = static_cast<uint8_t>(i);
    e.red = e.green = e.blue = static_cast<uint8_t>(i);
  }
  count_ = 256;
  origin_ = kOriginGreyRamp;
}

void ColorTable::resetEntries() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    entries_[i] = ColorEntry{};
    entries_[i].index = static_cast<uint8_t>(i);
  }
}

void ColorTable::clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  count_ = 0;
}

int64_t ColorTable::totalPixels() const {
  int64_t total = 0;
  for (int i = 0; i < count_; ++i) total += entries_[static_cast<size_t>(i)].pixels;
  return total;
}

void ColorTable::clearPixels() {
  for (ColorEntry& e : entries_) e.pixels = 0;
}

int ColorTable::usedCount() const {
  for (int i = count_; i > 0; --i) {
    // Searching from the end keeps gaps: pixel counts 5, 0, 2, 0 give 3.
    if (entries_[static_cast<size_t>(i - 1)].pixels != 0) return i;
  }
  return 0;
}

int ColorTable::findExact(int red, int green, int blue) const {
  for (int i = 0; i < count_; ++i) {
    const ColorEntry& e = entries_[static_cast<size_t>(i)];
    // The stored index is returned, not the position, which matters once entries have been
    // reordered.
    if (e.red == red && e.green == green && e.blue == blue) return e.index;
  }
  return -1;
}

int ColorTable::distance(int r1, int g1, int b1, int r2, int g2, int b2) {
  // From (10, 10, 10) to (12, 13, 11) this is 4 + 3 + 3 = 10.
  return 2 * std::abs(r1 - r2) + std::abs(g1 - g2) + 3 * std::abs(b1 - b2);
}

int ColorTable::findNearest(int red, int green, int blue, int limit) const {
  const int n = std::min(limit, count_);
  int best = 0;
  int bestDistance = -1;
  for (int i = 0; i < n; ++i) {
    const ColorEntry& e = entries_[static_cast<size_t>(i)];
    const int d = distance(red, green, blue, e.red, e.green, e.blue);
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

int ColorTable::exportColours(int limit, uint8_t* buffer768) const {
  // The buffer holds 256 triplets, hence the clamp below; clearing first leaves the unused ones
  // black.
  std::memset(buffer768, 0, 768);
  int n = limit < 0 ? usedCount() : std::min(limit, count_);
  n = std::clamp(n, 0, 256);
  for (int i = 0; i < n; ++i) {
    const ColorEntry& e = entries_[static_cast<size_t>(i)];
    buffer768[3 * i] = e.red;
    buffer768[3 * i + 1] = e.green;
    buffer768[3 * i + 2] = e.blue;
  }
  return n;
}

int ColorTable::powerOfTwoAtLeast(int n) {
  if (n <= 2) return 2;
  if (n > 256) return 0;
  // For 17 this doubles through 4, 8 and 16 and stops at 32.
  int p = 2;
  while (p < n) p *= 2;
  return p;
}

}  // namespace orlix
