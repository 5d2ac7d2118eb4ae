/*
 * Checks how a catalog descriptor fills the header and the two paths of a WebEnv, and how the
 * program's global state starts out and is reset. The reader takes the header first and then one
 * line for each path from wherever the header's reading ended, so a damaged header shifts what the
 * paths receive. The loader finds skelda.txt through the working directory. The globals live as
 * long as the process, so tests that run in one process share them.
 */
#include "search/front/catalog_globals.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/test_support.h"

namespace orlix {
namespace {

using test::ScratchFolder;
using test::WorkingDirectory;
using test::writeFile;

struct DescriptorCase {
  const char* name;
  std::string text;
  std::string docs;
  std::string cgi;
};

TEST(CatalogDescriptor, ReadsBothPathsAfterTheHeader) {
  // 800 characters exceed the 767 that a path holds. An overlong first line is cut to 767 and
  // leaves the second path empty, whereas a line of exactly 767 fits and the next line is still
  // read.
  const std::string longLine(800, 'd');
  const DescriptorCase cases[] = {
      {"as the collection writes it", "_QORCBR2001_ Skelda\n  0          2\n/Quillory/\n/cgi-Quillory-bin/\n",
       "/Quillory/", "/cgi-Quillory-bin/"},
      {"one line only", "_QORCBR2001_ Skelda\n0 2\n/docs/\n", "/docs/", ""},
      {"carriage returns", "_QORCBR2001_ Skelda\r\n0 2\r\n/docs/\r\n/cgi/\r\n", "/docs/", "/cgi/"},
      {"blank lines before the paths", "_QORCBR2001_ Skelda\n0 2\n\n\n/docs/\n/cgi/\n", "/docs/", "/cgi/"},
      {"first line too long", "_QORCBR2001_ Skelda\n0 2\n" + longLine + "\n/cgi/\n", longLine.substr(0, 767), ""},
      {"second line too long", "_QORCBR2001_ Skelda\n0 2\n/docs/\n" + longLine + "\n", "/docs/",
       longLine.substr(0, 767)},
      {"a path of exactly 767 characters", "_QORCBR2001_ Skelda\n0 2\n" + longLine.substr(0, 767) + "\n/cgi/\n",
       longLine.substr(0, 767), "/cgi/"},
      {"empty file", "", "", ""},
  };
  for (const DescriptorCase& c : cases) {
    WebEnv env;
    // Old paths are set first, so a case that expects an empty path proves that the reader
    // overwrote it.
    env.setPaths("/old/", "/old-cgi/");
    std::istringstream in(c.text);
    readCatalogDescriptor(in, env);
    EXPECT_EQ(std::string(env.docsPath), c.docs) << c.name;
    EXPECT_EQ(std::string(env.cgiPath), c.cgi) << c.name;
  }
}

TEST(CatalogDescriptor, TakesTheHeaderCounts) {
  WebEnv env;
  std::istringstream in("_QORCBR2001_ Skelda\n  0          2\n/a/\n/b/\n");
  readCatalogDescriptor(in, env);
  EXPECT_TRUE(env.header.hasValidMagic());
  // The second number of the count line lands in length, the first in secondCount.
  EXPECT_EQ(env.header.length, 2);
  EXPECT_EQ(env.header.secondCount, 0);
}

TEST(CatalogDescriptor, AWrongMagicStillReadsTheLinesWhereTheHeaderStopped) {
  WebEnv env;
  std::istringstream in("BAD Skelda\n0 2\n/docs/\n/cgi/\n");
  ::testing::internal::CaptureStderr();
  readCatalogDescriptor(in, env);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Read invalid TableHeader..."), std::string::npos) << err;
  EXPECT_EQ(env.header.length, 0);
  // The header's reading stops after the first word; the lines follow it.
  EXPECT_EQ(std::string(env.docsPath), "Skelda");
  EXPECT_EQ(std::string(env.cgiPath), "0 2");
}

TEST(CatalogDescriptor, LoadsSkeldaTxtOfTheWorkingDirectory) {
  ScratchFolder dir;
  writeFile(dir.file("skelda.txt"), "_QORCBR2001_ Skelda\n0 2\n/Cat/\n/cgi-Cat-bin/\n");
  // The loader is given no path, so the test moves into the folder. cd is declared after dir and
  // is therefore destroyed before it.
  WorkingDirectory cd(dir.path());
  WebEnv env;
  loadCatalogDescriptor(env);
  EXPECT_EQ(std::string(env.docsPath), "/Cat/");
  EXPECT_EQ(std::string(env.cgiPath), "/cgi-Cat-bin/");
}

TEST(CatalogDescriptor, AMissingFileLeavesBothPathsEmptyWithTheHeaderMessage) {
  ScratchFolder dir;
  WorkingDirectory cd(dir.path());
  WebEnv env;
  env.setPaths("/old/", "/old/");
  ::testing::internal::CaptureStderr();
  loadCatalogDescriptor(env);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Read invalid TableHeader..."), std::string::npos);
  EXPECT_STREQ(env.docsPath, "");
  EXPECT_STREQ(env.cgiPath, "");
}

TEST(ProgramGlobals, HoldTheirStartValues) {
  EXPECT_EQ(contentTypeHeader, "Content-type: text/html\n\n");
  EXPECT_EQ(tagSeparator, ",");
  EXPECT_EQ(tagWildcard, "*");
  EXPECT_EQ(tagListSeparator, ",");
  const char* labels[] = {"Apply",      "Find similar", "All Positive", "All Negative",
                          "All Ignore", "Tag Selected", "Tag Page"};
  // The bound is the program's constant, so labels needs an entry for each index below it.
  for (int i = 0; i < kButtonLabelCount; ++i) EXPECT_EQ(buttonLabels[i], labels[i]);
  EXPECT_STREQ(positiveExamples.typeName(), "IdTable");
  EXPECT_STREQ(suggestedConcepts.typeName(), "LabelTable");
}

TEST(ProgramGlobals, ResetEmptiesWhatARequestFilled) {
  ConsoleLog << "Searching for cats\n";
  knownWordScores["cat"] = 3.0f;
  programName = "Skelda06.exe";
  catalogT.root = "topics/cgi-bin/";
  linkR = 2;
  lastItemId = 41;
  positiveExamples = IdTable(3, 0, 1);
  resetProgramGlobals();
  EXPECT_EQ(ConsoleLog.str(), "");
  EXPECT_TRUE(knownWordScores.empty());
  EXPECT_EQ(programName, "");
  EXPECT_EQ(catalogT.root, "./");
  // This path is derived from root, so it has to follow root back to the start value.
  EXPECT_EQ(catalogT.iconTablePath(), "./db/icon.bdb");
  EXPECT_EQ(linkR, 0);
  EXPECT_EQ(lastItemId, -1);
  EXPECT_EQ(positiveExamples.length(), 0);
}

}  // namespace
}  // namespace orlix
