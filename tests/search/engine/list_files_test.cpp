/*
 * Checks which names a list may have, what a refusal tells the user, and how a table file is
 * replaced on disk. The name tests run literals through isListName, with and without folders
 * allowed. The write tests each use a scratch folder of their own, so counting its entries
 * afterwards shows whether a write left anything beside its target.
 */
#include "search/engine/list_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "tables/dist_table.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

TEST(ListFiles, ListNamesArePlainRelativeNames) {
  // Five components, as in a/b/c/d/e, are the deepest name kept here; a/b/c/d/e/f with six is
  // refused below.
  for (const char* kept : {"best", "Run-0/Run-0-125.tdb", "a.b_c-D9", "runs", "a/b/c", "a/b/c/d/e"}) {
    EXPECT_TRUE(isListName(kept)) << kept;
  }
  for (const char* refused : {"", "../db/icon", "/etc/x", "a/../../b", "../../vars.txt", "..", ".", "a/./b", "a//b",
                              "a/", "/", "a/b/c/d/e/f", "x<y", "a b", "a\\b", "%2e%2e/x", "a\nb", "x');alert(1);('"}) {
    EXPECT_FALSE(isListName(refused)) << refused;
  }
  // A new saved list takes one plain component: no folders.
  for (const char* kept : {"best", "a.b_c-D9", "Run-0-125.tdb"}) {
    EXPECT_TRUE(isListName(kept, ListNameForm::kPlain)) << kept;
  }
  for (const char* refused : {"my favourites", "a/b", "Run-0/Run-0-125.tdb", "..", ".", "caf\xc3\xa9", "", "/x"}) {
    EXPECT_FALSE(isListName(refused, ListNameForm::kPlain)) << refused;
  }
}

TEST(ListFiles, TheRefusalSaysWhichCharactersANameMayHold) {
  for (const ListNameForm form : {ListNameForm::kPlain, ListNameForm::kFolders}) {
    const std::string message = refusedListNameMessage(form);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the message begins with this text.
    EXPECT_EQ(message.rfind("<p class=\"fontNOK\">A list name may hold only the letters A to Z and a to z, the "
                            "digits 0 to 9, \".\", \"_\" and \"-\"",
                            0),
              0u)
        << message;
    // One sentence, and no sample path to puzzle over.
    EXPECT_EQ(message.find("Run-0"), std::string::npos);
    // A full stop followed by a blank would start a second sentence. The quoted "." in the message
    // is followed by a quotation mark, so it does not match.
    EXPECT_EQ(message.find(". "), std::string::npos) << message;
  }
  EXPECT_NE(refusedListNameMessage(ListNameForm::kPlain).find("no blanks, no \"/\""), std::string::npos);
  EXPECT_NE(refusedListNameMessage(ListNameForm::kFolders).find("with single \"/\" between folder names"),
            std::string::npos);
}

TEST(ListFiles, ReplacingWriteReadsBackAndLeavesNothingBeside) {
  test::ScratchFolder dir;
  const std::string path = dir / "list.bdb";
  DistTable list(3);
  for (int i = 0; i < 3; ++i) list.setEntry(i, 10 + i, 0.25f * i);
  ASSERT_TRUE(writeTableReplacing(list, path, TableForm::kBinary));
  // One row changes between the writes, so the id 99 read back can only come from the second one.
  list.setEntry(0, 99, 0.5f);
  ASSERT_TRUE(writeTableReplacing(list, path, TableForm::kBinary));
  DistTable back;
  ASSERT_EQ(back.loadBinary(path.c_str(), "rb"), 3);
  EXPECT_EQ(back.idAt(0), 99);
  // Row 2 still has its value from the loop, 0.25 * 2 = 0.5.
  EXPECT_FLOAT_EQ(back.distanceAt(2), 0.5f);

  LabelTable labels;
  labels.catTuple(LabelTuple(4, "Run-1-7", 0.75f));
  const std::string textPath = dir / "run.tdb";
  ASSERT_TRUE(writeTableReplacing(labels, textPath, TableForm::kText));
  LabelTable textBack;
  ASSERT_EQ(textBack.load(textPath.c_str(), 1, 0), 1);
  ASSERT_EQ(textBack.length(), 1);
  EXPECT_STREQ(textBack.tupleAt(0)->label(), "Run-1-7");

  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Just list.bdb and run.tdb: a helper file left by any of the three writes would raise the
  // count.
  EXPECT_EQ(entries, 2);
}

TEST(ListFiles, AFailedWriteIsReportedAndKeepsTheOldFile) {
  test::ScratchFolder dir;
  // A file where the folder should be: nothing can be created below it.
  ASSERT_TRUE(test::writeFile(dir / "saved", "not a folder"));
  DistTable list(1);
  list.setEntry(0, 1, 0.0f);
  EXPECT_FALSE(writeTableReplacing(list, dir / "saved/best.bdb", TableForm::kBinary));

  const std::string path = dir / "kept.bdb";
  ASSERT_TRUE(test::writeFile(path, "old"));
  // The target is a folder: the rename fails and the new file goes.
  std::filesystem::create_directories(dir / "folder.bdb/inside");
  EXPECT_FALSE(writeTableReplacing(list, dir / "folder.bdb", TableForm::kBinary));
  EXPECT_EQ(test::readFile(path), "old");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The file saved, kept.bdb and the folder folder.bdb. The iterator does not descend, so the
  // folder inside is not counted.
  EXPECT_EQ(entries, 3);
}

}  // namespace
}  // namespace orlix
