// Relevance feedback through the built search program: the ranking command
// named by RFSEARCHI is a fake that records its argument vector. Hostile
// marks reach it only as the numbers they start with, nothing they hold is
// run, and its answer decides the page's order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apps/fixture_catalog.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using testing_apps::CgiResult;
using testing_apps::FixtureCatalog;

namespace fs = std::filesystem;

constexpr const char* kFakeRanker =
    "#!/usr/bin/python3\n"
    "import sys\n"
    "with open('argv.txt', 'w') as f:\n"
    "    f.write(''.join(a.replace('\\n', '\\\\n') + '\\n' for a in sys.argv[1:]))\n"
    "print('2 0.9')\n"
    "print('0 0.99')\n"
    "print('3 0.5')\n";

class Skelda06Feedback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_TRUE(catalog.linkPrograms(ORLIX_BIN_DIR)) << catalog.error();
    ASSERT_TRUE(catalog.writeFile("cgi-bin/fake ranker", kFakeRanker));
    ::chmod(catalog.path("cgi-bin/fake ranker").c_str(), 0700);
    ASSERT_TRUE(catalog.setVar("RFSEARCHI", "'./fake ranker' -v"));
  }
  CgiResult post(const std::string& body) const {
    return catalog.runCgi("Skelda06.exe",
                          {"REQUEST_METHOD=POST", "SERVER_PROTOCOL=HTTP/1.1", "QUERY_STRING=",
                           "CONTENT_TYPE=application/x-www-form-urlencoded",
                           "CONTENT_LENGTH=" + std::to_string(body.size())},
                          body);
  }
  std::vector<std::string> recordedArgs() const {
    std::vector<std::string> args;
    std::istringstream in(catalog.readFile("cgi-bin/argv.txt"));
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
  FixtureCatalog catalog;
};

TEST_F(Skelda06Feedback, HostileMarksArriveAsNumbersAndTheRankersOrderIsShown) {
  // "$(touch X)", backquotes, quotes, ";" and a line end after the numbers.
  const std::string body =
      "OP=35&RF=1&RFCOLOR=2&RFEDGE=1&RFMOTION=1"
      "&SID0=1-p%24%28touch+X%29&SID1=3-p%60touch+Y%60&SID2=2-n%22%3B+touch+Z%0Atouch+W";
  const CgiResult r = post(body);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> args = recordedArgs();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "-v");
  EXPECT_TRUE(std::regex_match(args[1], std::regex("session_id [ 0-9]{5,} color 0\\.500000 edge 0\\.250000 "
                                                   "motion 0\\.250000 pos-1 pos-3 neg-2 \\*\\*")))
      << args[1];
  for (const char* name : {"X", "Y", "Z", "W"}) {
    EXPECT_FALSE(fs::exists(catalog.path(std::string("cgi-bin/") + name))) << name;
  }
  // The ranker's order: 0, 2, 3 (each score above 0).
  const std::regex cell("id=\"td([0-9]+)\"");
  std::vector<std::string> order;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), cell); it != std::sregex_iterator(); ++it) {
    order.push_back((*it)[1].str());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"0", "2", "3"}));
  // The answer went through a file of the lists folder that is gone.
  for (const auto& entry : fs::directory_iterator(catalog.path("cgi-bin/lists"))) {
    EXPECT_NE(entry.path().extension(), ".txt") << entry.path();
  }
}

}  // namespace
}  // namespace orlix
