// The built question-rewriting command run as the search program runs it:
// in a catalog's CGI folder, with the question and the question file as its
// two arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(ORLIX_BIN_DIR) + "/qasearch";

TEST(QasearchProcess, WritesTheCatalogsWordsOfTheQuestionInTheWorkingFolder) {
  test::ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  fs::create_directories(scratch / "db/labels");
  fs::create_directories(scratch / "lists");
  LabelTable index(2);
  index.setEntry(0, 0, "Classifiers@sunset", 3.0f);
  index.setEntry(1, 1, "Folder@harbour", 5.0f);
  ASSERT_EQ(index.saveText((scratch / "db/labels/labellist.tdb").c_str()), 1);

  test::WorkingDirectory here(scratch.path());
  std::string output;
  ASSERT_EQ(test::runPeer({kProgram, "Any sunset over the harbour; $(rm -rf /)?", "lists/17.qry"}, &output, {},
                          OutputCapture::kStdoutAndStderr),
            0)
      << output;
  EXPECT_EQ(output, "");
  // "-rf" is an excluded word, kept for the search as the full-text command
  // reads it.
  EXPECT_EQ(test::readFile("lists/17.qry"), "sunset harbour -rf\n");
}

// An excluded word stays excluded, also when a label of the catalog knows it.
TEST(QasearchProcess, KeepsTheExcludedWordsOfTheQuestion) {
  test::ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  fs::create_directories(scratch / "db/labels");
  LabelTable index(1);
  index.setEntry(0, 0, "Folders@Autumn", 3.0f);
  ASSERT_EQ(index.saveText((scratch / "db/labels/labellist.tdb").c_str()), 1);
  test::WorkingDirectory here(scratch.path());
  for (const char* question : {"screenshot not autumn?", "screenshot -autumn?"}) {
    std::string output;
    ASSERT_EQ(test::runPeer({kProgram, question, "q.qry"}, &output, {}, OutputCapture::kStdoutAndStderr), 0)
        << output;
    EXPECT_EQ(test::readFile("q.qry"), "screenshot -autumn\n") << question;
  }
}

TEST(QasearchProcess, AWrongArgumentCountIsAUsageError) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {kProgram}, {kProgram, "x"}, {kProgram, "x", "a", "b"}, {kProgram, "x", ""}}) {
    std::string output;
    EXPECT_EQ(test::runPeer(args, &output, {}, OutputCapture::kStdoutAndStderr), 2);
    EXPECT_EQ(output, "usage: qasearch QUESTION OUTPUT\n");
  }
}

}  // namespace
}  // namespace orlix
