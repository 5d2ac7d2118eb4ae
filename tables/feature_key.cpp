/*
 * Builds the name of a descriptor slot from two fixed lists of words, where the position in a list
 * is the number of the kind or layout.
 */
#include "tables/feature_key.h"

#include <cstdio>

namespace orlix {
namespace {

constexpr const char* kKindNames[FeatureKey::kKindCount] = {
    "Color Histogram", "Color Correlogram", "Color Wavelet",  "Color Moments",
    "Tamura Texture",  "Wavelet Texture",   "Color Wavelet Texture", "Edge Histogram",
    "Shape Moments",   "Thumbnail Vector",  "Image Type",     "Skin Bitmap",
    "Spatial Skin",    "Skin Color",        "Size Vector"};

constexpr const char* kLayoutNames[FeatureKey::kLayoutCount] = {
    "Global", "Grid", "Layout", "Center", "HorizontalCenter", "VerticalCenter", "Cross", "HorizontalParts"};

}  // namespace

const char* FeatureKey::kindName(int kind) {
  return kind >= 0 && kind < kKindCount ? kKindNames[kind] : nullptr;
}

const char* FeatureKey::layoutName(int layout) {
  return layout >= 0 && layout < kLayoutCount ? kLayoutNames[layout] : nullptr;
}

FeatureKey::FeatureKey(int kind, int layout, int group) : group(group), layout(layout), kind(kind) {
  const char* k = kindName(kind);
  const char* l = layoutName(layout);
  // The name stays empty, yet the three numbers have been stored already, so group, layout and
  // kind still hold what the caller gave.
  if (!k || !l) return;
  // Kind 0 with layout 4 gives "Color Histogram_HorizontalCenter", which the loop below turns into
  // "color_histogram_horizontalcenter".
  std::snprintf(name, sizeof name, "%s_%s", k, l);
  for (char* c = name; *c; ++c) {
    if (*c == ' ') {
      *c = '_';
    } else if (*c >= 'A' && *c <= 'Z') {
      *c = static_cast<char>(*c - 'A' + 'a');
    }
  }
}

}  // namespace orlix
