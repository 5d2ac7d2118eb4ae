/*
 * Writes a file of known bytes and reads ranges of it at chosen offsets. A read succeeds only when
 * the whole range lies inside the file, and a file that did not open refuses reads too.
 */
#include "platform/read_only_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace orlix {
namespace {

TEST(ReadOnlyFile, ReadsExactlyTheBytesAskedForAtAnyOffset) {
  test::ScratchFolder dir;
  std::string bytes(10000, '\0');
  // i * 13 alone repeats every 256 bytes; the i / 97 term shifts the pattern, so a read from an
  // offset wrong by 256 shows up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 97);
  test::writeFile(dir.file("table.bdb"), bytes);
  const ReadOnlyFile file(dir.file("table.bdb").c_str());
  ASSERT_TRUE(file.isOpen());
  struct Case {
    int64_t offset;
    size_t size;
    bool read;
  };
  const Case cases[] = {
      {0, 56, true},            // a header
      {56, 2312, true},         // two records after it
      {9000, 1000, true},       // up to the end exactly
      {9000, 1001, false},      // one byte past it
      {10000, 1, false},        // at the end
      {20000, 10, false},       // far past it
      {-1, 10, false},          // before the start
      {5000, 0, true},          // nothing
  };
  for (const Case& c : cases) {
    // The filler makes a read that reports success without filling the buffer fail the comparison.
    std::string got(c.size, '\x7f');
    EXPECT_EQ(file.readExactlyAt(got.data(), c.size, c.offset), c.read) << c.offset << "+" << c.size;
    if (c.read) EXPECT_EQ(got, bytes.substr(static_cast<size_t>(c.offset), c.size)) << c.offset;
  }
}

TEST(ReadOnlyFile, AMissingFileOrNoPathOpensNothing) {
  test::ScratchFolder dir;
  for (const char* path : {"", "missing.bdb"}) {
    // The empty path is passed bare, since joined to the folder it would no longer be empty.
    const ReadOnlyFile file(*path == '\0' ? path : dir.file(path).c_str());
    EXPECT_FALSE(file.isOpen()) << path;
    char byte = 0;
    EXPECT_FALSE(file.readExactlyAt(&byte, 1, 0)) << path;
  }
  const ReadOnlyFile none(nullptr);
  EXPECT_FALSE(none.isOpen());
}

}  // namespace
}  // namespace orlix
