/*
 * Checks how a FeatureKey built from a kind, a layout and a group derives its text name, and that
 * assignment carries the name along with the three numbers. A kind or layout outside its range
 * gives an empty name, while the numbers stay as passed.
 */
#include "tables/feature_key.h"

#include <gtest/gtest.h>


namespace orlix {
namespace {

TEST(FeatureKey, NameJoinsKindAndLayoutInLowerCaseWithUnderscores) {
  struct Case {
    int kind, layout;
    const char* name;
  };
  const Case cases[] = {
      {0, 0, "color_histogram_global"},
      {9, 3, "thumbnail_vector_center"},
      {6, 7, "color_wavelet_texture_horizontalparts"},
      {14, 1, "size_vector_grid"},
      {4, 5, "tamura_texture_verticalcenter"},
      {15, 0, ""},  // no such kind
      {0, 8, ""},   // no such layout
      {-1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeatureKey key(c.kind, c.layout, 2);
    EXPECT_STREQ(key.name, c.name);
    EXPECT_EQ(key.kind, c.kind);
    EXPECT_EQ(key.layout, c.layout);
    EXPECT_EQ(key.group, 2);
  }
}

TEST(FeatureKey, AssignmentCopiesNumbersAndName) {
  FeatureKey a(13, 6, 4);
  // Starts without arguments and so with an empty name, which shows that the name seen later came
  // from the assignment.
  FeatureKey b;
  EXPECT_STREQ(b.name, "");
  b = a;
  EXPECT_STREQ(b.name, "skin_color_cross");
  EXPECT_EQ(b.kind, 13);
  EXPECT_EQ(b.layout, 6);
  EXPECT_EQ(b.group, 4);
}

}  // namespace
}  // namespace orlix
