// The built full-text search command run as the search program runs it: in
// a catalog's CGI folder, with the quoted query and the result path as its
// two arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/dist_list.h"
#include "support/test_support.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(ORLIX_BIN_DIR) + "/textsearch";

TEST(TextsearchProcess, WritesTheResultListOfAQuotedQueryInTheWorkingFolder) {
  test::ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  fs::create_directories(scratch / "db");
  fs::create_directories(scratch / "lists");
  LabelTable files(3);
  files.setEntry(0, 0, "/pics/harbour/boats.jpg", 1.0f);
  files.setEntry(1, 1, "/pics/<b>odd</b>.jpg", 1.0f);
  files.setEntry(2, 2, "/pics/harbour/cranes.jpg", 1.0f);
  ASSERT_NE(files.save((scratch / "db/files_2.bdb").c_str(), 1), 0);

  test::WorkingDirectory here(scratch.path());
  std::string output;
  // The query arrives with a double quote on each side; shell characters
  // are plain text to a program started from an argument vector.
  ASSERT_EQ(test::runPeer({kProgram, "\"Harbour boats; rm -rf /\"", "lists/17.bdb"}, &output, {},
                          OutputCapture::kStdoutAndStderr),
            0)
      << output;
  EXPECT_EQ(output, "");
  const DistTable result("lists/17.bdb", 1, 1);
  // Three words, harbour, boat and rm; "-rf" leaves out what holds rf.
  EXPECT_EQ(test::entriesOf(result), (test::DistEntries{{0, 1.0f - 2.0f / 3.0f}, {2, 1.0f - 1.0f / 3.0f}}));

  // Only an excluded word: every other item.
  ASSERT_EQ(test::runPeer({kProgram, "\"-boats\"", "lists/19.bdb"}, &output, {}, OutputCapture::kStdoutAndStderr),
            0);
  EXPECT_EQ(test::entriesOf(DistTable("lists/19.bdb", 1, 1)), (test::DistEntries{{1, 0.0f}, {2, 0.0f}}));

  ASSERT_EQ(test::runPeer({kProgram, "\"odd\"", "lists/18.bdb"}, &output, {}, OutputCapture::kStdoutAndStderr), 0);
  EXPECT_EQ(test::entriesOf(DistTable("lists/18.bdb", 1, 1)), (test::DistEntries{{1, 0.0f}}));
}

TEST(TextsearchProcess, AWrongArgumentCountIsAUsageError) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {kProgram}, {kProgram, "\"x\""}, {kProgram, "\"x\"", "a", "b"}, {kProgram, "\"x\"", ""}}) {
    std::string output;
    EXPECT_EQ(test::runPeer(args, &output, {}, OutputCapture::kStdoutAndStderr), 2);
    EXPECT_EQ(output, "usage: textsearch QUERY OUTPUT\n");
  }
}

}  // namespace
}  // namespace orlix
