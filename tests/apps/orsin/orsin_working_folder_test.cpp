// Two users of one install run the built program without a window on the
// same pictures: each run keeps its descriptors in a store of its own in
// the user's working folder, neither reads the other's, and nothing is
// written into the install's resource folder. One of the working folders
// was seeded by an older version that linked the install's store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "apps/orsin/orsin_pictures.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

// Every path below root (links not followed) with its size and time.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    struct stat status {};
    lstat(it->path().c_str(), &status);
    entries[it->path().string()] = std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) +
                                   "." + std::to_string(status.st_mtim.tv_nsec);
  }
  return entries;
}

// The files below root whose name is name.
int filesNamed(const std::string& root, const std::string& name) {
  int n = 0;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(root, error)) n += entry.path().filename() == name;
  return n;
}

TEST(OrsinWorkingFolderTest, TwoUsersOfOneInstallKeepTheirOwnStores) {
  test::ScratchFolder dir;
  // The install: the program, and a resource folder holding what the
  // build's holds (its folders linked) and a store left by an older run.
  const std::string resources = dir / "install/share/orlix";
  fs::create_directories(dir / "install/bin");
  fs::copy_file(ORLIX_BIN_DIR "/Orsin", dir / "install/bin/Orsin");
  fs::create_directories(resources);
  for (const auto& entry : fs::directory_iterator(ORLIX_RESOURCE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name == "STORE") continue;
    if (entry.is_directory()) {
      fs::create_directory_symlink(entry.path(), resources + "/" + name);
    } else {
      fs::copy_file(entry.path(), resources + "/" + name);
    }
  }
  test::writeFile(resources + "/STORE/0/0/00/image_properties.txt", "1 2 3 4");
  for (int i = 0; i < 2; ++i) writePicture(dir / ("photos/p" + std::to_string(i) + ".jpg"), i + 1);
  // The second user's working folder, as an older version seeded it.
  fs::create_directories(dir / "bob/orsin");
  fs::create_directory_symlink(resources + "/STORE", dir / "bob/orsin/STORE");
  const auto before = snapshot(resources);

  for (const char* user : {"ann", "bob"}) {
    SCOPED_TRACE(user);
    const std::string home = dir / user;
    const std::string prefs = home + "/prefs.txt";
    test::writeFile(prefs, "SEARCHDIR=" + dir / "photos" + "\nNUMTHREADS=1\nEXTRACTCLUSTERS=0\nCATALOGNAME=beach\n" +
                               "CATALOGROOT=" + home + "/catalogs\n");
    std::string output;
    const int status = test::runPeer({dir / "install/bin/Orsin", "--no-gui", prefs}, &output,
                                     {"XDG_CONFIG_HOME=" + home}, OutputCapture::kStdoutAndStderr);
    EXPECT_EQ(status, 0) << output;
    const std::string store = home + "/orsin/STORE";
    EXPECT_FALSE(fs::is_symlink(store));
    EXPECT_TRUE(fs::is_directory(store));
    EXPECT_EQ(filesNamed(store, "image_properties.txt"), 2);
    const std::string log = test::readFile(home + "/catalogs/beach/log.txt");
    EXPECT_NE(log.find("Set STORE location to STORE\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Descriptors read from the store for 0 images, computed for 2"), std::string::npos) << log;
  }
  EXPECT_EQ(snapshot(resources), before);
}

}  // namespace
}  // namespace orlix
