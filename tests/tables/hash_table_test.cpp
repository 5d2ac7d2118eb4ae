// HashTable: the digest record and its forms, file digests (checked against
// md5sum), the digest operations and the path overlap test.
#include "tables/hash_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/file_name_table.h"
#include "tables/label_table.h"
#include "tests/tables/id_table_test_util.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;
using testing_tables::headerBytes;
using testing_tables::int32Bytes;

const std::string kX(32, '0');  // X < Y < Z in digest order
const std::string kY = "0123456789ABCDEF0123456789ABCDEF";
const std::string kZ(32, 'F');

// The digest md5sum prints for the file, in upper case.
std::string md5sumOf(const std::string& path) {
  // The tool prints the digest, blanks and then the path, so the first 32 characters are the
  // digest. Upper case is needed because the tables hold their digests that way and the tests
  // compare exact strings.
  std::string out;
  test::runPeer({"/usr/bin/md5sum", path}, &out);
  out = out.substr(0, 32);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Builds a table from path and digest pairs, with ids equal to the row indexes. An empty digest is
// handed over as null, which leaves the row without one; several tests rely on such rows.
HashTable hashTableOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  HashTable t;
  t.resize(static_cast<int>(entries.size()), 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    t.setEntry(static_cast<int>(i), static_cast<int>(i), entries[i].first.c_str());
    t.setDigestAt(static_cast<int>(i), entries[i].second.empty() ? nullptr : entries[i].second.c_str());
  }
  return t;
}

// The bound of 32 matters because a full digest fills all 32 characters, so the read must not
// depend on a terminator after them. A shorter digest ends at its first NUL.
std::string digestOf(const HashTuple* t) { return std::string(t->digest, strnlen(t->digest, 32)); }

std::vector<std::string> digestsOf(const HashTable& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.length(); ++i) out.push_back(digestOf(t.tupleAt(i)));
  return out;
}

std::vector<std::string> pathsOf(const HashTable& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.length(); ++i) out.push_back(t.stringAt(i));
  return out;
}

TEST(HashTableTest, BinaryRecordIsIdPathAndDigest) {
  ScratchFolder dir;
  // 804 bytes are 4 for the id, 768 for the path and 32 for the digest.
  HashTable t = hashTableOf({{"a/b.jpg", kY}, {"c.jpg", ""}});
  EXPECT_STREQ(t.typeName(), "HashTable");
  EXPECT_EQ(t.tupleRecordSize(), 804);
  const std::string path = dir.file("h.bdb");
  ASSERT_GT(t.save(path.c_str(), 3), 0);
  std::string expected = headerBytes("HashTable", 2);
  // The path is padded with NULs to its full 768 bytes, so "a/b.jpg" with 7 characters is followed
  // by 761 of them. In the next row the missing digest is stored as 32 NULs, which is what reads
  // back as empty.
  expected += int32Bytes({0}) + "a/b.jpg" + std::string(768 - 7, '\0') + kY;
  expected += int32Bytes({1}) + "c.jpg" + std::string(768 - 5, '\0') + std::string(32, '\0');
  EXPECT_EQ(readFile(path), expected);

  HashTable back(path.c_str(), 3);
  EXPECT_EQ(pathsOf(back), pathsOf(t));
  EXPECT_EQ(digestsOf(back), (std::vector<std::string>{kY, ""}));
}

TEST(HashTableTest, TextFormCarriesTheDigestAndANul) {
  HashTable t = hashTableOf({{"a b.jpg", kY}, {"c.jpg", ""}});
  std::ostringstream out;
  t.writeText(out);
  // The path ends at its # sign, so the blank in "a b.jpg" needs no replacement. A digest is
  // followed by one NUL before its # sign, while a missing digest writes neither. The NUL is
  // appended as a separate string because a literal converted to std::string would stop there.
  const std::string expected =
      "_QORCBR2001_ HashTable\n  0          2\n0 a b.jpg# " + kY + std::string(1, '\0') + "# \n1 c.jpg# # \n";
  EXPECT_EQ(out.str(), expected);

  std::istringstream in(out.str());
  HashTable back;
  back.readText(in);
  EXPECT_EQ(pathsOf(back), pathsOf(t));
  EXPECT_EQ(digestsOf(back), (std::vector<std::string>{kY, ""}));
}

TEST(HashTableTest, DamagedFilesGiveWhatCouldBeRead) {
  ScratchFolder dir;
  // The path takes 5 + 763 = 768 bytes after the 4-byte id, so the digest starts at offset 772.
  // Cutting at 772 + 10 therefore leaves ten digest characters, and cutting at 772 leaves a row
  // with an empty digest. The row count follows the records found, not the header: three announced
  // and one present gives one row.
  const std::string record = int32Bytes({4}) + "p.jpg" + std::string(763, '\0') + kX;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> digests;
  } cases[] = {
      {"digest cut short", headerBytes("HashTable", 1) + record.substr(0, 772 + 10), {kX.substr(0, 10)}},
      {"digest missing", headerBytes("HashTable", 1) + record.substr(0, 772), {""}},
      {"header announces more", headerBytes("HashTable", 3) + record, {kX}},
      {"bad magic", "_QORCBR2002_" + headerBytes("HashTable", 1).substr(12) + record, {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("d.bdb");
    writeFile(path, c.bytes);
    // Keeps whatever the loader reports about the damaged file out of the test output; the text
    // itself is not checked.
    testing::internal::CaptureStderr();
    HashTable t(path.c_str(), 3);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(digestsOf(t), c.digests) << c.what;
  }
}

TEST(HashTableTest, DigestsEqualMd5sumOfTheSameFiles) {
  ScratchFolder dir;
  std::string big(100000, '\0');
  // The pattern repeats every 251 bytes, which does not line up with power-of-two buffer sizes, so
  // a block that is skipped, repeated or read out of order changes the digest. The 16384-byte file
  // covers a length that is an exact multiple of MD5's 64-byte block, where the padding needs a
  // block of its own.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"one.txt", "a"}, {"block.bin", std::string(16384, 'z')}, {"big.bin", big}, {"text.txt", "hello world\n"}};
  StringTable<768> paths(static_cast<int>(files.size()), 0, 1);
  for (size_t i = 0; i < files.size(); ++i) {
    writeFile(dir.file(files[i].first), files[i].second);
    // Ids start at 10 so that they differ from the row indexes; a build that numbered the rows
    // itself would fail the id check below.
    paths.setEntry(static_cast<int>(i), static_cast<int>(10 + i), dir.file(files[i].first).c_str());
  }
  HashTable t;
  t.buildFromPaths(paths);
  ASSERT_EQ(t.length(), static_cast<int>(files.size()));
  for (int i = 0; i < t.length(); ++i) {
    EXPECT_EQ(t.idAt(i), 10 + i);
    EXPECT_EQ(digestOf(t.tupleAt(i)), md5sumOf(dir.file(files[static_cast<size_t>(i)].first)))
        << files[static_cast<size_t>(i)].first;
  }
}

TEST(HashTableTest, BuiltFromAFileTableTakesIdsPathsAndDigests) {
  ScratchFolder dir;
  writeFile(dir.file("a.jpg"), "picture bytes");
  FileNameTable files(3);
  files.setEntry(0, 40, dir.file("a.jpg").c_str());
  files.setEntry(1, 41, dir.file("gone.jpg").c_str());
  // This path does not exist on disk, so kY can only come from the name: the 32 characters after
  // "ihn-", here followed by an underscore. The missing file in row 1 has no such name, so its row
  // stays but gets no digest.
  files.setEntry(2, 42, ("x/ihn-" + kY + "_small.jpg").c_str());
  HashTable t(files);
  EXPECT_STREQ(t.header.name, "HashTable");
  EXPECT_EQ(testing_tables::idsOf(t), (std::vector<int>{40, 41, 42}));
  EXPECT_EQ(digestsOf(t), (std::vector<std::string>{md5sumOf(dir.file("a.jpg")), "", kY}));
}

TEST(HashTableTest, ComputeDigestCases) {
  ScratchFolder dir;
  writeFile(dir.file("empty.jpg"), "");
  std::filesystem::create_directory(dir.file("folder"));
  writeFile(dir.file("content.jpg"), "content");
  const std::string hashed = "ihn-" + kY + ".jpg";      // never read: it does not even exist
  const std::string notHashed = "ihn-" + kY + "x.jpg";  // the 37th character is x
  // The file gets the same bytes as content.jpg, so the expected digest shows that the content was
  // hashed and kY in the name was ignored. A digest in the name counts when the name ends after it
  // or goes on with a dot, as the two rows before show.
  writeFile(dir.file(notHashed), "content");
  struct Case {
    std::string path;
    int result;
    std::string digest;
  } cases[] = {
      {dir.file("empty.jpg"), 0, ""},
      {dir.file("folder"), 0, ""},
      {dir.file("missing.jpg"), 0, ""},
      {dir.file(hashed), 1, kY},
      {dir.file("ihn-" + kY), 1, kY},
      {dir.file(notHashed), 1, md5sumOf(dir.file("content.jpg"))},
      {dir.file("content.jpg"), 1, md5sumOf(dir.file("content.jpg"))},
  };
  for (const Case& c : cases) {
    HashTuple t;
    t.setString(c.path.c_str());
    // Starts from a digest that no case expects, so the rows with result 0 also prove that a
    // failed computation clears the old value instead of leaving it.
    t.setDigest(kZ.c_str());
    EXPECT_EQ(t.computeDigest(), c.result) << c.path;
    EXPECT_EQ(digestOf(&t), c.digest) << c.path;
  }
}

TEST(HashTableTest, DigestLookupsAndRemovals) {
  HashTable t = hashTableOf({{"a", kX}, {"b", kY}, {"c", ""}, {"d", kX}});
  EXPECT_EQ(t.indexOfDigest(kY.c_str()), 1);
  EXPECT_EQ(t.indexOfDigest(kZ.c_str()), -1);
  // An empty digest can be searched for as well and finds the first row without one, here "c" at
  // index 2.
  EXPECT_EQ(t.indexOfDigest(""), 2);
  t.clearDigestAt(1);
  t.setDigestAt(9, kZ.c_str());  // invalid index: nothing
  EXPECT_EQ(digestsOf(t), (std::vector<std::string>{kX, "", "", kX}));

  HashTable u = hashTableOf({{"a", kX}, {"b", kY}, {"c", ""}, {"d", kZ}});
  // Rows are dropped when their digest occurs in the other table, so "a" and "d" go. The row
  // without a digest stays until removeUnhashed is called, and an empty table of known digests
  // removes nothing.
  u.removeKnownDigests(hashTableOf({{"k", kZ}, {"l", kX}}));
  EXPECT_EQ(pathsOf(u), (std::vector<std::string>{"b", "c"}));
  u.removeKnownDigests(HashTable());
  EXPECT_EQ(u.length(), 2);
  u.removeUnhashed();
  EXPECT_EQ(pathsOf(u), (std::vector<std::string>{"b"}));
}

TEST(HashTableTest, RemoveAndKeepDuplicateDigests) {
  // The result comes back in digest order, not row order, with one row per value. Rows without a
  // digest count as equal to one another here, so "4" and "5" shrink to a single empty entry
  // placed first.
  HashTable t = hashTableOf({{"1", kY}, {"2", kX}, {"3", kY}, {"4", ""}, {"5", ""}});
  t.removeDuplicateDigests();
  EXPECT_EQ(digestsOf(t), (std::vector<std::string>{"", kX, kY}));

  // Keeps all rows of a digest that occurs more than once: X from rows 1 and 3, Y from rows 2 and
  // 5. Z occurs once and goes. Unlike in the removal above, the two rows without a digest are not
  // treated as duplicates and go too.
  HashTable u = hashTableOf({{"1", kX}, {"2", kY}, {"3", kX}, {"4", kZ}, {"5", kY}, {"6", ""}, {"7", ""}});
  u.keepDuplicateDigests();
  EXPECT_EQ(digestsOf(u), (std::vector<std::string>{kX, kX, kY, kY}));
  std::vector<std::string> paths = pathsOf(u);
  // Sorts the paths inside each pair, since the test does not fix the order of rows that share a
  // digest.
  std::sort(paths.begin(), paths.begin() + 2);
  std::sort(paths.begin() + 2, paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"1", "3", "2", "5"}));

  HashTable single = hashTableOf({{"1", kX}, {"2", kY}});
  single.keepDuplicateDigests();
  EXPECT_EQ(single.length(), 0);
}

TEST(HashTableTest, CopyingKeepsDigestsOnlyFromHashTables) {
  HashTable t = hashTableOf({{"a", kX}});
  // The cast selects the constructor that takes any IdTable; without it the ordinary copy
  // constructor would run and the type check would go untested.
  HashTable copy(static_cast<const IdTable&>(t));
  EXPECT_EQ(digestsOf(copy), (std::vector<std::string>{kX}));
  LabelTable labels(1);
  testing::internal::CaptureStderr();
  HashTable fromLabels(static_cast<const IdTable&>(labels));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fromLabels.length(), 0);
  // A count given to the constructor only sets the length in the header; no rows exist until the
  // table is resized or filled.
  HashTable announced(7);
  EXPECT_EQ(announced.header.length, 7);
  EXPECT_EQ(announced.length(), 0);
}

TEST(HashTableTest, PathsOverlap) {
  // Whole paths match regardless of case, slash direction and a trailing slash, as the first row
  // shows. A folder overlaps a file below it, while two files in one folder do not overlap. Files
  // in the sibling folders 2008 and 2009 do, and so do two sibling "(facet)" folders. A null or
  // empty path gives 0.
  struct Case {
    const char* a;
    const char* b;
    int overlap;
  } cases[] = {
      {"c:\\photos\\2008", "C:/Photos/2008/", 1},
      {"photos/2008", "photos/2008/img.jpg", 1},
      {"photos/2008/a.jpg", "photos/2008/b.jpg", 0},
      {"photos/2008/a.jpg", "photos/2009/b.jpg", 1},
      {"photos/x (facet)", "photos/y (facet)", 1},
      {"photos/x (facet)/a.jpg", "photos/x (facet)/b.jpg", 0},
      {"a/b", "c/d", 0},
      {"", "a", 0},
      {nullptr, "a", 0},
      {"a", nullptr, 0},
      {"Photos/2008", "photos/2008/img.jpg", 0},  // containment is exact
  };
  for (const Case& c : cases) {
    // The null checks are needed for the message, because streaming a null char pointer is
    // undefined.
    EXPECT_EQ(pathsOverlap(c.a, c.b), c.overlap) << (c.a ? c.a : "null") << " | " << (c.b ? c.b : "null");
  }
}

}  // namespace
}  // namespace orlix
