/*
 * Checks how a WebEnv record starts out, what a copy of it takes over, how text setters cut and
 * clear their fields, and how compiled lists are filled from text files under db/. It also checks
 * which HTTP_HOST values may become the host of a link. The list tests work at two levels:
 * readCompiledList parses one file into a list, while loadCompiledList picks the file by a kind
 * number and fills the list inside the record. Those files are found relative to the working
 * directory, so a test has to enter its scratch folder before it loads.
 */
#include "search/front/web_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "support/test_support.h"

namespace orlix {
namespace {

using test::ScratchFolder;
using test::WorkingDirectory;
using test::writeFile;

// Copying is selective: the paths, the list number and the history line come across, while both
// lists, the tag request and the program name in the defaults go back to their initial state.
TEST(WebEnv, ANewRecordAndItsCopy) {
  auto env = std::make_unique<WebEnv>();
  EXPECT_STREQ(env->docsPath, "");
  EXPECT_STREQ(env->cgiPath, "");
  EXPECT_EQ(env->listNumber, 0);
  EXPECT_EQ(env->historyNumber, 0);
  EXPECT_EQ(env->header.length, 1);
  EXPECT_EQ(env->header.secondCount, 0);
  EXPECT_TRUE(env->header.hasValidMagic());
  EXPECT_EQ(std::strncmp(env->header.name, "Skelda", 6), 0);
  EXPECT_EQ(env->tagRequest.score, 1.0f);
  EXPECT_EQ(env->tagRequest.mode, 0);
  EXPECT_STREQ(env->defaults.docsPath, "/Quillory/");
  EXPECT_STREQ(env->defaults.cgiPath, "/cgi-Quillory-bin/");
  EXPECT_STREQ(env->defaults.dbDir, "db/");
  EXPECT_STREQ(env->defaults.programName, "Skelda06.exe");
  EXPECT_STREQ(env->defaults.relationTable, "relations.bdb");
  EXPECT_STREQ(env->defaults.filesTable, "files_2.bdb");
  EXPECT_STREQ(env->defaults.iconsTable, "icons.bdb");
  EXPECT_EQ(env->defaults.nodeItemLimit, 4);

  // The values differ from those of a new record, so a field that was carried over can be told
  // from one that was reset: listNumber would read 0 instead of 812.
  env->setPaths("/Catalog/", "/cgi-Catalog-bin/");
  env->listNumber = 812;
  env->historyNumber = 9;
  std::strcpy(env->historyLine, "<a href=\"x\">Random Retrieval</a>");
  env->compiledList.count = 3;
  env->featureList.count = 2;
  env->tagRequest.setText("red,blue");
  env->defaults.setProgramName("other.exe");
  auto copy = std::make_unique<WebEnv>(*env);
  EXPECT_STREQ(copy->docsPath, "/Catalog/");
  EXPECT_STREQ(copy->cgiPath, "/cgi-Catalog-bin/");
  EXPECT_EQ(copy->listNumber, 812);
  EXPECT_STREQ(copy->historyLine, env->historyLine);
  // A new record has length 1 here and the copy has 0, so a copy is not simply a new record with
  // the paths filled in.
  EXPECT_EQ(copy->header.length, 0);
  EXPECT_EQ(copy->compiledList.count, 0);
  EXPECT_EQ(copy->featureList.count, 0);
  EXPECT_EQ(copy->tagRequest.text, "");
  EXPECT_STREQ(copy->defaults.programName, "Skelda06.exe");
}

TEST(WebEnv, FixedFieldsKeepTheirTerminatingZero) {
  WebDefaults defaults;
  const std::string long300(300, 'p');
  defaults.setDocsPath(long300.c_str());
  // The setter keeps 255 of the 300 characters, which leaves the last byte of the field for the
  // terminating zero.
  EXPECT_EQ(std::string(defaults.docsPath), long300.substr(0, 255));
  // Null is accepted and clears the field; it follows the long text so that leftovers would show.
  defaults.setDocsPath(nullptr);
  EXPECT_STREQ(defaults.docsPath, "");
  defaults.setCgiPath("");
  EXPECT_STREQ(defaults.cgiPath, "");
  std::strcpy(defaults.dbDir, "elsewhere/");
  defaults.resetDbDir();
  EXPECT_STREQ(defaults.dbDir, "db/");

  auto env = std::make_unique<WebEnv>();
  const std::string long800(800, 'c');
  // The paths of the record are longer than those of WebDefaults: 767 characters are kept here,
  // against 255 above.
  env->setPaths(long800.c_str(), nullptr);
  EXPECT_EQ(std::string(env->docsPath), long800.substr(0, 767));
  EXPECT_STREQ(env->cgiPath, "");
}

// One object serves all cases in turn, so the empty text must also replace the "?x" stored just
// before it. A question mark further inside, as in "a?b", stays.
TEST(WebEnv, LinkArgumentsLoseOneLeadingQuestionMark) {
  struct Case {
    std::string given, stored;
  } cases[] = {{"?SessID=1&OP=54", "SessID=1&OP=54"}, {"??x", "?x"}, {"", ""}, {"a?b", "a?b"}};
  WebDefaults defaults;
  for (const auto& c : cases) {
    defaults.setLinkArgs(c.given);
    EXPECT_EQ(defaults.linkArgs(), c.stored) << c.given;
  }
  defaults.setTaxonomyRoot("Animals");
  EXPECT_EQ(defaults.taxonomyRoot(), "Animals");
}

TEST(WebEnv, CompiledListsLoadOnceAndOnlyForKnownKinds) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir.file("db"));
  // The second row is separated by tabs and ends in CR LF; its description must still come out as
  // "Cars", without the CR.
  writeFile(dir.file("db/Compiled_Classifiers.txt"),
                 "#NUM \tTYPE \tKEYNAME\t\tDESCRIPTION\n3 2 Faces Faces found\n4\t1\tCars Cars\r\n");
  writeFile(dir.file("db/Compiled_Clusters.txt"), "#NUM\n1 1 C1 cluster one\n");
  WorkingDirectory cwd(dir.path());
  auto env = std::make_unique<WebEnv>();
  // Kinds without a list return 0 and leave the count at 0, which matters because a non-zero count
  // blocks later loads.
  EXPECT_EQ(env->loadCompiledList(11), 0);
  EXPECT_EQ(env->loadCompiledList(-1), 0);
  EXPECT_EQ(env->compiledList.count, 0);
  EXPECT_EQ(env->loadCompiledList(4), 0);  // no metadata list in this catalog
  EXPECT_EQ(env->loadCompiledList(0), 2);
  // The cluster file exists, but the list already holds two entries, so nothing is read and the
  // classifiers stay in place.
  EXPECT_EQ(env->loadCompiledList(1), 0);
  EXPECT_STREQ(env->compiledList.entries[0].keyName, "Faces");
  const CompiledListEntry& cars = env->compiledList.entries[1];
  EXPECT_EQ(cars.number, 4);
  EXPECT_EQ(cars.type, 1);
  EXPECT_STREQ(cars.description, "Cars");
  // Setting the count to 0 is enough to make the record load again, and then another kind may take
  // the place of the first.
  env->compiledList.count = 0;
  EXPECT_EQ(env->loadCompiledList(1), 1);
  EXPECT_STREQ(env->compiledList.entries[0].description, "cluster one");
}

// The same list is used for all the reads, so each result also shows that a read starts over
// instead of appending.
TEST(WebEnv, CompiledListFileForms) {
  ScratchFolder dir;
  const std::string path = dir.file("list.txt");
  CompiledList list;

  writeFile(path, "#NUM \tTYPE \tKEYNAME\t\tDESCRIPTION\n");
  EXPECT_EQ(readCompiledList(path.c_str(), list), 0);

  writeFile(path, "#NUM \tTYPE \tKEYNAME\t\tDESCRIPTION\n3 2 Faces Faces found\n");
  ASSERT_EQ(readCompiledList(path.c_str(), list), 1);
  EXPECT_EQ(list.entries[0].number, 3);
  EXPECT_EQ(list.entries[0].type, 2);
  EXPECT_STREQ(list.entries[0].keyName, "Faces");
  EXPECT_STREQ(list.entries[0].description, "Faces found");
  // The two file names are derived from the key name: "Faces" gives "Faces_summ.tdb" and
  // "Faces_over.jpg".
  EXPECT_STREQ(list.entries[0].summaryTable, "Faces_summ.tdb");
  EXPECT_STREQ(list.entries[0].overviewImage, "Faces_over.jpg");

  // A line that ends after its key name takes the next line as description.
  writeFile(path, "1 0 Sky\nblue things\n2 0 Sea water\n");
  ASSERT_EQ(readCompiledList(path.c_str(), list), 2);
  EXPECT_STREQ(list.entries[0].description, "blue things");
  EXPECT_STREQ(list.entries[1].keyName, "Sea");

  // A line that does not parse ends the reading.
  writeFile(path, "1 0 A a\nbroken line\n2 0 B b\n");
  EXPECT_EQ(readCompiledList(path.c_str(), list), 1);

  // An overlong comment ends it too; overlong texts are cut to their fields.
  writeFile(path, "1 0 " + std::string(300, 'k') + " " + std::string(400, 'd') + "\n#" +
                           std::string(600, '#') + "\n2 0 B b\n");
  ASSERT_EQ(readCompiledList(path.c_str(), list), 1);
  EXPECT_EQ(std::strlen(list.entries[0].keyName), 255u);
  EXPECT_EQ(std::strlen(list.entries[0].description), 255u);

  std::string many;
  for (int i = 0; i < 40; ++i) many += std::to_string(i) + " 0 K" + std::to_string(i) + " d\n";
  writeFile(path, many);
  // Forty rows are offered and the surplus is dropped without an error. The check needs
  // kMaxEntries to be no more than 40.
  EXPECT_EQ(readCompiledList(path.c_str(), list), CompiledList::kMaxEntries);

  EXPECT_EQ(readCompiledList(dir.file("missing.txt").c_str(), list), 0);
  // The list was full from the read before, so a missing file has to clear it too.
  EXPECT_EQ(list.count, 0);
}

// A port is optional but must be a number in range when the colon is there, so "host:" and
// "host:99999" both fail. IPv6 addresses need their brackets, with nothing but a port after them.
TEST(WebEnv, OnlyPlainHostNamesAreUsedForLinks) {
  struct Case {
    std::string host;
    bool plain;
  } cases[] = {
      {"example.org", true},       {"example.org:8080", true}, {"10.0.0.7", true},
      {"localhost:80", true},      {"[::1]", true},            {"[2001:db8::1]:443", true},
      {"", false},                 {"evil.org/x", false},      {"a\"b", false},
      {"a b", false},              {"host:", false},           {"host:99999", false},
      {"host:80:81", false},       {"user@host", false},       {"[::1", false},
      {"<script>", false},         {"-lead", false},           {"[::1]x", false},
      {std::string(300, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPlainHostPort(c.host), c.plain) << c.host;

  test::EnvironmentGuard env;
  env.set("HTTP_HOST", std::nullopt);
  EXPECT_EQ(requestHostName(), "localhost");
  env.set("HTTP_HOST", "media.example.org:8080");
  EXPECT_EQ(requestHostName(), "media.example.org:8080");
  // A host that does not pass is replaced as a whole by "localhost", not cut down to its valid
  // start "x.org".
  env.set("HTTP_HOST", "x.org\"><script>");
  EXPECT_EQ(requestHostName(), "localhost");
}

}  // namespace
}  // namespace orlix
