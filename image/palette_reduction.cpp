/*
 * Cuts a palette down to its most used colours and moves an image's pixels onto the result.
 * Ranking and reduction share one stable order by pixel count, so those counts must be current
 * before either runs. The reduction leaves each old entry's new position in the source table's
 * newIndex, and the image version turns these into a byte map, applies it to the samples and only
 * then replaces the palette. The fixed cubes are built separately from plain RGB triples.
 */
#include "image/palette_reduction.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace orlix {

namespace {

// A palette index is one byte, so no reduced table holds more entries.
constexpr int kMaxEntries = 256;

// Positions of the table's entries in use, most used first; equal counts
// keep their positions' order.
std::vector<int> positionsByPixels(const ColorTable& table) {
  std::vector<int> order(static_cast<size_t>(table.count()));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&table](int a, int b) {
    return table.entry(a).pixels > table.entry(b).pixels;
  });
  return order;
}

// Linear search over the first limit entries. The strict comparison leaves a tie with the lower
// position, which in a table sorted by use is the more used colour. A limit of 0 gives 0.
int nearestOf(const std::vector<ColorEntry>& entries, int limit, int red, int green, int blue) {
  int best = 0;
  int bestDistance = -1;
  for (int i = 0; i < limit; ++i) {
    const ColorEntry& e = entries[static_cast<size_t>(i)];
    const int d = ColorTable::distance(red, green, blue, e.red, e.green, e.blue);
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

ColorTable tableOf(const std::vector<uint8_t>& rgb) {
  return ColorTable(rgb.data(), static_cast<int>(rgb.size() / 3));
}

}  // namespace

void rankByPixels(ColorTable& table) {
  const std::vector<int> order = positionsByPixels(table);
  for (size_t k = 0; k < order.size(); ++k) {
    table.entry(order[k]).rank = static_cast<uint8_t>(k);
  }
}

ColorTable reduceColorTable(ColorTable& table, double fraction) {
  const std::vector<int> order = positionsByPixels(table);
  const int n = static_cast<int>(order.size());
  for (int k = 0; k < n; ++k) table.entry(order[static_cast<size_t>(k)]).rank = static_cast<uint8_t>(k);

  // The copy ordered by use.
  std::vector<ColorEntry> sorted(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) sorted[static_cast<size_t>(k)] = table.entry(order[static_cast<size_t>(k)]);

  const double target = fraction * static_cast<double>(table.totalPixels());
  const int most = std::min(n, kMaxEntries);
  int kept = 0;
  int64_t sum = 0;
  // The test reads the sum before adding, so the entry that passes the target is kept too. With
  // counts 50, 30, 10, 5, 3, 2 and fraction 0.5 the target is 50: the first entry only equals it,
  // the second brings 80, and the minimum of four takes two more.
  while (kept < most && (static_cast<double>(sum) <= target || kept < 4)) {
    sum += sorted[static_cast<size_t>(kept)].pixels;
    ++kept;
  }
  while (kept < most && kept < ColorTable::powerOfTwoAtLeast(kept)) ++kept;

  for (int k = 0; k < n; ++k) {
    ColorEntry& e = sorted[static_cast<size_t>(k)];
    // Kept entries map to themselves without a search, since a duplicate colour would otherwise be
    // sent to the earlier of the two.
    e.newIndex = static_cast<uint8_t>(k < kept ? k : nearestOf(sorted, kept, e.red, e.green, e.blue));
    table.entry(order[static_cast<size_t>(k)]).newIndex = e.newIndex;
  }

  ColorTable reduced = ColorTable::cleared(kept);
  reduced.setCount(kept);
  bool samePlaces = true;
  for (int k = 0; k < kept; ++k) {
    ColorEntry e = sorted[static_cast<size_t>(k)];
    e.index = e.rank = e.newIndex = static_cast<uint8_t>(k);
    reduced.entry(k) = e;
    samePlaces = samePlaces && order[static_cast<size_t>(k)] == k;
  }
  // A grey ramp's indices are its levels only while every kept entry stays
  // where it was; once reordered the table is an ordinary colour table.
  reduced.setOrigin(samePlaces ? table.origin() : ColorTable::kOriginColours);
  return reduced;
}

std::array<uint8_t, 256> reducePalette(LutImage& image, double fraction) {
  // The reduction sorts and sums by these counts, so they come first.
  image.countPixels();
  ColorTable& table = image.palette();
  ColorTable reduced = reduceColorTable(table, fraction);

  std::vector<ColorEntry> kept(static_cast<size_t>(reduced.count()));
  for (int k = 0; k < reduced.count(); ++k) kept[static_cast<size_t>(k)] = reduced.entry(k);
  const auto towardBlack = static_cast<uint8_t>(nearestOf(kept, reduced.count(), 0, 0, 0));

  std::array<uint8_t, 256> map;
  for (int v = 0; v < 256; ++v) {
    // Reads newIndex from the image's own palette, so the map must be complete before setPalette
    // replaces that table.
    map[static_cast<size_t>(v)] = table.isValid(v) ? table.entry(v).newIndex : towardBlack;
  }
  if (image.hasPixels() && image.data() != nullptr) {
    uint8_t* samples = image.data();
    const int count = image.size();
    for (int i = 0; i < count; ++i) samples[i] = map[samples[i]];
  }
  image.setPalette(std::move(reduced));
  return map;
}

void fillCube676(ColorTable& table) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 7; ++j) {
      for (int k = 0; k < 6; ++k) {
        // For i = 1, j = 2, k = 3 the entry lands at 42 + 12 + 3 = 57 with colour (51, 84, 153).
        // Green tops out at 42 x 6 = 252, so the last entry is (255, 252, 255).
        rgb.insert(rgb.end(), {static_cast<uint8_t>(51 * i), static_cast<uint8_t>(42 * j),
                               static_cast<uint8_t>(51 * k)});
      }
    }
  }
  table = tableOf(rgb);
}

void fillCube884(ColorTable& table) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      for (int k = 0; k < 4; ++k) {
        // Red and green end at 36 x 7 = 252 and blue at 85 x 3 = 255, so entry 255 is (252, 252,
        // 255).
        rgb.insert(rgb.end(), {static_cast<uint8_t>(36 * i), static_cast<uint8_t>(36 * j),
                               static_cast<uint8_t>(85 * k)});
      }
    }
  }
  table = tableOf(rgb);
}

void fillBlackWhite(ColorTable& table) { table = tableOf({0, 0, 0, 255, 255, 255}); }

}  // namespace orlix
