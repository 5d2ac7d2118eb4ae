/*
 * Looks a group's name up in a static table, so the pointer returned stays valid throughout the
 * program.
 */
#include "analysis/descriptor_kinds.h"

namespace orlix {

const char* descriptorGroupName(int group) {
  static constexpr const char* kNames[] = {"Features", "Color",      "Texture",   "Shape",
                                           "Skin",     "Image Type", "Properties"};
  return group >= 0 && group < 7 ? kNames[group] : nullptr;
}

}  // namespace orlix
