#include "collector/working_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "tables/taxonomy_table.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

// An install's resource folder: a stage table, the read-only folders, and a
// store an older version's run left there.
void makeResources(const std::string& resources) {
  test::writeFile(resources + "/FeatureCS.tdb", "features\n");
  test::writeFile(resources + "/SHELL/docs/index.html", "<html></html>\n");
  test::writeFile(resources + "/Classifiers/animals.model", "model\n");
  test::writeFile(resources + "/STORE/A/B/AB01/image_properties.txt", "1 2 3 4");
}

// Two users' working folders of one install: each gets copies of the files
// and links to the read-only folders, never the install's store.
TEST(WorkingFolderTest, EachUserGetsTheResourcesButNotTheInstallsStore) {
  test::ScratchFolder dir;
  const std::string resources = dir / "share/orlix";
  makeResources(resources);
  for (const char* user : {"ann", "bob"}) {
    SCOPED_TRACE(user);
    const std::string folder = dir / (std::string(user) + "/orsin");
    std::string error;
    ASSERT_TRUE(seedWorkingFolder(folder, resources, error)) << error;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/FeatureCS.tdb")));
    EXPECT_TRUE(fs::is_symlink(folder + "/SHELL"));
    EXPECT_TRUE(fs::is_symlink(folder + "/Classifiers"));
    EXPECT_EQ(fs::read_symlink(folder + "/SHELL"), fs::path(resources + "/SHELL"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/STORE")));
    // The store the run makes is the user's own folder.
    test::writeFile(folder + "/STORE/C/D/CD01/image_properties.txt", std::string(user));
  }
  EXPECT_EQ(test::readFile(dir / "ann/orsin/STORE/C/D/CD01/image_properties.txt"), "ann");
  EXPECT_EQ(test::readFile(dir / "bob/orsin/STORE/C/D/CD01/image_properties.txt"), "bob");
  EXPECT_FALSE(fs::exists(resources + "/STORE/C"));
}

// A working folder an older version seeded holds a link to the install's
// store: it becomes a folder of its own (the install's store stays). A link
// the user made to a store elsewhere, and a store folder, stay as they are.
TEST(WorkingFolderTest, LinkToTheInstallsStoreBecomesAFolder) {
  test::ScratchFolder dir;
  const std::string resources = dir / "share/orlix";
  makeResources(resources);
  struct Case {
    const char* name;
    std::string linkTarget;  // empty: a folder of its own
    bool replaced;
  };
  const Case cases[] = {
      {"absolute link", resources + "/STORE", true},
      {"relative link", "../../share/orlix/STORE", true},
      {"link to a missing install store", dir / "share/orlix/STORE", true},
      {"own link", dir / "elsewhere", false},
      {"own folder", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / "user/orsin";
    fs::remove_all(dir / "user");
    fs::create_directories(folder);
    if (c.linkTarget.empty()) {
      test::writeFile(folder + "/STORE/mine.txt", "mine");
    } else {
      fs::create_directory_symlink(c.linkTarget, folder + "/STORE");
    }
    const bool installStoreMissing = std::string(c.name) == "link to a missing install store";
    if (installStoreMissing) fs::rename(resources + "/STORE", dir / "moved");
    std::string error;
    ASSERT_TRUE(seedWorkingFolder(folder, resources, error)) << error;
    if (installStoreMissing) fs::rename(dir / "moved", resources + "/STORE");
    EXPECT_EQ(fs::is_symlink(folder + "/STORE"), !c.replaced && !c.linkTarget.empty());
    if (c.replaced) {
      EXPECT_TRUE(fs::is_directory(folder + "/STORE"));
      EXPECT_TRUE(fs::is_empty(folder + "/STORE"));
    }
    if (c.linkTarget.empty()) {
      EXPECT_EQ(test::readFile(folder + "/STORE/mine.txt"), "mine");
    }
    EXPECT_EQ(test::readFile(resources + "/STORE/A/B/AB01/image_properties.txt"), "1 2 3 4");
    // Seeding again changes nothing.
    ASSERT_TRUE(seedWorkingFolder(folder, resources, error)) << error;
    EXPECT_EQ(fs::is_symlink(folder + "/STORE"), !c.replaced && !c.linkTarget.empty());
  }
}

// The route the README gives a user to models of their own: the link to the
// install's Classifiers replaced by a copy, one's own concept added. Seeding
// again keeps the folder, and the engine finds the shipped and the own model.
TEST(WorkingFolderTest, AClassifiersFolderOfOnesOwnStaysAndHoldsBothModels) {
  test::ScratchFolder dir;
  const std::string resources = dir / "share/orlix";
  makeResources(resources);
  test::writeFile(resources + "/Classifiers/Animals/animals.bmf", "model\n");
  const std::string folder = dir / "user/orsin";
  std::string error;
  ASSERT_TRUE(seedWorkingFolder(folder, resources, error)) << error;
  ASSERT_TRUE(fs::is_symlink(folder + "/Classifiers"));
  fs::remove(folder + "/Classifiers");
  fs::copy(resources + "/Classifiers", folder + "/Classifiers", fs::copy_options::recursive);
  test::writeFile(folder + "/Classifiers/Dogs/dogs.bmf", "model\n");
  ASSERT_TRUE(seedWorkingFolder(folder, resources, error)) << error;
  EXPECT_FALSE(fs::is_symlink(folder + "/Classifiers"));
  test::WorkingDirectory here(folder);
  TaxonomyTable models = TaxonomyTable::fromModelDirectory();
  models.sortByName();
  ASSERT_EQ(models.length(), 2);
  EXPECT_STREQ(models.tupleAt(0)->name(), "Classifiers/Animals/animals.bmf");
  EXPECT_STREQ(models.tupleAt(1)->name(), "Classifiers/Dogs/dogs.bmf");
  EXPECT_FALSE(fs::exists(resources + "/Classifiers/Dogs"));
}

}  // namespace
}  // namespace orlix
