#include "search/engine/full_text_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "search/engine/label_search.h"
#include "support/dist_list.h"
#include "support/test_support.h"
#include "tables/file_name_table.h"
#include "tables/item_folders.h"
#include "tables/item_runs.h"
#include "tables/label_file_name.h"
#include "tables/label_table.h"
#include "tables/segment_table.h"
#include "tables/table_header.h"

namespace orlix {
namespace {

using Entries = test::DistEntries;
using test::entriesOf;

using Words = std::vector<std::string>;

TEST(FullTextTerms, WordsAreLowerCasedStemmedAndKeptOnce) {
  const std::vector<std::pair<std::string, Words>> cases = {
      {"\"Red Cars\"", {"red", "car"}},
      {"beach, BEACH; Beaches", {"beach"}},
      // A run of non-blanks is one name: its words one after the other.
      {"IMG_1234.jpg", {"img 1234 jpg"}},
      {"CHG_0001 chg_0001", {"chg 0001"}},
      {"2008-05-01", {"2008 05 01"}},
      {"  \"\" ", {}},
      {"", {}},
      {"caf\xc3\xa9 x", {"caf\xc3\xa9", "x"}},
      // Every script's case and both normalisation forms meet; punctuation
      // of any script separates words.
      {"CAFE\xcc\x81 caf\xc3\xa9", {"caf\xc3\xa9"}},
      {"\xd0\x9a\xd0\x9e\xd0\xa8\xd0\x9a\xd0\x90", {"\xd0\xba\xd0\xbe\xd1\x88\xd0\xba\xd0\xb0"}},
      {"\xc2\xab" "sunset\xc2\xbb\xe2\x80\x94" "beach", {"sunset beach"}},
      {"\xc2\xab" "sunset\xc2\xbb \xe2\x80\x94" "beach", {"sunset", "beach"}},
  };
  for (const auto& [text, expected] : cases) {
    const FullTextQuery query = parseFullTextQuery(text);
    EXPECT_EQ(query.included, expected) << text;
    EXPECT_EQ(query.excluded, Words{}) << text;
  }
}

TEST(FullTextTerms, ALeadingMinusExcludesTheWord) {
  const struct {
    const char* text;
    Words included;
    Words excluded;
  } cases[] = {
      {"-autumn", {}, {"autumn"}},
      {"\"-autumn\"", {}, {"autumn"}},
      {"screenshot -autumns", {"screenshot"}, {"autumn"}},
      {"--autumn", {}, {"autumn"}},
      // A "-" inside a word joins two words; a lone "-" excludes nothing.
      {"harbour-front", {"harbour front"}, {}},
      {"- autumn", {"autumn"}, {}},
      // A "-" opening a run of non-blanks excludes the run as one name.
      {"-ice-cold sea", {"sea"}, {"ic cold"}},
      {"boat -red_boat", {"boat"}, {"red boat"}},
      {"\"-x.y\" -winter's", {}, {"x y", "winter"}},  // an apostrophe belongs to its word
      {"-red_boat -red", {}, {"red boat", "red"}},
      {"a -!!! b", {"a", "b"}, {}},
      {"autumn-", {"autumn"}, {}},
      // So does a "-" among the brackets, quotes and punctuation before the
      // run's first word, whatever their script.
      {"boat (-red_boat)", {"boat"}, {"red boat"}},
      {"boat ,-red_boat", {"boat"}, {"red boat"}},
      {"boat \xc2\xab-red_boat\xc2\xbb", {"boat"}, {"red boat"}},
      {"boat (-(red_boat))", {"boat"}, {"red boat"}},
      {"boat (+red_boat)", {"boat", "red boat"}, {}},
      {"a,-red_boat", {"a", "boat"}, {"red"}},  // after a word only the next word's "-" counts
      {"sunset -NOT autumn", {"sunset"}, {"autumn"}},
      // Negation words exclude the next word, as in the search box.
      {"screenshot not autumn", {"screenshot"}, {"autumn"}},
      {"\"screenshot NOT autumn?\"", {"screenshot"}, {"autumn"}},
      {"without autumn", {}, {"autumn"}},
      {"not +autumn", {"autumn"}, {}},
  };
  for (const auto& c : cases) {
    const FullTextQuery query = parseFullTextQuery(c.text);
    EXPECT_EQ(query.included, c.included) << c.text;
    EXPECT_EQ(query.excluded, c.excluded) << c.text;
    EXPECT_EQ(query.asksForWords, !c.included.empty()) << c.text;
  }
}

// A name asked for and excluded adds no word, in either order and whatever
// its punctuation or case: the query still asks for words, so it finds
// nothing rather than every item without them. Only the name typed is
// left out: its words asked for alone or in another name stay.
TEST(FullTextTerms, ANameAskedForAndExcludedAddsNoWord) {
  const struct {
    const char* text;
    Words included;
    Words excluded;
  } cases[] = {
      {"autumn -autumn", {}, {"autumn"}},
      {"-autumn autumn beach", {"beach"}, {"autumn"}},
      {"comma,list -comma,list", {}, {"comma list"}},
      {"red_boat -red_boat", {}, {"red boat"}},
      {"RED_BOAT not red_boat", {}, {"red boat"}},
      {"Red_Boats -red_boat?", {}, {"red boat"}},
      {"ice-cold -ice-cold", {}, {"ic cold"}},
      {"EHG_0009 -EHG_0009", {}, {"ehg 0009"}},
      {"snow_day -snow_day", {}, {"snow dai"}},
      {"red_boat -red", {"red boat"}, {"red"}},
      {"red red_boat -red_boat", {"red"}, {"red boat"}},
      {"boat -red_boat", {"boat"}, {"red boat"}},
  };
  for (const auto& c : cases) {
    const FullTextQuery query = parseFullTextQuery(c.text);
    EXPECT_EQ(query.included, c.included) << c.text;
    EXPECT_EQ(query.excluded, c.excluded) << c.text;
    EXPECT_TRUE(query.asksForWords) << c.text;
  }
  EXPECT_EQ(fullTextName("Red_Boats?"), "red boat");
  EXPECT_EQ(fullTextName("!!!"), "");
}

// Punctuation, symbols and format characters of any script, and a run that
// only continues a character (a lone joiner or accent), hold no search
// word; letters, digits and emoji of any script do.
TEST(FullTextTerms, OnlyWordCharactersThatStartAWordAreSearched) {
  const char* nothing[] = {
      "!!!", "-...", "\"", "\xe2\x80\x94",                  // em dash
      "\xc2\xab \xc2\xbb", "\xe2\x80\xa6",                 // « », ellipsis
      "\xe2\x80\x9c\xe2\x80\x9d", "\xc2\xbf\xc2\xa1",     // quotes, ¿¡
      "\xe3\x80\x81\xe3\x80\x82", "\xe3\x83\xbb",         // 、。 ・
      "\xe2\x80\xa2", "\xc2\xa7", "\xc2\xb6",               // • § ¶
      "\xc2\xb1", "\xe2\x86\x92", "\xe2\x80\xb2",          // ± → ′
      "\xef\xb9\x8f",                                      // ﹏
      "\xe2\x80\x8d", "\xcc\x81", "-\xcc\x81\xcc\x81",      // lone joiner, lone accents
      "\xe2\x80\x8b", "\xc2\xad",                          // zero-width space, soft hyphen
  };
  for (const char* text : nothing) {
    EXPECT_FALSE(holdsSearchWord(text)) << text;
    const FullTextQuery query = parseFullTextQuery(std::string("sunset ") + text);
    EXPECT_EQ(query.included, Words{"sunset"}) << text;
    EXPECT_EQ(query.excluded, Words{}) << text;
  }
  const char* words[] = {"a", "7", "\xd0\xba\xd0\xbe\xd1\x88\xd0\xba\xd0\xb0", "e\xcc\x81", "\xf0\x9f\x91\x8d",
                         "\xe2\x80\x94x", "\xe0\xa4\x95\xe0\xa5\x8d"};
  for (const char* text : words) EXPECT_TRUE(holdsSearchWord(text)) << text;
}

// A word is made of whole grapheme clusters: a skin tone, a keycap's
// marks, a flag's tags and a joiner belong to the cluster they extend, so
// they never end a word, nor start one after a character that is no word
// character. Each text is one run; words are the names it is searched as.
TEST(FullTextTerms, AWordIsMadeOfWholeClusters) {
  const std::string tone = "\xF0\x9F\x8F\xBD";                                   // skin tone 4
  const std::string elephant = "\xF0\x9F\x90\x98", thumb = "\xF0\x9F\x91\x8D", giraffe = "\xF0\x9F\xA6\x92";
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";                  // DE
  const std::string keycap = "\xEF\xB8\x8F\xE2\x83\xA3";                         // VS16, enclosing keycap
  const std::string scotland = "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3"
                               "\xF3\xA0\x81\xB4\xF3\xA0\x81\xBF";               // black flag and its tags
  struct Case {
    std::string text;
    std::string name;  // fullTextName of text
  };
  const Case cases[] = {
      {"ab" + tone + "cd", "ab" + tone + "cd"},
      {elephant + thumb + tone + giraffe, elephant + thumb + tone + giraffe},
      {thumb + tone + "_x", thumb + tone + " x"},
      {flag + "_berlin", flag + " berlin"},
      {"1" + keycap + "_eins", "1\xE2\x83\xA3 ein"},  // folding drops the selector
      {"#" + keycap + "_raute", "raut"},               // "#" and its marks are no word
      {scotland + "_alba", "\xF0\x9F\x8F\xB4 alba"},    // folding drops the tags
      {"-" + tone + "x", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(fullTextName(c.text), c.name) << c.text;
  EXPECT_FALSE(holdsSearchWord("#" + keycap));
  EXPECT_EQ(parseFullTextQuery("cd " + giraffe).included, (Words{"cd", giraffe}));
}

TEST(FullTextTerms, AQueryKeepsItsFirstSixtyFourWords) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += (i % 2 == 0 ? "w" : "-w") + std::to_string(i) + " ";
  const FullTextQuery query = parseFullTextQuery(text);
  ASSERT_EQ(query.included.size() + query.excluded.size(), static_cast<size_t>(kFullTextMaxTerms));
  EXPECT_EQ(query.included.front(), "w0");
  EXPECT_EQ(query.excluded.back(), "w63");
}

// A catalog in a scratch folder with the three sources the search reads:
//   item 0  /photos/beach/sunset.jpg   label Camera Model@Canon EOS
//   item 1  /photos/city/night.jpg     label Camera Model@Nikon D70
//   item 2  /photos/beach/dunes.jpg    text "Dunes near the beach, sunset light"
//   item 3  /photos/misc/a.jpg         labels Tags@sunset and Camera Model@Canon EOS
class FullTextCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    root = scratch.path() + "/";
    writeFiles({"/photos/beach/sunset.jpg", "/photos/city/night.jpg", "/photos/beach/dunes.jpg",
                "/photos/misc/a.jpg"});
    writeLabel("Camera Model@Canon EOS", {0, 3});
    writeLabel("Camera Model@Nikon D70", {1});
    writeLabel("Tags@sunset", {3});
    writeLabelList({"Camera Model@Canon EOS", "Camera Model@Nikon D70", "Tags@sunset"});
    std::filesystem::create_directories(root + "db/text/0");
    ASSERT_TRUE(test::writeFile(root + "db/text/0/2.txt", "Dunes near the beach, sunset light"));
  }

  void writeFiles(const std::vector<std::string>& paths) {
    std::filesystem::create_directories(root + "db");
    LabelTable files(static_cast<int>(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i) files.setEntry(static_cast<int>(i), static_cast<int>(i), paths[i].c_str(), 1.0f);
    ASSERT_NE(files.save((root + "db/files_2.bdb").c_str(), 1), 0);
    fileLabels = paths;
  }
  // A runs table (db/itemfolders.bdb, db/itemvideos.bdb) sealed with the
  // file labels written last, as the collection writes it beside them.
  void writeRuns(const char* name, const StringTable<768>& runs) {
    ItemLabelDigest digest;
    for (size_t k = 0; k < fileLabels.size(); ++k) digest.add(static_cast<int32_t>(k), fileLabels[k]);
    const ItemRunsSeal seal{static_cast<int32_t>(fileLabels.size()), digest.value()};
    ASSERT_NE(sealedRuns(runs, seal).save((root + "db/" + name).c_str(), 1), 0);
  }
  static StringTable<768> runsOf(const std::vector<std::string>& texts, bool folders) {
    std::vector<const char*> textOf;
    for (const std::string& text : texts) textOf.push_back(text.c_str());
    return folders ? itemFolderRuns(textOf) : itemTextRuns(textOf);
  }
  void writeLabel(const std::string& label, const std::vector<int>& items) {
    const std::string path = labelListPath(root, label);
    ASSERT_FALSE(path.empty());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Entries entries;
    for (int id : items) entries.emplace_back(id, 1.0f);
    ASSERT_NE(test::makeList(entries).save(path.c_str(), 1), 0);
  }
  // The label list, each label with the number of items its list gives it
  // (1 where counts does not say).
  void writeLabelList(const std::vector<std::string>& labels, const std::vector<float>& counts = {}) {
    std::filesystem::create_directories(root + "db/labels");
    LabelTable list(static_cast<int>(labels.size()));
    for (size_t i = 0; i < labels.size(); ++i) {
      list.setEntry(static_cast<int>(i), static_cast<int>(i), labels[i].c_str(), i < counts.size() ? counts[i] : 1.0f);
    }
    ASSERT_NE(list.save((root + "db/labels/labellist.tdb").c_str(), 0), 0);
  }

  test::ScratchFolder scratch;
  std::string root;
  std::vector<std::string> fileLabels;
};

TEST_F(FullTextCatalog, ItemsRankByWordsMatchedThenByOccurrences) {
  struct Case {
    const char* query;
    Entries expected;
  };
  const std::vector<Case> cases = {
      // Item 2 holds both words in its file path and text; item 0 both in its
      // path; items 3 ("sunset" tag) and none else one of them.
      {"\"beach sunset\"", {{2, 0.0f}, {0, 0.0f}, {3, 0.5f}}},
      // Label values count, facet names do not: "camera" is in no value.
      {"\"canon\"", {{0, 0.0f}, {3, 0.0f}}},
      {"\"camera\"", {}},
      {"\"Nikon nothing\"", {{1, 0.5f}}},
      // A plural finds the singular through the stem.
      {"\"sunsets\"", {{0, 0.0f}, {2, 0.0f}, {3, 0.0f}}},
      {"\"\"", {}},
  };
  for (const Case& c : cases) {
    DistTable result;
    fullTextSearch(root, c.query, result);
    EXPECT_EQ(entriesOf(result), c.expected) << c.query;
  }
}

TEST_F(FullTextCatalog, ExcludedWordsLeaveOutEveryItemThatHoldsThem) {
  struct Case {
    const char* query;
    Entries expected;
  };
  const std::vector<Case> cases = {
      // sunset: item 0 by its path, 2 by its text, 3 by its tag.
      {"\"-sunset\"", {{1, 0.0f}}},
      {"-nikon", {{0, 0.0f}, {2, 0.0f}, {3, 0.0f}}},
      {"-zebra", {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}}},
      {"-sunset -nikon", {}},
      {"beach -dunes", {{0, 0.0f}}},
      {"canon -beach", {{3, 0.0f}}},
      {"beach -sunset", {}},
      {"beach night -canon", {{2, 0.5f}, {1, 0.5f}}},
      // Not an exclusion: "beach-sunset" is the two words, one after the
      // other (item 3 holds only sunset).
      {"beach-sunset", {{0, 0.0f}, {2, 0.0f}}},
      // Asked for and excluded: nothing, never every other item.
      {"sunset -sunset", {}},
      {"beach sunset -sunset", {}},
      {"beach night -sunset", {{1, 0.5f}}},
      // An excluded name of several words leaves out the items that hold
      // them one after the other, and only those.
      {"beach -beach_dunes", {{0, 0.0f}}},
      {"beach -sunset_light", {{0, 0.0f}}},
      {"beach -sunset_beach", {{2, 0.0f}, {0, 0.0f}}},
      {"beach -canon_eos", {{2, 0.0f}}},
      {"-canon_eos", {{1, 0.0f}, {2, 0.0f}}},
      {"-eos_canon", {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}}},
  };
  for (const Case& c : cases) {
    DistTable result;
    fullTextSearch(root, c.query, result);
    EXPECT_EQ(entriesOf(result), c.expected) << c.query;
  }
}

// An apostrophe inside a word belongs to it: a tag "o'brien" is the word
// obrien, as the search box sends "o'brien" and as a folder o'neil is
// labelled "oneil"; apostrophes around a word only quote it. So does an
// invisible mark that folding drops (a soft hyphen, the Persian
// non-joiner, a zero-width space) and the fullwidth apostrophe: the word is
// found typed with it or without, as its label is.
TEST_F(FullTextCatalog, AnApostropheOrInvisibleMarkInsideAWordBelongsToIt) {
  writeLabel("Tags@o'brien", {1});
  writeLabel("Tags@rock'n'roll", {2});
  writeLabel("Folders@oneil", {0});
  writeLabel("Tags@co\u00ADoperate", {0});
  writeLabel("Tags@\u0645\u06CC\u200C\u0631\u0648\u0645", {1});  // Persian "I go"
  writeLabel("Tags@sun\u200Bflower", {2});
  writeLabel("Tags@jazz\uFF07n\uFF07blues", {3});
  writeLabel("Tags@ab\u00AD\u200Bcd", {3});
  writeLabelList({"Camera Model@Canon EOS", "Camera Model@Nikon D70", "Tags@sunset", "Tags@o'brien",
                  "Tags@rock'n'roll", "Folders@oneil", "Tags@co\u00ADoperate",
                  "Tags@\u0645\u06CC\u200C\u0631\u0648\u0645", "Tags@sun\u200Bflower",
                  "Tags@jazz\uFF07n\uFF07blues", "Tags@ab\u00AD\u200Bcd"});
  struct Case {
    const char* query;
    Entries expected;
  };
  const std::vector<Case> cases = {
      {"obrien", {{1, 0.0f}}},
      {"o'brien", {{1, 0.0f}}},
      {"O'BRIEN", {{1, 0.0f}}},
      {"brien", {}},
      {"rocknroll", {{2, 0.0f}}},
      {"rock'n'roll", {{2, 0.0f}}},
      {"o'neil", {{0, 0.0f}}},
      {"night -obrien", {}},
      {"night -o'brien", {}},
      {"cooperate", {{0, 0.0f}}},
      {"co\u00ADoperate", {{0, 0.0f}}},
      {"operate", {}},
      {"\u0645\u06CC\u0631\u0648\u0645", {{1, 0.0f}}},
      {"\u0645\u06CC\u200C\u0631\u0648\u0645", {{1, 0.0f}}},
      {"\u0631\u0648\u0645", {}},
      {"sunflower", {{2, 0.0f}}},
      {"flower", {}},
      {"jazz'n'blues", {{3, 0.0f}}},
      {"jazz\uFF07n\uFF07blues", {{3, 0.0f}}},
      {"blues", {}},
      {"abcd", {{3, 0.0f}}},  // two marks side by side
      {"'beach'", {{2, 0.0f}, {0, 0.0f}}},
      {"beach' 'night", {{2, 0.5f}, {0, 0.5f}, {1, 0.5f}}},
  };
  for (const Case& c : cases) {
    DistTable result;
    fullTextSearch(root, c.query, result);
    EXPECT_EQ(entriesOf(result), c.expected) << c.query;
  }
}

// A label's value typed as one word finds the items that carry it, and
// only those: the words of "CHG_0001" are held one after the other by that
// cluster's label alone, though every cluster label holds "chg". A label of
// a facet whose whole values the catalog keeps nowhere else is searched as
// it stands, whatever its length: its bytes cannot tell whether it was cut.
TEST_F(FullTextCatalog, ALabelValueTypedAsOneWordFindsItsItemsOnly) {
  writeLabel("Clusters@CHG_0001", {0, 1});
  writeLabel("Clusters@CHG_0002", {2});
  writeLabel("Clusters@CHG_0010-Beach-Sky", {3});
  writeLabel("Dates@2008-05-01", {1});
  writeLabel("Dates@2008-05-02", {2});
  writeLabel("Years@2008", {1, 2});
  writeLabel("Classifiers@Blue sky", {2});
  // 127 bytes, the field's room: a camera model that may have gone on.
  const std::string cut = "Camera Model@" + std::string(107, 'x') + "_red_bo";
  ASSERT_EQ(cut.size(), static_cast<size_t>(LabelTuple::kTextSize - 1));
  writeLabel(cut, {0});
  writeLabelList({"Camera Model@Canon EOS", "Camera Model@Nikon D70", "Tags@sunset", "Clusters@CHG_0001",
                  "Clusters@CHG_0002", "Clusters@CHG_0010-Beach-Sky", "Dates@2008-05-01", "Dates@2008-05-02",
                  "Years@2008", "Classifiers@Blue sky", cut});
  struct Case {
    const char* query;
    Entries expected;
  };
  const std::vector<Case> cases = {
      {"CHG_0001", {{0, 0.0f}, {1, 0.0f}}},
      {"chg_0002", {{2, 0.0f}}},
      {"CHG_0010", {{3, 0.0f}}},
      {"CHG_0010-Beach-Sky", {{3, 0.0f}}},
      {"CHG_0001 CHG_0002", {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}}},
      {"-CHG_0001", {{2, 0.0f}, {3, 0.0f}}},
      {"2008-05-01", {{1, 0.0f}}},
      {"2008", {{1, 0.0f}, {2, 0.0f}}},
      {"Blue_sky", {{2, 0.0f}}},
      {"red_bo", {{0, 0.0f}}},
      {"red_boat", {}},
      {"sea_boat", {}},
  };
  for (const Case& c : cases) {
    DistTable result;
    fullTextSearch(root, c.query, result);
    EXPECT_EQ(entriesOf(result), c.expected) << c.query;
  }
}

// The label list may name labels whose lists lie under another spelling
// (a catalog copied from a file system blind to case, a name kept
// decomposed) or under none (a folder removed since): one query looks up
// many of them, and each gives its items, or none, as when looked up alone.
TEST_F(FullTextCatalog, LabelsKeptUnderAnotherSpellingOrNoneAreReadInOneQuery) {
  // The lists of "Folders@harbour", "Folders@harbour view" and "Folders@Café
  // harbour" (composed in the label list), under the names they are kept as.
  writeLabel("Folders@HARBOUR", {1});
  writeLabel("Folders@Harbour View", {2});
  writeLabel("Folders@Cafe\xCC\x81 harbour", {0});
  writeLabelList({"Camera Model@Canon EOS", "Camera Model@Nikon D70", "Tags@sunset", "Folders@harbour",
                  "Folders@harbour view", "Folders@Caf\xC3\xA9 harbour", "Folders@harbour old",
                  "Folders@old harbour", "Tags@harbour_gone"});
  struct Case {
    const char* query;
    Entries expected;
  };
  const std::vector<Case> cases = {
      {"harbour", {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}}},
      {"harbour view", {{2, 0.0f}, {0, 0.5f}, {1, 0.5f}}},
      {"caf\xC3\xA9", {{0, 0.0f}}},
      {"harbour -view", {{0, 0.0f}, {1, 0.0f}}},
      {"old", {}},
      {"gone -harbour", {}},
      // Item 1 holds "night" in its path and "harbour" by its label.
      {"night -harbour", {}},
      {"night -view", {{1, 0.0f}}},
  };
  for (const Case& c : cases) {
    DistTable result;
    fullTextSearch(root, c.query, result);
    EXPECT_EQ(entriesOf(result), c.expected) << c.query;
  }
}

TEST_F(FullTextCatalog, CountsWhatWasRead) {
  DistTable result;
  const FullTextCounts counts = fullTextSearch(root, "canon sunset", result);
  EXPECT_EQ(counts.fileNames, 4);
  EXPECT_EQ(counts.labelsRead, 2);  // Canon EOS and sunset; Nikon's list is not opened
  EXPECT_EQ(counts.textsRead, 1);
}

// A list or a text may name an item past the file label table (a table
// a run left short, a damaged one): it is found, ranked and excluded as
// the catalog's own are, and so is every item when the table's header
// claims more records than it holds.
TEST_F(FullTextCatalog, AnItemPastTheFileTableIsFoundAsAnyOther) {
  writeLabel("Tags@sunset", {3, 70000});
  ASSERT_TRUE(test::writeFile(root + "db/text/0/90.txt", "sunset over the dunes"));
  const std::pair<const char*, Entries> cases[] = {
      {"sunset", {{0, 0.0f}, {2, 0.0f}, {3, 0.0f}, {90, 0.0f}, {70000, 0.0f}}},
      {"sunset dunes", {{2, 0.0f}, {90, 0.0f}, {0, 0.5f}, {3, 0.5f}, {70000, 0.5f}}},
      {"sunset -dunes", {{0, 0.0f}, {3, 0.0f}, {70000, 0.0f}}},
  };
  for (const bool claimsMore : {false, true}) {
    if (claimsMore) {
      std::fstream file(root + "db/files_2.bdb", std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(TableHeader::kLengthOffset);
      const char length[4] = {'\xff', '\xff', '\xff', '\x7f'};
      file.write(length, 4);
    }
    for (const auto& [query, expected] : cases) {
      DistTable result;
      fullTextSearch(root, query, result);
      EXPECT_EQ(entriesOf(result), expected) << query << (claimsMore ? " (a header claiming more)" : "");
    }
  }
}

// Which typed words some item holds, by its path, a label value or its
// text, as the search would find them.
TEST_F(FullTextCatalog, HeldByCatalogTellsWhichWordsSomeItemHolds) {
  const std::vector<std::string> runs = {"dunes", "Nikon", "which", "SUNSETS", "canon_eos", "eos_canon", "!!", "city"};
  EXPECT_EQ(heldByCatalog(root, runs), (std::vector<bool>{true, true, false, true, true, false, false, true}));
  EXPECT_EQ(heldByCatalog(root, {}), std::vector<bool>{});
}

TEST_F(FullTextCatalog, AFileNameTableLongerThanOneReadChunkIsReadWhole) {
  std::vector<std::string> paths(5000, "/photos/x.jpg");
  paths[4096] = "/photos/needle.jpg";
  paths[4999] = "/photos/needle/needle.jpg";  // two occurrences: first
  writeFiles(paths);
  DistTable result;
  const FullTextCounts counts = fullTextSearch(root, "needle", result);
  EXPECT_EQ(counts.fileNames, 5000);
  EXPECT_EQ(entriesOf(result), (Entries{{4999, 0.0f}, {4096, 0.0f}}));
}

// The whole paths of db/files.bdb: (item id, path) each.
void writeWholePaths(const std::string& root, const std::vector<std::pair<int, std::string>>& paths) {
  FileNameTable files(static_cast<int>(paths.size()));
  for (size_t i = 0; i < paths.size(); ++i) files.setEntry(static_cast<int>(i), paths[i].first, paths[i].second.c_str());
  ASSERT_NE(files.save((root + "db/files.bdb").c_str(), 1), 0);
}

// A name of several words is held across folders and into the file's name,
// whatever path came before: a sibling folder, a parent, a path met again
// later, an empty folder name between two. The same whether or not a
// folder label holds a word of the query (then the items' names are told
// apart by their labels too).
TEST_F(FullTextCatalog, ANameOfSeveralWordsIsHeldAcrossFoldersWhateverPathCameBefore) {
  writeFiles({"/a/b/c/x.jpg", "/a/b/d/y.jpg", "/a/e/z.jpg", "/a/b/c/w.jpg", "/f.jpg", "a//b/v.jpg", "/a/b/c/d/u.jpg"});
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"b_c", {0, 3, 6}}, {"a_b", {0, 1, 3, 5, 6}}, {"a_e", {2}},      {"c_x", {0}},  {"e_z", {2}},
      {"b_d_y", {1}},     {"a_b_c_w", {3}},         {"c_d_u", {6}},    {"f", {4}},    {"a_b_v", {5}},
      {"b_c_d", {6}},     {"d", {1, 6}},            {"x_y", {}},       {"c_d_y", {}}, {"e_b", {}},
  };
  for (const bool labelHoldsAWord : {false, true}) {
    // A folder label holding "zzz", whose list names no item.
    writeLabel("Folders@zzz", {});
    writeLabelList(labelHoldsAWord ? std::vector<std::string>{"Tags@sunset", "Folders@zzz"}
                                   : std::vector<std::string>{"Tags@sunset"});
    for (const auto& [name, ids] : cases) {
      Entries expected;
      for (const int id : ids) expected.emplace_back(id, 0.5f);
      DistTable result;
      fullTextSearch(root, std::string(name) + " zzz", result);
      EXPECT_EQ(entriesOf(result), expected) << name << (labelHoldsAWord ? " (a label holds zzz)" : "");
    }
  }
}

// The three tables the search reads in chunks, each far longer than one:
// the file labels, the whole paths of the cut ones (no folders table), and
// the shot table of a catalog made before the videos table, whose last
// items are key frames. Every item of every chunk is read, under its own id.
TEST_F(FullTextCatalog, EveryItemOfTablesLongerThanOneReadChunkIsRead) {
  constexpr int kItems = 2500;
  constexpr int kFrames = 300;
  std::vector<std::string> labels;
  std::vector<std::pair<int, std::string>> whole;
  SegmentTable shots(kItems);
  for (int i = 0; i < kItems; ++i) {
    const std::string name = "x" + std::to_string(i) + ".jpg";
    shots.tupleAt(i)->id = i;
    if (i < kItems - kFrames) {
      labels.push_back("..._" + std::string(100, 's') + "/" + name);
      whole.emplace_back(i, "/photos/Kalterer_" + std::string(100, 's') + "/" + name);
    } else {
      labels.push_back("/srv/MeinKatalog/docs/keyframes/fest.mp4/" + name);
      shots.tupleAt(i)->setPath("/home/ute/Sommer/fest.mp4");
    }
  }
  writeFiles(labels);
  writeWholePaths(root, whole);
  ASSERT_NE(shots.save((root + "db/shots.bdb").c_str(), 1), 0);
  auto idsFrom = [](int first, int last) {
    std::vector<int> ids;
    for (int i = first; i <= last; ++i) ids.push_back(i);
    return ids;
  };
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"Kalterer", idsFrom(0, kItems - kFrames - 1)},
      {"Sommer", idsFrom(kItems - kFrames, kItems - 1)},
      {"fest", idsFrom(kItems - kFrames, kItems - 1)},
      {"x0", {0}},
      {"x2199", {2199}},
      // A key frame is read as one: by its video's words, not its file's.
      {"x2200", {}},
      {"keyframes", {}},
  };
  for (const auto& [query, expected] : cases) {
    DistTable result;
    const FullTextCounts counts = fullTextSearch(root, query, result);
    EXPECT_EQ(counts.fileNames, kItems) << query;
    std::vector<int> found;
    for (const auto& entry : entriesOf(result)) found.push_back(entry.first);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << query;
  }
}

// Folder names far longer than a file label, up to the path limit: the
// file labels hold each path's end alone (".../pic0.jpg", as catalogs made
// before labels kept a folder's last words hold it), db/files.bdb the whole
// path. Every word of each name, at its start, in its middle or at its end,
// finds its item, in Latin, Cyrillic, Devanagari (with its signs) and CJK.
TEST_F(FullTextCatalog, EveryWordOfALongFolderNameFindsItsItem) {
  struct Case {
    std::vector<std::string> firsts;
    std::vector<std::string> seconds;
  };
  const Case cases[] = {
      {{"Reise", "Familie", "Sommer", "Herbst", "Garda", "Kalterer"}, {"see", "tal", "berg", "weg", "hof", "haus"}},
      {{"Бай", "Вол", "Дон", "Ура", "Обь", "Лен"}, {"кал", "га", "ск", "ина", "ово", "ец"}},
      {{"क्ष", "श्रृ", "द्वि", "स्त्री", "नम", "दु"}, {"त्रिय", "ंगार", "तीय", "स्ते", "निया"}},
      {{"春", "夏", "秋", "冬", "東", "西", "南", "北"}, {"山", "川", "海", "空", "花", "雪", "森", "湖", "島", "橋", "道", "寺"}},
  };
  std::vector<std::string> labels = {"/photos/beach/sunset.jpg", "/photos/city/night.jpg", "/photos/beach/dunes.jpg",
                                     "/photos/misc/a.jpg"};
  std::vector<std::pair<int, std::string>> whole;
  std::vector<std::vector<std::string>> wordsOf;
  for (const Case& c : cases) {
    std::string name;
    std::vector<std::string> words;
    for (const std::string& first : c.firsts) {
      for (const std::string& second : c.seconds) {
        words.push_back(first + second);
        name += (name.empty() ? "" : "_") + words.back();
      }
    }
    const std::string path = "/photos/" + name + "/pic0.jpg";
    ASSERT_LE(path.size(), 767u);
    whole.emplace_back(static_cast<int>(labels.size()), path);
    labels.push_back(".../pic0.jpg");
    wordsOf.push_back(std::move(words));
  }
  writeFiles(labels);
  writeWholePaths(root, whole);
  for (size_t k = 0; k < wordsOf.size(); ++k) {
    const Entries expected = {{static_cast<int>(4 + k), 0.0f}};
    for (const std::string& word : wordsOf[k]) {
      DistTable result;
      fullTextSearch(root, "\"" + word + "\"", result);
      EXPECT_EQ(entriesOf(result), expected) << word;
    }
  }
  // The words of the labels that were not cut are read as before.
  DistTable result;
  fullTextSearch(root, "\"dunes\"", result);
  EXPECT_EQ(entriesOf(result), (Entries{{2, 0.0f}}));
}

// A path whose label holds its end alone is read whole from its item's
// folder (db/itemfolders.bdb) and that end, once per folder; where the
// folder is not to be had or is not to be believed (a table not written
// with the labels, or whose folder db/files.bdb does not hold), from the
// item's record in db/files.bdb. The answers are the same whichever holds
// the path.
TEST_F(FullTextCatalog, ALongPathIsReadWholeFromItsFolderOrItsRecord) {
  const std::string name = "Suedtirol_" + std::string(120, 'x') + "_Kalterer_See";
  const std::vector<std::string> paths = {"/photos/beach/sunset.jpg", "/photos/city/night.jpg", "/photos/beach/dunes.jpg",
                                          "/photos/misc/a.jpg", "/photos/" + name + "/pic4.jpg",
                                          "/photos/" + name + "/Herbst/pic5.jpg"};
  std::vector<std::string> labels(paths.begin(), paths.begin() + 4);
  labels.push_back("..._Kalterer_See/pic4.jpg");
  labels.push_back("..._See/Herbst/pic5.jpg");
  struct Variant {
    const char* what;
    bool folders;
    const char* staleFolder;  // item 4's folder in the table, or null
    bool sealedWithLabels;
  };
  const Variant variants[] = {
      {"folders and files", true, nullptr, true},
      {"files alone", false, nullptr, true},
      {"a folder the files do not hold", true, "/else/Matterhorn", true},
      {"a table of other labels", true, "/else/Matterhorn", false},
  };
  for (const Variant& v : variants) {
    std::filesystem::remove(root + "db/" + kItemFoldersName);
    writeFiles(labels);
    writeWholePaths(root, {{4, paths[4]}, {5, paths[5]}});
    if (v.folders) {
      std::vector<std::string> folderPaths = paths;
      if (v.staleFolder != nullptr) folderPaths[4] = std::string(v.staleFolder) + "/pic4.jpg";
      if (!v.sealedWithLabels) fileLabels[0] = "/photos/beach/other.jpg";
      writeRuns(kItemFoldersName, runsOf(folderPaths, true));
    }
    struct Case {
      const char* query;
      Entries expected;
    };
    const Case cases[] = {
        {"Suedtirol", {{4, 0.0f}, {5, 0.0f}}},
        {"Kalterer", {{4, 0.0f}, {5, 0.0f}}},
        {"Herbst", {{5, 0.0f}}},
        {"pic4", {{4, 0.0f}}},
        {"Matterhorn", {}},
        {"photos", {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}, {4, 0.0f}, {5, 0.0f}}},
    };
    for (const Case& c : cases) {
      DistTable result;
      fullTextSearch(root, c.query, result);
      EXPECT_EQ(entriesOf(result), c.expected) << c.query << " (" << v.what << ")";
    }
  }
}

// The folders table of another collection of the same tree, whose items'
// labels are this catalog's to the byte (every path long, cut past where
// the two differ), of one that added items without writing it, or damaged:
// the items are found by the words of their own folders and by no other.
TEST_F(FullTextCatalog, AFoldersTableOfAnotherCatalogChangesNoAnswer) {
  const std::string name = "Herbstwanderung_" + std::string(110, 'x') + "_Kalterer_See";
  auto pathsUnder = [&](const std::string& top, int items) {
    std::vector<std::string> paths;
    for (int k = 0; k < items; ++k) paths.push_back("/photos/" + top + "/" + name + "/pic" + std::to_string(k) + ".jpg");
    return paths;
  };
  const std::vector<std::string> own = pathsUnder("Bravo_Urlaub", 4);
  std::vector<std::string> labels;
  for (int k = 0; k < 4; ++k) labels.push_back("..._Kalterer_See/pic" + std::to_string(k) + ".jpg");
  struct Variant {
    const char* what;
    std::function<void()> write;
  };
  const Variant variants[] = {
      {"its own table", [&] { writeRuns(kItemFoldersName, runsOf(own, true)); }},
      {"another collection's", [&] { writeRuns(kItemFoldersName, runsOf(pathsUnder("Alpha_Reise", 4), true)); }},
      {"one of fewer items", [&] {
         fileLabels.pop_back();
         writeRuns(kItemFoldersName, runsOf(pathsUnder("Alpha_Reise", 3), true));
       }},
      {"a damaged one", [&] {
         writeRuns(kItemFoldersName, runsOf(own, true));
         std::fstream file(root + "db/" + kItemFoldersName, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(-760, std::ios::end);  // inside the last run's text
         file.put('Q');
       }},
      {"none", [] {}},
  };
  for (const Variant& v : variants) {
    std::filesystem::remove(root + "db/" + kItemFoldersName);
    writeFiles(labels);
    std::vector<std::pair<int, std::string>> whole;
    for (int k = 0; k < 4; ++k) whole.emplace_back(k, own[static_cast<size_t>(k)]);
    writeWholePaths(root, whole);
    v.write();
    const Entries all = {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}};
    const std::pair<const char*, Entries> cases[] = {
        {"Bravo", all}, {"Urlaub", all}, {"Herbstwanderung", all}, {"Alpha", {}}, {"Reise", {}}, {"pic3", {{3, 0.0f}}}};
    for (const auto& [query, expected] : cases) {
      DistTable result;
      fullTextSearch(root, query, result);
      EXPECT_EQ(entriesOf(result), expected) << query << " (" << v.what << ")";
    }
  }
}

// The folders table of an earlier collection of the same tree, made before
// some pictures moved to another folder whose long name ends alike (the
// file labels, cut past the difference, are the same to the byte): a run
// whose last items now lie elsewhere gives them no word of its folder.
TEST_F(FullTextCatalog, AFolderRunIsBelievedOnlyWhereItsItemsStillLie) {
  const std::string name = "_" + std::string(110, 'x') + "_Kalterer_See";
  std::vector<std::string> before;
  std::vector<std::string> labels;
  for (int k = 0; k < 4; ++k) {
    before.push_back("/photos/Bravo" + name + "/pic" + std::to_string(k) + ".jpg");
    labels.push_back("..._Kalterer_See/pic" + std::to_string(k) + ".jpg");
  }
  std::vector<std::string> now = before;
  now[2] = "/photos/Yankee" + name + "/pic2.jpg";
  now[3] = "/photos/Yankee" + name + "/pic3.jpg";
  writeFiles(labels);
  std::vector<std::pair<int, std::string>> whole;
  for (int k = 0; k < 4; ++k) whole.emplace_back(k, now[static_cast<size_t>(k)]);
  writeWholePaths(root, whole);
  for (const auto& paths : {now, before}) {
    writeRuns(kItemFoldersName, runsOf(paths, true));
    const std::pair<const char*, Entries> cases[] = {
        {"Bravo", {{0, 0.0f}, {1, 0.0f}}}, {"Yankee", {{2, 0.0f}, {3, 0.0f}}}, {"pic3", {{3, 0.0f}}}};
    for (const auto& [query, expected] : cases) {
      DistTable result;
      fullTextSearch(root, query, result);
      EXPECT_EQ(entriesOf(result), expected) << query << (paths == now ? " (its own table)" : " (the earlier one)");
    }
  }
}

// A cut label is read whole only from its own item's path, one that ends
// as the label does; an item without such a path keeps its label's words.
TEST_F(FullTextCatalog, ACutLabelIsReadWholeOnlyFromAPathEndingAsItDoes) {
  writeFiles({".../Zugspitze/pic0.jpg", "..._Eiger/pic0.jpg", ".../Watzmann/pic0.jpg", "/photos/x.jpg"});
  writeWholePaths(root, {{1, "/else/Matterhorn/pic1.jpg"},
                         {2, "/photos/Berchtesgaden_Koenigssee/Watzmann/pic0.jpg"},
                         {3, "/photos/Mont_Blanc/x.jpg"}});
  struct Case {
    const char* query;
    Entries expected;
  };
  const Case cases[] = {
      {"\"zugspitze\"", {{0, 0.0f}}},     // no whole path: the label's words
      {"\"eiger\"", {{1, 0.0f}}},         // another item's path there: the label's words
      {"\"matterhorn\"", {}},
      {"\"koenigssee\"", {{2, 0.0f}}},    // the whole path
      {"\"watzmann\"", {{2, 0.0f}}},
      {"\"blanc\"", {}},                  // a label not cut is not read again
  };
  for (const Case& c : cases) {
    DistTable result;
    fullTextSearch(root, c.query, result);
    EXPECT_EQ(entriesOf(result), c.expected) << c.query;
  }
}

// Key frames lie in the catalog: they are found by the words of their
// video's path, as a picture is by its own. A folder label holds the start
// of a long name alone, and its cut word finds nothing; every word of the
// name finds the frames.
TEST_F(FullTextCatalog, EveryWordOfAVideosLongFolderNameFindsItsFrames) {
  const std::string longName =
      "Reise_nach_Suedtirol_mit_der_ganzen_Familie_und_den_Grosseltern_im_Sommer_zweitausendeinundzwanzig_am_"
      "Gardasee_und_am_Kalterer_See_Herbst";
  writeFiles({"/photos/beach/sunset.jpg", "/photos/city/night.jpg", "/photos/beach/dunes.jpg", "/photos/misc/a.jpg",
              "/cat/docs/keyframes/clip.mp4/000001.jpg", "/cat/docs/keyframes/clip.mp4/000002.jpg",
              "/cat/docs/keyframes/film.mp4/000001.jpg"});
  SegmentTable shots(3);
  const std::pair<int, std::string> frames[] = {{4, "/photos/" + longName + "/Urlaub/clip.mp4"},
                                                {5, "/photos/" + longName + "/Urlaub/clip.mp4"},
                                                {6, "/photos/Urlaub/film.mp4"}};
  for (int i = 0; i < 3; ++i) {
    shots.tupleAt(i)->id = frames[i].first;
    shots.tupleAt(i)->setPath(frames[i].second.c_str());
  }
  ASSERT_NE(shots.save((root + "db/shots.bdb").c_str(), 1), 0);
  // The folder label as the collection keeps it: the name's start.
  LabelTuple folder(0, ("Folders@" + longName).c_str(), 1.0f);
  writeLabel(folder.label(), {4, 5});
  writeLabel("Folders@Urlaub", {4, 5, 6});
  writeLabelList({"Camera Model@Canon EOS", "Camera Model@Nikon D70", "Tags@sunset", folder.label(),
                  "Folders@Urlaub"});
  struct Case {
    const char* query;
    Entries expected;
  };
  const Case cases[] = {
      {"\"Reise\"", {{4, 0.0f}, {5, 0.0f}}},
      {"\"zweitausendeinundzwanzig\"", {{4, 0.0f}, {5, 0.0f}}},
      {"\"Kalterer\"", {{4, 0.0f}, {5, 0.0f}}},
      {"\"See\"", {{4, 0.0f}, {5, 0.0f}}},
      {"\"Herbst\"", {{4, 0.0f}, {5, 0.0f}}},
      // The label holds the name up to "_am_K": words that merely begin
      // with the cut word are not the name's.
      {"\"Kanal\"", {}},
      {"\"K\"", {}},
      {"\"Urlaub\"", {{4, 0.0f}, {5, 0.0f}, {6, 0.0f}}},
      {"\"photos\"", {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}, {4, 0.0f}, {5, 0.0f}, {6, 0.0f}}},
      {"\"clip\"", {{4, 0.0f}, {5, 0.0f}}},
      {"\"keyframes\"", {}},
  };
  for (const Case& c : cases) {
    DistTable result;
    fullTextSearch(root, c.query, result);
    EXPECT_EQ(entriesOf(result), c.expected) << c.query;
  }
}

// A key frame is found by the words of its video's path, folders and name,
// and by none of where the catalog keeps it: not the catalog's folders
// ("docs", "keyframes", the catalog's name), not the frame file's number,
// nor folder labels the collection made of them. The answers are the same
// whether the key frames are known from db/itemvideos.bdb or, in a catalog
// made before it, from db/shots.bdb, and whatever other table lies there
// in its place.
TEST_F(FullTextCatalog, AKeyFrameIsFoundByItsVideosWordsOnly) {
  const std::string frames = "/srv/www/MeinKatalog/docs/keyframes/";
  writeFiles({"/photos/beach/sunset.jpg", "/photos/city/night.jpg", "/photos/beach/dunes.jpg", "/photos/misc/a.jpg",
              frames + "clip_sommer.mp4/000001.jpg", frames + "clip_sommer.mp4/000002.jpg",
              frames + "wanderung.mov/000001.jpg"});
  const std::vector<std::string> own = {"", "", "", "", "/home/ute/videos/Strand/clip_sommer.mp4",
                                        "/home/ute/videos/Strand/clip_sommer.mp4", "/home/ute/videos/Berg/wanderung.mov"};
  SegmentTable shots(7);
  for (int i = 0; i < 7; ++i) {
    shots.tupleAt(i)->id = i;
    shots.tupleAt(i)->setPath(own[static_cast<size_t>(i)].c_str());
  }
  ASSERT_NE(shots.save((root + "db/shots.bdb").c_str(), 1), 0);
  writeLabel("Folders@Strand", {4, 5});
  writeLabel("Folders@Berg", {6});
  writeLabel("Videos@clip_sommer.mp4", {4, 5});
  writeLabel("Videos@wanderung.mov", {6});
  // As made of frames whose paths were left where the catalog keeps them.
  writeLabel("Folders@keyframes", {4, 5, 6});
  writeLabel("Folders@MeinKatalog", {4, 5, 6});
  writeLabelList({"Camera Model@Canon EOS", "Camera Model@Nikon D70", "Tags@sunset", "Folders@Strand", "Folders@Berg",
                  "Videos@clip_sommer.mp4", "Videos@wanderung.mov", "Folders@keyframes", "Folders@MeinKatalog"});
  const std::string videos = root + "db/" + kItemVideosName;
  std::vector<std::string> stray = own;
  stray[0] = "/else/Matterhorn/x.mp4";
  struct Variant {
    const char* what;
    std::function<void()> write;
  };
  const Variant variants[] = {
      {"made before: the shot table", [] {}},
      {"the videos table", [&] { writeRuns(kItemVideosName, runsOf(own, false)); }},
      {"a table of fewer items", [&] {
         const std::vector<std::string> labels = fileLabels;
         fileLabels.pop_back();
         writeRuns(kItemVideosName, runsOf({"", "", "", "", own[4], own[5]}, false));
         fileLabels = labels;
       }},
      {"a table of other labels", [&] {
         const std::vector<std::string> labels = fileLabels;
         fileLabels[4] = "/else/other.jpg";
         writeRuns(kItemVideosName, runsOf(stray, false));
         fileLabels = labels;
       }},
      {"another collection's, the video in another folder", [&] {
         std::vector<std::string> moved = own;
         moved[4] = moved[5] = "/home/ute/Matterhorn/clip_sommer.mp4";
         writeRuns(kItemVideosName, runsOf(moved, false));
       }},
      {"a damaged table", [&] {
         writeRuns(kItemVideosName, runsOf(own, false));
         std::fstream file(videos, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(-760, std::ios::end);  // inside the last run's text
         file.put('Q');
       }},
  };
  const Entries both = {{4, 0.0f}, {5, 0.0f}};
  const Entries all = {{4, 0.0f}, {5, 0.0f}, {6, 0.0f}};
  const std::pair<const char*, Entries> cases[] = {
      {"keyframes", {}}, {"docs", {}}, {"MeinKatalog", {}}, {"www", {}}, {"000001", {}}, {"000002", {}},
      {"Matterhorn", {}}, {"Strand", both}, {"clip_sommer", both}, {"sommer", both}, {"mp4", both},
      {"Berg", {{6, 0.0f}}}, {"mov", {{6, 0.0f}}}, {"videos", all}, {"ute", all},
      {"photos", {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}}}, {"strand -clip", {}}};
  for (const Variant& v : variants) {
    std::filesystem::remove(videos);
    v.write();
    for (const auto& [query, expected] : cases) {
      DistTable result;
      fullTextSearch(root, query, result);
      EXPECT_EQ(entriesOf(result), expected) << query << " (" << v.what << ")";
    }
  }
}

// Short videos of two or three key frames, then pictures, their runs
// checked against the shot table at each run's first and last item: the
// shot table's reads stop at the end of a run and go on from there, so a
// record that differs at any run's end is met wherever a read stopped, and
// the answers are those of the shot table alone (a catalog made before the
// videos table).
TEST_F(FullTextCatalog, EveryRunOfShortVideosIsCheckedAtItsEnds) {
  std::vector<std::string> labels;
  std::vector<std::string> videoOf;
  std::vector<int> lastFrameOf;
  for (int v = 0; v < 40; ++v) {
    for (int k = 0; k < (v % 3 == 0 ? 3 : 2); ++k) {
      labels.push_back("/cat/docs/keyframes/clip" + std::to_string(v) + ".mp4/00000" + std::to_string(k + 1) + ".jpg");
      videoOf.push_back("/home/ute/Ort" + std::to_string(v) + "/clip" + std::to_string(v) + ".mp4");
    }
    lastFrameOf.push_back(static_cast<int>(labels.size()) - 1);
  }
  const int frames = static_cast<int>(labels.size());
  for (int k = 0; k < 20; ++k) {
    labels.push_back("/photos/f" + std::to_string(k / 4) + "/pic" + std::to_string(k) + ".jpg");
    videoOf.emplace_back();
  }
  const int items = static_cast<int>(labels.size());
  writeFiles(labels);
  // The shot table with one record's video replaced, and `kept` records.
  auto writeShots = [&](int changed, int kept) {
    SegmentTable shots(items);
    for (int i = 0; i < items; ++i) {
      shots.tupleAt(i)->id = i;
      const std::string& video = videoOf[static_cast<size_t>(i)];
      shots.tupleAt(i)->setPath(i == changed ? "/home/ute/Anderswo/fremd.mp4" : video.c_str());
    }
    ASSERT_NE(shots.save((root + "db/shots.bdb").c_str(), 1), 0);
    std::filesystem::resize_file(root + "db/shots.bdb",
                                 TableHeader::kRecordSize + static_cast<uintmax_t>(kept) * SegmentTuple::kRecordSize);
  };
  const struct Variant {
    const char* what;
    int changed;
    int kept;
  } variants[] = {
      {"as the runs", -1, items},
      {"the first frame of the first video", 0, items},
      {"the last frame of a video amid them", lastFrameOf[9], items},
      {"the first frame of the next one", lastFrameOf[9] + 1, items},
      {"the last frame of the last video", frames - 1, items},
      {"the first picture", frames, items},
      {"the last picture", items - 1, items},
      {"the last record missing", -1, items - 1},
  };
  const char* queries[] = {"Anderswo", "fremd", "Ort0",   "Ort9",  "clip10",
                           "Ort39",    "ute",   "photos", "pic19", "keyframes"};
  for (const Variant& v : variants) {
    writeShots(v.changed, v.kept);
    std::filesystem::remove(root + "db/" + kItemVideosName);
    std::vector<Entries> ofShots;
    for (const char* query : queries) {
      DistTable result;
      fullTextSearch(root, query, result);
      ofShots.push_back(entriesOf(result));
    }
    if (v.changed >= 0) EXPECT_EQ(ofShots[0], (Entries{{v.changed, 0.0f}})) << v.what;
    writeRuns(kItemVideosName, runsOf(videoOf, false));
    for (size_t q = 0; q < std::size(queries); ++q) {
      DistTable result;
      fullTextSearch(root, queries[q], result);
      EXPECT_EQ(entriesOf(result), ofShots[q]) << queries[q] << " (" << v.what << ")";
    }
  }
}

// Folder names whose label the collection cut inside a grapheme cluster of
// 5 to 25 bytes, so that the label ends up to 16 bytes short of its field:
// decomposed Vietnamese and Hangul, Thai, and family emoji. Each folder
// holds a picture (item 4 + k, its file label cut to its end, its whole path
// in db/files.bdb) and a video (key frame 8 + k, its video's path in
// db/shots.bdb); its label lists both. The cut word at a label's end finds
// neither, nor does a word that only begins like it; every word of the whole
// name finds both. The answers are the same whether or not another folder
// of the catalog has a label that fills its field.
TEST_F(FullTextCatalog, ACutFolderLabelAnswersNoFragmentWhateverItsLength) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
                             "\xF0\x9F\x91\xA6";  // 25 bytes
  const std::string nghiep = "nghie\xCC\xA3\xCC\x82p";   // decomposed: "ệ" is 5 bytes
  const std::string doan = "\xC4\x91oa\xCC\x80n";
  const std::string joseon = "\xE1\x84\x8C\xE1\x85\xA9\xE1\x84\x89\xE1\x85\xA5\xE1\x86\xAB";  // 조선, decomposed
  const std::string wangjo = "\xE1\x84\x8B\xE1\x85\xAA\xE1\x86\xBC\xE1\x84\x8C\xE1\x85\xA9";  // 왕조, decomposed
  const std::string baan = "\xE0\xB8\x9A\xE0\xB9\x89\xE0\xB8\xB2\xE0\xB8\x99";                 // บ้าน
  const std::string thiDi = "\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88\xE0\xB8\x94\xE0\xB8\xB5";     // ที่ดี
  const std::string suanSuay = "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\x99\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xA2";
  const std::string telos = "\xCE\xA4\xCE\x95\xCE\x9B\xCE\x9F\xCE\xA3";  // ΤΕΛΟΣ
  auto filler = [](size_t bytes) { return "archive_" + std::string(bytes - 8, 'x'); };
  struct Folder {
    std::string name;
    std::vector<std::string> whole;      // words of the name past its label's end, as typed
    std::vector<std::string> fragments;  // the cut word, and words that only begin like it
  };
  const std::vector<Folder> folders = {
      {filler(110) + "_" + nghiep + " " + doan, {"nghi\xE1\xBB\x87p", doan}, {"nghi", "nghiem"}},
      {filler(105) + "_" + joseon + " " + wangjo, {"\xEC\xA1\xB0\xEC\x84\xA0", wangjo}, {"\xEC\xA1\xB0"}},
      {filler(102) + "_" + baan + thiDi + " " + suanSuay, {baan + thiDi, suanSuay},
       {baan, baan + "\xE0\xB8\x9E\xE0\xB8\xB5\xE0\xB9\x88"}},
      {"archive_ab_" + family + family + family + family + family + "_" + telos, {family + family + family + family + family, telos},
       {family + family + family + family}},
  };
  std::vector<std::string> fileLabels = {"/photos/beach/sunset.jpg", "/photos/city/night.jpg", "/photos/beach/dunes.jpg",
                                         "/photos/misc/a.jpg"};
  std::vector<std::pair<int, std::string>> whole;
  SegmentTable shots(static_cast<int>(folders.size()));
  std::vector<std::string> labels = {"Camera Model@Canon EOS", "Camera Model@Nikon D70", "Tags@sunset"};
  for (size_t k = 0; k < folders.size(); ++k) {
    const int picture = static_cast<int>(4 + k);
    const int frame = static_cast<int>(8 + k);
    const std::string label = labelOfName("Folders", folders[k].name);
    // Cut, and to fewer than 116 bytes after "Folders@".
    ASSERT_NE(label, "Folders@" + keptLabelValue(folders[k].name)) << k;
    ASSERT_LT(label.size(), 124u) << label;
    whole.emplace_back(picture, "/photos/" + folders[k].name + "/pic.jpg");
    fileLabels.push_back(".../pic.jpg");
    shots.tupleAt(static_cast<int>(k))->id = frame;
    shots.tupleAt(static_cast<int>(k))->setPath(("/photos/" + folders[k].name + "/clip" + std::to_string(k) + ".mp4").c_str());
    writeLabel(label, {picture, frame});
    labels.push_back(label);
  }
  for (size_t k = 0; k < folders.size(); ++k) {
    fileLabels.push_back("/cat/docs/keyframes/clip" + std::to_string(k) + ".mp4/000001.jpg");
  }
  writeFiles(fileLabels);
  writeWholePaths(root, whole);
  ASSERT_NE(shots.save((root + "db/shots.bdb").c_str(), 1), 0);
  writeLabelList(labels);

  auto expectAnswers = [&](const std::string& when) {
    for (size_t k = 0; k < folders.size(); ++k) {
      const Entries both = {{static_cast<int>(4 + k), 0.0f}, {static_cast<int>(8 + k), 0.0f}};
      for (const std::string& word : folders[k].whole) {
        DistTable result;
        fullTextSearch(root, word, result);
        EXPECT_EQ(entriesOf(result), both) << word << when;
      }
      for (const std::string& fragment : folders[k].fragments) {
        DistTable result;
        fullTextSearch(root, fragment, result);
        EXPECT_EQ(entriesOf(result), Entries{}) << fragment << when;
        // Leaving out the fragment leaves out none of the folder's items.
        fullTextSearch(root, "archive -" + fragment, result);
        const Entries kept = entriesOf(result);
        EXPECT_EQ(kept.size(), 2 * folders.size()) << fragment << when;
      }
    }
  };
  expectAnswers("");
  // A folder whose label fills its field, elsewhere in the catalog.
  const std::string other = "Folders@" + std::string(119, 'y');
  writeLabel(other, {0});
  labels.push_back(other);
  writeLabelList(labels);
  expectAnswers(" (beside a label that fills its field)");
}

// A folder named in another encoding (an old disk's Latin-1) is labelled
// with the characters its bytes stand for; its words typed in UTF-8 find
// its pictures from their paths too, so a long name whose label was cut is
// found as a short one is.
TEST_F(FullTextCatalog, ALatin1FolderIsFoundByItsWordsWhateverItsLength) {
  const std::string shortName = "caf\xE9_short";
  const std::string longName = "latinfolder_" + std::string(100, 'q') + "_caf\xE9_cr\xE8me_br\xFBl\xE9" "e_latintail";
  writeFiles({"/photos/beach/sunset.jpg", "/photos/city/night.jpg", "/photos/beach/dunes.jpg", "/photos/misc/a.jpg",
              "/photos/" + shortName + "/a.jpg", ".../pic.jpg"});
  writeWholePaths(root, {{5, "/photos/" + longName + "/pic.jpg"}});
  std::vector<std::string> labels = {"Camera Model@Canon EOS", "Camera Model@Nikon D70", "Tags@sunset"};
  for (const auto& [name, id] : {std::pair{shortName, 4}, std::pair{longName, 5}}) {
    bool whole = false;
    labels.push_back(labelOfName("Folders", name, &whole));
    EXPECT_EQ(whole, id == 4);
    writeLabel(labels.back(), {id});
  }
  writeLabelList(labels);
  struct Case {
    const char* query;
    Entries expected;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", {{4, 0.0f}, {5, 0.0f}}},
      {"br\xC3\xBBl\xC3\xA9" "e", {{5, 0.0f}}},
      {"latintail", {{5, 0.0f}}},
  };
  for (const Case& c : cases) {
    DistTable result;
    fullTextSearch(root, c.query, result);
    EXPECT_EQ(entriesOf(result), c.expected) << c.query;
  }
}

// A folder's name is found by its own words, whatever its label dropped or
// kept: a quote separates words, so the label that dropped it ("sayhello")
// gives no glued word, an apostrophe inside a word belongs to it, and a
// backslash is a character of the name, so a long name holding one is
// known to be cut and the fragment its label ends with finds nothing. Each
// folder holds a picture (item 4 + k) and a video (key frame 4 + n + k);
// the first video's name holds a quote too.
TEST_F(FullTextCatalog, AFolderIsFoundByTheWordsOfItsNameAsWritten) {
  const std::string cutBackslash =
      std::string(50, 'z') + "\\" + std::string(52, 'y') + "_বিশ্ববিদ্যালয়_শেষ";
  struct Folder {
    std::string name;
    std::vector<std::string> words;  // as typed: each finds the folder's items
    std::vector<std::string> none;   // glued words and fragments: each finds nothing
  };
  const std::vector<Folder> folders = {
      {"say\"hello_ok", {"say", "hello", "ok", "\"say hello\""}, {"sayhello", "sayhello_ok"}},
      {"don't_stop", {"don't", "dont", "stop"}, {"don", "t"}},
      {cutBackslash, {std::string(50, 'z'), std::string(52, 'y'), "বিশ্ববিদ্যালয়", "শেষ"}, {"বিশ্ব"}},
  };
  const int n = static_cast<int>(folders.size());
  const std::vector<std::string> videos = {"good\"bye.mp4", "clip1.mp4", "clip2.mp4"};
  std::vector<std::string> fileLabels = {"/photos/beach/sunset.jpg", "/photos/city/night.jpg", "/photos/beach/dunes.jpg",
                                         "/photos/misc/a.jpg"};
  std::vector<std::pair<int, std::string>> whole;
  SegmentTable shots(n);
  std::vector<std::string> labels = {"Camera Model@Canon EOS", "Camera Model@Nikon D70", "Tags@sunset"};
  for (int k = 0; k < n; ++k) {
    const std::string path = "/photos/" + folders[k].name + "/pic.jpg";
    whole.emplace_back(4 + k, path);
    fileLabels.push_back(path.size() < LabelTuple::kTextSize ? path : ".../pic.jpg");
    shots.tupleAt(k)->id = 4 + n + k;
    shots.tupleAt(k)->setPath(("/photos/" + folders[k].name + "/" + videos[k]).c_str());
    labels.push_back(labelOfName("Folders", folders[k].name));
    writeLabel(labels.back(), {4 + k, 4 + n + k});
  }
  for (int k = 0; k < n; ++k) {
    labels.push_back(labelOfName("Videos", videos[k]));
    writeLabel(labels.back(), {4 + n + k});
  }
  // The labels as the collection keeps them.
  ASSERT_EQ(labels[3], "Folders@sayhello_ok");
  ASSERT_EQ(labels[4], "Folders@dont_stop");
  ASSERT_EQ(labels[5], "Folders@" + cutBackslash.substr(0, 104) + "বিশ্ব");
  ASSERT_EQ(labels[6], "Videos@goodbye.mp4");
  for (int k = 0; k < n; ++k) fileLabels.push_back("/cat/docs/keyframes/clip" + std::to_string(k) + ".mp4/000001.jpg");
  writeFiles(fileLabels);
  writeWholePaths(root, whole);
  ASSERT_NE(shots.save((root + "db/shots.bdb").c_str(), 1), 0);
  writeLabelList(labels);
  for (int k = 0; k < n; ++k) {
    const Entries both = {{4 + k, 0.0f}, {4 + n + k, 0.0f}};
    for (const std::string& word : folders[k].words) {
      DistTable result;
      fullTextSearch(root, word, result);
      EXPECT_EQ(entriesOf(result), both) << word;
    }
    for (const std::string& word : folders[k].none) {
      DistTable result;
      fullTextSearch(root, word, result);
      EXPECT_EQ(entriesOf(result), Entries{}) << word;
    }
  }
  const std::pair<const char*, Entries> videoCases[] = {
      {"good", {{4 + n, 0.0f}}}, {"bye", {{4 + n, 0.0f}}}, {"goodbye", {}}};
  for (const auto& [word, expected] : videoCases) {
    DistTable result;
    fullTextSearch(root, word, result);
    EXPECT_EQ(entriesOf(result), expected) << word;
  }
}

// Where the label list gives a folder label as many items as the paths
// name its folder, the paths' items stand for its item list, which is not
// opened; the answers are those the lists give: a label shared by two
// folders, a folder met again after others, a folder twice in one path
// (twice in the list), a name whose label drops a quote ("say\"hello",
// held whole only by "sayhello") or turns a blank into "_". Where the
// counts differ (a list cut short, another count), the list is read.
TEST_F(FullTextCatalog, AFolderLabelsItemsAreThoseItsPathsNameWhereTheCountsAgree) {
  writeFiles({"/photos/herbst/a.jpg", "/photos/sommer/herbst/b.jpg", "/photos/sommer/c.jpg", "/photos/herbst/d.jpg",
              "/photos/herbst/x/herbst/e.jpg", "/photos/say\"hello/f.jpg", "/photos/sayhello/g.jpg",
              "/photos/red boat/h.jpg", "/photos/red_boat/herbst/i.jpg", "root.jpg"});
  const std::vector<std::pair<std::string, std::vector<int>>> lists = {
      {"Folders@herbst", {0, 1, 3, 4, 4, 8}}, {"Folders@sommer", {1, 2}},   {"Folders@x", {4}},
      {"Folders@sayhello", {5, 6}},           {"Folders@red_boat", {7, 8}},
  };
  std::vector<std::string> labels;
  std::vector<float> counts;
  for (const auto& [label, items] : lists) {
    writeLabel(label, items);
    labels.push_back(label);
    counts.push_back(static_cast<float>(items.size()));
  }
  const char* queries[] = {"herbst", "sayhello", "say hello", "red_boat", "boat", "herbst -sommer", "x herbst", "jpg"};
  std::vector<Entries> fromLists;
  writeLabelList(labels, std::vector<float>(labels.size(), 0.5f));
  for (const char* query : queries) {
    DistTable result;
    fullTextSearch(root, query, result);
    fromLists.push_back(entriesOf(result));
  }
  // Item 4 holds herbst twice in its path and in the list.
  EXPECT_EQ(fromLists[0], (Entries{{4, 0.0f}, {0, 0.0f}, {1, 0.0f}, {3, 0.0f}, {8, 0.0f}}));
  EXPECT_EQ(fromLists[1], (Entries{{6, 0.0f}}));
  writeLabelList(labels, counts);
  for (size_t q = 0; q < std::size(queries); ++q) {
    DistTable result;
    const FullTextCounts read = fullTextSearch(root, queries[q], result);
    EXPECT_EQ(read.labelsRead, 0) << queries[q];
    EXPECT_EQ(entriesOf(result), fromLists[q]) << queries[q];
  }
  // A list that holds an item fewer than its folders' paths name is read.
  writeLabel("Folders@herbst", {1, 3, 4, 4, 8});
  counts[0] = 5;
  writeLabelList(labels, counts);
  DistTable result;
  EXPECT_EQ(fullTextSearch(root, "herbst", result).labelsRead, 1);
  EXPECT_EQ(entriesOf(result), (Entries{{4, 0.0f}, {1, 0.0f}, {3, 0.0f}, {8, 0.0f}, {0, 0.0f}}));
}

// The collection keeps folders whose names differ in case alone under one
// label, one list and one count ("Sub" and "sub" under "Folders@Sub"): the
// paths cannot count such a label, whose list is read, though the count
// agrees (the search folder, named Sub too, makes up for the names "sub").
TEST_F(FullTextCatalog, AFolderLabelOfNamesDifferingInCaseIsReadFromItsList) {
  writeFiles({"/t3/Sub/R/Sub/y.jpg", "/t3/Sub/R/sub/sub/w.jpg"});
  writeLabel("Folders@R", {0, 1});
  writeLabel("Folders@Sub", {0, 1, 1});
  writeLabelList({"Folders@R", "Folders@Sub"}, {2.0f, 3.0f});
  DistTable result;
  EXPECT_EQ(fullTextSearch(root, "sub", result).labelsRead, 1);
  EXPECT_EQ(entriesOf(result), (Entries{{1, 0.0f}, {0, 0.0f}}));
}

// A folder above the search folder is no label, though its name is one
// below it: its items' paths name the folder without the list holding
// them, so the counts differ and the list tells which items hold the
// label (the label's occurrence ranks item 1 first).
TEST_F(FullTextCatalog, AFolderAboveTheSearchFolderGivesItsItemsNoLabel) {
  writeFiles({"/archive/herbst/2020/herbst.jpg", "/archive/herbst/2021/herbst/l.jpg"});
  writeLabel("Folders@2020", {0});
  writeLabel("Folders@2021", {1});
  writeLabel("Folders@herbst", {1});
  writeLabelList({"Folders@2020", "Folders@2021", "Folders@herbst"});
  DistTable result;
  EXPECT_EQ(fullTextSearch(root, "herbst", result).labelsRead, 1);
  EXPECT_EQ(entriesOf(result), (Entries{{1, 0.0f}, {0, 0.0f}}));
}

TEST(FullTextSearch, AnEmptyCatalogFindsNothing) {
  test::ScratchFolder scratch;
  DistTable result;
  const FullTextCounts counts = fullTextSearch(scratch.path() + "/", "beach", result);
  EXPECT_EQ(result.length(), 0);
  EXPECT_EQ(counts.fileNames + counts.labelsRead + counts.textsRead, 0);
}

TEST_F(FullTextCatalog, TheResultFileIsABinaryDistTableAndNoMatchAnEmptyOne) {
  std::ostringstream err;
  const std::string out = root + "7.bdb";
  ASSERT_EQ(runFullTextSearch(root, "\"nikon\"", out, err), 0);
  DistTable read(out.c_str(), 1, 1);
  EXPECT_EQ(entriesOf(read), (Entries{{1, 0.0f}}));
  EXPECT_EQ(test::readFile(out).size(), 56u + 8u);  // header and one (id, distance) record

  ASSERT_EQ(runFullTextSearch(root, "\"zebra\"", out, err), 0);
  EXPECT_EQ(DistTable(out.c_str(), 1, 1).length(), 0);
  EXPECT_EQ(test::readFile(out).size(), 56u);
  EXPECT_EQ(err.str(), "");
}

TEST_F(FullTextCatalog, AnUnwritableResultPathIsReported) {
  std::ostringstream err;
  const std::string out = root + "no/such/folder/7.bdb";
  EXPECT_EQ(runFullTextSearch(root, "nikon", out, err), 1);
  EXPECT_EQ(err.str(), "Cannot write " + out + "\n");
}

}  // namespace
}  // namespace orlix
