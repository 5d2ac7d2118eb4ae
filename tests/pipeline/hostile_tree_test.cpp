// A search folder built to hurt: names with quotes, $(...), backquotes,
// ';', '#' and a line end, a link loop, an unreadable file, an empty and a
// truncated JPEG, a PNG whose header claims 30000 x 30000, a JPEG whose
// EXIF directories loop, a video under a hostile name and one that is not a
// video. A whole run catalogues every good file, logs every bad one, ends,
// and writes nothing outside the catalog; the catalog's tables pass the
// Python reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog_fixtures.h"
#include "pipeline/orlix_collect.h"
#include "platform/process.h"
#include "tables/file_name_table.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;
namespace fs = std::filesystem;

// A well-formed PNG whose header announces width x height RGB pixels but
// whose data holds one short row.
std::string claimingPng(uint32_t width, uint32_t height) {
  const std::string raw(16, '\0');
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  return test::pngFile(width, height, 2, packed);
}

// Every path below root (links not followed) with its size and time, except
// below the excluded folder.
std::map<std::string, std::string> snapshot(const std::string& root, const std::string& excluded) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = it->path().string();
    if (path.compare(0, excluded.size(), excluded) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat status {};
    lstat(path.c_str(), &status);
    entries[path] = std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                    std::to_string(status.st_mtim.tv_nsec);
  }
  return entries;
}

TEST(HostileTreeTest, GoodFilesCataloguedBadOnesLoggedNothingOutside) {
  ScratchFolder dir;
  const std::string pics = dir / "pics";
  const std::vector<std::string> good = {
      "ok.jpg",       "quote\"s.jpg",  "$(touch PWNED).jpg", "`touch PWNED2`.jpg", "semi; rm -rf pics.jpg",
      "sub/it's.png", "loop-exif.jpg", "deep/a/b/c/d.jpg"};
  int seed = 1;
  for (const std::string& name : good) {
    if (name == "loop-exif.jpg") continue;
    const bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    test::writePicture(pics + "/" + name, 48 + seed, 40, seed, png ? kFileTypePng : kFileTypeJpeg);
    ++seed;
  }
  test::writeExifPicture(pics + "/loop-exif.jpg", 64, 48, 99, test::exifSegment("Canon", "Canon EOS 5D", 24, true));
  test::writePicture(pics + "/x#y.jpg", 32, 32, 50);
  test::writePicture(pics + "/new\nline.jpg", 32, 32, 51);
  test::writePicture(pics + "/secret.jpg", 32, 32, 52);
  ASSERT_EQ(chmod((pics + "/secret.jpg").c_str(), 0), 0);
  const bool secretReadable = access((pics + "/secret.jpg").c_str(), R_OK) == 0;  // root reads anyway
  writeFile(pics + "/empty.jpg", "");
  test::writePicture(dir / "whole.jpg", 64, 48, 53);
  const std::string whole = readFile(dir / "whole.jpg");
  writeFile(pics + "/truncated.jpg", whole.substr(0, whole.size() / 2));
  writeFile(pics + "/huge.png", claimingPng(30000, 30000));
  fs::create_symlink(pics, pics + "/loop");
  fs::create_symlink("..", pics + "/sub/up");
  ProcessOptions make;
  make.timeoutMs = test::kPeerTimeoutMs;
  ASSERT_EQ(runProcess({"ffmpeg", "-v", "quiet", "-f", "lavfi", "-i", "testsrc=duration=2:size=96x72:rate=5", "-c:v",
                        "mjpeg", pics + "/$(touch PWNED3) `id`.avi"},
                       make),
            0);
  writeFile(pics + "/junk.avi", std::string(4000, 'j'));

  const std::string catalog = dir / "cat";
  // A working folder of the test's own: other tests running beside it
  // share the build's.
  fs::create_directories(dir / "work");
  test::WorkingDirectory here(dir / "work");
  const std::map<std::string, std::string> before = snapshot(dir.path(), catalog);
  const fs::path cwd = fs::current_path();
  std::set<std::string> cwdBefore;
  for (const auto& entry : fs::directory_iterator(cwd)) cwdBefore.insert(entry.path().string());

  test::Extensions images({"jpg", "png"});
  test::Extensions videos({"avi"});
  VOrlixParms parms;
  test::prepareParms(parms, pics, catalog, images);
  parms.videoExtCount = 1;
  parms.videoExts = videos.pointers.data();
  parms.options.videoSkipFactor = 1;
  parms.options.numThreads = 4;
  parms.options.verbose = 1;
  parms.removeDuplicates = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::future<int> run = std::async(std::launch::async, [&parms] { return orlix_collect(parms); });
  if (run.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
    std::cerr << "the run over the hostile tree did not end" << std::endl;
    std::abort();
  }
  const int result = run.get();
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  chmod((pics + "/secret.jpg").c_str(), 0644);

  // Every good picture is catalogued (the video's frames with them).
  ASSERT_GT(result, 0);
  const FileNameTable files((catalog + "/cgi-bin/db/files.bdb").c_str(), 1, 1);
  std::set<std::string> catalogued;
  int frames = 0;
  for (int i = 0; i < files.length(); ++i) {
    const std::string path = files.stringAt(i);
    if (path.find("/docs/keyframes/") != std::string::npos) {
      ++frames;
    } else {
      catalogued.insert(path.substr(pics.size() + 1));
    }
  }
  std::set<std::string> expected(good.begin(), good.end());
  if (secretReadable) expected.insert("secret.jpg");
  EXPECT_EQ(catalogued, expected);
  EXPECT_GE(frames, 1);
  EXPECT_EQ(result, files.length());

  // Every bad one is in the log with its reason.
  const std::string log = readFile(catalog + "/log.txt");
  const std::vector<std::string> reasons = {
      "Skipping " + pics + "/x#y.jpg: name holds '#' or a control character",
      "Skipping " + pics + "/new\\x0Aline.jpg: name holds '#' or a control character",
      "Skipping " + pics + "/empty.jpg: empty file",
      "Skipping " + pics + "/loop: link not followed",
      "Skipping " + pics + "/sub/up: link not followed",
      " cannot read image (possibly empty): " + pics + "/truncated.jpg",
      "(Skipping " + pics + "/huge.png: 30000 x 30000 is above the maximum size of 4096)",
  };
  for (const std::string& reason : reasons) EXPECT_NE(log.find(reason), std::string::npos) << reason;
  if (!secretReadable) {
    EXPECT_NE(log.find(" cannot read image (possibly empty): " + pics + "/secret.jpg"), std::string::npos);
  }

  // Nothing changed outside the catalog, and no command ran.
  EXPECT_EQ(snapshot(dir.path(), catalog), before);
  std::set<std::string> cwdAfter;
  for (const auto& entry : fs::directory_iterator(cwd)) cwdAfter.insert(entry.path().string());
  EXPECT_EQ(cwdAfter, cwdBefore);
  for (const char* marker : {"PWNED", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(fs::exists(cwd / marker));
    EXPECT_FALSE(fs::exists(dir / marker));
    EXPECT_FALSE(fs::exists(pics + "/" + marker));
  }

  // The tables agree with each other and with the files they name.
  std::string out;
  ProcessOptions check;
  check.capture = OutputCapture::kStdoutAndStderr;
  check.timeoutMs = 300000;
  EXPECT_EQ(
      runProcess(
          {"/usr/bin/python3", std::string(ORLIX_SOURCE_DIR) + "/tests/pipeline/catalog_check.py", catalog, "0", pics},
          check, &out),
      0)
      << out;
}

}  // namespace
}  // namespace orlix
