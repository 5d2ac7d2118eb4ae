/*
 * Checks a list of name and value texts with room for 512 pairs, through its lookups, its line
 * reader and its printed forms, and also the record that joins such a list to a tag dictionary.
 * Lookups ignore letter case in names and report a miss as -1 or as an empty text. recordValue
 * asks the dictionary for a name's tag number and adds the value under that number, so a stored
 * "Model" is later found as "272".
 */
#include "tables/name_value_pair_array.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace orlix {
namespace {

// The stored key USERCOMMMENT has three Ms in a row, and the spelling with two finds nothing, so
// callers need the key's own spelling, in upper or lower case. Position 70 has an empty name and
// position 99 an empty value, yet count() includes both.
TEST(NameValuePairArray, ExifDictionaryMapsTagNamesToNumbers) {
  const NameValuePairArray dictionary(NameValuePairArray::kExifTagDictionary);
  EXPECT_EQ(dictionary.count(), 100);
  const struct {
    const char* name;
    const char* tag;
  } cases[] = {{"make", "271"},          {"MAKE", "271"},          {"Model", "272"},
               {"USERCOMMMENT", "37510"}, {"usercomment", ""},       {"FOCALLENGTH35mm", "41989"},
               {"PIM", "50341"},          {"WIDTH", "256"},          {"PrimaryChromaticities", "319"}};
  for (const auto& c : cases) EXPECT_STREQ(dictionary.getString(c.name), c.tag) << c.name;
  EXPECT_STREQ(dictionary.nameAt(69), "PIM");
  EXPECT_STREQ(dictionary.nameAt(70), "");
  EXPECT_STREQ(dictionary.valueAt(99), "");
  EXPECT_EQ(dictionary.getInt("FLASH"), 37385);
}

TEST(NameValuePairArray, LookupsReportMissingValues) {
  NameValuePairArray a;
  EXPECT_EQ(a.count(), 0);
  a.add("EMPTY", "");
  a.add("Num", " 42abc");
  a.add("num", "7");
  a.add("Rate", "2.5e1");
  a.add("Text", "x");
  EXPECT_EQ(a.getInt("EMPTY"), -1);  // an empty value is not 0
  EXPECT_EQ(a.getFloat("EMPTY"), -1.0f);
  EXPECT_EQ(a.getInt("NUM"), 42);    // the first match answers
  EXPECT_EQ(a.getFloat("rate"), 25.0f);
  // Text that is no number reads as 0, while -1 stands for a missing name or an empty value, so
  // neither result proves that such a number was stored.
  EXPECT_EQ(a.getInt("text"), 0);
  EXPECT_EQ(a.getInt("absent"), -1);
  EXPECT_EQ(a.getInt(nullptr), -1);
  EXPECT_STREQ(a.getString(""), "");
  EXPECT_STREQ(a.getString(nullptr), "");
  EXPECT_STREQ(a.getString("absent"), "");
  EXPECT_EQ(a.find("num", "7"), 2);
  // A null name leaves the value alone to decide the match, but with both null nothing matches.
  EXPECT_EQ(a.find(nullptr, "x"), 4);
  EXPECT_EQ(a.find("num", "8"), -1);
  EXPECT_EQ(a.find(nullptr, nullptr), -1);
  EXPECT_EQ(a.findByName("RATE"), 3);
  EXPECT_EQ(a.findByName(nullptr), -1);
}

TEST(NameValuePairArray, AddKeepsTrimmedCopiesAndRefusesThe513thPair) {
  NameValuePairArray a;
  std::string name = "A\nB  ";
  a.add(name.c_str(), nullptr);
  name = "changed";
  EXPECT_STREQ(a.nameAt(0), "AB");
  EXPECT_STREQ(a.valueAt(0), "");
  // One pair is already in, so i = 1 to 511 fills the list to exactly 512.
  for (int i = 1; i < 512; ++i) EXPECT_EQ(a.add(("k" + std::to_string(i)).c_str(), "v"), 1);
  EXPECT_EQ(a.add("one-too-many", "v"), 0);
  EXPECT_EQ(a.count(), 512);
  EXPECT_EQ(a.findByName("one-too-many"), -1);
}

TEST(NameValuePairArray, ReadsSettingsLines) {
  std::istringstream in(
      "A=B=C\n"
      "#A=B\n"
      "AB\n"
      "\n"
      "WIN=dos\r\n"
      "EMPTY=\n"
      "LAST=no line end");
  NameValuePairArray a;
  a.read(in);
  ASSERT_EQ(a.count(), 4);
  EXPECT_STREQ(a.getString("A"), "B=C");
  EXPECT_STREQ(a.getString("WIN"), "dos");
  // getString would give an empty text for a missing name too, so only the index shows that EMPTY=
  // was stored. It is 2 because the # line, the line without = and the blank line add nothing.
  EXPECT_EQ(a.findByName("EMPTY"), 2);
  EXPECT_STREQ(a.getString("LAST"), "no line end");
  EXPECT_EQ(a.findByName("#A"), -1);
}

TEST(NameValuePairArray, ALineLongerThan4095CharactersEndsTheReading) {
  const struct {
    size_t length;
    bool readsOn;
  } cases[] = {{4093, true}, {4095, true}, {4096, false}, {10000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string line = "X=" + std::string(c.length - 2, 'v');
    std::istringstream in("FIRST=1\n" + line + "\nAFTER=2\n");
    NameValuePairArray a;
    a.read(in);
    EXPECT_STREQ(a.getString("FIRST"), "1");
    EXPECT_EQ(a.findByName("X") >= 0, c.readsOn);
    EXPECT_EQ(a.findByName("AFTER") >= 0, c.readsOn);
  }
}

TEST(NameValuePairArray, PrintsLinesAndEscapedHtmlRows) {
  NameValuePairArray a;
  a.add("ISO", "100");
  a.add("Note", "<b>&");
  std::ostringstream names, pairs, html;
  a.printNames(names);
  a.printPairs(pairs, " = ");
  a.writeHtmlRows(html, "x");
  EXPECT_EQ(names.str(), "ISO\nNote\n");
  EXPECT_EQ(pairs.str(), "ISO = 100\nNote = <b>&\n");
  EXPECT_EQ(html.str(),
            "<td class=x>ISO:</td><td class=x>100</td>\n<tr>\n"
            "<td class=x>Note:</td><td class=x>&lt;b&gt;&amp;</td>\n<tr>\n");
}

TEST(MetadataPairs, RecordValueStoresKnownNamesUnderTheirTagNumber) {
  MetadataPairs record;
  EXPECT_EQ(record.values.count(), 0);
  EXPECT_EQ(record.dictionary.count(), 100);
  recordValue(record, "Model", "Z1");
  recordValue(record, "Foo", "1");
  recordValue(record, "", "empty name");
  ASSERT_EQ(record.values.count(), 3);
  EXPECT_STREQ(record.values.nameAt(0), "272");
  EXPECT_STREQ(record.values.valueAt(0), "Z1");
  EXPECT_STREQ(record.values.nameAt(1), "Foo");
  EXPECT_STREQ(record.values.nameAt(2), "");

  const MetadataPairs copy(record);
  EXPECT_EQ(copy.values.count(), 3);
  EXPECT_EQ(copy.dictionary.count(), 100);
  EXPECT_STREQ(copy.values.getString("272"), "Z1");
}

TEST(NameValuePairArray, AppendPairsStopsWhenFull) {
  NameValuePairArray full(NameValuePairArray::kExifTagDictionary);
  NameValuePairArray other;
  for (int i = 0; i < 450; ++i) other.add(("n" + std::to_string(i)).c_str(), "v");
  // The dictionary's 100 pairs leave room for 412, so n0 to n411 land at positions 100 to 511. The
  // result is still 450, the length of the source, so only count() tells how many pairs went in.
  EXPECT_EQ(full.appendPairs(other), 450);
  EXPECT_EQ(full.count(), 512);
  EXPECT_STREQ(full.nameAt(511), "n411");
}

}  // namespace
}  // namespace orlix
