/*
 * Reads scratch files through one WholeFileReader and compares size, bytes and, for the kept
 * buffer, the pointer after each call. The reader is reused on purpose: smaller and empty files
 * must fit the buffer the large one made, and a refused path must leave the reader able to read
 * the next file.
 */
#include "platform/whole_file_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace orlix {
namespace {

std::string bytesOf(const WholeFileReader& reader) {
  // The size is passed along because the bytes may hold NULs, which would end a C string early.
  return std::string(reinterpret_cast<const char*>(reader.data()), reader.size());
}

TEST(WholeFileReader, ReadsEachFileWholeIntoOneKeptBuffer) {
  test::ScratchFolder dir;
  std::string large(300000, '\0');
  // i * 7 alone repeats every 256 bytes. The i / 251 term adds 16 or 17 over 4096 bytes, so a
  // block of that size read twice or out of place shows.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  test::writeFile(dir.file("large.bin"), large);
  test::writeFile(dir.file("small.bin"), std::string("ab\0c", 4));
  test::writeFile(dir.file("empty.bin"), "");

  WholeFileReader reader;
  ASSERT_TRUE(reader.read(dir.file("large.bin").c_str()));
  EXPECT_EQ(bytesOf(reader), large);
  const unsigned char* buffer = reader.data();
  ASSERT_TRUE(reader.read(dir.file("small.bin").c_str()));
  EXPECT_EQ(bytesOf(reader), std::string("ab\0c", 4));
  EXPECT_EQ(reader.data(), buffer);  // no new memory for a smaller file
  ASSERT_TRUE(reader.read(dir.file("empty.bin").c_str()));
  EXPECT_EQ(reader.size(), 0u);
  ASSERT_TRUE(reader.read(dir.file("large.bin").c_str()));
  EXPECT_EQ(reader.data(), buffer);
  EXPECT_EQ(bytesOf(reader), large);
}

TEST(WholeFileReader, RefusesWhatIsNoReadableRegularFile) {
  test::ScratchFolder dir;
  test::writeFile(dir.file("some.bin"), "abc");
  WholeFileReader reader;
  for (const std::string& path : {dir.file("missing.bin"), dir.path(), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(reader.read(path.c_str()));
    EXPECT_EQ(reader.size(), 0u);
  }
  EXPECT_FALSE(reader.read(nullptr));
  EXPECT_TRUE(reader.read(dir.file("some.bin").c_str()));
  EXPECT_EQ(bytesOf(reader), "abc");
}

}  // namespace
}  // namespace orlix
