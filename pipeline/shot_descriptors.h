// The two picture descriptors that the shot-boundary detector compares: a
// 166-bin HSV colour histogram (summing to 1) and a 16 x 16 RGB thumbnail
// (768 sample values), plus the feature-picture preparation they run on.
// Plain values; not thread-safe, one object per thread.
#pragma once

#include "image/image.h"
#include "tables/vector.h"

namespace orlix {

// Converts the picture in place to a colour picture and shrinks it so that
// neither side exceeds 320 pixels (smaller pictures keep their size).
void prepareFeatureImage(Image& image);

class ColorHistogram : public Vector {
 public:
  static constexpr int kBins = 166;

  // kBins zeros.
  ColorHistogram();
  // The histogram of the picture.
  explicit ColorHistogram(const Image& image);

  // The share of the picture's pixels in each of the fixed 166 HSV colours
  // (black, then 18 hues x 3 saturations for each of three value bands, and
  // the grey levels among them); all zeros for an empty picture.
  ColorHistogram& extract(const Image& image);
};

class ThumbnailVector : public Vector {
 public:
  static constexpr int kSide = 16;
  static constexpr int kSize = 3 * kSide * kSide;

  // kSize zeros.
  ThumbnailVector();
  explicit ThumbnailVector(const Image& image);

  // The picture resized to 16 x 16: its red, green and blue planes one after
  // another, row by row, as samples 0 to 255 (a grey picture gives its grey
  // plane three times); all zeros for an empty picture.
  ThumbnailVector& extract(const Image& image);
};

}  // namespace orlix
