/*
 * Checks label folders: colour@red gives colour/r, sunset stays whole, and an empty value leaves a
 * trailing slash.
 */
#include "search/engine/search_forms.h"

#include <gtest/gtest.h>

namespace orlix {
namespace {

TEST(SearchForms, ALabelsListFolderIsItsFacetAndTheFirstLetterOfItsValue) {
  EXPECT_EQ(labelIndexFolder("colour@red"), "colour/r");
  EXPECT_EQ(labelIndexFolder("sunset"), "sunset");
  EXPECT_EQ(labelIndexFolder("year@"), "year/");
}

}  // namespace
}  // namespace orlix
