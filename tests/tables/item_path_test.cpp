// How an item's path is taken apart: only "/" separates its folders and
// its file name; a backslash is a character of a name.
#include "tables/item_path.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orlix {
namespace {

TEST(ItemPath, OnlyASlashSeparatesFoldersAndName) {
  struct Case {
    std::string_view path;
    std::string_view folder;
    std::string_view name;
  };
  const Case cases[] = {
      {"/photos/a/x.jpg", "/photos/a", "x.jpg"},
      {"/photos/zzz\\yyy/x.jpg", "/photos/zzz\\yyy", "x.jpg"},
      {"d4/yyy\\xxx_name.mp4", "d4", "yyy\\xxx_name.mp4"},
      {"C:\\old\\x.jpg", "", "C:\\old\\x.jpg"},
      {"x.jpg", "", "x.jpg"},
      {"/x.jpg", "", "x.jpg"},
      {"a/", "a", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folderOfPath(c.path), c.folder) << c.path;
    EXPECT_EQ(nameOfPath(c.path), c.name) << c.path;
  }
}

}  // namespace
}  // namespace orlix
