/*
 * Checks how a command template turns into an argument list and what running it does. The first
 * tests only read arguments(), so their paths need not exist; later ones call run() and judge it
 * by its result and by the files left in a scratch folder. The last test hands a job to a
 * FileProcessorGeneric as its prototype and compares one output file per input.
 */
#include "pipeline/command_one.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pipeline_test_util.h"
#include "tables/file_name_table.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;
using Words = std::vector<std::string>;

// The index is the number that <ID> expands to, so a job built with 12 turns <ID> into "12".
CommandOne jobOf(const std::string& command, const std::string& in, const std::string& out, int index = 0) {
  CommandOne job(command);
  job.index = index;
  job.setInput(in.c_str());
  job.setOutput(out.c_str());
  return job;
}

// Gives bare names of direct entries only, without descending into subfolders; the set makes the
// comparison independent of directory order.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(CommandOne, TemplateWordsAndTags) {
  const std::string in = "/a/b/c/d/my_photo-1.x.jpg";
  const std::string out = "/o/p/q/r/out.png";
  struct Case {
    const char* command;
    Words words;
  };
  // The extension starts after the last dot, so the name part keeps "my_photo-1.x". PATH_BACK_1
  // drops one folder (/a/b/c), while SUBDIR_BACK_1 names the last folder itself (d). In the TERMS
  // tags, separators within a name become blanks and slashes become commas, hence the leading
  // comma for an absolute path. A value holding blanks still stays one word.
  const Case cases[] = {
      {"prog <IN_FILE_FULL> <OUT_FILE_FULL>", {"prog", in, out}},
      {"prog <IN_FILE_PATH> <IN_FILE_FNAME> <IN_FILE_EXT>", {"prog", "/a/b/c/d", "my_photo-1.x", "jpg"}},
      {"prog <IN_FILE_PATH_BACK_1> <IN_FILE_PATH_BACK_2> <IN_FILE_PATH_BACK_3>", {"prog", "/a/b/c", "/a/b", "/a"}},
      {"prog <IN_FILE_SUBDIR_BACK_1> <IN_FILE_SUBDIR_BACK_2> <IN_FILE_SUBDIR_BACK_3>", {"prog", "d", "c", "b"}},
      {"prog <OUT_FILE_PATH> <OUT_FILE_FNAME> <OUT_FILE_EXT>", {"prog", "/o/p/q/r", "out", "png"}},
      {"prog <OUT_FILE_PATH_BACK_2> <OUT_FILE_SUBDIR_BACK_3>", {"prog", "/o/p", "p"}},
      {"prog <IN_FILE_TERMS> <IN_PATH_TERMS>", {"prog", "my photo 1 x", ",a,b,c,d"}},
      // Tags inside a word, the item number, and text that is no tag.
      {"prog --in=<IN_FILE_FNAME>.<ID>.txt <NOTATAG> <ID", {"prog", "--in=my_photo-1.x.12.txt", "<NOTATAG>", "<ID"}},
      // Quotes group blanks into one word and are removed; "" is a word.
      {"prog \"two words\" 'and <ID> more' a\"b c\"d \"\"", {"prog", "two words", "and 12 more", "ab cd", ""}},
      // Shell signs are plain text.
      {"prog > x | y ; $(z) &", {"prog", ">", "x", "|", "y", ";", "$(z)", "&"}},
      {"  prog\t<ID>  ", {"prog", "12"}},
      {"prog 'unclosed <ID>", {"prog", "unclosed 12"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jobOf(c.command, in, out, 12).arguments(), c.words) << c.command;
  }
}

TEST(CommandOne, DriveFoldersGiveTheirTerms) {
  // The drive is left out of the terms, so unlike "/a/b/c/d" this path gives no leading comma.
  const CommandOne job = jobOf("p <IN_PATH_TERMS> <IN_FILE_PATH_BACK_1>", "C:\\Photos\\2008_summer\\x.jpg", "o");
  EXPECT_EQ(job.arguments(), (Words{"p", "Photos,2008 summer", "C:\\Photos"}));
}

// A file name holding blanks, quotes, tag texts and shell signs is one
// argument of the named program, and nothing else runs.
TEST(CommandOne, FileNameIsOneArgumentAndNeverInterpreted) {
  ScratchFolder dir;
  // Expanding tags a second time would replace the <ID> inside this name, and a shell would act on
  // its quotes, backticks and semicolon.
  const std::string tricky = "my \"photo\" 'x' $(touch X) `touch X`; touch X | <ID> <OUT_FILE_FULL> *.jpg";
  const std::string in = dir / tricky;
  ASSERT_TRUE(test::writeFile(in, "pixels"));
  // A stray "touch X" would create X in the current folder, so that must be the folder listed at
  // the end.
  test::WorkingDirectory here(dir.path());

  // The program writes the arguments it got, one a line, beside the input.
  CommandOne job = jobOf(std::string(test::kPython) +
                             " -c \"import sys; open(sys.argv[1] + '.args', 'w').write(chr(10).join(sys.argv[1:]))\""
                             " <IN_FILE_FULL> \"|\" touch X",
                         in, dir / "out.jpg", 3);
  job.verbose = 0;
  EXPECT_EQ(job.run(), 1);
  EXPECT_EQ(test::readFile(in + ".args"), in + "\n|\ntouch\nX");

  // The name splits at its last dot, so joining both parts with "." restores it exactly.
  CommandOne copy = jobOf("cp <IN_FILE_FULL> <OUT_FILE_PATH>/copy-<IN_FILE_FNAME>.<IN_FILE_EXT>", in, dir / "out.jpg");
  EXPECT_EQ(copy.run(), 1);
  EXPECT_EQ(test::readFile(dir / ("copy-" + tricky)), "pixels");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{tricky, tricky + ".args", "copy-" + tricky}))
      << "no X: nothing but the named programs ran";
}

TEST(CommandOne, ResultFollowsTheProgramsExitStatus) {
  struct Case {
    const char* command;
    int result;
  };
  // Only a program that starts and exits with zero gives 1. A blank command or an empty first word
  // names no program and gives 0.
  const Case cases[] = {
      {"true <IN_FILE_FULL>", 1},
      {"false", 0},
      {"/nonexistent/program <IN_FILE_FULL>", 0},
      {"", 0},
      {"   ", 0},
      {"'' x", 0},
  };
  for (const Case& c : cases) {
    CommandOne job = jobOf(c.command, "/tmp/in.jpg", "/tmp/out.jpg");
    EXPECT_EQ(job.run(), c.result) << c.command;
  }
}

// Each worker of a generic processor runs its own clone of the job.
TEST(CommandOne, RunsAsThePrototypeOfAGenericProcessor) {
  ScratchFolder dir;
  std::vector<std::string> inputs;
  for (int i = 0; i < 5; ++i) {
    inputs.push_back(dir / ("in/photo " + std::to_string(i) + ".jpg"));
    fs::create_directories(dir / "in");
    ASSERT_TRUE(test::writeFile(inputs.back(), "item " + std::to_string(i)));
  }
  FileNameTable table = test::fileNameTableOf(inputs);
  FileProcessorGeneric processor((dir / "out").c_str(), kCollisionClobber, 0, "", 0);
  processor.inputTable = &table;
  processor.verbose = 0;
  // <ID> in the output name ties each file to its table position: item 3 must land in "3-photo
  // 3.jpg", whichever worker handles it.
  CommandOne job("cp <IN_FILE_FULL> <OUT_FILE_PATH>/<ID>-<OUT_FILE_FNAME>.<OUT_FILE_EXT>");
  // The processor gets plain pointers to the job and the table, so both must outlive execute().
  processor.prototype = &job;
  processor.setNumThreads(2);
  processor.execute();
  for (int i = 0; i < 5; ++i) {
    // Comparing contents as well as names shows that input, output and index stayed together for
    // each item.
    EXPECT_EQ(test::readFile(dir / ("out/" + std::to_string(i) + "-photo " + std::to_string(i) + ".jpg")),
              "item " + std::to_string(i));
  }
}

}  // namespace
}  // namespace orlix
