// The built dialog program signalled during a run: SIGTERM and SIGINT take
// the Stop path. The run is stopped (its child programs with it) and lets
// go of its catalog, and only then does the window close; the program ends
// as after Stop and Exit, not killed by the signal. A library preloaded
// into the program presses Start; a stand-in ffmpeg holds the run in its
// video step until the Stop ends it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/orsin/orsin_pictures.h"
#include "platform/catalog_lock.h"
#include "support/test_support.h"

extern char** environ;

namespace orlix {
namespace {

namespace fs = std::filesystem;

// The test's environment with the entries given ("NAME=value") in place of
// those of the same names.
std::vector<std::string> environmentWith(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : entries) replaced = replaced || mine.rfind(name, 0) == 0;
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

// Waits for the child to end, up to the hang check; true when it did.
bool ended(pid_t pid, int& status) {
  for (int wait = 0; wait < test::kPeerTimeoutMs / 20; ++wait) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    ::usleep(20000);
  }
  return false;
}

TEST(OrsinProgramTest, StopSignalDuringARunStopsTheRunBeforeTheWindowCloses) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(number));
    test::ScratchFolder dir;
    // The stand-in ffmpeg: answers the engine's check that it runs ("-v 0"),
    // then, asked for a video's frames, says so and waits to be ended.
    const std::string started = dir / "ffmpeg-started";
    ASSERT_TRUE(test::writeFile(dir / "bin/ffmpeg", "#!/bin/sh\n[ $# -eq 2 ] && exit 0\necho $$ > '" + started +
                                                        ".part'\nmv '" + started + ".part' '" + started +
                                                        "'\nexec sleep 600\n"));
    fs::permissions(dir / "bin/ffmpeg", fs::perms::owner_all);
    writePicture(dir / "photos/a.jpg", 1);
    ASSERT_TRUE(test::writeFile(dir / "photos/clip.avi", "a video"));
    const std::string catalog = dir / "catalogs/beach";
    ASSERT_TRUE(test::writeFile(dir / "config/orsin/preflast.txt",
                                "SEARCHDIR=" + dir / "photos" + "\nCATALOGROOT=" + dir / "catalogs" +
                                    "\nCATALOGNAME=beach\nNUMTHREADS=1\n"));
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment =
        environmentWith({"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir / "config",
                         "LD_PRELOAD=" ORSIN_PRESS_START, "PATH=" + dir / "bin" + ":" + (path != nullptr ? path : ""),
                         "LSAN_OPTIONS=suppressions=" ORLIX_SOURCE_DIR "/tests/apps/orsin/xcb_leaks.supp"});
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = std::string(ORLIX_BIN_DIR) + "/Orsin";
    char* argv[] = {program.data(), nullptr};
    const std::string said = dir / "said.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The run is in its video step once the stand-in has begun.
    int status = 0;
    bool over = false;
    for (int wait = 0; wait < test::kPeerTimeoutMs / 20 && !over && !fs::exists(started); ++wait) {
      over = ::waitpid(pid, &status, WNOHANG) == pid;
      ::usleep(20000);
    }
    if (!fs::exists(started)) {
      if (!over) ::kill(pid, SIGKILL);
      if (!over) ::waitpid(pid, &status, 0);
      FAIL() << "the run never reached its video step: " << test::readFile(said);
    }
    EXPECT_FALSE(CatalogLock::holder(catalog).empty());
    ASSERT_EQ(::kill(pid, number), 0);
    if (!ended(pid, status)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the program did not end: " << test::readFile(said);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ": "
                                   << test::readFile(said);
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::readFile(said);
    // The engine ended its run before the program did: its last line says
    // it was stopped. The stand-in was ended with it.
    const std::string log = test::readFile(catalog + "/log.txt");
    EXPECT_NE(log.find("\nStopped: "), std::string::npos) << log;
    const pid_t child = std::atoi(test::readFile(started).c_str());
    ASSERT_GT(child, 0);
    EXPECT_NE(::kill(child, 0), 0);
    EXPECT_EQ(errno, ESRCH);
    // The run let go of its catalog.
    EXPECT_FALSE(fs::exists(fs::path(catalog) / CatalogLock::kFileName));
    EXPECT_EQ(CatalogLock::holder(catalog), "");
  }
}

}  // namespace
}  // namespace orlix
