// The rule that names a label's files: escapes that cannot collide, names
// read back as their labels, plain labels named as before, the names of
// catalogs made before, and the per-label files written by it.
#include "tables/label_file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/utf8_text.h"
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
  for (const char* name : {"a:~", "a:~b", "a:~a!", "a:=12", "a:=" "0123456789ABCDEF0123456789ABCDEG"}) {
    EXPECT_EQ(labelFromFileComponent(name), name);
  }
  EXPECT_EQ(labelFromFileComponent("a:5c"), "a\\");
}

// Labels around the length a name may take once escaped (251 bytes, room
// left for ".bdb" and ".jpg"): those that fit keep their names, longer
// ones get a bounded name that still names them back.
struct LongLabel {
  const char* what;
  std::string label;
  bool bounded;   // the name is no longer the plain escaped form
  bool readBack;  // the name gives the label back
};

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::vector<LongLabel>& longLabels() {
  static const std::vector<LongLabel> labels = {
      // "Folders@" (8 bytes) + 81 escapes (243) = 251.
      {"backslashes at the limit", "Folders@" + repeated("\\", 81), false, true},
      {"backslashes one below", "Folders@a" + repeated("\\", 80), false, true},
      {"backslashes one past", "Folders@ab" + repeated("\\", 81), true, true},
      {"a folder of 90 backslashes", "Folders@" + repeated("\\", 90), true, true},
      {"a label of 127 bytes of backslashes", "Folders@" + repeated("\\", 119), true, true},
      {"multibyte characters between escapes", "Folders@" + repeated("\xC3\xA9\\\\\\", 23), true, true},
      {"multibyte characters at the limit", "Folders@" + repeated("\xE2\x82\xAC", 81), false, true},
      {"plain ASCII at the limit", "Folders@" + std::string(243, 'a'), false, true},
      {"plain ASCII one past", "Folders@" + std::string(244, 'a'), true, false},
      {"multibyte characters far past", "Folders@" + repeated("\xC3\xA9", 300), true, false},
      {"backslashes far past", "Folders@" + repeated("\\", 300), true, false},
  };
  return labels;
}

TEST(LabelFileName, LongLabelsGetBoundedNamesThatNameThemBack) {
  std::set<std::string> names;
  for (const LongLabel& c : longLabels()) {
    SCOPED_TRACE(c.what);
    const std::string stem = labelFileStem(c.label);
    const std::string name = stem.substr(stem.rfind('/') + 1);
    EXPECT_LE(name.size() + 4, 255u);
    EXPECT_LE(name.size(), kLabelFileComponentLimit);
    EXPECT_EQ(name.find(":~") != std::string::npos || name.find(":=") != std::string::npos, c.bounded) << name;
    if (c.what == std::string_view("backslashes at the limit")) EXPECT_EQ(name, "Folders@" + repeated(":5C", 81));
    EXPECT_EQ(labelFromFileComponent(name), c.readBack ? c.label : std::string());
    // Cut between characters, and as safe as any other name.
    EXPECT_TRUE(isValidUtf8(name)) << name;
    EXPECT_TRUE(pathIsUnder("/root/" + stem + ".bdb", "/root")) << stem;
    for (const char ch : name) EXPECT_FALSE(ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 32) << name;
    EXPECT_TRUE(names.insert(lowered(name)).second) << name;
  }
}

TEST(LabelFileName, LongLabelsSharingTheirStartHaveNamesOfTheirOwn) {
  // 100 backslashes escape to 300 bytes, more than a name holds.
  const std::string prefix = "Folders@" + repeated("\\", 100);
  const std::string longPrefix = "Folders@" + std::string(300, 'p');
  std::set<std::string> names;
  for (const std::string& label : {prefix + "a", prefix + "b", prefix + "A\\", prefix, longPrefix + "a",
                                   longPrefix + "b", longPrefix}) {
    const std::string stem = labelFileStem(label);
    EXPECT_TRUE(names.insert(stem).second) << stem;
    EXPECT_EQ(labelFileStem(label), stem);  // the same every time
    if (label.size() <= 155) EXPECT_EQ(labelFromFileComponent(stem.substr(stem.rfind('/') + 1)), label);
  }
  // The base 32 rest of a bounded name reads the same in either case.
  std::string name = labelFileComponent(prefix + "a");
  const size_t rest = name.find(":~");
  ASSERT_NE(rest, std::string::npos);
  for (size_t i = rest; i < name.size(); ++i) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  EXPECT_EQ(labelFromFileComponent(name), prefix + "a");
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
// The label of a name as the collection makes it, and whether it holds the
// name whole: a name cut between grapheme clusters may leave its label
// several bytes short of the field, one cut before its apostrophes were
// dropped is cut however short its label, and one that lost a quote or an
// apostrophe does not hold the name's words. A backslash is kept; other
// characters changed into one another leave the label whole.
TEST(LabelFileName, ALabelOfANameSaysWhetherItHoldsTheNameWhole) {
  const std::string fits(119, 'a');
  const std::string vietnamese = std::string(115, 'b') + "e\xCC\xA3\xCC\x82p";  // "ệ" decomposed, 5 bytes
  const std::string quoted = std::string(100, 'c') + std::string(30, '\'') + "d";
  struct Case {
    std::string name;
    std::string label;
    bool whole;
  };
  const Case cases[] = {
      {"o'neil & co", "Folders@oneil___co", false},
      {"say\"hello_ok", "Folders@sayhello_ok", false},
      {"don\xE2\x80\x99t", "Folders@dont", false},
      {"rock&roll <live>: #1", "Folders@rock_roll_(live)-__1", true},
      {"zzz\\yyy", "Folders@zzz\\yyy", true},
      {"caf\xE9", "Folders@caf\xC3\xA9", true},  // a Latin-1 byte
      {fits, "Folders@" + fits, true},
      {fits + "z", "Folders@" + fits, false},
      {vietnamese, "Folders@" + std::string(115, 'b'), false},
      {quoted, "Folders@" + std::string(100, 'c'), false},  // the file label's 127 bytes kept no "d"
  };
  for (const Case& c : cases) {
    bool whole = !c.whole;
    EXPECT_EQ(labelOfName("Folders", c.name, &whole), c.label) << c.name;
    EXPECT_EQ(whole, c.whole) << c.name;
  }
}

TEST(LabelFileName, WriteLabelFilesGivesEachLabelItsOwnFile) {
  test::ScratchFolder dir;
  const std::string root = dir.file("labels");
  std::vector<std::string> labels = confusableLabels();
  // Long ones too, as long as a table holds them.
  for (const LongLabel& c : longLabels()) {
    if (c.label.size() < LabelTuple::kTextSize) labels.push_back(c.label);
  }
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
