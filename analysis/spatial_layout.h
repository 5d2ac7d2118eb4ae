// The eight spatial layouts over which a descriptor is computed, and
// computeLayoutVectors, which runs one descriptor over the parts of each
// requested layout and concatenates the parts' values. Layout indices and
// names are fixed: they name the descriptor slots and their tables
// (FeatureKey::layoutName). Stateless; threads may call it at once with
// descriptors and pictures of their own.
#pragma once

#include "analysis/descriptor.h"
#include "tables/vector.h"

namespace orlix {

enum SpatialLayout : int {
  kLayoutGlobal = 0,
  kLayoutGrid = 1,
  kLayoutLayout = 2,
  kLayoutCenter = 3,
  kLayoutHorizontalCenter = 4,
  kLayoutVerticalCenter = 5,
  kLayoutCross = 6,
  kLayoutHorizontalParts = 7,
};
constexpr int kLayoutCount = 8;

// A part's rectangle in the picture.
struct LayoutPart {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Parts of a layout: 1, 25, 5, 1, 1, 1, 2, 3; 0 outside 0..7.
int layoutPartCount(int layout);
// The rectangle of part `part` of the layout on a W x H picture (all
// divisions integer; a quarter is a half of a half). The Grid's cells run
// row by row from the top; the last W mod 5 columns, H mod 5 rows and, for
// HorizontalParts, H mod 3 rows belong to no part.
LayoutPart layoutPart(int layout, int part, int width, int height);

// Computes the descriptor over every layout k whose flags[k] is set, storing
// the concatenated part values (dimension x parts, with the id) in
// results[k]. The picture is prepared once (when the descriptor prepares on
// extract) and every part is cut from the prepared copy. A picture without
// samples gives zeros of dimension x parts for every layout but Global,
// which gives what the kind gives for an empty picture. Returns 1, or 0
// when no flag is set (results untouched) or flags or results are missing.
int computeLayoutVectors(const Image& image, Descriptor& descriptor, const int* flags,
                         Vector* results, int id);

}  // namespace orlix
