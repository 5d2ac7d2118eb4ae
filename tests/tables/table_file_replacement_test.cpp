// Every table writer changes a table file whole: the new file is written
// beside and renamed over the old one (a reader holding the old file keeps
// reading all of it), or the old file stays when its bytes are unchanged;
// the file is never opened for writing under its own name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/file_identity.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"
#include "tables/dist_table.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

using test::bytesOf;
using test::inodeOf;
using test::readFile;
using test::ScratchFolder;

// Sizes the table from the list before filling it, since setEntry addresses an existing row by its
// index. List order becomes row order: {{1, 0.5f}, {2, 0.25f}} puts id 1 in row 0 and id 2 in row
// 1.
DistTable distTable(std::initializer_list<std::pair<int, float>> entries) {
  DistTable table(static_cast<int>(entries.size()));
  int i = 0;
  for (const auto& [id, distance] : entries) table.setEntry(i++, id, distance);
  return table;
}

TEST(TableFileReplacement, EveryWriterReplacesTheFileWholeOrLeavesIt) {
  ScratchFolder dir;
  const DistTable small = distTable({{1, 0.5f}, {2, 0.25f}});
  const DistTable other = distTable({{7, 1.0f}});
  const std::string source = dir.file("source.bdb");
  // The two source files are made once, before the loop, for the append cases to read. They stay
  // in the folder, so the directory check at the end of each case has to list them too.
  ASSERT_GT(other.saveBinary(source.c_str(), "wb", 0), 0);
  const std::string sourceText = dir.file("source.tdb");
  ASSERT_EQ(other.saveText(sourceText.c_str()), 1);
  struct Case {
    const char* what;
    const char* name;
    std::function<int(const std::string&)> write;
    bool unchanged;  // writes the bytes the file holds already
  } cases[] = {
      {"binary", "t.bdb", [&](const std::string& p) { return other.saveBinary(p.c_str(), "wb", 0); }, false},
      {"binary, same bytes", "t.bdb", [&](const std::string& p) { return small.saveBinary(p.c_str(), "wb", 0); },
       true},
      {"binary appended", "t.bdb", [&](const std::string& p) { return other.saveBinary(p.c_str(), "wb", 1); },
       false},
      {"binary range", "t.bdb", [&](const std::string& p) { return small.saveBinaryRange(p.c_str(), 1, 1, "wb"); },
       false},
      {"binary header", "t.bdb", [&](const std::string& p) { return other.saveHeaderBinary(p.c_str(), "r+b"); },
       false},
      {"text", "t.tdb", [&](const std::string& p) { return other.saveText(p.c_str()); }, false},
      {"text, same bytes", "t.tdb", [&](const std::string& p) { return small.saveText(p.c_str()); }, true},
      {"text range", "t.tdb", [&](const std::string& p) { return small.saveTextRange(p.c_str(), 0, 1); }, false},
      {"text header", "t.tdb", [&](const std::string& p) { return other.saveHeaderText(p.c_str()); }, false},
      {"binary file appended", "t.bdb",
       [&](const std::string& p) {
         int offset = 0;
         DistTable kind;
         return kind.appendBinaryFile(source.c_str(), p.c_str(), offset);
       },
       false},
      {"text file appended", "t.tdb",
       [&](const std::string& p) {
         int offset = 0;
         DistTable kind;
         return kind.appendTextFile(sourceText.c_str(), p.c_str(), offset);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file(c.name);
    // Each case starts from a fresh copy of small, because the previous case's file is unlinked at
    // the end of the loop. The "same bytes" cases depend on this: they write small again.
    ASSERT_GT(small.save(path.c_str(), 3), 0);
    const std::string before = readFile(path);
    const ino_t inode = inodeOf(path);
    // Opened before the write, this descriptor stays on the old file even after a rename. It also
    // keeps the old inode in use while the new file is made, so the inode comparison below can't
    // be fooled by a reused number.
    const int reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    EXPECT_GT(c.write(path), 0);
    EXPECT_EQ(bytesOf(reader), before);
    ::close(reader);
    // Each check compares two truths: the inode and the bytes must both stay for an unchanged
    // write, and both must differ for the others.
    EXPECT_EQ(inodeOf(path) == inode, c.unchanged);
    EXPECT_EQ(readFile(path) == before, c.unchanged);
    std::vector<std::string> names;
    ASSERT_TRUE(listDirectory(dir.path().c_str(), "", &names));
    // The expected names stand in sorted order, so the check relies on listDirectory giving them
    // that way.
    EXPECT_EQ(names, (std::vector<std::string>{"source.bdb", "source.tdb", c.name})) << "no temporary file is left";
    ::unlink(path.c_str());
  }
}

// A write that fails (here at the file size limit, as on a full disk)
// leaves the old file as it was, and no temporary file.
TEST(TableFileReplacement, AFailedWriteLeavesTheOldFile) {
  ScratchFolder dir;
  const std::string path = dir.file("list.bdb");
  const DistTable old = distTable({{1, 0.5f}});
  ASSERT_GT(old.saveBinary(path.c_str(), "wb", 0), 0);
  const std::string before = readFile(path);
  DistTable large(20000);
  for (int i = 0; i < large.length(); ++i) large.setEntry(i, i, 1.0f);
  // With 20000 rows and a header, even one byte a row would exceed 20000 bytes, so both forms run
  // into the limit. The optional lets the limit end before the scope does.
  std::optional<test::FileSizeLimit> limit(std::in_place, 20000);
  ASSERT_TRUE(limit->set());
  ::testing::internal::CaptureStderr();
  const int binary = large.saveBinary(path.c_str(), "wb", 0);
  const int text = large.saveText(path.c_str());
  ::testing::internal::GetCapturedStderr();
  // The limit is dropped before the checks, so it covers only the two saves.
  limit.reset();
  EXPECT_EQ(binary, 0);
  EXPECT_EQ(text, 0);
  // The sizes are compared first for a short failure message; the contents go through EXPECT_TRUE,
  // which doesn't print the binary bytes.
  EXPECT_EQ(readFile(path).size(), before.size());
  EXPECT_TRUE(readFile(path) == before);
  std::vector<std::string> names;
  ASSERT_TRUE(listDirectory(dir.path().c_str(), "", &names));
  EXPECT_EQ(names, std::vector<std::string>{"list.bdb"});
}

}  // namespace
}  // namespace orlix
