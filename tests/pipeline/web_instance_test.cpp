/*
 * Checks the step that turns the engine's template tree into a catalog's web pages, working on
 * real files in scratch folders. The tests share one path: template trees are copied, then the
 * start page, style sheet, descriptor and vars.txt are filled in, then the gallery list is written
 * from an icon table. Small fixtures build the catalog folder and the icons, and scoped guards
 * undo changes to process-wide switches. Expected results are compared mostly as exact text,
 * including the log. The last tests run the steps together: on the engine's own templates, over a
 * catalog in use, and through a whole collection run.
 */
#include "pipeline/web_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "pipeline/collection_driver.h"
#include "pipeline/orlix_collect.h"
#include "tables/file_name_table.h"
#include "tables/label_table.h"
#include "pipeline_test_util.h"
#include "support/file_identity.h"
#include "support/running_program.h"
#include "tables/id_table.h"
#include "tables/icon_table.h"

namespace orlix {
namespace {

using test::bytesOf;
using test::inodeOf;
using test::ScratchFolder;
namespace fs = std::filesystem;

// Turns the echo switch on for one scope. The destructor sets it to false instead of restoring an
// earlier value, so nesting two of these would switch echo off when the inner one ends.
class EchoOn {
 public:
  EchoOn() { setEchoSwitch(true); }
  ~EchoOn() { setEchoSwitch(false); }
  EchoOn(const EchoOn&) = delete;
  EchoOn& operator=(const EchoOn&) = delete;
};

// Puts the classifier count back after a test set it.
class ClassifierCountGuard {
 public:
  // classifierStageCount() gives access to the stored function itself, so copying it here and
  // assigning it back in the destructor restores whatever was registered, an empty function
  // included.
  ClassifierCountGuard() : saved_(classifierStageCount()) {}
  ~ClassifierCountGuard() { classifierStageCount() = saved_; }
  ClassifierCountGuard(const ClassifierCountGuard&) = delete;
  ClassifierCountGuard& operator=(const ClassifierCountGuard&) = delete;

 private:
  std::function<int()> saved_;
};

// The record's text fields are fixed arrays, so the copy is bounded by kParmTextSize; field must
// point to an array of that size.
void setText(char* field, const std::string& text) { copyField(field, kParmTextSize, text.c_str()); }

// A catalog folder with the record's aliases gallery/test and cgi-gallery/test.
struct Catalog {
  ScratchFolder dir;
  // The catalog is a subfolder of the scratch folder, so a test can put a SHELL tree beside it
  // without recursive walks over root meeting the templates. dir must be declared before root,
  // because members are initialised in declaration order.
  std::string root = dir / "cat";
  VOrlixParms parms;
  IconPageLayout layout;

  Catalog() {
    fs::create_directories(root + "/docs");
    fs::create_directories(root + "/cgi-bin");
    setText(parms.catalogDir, root);
    setText(parms.docAlias, "gallery/test");
    setText(parms.scriptAlias, "cgi-gallery/test");
    // layout points into this same object. A copied Catalog would still point at the parms of the
    // one it was copied from, so tests build it in place and use it there.
    layout.parms = &parms;
  }
  std::string read(const std::string& relative) const { return test::readFile(root + "/" + relative); }
  void write(const std::string& relative, const std::string& text) const { test::writeFile(root + "/" + relative, text); }
};

// Makes n icons with ids 0 to n-1, filed in folders of a hundred. Integer division gives the
// folder: for i = 234, 234 / 100 * 100 is 200, so the stored name is "200/234.jpg". The separator
// can be changed to store names with backslashes.
IconTable icons(int n, const char* separator = "/") {
  IconTable table;
  table.resize(n, 0);
  for (int i = 0; i < n; ++i) {
    IconTuple* t = table.tupleAt(i);
    t->id = i;
    t->setIconFile((std::to_string(i / 100 * 100) + separator + std::to_string(i) + ".jpg").c_str());
  }
  return table;
}

// The picture addresses of a gallery list, read by Python's XML parser.
std::vector<std::string> galleryUrls(const std::string& path, const std::string& scratch) {
  // Reading the list with an independent parser proves that it is well-formed XML and that escapes
  // decode properly, which a text comparison would not show.
  const auto run = test::runProgram(
      {"/usr/bin/python3", std::string(ORLIX_SOURCE_DIR) + "/tests/pipeline/gallery_check.py", path}, scratch);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::vector<std::string> urls;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    // The checker prints a picture as "url " and its address; substr(4) drops that four-character
    // prefix. Lines of other kinds are passed over here.
    if (line.rfind("url ", 0) == 0) urls.push_back(line.substr(4));
  }
  EXPECT_NE(run.out.find("root gallery columns=4 cellDimension=220\n"), std::string::npos) << run.out;
  return urls;
}

// The files filled in later (the start page, the style sheet, vars.txt)
// are left to the steps that fill them.
TEST(WebInstanceTest, TemplateTreesAreCopiedWithoutCvsFolders) {
  ScratchFolder dir;
  test::writeFile(dir / "SHELL/docs/index.html", "page");
  test::writeFile(dir / "SHELL/docs/pics/a.svg", "svg");
  // Same name as the start page but one folder down. It must be copied, which shows that the start
  // page is left out by its place in the tree and not by its file name alone.
  test::writeFile(dir / "SHELL/docs/pics/index.html", "other page");
  test::writeFile(dir / "SHELL/docs/CVS/Entries", "cvs");
  test::writeFile(dir / "SHELL/cgi-bin/vars.txt", "A=1\n");
  test::writeFile(dir / "SHELL/cgi-bin/header.html", "header");
  CatalogSchema schema((dir / "cat").c_str());
  std::ostringstream log;
  {
    // The template folders are named relative to the working folder, as the log lines show, so the
    // copy has to run from the folder that holds SHELL. The block limits the change to this call.
    test::WorkingDirectory here(dir.path());
    copyWebTemplates(schema, log);
  }
  const std::string root = schema.rootDir;
  // The counts leave out skipped files: docs has a.svg and pics/index.html, cgi-bin has
  // header.html. The ingest tree was never made here, and it counts as 0 files instead of failing.
  EXPECT_EQ(log.str(), "COPYING SHELL/docs TO " + root + "docs\nCOPIED 2 files.\n" +
                           "COPYING SHELL/cgi-bin TO " + root + "cgi-bin\nCOPIED 1 files.\n" +
                           "COPYING SHELL/ingest TO " + root + "ingest\nCOPIED 0 files.\n");
  EXPECT_EQ(test::readFile(root + "docs/pics/a.svg"), "svg");
  EXPECT_EQ(test::readFile(root + "docs/pics/index.html"), "other page");
  EXPECT_EQ(test::readFile(root + "cgi-bin/header.html"), "header");
  EXPECT_FALSE(fs::exists(root + "docs/index.html"));
  EXPECT_FALSE(fs::exists(root + "cgi-bin/vars.txt"));
  EXPECT_FALSE(fs::exists(root + "docs/CVS"));
}

// Fills in both templates and pins the exact bytes of the three files and of the log with echo on.
TEST(WebInstanceTest, DescriptorAndAliasesOfTheStartPageAndStyleSheet) {
  Catalog c;
  // The first line ends in CR LF and the last has no line end. Both come out ending in a plain LF,
  // and a placeholder is replaced on both lines, with the query after the second one kept.
  c.write("docs/index.html", "<a href=\"$$CGIFAKENAME$$\">go</a>\r\n<a href=\"$$CGIFAKENAME$$?OP=3\">x</a>");
  c.write("docs/doreziv.css", "a { }\nb { background: url(\"/$$ALIASFAKENAME$$/x.svg\"); }\n");
  std::ostringstream log;
  {
    EchoOn echo;
    writeSearchConfig(log, c.layout);
  }
  // The descriptor holds the aliases with a slash on both sides, although the record has them
  // without. The 2 in its second line is the number of alias lines after it.
  EXPECT_EQ(c.read("cgi-bin/skelda.txt"), "_QORCBR2001_ Skelda\n0 2\n/gallery/test/\n/cgi-gallery/test/\n");
  EXPECT_EQ(c.read("docs/index.html"),
            "<a href=\"/cgi-gallery/test/Skelda06.exe\">go</a>\n<a href=\"/cgi-gallery/test/Skelda06.exe?OP=3\">x</a>\n");
  EXPECT_EQ(c.read("docs/doreziv.css"), "a { }\nb { background: url(\"/gallery/test/x.svg\"); }\n");
  // The two dots go with the two lines of the style sheet; the empty sheet of the next test leaves
  // that log line blank.
  EXPECT_EQ(log.str(), "Writing Fakenames \"gallery/test\" and \"cgi-gallery/test\" to " + c.root +
                           "/cgi-bin/skelda.txt\n"
                           "Replacing $$CGIFAKENAME$$ in " + c.root + "/docs/index.html with \"cgi-gallery/test\"\n"
                           "opening file " + c.root + "/docs/doreziv.css\n..\n"
                           "Replacing $$ALIASFAKENAME$$ in " + c.root + "/docs/doreziv.css with \"gallery/test\"\n");

  // The descriptor is a table header in text form: type name and count.
  IdTable descriptor;
  ASSERT_EQ(descriptor.loadHeaderText((c.root + "/cgi-bin/skelda.txt").c_str()), 1);
  EXPECT_STREQ(descriptor.header.name, "Skelda");
  EXPECT_EQ(descriptor.header.length, 2);
}

TEST(WebInstanceTest, TemplatesWithoutPlaceholdersOrMissing) {
  Catalog c;
  c.write("docs/index.html", "<p>no link</p>");
  std::ostringstream log;
  writeSearchConfig(log, c.layout);
  // Rewritten unchanged but for the line end after the last line; a missing
  // style sheet reads as empty and is written empty. Without the echo switch
  // only the style sheet lines are logged.
  EXPECT_EQ(c.read("docs/index.html"), "<p>no link</p>\n");
  EXPECT_TRUE(fs::exists(c.root + "/docs/doreziv.css"));
  EXPECT_EQ(c.read("docs/doreziv.css"), "");
  EXPECT_EQ(log.str(), "opening file " + c.root + "/docs/doreziv.css\n\n");
}

// The same alias is written to two places with different rules: escaped inside the page's quoted
// attribute, where a bare quotation mark would end the link early, and raw in the descriptor,
// which is not markup.
TEST(WebInstanceTest, CatalogNameWithMarkupCharactersKeepsTheStartPageLinkIntact) {
  Catalog c;
  setText(c.parms.scriptAlias, "cgi-a&b\"<c>");
  c.write("docs/index.html", "<a href=\"$$CGIFAKENAME$$\">go</a>\n");
  std::ostringstream log;
  writeSearchConfig(log, c.layout);
  EXPECT_EQ(c.read("docs/index.html"), "<a href=\"/cgi-a&amp;b&quot;&lt;c&gt;/Skelda06.exe\">go</a>\n");
  EXPECT_EQ(c.read("cgi-bin/skelda.txt"), "_QORCBR2001_ Skelda\n0 2\n/gallery/test/\n/cgi-a&b\"<c>/\n");
}

TEST(WebInstanceTest, VarsFileLearnsThatThereAreNoClassifiers) {
  struct Case {
    const char* name;
    bool existing;
    int classifiers;
    int runs;
    const char* expected;
  };
  // RELATED=0 is added when the count is 0 or when no count function was set by the test, and left
  // out for 3. It is appended after an empty line, creates the file if need be, and is not checked
  // for an earlier copy, so two runs over the same file leave it twice.
  const Case cases[] = {
      {"no classifier stage", true, -1, 1, "A=1\n\nRELATED=0\n"},
      {"no classifiers", true, 0, 1, "A=1\n\nRELATED=0\n"},
      {"classifiers", true, 3, 1, "A=1\n"},
      {"file missing", false, 0, 1, "\nRELATED=0\n"},
      {"every run adds it", true, 0, 2, "A=1\n\nRELATED=0\n\nRELATED=0\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Catalog c;
    if (k.existing) c.write("cgi-bin/vars.txt", "A=1\n");
    // Declared before the count function is replaced, and destroyed at the end of this round. That
    // matters because the lambda refers to k, and the next case must start from the original
    // function.
    ClassifierCountGuard guard;
    // A count of -1 skips this line, leaving whatever function was registered before the test.
    if (k.classifiers >= 0) classifierStageCount() = [&k] { return k.classifiers; };
    for (int i = 0; i < k.runs; ++i) writeVarsFile(c.layout);
    EXPECT_EQ(c.read("cgi-bin/vars.txt"), k.expected);
  }
}

// With fewer icons than the gallery's limit of sixteen, each one is listed. The table is handed to
// the schema in memory, so no table file is needed.
TEST(WebInstanceTest, GalleryOfAFewIconsListsThemAll) {
  Catalog c;
  CatalogSchema schema(c.root.c_str());
  schema.slot(kSlotIcon).setTable(std::make_unique<IconTable>(icons(5)));
  std::ostringstream log;
  writeGallery(schema, log, c.parms);
  const std::string path = c.root + "/docs/gallery.xml";
  EXPECT_EQ(log.str(), "Writing gallery info to " + path + " for IMAGEROOT=/gallery/test/icons\n");
  const std::string xml = test::readFile(path);
  // rfind with start position 0 can match only at the beginning, so this checks a prefix. The text
  // stops at the opening url tag because the test does not fix which picture comes first.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<gallery cellDimension=\"220\" columns=\"4\" "
                      "zoomOutPerc=\"75\" zoomInPerc=\"100\" frameWidth=\"10\" frameColor=\"0xFFFFFF\" "
                      "captionColor=\"0xFFFFFF\" enableRightClickOpen=\"true\" >\n\n<image>\n  <url>",
                      0),
            0u)
      << xml;
  const std::string tail = "</url>\n</image>\n</gallery>\n";
  ASSERT_GT(xml.size(), tail.size());
  EXPECT_EQ(xml.substr(xml.size() - tail.size()), tail);
  const std::vector<std::string> urls = galleryUrls(path, c.dir.path());
  const std::set<std::string> got(urls.begin(), urls.end());
  const std::set<std::string> want = {"/gallery/test/icons/0/0.jpg", "/gallery/test/icons/0/1.jpg",
                                      "/gallery/test/icons/0/2.jpg", "/gallery/test/icons/0/3.jpg",
                                      "/gallery/test/icons/0/4.jpg"};
  // The set comparison ignores order but would also hide a repeated address; the size check rules
  // that out.
  EXPECT_EQ(urls.size(), 5u);
  EXPECT_EQ(got, want);
  // The schema's own table is left as it was.
  EXPECT_EQ(schema.slot(kSlotIcon).table()->length(), 5);
}

TEST(WebInstanceTest, GalleryOfManyIconsTakesSixteenDistinctOnes) {
  Catalog c;
  const std::string path = c.root + "/docs/gallery.xml";
  // The return value is the number of pictures written. The set size below equals the list size
  // only if none of the sixteen was picked twice.
  EXPECT_EQ(writeGalleryXml(path.c_str(), icons(1000), "/gallery/test/icons"), 16);
  const std::vector<std::string> urls = galleryUrls(path, c.dir.path());
  EXPECT_EQ(urls.size(), 16u);
  EXPECT_EQ(std::set<std::string>(urls.begin(), urls.end()).size(), 16u);
  // The folder must agree with the file number. For "700/734.jpg" the group captures 7, and \1
  // demands that the file name start with 7 and have two more digits. Icons below 100 lie in
  // folder 0 without leading zeros, so "0/7.jpg" needs the second alternative.
  const std::regex form(R"(/gallery/test/icons/([0-9]+)00/\1[0-9]{2}\.jpg|/gallery/test/icons/0/[0-9]{1,2}\.jpg)");
  for (const std::string& url : urls) EXPECT_TRUE(std::regex_match(url, form)) << url;
}

TEST(WebInstanceTest, GalleryFromTheIconTableFileWithStoredBackslashes) {
  Catalog c;
  CatalogSchema schema(c.root.c_str());
  // Creates cgi-bin/db, which the table file saved below needs; Catalog itself makes only docs and
  // cgi-bin.
  schema.makeDirectories();
  const std::string tablePath = c.root + "/cgi-bin/db/icon.bdb";
  // The schema's icon slot is left empty, so the gallery has to come from this file. Its names are
  // stored like "0\1.jpg" and must turn into forward slashes in the addresses.
  ASSERT_EQ(saveTableReplacing(icons(3, "\\"), tablePath.c_str(), 1), 1);
  setText(c.parms.docAlias, "a&b");
  std::ostringstream log;
  {
    // The message about re-reading the table is looked for in the log, so echo is on for this
    // call.
    EchoOn echo;
    writeGallery(schema, log, c.parms);
  }
  EXPECT_NE(log.str().find("RE-READING ICONTABLE FOR MAKING GALLERY " + tablePath + "\n"), std::string::npos)
      << log.str();
  // The catalog name's "&" is escaped in the list and comes back whole.
  const std::vector<std::string> urls = galleryUrls(c.root + "/docs/gallery.xml", c.dir.path());
  EXPECT_EQ(std::set<std::string>(urls.begin(), urls.end()),
            (std::set<std::string>{"/a&b/icons/0/0.jpg", "/a&b/icons/0/1.jpg", "/a&b/icons/0/2.jpg"}));
}

// Two separate reasons to write nothing. An empty table is logged, while a cancelled run stays
// silent.
TEST(WebInstanceTest, NoGalleryWithoutIconsOrAfterCancel) {
  Catalog c;
  CatalogSchema schema(c.root.c_str());
  std::ostringstream log;
  writeGallery(schema, log, c.parms);
  EXPECT_EQ(log.str(), "Empty icon table (skipping gallery generation for IMAGEROOT=/gallery/test/icons\n");
  EXPECT_FALSE(fs::exists(c.root + "/docs/gallery.xml"));

  // The slot now has three icons, so the cancel flag alone explains why there is still no gallery.
  schema.slot(kSlotIcon).setTable(std::make_unique<IconTable>(icons(3)));
  c.parms.cancel.store(1);
  std::ostringstream cancelled;
  writeGallery(schema, cancelled, c.parms);
  EXPECT_EQ(cancelled.str(), "");
  EXPECT_FALSE(fs::exists(c.root + "/docs/gallery.xml"));
}

// The template trees that come with the engine, copied into a catalog and
// filled in as a run does.
TEST(WebInstanceTest, TheEnginesTemplatesMakeAWorkingInstance) {
  Catalog c;
  fs::copy(std::string(ORLIX_SOURCE_DIR) + "/templates", c.dir / "SHELL", fs::copy_options::recursive);
  CatalogSchema schema(c.root.c_str());
  std::ostringstream log;
  {
    // The start page, style sheet and vars.txt are filled in from the
    // templates of the same working folder.
    test::WorkingDirectory here(c.dir.path());
    // The copy leaves out the three files that are filled in later, and the two calls after it
    // produce them. vars.txt comes last and gets its RELATED line appended to the template's text.
    copyWebTemplates(schema, log);
    writeSearchConfig(log, c.layout);
    writeVarsFile(c.layout);
  }

  const std::string index = c.read("docs/index.html");
  EXPECT_NE(index.find("href=\"/cgi-gallery/test/Skelda06.exe\""), std::string::npos) << index;
  EXPECT_NE(index.find("action=\"/cgi-gallery/test/Skelda06.exe\""), std::string::npos) << index;
  EXPECT_NE(index.find("showGallery('gallery.xml'"), std::string::npos);
  // Walks the whole catalog, so a placeholder left in any copied template fails the test, not just
  // one in the two pages with known placeholders.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(c.root)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = test::readFile(entry.path().string());
    EXPECT_EQ(text.find("$$"), std::string::npos) << entry.path();
  }
  // Every picture the style sheet names by the documents path is there.
  const std::string css = c.read("docs/doreziv.css");
  const std::regex picture(R"re(url\("/gallery/test/([^"]+)"\))re");
  int pictures = 0;
  for (auto it = std::sregex_iterator(css.begin(), css.end(), picture); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(fs::is_regular_file(c.root + "/docs/" + (*it)[1].str())) << (*it)[1];
    ++pictures;
  }
  // Without this, a pattern that matched nothing would let the loop pass without checking a single
  // picture.
  EXPECT_GT(pictures, 0);
  EXPECT_EQ(css.find("url(\"/$$"), std::string::npos);

  // The page script the header template loads defines what the pages call.
  const std::string header = c.read("cgi-bin/header.html");
  // These are the names in braces that stay in the copied header; unlike the $$ placeholders they
  // are not replaced by this step.
  ASSERT_NE(header.find("{DOCURL}skelda.js"), std::string::npos);
  ASSERT_NE(header.find("{DOCURL}{CSSFILE}"), std::string::npos);
  const std::string script = c.read("docs/skelda.js");
  for (const char* function : {"appendWord", "actb", "OnMouseOver", "checkTags", "changeVisibility",
                               "toggleVisibility", "setBulkVisibility", "xmlHttpPost", "expandCollapseTree",
                               "confirmRemove", "showGallery"}) {
    EXPECT_NE(script.find(std::string("function ") + function + "("), std::string::npos) << function;
  }
  EXPECT_TRUE(fs::is_regular_file(c.root + "/ingest/README"));
  const std::string vars = c.read("cgi-bin/vars.txt");
  // "\n\nRELATED=0\n" is 2 + 9 + 1 = 12 characters. The first line end closes the template's last
  // line and the second makes the empty line before the entry.
  EXPECT_EQ(vars.substr(vars.size() - 12), "\n\nRELATED=0\n");
}

// STEP 4 again over a catalog that is being served, with a new version of
// the engine's templates: every file of the web instance is either left as
// it was or replaced by a new file, never written where it lies (a visitor
// holding a page reads it whole; the search program being run is replaced),
// and the filled-in pages never show the bare template meanwhile.
TEST(WebInstanceTest, ARunOverAServedCatalogReplacesFilesWholeOrLeavesThem) {
  Catalog c;
  fs::copy(std::string(ORLIX_SOURCE_DIR) + "/templates", c.dir / "SHELL", fs::copy_options::recursive);
  // A copy of sleep under the search program's name can be started and kept running while the
  // templates are copied again.
  fs::copy_file("/bin/sleep", c.dir / "SHELL/cgi-bin/Skelda06.exe");
  CatalogSchema schema(c.root.c_str());
  schema.slot(kSlotIcon).setTable(std::make_unique<IconTable>(icons(20)));
  std::ostringstream log;
  // Copying and filling are kept apart so that the state between them can be examined: that is
  // when a visitor might see an unfilled page.
  const auto copy = [&] {
    test::WorkingDirectory here(c.dir.path());
    copyWebTemplates(schema, log);
  };
  const auto fill = [&] {
    test::WorkingDirectory here(c.dir.path());
    writeSearchConfig(log, c.layout);
    writeVarsFile(c.layout);
    writeGallery(schema, log, c.parms);
  };
  copy();
  fill();

  struct Before {
    ino_t inode;
    std::string bytes;
    int held;  // open on the file as it was
  };
  std::map<std::string, Before> before;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(c.root)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    // The descriptor opened here stays on the old file even if the path is later given a new one,
    // so the old bytes can still be read. It also keeps the old inode number from being reused,
    // which makes the later inode comparison reliable.
    before[path] = Before{inodeOf(path), test::readFile(path), ::open(path.c_str(), O_RDONLY)};
  }
  const std::string program = c.root + "/cgi-bin/Skelda06.exe";
  ASSERT_EQ(before.count(program), 1u);
  // Linux refuses to open a running program's file for writing, so a copy that wrote in place
  // would fail here. Putting a new file under the name works.
  test::RunningProgram running({program, "300"});
  ASSERT_GT(running.pid(), 0);
  // Changes the template only. The process started above runs from the catalog's own copy, which
  // the next copy() has to replace.
  fs::copy_file("/bin/true", c.dir / "SHELL/cgi-bin/Skelda06.exe", fs::copy_options::overwrite_existing);
  ASSERT_TRUE(test::writeFile(c.dir / "SHELL/docs/help.html", "<html>new help</html>\n"));

  copy();
  // Checked before fill() runs again: the second copy alone must leave the filled pages with the
  // same inode and the same bytes, not put the bare templates over them.
  for (const char* filled : {"/docs/index.html", "/docs/doreziv.css", "/cgi-bin/vars.txt"}) {
    const Before& was = before.at(c.root + filled);
    EXPECT_EQ(inodeOf(c.root + filled), was.inode) << filled;
    EXPECT_EQ(test::readFile(c.root + filled), was.bytes) << filled;
  }
  fill();

  int replaced = 0;
  for (const auto& [path, was] : before) {
    SCOPED_TRACE(path);
    ASSERT_GE(was.held, 0);
    // (Compared whole: the search program's bytes make no readable message.)
    EXPECT_TRUE(bytesOf(was.held) == was.bytes);
    ::close(was.held);
    // The same inode means the path still names the old file, so its content must be unchanged
    // too. A different inode counts as a replacement.
    if (inodeOf(path) == was.inode) {
      EXPECT_TRUE(test::readFile(path) == was.bytes);
    } else {
      ++replaced;
    }
  }
  EXPECT_TRUE(test::readFile(program) == test::readFile("/bin/true"));
  EXPECT_NE(inodeOf(program), before.at(program).inode);
  EXPECT_EQ(c.read("docs/help.html"), "<html>new help</html>\n");
  // Unchanged pages stay the very same files.
  EXPECT_EQ(inodeOf(c.root + "/docs/index.html"), before.at(c.root + "/docs/index.html").inode);
  EXPECT_EQ(inodeOf(c.root + "/docs/skelda.js"), before.at(c.root + "/docs/skelda.js").inode);
  // A lower bound, because the loop accepts the replacement of other files as well. Files that
  // first appear in the second round are not in the map and do not count.
  EXPECT_GE(replaced, 2);
  // Signal 0 is not delivered; it only asks whether the process exists. The program must outlive
  // the replacement of its file.
  EXPECT_EQ(::kill(running.pid(), 0), 0);
  // Nothing is left beside the files.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(c.root)) {
    // New content is first written under a name with this prefix, so a leftover would mean that a
    // replacement was not finished or cleaned up.
    EXPECT_EQ(entry.path().filename().string().rfind(".orlix-new", 0), std::string::npos) << entry.path();
  }
}

// A re-processing run of a small catalog in a working folder holding the
// engine's templates: STEP 4 and 5 leave what the search program reads.
TEST(WebInstanceTest, ARunLeavesACatalogForTheSearchProgram) {
  ScratchFolder dir;
  fs::copy(std::string(ORLIX_SOURCE_DIR) + "/templates", dir / "SHELL", fs::copy_options::recursive);
  const std::string root = dir / "cat";
  // Used only to create the folder tree; the run below is given the catalog by its path in parms.
  CatalogSchema layout(root.c_str());
  layout.makeDirectories();
  FileNameTable files(3);
  for (int i = 0; i < 3; ++i) {
    files.tupleAt(i)->id = i;
    // The pictures named here are never created. The run has to work from the saved tables, which
    // is why crawling is switched off below.
    files.tupleAt(i)->setPath((dir / ("pics/" + std::to_string(i) + ".jpg")).c_str());
  }
  ASSERT_EQ(saveTableReplacing(files, (root + "/cgi-bin/db/files.bdb").c_str(), 1), 1);
  ASSERT_EQ(saveTableReplacing(icons(3), (root + "/cgi-bin/db/icon.bdb").c_str(), 1), 1);
  // Two rows carry the same label, with ids 0 and 2, so item 1 has no camera.
  const LabelTable cameras = [] {
    LabelTable t(2);
    t.setEntry(0, 0, "Canon EOS", 1.0f);
    t.setEntry(1, 2, "Canon EOS", 1.0f);
    return t;
  }();
  ASSERT_EQ(saveTableReplacing(cameras, (root + "/cgi-bin/db/camera.bdb").c_str(), 1), 1);
  ASSERT_EQ(saveTableReplacing(LabelTable(), (root + "/cgi-bin/db/camera_hist.bdb").c_str(), 1), 1);

  VOrlixParms parms;
  setText(parms.catalogDir, root);
  parms.options.noCrawl = 1;
  parms.showPreviews = 0;
  parms.options.createImages = 0;
  parms.metadataExif = 0;
  int catalogued = 0;
  {
    test::WorkingDirectory here(dir.path());
    // Keeps the run's console output out of the test's own; what went wrong is read from the
    // catalog's log.txt instead.
    testing::internal::CaptureStdout();
    catalogued = orlix_collect(parms);
    testing::internal::GetCapturedStdout();
  }
  ASSERT_EQ(catalogued, 3) << test::readFile(root + "/log.txt");
  const std::string log = test::readFile(root + "/log.txt");
  // The return value counts catalogued items and would not tell that a later step was passed over,
  // so the log is searched for that.
  EXPECT_EQ(log.find("SKIPPED: web templates"), std::string::npos) << log;
  EXPECT_EQ(log.find("SKIPPED: label index"), std::string::npos) << log;

  // No aliases were set in this record, so they come from the catalog folder's name: "cat" gives
  // /cat/ and /cgi-cat/.
  EXPECT_EQ(test::readFile(root + "/cgi-bin/skelda.txt"), "_QORCBR2001_ Skelda\n0 2\n/cat/\n/cgi-cat/\n");
  EXPECT_NE(test::readFile(root + "/docs/index.html").find("href=\"/cgi-cat/Skelda06.exe\""), std::string::npos);
  EXPECT_EQ(galleryUrls(root + "/docs/gallery.xml", dir.path()).size(), 3u);
  EXPECT_TRUE(fs::is_regular_file(root + "/cgi-bin/header.html"));
  EXPECT_TRUE(fs::is_regular_file(root + "/docs/skelda.js"));
  const std::string vars = test::readFile(root + "/cgi-bin/vars.txt");
  EXPECT_NE(vars.find("\nRELATED=0\n"), std::string::npos);
  // Comparing the position with 0 requires the file to begin with these two lines; finding them
  // further down is not enough.
  EXPECT_EQ(test::readFile(root + "/cgi-bin/buttons.txt").find("CLASSIFIERS_BUT=0\nQUILLORY_BUT=0\n"), 0u);
  EXPECT_NE(test::readFile(root + "/cgi-bin/db/Compiled_Metadata.txt").find("14 \t0 \tCameras \tCamera Model\n"),
            std::string::npos);
  // The label "Canon EOS" appears in the list with its space turned into an underscore, after the
  // category and an @.
  EXPECT_NE(test::readFile(root + "/cgi-bin/db/labels/labellist.tdb").find("Cameras@Canon_EOS"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(root + "/cgi-bin/db/index/0/2.tdb"));
}

}  // namespace
}  // namespace orlix
