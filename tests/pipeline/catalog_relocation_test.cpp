// Where a catalog's tables say it was, and their paths made to name where
// it is now.
#include "pipeline/catalog_relocation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/catalog_schema.h"
#include "pipeline/video_frames.h"
#include "pipeline_test_util.h"
#include "tables/file_name_table.h"
#include "tables/icon_table.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

FileNameTable paths(const std::vector<std::string>& rows) {
  FileNameTable table(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) table.setEntry(static_cast<int>(i), static_cast<int>(i), rows[i].c_str());
  return table;
}

std::vector<std::string> rowsOf(const FileNameTable& table) {
  std::vector<std::string> rows;
  for (int i = 0; i < table.length(); ++i) rows.push_back(table.stringAt(i));
  return rows;
}

// A catalog in root holding the key frame of one video and a picture: its
// icon table names iconsAt as the catalog's folder, its key frame lists
// framesAt, its file table both the frame (below framesAt) and the picture.
void writeCatalog(const std::string& root, const std::string& iconsAt, const std::string& framesAt) {
  const std::string frame = "docs/keyframes/v.mp4/000001.jpg";
  test::writeFile(root + frame, "frame");
  const std::string db = root + kDefaultDbDir;
  fs::create_directories(db);
  IconTable icons(2);
  icons.resize(2, 0);
  for (int i = 0; i < 2; ++i) {
    IconTuple* row = icons.tupleAt(i);
    row->id = i;
    const std::string name = "0/" + std::to_string(i) + ".jpg";
    row->setIconFile(name.c_str());
    row->setSecondPath((iconsAt + "docs/icons/" + name).c_str());
    row->setImageFile(name.c_str());
    row->setFourthPath((iconsAt + "docs/images/" + name).c_str());
  }
  ASSERT_EQ(saveTableReplacing(icons, (db + "icon.bdb").c_str(), 1), 1);
  ASSERT_EQ(saveTableReplacing(paths({framesAt + frame, "/photos/p.jpg"}), (db + "files.bdb").c_str(), 1), 1);
  ASSERT_EQ(saveTextTable(paths({framesAt + "docs/keyframes/v.mp4"}), (root + "docs/keyframes/dirs.tdb").c_str()), 1);
  ASSERT_EQ(saveTextTable(paths({framesAt + frame}), (root + "docs/keyframes/files.tdb").c_str()), 1);
  ASSERT_EQ(saveTextTable(paths({framesAt + frame}), (root + "docs/keyframes/v.mp4/files.tdb").c_str()), 1);
}

TEST(CatalogRelocationTest, FormerRootsAreTheFoldersItsTablesNameForItsOwnFiles) {
  test::ScratchFolder dir;
  const std::string root = dir / "now/cat/";
  const std::string x = dir / "x/cat/";
  const std::string y = dir / "y/cat/";
  struct Case {
    const char* what;
    std::string iconsAt;
    std::string framesAt;
    std::vector<std::string> former;
  } const cases[] = {
      {"where its tables say", root, root, {}},
      {"moved", x, x, {x}},
      // An earlier engine's re-processing run after a move rewrote only
      // the icon table.
      {"moved twice, its icons rewritten in between", y, x, {y, x}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root);
    writeCatalog(root, c.iconsAt, c.framesAt);
    EXPECT_EQ(formerCatalogRoots(root), c.former);
  }
}

// A catalog moved into a folder below its old place: only what named the
// old place changes, the pictures of the search folder never.
TEST(CatalogRelocationTest, PathsBelowTheOldPlaceNameTheNewOne) {
  test::ScratchFolder dir;
  const std::string old = dir / "a/";
  const std::string root = dir / "a/b/cat/";
  writeCatalog(root, old, old);
  const std::string db = root + kDefaultDbDir;
  ASSERT_EQ(saveTableReplacing(paths({old + "docs/keyframes/v.mp4/000001.jpg", root + "docs/keyframes/w.mp4/000001.jpg",
                                      dir / "photos/p.jpg"}),
                               (db + "files.bdb").c_str(), 1),
            1);
  ASSERT_EQ(formerCatalogRoots(root), std::vector<std::string>{old});
  ASSERT_TRUE(relocateCatalogPaths(root, old, root));
  EXPECT_EQ(rowsOf(FileNameTable((db + "files.bdb").c_str(), 1, 1)),
            (std::vector<std::string>{root + "docs/keyframes/v.mp4/000001.jpg",
                                      root + "docs/keyframes/w.mp4/000001.jpg", dir / "photos/p.jpg"}));
  for (const char* list : {"dirs.tdb", "files.tdb", "v.mp4/files.tdb"}) {
    const std::vector<std::string> rows = rowsOf(FileNameTable((root + "docs/keyframes/" + list).c_str(), 1, 0));
    ASSERT_EQ(rows.size(), 1u) << list;
    EXPECT_EQ(rows[0].rfind(root + "docs/keyframes/v.mp4", 0), 0u) << list;
  }
  const IconTable icons((db + "icon.bdb").c_str(), 1, 1);
  EXPECT_STREQ(icons.tupleAt(1)->secondPath, (root + "docs/icons/0/1.jpg").c_str());
  EXPECT_TRUE(formerCatalogRoots(root).empty());
}

}  // namespace
}  // namespace orlix
