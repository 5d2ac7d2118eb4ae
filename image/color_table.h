// ColorTable: the palette of LutImage and GifImage. An array of entries (the
// capacity, 256 unless built otherwise) of which the first `count` are in use;
// a pixel index v has a colour only when v < count and entry v's index is v,
// every other index shows as black. Plain value type; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlix {

struct ColorEntry {
  int32_t pixels = 0;    // pixels using the entry, as of the last count
  uint8_t newIndex = 0;  // index in a reduced table
  uint8_t rank = 0;      // position when ordered by pixels
  uint8_t index = 0;     // the palette index the entry stands for
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

class ColorTable {
 public:
  // Where the colours came from: colour bytes, or the grey ramp (whose
  // palette images turn grey by copying their indices).
  static constexpr int kOriginColours = 1;
  static constexpr int kOriginGreyRamp = 3;

  // The grey ramp: 256 entries in use, entry i = (i, i, i).
  ColorTable();
  // n entries in use from n red, green, blue triplets.
  ColorTable(const uint8_t* rgb, int n);
  // capacity cleared entries (index = position), none in use.
  static ColorTable cleared(int capacity);

  int origin() const { return origin_; }
  void setOrigin(int origin) { origin_ = origin; }
  int count() const { return count_; }
  // Clamped to the capacity.
  void setCount(int count);
  int capacity() const { return static_cast<int>(entries_.size()); }
  ColorEntry& entry(int i) { return entries_[static_cast<std::size_t>(i)]; }
  const ColorEntry& entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }

  // True when index v has a colour of its own.
  bool isValid(int v) const {
    return v >= 0 && v < count_ && entries_[static_cast<std::size_t>(v)].index == v;
  }
  // 0xFFRRGGBB of index v; opaque black for an index without a colour.
  uint32_t argb(int v) const;

  // 256 entries holding the grey ramp.
  void setGreyRamp();
  // Every field 0 and index = position.
  void resetEntries();
  // Frees the entries: no capacity, none in use.
  void clear();

  int64_t totalPixels() const;
  void clearPixels();
  // Position of the last entry with pixels, plus one; 0 when none.
  int usedCount() const;
  // The index of the first entry in use with exactly that colour, or -1.
  int findExact(int red, int green, int blue) const;
  // Position of the entry among the first min(limit, count) with the smallest
  // 2|dr| + |dg| + 3|db| (the first of equals); 0 when the range is empty.
  int findNearest(int red, int green, int blue, int limit) const;
  // Clears the 768-byte buffer and writes red, green, blue of the first n
  // entries (n = usedCount when limit < 0, else min(limit, count)); returns n.
  int exportColours(int limit, uint8_t* buffer768) const;
  // 2 for n <= 2, else the next power of two up to 256; 0 above 256.
  static int powerOfTwoAtLeast(int n);

  // The distance that findNearest minimises.
  static int distance(int r1, int g1, int b1, int r2, int g2, int b2);

 private:
  int origin_ = kOriginGreyRamp;
  int count_ = 0;
  std::vector<ColorEntry> entries_;
};

}  // namespace orlix
