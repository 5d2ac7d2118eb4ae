// The rule that names a label's files: escapes that cannot collide, names
// read back as their labels, plain labels named as before, the names of
// catalogs made before, and the per-label files written by it.
#include "tables/label_file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/dist_table.h"
#include "tables/label_table.h"
#include "tables/string_table.h"

namespace orlix {
namespace {

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Labels that earlier rules made one file name of: '\', '/', DEL, control
// characters and '_' all became '_', a leading '.' did too, and the escape
// itself must not be taken for one.
const std::vector<std::string>& confusableLabels() {
  static const std::vector<std::string> labels = {
      "Folders@x\\y", "Folders@x_y",    "Folders@x/y",    "Folders@x#y",  "Folders@x\x7Fy", "Folders@x\x01y",
      "Folders@x:y",  "Folders@x:5Cy",  "Folders@x%5Cy",  "Folders@.y",   "Folders@_y",     "Folders@:2Ey",
      "Folders@..",   "Folders@",       "Folders@\\",     ".@x",          "_@x",            "plain",
      ".hidden",      "_hidden",        "Tags@\xC3\x9C" "ber"};
  return labels;
}

TEST(LabelFileName, StemsOfLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"Years@2008", "Years/2/Years@2008"},
      {"Places@St._Louis", "Places/S/Places@St._Louis"},
      {"Folders@x\\y", "Folders/x/Folders@x:5Cy"},
      {"Folders@x_y", "Folders/x/Folders@x_y"},
      {"Folders@.hidden-folder", "Folders/:2E/Folders@.hidden-folder"},
      {"Folders@back\\slash_dir", "Folders/b/Folders@back:5Cslash_dir"},
      {"Folders@x\x7Fy", "Folders/x/Folders@x:7Fy"},
      {"Folders@x:y", "Folders/x/Folders@x:3Ay"},
      {"Folders@x#y%", "Folders/x/Folders@x#y%"},
      {"Folders@/etc", "Folders/:2F/Folders@:2Fetc"},
      {"Folders@", "Folders/Folders@"},
      {"Tags@\xC3\x9C" "ber", "Tags/\xC3\x9C/Tags@\xC3\x9C" "ber"},
      {"sky", "sky/sky"},
      {"..", ":2E./:2E."},
      {"", ":00/:00"},
  };
  for (const auto& [label, stem] : cases) EXPECT_EQ(labelFileStem(label), stem) << label;
}

TEST(LabelFileName, DistinctLabelsHaveDistinctFilesThatNameThemBack) {
  std::set<std::string> stems;
  for (const std::string& label : confusableLabels()) {
    SCOPED_TRACE(label);
    const std::string stem = labelFileStem(label);
    // Labels equal but for case share a file; these differ otherwise.
    EXPECT_TRUE(stems.insert(lowered(stem)).second) << stem;
    EXPECT_TRUE(pathIsUnder("/root/" + stem + ".bdb", "/root")) << stem;
    const std::string name = stem.substr(stem.rfind('/') + 1);
    EXPECT_EQ(labelFromFileComponent(name), label);
    EXPECT_EQ(labelFromFileComponent(lowered(name)), lowered(label));
    for (const char c : name) EXPECT_FALSE(c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127) << name;
    EXPECT_NE(name[0], '.');
  }
  // A ':' that starts no escape is read as it stands.
  EXPECT_EQ(labelFromFileComponent("a:b:4"), "a:b:4");
  EXPECT_EQ(labelFromFileComponent("a:5c"), "a\\");
}

TEST(LabelFileName, NamesOfCatalogsMadeBefore) {
  const struct {
    const char* label;
    bool firstByte;
    const char* stem;
  } cases[] = {
      {"Years@2008", false, ""},                                    // named as before
      {"Years@2008", true, ""},
      {"Folders@.hidden", false, "Folders/_/Folders@.hidden"},      // only the initial differed
      {"Tags@\xC3\x9C" "ber", true, "Tags/\xC3/Tags@\xC3\x9C" "ber"},
      {"Tags@\xC3\x9C" "ber", false, ""},
      {"Folders@x\\y", false, ""},                                  // "Folders@x_y" is another label's name
      {"Folders@x\x7Fy", false, ""},
      {".hidden", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(legacyLabelFileStem(c.label, c.firstByte), c.stem) << c.label;
}

// The labels' files are written by the rule: one file each, holding its own
// items, under the root.
TEST(LabelFileName, WriteLabelFilesGivesEachLabelItsOwnFile) {
  test::ScratchFolder dir;
  const std::string root = dir.file("labels");
  const std::vector<std::string>& labels = confusableLabels();
  LabelTable table(static_cast<int>(labels.size()));
  for (size_t i = 0; i < labels.size(); ++i) table.setEntry(static_cast<int>(i), static_cast<int>(i), labels[i].c_str(), 1.0f);
  EXPECT_EQ(table.writeLabelFiles(root.c_str()), static_cast<int>(labels.size()));
  for (size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(labels[i]);
    const DistTable list((root + "/" + labelFileStem(labels[i]) + ".bdb").c_str(), 1, 3);
    ASSERT_EQ(list.length(), 1);
    EXPECT_EQ(list.idAt(0), static_cast<int>(i));
  }
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_TRUE(pathIsUnder(entry.path().string(), root)) << entry.path();
  }
  EXPECT_EQ(files, labels.size());
}

}  // namespace
}  // namespace orlix
