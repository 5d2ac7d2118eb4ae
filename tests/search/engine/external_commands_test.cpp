/*
 * Checks how a command template with two %s conversions is judged, split into arguments and run,
 * and how the table it leaves comes back as a DistTable. The first tests call the parsing
 * functions alone. The fixture then enters a scratch folder holding found.bdb and an empty lists/
 * folder, so the relative names in templates resolve there. Its tests run real programs and look
 * at the return value, the result, the console text and whether lists/ is empty again.
 */
#include "search/engine/external_commands.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "search/front/result_lists.h"
#include "search/front/upload_cleanup.h"
#include "support/signal_child.h"
#include "support/test_support.h"
#include "tables/dist_table.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

// %% is a literal percent sign and does not count, and a conversion may be part of a longer word.
// Anything else after a percent sign refuses the template, even beside two good conversions:
// "search %s %s%" fails on its last character.
TEST(ExternalCommands, ATemplateNeedsExactlyTwoStringConversions) {
  struct Case {
    const char* text;
    bool usable;
  };
  for (const Case& c : {Case{"search %s %s", true}, Case{"search --query=%s > %s", true},
                        Case{"search 100%% %s %s", true}, Case{"search %s", false}, Case{"search %s %s %s", false},
                        Case{"search %d %s", false}, Case{"search %s %s %n", false}, Case{"search %s %s%", false},
                        Case{"", false}}) {
    EXPECT_EQ(isCommandTemplate(c.text), c.usable) << c.text;
  }
}

TEST(ExternalCommands, OurWordSplitterKeepsQuotedBlanksAndDropsTheQuotes) {
  // Inside double quotes the single quote is an ordinary character, and a closing quote does not
  // end the word: "d'e"f becomes the one word d'ef.
  EXPECT_EQ(splitCommandWords("  a  'b c'\t\"d'e\"f  "), (std::vector<std::string>{"a", "b c", "d'ef"}));
  // An empty pair of quotes still makes a word, so an empty argument can be written.
  EXPECT_EQ(splitCommandWords("a ''"), (std::vector<std::string>{"a", ""}));
  EXPECT_FALSE(splitCommandWords("a 'b"));
}

TEST(ExternalCommands, EachConversionIsOnePartOfOneArgumentWhateverTheQueryHolds) {
  // The query holds blanks, both kinds of quoting and a redirection sign, yet must stay joined to
  // --phrase= in a single argument.
  const std::string hostile = "\"; rm -rf / ; echo $(id) `id` > x | y";
  const auto line = buildCommandLine("'/opt/zevo vodovi' --phrase=%s -o %s", hostile, "lists/7.bdb");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->args, (std::vector<std::string>{"/opt/zevo vodovi", "--phrase=" + hostile, "-o", "lists/7.bdb"}));
  EXPECT_EQ(line->outputFile, "");
  // rfind from position 0 tests the beginning of the text: the program name contains a blank, so
  // the display form puts it in double quotes.
  EXPECT_EQ(line->display.rfind("\"/opt/zevo vodovi\" ", 0), 0u);
}

TEST(ExternalCommands, OnlyTheOutputPathMayReceiveARedirection) {
  const auto line = buildCommandLine("search %s > %s", "cats", "lists/7.bdb");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->args, (std::vector<std::string>{"search", "cats"}));
  EXPECT_EQ(line->outputFile, "lists/7.bdb");
  EXPECT_EQ(buildCommandLine("search %s >%s", "cats", "o")->outputFile, "o");
  // Refused in turn: the query as the target, a fixed target, no target, the query as the program
  // name, and a > glued to the word before it. A > glued to the output conversion, as above, is
  // accepted.
  for (const char* refused : {"search > %s %s", "search %s %s > /tmp/x", "search %s >", "%s %s", "search %s>%s"}) {
    EXPECT_FALSE(buildCommandLine(refused, "cats", "o")) << refused;
  }
}

class TextSearchCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd.emplace(folder.path());
    fs::create_directories("lists");
    DistTable table(2);
    // Id 3 comes before id 1, so a test that finds 3 at index 0 has read this table in its stored
    // order.
    table.setEntry(0, 3, 0.1f);
    table.setEntry(1, 1, 0.4f);
    ASSERT_NE(table.save("found.bdb", 1), 0);
  }
  std::vector<fs::path> listFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator("lists")) files.push_back(entry.path());
    return files;
  }
  test::ScratchFolder folder;
  // Set in SetUp once the folder's path is known; declared after folder, it is destroyed before
  // it.
  std::optional<test::WorkingDirectory> cwd;
  std::ostringstream console;
};

TEST_F(TextSearchCommand, TheTableTheCommandLeavesIsReadAndItsFileRemoved) {
  // cp stands in for a search program: its "query" names the table to copy.
  DistTable result;
  EXPECT_TRUE(runTextSearchCommand("cp %s %s", "found.bdb", "lists/", kCommandTimeoutMs, result, console));
  ASSERT_EQ(result.length(), 2);
  EXPECT_EQ(result.idAt(0), 3);
  EXPECT_TRUE(listFiles().empty());
  // The query is echoed with its quotes escaped for HTML, followed by the command as it was run.
  EXPECT_NE(console.str().find("Searching for: &quot;found.bdb&quot;\ncp found.bdb lists/"), std::string::npos)
      << console.str();

  // The same through our own redirection of standard output.
  EXPECT_TRUE(runTextSearchCommand("cat %s > %s", "found.bdb", "lists/", kCommandTimeoutMs, result, console));
  // The result object is used again, and its length is 2 rather than 4: a run replaces the old
  // entries.
  EXPECT_EQ(result.length(), 2);
  EXPECT_TRUE(listFiles().empty());
}

// Every search of a typed text (the search box, a question, OP 48, an
// illustration's sentences) hands the command its excluded words as
// "-word".
TEST_F(TextSearchCommand, TheCommandGetsTheExcludedWordsMarked) {
  // printf writes the first argument without a newline, so query.txt can be compared with the
  // expected text exactly.
  ASSERT_TRUE(test::writeFile("record", "#!/bin/sh\nprintf '%s' \"$1\" > query.txt\n"));
  fs::permissions("record", fs::perms::owner_all);
  // "not" and "without" turn into a minus sign on the next word. A word already marked stays as it
  // is, and a hyphen inside a word marks nothing.
  const struct {
    const char* typed;
    const char* given;
  } cases[] = {{"harbour not autumn", "harbour -autumn"},
               {"Harbour, without snow.", "Harbour, -snow."},
               {"harbour -autumn", "harbour -autumn"},
               {"ice-cold sea", "ice-cold sea"}};
  for (const auto& c : cases) {
    DistTable result;
    runTextSearchCommand("./record %s %s", c.typed, "lists/", kCommandTimeoutMs, result, console);
    EXPECT_EQ(test::readFile("query.txt"), c.given) << c.typed;
  }
  EXPECT_TRUE(listFiles().empty());
}

TEST_F(TextSearchCommand, AHostileQueryRunsNothingButTheNamedProgram) {
  DistTable result;
  const std::string hostile = "x; touch pwned1 #\" && touch pwned2 $(touch pwned3) `touch pwned4`";
  // cat gets the whole query as one file name, finds no such file and fails. Had a shell read the
  // text, the touch commands would have left their files in this folder.
  EXPECT_FALSE(runTextSearchCommand("cat %s > %s", hostile, "lists/", kCommandTimeoutMs, result, console));
  for (const char* name : {"pwned1", "pwned2", "pwned3", "pwned4"}) EXPECT_FALSE(fs::exists(name)) << name;
  EXPECT_EQ(result.length(), 0);
  EXPECT_TRUE(listFiles().empty());
  EXPECT_EQ(console.str().find("<"), std::string::npos);
}

TEST_F(TextSearchCommand, FailuresLeaveNoListBehind) {
  DistTable result;
  EXPECT_FALSE(runTextSearchCommand("no-such-program-here %s %s", "a", "lists/", kCommandTimeoutMs, result, console));
  // A command that ends well and writes nothing has searched and found nothing.
  EXPECT_TRUE(runTextSearchCommand("true %s %s", "a", "lists/", kCommandTimeoutMs, result, console));
  EXPECT_EQ(result.length(), 0);
  // false writes nothing, just as true does above; the exit status alone makes this a failure.
  EXPECT_FALSE(runTextSearchCommand("false %s %s", "a", "lists/", kCommandTimeoutMs, result, console));
  EXPECT_FALSE(runTextSearchCommand("search %s", "a", "lists/", kCommandTimeoutMs, result, console));
  EXPECT_NE(console.str().find("needs exactly two %s"), std::string::npos);
  EXPECT_TRUE(listFiles().empty());
  // A command that outlives its time is stopped and its output not read.
  EXPECT_FALSE(runTextSearchCommand("sh -c 'sleep 30' %s %s", "", "lists/", 100, result, console));
  EXPECT_NE(console.str().find("took too long"), std::string::npos);
  EXPECT_TRUE(listFiles().empty());
}

// With every list number taken, the command's output goes to a private
// file: removed with the request, and removed by the signal that ends the
// request half-way, as the request's uploads are.
TEST_F(TextSearchCommand, APrivateOutputFileGoesWithTheSignalThatEndsTheRequest) {
  // An empty file for each number of the range leaves none free, which forces claimWorkFile to
  // fall back to a name starting with "search-".
  for (int n = kFirstDrawnNumber; n < kFirstDrawnNumber + kListNumberRange; ++n) {
    const int fd = ::open(("lists/" + std::to_string(n) + ".bdb").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << n;
    ::close(fd);
  }
  auto privateFiles = [] {
    int found = 0;
    for (const auto& entry : fs::directory_iterator("lists")) found += entry.path().filename().string().starts_with("search-");
    return found;
  };
  std::string claim;
  const std::string path = claimWorkFile("lists/", ".bdb", claim);
  ASSERT_EQ(path, claim);
  ASSERT_TRUE(fs::path(path).filename().string().starts_with("search-")) << path;
  // The registration must last exactly as long as the file: present after the claim, gone after
  // removeWorkFile.
  EXPECT_TRUE(isRegisteredUpload(path));
  removeWorkFile(path);
  EXPECT_FALSE(isRegisteredUpload(path));
  EXPECT_EQ(privateFiles(), 0);

  for (const int signal : {SIGTERM, SIGINT, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    // The child claims the file and reports that it exists, so finding none afterwards means it
    // was removed on the way out and not that it was never made.
    ASSERT_TRUE(test::childEndsBySignal(signal, [] {
      std::string claimed;
      const std::string output = claimWorkFile("lists/", ".qry", claimed);
      return !output.empty() && fs::exists(output);
    }));
    EXPECT_EQ(privateFiles(), 0);
  }
}

}  // namespace
}  // namespace orlix
