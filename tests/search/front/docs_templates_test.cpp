// The documents template tree that every catalog starts from (templates/docs)
// and the full-text search setting of the CGI tree: the pictures, style
// sheets and page-script functions that the search program's pages name.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "search/front/key_value_file.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::readFile;

const std::string kDocs = std::string(ORLIX_SOURCE_DIR) + "/templates/docs/";
const std::string kCgi = std::string(ORLIX_SOURCE_DIR) + "/templates/cgi-bin/";

TEST(DocsTemplates, EveryPictureThePagesNameIsAPictureOfItsKind) {
  struct Picture {
    const char* name;
    const char* magic;
  };
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  const std::string jpeg("\xff\xd8\xff", 3);
  const Picture pictures[] = {
      // pager buttons and arrows
      {"page_first.png", png.c_str()}, {"page_previous.png", png.c_str()}, {"page_next.png", png.c_str()},
      {"page_last.png", png.c_str()}, {"left.png", png.c_str()}, {"right.png", png.c_str()},
      {"home.png", png.c_str()},
      // group toggles, tag removal, feature button
      {"expand.gif", "GIF8"}, {"collapse.gif", "GIF8"}, {"redx.png", png.c_str()}, {"redxover.png", png.c_str()},
      {"i5.gif", "GIF8"},
      // banner and results header icons
      {"masthead.jpg", jpeg.c_str()}, {"sendto_pda.gif", "GIF8"}, {"email.gif", "GIF8"},
      {"add_comment.gif", "GIF8"}, {"recommend.gif", "GIF8"}, {"add_favorites.gif", "GIF8"},
      {"view_details.gif", "GIF8"}};
  for (const Picture& picture : pictures) {
    const std::string bytes = readFile(kDocs + picture.name);
    EXPECT_EQ(bytes.rfind(picture.magic, 0), 0u) << picture.name;
  }
}

TEST(DocsTemplates, ThePageScriptDefinesEveryFunctionThePagesCall) {
  const std::string script = readFile(kDocs + "skelda.js");
  ASSERT_FALSE(script.empty());
  for (const char* name : {"xmlHttpPost", "expandCollapseTree", "changeVisibility", "toggleVisibility",
                           "setBulkVisibility", "checkTags", "confirmRemove", "appendWord", "actb", "OnMouseOver",
                           "showGallery"}) {
    const std::regex definition(std::string("(^|\\n)function ") + name + "\\(");
    EXPECT_TRUE(std::regex_search(script, definition)) << name;
  }
}

TEST(DocsTemplates, BothStyleSheetsExistAndTheirPicturesToo) {
  const std::string doreziv = readFile(kDocs + "doreziv.css");
  EXPECT_NE(doreziv.find("#icontable"), std::string::npos);
  // The page without the tabbed layout uses the same classes.
  EXPECT_NE(readFile(kDocs + "skelda.css").find("@import url(\"doreziv.css\")"), std::string::npos);
  const std::regex picture("/\\$\\$ALIASFAKENAME\\$\\$/([A-Za-z0-9_.-]+)\"");
  int found = 0;
  for (std::sregex_iterator it(doreziv.begin(), doreziv.end(), picture), end; it != end; ++it, ++found) {
    EXPECT_TRUE(std::filesystem::is_regular_file(kDocs + (*it)[1].str())) << (*it)[1].str();
  }
  EXPECT_GT(found, 0);
}

TEST(DocsTemplates, TheHelpTextIsARowOfTheHelpPagesTable) {
  // The help page writes the file between "<table ...>" and "</table>".
  const std::string help = readFile(kDocs + "help.html");
  const size_t row = help.find("<tr>");
  ASSERT_NE(row, std::string::npos);
  EXPECT_EQ(help.find("<t", 0) , row) << "nothing but a comment before the row";
  EXPECT_NE(help.find("</td></tr>"), std::string::npos);
  for (const char* tag : {"<html", "<body", "<table", "</table>"}) EXPECT_EQ(help.find(tag), std::string::npos) << tag;
}

// The help text says what "-" does to a word and to a label: either way
// the pictures that hold it are left out, never only moved; and what
// several "+label" parts keep.
TEST(DocsTemplates, TheHelpTextSaysWhatEachFormOfAQueryDoes) {
  const std::string help = readFile(kDocs + "help.html");
  for (const char* form : {"<code>-autumn</code>", "<code>not autumn</code>", "<code>+Folders@holidays</code>",
                           "<code>-Folders@holidays</code>", "<code>A AND B</code>"}) {
    EXPECT_NE(help.find(form), std::string::npos) << form;
  }
  const size_t minusLabel = help.find("<code>-Folders@holidays</code>");
  EXPECT_LT(help.find("leaves out the", help.find("<code>-autumn</code>")), minusLabel);
  EXPECT_NE(help.find("leaves out the\npictures that carry the label", minusLabel), std::string::npos);
  // Several "+label" parts keep the pictures of any one of them; AND those
  // of both. A label value is found typed as a word.
  const size_t plusLabels = help.find("<code>+Folders@holidays +Tags@fav</code>");
  ASSERT_NE(plusLabels, std::string::npos);
  EXPECT_LT(help.find("carry any one of them"), plusLabels);
  EXPECT_NE(help.find("<code>Folders@holidays AND Tags@fav</code>", plusLabels), std::string::npos);
  EXPECT_NE(help.find("<code>CHG_0001</code>"), std::string::npos);
  // An excluded group leaves out every word in it.
  EXPECT_NE(help.find("<code>-(autumn OR snow)</code>"), std::string::npos);
  EXPECT_NE(help.find("leaves out every\nword in the brackets or quotes"), std::string::npos);
  EXPECT_EQ(help.find("to the end of the list"), std::string::npos);
  EXPECT_EQ(help.find("combine and exclude terms"), std::string::npos);
}

TEST(DocsTemplates, TheFullTextSearchIsTheCatalogsOwnCommand) {
  KeyValueFile vars;
  vars.mergeFile((kCgi + "vars.txt").c_str());
  const std::string command = vars.getValue("ZEVOVODOVI");
  EXPECT_EQ(command, "./textsearch %s %s");
}

}  // namespace
}  // namespace orlix
