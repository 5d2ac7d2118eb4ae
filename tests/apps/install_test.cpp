// What `cmake --install` lays out: the programs, among them the training
// tool for classifiers of one's own, runnable from the install's bin/.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

TEST(InstallTest, TheTrainingToolIsInstalledWithTheProgramsAndRuns) {
  test::ScratchFolder prefix;
  const std::string build = fs::path(ORLIX_BIN_DIR).parent_path().string();
  std::string output;
  ASSERT_EQ(test::runPeer({"cmake", "--install", build, "--prefix", prefix.path()}, &output, {},
                          OutputCapture::kStdoutAndStderr),
            0)
      << output;
  for (const char* program : {"bin/orlix-collect", "bin/orlix-train-concepts"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / program)) << program << "\n" << output;
  }
  EXPECT_TRUE(fs::is_directory(prefix / "share/orlix/Classifiers")) << output;
  // Run from the install (its library found beside it), it answers.
  std::string usage;
  EXPECT_EQ(test::runPeer({prefix / "bin/orlix-train-concepts"}, &usage, {}, OutputCapture::kStdoutAndStderr), 2)
      << usage;
  EXPECT_NE(usage.find("usage: orlix-train-concepts"), std::string::npos) << usage;
}

}  // namespace
}  // namespace orlix
