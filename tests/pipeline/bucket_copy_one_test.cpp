/*
 * Runs a copy job on scratch files and checks where the copy lands: in a numbered folder, index
 * divided by bucket size and rounded down, put between the output's folder and its file name. Each
 * job gets its bucket size and paths before it runs, and a result above 0 means success.
 */
#include "pipeline/bucket_copy_one.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pipeline_test_util.h"

namespace orlix {
namespace {

using test::ScratchFolder;

TEST(BucketCopyOne, CopiesIntoTheBucketOfItsIndex) {
  ScratchFolder dir;
  ASSERT_TRUE(test::writeFile(dir / "in.jpg", "pixels"));
  struct Case {
    int bucketSize;
    int index;
    const char* expected;  // below the output folder
  };
  // With size 3, indexes 0 to 2 share folder 0 and index 7 goes to 7 / 3 = 2.
  const Case cases[] = {
      {3, 0, "0/x.jpg"}, {3, 2, "0/x.jpg"}, {3, 3, "1/x.jpg"}, {3, 7, "2/x.jpg"}, {1, 5, "5/x.jpg"},
      // Without buckets the output path itself.
      {0, 9, "x.jpg"}, {-2, 9, "x.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bucketSize) + " " + std::to_string(c.index));
    ScratchFolder out;
    BucketCopyOne job;
    job.bucketSize = c.bucketSize;
    job.index = c.index;
    job.setInput((dir / "in.jpg").c_str());
    job.setOutput((out / "x.jpg").c_str());
    EXPECT_GT(job.run(), 0);
    EXPECT_EQ(test::readFile(out / c.expected), "pixels");
    // Overwrites a copy left by an earlier run.
    ASSERT_TRUE(test::writeFile(out / c.expected, "old"));
    // The clone is given no settings of its own, so replacing "old" shows that it carries over the
    // paths, bucket size and index.
    EXPECT_GT(job.clone()->run(), 0);
    EXPECT_EQ(test::readFile(out / c.expected), "pixels");
  }
}

TEST(BucketCopyOne, OutputWithoutAFolderKeepsItsBucketsInTheWorkingFolder) {
  ScratchFolder dir;
  ASSERT_TRUE(test::writeFile(dir / "in.jpg", "pixels"));
  // Both paths are relative, so they resolve in the scratch folder only while this object lives.
  test::WorkingDirectory here(dir.path());
  BucketCopyOne job;
  job.bucketSize = 10;
  job.index = 25;
  job.setInput("in.jpg");
  job.setOutput("x.jpg");
  EXPECT_GT(job.run(), 0);
  EXPECT_EQ(test::readFile(dir / "2/x.jpg"), "pixels");
}

TEST(BucketCopyOne, MissingInputFails) {
  ScratchFolder dir;
  BucketCopyOne job;
  job.bucketSize = 2;
  job.setInput((dir / "missing.jpg").c_str());
  job.setOutput((dir / "out/x.jpg").c_str());
  EXPECT_EQ(job.run(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/0/x.jpg"));
}

}  // namespace
}  // namespace orlix
