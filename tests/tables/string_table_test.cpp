// StringTable family: tuples and their file forms for every width, the text
// edits, finds, filters, sorts, group files and maps.
#include "tables/string_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/hash_table.h"
#include "tables/label_table.h"
#include "tests/tables/id_table_test_util.h"
#include "tests/tables/layout_manifest.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;
using testing_tables::headerBytes;
using testing_tables::expectLayoutsMatch;
using testing_tables::int32Bytes;
using testing_tables::jsonText;
using testing_tables::manifestOf;
using testing_tables::tableEntry;

using Texts = std::vector<std::string>;

// Fills slot i with id firstId + i and texts[i], so {"a", "b"} with firstId 7 gives the ids 7 and
// 8. setEntry cuts a text that is longer than N - 1 bytes, so what comes back from the table can
// be shorter than what was passed in.
template <int N>
StringTable<N> tableOf(const Texts& texts, int firstId = 0) {
  // The last argument makes the constructor allocate the tuples. With 0 there the header would
  // announce the length, but setEntry would find no tuple to write and the table would stay empty.
  StringTable<N> t(static_cast<int>(texts.size()), 0, 1);
  for (size_t i = 0; i < texts.size(); ++i)
    t.setEntry(static_cast<int>(i), firstId + static_cast<int>(i), texts[i].c_str());
  return t;
}

// Takes the base class, so one helper serves tables of any width. The loop stops at length(), the
// allocated tuples, and not at header.length; beyond that stringAt gives null, from which no
// std::string may be built.
Texts textsOf(const StringTableBase& t) {
  Texts out;
  for (int i = 0; i < t.length(); ++i) out.push_back(t.stringAt(i));
  return out;
}

// The qualifier is needed: a plain idsOf(t) would find this very function and call itself without
// end.
std::vector<int> idsOf(const IdTable& t) { return testing_tables::idsOf(t); }

// Captures what an operation writes to the standard error stream.
class StderrCapture {
 public:
  // Capturing starts here and ends in text(), not in a destructor. GoogleTest allows one stderr
  // capture at a time, so text() has to be called once on each object before the next one is
  // built, even where the captured text is of no interest.
  StderrCapture() { testing::internal::CaptureStderr(); }
  std::string text() { return testing::internal::GetCapturedStderr(); }
};

// ---- Tuples and file forms --------------------------------------------------

TEST(StringTupleTest, SetStringKeepsAtMostNMinusOneCharactersAndZeroFills) {
  // With a 16-byte field the limit is 15 characters plus the closing zero, so the rows sit just at
  // that limit, one past it and far past it.
  struct Case {
    std::string text;
    std::string stored;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {std::string(15, 'x'), std::string(15, 'x')},  // N - 1: whole
      {std::string(16, 'y'), std::string(15, 'y')},  // N: loses the last
      {std::string(40, 'z'), std::string(15, 'z')},
  };
  for (const Case& c : cases) {
    StringTuple<16> t;
    // Stale bytes make a missing zero fill visible: after "abc" the bytes 3 to 15 would still hold
    // 'Q' if setString stopped at the first zero.
    std::memset(t.text, 'Q', sizeof t.text);
    t.setString(c.text.c_str());
    EXPECT_EQ(std::string(t.text), c.stored) << c.text;
    // Starts at the end of the stored text and runs to the end of the field, so even a full text
    // of 15 characters has its byte 15 checked.
    for (size_t i = c.stored.size(); i < sizeof t.text; ++i) EXPECT_EQ(t.text[i], '\0') << c.text << " byte " << i;
  }
  StringTuple<16> t(3, "abc");
  // A null text empties the tuple; it does not leave the former "abc" in place.
  t.setString(nullptr);
  EXPECT_STREQ(t.text, "");
}

// The name is checked in three places because the header's copy is what goes into a file, while
// the other two come from the class. All three have to agree for a file to be accepted by the
// class that wrote it.
template <int N>
void expectTypeAndRecord(const char* name) {
  StringTable<N> t;
  EXPECT_STREQ(t.typeName(), name);
  EXPECT_STREQ(t.templateTypeName(), name);
  EXPECT_EQ(std::string(t.header.name), name);
  // A record is the four-byte id followed directly by the text field, without padding: 20 bytes
  // for width 16 and 1028 for width 1024.
  EXPECT_EQ(t.tupleRecordSize(), N + 4);
  EXPECT_EQ(t.textSize(), N);
}

TEST(StringTableTest, EveryWidthHasItsTypeNameAndRecordSize) {
  expectTypeAndRecord<16>("StringTable<16>");
  expectTypeAndRecord<32>("StringTable<32>");
  expectTypeAndRecord<64>("StringTable<64>");
  expectTypeAndRecord<128>("StringTable<128>");
  expectTypeAndRecord<768>("StringTable<768>");
  expectTypeAndRecord<1024>("StringTable<1024>");
}

TEST(StringTableTest, ConstructorsSetLengthsAndCopyOnlyTheSameClass) {
  StringTable<1024> sized(3);
  EXPECT_EQ(sized.length(), 3);
  // The last slot is read because a freshly allocated tuple must hold an empty text, not leftover
  // memory.
  EXPECT_STREQ(sized.stringAt(2), "");
  // The form with two arguments sets the header but allocates nothing, so header.length says 4
  // while length() says 0. Code that loops over tuples must go by length().
  StringTable<128> unallocated(4, 1);
  EXPECT_EQ(unallocated.header.length, 4);
  EXPECT_EQ(unallocated.length(), 0);

  // The second argument lands in header.secondCount; the 0 at the end again leaves the tuples
  // unallocated.
  StringTable<32> announced(5, 2, 0);
  EXPECT_EQ(announced.header.length, 5);
  EXPECT_EQ(announced.header.secondCount, 2);
  EXPECT_EQ(announced.length(), 0);

  StringTable<32> source = tableOf<32>({"a", "b"}, 7);
  StringTable<32> copy(source);
  EXPECT_EQ(textsOf(copy), (Texts{"a", "b"}));
  EXPECT_EQ(idsOf(copy), (std::vector<int>{7, 8}));

  // The cast selects the constructor that takes an IdTable. Without it the ordinary copy
  // constructor would be chosen and this path would go untested.
  StringTable<32> fromBase(static_cast<const IdTable&>(source));
  EXPECT_EQ(textsOf(fromBase), (Texts{"a", "b"}));

  // Another width is another class: the header is taken, the tuples are not.
  StderrCapture err;
  StringTable<64> other(static_cast<const IdTable&>(source));
  // Called for its effect alone: it ends the capture and drops whatever the mismatch wrote to the
  // error stream.
  err.text();
  EXPECT_EQ(other.length(), 0);
  // The taken header still carries the source's name, so after a mismatch the header of a
  // StringTable<64> can read "StringTable<32>".
  EXPECT_STREQ(other.header.name, "StringTable<32>");
}

// Builds the expected file byte by byte and compares it as a whole, so a change of field order,
// padding or fill shows up even if saving and loading still agree with each other.
TEST(StringTableTest, BinaryRecordIsIdThenTheWholeTextField) {
  ScratchFolder dir;
  StringTable<16> t = tableOf<16>({"cat", std::string(20, 'w')}, 4);
  const std::string path = dir.file("s.bdb");
  ASSERT_GT(t.save(path.c_str(), 3), 0);
  std::string expected = headerBytes("StringTable<16>", 2);
  // Four bytes of id, then "cat" with 13 zeros to fill the 16-byte field. The zeros are part of
  // the format, and a reader can step in units of 20 bytes.
  expected += int32Bytes({4}) + std::string("cat") + std::string(13, '\0');
  // The text of 20 characters was cut to 15 when it was put into the table, so the file holds 15
  // characters and one zero.
  expected += int32Bytes({5}) + std::string(15, 'w') + std::string(1, '\0');
  EXPECT_EQ(readFile(path), expected);

  StringTable<16> back(path.c_str(), 1, 3);
  EXPECT_EQ(textsOf(back), (Texts{"cat", std::string(15, 'w')}));
  EXPECT_EQ(idsOf(back), (std::vector<int>{4, 5}));
}

// The "#" closes the text, which is how the blank at the end of "a dog " survives: it stands
// before the mark. In the second line the last number is the record count, 2.
TEST(StringTableTest, TextFormIsIdBlankTextAndHash) {
  StringTable<128> t = tableOf<128>({"a dog ", "x"}, 12);
  std::ostringstream out;
  t.writeText(out);
  EXPECT_EQ(out.str(), "_QORCBR2001_ StringTable<128>\n  0          2\n12 a dog #\n13 x#\n");
}

// Blanks before a text cannot be told from the gap after the id, so "  lead" comes back as "lead".
// Blanks at the end are fenced off by the "#", and an empty text still counts as a record.
TEST(StringTableTest, TextRoundTripLosesLeadingBlanksAndKeepsTrailingOnes) {
  StringTable<128> t = tableOf<128>({"  lead", "trail  ", "in side", ""});
  std::stringstream io;
  t.writeText(io);
  StringTable<128> back;
  back.readText(io);
  EXPECT_EQ(textsOf(back), (Texts{"lead", "trail  ", "in side", ""}));
}

TEST(StringTableTest, HashAndLineEndsInsideATextCannotForgeRecords) {
  // "a#99 forged" would read back as a second record if written unchanged.
  StringTable<128> t = tableOf<128>({"a#99 forged", "line\nbreak\r", "ok"});
  std::stringstream io;
  t.writeText(io);
  StringTable<128> back;
  back.readText(io);
  // Each troublesome character is exchanged for one other, "#" for "_" and a line feed or carriage
  // return for a blank, so the texts keep their length.
  EXPECT_EQ(textsOf(back), (Texts{"a_99 forged", "line break ", "ok"}));
  EXPECT_EQ(idsOf(back), (std::vector<int>{0, 1, 2}));
  // The text in memory is left as it was.
  EXPECT_STREQ(t.stringAt(0), "a#99 forged");
}

TEST(StringTableTest, TextReadCutsLongTextsAndFailsBeyond1023Characters) {
  std::string file = "_QORCBR2001_ StringTable<16>\n  0          3\n";
  file += "1 " + std::string(20, 'k') + "#\n";
  // The reader's limit of 1023 characters is apart from the width of the field: this text is still
  // accepted and then cut to 15 characters.
  file += "2 " + std::string(1023, 'm') + "#\n";
  // One character more stops the read. The header announces three records, yet the table ends up
  // with the two that were read before.
  file += "3 " + std::string(1024, 'n') + "#\n";
  std::istringstream in(file);
  StringTable<16> t;
  t.readText(in);
  EXPECT_EQ(textsOf(t), (Texts{std::string(15, 'k'), std::string(15, 'm')}));
}

// A bad header gives the message and an empty table. Damage further on gives no message, and the
// table is shortened to the records that were found.
TEST(StringTableTest, DamagedFilesGiveTheMessageAndWhatCouldBeRead) {
  ScratchFolder dir;
  // The 56 bytes of the header and two records of 20 make 96 bytes; the cuts in the cases below
  // are placed by these sizes.
  const std::string good = headerBytes("StringTable<16>", 2) + int32Bytes({1}) + "one" + std::string(13, '\0') +
                           int32Bytes({2}) + "two" + std::string(13, '\0');
  // Where the cut falls inside the second record, its id has been read, so the record counts and
  // has an empty text. Where the record is missing altogether, the table has one entry. The wrong
  // magic has the same 12 characters in length, so the rest of the header stays at its place.
  struct Case {
    const char* what;
    std::string bytes;
    Texts texts;
    bool message;
  } cases[] = {
      {"shorter than a header", good.substr(0, 30), {}, true},
      {"wrong magic", "_XORCBR2001_" + good.substr(12), {}, true},
      {"second record cut after its id", good.substr(0, 56 + 20 + 4), {"one", ""}, false},
      {"second record missing", good.substr(0, 56 + 20), {"one"}, false},
      {"intact", good, {"one", "two"}, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("d.bdb");
    writeFile(path, c.bytes);
    // Built inside the loop so that each case sees its own message only; the text() call two lines
    // on ends this capture before the next round starts another.
    StderrCapture err;
    StringTable<16> t(path.c_str(), 1, 3);
    const std::string message = err.text();
    EXPECT_EQ(textsOf(t), c.texts) << c.what;
    EXPECT_EQ(message.find("Read invalid TableHeader...") != std::string::npos, c.message) << c.what;
  }

  // A text table whose last text has no closing "#" ends before it.
  const std::string textPath = dir.file("d.tdb");
  writeFile(textPath, "_QORCBR2001_ StringTable<16>\n  0          3\n1 one#\n2 two\n");
  StringTable<16> t(textPath.c_str(), 1, 3);
  EXPECT_EQ(textsOf(t), (Texts{"one"}));
}

// ---- Entry access and edits ----------------------------------------------------

TEST(StringTableTest, StringAtAndSetEntryStayWithinTheTuples) {
  StringTable<32> t(4, 0, 0);  // header announces 4, nothing allocated
  // The bound is the number of allocated tuples. Checking against header.length, which is 4 here,
  // would let index 0 through to memory that does not exist.
  EXPECT_EQ(t.stringAt(0), nullptr);
  t.setEntry(0, 1, "x");
  EXPECT_EQ(t.length(), 0);
  // Assignment replaces the unallocated state by a copy with two tuples, after which the indexes 0
  // and 1 work and both neighbours, -1 and 2, give null.
  t = tableOf<32>({"a", "b"});
  EXPECT_EQ(t.stringAt(-1), nullptr);
  EXPECT_EQ(t.stringAt(2), nullptr);
  t.setEntry(1, 9, "zz");
  EXPECT_STREQ(t.stringAt(1), "zz");
  EXPECT_EQ(t.idAt(1), 9);
}

TEST(StringTableTest, FillAndJoin) {
  StringTable<32> t = tableOf<32>({"a", "b", "c"}, 5);
  // An id of -1 asks for running numbers from 0, whatever the ids were before. Another value, such
  // as the 4 below, is given to each entry alike.
  t.fillStrings(-1, "x");
  EXPECT_EQ(idsOf(t), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(textsOf(t), (Texts{"x", "x", "x"}));
  t.fillStrings(4, nullptr);
  EXPECT_EQ(idsOf(t), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(textsOf(t), (Texts{"", "", ""}));

  t = tableOf<32>({"a", "b"});
  // Three calls that change nothing: joining needs a text and a separator that are both non-empty,
  // and a null separator counts as empty.
  t.appendString("z", "").appendString("", "/").prependString("q", nullptr);
  EXPECT_EQ(textsOf(t), (Texts{"a", "b"}));
  // The separator goes between the two parts in both directions, after the entry when appending
  // and before it when prepending.
  t.appendString("end", "/").prependString("top", "-");
  EXPECT_EQ(textsOf(t), (Texts{"top-a/end", "top-b/end"}));

  // The joined text is built in 255 characters, then cut to the field.
  StringTable<1024> wide = tableOf<1024>({std::string(250, 'a')});
  wide.appendString("bcdefghij", "/");
  // 250 + 1 + 4 = 255 characters: the limit of the join applies although the field could take
  // 1023.
  EXPECT_EQ(std::string(wide.stringAt(0)), std::string(250, 'a') + "/bcde");
  StringTable<16> narrow = tableOf<16>({"0123456789"});
  narrow.appendString("abcdef", "_");
  // Here the field is the tighter limit: 10 + 1 + 4 = 15 characters, one less than the width.
  EXPECT_STREQ(narrow.stringAt(0), "0123456789_abcd");
}

// A label made of a facet and a long folder name ("Folders@" before it) is
// cut between the characters a reader sees: a family emoji, a letter and
// its accent, a Devanagari conjunct stay whole or go whole.
TEST(StringTableTest, JoinedTextsAreCutBetweenGraphemeClusters) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                             "\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";  // 25 bytes
  const std::string accented = "q\xCC\x81";                                     // 3 bytes, no composed form
  const std::string ksha = "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7";                // क्ष, 9 bytes
  auto times = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  // A 128-byte field holds 127 bytes of text. "Folders@Zebra" takes 13, and four families of 25
  // make 113; a fifth would need 138. "Folders@Yak" takes 11 and 38 letters of 3 bytes bring it to
  // 125. "Folders@Xylo" takes 12 and 12 conjuncts of 9 bytes bring it to 120. Plain letters fill
  // the field to the last byte, 8 + 119 = 127.
  const struct {
    std::string name;
    std::string label;  // as kept in a 128-byte field
  } cases[] = {
      // 5 + 8 x 25 bytes: the field keeps "Folders@", "Zebra" and 4 families.
      {"Zebra" + times(family, 8), "Folders@Zebra" + times(family, 4)},
      {"Yak" + times(accented, 60), "Folders@Yak" + times(accented, 38)},
      {"Xylo" + times(ksha, 20), "Folders@Xylo" + times(ksha, 12)},
      {std::string(200, 'w'), "Folders@" + std::string(119, 'w')},
      {"short", "Folders@short"},
  };
  for (const auto& c : cases) {
    // A long name is already cut to at most 127 bytes on entry, and the prefix then pushes its end
    // out a second time. The expected labels are what is left after both steps.
    StringTable<128> names = tableOf<128>({c.name});
    names.prependString("Folders", "@");
    EXPECT_EQ(std::string(names.stringAt(0)), c.label) << c.name;
  }
}

TEST(StringTableTest, CutTailAndCutHead) {
  // Anchored means the pattern must stand at the very end or start, and greedy then repeats the
  // cut: "a/b//" becomes "a/b", otherwise "a/b/". Not anchored, the pattern may be anywhere and
  // what lies beyond it goes too. For a tail, greedy cuts from the first match, "a/b/c" to "a",
  // and otherwise from the last, to "a/b". For a head it is the mirror image, "c" or "b/c".
  struct Case {
    bool tail;
    const char* text;
    const char* pattern;
    bool anchored, greedy;
    const char* result;
  } cases[] = {
      {true, "a/b//", "/", true, true, "a/b"},    {true, "a/b//", "/", true, false, "a/b/"},
      {true, "a/b/c", "/", false, true, "a"},     {true, "a/b/c", "/", false, false, "a/b"},
      {true, "abc", "/", false, false, "abc"},    {true, "img.jpg.jpg", ".jpg", true, false, "img.jpg"},
      {false, "//a/b", "/", true, true, "a/b"},   {false, "//a/b", "/", true, false, "/a/b"},
      {false, "a/b/c", "/", false, false, "b/c"}, {false, "a/b/c", "/", false, true, "c"},
      {false, "abc", "/", false, true, "abc"},
  };
  for (const Case& c : cases) {
    StringTable<64> t = tableOf<64>({c.text});
    if (c.tail) {
      t.cutTail(c.pattern, c.anchored, c.greedy);
    } else {
      t.cutHead(c.pattern, c.anchored, c.greedy);
    }
    EXPECT_STREQ(t.stringAt(0), c.result) << (c.tail ? "tail " : "head ") << c.text << " " << c.anchored << c.greedy;
  }
  StringTable<64> t = tableOf<64>({"a/b"});
  // An empty or null pattern leaves the texts alone, and both calls return the table so that they
  // can be chained.
  t.cutTail("", true, true).cutHead(nullptr, false, false);
  EXPECT_STREQ(t.stringAt(0), "a/b");
}

TEST(StringTableTest, StripCommonPrefixCutsAtTheLastSeparator) {
  // After sorting, the first and last texts bound what the others can share, so comparing these
  // two is enough. For "a/bc/x" and "a/bd/y" the common characters are "a/b", but the cut goes
  // back to the last "/" and removes "a/", which keeps "bc" and "bd" whole. A single text without
  // a separator has nothing to cut.
  struct Case {
    Texts texts;
    Texts result;  // sorted by text first
  } cases[] = {
      {{"a/b/d2", "a/b/c1"}, {"c1", "d2"}},
      {{"a/bc/x", "a/bd/y"}, {"bc/x", "bd/y"}},
      {{"x/1", "y/2"}, {"x/1", "y/2"}},
      {{"p/q/r", "p/q/r", "s"}, {"p/q/r", "p/q/r", "s"}},  // first and last differ at once
      {{"p/q/r", "p/q/r"}, {"r", "r"}},                    // equal first and last
      {{"one"}, {"one"}},
  };
  for (const Case& c : cases) {
    StringTable<64> t;
    t = tableOf<64>(c.texts);
    t.stripCommonPrefix("/");
    EXPECT_EQ(textsOf(t), c.result) << c.texts[0];
  }
}

TEST(StringTableTest, ReplaceRenameTranslateDelete) {
  StringTable<32> t = tableOf<32>({"a\\b\\c", "aaa", "a"});
  t.replaceChar('\\', '/');
  EXPECT_EQ(textsOf(t), (Texts{"a/b/c", "aaa", "a"}));
  // Replaced text is not scanned again, otherwise "a" to "aa" would never finish. "aaa" has three
  // matches and becomes six letters.
  t.replaceSubstring("a", "aa");
  EXPECT_EQ(textsOf(t), (Texts{"aa/b/c", "aaaaaa", "aa"}));
  // A null replacement deletes the matches: "aaaaaa" loses three pairs and ends up empty.
  t.replaceSubstring("aa", nullptr);
  EXPECT_EQ(textsOf(t), (Texts{"/b/c", "", ""}));
  // renameString compares whole texts. An empty old text is ignored, so the two empty entries do
  // not become "x".
  t.renameString("", "x").renameString("/b/c", "Q");
  EXPECT_EQ(textsOf(t), (Texts{"Q", "", ""}));

  StringTable<32> u = tableOf<32>({"hello world", "abc"});
  // The sets pair up by position, 'l' with 'L' and 'o' with '0'. With sets of different length
  // there is no such pairing, and the second call leaves "abc" as it is.
  u.translateChars("lo", "L0").translateChars("ab", "x");  // unequal sets: nothing
  EXPECT_EQ(textsOf(u), (Texts{"heLL0 w0rLd", "abc"}));
  u.deleteChars("L").deleteChars("");
  EXPECT_EQ(textsOf(u), (Texts{"he0 w0rd", "abc"}));
  // Both steps run in one call: '0' turns into 'o' and the blank is deleted, so "he0 w0rd" becomes
  // "heoword".
  u.translateAndDeleteChars("0", "o", " ");
  EXPECT_EQ(textsOf(u), (Texts{"heoword", "abc"}));
}

// ---- Finds, filters, queries --------------------------------------------------

TEST(StringTableTest, FindStringAndFindSubstring) {
  StringTable<64> t = tableOf<64>({"Dogs", "dogs", "running fast", "cat"});
  // The first match wins: ignoring case, "dogs" already fits "Dogs" at 0, while the exact search
  // goes on to 1. Stemming brings "cats" down to "cat" at 3. A miss, an empty text and null share
  // the result -1, so a caller cannot tell them apart.
  struct Case {
    const char* text;
    bool caseSensitive, stemmed;
    int index;
  } finds[] = {
      {"dogs", false, false, 0}, {"dogs", true, false, 1}, {"DOGS", true, false, -1},   {"dog", false, true, 0},
      {"cats", false, true, 3},  {"", false, false, -1},   {nullptr, false, false, -1}, {"bird", false, false, -1},
  };
  for (const Case& c : finds) {
    EXPECT_EQ(t.findString(c.text, c.caseSensitive, c.stemmed), c.index) << (c.text ? c.text : "null");
  }
  EXPECT_EQ(t.findSubstring("ogs", false), 0);
  // The second argument is stemming, not case. Unlike findString, this search has no switch for
  // ignoring case.
  EXPECT_EQ(t.findSubstring("OGS", false), -1);  // exact
  EXPECT_EQ(t.findSubstring("fast", false), 2);
  EXPECT_EQ(t.findSubstring("cats", true), 3);
  EXPECT_EQ(StringTable<64>().findString("a", false, false), -1);
}

TEST(StringTableTest, FilterByStringModes) {
  const Texts texts{"ABc", "ab", "cab", "Abc", "xyz"};
  // Judged by the results, 5 keeps texts that start with the pattern and 2 those that contain it,
  // both ignoring case; 0 compares whole texts ignoring case and 1 compares them exactly. So "cab"
  // passes for "AB" in mode 2 but not for "ab" in mode 5.
  struct Case {
    const char* pattern;
    int mode;
    bool stemmed, invert;
    Texts kept;
  } cases[] = {
      {"ab", 5, false, false, {"ABc", "ab", "Abc"}},
      {"ab", 5, false, true, {"cab", "xyz"}},
      {"abc", 0, false, false, {"ABc", "Abc"}},
      {"abc", 7, false, false, {"ABc", "Abc"}},  // other modes: as 0
      {"ABc", 1, false, false, {"ABc"}},
      {"AB", 2, false, false, {"ABc", "ab", "cab", "Abc"}},
      {"", 2, false, false, texts},  // an empty pattern changes nothing
  };
  for (const Case& c : cases) {
    StringTable<32> t = tableOf<32>(texts);
    t.filterByString(c.pattern, c.mode, c.stemmed, c.invert);
    EXPECT_EQ(textsOf(t), c.kept) << c.pattern << " mode " << c.mode << " invert " << c.invert;
  }
  StringTable<32> t = tableOf<32>(texts);
  // The same test as filterByString with the result turned round: "ABc" and "Abc" equal "abc" when
  // case is ignored, so they go. The next call works on the three texts that are left.
  t.removeByString("abc", 0, false, false);
  EXPECT_EQ(textsOf(t), (Texts{"ab", "cab", "xyz"}));
  t.keepByString("ab", 2, false, false);
  EXPECT_EQ(textsOf(t), (Texts{"ab", "cab"}));

  StringTable<32> stems = tableOf<32>({"connection", "connected", "connect", "cone"});
  // Mode 1 is exact, yet the capitals match here, since with stemming it is the stems that are
  // compared. "cone" looks alike but has another stem and is dropped.
  stems.filterByString("CONNECTING", 1, true, false);
  EXPECT_EQ(textsOf(stems), (Texts{"connection", "connected", "connect"}));
}

TEST(StringTableTest, FilteringCompactsInPlaceAndKeepsIds) {
  StringTable<32> t = tableOf<32>({"a", "b", "a", "c"}, 10);
  // The flag inverts the choice: false keeps the equal texts, true below drops them. Case is
  // ignored, so "A" finds both entries "a" with their ids 10 and 12.
  t.keepEqual("A", false);
  EXPECT_EQ(idsOf(t), (std::vector<int>{10, 12}));
  // The kept tuples move forward within the same memory: length() falls to 2 while the capacity
  // stays 4.
  EXPECT_EQ(t.capacity(), 4);
  StringTable<32> u = tableOf<32>({"a", "b", "a", "c"}, 10);
  u.keepEqual("a", true);
  EXPECT_EQ(idsOf(u), (std::vector<int>{11, 13}));
}

TEST(StringTableTest, QueryByTextGivesTheMatchingIds) {
  StringTable<32> t = tableOf<32>({"Cat", "cat", "", "concat"}, 20);
  // An empty query is a real query here: it equals the empty text with id 22 in modes 0 and 1, and
  // in mode 2 it is contained in every text. Inverting mode 1 for "cat" leaves the other three
  // ids.
  struct Case {
    const char* query;
    int mode, invert;
    std::vector<int> ids;
  } cases[] = {
      {"cat", 0, 0, {20, 21}}, {"cat", 1, 0, {21}},          {"cat", 2, 0, {20, 21, 23}},
      {"cat", 5, 0, {20, 21}}, {"cat", 1, 1, {20, 22, 23}},  {"", 0, 0, {22}},
      {"", 1, 0, {22}},        {"", 2, 0, {20, 21, 22, 23}},
  };
  for (const Case& c : cases) {
    IdTable ids = t.queryByText(c.query, c.mode, 0, c.invert);
    EXPECT_EQ(idsOf(ids), c.ids) << c.query << " mode " << c.mode;
    EXPECT_EQ(ids.header.secondCount, 0);
  }
  // Null, in contrast to an empty query, gives no ids at all.
  EXPECT_EQ(t.queryByText(nullptr, 0, 0, 0).length(), 0);
  EXPECT_EQ(t.queryByText("cats", 1, 1, 0).length(), 2);  // stemmed: cat, cat
}

TEST(StringTableTest, KeepListedUsesExactTexts) {
  StringTable<128> t = tableOf<128>({"a", "B", "c", ""});
  // The list may have another width than the table. Its "b" does not match "B", and its empty text
  // matches nothing: the empty entry is not kept by the first call below and not dropped by the
  // second.
  StringTable<16> list = tableOf<16>({"b", "a", ""});
  StringTable<128> kept = t;
  kept.keepListed(list, false);
  EXPECT_EQ(textsOf(kept), (Texts{"a"}));
  StringTable<128> dropped = t;
  dropped.keepListed(list, true);
  EXPECT_EQ(textsOf(dropped), (Texts{"B", "c", ""}));
  StringTable<16> empty;
  dropped = t;
  // An empty list means that there is no restriction, not that nothing is allowed: the table stays
  // whole with either value of the flag.
  dropped.keepListed(empty, false);
  EXPECT_EQ(textsOf(dropped), textsOf(t));
  dropped.keepListed(empty, true);
  EXPECT_EQ(textsOf(dropped), textsOf(t));
}

TEST(StringTableTest, KeepByDepthAndIndentByDepth) {
  StringTable<32> t = tableOf<32>({"a", "a/b", "a\\b", "a/b/c"});
  // Depth is the number of separators, with "/" and "\" counting alike, and both bounds are
  // included. "a" has depth 0 and "a/b/c" depth 2, so they fall outside 1 to 1.
  t.keepByDepth(1, 1);
  EXPECT_EQ(textsOf(t), (Texts{"a/b", "a\\b"}));

  StringTable<32> u = tableOf<32>({"/a/b/c/", "top", "/x/"});
  // Separators at the ends are stripped before counting. "/a/b/c/" becomes "a/b/c" with two left,
  // so its last part gets two indents: "....c". "/x/" has none left and is not indented.
  u.indentByDepth("/", "..");
  EXPECT_EQ(textsOf(u), (Texts{"....c", "top", "x"}));
  StringTable<32> v = tableOf<32>({"a/b"});
  v.indentByDepth("/", nullptr);
  EXPECT_EQ(textsOf(v), (Texts{"b"}));
}

TEST(StringTableTest, DuplicatesAndFrequentStrings) {
  StringTable<32> t = tableOf<32>({"cat", "Cat", "dog", "cat"});
  t.removeDuplicateStrings(0);
  Texts texts = textsOf(t);
  // The order after removing duplicates is not promised here, so the copy is sorted before the
  // comparison. Capitals come first in byte order.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (Texts{"Cat", "cat", "dog"}));

  StringTable<32> f = tableOf<32>({"cat", "dog", "Cat", "emu", "emu", "emu"});
  // Ignoring case, "cat" and "Cat" form one group of two, which just reaches the minimum; "dog"
  // with one entry is dropped. The survivors come out sorted.
  f.keepFrequentStrings(2, false);
  texts = textsOf(f);
  // Stops the test here if the count is wrong, because the lines below index into the vector and
  // would read past its end.
  ASSERT_EQ(texts.size(), 5u);
  // Which of "Cat" and "cat" comes first is left open, so both places are compared ignoring case.
  EXPECT_EQ(compareTextIgnoringCase(texts[0].c_str(), "cat"), 0);
  EXPECT_EQ(compareTextIgnoringCase(texts[1].c_str(), "cat"), 0);
  EXPECT_EQ(Texts(texts.begin() + 2, texts.end()), (Texts{"emu", "emu", "emu"}));

  // Exactly equal texts form one run even when other case forms sort among them.
  StringTable<32> exact = tableOf<32>({"cat", "Cat", "cat", "CAT", "cat"});
  exact.keepFrequentStrings(2, true);
  EXPECT_EQ(textsOf(exact), (Texts{"cat", "cat", "cat"}));

  StringTable<32> g = tableOf<32>({"b", "a", "b"});
  g.keepFrequentStrings(3, true);
  EXPECT_EQ(g.length(), 0);
  StringTable<32> h = tableOf<32>({"b", "a"});
  // A minimum of 1 drops nothing, but the table is still sorted by the call.
  h.keepFrequentStrings(1, true);
  EXPECT_EQ(textsOf(h), (Texts{"a", "b"}));
}

// Ignoring case puts "C" after "b"; by plain byte values it would come first, since capitals lie
// below small letters.
TEST(StringTableTest, SortByStringIgnoresCase) {
  StringTable<32> t = tableOf<32>({"b", "C", "a", "_"});
  t.sortByString(false);
  // '_' (95) sorts after the folded letters' upper-case forms but before 'a'.
  EXPECT_EQ(textsOf(t), (Texts{"_", "a", "b", "C"}));
  t.sortByString(true);
  EXPECT_EQ(textsOf(t), (Texts{"C", "b", "a", "_"}));
}

TEST(StringTableTest, RemoveMatchingPathsDropsOverlappingEntries) {
  StringTable<768> t = tableOf<768>({"photos/2008/a.jpg", "photos/2009/b.jpg", "music/x.mp3", "PHOTOS/2008"});
  // The separators and the one at the end differ from the table's spelling on purpose. They must
  // be levelled, and case ignored, for "PHOTOS/2008" to count as equal.
  StringTable<768> paths = tableOf<768>({"photos\\2008\\"});
  t.removeMatchingPaths(paths);
  // a.jpg is inside; 2009/b.jpg shares the folder "photos"; the last is equal.
  EXPECT_EQ(textsOf(t), (Texts{"music/x.mp3"}));
}

TEST(StringTableTest, MapsTakeTheLastEntryOfARepeatedKey) {
  StringTable<768> t = tableOf<768>({"a/b/x.jpg", "c/x.png", "a/b/y.jpg", "c/x.png"}, 10);
  std::map<std::string, int> byText;
  byText["stale"] = 1;
  // With false the map's values are positions in the table, with true they are ids: "c/x.png" is
  // last seen at position 3, so it gives 3 here and 13 below. The "stale" entry shows that the map
  // is cleared first.
  t.toStringIdMap(byText, false);
  EXPECT_EQ(byText, (std::map<std::string, int>{{"a/b/x.jpg", 0}, {"a/b/y.jpg", 2}, {"c/x.png", 3}}));
  t.toStringIdMap(byText, true);
  EXPECT_EQ(byText["c/x.png"], 13);

  std::map<int, std::string> byId;
  t.toIdStringMap(byId, true);
  // Keyed by id, the repeated text loses nothing: the four ids differ, so four entries remain.
  EXPECT_EQ(byId.size(), 4u);
  EXPECT_EQ(byId[12], "a/b/y.jpg");

  std::map<std::string, int> dirs, names, bases;
  t.toDirectoryIdMap(dirs, false);
  t.toFileNameIdMap(names, false);
  t.toBaseNameIdMap(bases, false);
  EXPECT_EQ(dirs, (std::map<std::string, int>{{"a/b", 2}, {"c", 3}}));
  EXPECT_EQ(names, (std::map<std::string, int>{{"x.jpg", 0}, {"x.png", 3}, {"y.jpg", 2}}));
  // Without the extension "x.jpg" and "x.png" fall together, and the last entry, at position 3,
  // wins.
  EXPECT_EQ(bases, (std::map<std::string, int>{{"x", 3}, {"y", 2}}));
}

// ---- Group files -------------------------------------------------------------------

TEST(StringTableTest, SaveStringGroupsWritesOneFilePerRunOfEqualTexts) {
  ScratchFolder dir;
  StringTable<32> t = tableOf<32>({"a", "b", "a"});
  // Unsorted: the group a is written twice, the second file replacing the first.
  EXPECT_EQ(t.saveStringGroups(dir.path().c_str(), false, 0, "_", false), 1);
  StringTable<32> a(dir.file("a.tdb").c_str(), 1, 3);
  EXPECT_EQ(idsOf(a), (std::vector<int>{2}));

  StringTable<32> sorted = tableOf<32>({"b", "A", "a"});
  // Sorting brings "A" and "a" together, and they form one group since case is ignored. The 1
  // selects binary files ending in ".bdb", the 0 above text files ending in ".tdb".
  EXPECT_EQ(sorted.saveStringGroups(dir.path().c_str(), true, 1, "_", false), 2);
  StringTable<32> group(dir.file("A.bdb").c_str(), 1, 3);
  // The file is named after one member of the group, and which of "A" and "a" that is depends on
  // the order of equal texts, so the other name is tried too.
  if (group.length() == 0) group.load(dir.file("a.bdb").c_str(), 1, 3);
  EXPECT_EQ(group.length(), 2);
  EXPECT_TRUE(std::filesystem::exists(dir.file("b.bdb")));
  EXPECT_EQ(StringTable<32>().saveStringGroups(dir.path().c_str(), true, 1, "_", false), 0);
}

TEST(StringTableTest, SaveStringGroupsSubfoldersAndHostileTexts) {
  ScratchFolder dir;
  StringTable<128> t = tableOf<128>({"ab_cd", "plain", "../../escape", "x/y", ".hidden"});
  // With subfolders on, the text is split at the marker: "ab_cd" goes into "ab/c", the part before
  // it and one character after it. The marker is sought in the text as it was, before characters
  // are replaced; otherwise "x/y", turned into "x_y", would be split as well.
  t.saveStringGroups(dir.path().c_str(), false, 0, "_", true);
  EXPECT_TRUE(std::filesystem::exists(dir.file("ab/c/ab_cd.tdb")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("plain/plain.tdb")));
  // Texts that would climb out of the folder or into hidden names stay inside.
  EXPECT_TRUE(std::filesystem::exists(dir.file("_._.._escape/_._.._escape.tdb")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("x_y/x_y.tdb")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("_hidden/_hidden.tdb")));
  // Five texts must give exactly five files; a text that overwrote another or left the folder
  // would lower the count.
  size_t files = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 5u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()).parent_path() / "escape.tdb"));
}

TEST(StringTableTest, SafeFileComponentAndPathIsUnder) {
  // Separators and control characters such as a tab become "_", and so does a dot at the start.
  // Dots further on stay, as in "a..b". Empty and null give "_", so there is always a name to use.
  struct Case {
    const char* text;
    const char* safe;
  } cases[] = {
      {"sky", "sky"},      {"DUP-000001", "DUP-000001"}, {"..", "_."}, {".", "_"},
      {"a/b\\c", "a_b_c"}, {"tab\there", "tab_here"},    {"", "_"},    {nullptr, "_"},
      {"a..b", "a..b"},
  };
  for (const Case& c : cases) EXPECT_EQ(safeFileComponent(c.text), c.safe) << (c.text ? c.text : "null");
  EXPECT_TRUE(pathIsUnder("/r/a/b.tdb", "/r"));
  EXPECT_TRUE(pathIsUnder("/r/a/b.tdb", "/r/"));
  // Read as plain characters this path does begin with "/r/", but the ".." leads out again, so a
  // comparison of prefixes is not enough.
  EXPECT_FALSE(pathIsUnder("/r/../b.tdb", "/r"));
  // The root must end at a folder border: "/rx" shares its characters with "/r" but is a sibling.
  EXPECT_FALSE(pathIsUnder("/rx/b.tdb", "/r"));
  // The folder itself does not count as being under itself.
  EXPECT_FALSE(pathIsUnder("/r", "/r"));
  EXPECT_FALSE(pathIsUnder("", "/r"));
}

TEST(StringTableTest, DerivedTablesReachTheirTuplesThroughTheBase) {
  // A table of any width serves where "a string table" is asked for.
  StringTable<768> paths = tableOf<768>({"x"});
  StringTable<16> narrow = tableOf<16>({"x", "y"});
  StringTableBase& base = narrow;
  // The list is 768 wide and the table 16, and the edit is made through the base reference. It
  // must reach the tuples of the derived object, as the check on narrow shows.
  base.keepListed(paths, true);
  EXPECT_EQ(textsOf(narrow), (Texts{"y"}));
}

// ---- Independent layout check ------------------------------------------------------

template <int N>
std::string stringTableFixture(const ScratchFolder& dir) {
  const std::string path = dir.file("s" + std::to_string(N) + ".bdb");
  // The third text is longer than the field for whatever N is used, so each width has one record
  // that fills its field to the last usable byte.
  const Texts texts{"a", "two words", std::string(N + 5, 'w')};
  tableOf<N>(texts, 3).save(path.c_str(), 1);
  std::vector<std::string> records;
  for (size_t i = 0; i < texts.size(); ++i) {
    // The expected text is cut here with substr and not read back from the table, so the file is
    // checked against a value that the table code did not produce. The ids run from 3, as passed
    // to tableOf.
    records.push_back(std::to_string(3 + i) + ", " + jsonText(texts[i].substr(0, N - 1)));
  }
  return tableEntry(path, stringTableTypeName(N), 0, records);
}

TEST(StringTableLayoutTest, PythonStructReadsEveryRecordLayout) {
  ScratchFolder dir;
  std::vector<std::string> entries{stringTableFixture<16>(dir),  stringTableFixture<32>(dir),
                                   stringTableFixture<64>(dir),  stringTableFixture<128>(dir),
                                   stringTableFixture<768>(dir), stringTableFixture<1024>(dir)};

  LabelTable labels(2);
  // 0.75 and -2.5 have exact binary forms, so the decimal texts in the manifest can match the
  // stored floats without rounding.
  labels.setEntry(0, 12, "dog", 0.75f);
  labels.setEntry(1, -1, "person@face", -2.5f);
  // Set by hand to a value other than 0, and expected again as the 4 in the manifest entry, so a
  // reader that skipped this header field would be noticed.
  labels.header.secondCount = 4;
  labels.save(dir.file("labels.bdb").c_str(), 1);
  entries.push_back(
      tableEntry(dir.file("labels.bdb"), "LabelTable", 4, {"12, \"dog\", 0.75", "-1, \"person@face\", -2.5"}));

  const std::string digest = "0123456789ABCDEF0123456789abcdef";
  HashTable hashes(0);
  hashes.resize(2, 0);
  hashes.setEntry(0, 7, "photos/a.jpg");
  // Only the first entry gets a digest. The second keeps its untouched field, which must be saved
  // as zeros.
  hashes.setDigestAt(0, digest.c_str());
  hashes.setEntry(1, 8, "photos/b.jpg");
  hashes.save(dir.file("hashes.bdb").c_str(), 1);
  std::string withDigest = "7, \"photos/a.jpg\"";
  std::string without = "8, \"photos/b.jpg\"";
  // The manifest lists the digest byte by byte as numbers, so the character '0' appears as 48. Its
  // 32 characters are stored as they are, with capitals and small letters kept apart.
  for (char c : digest) withDigest += ", " + std::to_string(static_cast<int>(c));
  for (size_t i = 0; i < digest.size(); ++i) without += ", 0";
  entries.push_back(tableEntry(dir.file("hashes.bdb"), "HashTable", 0, {withDigest, without}));

  writeFile(dir.file("manifest.json"), manifestOf(entries));
  // The count is the six widths, the label table and the hash table. Adding an entry above means
  // raising it.
  expectLayoutsMatch(dir.file("manifest.json"), 8);
}

}  // namespace
}  // namespace orlix
