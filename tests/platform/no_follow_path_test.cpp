#include "platform/no_follow_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

// A catalog-like tree with a folder that is a link to one outside it.
class NoFollowPath : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.file("cgi-bin/saved/a"));
    fs::create_directories(dir_.file("sessions"));
    fs::create_symlink(outside_.path(), dir_.file("cgi-bin/linked"));
    fs::create_symlink(outside_.path(), dir_.file("cgi-bin/saved/a/linked"));
    ASSERT_TRUE(test::writeFile(outside_.file("x.bdb"), "outside"));
  }
  bool outsideHoldsOnlyItsFile() const {
    int others = 0;
    for (const auto& entry : fs::directory_iterator(outside_.path())) others += entry.path().filename() != "x.bdb";
    return others == 0 && test::readFile(outside_.file("x.bdb")) == "outside";
  }

  test::ScratchFolder dir_;
  test::ScratchFolder outside_;
};

// Every operation reaches a path through real folders, relative to the
// working directory ("." and ".." included) or from "/", and refuses one
// through a link at any depth, leaving the folder the link names untouched.
TEST_F(NoFollowPath, PathsThroughALinkedFolderAreRefusedAndOthersWork) {
  const test::WorkingDirectory here(dir_.file("cgi-bin"));
  struct Case {
    std::string path;
    bool reached;
  };
  const Case cases[] = {
      {"saved/new.bdb", true},
      {"./saved/a/../new2.bdb", true},
      {"../sessions/S1.sess", true},
      {dir_.file("cgi-bin/saved/a/abs.bdb"), true},
      {"linked/x.bdb", false},
      {"linked/new.bdb", false},
      {"saved/a/linked/new.bdb", false},
      {"saved/a/linked/../new3.bdb", false},
      {dir_.file("cgi-bin/linked/new.bdb"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const int fd = openNoFollow(c.path, O_WRONLY | O_CREAT, 0644);
    EXPECT_EQ(fd >= 0, c.reached);
    if (fd >= 0) ::close(fd);
    if (!c.reached) EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
    EXPECT_EQ(renameNoFollow(c.path, c.path + ".moved") == 0, c.reached);
    EXPECT_EQ(removeNoFollow(c.path + ".moved"), c.reached);
    const std::string parent = fs::path(c.path).parent_path().string();
    EXPECT_EQ(makeFoldersNoFollow(parent + "/made/deeper"), c.reached);
    const int folder = openFolderNoFollow(parent);
    EXPECT_EQ(folder >= 0, c.reached);
    if (folder >= 0) ::close(folder);
  }
  EXPECT_TRUE(outsideHoldsOnlyItsFile());
  EXPECT_TRUE(fs::is_directory(dir_.file("cgi-bin/saved/a/made/deeper")));
  // The link itself is a name like any other in its folder: it can go.
  EXPECT_TRUE(removeNoFollow("linked"));
  EXPECT_TRUE(outsideHoldsOnlyItsFile());
}

// A rename between two folders refuses a link on either side.
TEST_F(NoFollowPath, ARenameRefusesALinkOnEitherSide) {
  const test::WorkingDirectory here(dir_.file("cgi-bin"));
  ASSERT_TRUE(test::writeFile(dir_.file("cgi-bin/saved/mine.bdb"), "mine"));
  EXPECT_NE(renameNoFollow("saved/mine.bdb", "linked/mine.bdb"), 0);
  EXPECT_NE(renameNoFollow("linked/x.bdb", "saved/theirs.bdb"), 0);
  EXPECT_EQ(renameNoFollow("saved/mine.bdb", "saved/a/mine.bdb"), 0);
  EXPECT_EQ(test::readFile(dir_.file("cgi-bin/saved/a/mine.bdb")), "mine");
  EXPECT_TRUE(outsideHoldsOnlyItsFile());
}

// A name in the working directory itself, or at the top of the tree, is
// reached from that folder with no other folder opened on the way.
TEST_F(NoFollowPath, NamesWithNoFolderBeforeThem) {
  const test::WorkingDirectory here(dir_.file("cgi-bin"));
  const int fd = openNoFollow("top.bdb", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(renameNoFollow("top.bdb", "./top2.bdb"), 0);
  EXPECT_TRUE(fs::is_regular_file(dir_.file("cgi-bin/top2.bdb")));
  EXPECT_EQ(renameNoFollow("top2.bdb", "saved/top.bdb"), 0);
  EXPECT_TRUE(fs::is_regular_file(dir_.file("cgi-bin/saved/top.bdb")));
  EXPECT_TRUE(removeNoFollow("saved/top.bdb"));
  EXPECT_EQ(renameNoFollow("linked", "linked2"), 0);  // the link is renamed, not what it names
  EXPECT_TRUE(fs::is_symlink(dir_.file("cgi-bin/linked2")));
  EXPECT_TRUE(outsideHoldsOnlyItsFile());
  for (const std::string folder : {"", ".", "/", "saved/a/.."}) {
    SCOPED_TRACE(folder);
    const int opened = openFolderNoFollow(folder);
    EXPECT_GE(opened, 0);
    if (opened >= 0) ::close(opened);
  }
  std::string name;
  const int root = openParentNoFollow("/top.bdb", &name);
  EXPECT_GE(root, 0);
  EXPECT_EQ(name, "top.bdb");
  if (root >= 0) ::close(root);
}

}  // namespace
}  // namespace orlix
