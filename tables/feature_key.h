// FeatureKey: the key of one descriptor slot (group, layout, kind) with its
// name, such as color_histogram_global, that names the slot's tables and
// files. A plain value; thread-safe to read, not to modify concurrently.
#pragma once

#include <cstdint>

namespace orlix {

struct FeatureKey {
  static constexpr int kKindCount = 15;
  static constexpr int kLayoutCount = 8;
  static constexpr int kNameSize = 256;

  FeatureKey() = default;
  // The name is "<kind name>_<layout name>" with spaces turned into '_' and
  // every letter lower-cased; a kind or layout outside its range gives an
  // empty name.
  FeatureKey(int kind, int layout, int group);
  FeatureKey(const FeatureKey& other) = default;
  FeatureKey& operator=(const FeatureKey& other) = default;

  // Descriptor kind names (index 0..14) and layout names (index 0..7); null
  // outside the range.
  static const char* kindName(int kind);
  static const char* layoutName(int layout);

  int32_t group = 0;
  int32_t layout = 0;
  int32_t kind = 0;
  char name[kNameSize] = {};
};

}  // namespace orlix
