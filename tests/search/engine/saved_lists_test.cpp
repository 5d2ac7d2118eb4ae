#include "search/engine/saved_lists.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"

namespace orlix {
namespace {

class SavedListForms : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProgramGlobals();
    requestParams = RequestParams();
    programName = "Skelda06.exe";
    env.setPaths("/docs/", "/cgi/");
    requestParams.LIST = 7;
    requestParams.HIS = 9;
    requestParams.SEL = 1;
  }
  WebEnv env;
};

TEST_F(SavedListForms, SaveAndFinaliseFormsAreOneLineEach) {
  requestParams.T = 1;
  linkR = 1;
  std::ostringstream save;
  printSaveListForm(save, env);
  EXPECT_EQ(save.str(),
            "<div class=\"searchBar\"><form class=\"searchBar\" method=\"post\" ACTION=\"/cgi/Skelda06.exe&LIST=7&"
            "HIS=9&OP=32&X=1&SEL=1&LM=1&R=1&T=1\">&nbsp;&nbsp;Name:&nbsp;<input type=\"text\" name=\"TEXT\" "
            "size=\"36\">&nbsp;<input type=\"submit\" value=\"Save\"></form></div>");
  std::ostringstream finalize;
  printFinalizeForm(finalize, env);
  EXPECT_EQ(finalize.str(),
            "<div class=\"searchBar\"><form class=\"searchBar\" method=\"post\" ACTION=\"/cgi/Skelda06.exe&LIST=7&"
            "HIS=9&OP=43&X=1&SEL=1&QM=1&R=1&T=1\">&nbsp;&nbsp;Name&nbsp;(e.g.,&nbsp;\"Run-0/Run-0-125.tdb\"):&nbsp;"
            "&nbsp;<input type=\"text\" name=\"TEXT\" size=\"36\">&nbsp;<input type=\"submit\" value=\"Save\">"
            "</form></div>");
}

}  // namespace
}  // namespace orlix

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "page_catalog.h"
#include "platform/file_system.h"
#include "search/front/folder_budget.h"
#include "search/engine/cart.h"
#include "search/engine/list_display.h"
#include "search/engine/list_files.h"
#include "search/front/search_session.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

// Every file below the folder with its bytes, but the concept suggestions
// that a results page keeps beside the list it shows.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (path.size() > 13 && path.compare(path.size() - 13, 13, ".concepts.tdb") == 0) continue;
    if (entry.is_regular_file()) files[path] = test::readFile(path);
  }
  return files;
}

class StoredLists : public test::PageCatalog {
 protected:
  void SetUp() override {
    PageCatalog::SetUp();
    withoutSuggestions();
    ASSERT_TRUE(test::writeIconTable(dir / "db/icon.bdb", 40));
    lastItemId = 39;
    ASSERT_EQ(test::distList(5, 10).saveBinary((dir / "lists/7.bdb").c_str(), "wb", 0), 11);
    requestParams.LIST = 7;
    requestParams.HIS = 3;
  }
  std::string save(int mode, const std::string& name) {
    requestParams.LM = mode;
    return page([&] { saveResultList(catalogT, name, env, std::cout); });
  }
  std::string finalize(int mode, const std::string& name) {
    requestParams.QM = mode;
    return page([&] { finalizeResults(env, name, catalogT, std::cout); });
  }
  std::string listBytes(int number) { return test::readFile(dir / ("lists/" + std::to_string(number) + ".bdb")); }
};

TEST_F(StoredLists, ASavedListIsListedRecalledAndDeleted) {
  const std::string saved = save(1, "best");
  EXPECT_EQ(test::readFile(dir / "saved/best.bdb"), listBytes(7));
  for (const char* cell : {"&OP=32&LM=2&TEXT=best\">Recall</a></td>", "&OP=32&LM=3&TEXT=best\">Aggregate</a></td>",
                           "&OP=32&LM=4&TEXT=best\">Delete</a></td>", "<td align=\"center\" style=\"overflow-wrap:anywhere\">best</td><tr>"}) {
    EXPECT_NE(saved.find(cell), std::string::npos) << cell << "\n" << saved;
  }
  EXPECT_NE(saved.find("<th colspan=\"3\">Operation</th><th>Name</th><tr>"), std::string::npos);

  // LM 1 replaces a file of that name.
  ASSERT_EQ(test::distList(2, 30).saveBinary((dir / "lists/8.bdb").c_str(), "wb", 0), 5);
  requestParams.LIST = 8;
  save(1, "best");
  EXPECT_EQ(test::readFile(dir / "saved/best.bdb"), listBytes(8));

  requestParams.S = 40;
  save(2, "best");
  EXPECT_NE(requestParams.LIST, 8);
  EXPECT_EQ(requestParams.S, 0);
  EXPECT_EQ(listBytes(requestParams.LIST), listBytes(8));

  const std::string deleted = save(4, "best");
  EXPECT_FALSE(std::filesystem::exists(dir / "saved/best.bdb"));
  EXPECT_EQ(deleted.find("TEXT=best"), std::string::npos);
}

// A recall that keeps no list (no saved list of that name, an empty one)
// leaves the request's list as it was, or none: never a claimed number with
// no file, which another visitor's list could later draw.
TEST_F(StoredLists, ARecallThatKeepsNoListLeavesTheListItHad) {
  test::writeFile(dir / "saved/empty.bdb", "");
  const struct {
    const char* name;
    int listBefore;  // 0: none
    bool listFileThere;
  } cases[] = {
      {"nosuch", 7, true}, {"empty", 7, true}, {"nosuch", 0, false}, {"nosuch", 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.listBefore));
    requestParams.LIST = c.listBefore;
    const std::string shown = save(2, c.name);
    const int kept = c.listFileThere ? c.listBefore : 0;
    EXPECT_EQ(requestParams.LIST, kept);
    for (size_t at = shown.find("LIST="); at != std::string::npos; at = shown.find("LIST=", at + 1)) {
      EXPECT_EQ(std::atoi(shown.c_str() + at + 5), kept) << shown.substr(at, 20);
    }
    size_t lists = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "lists")) {
      lists += entry.path().extension() == ".bdb" ? 1 : 0;
    }
    EXPECT_EQ(lists, 1u);  // list 7 alone: no claimed file is left
  }
}

// Showing a finalised result file that is not there keeps no list either.
TEST_F(StoredLists, ShowingAMissingResultFileLeavesTheListItHad) {
  requestParams.RESULTS = "finalized/Run-0/nosuch.tdb";
  page([&] { displayResultsFile(catalogT, env, std::cout); });
  EXPECT_EQ(requestParams.LIST, 7);
  size_t lists = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "lists")) {
    lists += entry.path().extension() == ".bdb" ? 1 : 0;
  }
  EXPECT_EQ(lists, 1u);
}

TEST_F(StoredLists, AFinalisedListCarriesItsRunNameAndRecallsAsDistances) {
  const std::string shown = finalize(1, "Run-1/Run-1-7.tdb");
  LabelTable run;
  ASSERT_EQ(run.load((dir / "finalized/Run-1/Run-1-7.tdb").c_str(), 1, 0), 1);
  ASSERT_EQ(run.length(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(run.idAt(i), 10 + i);
    EXPECT_STREQ(run.tupleAt(i)->label(), "Run-1-7");
    EXPECT_NEAR(run.tupleAt(i)->score, 1.0f - i / 5.0f, 1e-6);
  }
  EXPECT_NE(shown.find("&OP=43&QM=2&TEXT=Run-1%2FRun-1-7\">Recall</a>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("<td align=\"center\" style=\"overflow-wrap:anywhere\">Run-1/Run-1-7</td>"), std::string::npos);

  LabelTable scores;
  scores.catTuple(LabelTuple(3, "Run-2-1", 1.0f));
  scores.catTuple(LabelTuple(6, "Run-2-1", 0.25f));
  std::filesystem::create_directories(dir / "finalized/Run-2");
  ASSERT_EQ(scores.saveText((dir / "finalized/Run-2/Run-2-1.tdb").c_str()), 1);
  finalize(2, "Run-2/Run-2-1");
  DistTable recalled;
  ASSERT_EQ(recalled.loadBinary((dir / ("lists/" + std::to_string(requestParams.LIST) + ".bdb")).c_str(), "rb"), 2);
  EXPECT_EQ(recalled.idAt(0), 3);
  EXPECT_FLOAT_EQ(recalled.distanceAt(0), 0.0f);
  EXPECT_FLOAT_EQ(recalled.distanceAt(1), 0.75f);

  finalize(4, "Run-2/Run-2-1");
  EXPECT_FALSE(std::filesystem::exists(dir / "finalized/Run-2/Run-2-1.tdb"));
}

// Whatever name a finalised list is given, its table lists it and its links
// recall and delete that very file.
TEST_F(StoredLists, EveryFinalisedListCanBeListedRecalledAndDeleted) {
  struct Case {
    const char* typed;
    const char* file;   // below finalized/
    const char* shown;  // in the table
    const char* link;   // TEXT of its links
    const char* run;
  };
  const Case cases[] = {
      {"paths", "paths.tdb", "paths", "paths", "paths"},
      {"paths.tdb", "paths.tdb", "paths", "paths", "paths"},
      {"Run-4/Run-4-2", "Run-4/Run-4-2.tdb", "Run-4/Run-4-2", "Run-4%2FRun-4-2", "Run-4-2"},
      {"a.tdb.b", "a.tdb.b.tdb", "a.tdb.b", "a.tdb.b", "a"},
      {"x.tdb.tdb", "x.tdb.tdb", "x.tdb", "x.tdb", "x"},
      {"a/b/c/d/e.tdb", "a/b/c/d/e.tdb", "a/b/c/d/e", "a%2Fb%2Fc%2Fd%2Fe", "e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    requestParams.LIST = 7;
    const std::string listed = finalize(1, c.typed);
    const std::filesystem::path file = dir / ("finalized/" + std::string(c.file));
    LabelTable run;
    ASSERT_EQ(run.load(file.c_str(), 1, 0), 1);
    EXPECT_STREQ(run.tupleAt(0)->label(), c.run);
    EXPECT_NE(listed.find(std::string("&OP=43&QM=2&TEXT=") + c.link + "\">Recall</a>"), std::string::npos) << listed;
    EXPECT_NE(listed.find(std::string("<td align=\"center\" style=\"overflow-wrap:anywhere\">") + c.shown + "</td>"), std::string::npos);
    EXPECT_EQ(count(listed, "\">Recall</a>"), 1) << "only the new list is stored";

    finalize(2, c.shown);
    EXPECT_NE(requestParams.LIST, 7);
    DistTable recalled;
    EXPECT_EQ(recalled.loadBinary((dir / ("lists/" + std::to_string(requestParams.LIST) + ".bdb")).c_str(), "rb"), 5);

    const std::string afterDelete = finalize(4, c.shown);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(afterDelete.find("\">Recall</a>"), std::string::npos) << afterDelete;
  }
  // Names that could not be listed are refused and write nothing.
  for (const char* refused : {".tdb", "Run-0/.tdb", "a/b/c/d/e/f", "a/b/c/d/e/f.tdb"}) {
    SCOPED_TRACE(refused);
    EXPECT_NE(finalize(1, refused).find("<p class=\"fontNOK\">A list name may hold only"), std::string::npos);
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "finalized")) {
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
}

// A name longer than the request's text field is refused with the limit,
// never saved cut; a name of the limit is saved whole.
TEST_F(StoredLists, ANameOverTheLimitIsRefusedNamingIt) {
  const std::string longest(kMaxListNameLength, 'n');
  for (const std::string& name : {std::string(250, 'n'), longest + "x"}) {
    const std::string shown = save(1, name);
    EXPECT_NE(shown.find("at most " + std::to_string(kMaxListNameLength) + " characters"), std::string::npos) << shown;
    EXPECT_NE(finalize(1, name).find("at most five names and " + std::to_string(kMaxListNameLength) + " characters"),
              std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "saved"));
  save(1, longest);
  EXPECT_TRUE(std::filesystem::exists(dir / ("saved/" + longest + ".bdb")));
}

TEST_F(StoredLists, AFailedSaveIsReported) {
  // A file where the folder "saved" should be: nothing can be written there.
  ASSERT_TRUE(test::writeFile(dir / "saved", "not a folder"));
  const std::string shown = save(1, "best");
  EXPECT_NE(shown.find("<p class=\"fontNOK\">Could not write saved/best.bdb.</p>"), std::string::npos) << shown;
  EXPECT_EQ(test::readFile(dir / "saved"), "not a folder");
}

// A name the visitor typed that cannot be a list name: the page shows the
// current list again with the form to type another, the sentence saying
// what a name may hold under it, and nothing is written.
TEST_F(StoredLists, ARefusedNameKeepsTheFormAndTheListAndWritesNothing) {
  std::filesystem::create_directories(dir / "saved/a");
  const auto before = snapshot(dir.path());
  struct Case {
    int lm;  // 0: finalise with QM 1
    const char* name;
    const char* form;
  };
  const Case cases[] = {
      {1, "my favourites", "&OP=32&X=1&SEL=4&LM=1"},
      {1, "a/b", "&OP=32&X=1&SEL=4&LM=1"},  // even into a folder that exists
      {1, "..", "&OP=32&X=1&SEL=4&LM=1"},
      {1, "caf\xc3\xa9", "&OP=32&X=1&SEL=4&LM=1"},
      {0, "Run-0/my run.tdb", "&OP=43&X=1&SEL=5&QM=1"},
      {0, "Run-0/../x.tdb", "&OP=43&X=1&SEL=5&QM=1"},
      {0, "\xc3\xa9t\xc3\xa9.tdb", "&OP=43&X=1&SEL=5&QM=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requestParams.SEL = 4;
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    const std::string shown = c.lm == 1 ? save(1, c.name) : finalize(1, c.name);
    const size_t form = shown.find(c.form);
    ASSERT_NE(form, std::string::npos) << shown;
    const size_t sentence = shown.find("<p class=\"fontNOK\">A list name may hold only", form);
    ASSERT_NE(sentence, std::string::npos) << shown;
    EXPECT_EQ(count(shown, "A list name may hold only"), 1);
    // No sample path in the refusal (the finalise form's caption has its own).
    EXPECT_EQ(shown.substr(sentence, shown.find("</p>", sentence) - sentence).find("Run-0"), std::string::npos);
    // The current list (5 items) is shown again below the form.
    EXPECT_EQ(count(shown, "<div class=\"resultItem"), 5);
    EXPECT_GT(shown.find("<div class=\"resultItem"), sentence);
    EXPECT_EQ(requestParams.LIST, 7);
  }
  EXPECT_EQ(snapshot(dir.path()), before);
  // The next form of the page no longer carries the refusal.
  std::ostringstream next;
  printSaveListForm(next, env);
  EXPECT_EQ(next.str().find("fontNOK"), std::string::npos);
}

TEST_F(StoredLists, ARefusedNameWithoutACurrentListStillGivesTheForm) {
  requestParams.LIST = 99;
  const std::string shown = save(1, "my favourites");
  const size_t form = shown.find("&OP=32&X=1&SEL=4&LM=1");
  ASSERT_NE(form, std::string::npos) << shown;
  EXPECT_NE(shown.find("A list name may hold only", form), std::string::npos) << shown;
  EXPECT_FALSE(std::filesystem::exists(dir / "saved"));
}

TEST_F(StoredLists, NamesLeadingOutOfTheirFolderAreRefusedAndTouchNothing) {
  std::filesystem::create_directories(dir / "saved");
  std::filesystem::create_directories(dir / "finalized");
  ASSERT_TRUE(test::writeFile(dir / "vars.txt", "SESSION_DIR=sessions/\n"));
  ASSERT_TRUE(test::writeFile(dir / "saved/kept.bdb", listBytes(7)));
  const auto before = snapshot(dir.path());
  for (const char* name : {"../db/icon", "/etc/x", "a/../../b", "../../vars.txt", "..", "x<y", ""}) {
    for (int mode = 1; mode <= 4; ++mode) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      const std::string bySave = save(mode, name);
      const std::string byFinalize = finalize(mode, name);
      for (const std::string* shown : {&bySave, &byFinalize}) {
        EXPECT_NE(shown->find("<p class=\"fontNOK\">A list name may hold only"), std::string::npos) << *shown;
      }
      EXPECT_EQ(requestParams.LIST, 7);
    }
  }
  EXPECT_EQ(snapshot(dir.path()), before);
}

// Saved and finalised lists past their folder's budget are refused with a
// sentence saying the catalog's lists are full; none is dropped to make
// room, and nothing of the refused one stays. A list that replaces one of
// its name fits, and so does one stored after a delete.
TEST_F(StoredLists, StoresPastTheirBudgetAreRefusedSayingTheListsAreFull) {
  struct BudgetScope {
    ~BudgetScope() { programFolderBudgets() = FolderBudgets(); }
  } restore;
  struct Kind {
    const char* folder;
    const char* ending;
    int64_t FolderBudgets::*budget;
    std::function<std::string(int, const std::string&)> store;
    const char* full;
  };
  const Kind kinds[] = {
      {"saved", ".bdb", &FolderBudgets::savedBytes,
       [this](int mode, const std::string& name) { return save(mode, name); },
       "<p class=\"fontNOK\">The catalog's saved lists are full: this list was not saved."},
      {"finalized", ".tdb", &FolderBudgets::finalizedBytes,
       [this](int mode, const std::string& name) { return finalize(mode, name); },
       "<p class=\"fontNOK\">The catalog's finalised lists are full: this list was not finalised."},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.folder);
    const auto stored = [&](const char* name) {
      return std::filesystem::exists(dir / (std::string(kind.folder) + "/" + name + kind.ending));
    };
    EXPECT_EQ(kind.store(1, "a").find(kind.full), std::string::npos);
    // The folder's own blocks count too, as du counts them.
    struct stat folder;
    ASSERT_EQ(::stat(kind.folder, &folder), 0);
    const int64_t own = static_cast<int64_t>(folder.st_blocks) * 512;
    ASSERT_GT(own, 0);
    const int64_t one = folderDiskBytes(kind.folder, kMaxListNameParts) - own;
    ASSERT_GT(one, 0);
    const int64_t budget = own + 3 * one;
    programFolderBudgets().*kind.budget = budget;
    for (const char* name : {"b", "c"}) EXPECT_EQ(kind.store(1, name).find(kind.full), std::string::npos);
    const std::string refused = kind.store(1, "d");
    EXPECT_EQ(count(refused, kind.full), 1) << refused;
    EXPECT_NE(refused.find("<th colspan=\"3\">Operation</th>"), std::string::npos);
    EXPECT_FALSE(stored("d"));
    EXPECT_EQ(folderDiskBytes(kind.folder, kMaxListNameParts), budget);
    std::string du;
    ASSERT_EQ(test::runPeer({"du", "-sB1", kind.folder}, &du), 0);
    EXPECT_EQ(std::atoll(du.c_str()), budget) << du;
    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(stored(name)) << name;
    if (std::string(kind.folder) == "finalized") {
      // Nor do the folders a refused list would have been kept in, made
      // while the folder was a block short of its budget.
      programFolderBudgets().*kind.budget = budget + 4096;
      EXPECT_EQ(count(kind.store(1, "x/y/d"), kind.full), 1);
      EXPECT_FALSE(std::filesystem::exists(dir / "finalized/x"));
      EXPECT_EQ(folderDiskBytes(kind.folder, kMaxListNameParts), budget);
      programFolderBudgets().*kind.budget = budget;
    }

    EXPECT_EQ(kind.store(1, "b").find(kind.full), std::string::npos);
    kind.store(4, "a");
    EXPECT_EQ(kind.store(1, "d").find(kind.full), std::string::npos);
    EXPECT_TRUE(stored("d"));
  }
}

// A saved or finalised lists folder replaced by a link to a folder outside
// the catalog is not written through: saves, finalisations and deletes are
// refused, and nothing outside changes.
TEST_F(StoredLists, AListsFolderReplacedByALinkIsNotWrittenThrough) {
  struct Case {
    const char* link;
    int lm;  // 0: finalise with QM 1; 4: delete "kept" by LM 4
    const char* name;
  };
  const Case cases[] = {
      {"saved", 1, "best"},
      {"saved", 4, "kept"},
      {"finalized", 0, "Run-1/x.tdb"},
      {"finalized/Run-1", 0, "Run-1/x.tdb"},
      {"finalized/Run-1", 0, "Run-1/Deeper/x.tdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " " + c.name);
    test::ScratchFolder elsewhere;
    ASSERT_TRUE(test::writeFile(elsewhere.file("kept.bdb"), listBytes(7)));
    std::filesystem::remove_all(dir / "saved");
    std::filesystem::remove_all(dir / "finalized");
    std::filesystem::create_directories(std::filesystem::path(dir / c.link).parent_path());
    std::filesystem::create_symlink(elsewhere.path(), dir / c.link);
    const std::string shown = c.lm == 0 ? finalize(1, c.name) : save(c.lm, c.name);
    const char* refusal = c.lm == 4 ? "<p class=\"fontNOK\">Could not remove saved/kept.bdb.</p>"
                                    : "<p class=\"fontNOK\">Could not write";
    EXPECT_NE(shown.find(refusal), std::string::npos) << shown;
    std::vector<std::string> names;
    ASSERT_TRUE(listDirectory(elsewhere.path().c_str(), "", &names));
    EXPECT_EQ(names, std::vector<std::string>{"kept.bdb"});
    EXPECT_EQ(test::readFile(elsewhere.file("kept.bdb")), listBytes(7));
    std::filesystem::remove(dir / c.link);
  }
}

// A delete finds a stored list by its name as the table's links give it or
// as typed with the kind's ending (the finalise form shows
// "Run-0/Run-0-125.tdb"); one that finds nothing, or cannot remove what it
// finds, says so under the table and removes nothing.
TEST_F(StoredLists, ADeleteThatRemovesNothingSaysSo) {
  struct Case {
    int op;            // 32 saved, 43 finalised
    const char* made;  // below the catalog before the delete; "" nothing
    const char* typed;
    const char* said;  // "" when the list goes
  };
  const Case cases[] = {
      {43, "finalized/Run-1/Run-1-a.tdb", "Run-1/Run-1-a.tdb", ""},
      {43, "finalized/Run-1/Run-1-a.tdb", "Run-1/Run-1-a", ""},
      {43, "finalized/x.tdb.tdb", "x.tdb", ""},  // the table's link wins over the typed ending
      {43, "", "Run-1/nosuch", "<p class=\"fontNOK\">No list named Run-1/nosuch.</p>"},
      {43, "", "Run-1/nosuch.tdb", "<p class=\"fontNOK\">No list named Run-1/nosuch.tdb.</p>"},
      {43, "finalized/Run-1/Run-1-a.tdb", "Run-1/Run-1-a.tdb.tdb",
       "<p class=\"fontNOK\">No list named Run-1/Run-1-a.tdb.tdb.</p>"},
      {32, "saved/best.bdb", "best", ""},
      {32, "saved/best.bdb", "best.bdb", ""},
      {32, "", "nosuch", "<p class=\"fontNOK\">No list named nosuch.</p>"},
      {32, "", "nosuch.bdb", "<p class=\"fontNOK\">No list named nosuch.bdb.</p>"},
      {32, "saved/best.bdb", "best.tdb", "<p class=\"fontNOK\">No list named best.tdb.</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " with " + c.made);
    std::filesystem::remove_all(dir / "saved");
    std::filesystem::remove_all(dir / "finalized");
    std::filesystem::create_directories(dir / "saved");
    std::filesystem::create_directories(dir / "finalized/Run-1");
    if (*c.made != '\0') {
      ASSERT_TRUE(test::writeFile(dir / c.made, listBytes(7)));
    }
    const auto before = snapshot(dir.path());
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    const std::string shown = c.op == 32 ? save(4, c.typed) : finalize(4, c.typed);
    EXPECT_NE(shown.find("<th colspan=\"3\">Operation</th>"), std::string::npos) << shown;
    if (*c.said == '\0') {
      EXPECT_FALSE(std::filesystem::exists(dir / c.made));
      EXPECT_EQ(shown.find("fontNOK"), std::string::npos) << shown;
      EXPECT_EQ(count(shown, std::string("<p class=\"fontOK\">The ") + (c.op == 32 ? "saved" : "finalised") +
                                 " list " + c.typed + " was deleted.</p>"),
                1)
          << shown;
    } else {
      EXPECT_EQ(count(shown, c.said), 1) << shown;
      EXPECT_EQ(snapshot(dir.path()), before);
    }
  }
}

// A stored list that cannot be removed (here a folder under the list's
// name, which no delete takes) is named with the path it could not remove.
TEST_F(StoredLists, ADeleteThatFailsSaysItCouldNotRemove) {
  ASSERT_TRUE(test::writeFile(dir / "saved/busy.bdb/inside", "x"));
  ASSERT_TRUE(test::writeFile(dir / "finalized/Run-1/busy.tdb/inside", "x"));
  const auto before = snapshot(dir.path());
  const std::string bySave = save(4, "busy");
  EXPECT_NE(bySave.find("<p class=\"fontNOK\">Could not remove saved/busy.bdb.</p>"), std::string::npos) << bySave;
  PageBuffer::instance()->loadHtmlTemplate("header.html");
  const std::string byFinalize = finalize(4, "Run-1/busy.tdb");
  EXPECT_NE(byFinalize.find("<p class=\"fontNOK\">Could not remove finalized/Run-1/busy.tdb.</p>"), std::string::npos)
      << byFinalize;
  EXPECT_EQ(snapshot(dir.path()), before);
}

// A recall or aggregation whose name finds no stored list keeps the list
// the visitor had and says that no list has that name.
TEST_F(StoredLists, ARecallThatFindsNoListSaysSo) {
  struct Case {
    int op;
    int mode;
    const char* typed;
  };
  const Case cases[] = {{32, 2, "nosuch"}, {32, 3, "nosuch"}, {43, 2, "Run-1/nosuch.tdb"}, {43, 3, "Run-1/nosuch"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " mode " + std::to_string(c.mode));
    requestParams.LIST = 7;
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    const std::string shown = c.op == 32 ? save(c.mode, c.typed) : finalize(c.mode, c.typed);
    EXPECT_EQ(count(shown, std::string("<p class=\"fontNOK\">No list named ") + c.typed + ".</p>"), 1) << shown;
    EXPECT_EQ(requestParams.LIST, 7);
    EXPECT_EQ(count(shown, "<div class=\"resultItem"), 5);
  }
}

// A recall or aggregation of a stored list that holds no item (an empty
// file, or one whose items cannot be read) keeps the list the visitor had,
// on its page, and says that the list named is empty.
TEST_F(StoredLists, RecallingAnEmptyStoredListSaysSoAndKeepsTheList) {
  ASSERT_TRUE(test::writeFile(dir / "saved/empty.bdb", ""));
  ASSERT_TRUE(test::writeFile(dir / "saved/torn.bdb", listBytes(7).substr(0, 20)));
  std::filesystem::create_directories(dir / "finalized/Run-1");
  ASSERT_TRUE(test::writeFile(dir / "finalized/Run-1/empty.tdb", ""));
  struct Case {
    int op;
    int mode;
    const char* name;
    const char* said;
  };
  const Case cases[] = {
      {32, 2, "empty", "The saved list empty holds no item, so the list is unchanged."},
      {32, 3, "empty", "The saved list empty holds no item, so the list is unchanged."},
      {32, 2, "torn", "The saved list torn holds no item, so the list is unchanged."},
      {43, 2, "Run-1/empty", "The finalised list Run-1/empty holds no item, so the list is unchanged."},
      {43, 3, "Run-1/empty", "The finalised list Run-1/empty holds no item, so the list is unchanged."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
    requestParams.LIST = 7;
    requestParams.S = 5;
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    const std::string shown = c.op == 32 ? save(c.mode, c.name) : finalize(c.mode, c.name);
    EXPECT_EQ(count(shown, std::string("<p class=\"fontNOK\">") + c.said + "</p>"), 1) << shown;
    EXPECT_EQ(count(shown, "fontNOK"), 1) << shown;
    EXPECT_EQ(requestParams.LIST, 7);
    EXPECT_EQ(requestParams.S, 5);
    size_t lists = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "lists")) {
      lists += entry.path().extension() == ".bdb" ? 1 : 0;
    }
    EXPECT_EQ(lists, 1u);
  }
}

// Without a current list, or with one that holds no item (which no recall
// would take back), a save or finalisation stores nothing and says so
// above the table of stored lists.
TEST_F(StoredLists, ASaveWithoutAListSaysNothingWasSaved) {
  DistTable(0).saveBinary((dir / "lists/8.bdb").c_str(), "wb", 0);
  ASSERT_TRUE(std::filesystem::is_regular_file(dir / "lists/8.bdb"));
  ASSERT_TRUE(test::writeFile(dir / "lists/9.bdb", ""));  // claimed, never written
  struct Case {
    int list;
    const char* saved;
    const char* finalised;
  };
  const Case cases[] = {
      {99, "There is no result list to save: nothing was saved.",
       "There is no result list to finalise: nothing was finalised."},
      {8, "The result list holds no item: nothing was saved.", "The result list holds no item: nothing was finalised."},
      {9, "The result list holds no item: nothing was saved.", "The result list holds no item: nothing was finalised."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    requestParams.LIST = c.list;
    const auto before = snapshot(dir.path());
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    const std::string saved = save(1, "best");
    EXPECT_EQ(count(saved, std::string("<p class=\"fontNOK\">") + c.saved + "</p>"), 1) << saved;
    EXPECT_EQ(count(saved, "fontNOK"), 1) << saved;
    EXPECT_NE(saved.find("<th colspan=\"3\">Operation</th>"), std::string::npos);
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    const std::string finalised = finalize(1, "Run-1/best.tdb");
    EXPECT_EQ(count(finalised, std::string("<p class=\"fontNOK\">") + c.finalised + "</p>"), 1) << finalised;
    EXPECT_EQ(count(finalised, "fontNOK"), 1) << finalised;
    EXPECT_FALSE(std::filesystem::exists(dir / "saved/best.bdb"));
    EXPECT_FALSE(std::filesystem::exists(dir / "finalized/Run-1/best.tdb"));
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

TEST_F(StoredLists, StoredNamesAreEscapedInTheTable) {
  std::filesystem::create_directories(dir / "saved");
  ASSERT_TRUE(test::writeFile(dir / "saved/x<b>'.bdb", listBytes(7)));
  const std::string shown = page([&] { showSavedLists(env, std::cout); });
  EXPECT_EQ(shown.find("x<b>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("&TEXT=x%3Cb%3E%27\">Recall</a>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("<td align=\"center\" style=\"overflow-wrap:anywhere\">x&lt;b&gt;&#39;</td>"), std::string::npos) << shown;
}

TEST_F(StoredLists, TheCartIsShownPositivesFirstAndClearedWhole) {
  Cart = {{5, 1.0f}, {9, 0.0f}, {2, 0.5f}};
  requestParams.LM = 2;
  page([&] { manageCart(catalogT, env, std::cout); });
  DistTable shown;
  ASSERT_EQ(shown.loadBinary((dir / ("lists/" + std::to_string(requestParams.LIST) + ".bdb")).c_str(), "rb"), 3);
  EXPECT_EQ(shown.idAt(0), 9);
  EXPECT_EQ(shown.idAt(1), 2);
  EXPECT_EQ(shown.idAt(2), 5);

  requestParams.LM = 1;
  page([&] { manageCart(catalogT, env, std::cout); });
  EXPECT_EQ(requestParams.SEL, 4);

  requestParams.T = 1;
  requestParams.LM = 2;
  const int before = requestParams.LIST;
  const std::string refused = page([&] { manageCart(catalogT, env, std::cout); });
  EXPECT_EQ(requestParams.LIST, before);

  requestParams.LM = 4;
  requestParams.TEXT = "beach";
  page([&] { manageCart(catalogT, env, std::cout); });
  EXPECT_TRUE(Cart.empty());
  EXPECT_EQ(requestParams.TEXT, "");
  EXPECT_EQ(requestParams.TERMS, " ");
}

// Viewing or aggregating a cart that holds nothing (of this catalog) makes
// no list: the list shown stays, and the page says why instead of showing
// an empty result.
TEST_F(StoredLists, AggregatingAnEmptyCartSaysSoAndKeepsTheList) {
  const std::string aggregatedNothing = "<p class=\"fontNOK\">The cart is empty, so nothing was aggregated.</p>";
  const std::string viewedNothing = "<p class=\"fontNOK\">The cart is empty, so the list is unchanged.</p>";
  const std::map<int, float> carts[] = {{}, {{424242, 1.0f}}};
  for (const int mode : {3, 2, 1}) {
    for (const auto& cart : carts) {
      SCOPED_TRACE("LM " + std::to_string(mode) + " cart of " + std::to_string(cart.size()));
      Cart = cart;
      requestParams.LM = mode;
      requestParams.S = 0;
      PageBuffer::instance()->loadHtmlTemplate("header.html");
      const std::string shown = page([&] { manageCart(catalogT, env, std::cout); });
      EXPECT_EQ(count(shown, mode == 3 ? aggregatedNothing : viewedNothing), 1) << shown;
      EXPECT_EQ(requestParams.LIST, 7);
      EXPECT_GT(count(shown, "class=\"resultItem"), 0) << shown;
      EXPECT_TRUE(Cart.empty());
      size_t lists = 0;
      for (const auto& entry : std::filesystem::directory_iterator(dir / "lists")) {
        lists += entry.path().extension() == ".bdb" ? 1 : 0;
      }
      EXPECT_EQ(lists, 1u);
    }
  }
  requestParams.LM = 3;
  // A cart with an item of the catalog is aggregated into a new list.
  Cart = {{5, 1.0f}};
  const std::string aggregated = page([&] { manageCart(catalogT, env, std::cout); });
  EXPECT_EQ(count(aggregated, aggregatedNothing), 0) << aggregated;
  EXPECT_NE(requestParams.LIST, 7);
}

// The cart viewed again as the current list holds it already is shown from
// that list: no second copy under a new number. Items of equal score are
// listed in the order of their ids, however many there are.
TEST_F(StoredLists, TheSameCartViewTwiceStoresOneList) {
  auto listFiles = [this] {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "lists")) {
      n += entry.path().extension() == ".bdb" ? 1 : 0;
    }
    return n;
  };
  Cart.clear();
  for (int id = 39; id >= 0; --id) Cart[id] = id % 2 == 0 ? kCartPositive : kCartNegative;
  requestParams.LM = 2;
  page([&] { manageCart(catalogT, env, std::cout); });
  const int viewed = requestParams.LIST;
  ASSERT_NE(viewed, 7);
  DistTable shown;
  ASSERT_EQ(shown.loadBinary((dir / ("lists/" + std::to_string(viewed) + ".bdb")).c_str(), "rb"), 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(shown.idAt(i), i < 20 ? 2 * i : 2 * (i - 20) + 1) << i;
  const std::string bytes = listBytes(viewed);
  const size_t files = listFiles();
  for (const int mode : {2, 1, 2}) {
    SCOPED_TRACE("LM " + std::to_string(mode));
    requestParams.LM = mode;
    requestParams.S = 10;
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    const std::string again = page([&] { manageCart(catalogT, env, std::cout); });
    EXPECT_EQ(requestParams.LIST, viewed);
    EXPECT_EQ(requestParams.S, 0);
    EXPECT_EQ(listFiles(), files);
    EXPECT_EQ(listBytes(viewed), bytes);
    EXPECT_GT(count(again, "class=\"resultItem"), 0) << again;
  }
  // A cart that changed is a new list.
  Cart[3] = kCartPositive;
  requestParams.LM = 2;
  page([&] { manageCart(catalogT, env, std::cout); });
  EXPECT_NE(requestParams.LIST, viewed);
  EXPECT_EQ(listFiles(), files + 1);
}

}  // namespace
}  // namespace orlix
