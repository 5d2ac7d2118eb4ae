// What the built program's run without a window prints for a tree one file
// past its limit: whole lines only (no item echo of the engine's workers),
// one line on the files the limit left out, and a percentage that does not
// go back within a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "apps/orsin/orsin_pictures.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

TEST(OrsinHeadlessOutputTest, TreePastTheLimitPrintsWholeLines) {
  test::ScratchFolder user;
  for (int i = 0; i < 11; ++i) writePicture(user / ("photos/p" + std::to_string(i) + ".jpg"), i + 1);
  // LIMIT position 2 is ten files; two workers echo items at once.
  test::writeFile(user / "prefs.txt", "SEARCHDIR=" + user / "photos" +
                                          "\nLIMIT=2\nNUMTHREADS=2\nEXTRACTCLUSTERS=0\nCATALOGNAME=beach\nCATALOGROOT=" +
                                          user / "catalogs" + "\n");
  std::string output;
  const int status = test::runPeer({std::string(ORLIX_BIN_DIR) + "/Orsin", "--no-gui", user / "prefs.txt"}, &output,
                                   {"XDG_CONFIG_HOME=" + user / "config"}, OutputCapture::kStdoutAndStderr);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\nFound 11 images and/or video frames; the limit of 10 left out 1\n"), std::string::npos)
      << output;

  static const std::regex kEcho("\\[[0-9]+\\*?\\]");
  static const std::regex kProgress("^ *([0-9]+)%  .*");
  std::istringstream lines(output);
  int highest = -1;
  int progressLines = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(std::regex_search(line, kEcho)) << line;
    if (line.rfind("STEP ", 0) == 0) highest = -1;
    std::smatch match;
    if (!std::regex_match(line, match, kProgress)) continue;
    ++progressLines;
    const int percent = std::stoi(match[1].str());
    EXPECT_GE(percent, highest) << line << "\n" << output;
    highest = std::max(highest, percent);
  }
  EXPECT_GT(progressLines, 3) << output;
}

}  // namespace
}  // namespace orlix
