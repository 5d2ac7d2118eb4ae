// Palette reduction: ranking a ColorTable's entries by use, cutting it down to
// the most used colours that cover a requested share of the pixels (at least
// four, a power of two) and renumbering a palette image to the cut table; the
// GIF, BMP and EFRM writers bring every picture to a palette through it. Also
// the fixed colour cubes. Free functions on caller-owned values; thread-safe
// as long as one table or image is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>

#include "image/color_table.h"
#include "image/lut_image.h"

namespace orlix {

// Ranks the entries in use by their pixel counts, most used first: entry i
// gets rank k when it is the k-th in that order (equal counts keep their
// positions' order).
void rankByPixels(ColorTable& table);

// Reduces a copy of the table to the entries that cover the fraction of the
// pixels (as the pixel counts say): the most used entries while the running
// sum is at most fraction x total (the one that passes it too), at least
// four, then up to the next power of two. Every entry of the table gets the
// newIndex of its colour in the result (a dropped entry: its nearest kept
// colour). The result holds the kept entries, most used first, each with
// index = position. A fraction of 1 keeps every entry.
ColorTable reduceColorTable(ColorTable& table, double fraction);

// Counts the image's pixels per entry, reduces its table with the fraction
// and renumbers every pixel to its colour's place in the reduced table, which
// becomes the image's palette. An index without a colour (it shows black)
// goes to the kept colour nearest to black. Returns the map from every old
// index to its new one.
std::array<uint8_t, 256> reducePalette(LutImage& image, double fraction);

// The fixed palettes, each entry with index, rank and newIndex = position:
// 6 x 7 x 6 levels (252 entries at 42 i + 6 j + k: red 51 i, green 42 j,
// blue 51 k), 8 x 8 x 4 levels (256 entries at 32 i + 4 j + k: red 36 i,
// green 36 j, blue 85 k), and black and white (2 entries).
void fillCube676(ColorTable& table);
void fillCube884(ColorTable& table);
void fillBlackWhite(ColorTable& table);

}  // namespace orlix
