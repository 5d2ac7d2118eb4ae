/*
 * Runs two table-driven tests over the folder aliases a catalog is served under. The first passes
 * single aliases straight to webAliasProblem and compares the whole text it returns, where an
 * empty text means the alias is accepted. The second goes through prepareStart with a docs alias,
 * a CGI alias and a catalog name, so it also covers how the two final aliases are built from these
 * and whether they collide. A refusal there must show one message and leave the disk and the
 * settings as they were.
 */
#include "collector/web_alias.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "collector/collect_settings.h"
#include "collector/start_sequence.h"
#include "collector_fakes.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

TEST(WebAliasTest, PlainFolderNamesOnly) {
  // Dots count only when they are the entire folder name: "gallery/.hidden/..." passes, while
  // "../alias1" and "kodran/./beach" are refused.
  struct Case {
    std::string alias;
    const char* problem;  // "" when it can be served
  } cases[] = {
      {"kodran/beach", ""},
      {"beach", ""},
      {"kodran/my_ñ_cat", ""},
      {"gallery/it's \"q\" (a&b) ;=@!,~+$", ""},
      {"gallery/.hidden/...", ""},
      {"../alias1", "\"..\" is not a folder name"},
      {"kodran/./beach", "\".\" is not a folder name"},
      {"/kodran/beach", "it holds an empty folder name"},
      {"kodran//beach", "it holds an empty folder name"},
      {"", "it holds an empty folder name"},
      {"a\\b/beach", "a browser reads its backslash as \"/\""},
      {"kodran/100%", "its \"%\" has a meaning of its own in a web address"},
      {"kodran/#1", "its \"#\" has a meaning of its own in a web address"},
      {"kodran/why?", "its \"?\" has a meaning of its own in a web address"},
      {"kodran/a\tb", "the web server refuses its control characters"},
      {"kodran/a\x7F", "the web server refuses its control characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(webAliasProblem(c.alias), c.problem) << c.alias;
}

// The aliases the run would use are checked before the catalog is touched:
// a refused Start names the alias and leaves nothing behind.
TEST(WebAliasTest, StartRefusesAliasesThatCannotBeServed) {
  // The catalog name replaces the last component of an alias, so "kodran/test" with "ovl" gives
  // "kodran/ovl"; a lone ".." has no parent part and becomes "../alias1". Overlap is judged by
  // whole folder names: "site/ovl" collides with "site/ovl/ovl" but not with "site/ovl2/ovl",
  // although the text is a prefix of both.
  struct Case {
    const char* docs;
    const char* cgi;
    const char* name;
    const char* message;  // "" when the Start goes through
  } cases[] = {
      {"..", "cgi-kodran-bin/test", "alias1",
       "ERROR: The Docs alias\n\n../alias1    \n\ncannot be served: \"..\" is not a folder name.    \n\nPlease give "
       "folder names separated by \"/\" on the Server page"},
      {"kodran/test", "a\\b\\c", "beach", "ERROR: The Cgi Script alias\n\na\\b/beach    \n\ncannot be served: "},
      {"/kodran/test", "cgi-kodran-bin/test", "beach", "ERROR: The Docs alias\n\n/kodran/beach    \n\ncannot be "},
      {"kodran/test", "cgi-kodran-bin/test", "a\tb", "ERROR: The Docs alias\n\nkodran/a\tb    \n\ncannot be "},
      {"kodran/test", "cgi-kodran-bin/test", "my_ñ_cat", ""},
      // One URL path inside the other: the web server could serve only one.
      {"kodran/test", "kodran/ovl/cgi/x", "ovl",
       "ERROR: The Docs alias\n\nkodran/ovl    \n\nand the Cgi Script alias\n\nkodran/ovl/cgi/ovl    \n\ncannot "
       "be served: the documents and CGI URL paths overlap."},
      {"site/ovl/x", "site/x", "ovl", "ERROR: The Docs alias\n\nsite/ovl/ovl    \n\nand the Cgi Script alias\n\nsite/ovl"},
      {"site/x", "site/x", "ovl", "ERROR: The Docs alias\n\nsite/ovl    \n\nand the Cgi Script alias\n\nsite/ovl"},
      {"site/x", "site/ovl2/x", "ovl", ""},
      {"..x/test", "cgi/test", ".beach", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, since a catalog left by an accepted Start would break the
    // existence checks of a later refused one.
    test::ScratchFolder work;
    test::WorkingDirectory here(work.path());
    ASSERT_TRUE(test::writeFile(work / "images/a.jpg", "x"));
    CollectSettings settings;
    setDefaultSettings(settings);
    settings.SEARCHDIR = work / "images";
    settings.CATALOGROOT = work / "catalogs";
    settings.CATALOGNAME = c.name;
    settings.ALIASFAKENAME = c.docs;
    settings.SCRIPTALIAS = c.cgi;
    AppSettings app;
    test::RecordingPrompts prompts;
    // One recorder fills both prompt roles, so the count below covers messages from either.
    StartContext context{settings, app, {}, prompts, prompts, "", false};
    VOrlixParms parms;
    EngineTexts texts;
    const bool started = prepareStart(context, parms, texts);
    if (c.message[0] == '\0') {
      EXPECT_TRUE(started) << (prompts.shown.empty() ? "" : prompts.shown.back());
      EXPECT_EQ(std::string(parms.docAlias), aliasForCatalog(c.docs, c.name));
      continue;
    }
    EXPECT_FALSE(started);
    // Must stay an ASSERT, because the next line indexes the first message.
    ASSERT_EQ(prompts.shown.size(), 1u);
    // Matches only the beginning, which lets the table hold shortened messages.
    EXPECT_EQ(prompts.shown[0].rfind(c.message, 0), 0u) << prompts.shown[0];
    EXPECT_FALSE(fs::exists(work / "catalogs"));
    EXPECT_FALSE(fs::exists(work / "preflast.txt"));
    EXPECT_EQ(settings.ALIASFAKENAME, c.docs);
  }
}

}  // namespace
}  // namespace orlix
