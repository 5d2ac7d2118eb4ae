#include "pipeline/video_frames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image/color_image.h"
#include "image/image.h"
#include "pipeline/frame_logger.h"
#include "pipeline/orlix_parms.h"
#include "pipeline_test_util.h"
#include "platform/process.h"
#include "platform/replacing_file.h"
#include "tables/file_name_table.h"
#include "tables/segment_table.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

// ---- Fixtures ----

// Runs ffmpeg (or ffprobe) from the search path with an argument vector:
// true when it ended with status 0.
bool runTool(std::vector<std::string> args, std::string* output = nullptr) {
  ProcessOptions options;
  options.capture = output != nullptr ? OutputCapture::kStdout : OutputCapture::kNone;
  options.timeoutMs = test::kPeerTimeoutMs;
  return runProcess(args, options, output) == 0;
}

// Every file below root, relative to it.
std::set<std::string> filesBelow(const std::string& root) {
  std::set<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    files.insert(fs::relative(it->path(), root).string());
  }
  return files;
}

void writeScript(const std::string& path, const std::string& body, bool executable) {
  test::writeFile(path, body);
  fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// ---- Settings and command lines ----

TEST(VideoExtractorSettings, FrameRateAndStep) {
  struct Case {
    float rate;
    float frameRate;
    int frameStep;
  } cases[] = {{0.5f, 0.5f, 60}, {1.0f / 512.0f, 1.0f / 512.0f, 15360}, {2.0f, 2.0f, 15}, {7.0f, 7.0f, 4},
               {0.0f, 0.0f, 0},  {-1.0f, 1.0f, 30}};
  for (const Case& c : cases) {
    FileProcessorVideoExtractor extractor("/tmp/unused");
    extractor.setFrameRate(c.rate);
    EXPECT_FLOAT_EQ(extractor.frameRate, c.frameRate) << c.rate;
    EXPECT_EQ(extractor.frameStep, c.frameStep) << c.rate;
  }
  FileProcessorVideoExtractor fresh("/tmp/unused");
  EXPECT_EQ(fresh.maxFrames, -1);
  EXPECT_EQ(fresh.frameStep, 30);
  EXPECT_FLOAT_EQ(fresh.frameRate, 1.0f);
  EXPECT_EQ(fresh.writeTables, 1);
  EXPECT_EQ(fresh.outputMode, kOutputFolder);
  EXPECT_EQ(fresh.inputMode, kInputFile);
}

TEST(VideoExtractorCommand, ArgumentVectors) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* video;
    float rate;
    int maxFrames;
    const char* folder;
    Args expected;
  } cases[] = {
      {"/v/a.avi", 0.5f, -1, "/k/a.avi",
       {"ffmpeg", "-v", "-1", "-i", "file:/v/a.avi", "-y", "-f", "image2", "-vf", "fps=0.500000:round=up",
        "-an", "file:/k/a.avi/%6d.jpg"}},
      {"/v/a.avi", 29.97f, 32, "/k/a.avi",
       {"ffmpeg", "-v", "-1", "-i", "file:/v/a.avi", "-y", "-f", "image2", "-vf", "fps=30000/1001:round=up",
        "-vframes", "32", "-an", "file:/k/a.avi/%6d.jpg"}},
      {"/v/a.avi", 23.98f, 0, "/k/a.avi",
       {"ffmpeg", "-v", "-1", "-i", "file:/v/a.avi", "-y", "-f", "image2", "-vf", "fps=24000/1001:round=up",
        "-an", "file:/k/a.avi/%6d.jpg"}},
      {"/v/a.avi", 29.9f, 0, "/k/a.avi",
       {"ffmpeg", "-v", "-1", "-i", "file:/v/a.avi", "-y", "-f", "image2", "-vf", "fps=29.900000:round=up",
        "-an", "file:/k/a.avi/%6d.jpg"}},
      {"/v/a.avi", 1.0f / 512.0f, 0, "/k/a.avi",
       {"ffmpeg", "-v", "-1", "-i", "file:/v/a.avi", "-y", "-f", "image2", "-vf", "fps=0.001953:round=up",
        "-an", "file:/k/a.avi/%6d.jpg"}},
      // Quotes, $(...), blanks and a leading dash stay one argument each; a
      // '%' in the folder is doubled so that ffmpeg writes it literally.
      {"/v/-x $(touch Y) \"q\".avi", 25.0f, 1, "/k/100% done",
       {"ffmpeg", "-v", "-1", "-i", "file:/v/-x $(touch Y) \"q\".avi", "-y", "-f", "image2", "-vf",
        "fps=25.000000:round=up", "-vframes", "1", "-an", "file:/k/100%% done/%6d.jpg"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frameExtractionArgs("ffmpeg", c.video, c.rate, c.maxFrames, c.folder), c.expected) << c.video;
  }
  // A video cut at its own rate: every frame, each printed with its time;
  // at a limit, the frame after the last one written is printed and not
  // written, and the decoding ends with it.
  const struct {
    int maxFrames;
    const char* filters;
  } everyFrame[] = {
      {32,
       "settb=1/1000000,trim=end_frame=33,metadata=mode=add:key=orlix.frame:value=1,"
       "metadata=mode=print:key=orlix.frame:file='pipe\\:1',trim=end_frame=32"},
      {-1,
       "settb=1/1000000,metadata=mode=add:key=orlix.frame:value=1,"
       "metadata=mode=print:key=orlix.frame:file='pipe\\:1'"},
  };
  for (const auto& c : everyFrame) {
    EXPECT_EQ(everyFrameExtractionArgs("ffmpeg", "/v/-x \"q\".avi", c.maxFrames, "/k/100% done"),
              (Args{"ffmpeg", "-v", "-1", "-i", "file:/v/-x \"q\".avi", "-y", "-f", "image2", "-fps_mode",
                    "passthrough", "-vf", c.filters, "-enc_time_base", "1/1000000", "-an",
                    "file:/k/100%% done/%6d.jpg"}))
        << c.maxFrames;
  }
}

// The times ffmpeg prints for the frames it writes, in microseconds.
TEST(VideoExtractorFrameTimes, PrintedTimes) {
  struct Case {
    const char* output;
    std::vector<double> times;
  } cases[] = {
      {"frame:0    pts:0       pts_time:0\norlix.frame=1\nframe:1    pts:33333   pts_time:0.033333\norlix.frame=1\n"
       "frame:2    pts:3600033333 pts_time:3600.03\norlix.frame=1\n",
       {0.0, 0.033333, 3600.033333}},
      // A frame without a time leaves them all unknown.
      {"frame:0    pts:0       pts_time:0\nframe:1    pts:NOPTS   pts_time:NOPTS\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(frameTimesFromOutput(c.output), c.times) << c.output;
}

// The rate whose frames hold every time, and each time's frame at it,
// rounded up so that a player told to start there shows that frame.
TEST(VideoExtractorFrameTimes, GridRateAndFrameNumbers) {
  struct Case {
    const char* name;
    std::vector<double> times;
    std::vector<double> candidates;  // average rate, then base rate
    double grid;
    std::vector<int> numbers;
  } cases[] = {
      {"constant", {0.0, 0.04, 0.08, 1.6}, {25.0, 25.0}, 25.0, {0, 1, 2, 40}},
      // 12 frames a second on average, kept from a 30 fps source.
      {"variable", {0.0, 1.0 / 30.0, 0.8, 1.8}, {12.0, 30.0}, 30.0, {0, 1, 24, 54}},
      {"ntsc", {0.0, 1001.0 / 30000.0, 2.002, 5.005}, {29.97, 29.97}, 29.97, {0, 1, 60, 150}},
      // No candidate holds them: the average rate when each time rounded up
      // to its frames still begins inside its own frame.
      {"rounded up inside", {0.0, 0.045, 0.1, 0.15}, {20.0, 30.0}, 20.0, {0, 1, 2, 3}},
      // A rate the report rounds (30/7 as 4.29): at it each start would come
      // almost a frame late; hundredths of a second hold the frames closer.
      {"rounded rate", {0.0, 7.0 / 30.0, 14.0 / 30.0, 1.4}, {4.29, 4.29}, 100.0, {0, 24, 47, 140}},
      // Else (a phone's jittered times) hundredths of a second, each time
      // rounded up, so each frame keeps a start of its own inside itself.
      {"jitter", {0.0, 0.05, 0.1003, 0.24}, {10.0, 30.0}, 100.0, {0, 5, 11, 24}},
      {"jittered 30", {0.0, 0.0391, 0.0641, 0.1042, 0.1301}, {29.97, 30.0}, 100.0, {0, 4, 7, 11, 14}},
      // Frames closer than a hundredth of a second: hundredths, the later
      // one a hundredth after the one before, so that each has a length.
      {"closer than a hundredth", {0.0, 0.05, 0.1003, 0.1051}, {10.0, 30.0}, 100.0, {0, 5, 11, 12}},
      // Two of 30 frames a second 3 ms apart: hundredths again, not the
      // rate, where every frame after them would start a frame late.
      {"two close among 30 a second", {2.0 - 1.0 / 30, 2.001, 2.004, 2.0 + 2.0 / 30, 2.1}, {30.0, 30.0}, 100.0,
       {197, 201, 202, 207, 210}},
      {"no base rate", {0.0, 0.5}, {2.0, -1.0}, 2.0, {0, 1}},
      // A slide show slower than a frame a second: a time code at its rate
      // holds whole seconds only; a multiple of the rate that holds every
      // time, else hundredths of a second.
      {"slides at 0.7", {0.0, 10.0 / 7.0, 20.0 / 7.0}, {0.7, 0.7, 1.4, 7.0}, 1.4, {0, 2, 4}},
      {"slides at 0.4", {0.0, 2.5, 5.0, 7.5}, {0.4, 0.4}, 100.0, {0, 250, 500, 750}},
      {"slides at 0.3", {0.0, 10.0 / 3.0}, {0.3, -1.0}, 100.0, {0, 334}},
      {"no usable rate", {0.0}, {-1.0, 1000.0}, -1.0, {}},
  };
  for (const Case& c : cases) {
    const double grid = gridRateOf(c.times, c.candidates);
    EXPECT_EQ(grid, c.grid) << c.name;
    if (grid > 0.0) EXPECT_EQ(frameNumbersAt(c.times, grid), c.numbers) << c.name;
  }
}

TEST(VideoExtractorRate, ReportParsing) {
  struct Case {
    const char* report;
    double rate;
    double base;  // the base rate, "tbr"
  } cases[] = {
      // The marker of older extractors: the five characters before " tb(".
      {"  Stream #0.0: Video: mpeg1video, yuv420p, 352x240, 1150 kb/s, 29.97 tb(r)\n", 29.97, -1.0},
      {"  Stream #0.0: Video: mpeg4, yuv420p, 64x48, 25.00 tb(r)\n", 25.0, -1.0},
      // Current ffmpeg.
      {"  Stream #0:0: Video: mpeg4 (FMP4), yuv420p, 64x48 [SAR 1:1 DAR 4:3], 25 fps, 25 tbr, 25 tbn\n", 25.0, 25.0},
      {"  Stream #0:0[0x1](und): Video: h264, yuv444p(progressive), 64x48, 19 kb/s, 29.97 fps, 29.97 tbr, 30k tbn\n",
       29.97, 29.97},
      {"  Stream #0:0: Video: rawvideo, rgb24, 64x48, 12.5 tbr, 12.5 tbn\r\n", 12.5, 12.5},
      // A variable-rate video: its average rate, and the rate of its time
      // stamps.
      {"  Stream #0:0[0x1](und): Video: mpeg4 (mp4v / 0x7634706D), yuv420p, 64x48, 29 kb/s, 12 fps, 30 tbr, 15360 "
       "tbn (default)\n",
       12.0, 30.0},
      // Only the first video line counts, and it must carry a rate.
      {"  Stream #0:0: Video: mpeg4, yuv420p, 64x48\n  Stream #0:1: Video: h264, 25 fps, 25 tbr\n", -1.0, -1.0},
      {"      handler_name    : VideoHandler\n  Stream #0:0: Video: mpeg4, 59.94 fps, 59.94 tbr\n", 59.94, 59.94},
      {"file.avi: Invalid data found when processing input\n", -1.0, -1.0},
      // The input's line and its tags hold the file name and free text.
      {"Input #0, avi, from 'file:/v/clip Video: 0.05 fps 1 tbr.avi':\n  Metadata:\n    title           : Video: 2 "
       "fps\n  Stream #0:0: Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46), yuv420p, 64x48, 25 fps, 25 tbr, 25 "
       "tbn\n",
       25.0, 25.0},
      {"Input #0, avi, from 'file:/v/clip Video: 0.05 fps 1 tbr.avi':\n", -1.0, -1.0},
      {"", -1.0, -1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(frameRateFromReport(c.report), c.rate, 1e-9) << c.report;
    EXPECT_NEAR(baseFrameRateFromReport(c.report), c.base, 1e-9) << c.report;
  }
}

// The rate read from ffmpeg's report equals the stream's rate as ffprobe
// gives it.
TEST(VideoExtractorRate, MatchesFfprobe) {
  ScratchFolder dir;
  for (const std::string rate : {"25", "30000/1001", "12"}) {
    const std::string video = dir / ("rate.avi");
    ASSERT_TRUE(test::makeVideo(video, {"testsrc"}, 1.0, rate));
    std::string probed;
    ASSERT_TRUE(runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate",
                         "-of", "csv=p=0", video},
                        &probed));
    const size_t slash = probed.find('/');
    const double expected = std::stod(probed.substr(0, slash)) / std::stod(probed.substr(slash + 1));
    FileProcessorVideoExtractor extractor(dir.path().c_str());
    EXPECT_NEAR(extractor.frameRateOf(video.c_str()), expected, 0.005) << rate;
  }
}

TEST(VideoExtractorRate, BadVideos) {
  ScratchFolder dir;
  test::writeFile(dir / "empty.avi", "");
  test::writeFile(dir / "noise.avi", std::string(4096, '\x5a'));
  FileProcessorVideoExtractor extractor(dir.path().c_str());
  struct Case {
    const char* video;
    const char* message;
  } cases[] = {
      {nullptr, "Cannot get framerate (invalid video): NULL"},
      {"", "Cannot get framerate (invalid video): "},
      {"/no/such/video.avi", "Cannot get framerate (invalid video): /no/such/video.avi"},
      {"empty.avi", "Cannot parse framerate info for video: "},
      {"noise.avi", "Cannot parse framerate info for video: "},
  };
  for (const Case& c : cases) {
    const std::string path = c.video != nullptr && c.video[0] != '\0' && c.video[0] != '/' ? dir / c.video
                             : c.video != nullptr                                          ? c.video
                                                                                           : "";
    test::ErrorCapture errors;
    EXPECT_FLOAT_EQ(extractor.frameRateOf(c.video != nullptr ? path.c_str() : nullptr), -1.0f);
    EXPECT_NE(errors.text().find(c.message), std::string::npos) << errors.text();
  }
}

// ---- The extractor program ----

TEST(VideoExtractorProgram, WorkingFolderFirstThenSearchPath) {
  ScratchFolder dir;
  test::WorkingDirectory here(dir.path());
  EXPECT_EQ(frameExtractorProgram(), "ffmpeg");
  EXPECT_EQ(hasFrameExtractor(), 1);
  // A file that cannot be run is not an extractor.
  writeScript(dir / "ffmpeg", "#!/bin/sh\nexit 1\n", false);
  EXPECT_EQ(frameExtractorProgram(), "ffmpeg");
  writeScript(dir / "ffmpeg", "#!/bin/sh\nexit 1\n", true);
  EXPECT_EQ(frameExtractorProgram(), "./ffmpeg");
  // One that crashes gives way to the search path's; with no other, it is
  // found but failing, not missing.
  writeScript(dir / "ffmpeg", "#!/bin/sh\nkill -SEGV $$\n", true);
  std::string trouble = "stale";
  EXPECT_EQ(frameExtractorProgram(&trouble), "ffmpeg");
  EXPECT_EQ(trouble, "");
  fs::create_directories(dir / "emptybin");
  const char* searchPath = std::getenv("PATH");
  const std::string original = searchPath != nullptr ? searchPath : "/usr/bin:/bin";
  test::EnvironmentGuard path;
  path.set("PATH", dir / "emptybin");
  EXPECT_EQ(frameExtractorProgram(&trouble), "");
  EXPECT_EQ(trouble, "ffmpeg failed to run (killed by a signal)");
  // A stale wrapper ending as a program that cannot be found or run does
  // likewise.
  for (const char* status : {"127", "126"}) {
    writeScript(dir / "ffmpeg", std::string("#!/bin/sh\nexit ") + status + "\n", true);
    EXPECT_EQ(frameExtractorProgram(&trouble), "");
    EXPECT_EQ(trouble, std::string("ffmpeg failed to run (exit status ") + status + ")");
    path.set("PATH", original);
    EXPECT_EQ(frameExtractorProgram(&trouble), "ffmpeg") << status;
    path.set("PATH", dir / "emptybin");
  }
  fs::remove(dir / "ffmpeg");
  EXPECT_EQ(frameExtractorProgram(&trouble), "");
  EXPECT_EQ(trouble, "");
}

// An ffmpeg first on the search path that the system cannot execute (a
// broken copy, a file without execute permission) gives way to the next
// one there; with no other, the video is left out because ffmpeg failed
// to run, not because none was found.
TEST(VideoExtractorProgram, AnFfmpegThatCannotBeExecutedGivesWayOnThePath) {
  ScratchFolder dir;
  const std::string video = dir / "clip.avi";
  ASSERT_TRUE(test::makeVideo(video, {"testsrc"}, 1.0, "4"));
  const char* searchPath = std::getenv("PATH");
  const std::string original = searchPath != nullptr ? searchPath : "/usr/bin:/bin";
  struct Case {
    const char* name;
    const char* content;
    bool executable;
    const char* trouble;  // when it is the only ffmpeg
  } cases[] = {
      {"garbage", "garbage\n", true, "ffmpeg failed to run (not a program this system can execute)"},
      {"not executable", "#!/bin/sh\nexit 0\n", false, "ffmpeg failed to run (no permission to execute it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bin = dir / ("bin " + std::string(c.name));
    fs::create_directories(bin);
    writeScript(bin + "/ffmpeg", c.content, c.executable);
    test::EnvironmentGuard path;
    for (const bool alone : {false, true}) {
      path.set("PATH", alone ? bin : bin + ":" + original);
      std::string trouble = "stale";
      EXPECT_EQ(frameExtractorProgram(&trouble), alone ? "" : "ffmpeg") << alone;
      EXPECT_EQ(trouble, alone ? c.trouble : "") << alone;
      const std::string root = dir / ("k " + std::string(c.name) + (alone ? " alone" : ""));
      FileNameTable videos = test::fileNameTableOf({video});
      FileProcessorVideoExtractor extractor(root.c_str());
      extractor.inputTable = &videos;
      extractor.setFrameRate(1.0f);
      test::ErrorCapture errors;
      extractor.execute();
      EXPECT_EQ(extractor.extractorMissing, 0) << alone;
      if (alone) {
        EXPECT_EQ(extractor.leftOutReason(video), c.trouble);
        EXPECT_TRUE(extractor.extractorFailedOn(video));
      } else {
        EXPECT_EQ(extractor.leftOutReason(video), "");
        EXPECT_GT(test::jpegCount(root + "/clip.avi"), 0) << errors.text();
      }
    }
  }
}

// An ffmpeg killed as it reads a video's rate: the video is cut at 1 frame
// a second, and the reason the log gives says how the reading ended.
TEST(VideoExtractorProgram, ARateReadingKilledBySignalIsNamed) {
  ScratchFolder dir;
  const std::string video = dir / "clip.avi";
  ASSERT_TRUE(test::makeVideo(video, {"testsrc"}, 2.0, "10"));
  const char* searchPath = std::getenv("PATH");
  const std::string original = searchPath != nullptr ? searchPath : "/usr/bin:/bin";
  std::string real;
  for (size_t at = 0; at <= original.size() && real.empty();) {
    const size_t colon = std::min(original.find(':', at), original.size());
    const std::string candidate = original.substr(at, colon - at) + "/ffmpeg";
    if (::access(candidate.c_str(), X_OK) == 0) real = candidate;
    at = colon + 1;
  }
  ASSERT_FALSE(real.empty());
  fs::create_directories(dir / "bin");
  writeScript(dir / "bin/ffmpeg",
              "#!/bin/sh\n[ $# -eq 2 ] && [ \"$1\" = -i ] && kill -KILL $$\nexec " + real + " \"$@\"\n", true);
  test::EnvironmentGuard path;
  path.set("PATH", dir / "bin:" + original);
  FileNameTable videos = test::fileNameTableOf({video});
  FileProcessorVideoExtractor extractor((dir / "k").c_str());
  extractor.inputTable = &videos;
  extractor.setFrameRate(0.0f);
  ASSERT_GT(extractor.execute(), 0);
  EXPECT_EQ(extractor.slowCutReason(video),
            "its own rate could not be read (ffmpeg was killed by a signal while reading it)");
}

// No ffmpeg anywhere: the probe must not mistake the missing program for a
// present one, and each video is reported as skipped.
TEST(VideoExtractorProgram, MissingExtractorRefusesTheRun) {
  ScratchFolder dir;
  fs::create_directories(dir / "emptybin");
  test::writeFile(dir / "a.avi", "x");
  FileNameTable videos = test::fileNameTableOf({dir / "a.avi"});
  test::EnvironmentGuard path;
  path.set("PATH", dir / "emptybin");
  EXPECT_EQ(hasFrameExtractor(), 0);
  FileProcessorVideoExtractor extractor((dir / "keyframes").c_str());
  extractor.inputTable = &videos;
  test::ErrorCapture errors;
  EXPECT_EQ(extractor.execute(), 0);
  EXPECT_NE(errors.text().find("Do not have ffmpeg (needed)\n"), std::string::npos);
  EXPECT_NE(errors.text().find("SKIPPING " + (dir / "a.avi") + ": Cannot run ffmpeg"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "keyframes"));
}

TEST(VideoExtractorProgram, RenameModeIsRefused) {
  ScratchFolder dir;
  FileNameTable videos = test::fileNameTableOf({dir / "a.avi"});
  FileProcessorVideoExtractor extractor((dir / "keyframes").c_str());
  extractor.inputTable = &videos;
  extractor.collisionMode = kCollisionRename;
  test::ErrorCapture errors;
  EXPECT_EQ(extractor.execute(), 0);
  EXPECT_EQ(extractor.collisionMode, kCollisionSkip);
  EXPECT_NE(errors.text().find("File/folder collision handling mode of RENAME is not supported for video loggers. "
                               "Please use either CLOBBER or SKIP."),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "keyframes"));
}

// A stop request ends a running extractor at once.
TEST(VideoExtractorProgram, CancelEndsARunningExtractor) {
  ScratchFolder dir;
  // Answers the availability probe ("-v 0") at once and hangs otherwise.
  writeScript(dir / "ffmpeg", "#!/bin/sh\n[ \"$2\" = \"0\" ] && exit 1\nexec sleep 600\n", true);
  test::writeFile(dir / "a.avi", "x");
  test::WorkingDirectory here(dir.path());
  SharedCounter cancel{0};
  ThumbnailsProgress progress;
  progress.cancelFlag = &cancel;
  FileProcessorVideoExtractor extractor((dir / "keyframes").c_str());
  extractor.progress = &progress;
  extractor.setFrameRate(1.0f);
  std::thread stopper([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = 1;
  });
  const auto start = std::chrono::steady_clock::now();
  const int result = extractor.processItem((dir / "a.avi").c_str(), (dir / "keyframes/a.avi").c_str(), 1, 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(result, 0);
  // A hang check only: the extractor would sleep ten minutes.
  EXPECT_LT(elapsed, test::kHangBound);
  EXPECT_FALSE(fs::exists(dir / "keyframes/a.avi/files.tdb"));
}

// The one rule that names a video's key-frame folder: the file name after
// its last '/', with what a later step would read as something else made
// '_'; a '\' is part of the name, not a folder.
TEST(VideoExtractorFolders, KeyFrameFolderNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/v/Take \"A\".mp4", "Take _A_.mp4"},
      {"/v/Take A.mp4", "Take A.mp4"},
      {"/v/back\\slash.mp4", "back_slash.mp4"},
      {"/v/a#b.mp4", "a_b.mp4"},
      {"/v/p%d.mp4", "p%d.mp4"},
      {"/v/my clip.mp4", "my clip.mp4"},
      {"/v/\xC3\xA9t\xC3\xA9.mp4", "\xC3\xA9t\xC3\xA9.mp4"},
      {"/v/.hidden.mp4", "_hidden.mp4"},
      {"/v/line\nend.mp4", "line_end.mp4"},
      {"plain.mp4", "plain.mp4"},
  };
  for (const auto& [video, folder] : cases) EXPECT_EQ(keyFrameFolderName(video), folder) << video;
}

// Videos whose names differ only by a quote or a backslash, and one name in
// two folders, extracted and then logged for key frames in place: every
// video's frames, key frames and shots stay in a folder of its own, credited
// to it.
TEST(VideoExtractorFolders, NamesThatDifferByAQuoteKeepTheirOwnKeyFrames) {
  ScratchFolder dir;
  const std::vector<std::string> names = {"Take \"A\".avi", "Take A.avi", "Take _A_.avi", "back\\slash.avi",
                                          "back_slash.avi", "x/same.avi", "y/same.avi"};
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back(dir / ("in/" + name));
    fs::create_directories(fs::path(paths.back()).parent_path());
    ASSERT_TRUE(test::makeVideo(paths.back(), {"color=c=red", "smptebars"}, 1.0)) << name;
  }
  const std::string root = dir / "k";
  FileNameTable videos = test::fileNameTableOf(paths);
  FileProcessorVideoExtractor extractor(root.c_str());
  extractor.inputTable = &videos;
  extractor.setNumThreads(2);
  extractor.setFrameRate(1.0f);
  test::ErrorCapture errors;
  ASSERT_GT(extractor.execute(), 0);
  FileNameTable folders((root + "/dirs.tdb").c_str(), 1, 0);
  ASSERT_EQ(folders.length(), static_cast<int>(names.size()));
  DirProcessorFrameLogger logger;
  logger.inputTable = &folders;
  logger.setOutputRoot(root.c_str());
  logger.setNumThreads(2);
  logger.writeTables = 1;
  ASSERT_GT(logger.execute(), 0);
  const FileNameTable keys((root + "/files.tdb").c_str(), 1, 0);
  const SegmentTable shots((root + "/shots.tdb").c_str(), 1, 0);
  ASSERT_EQ(keys.length(), 2 * static_cast<int>(names.size())) << errors.text();
  ASSERT_EQ(shots.length(), keys.length());
  std::map<std::string, std::string> videoOfFolder;
  std::map<std::string, int> shotsOf;
  for (int k = 0; k < keys.length(); ++k) {
    const std::string folder = fs::path(keys.stringAt(k)).parent_path().string();
    EXPECT_TRUE(fs::exists(keys.stringAt(k))) << keys.stringAt(k);
    const auto [kept, first] = videoOfFolder.emplace(folder, shots.stringAt(k));
    EXPECT_EQ(kept->second, shots.stringAt(k)) << folder << " holds frames of two videos";
    ++shotsOf[shots.stringAt(k)];
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(shotsOf[paths[i]], 2) << paths[i];
    EXPECT_EQ(fs::path(extractor.videoFolder(static_cast<int>(i))).parent_path().string(), root);
  }
}

// ---- Extraction ----

struct Run {
  int frames = 0;
  std::vector<std::string> folders;
};

// Seconds of a time code read with the rate every reader of a catalog's
// shots assumes (the text tables keep no rate).
double timeCodeSeconds(const MediaTime& time) {
  return time.hours * 3600.0 + time.minutes * 60.0 + time.seconds + time.frames / MediaTime::kDefaultFrameRate;
}

// Extracts the videos below root/keyframes and checks each folder's tables
// against the frames on disk; the video lasts videoSeconds (by default at
// least until its last frame's shot ends).
void checkFolderTables(const std::string& folder, const std::string& video, float rate,
                       double videoSeconds = std::numeric_limits<double>::infinity()) {
  const int n = test::jpegCount(folder);
  ASSERT_GT(n, 0) << folder;
  FileNameTable frames((folder + "/files.tdb").c_str(), 1, 0);
  SegmentTable shots((folder + "/shots.tdb").c_str(), 1, 0);
  ASSERT_EQ(frames.length(), n);
  ASSERT_EQ(shots.length(), n);
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06d.jpg", i + 1);
    EXPECT_EQ(frames.idAt(i), i);
    EXPECT_EQ(std::string(frames.tupleAt(i)->path()), folder + name);
    const SegmentTuple* shot = shots.tupleAt(i);
    EXPECT_EQ(shot->id, i);
    EXPECT_EQ(std::string(shot->path()), video);
    EXPECT_EQ(shot->start.frameNumber, i);
    if ((i + 1) / frameTimeRate(rate) <= videoSeconds + 1e-6) {
      EXPECT_EQ(shot->end.frameNumber, i + 1);
    } else {
      // The next frame would start after the video: the last shot ends
      // with the video, at the nearest frame of the time codes.
      EXPECT_EQ(i, n - 1);
      EXPECT_NEAR(timeCodeSeconds(shot->end), videoSeconds, 0.5 / MediaTime::kDefaultFrameRate);
    }
    EXPECT_EQ(shot->keyFrame.frameNumber, i);
    // The text form keeps two decimals.
    EXPECT_NEAR(shot->value, rate, 0.0051);
  }
}

TEST(VideoExtraction, FramesTablesAndMerge) {
  ScratchFolder dir;
  const std::string a = dir / "videos/a.avi";
  const std::string b = dir / "videos/b.avi";
  fs::create_directories(dir / "videos");
  ASSERT_TRUE(test::makeVideo(a, {"color=c=red", "smptebars"}, 1.0));
  ASSERT_TRUE(test::makeVideo(b, {"color=c=blue"}, 1.0));
  FileNameTable videos = test::fileNameTableOf({a, b});
  for (int threads : {1, 2}) {
    const std::string root = dir / ("keyframes" + std::to_string(threads));
    FileProcessorVideoExtractor extractor(root.c_str());
    extractor.inputTable = &videos;
    extractor.setNumThreads(threads);
    extractor.setFrameRate(4.0f);
    extractor.maxFrames = -1;
    ASSERT_EQ(extractor.execute(), threads);
    const std::string folderA = root + "/a.avi";
    const std::string folderB = root + "/b.avi";
    checkFolderTables(folderA, a, 4.0f);
    checkFolderTables(folderB, b, 4.0f);
    const int n = test::jpegCount(folderA) + test::jpegCount(folderB);
    FileNameTable dirs((root + "/dirs.tdb").c_str(), 1, 0);
    FileNameTable frames((root + "/files.tdb").c_str(), 1, 0);
    SegmentTable shots((root + "/shots.tdb").c_str(), 1, 0);
    ASSERT_EQ(dirs.length(), 2);
    EXPECT_EQ(std::string(dirs.tupleAt(0)->path()), folderA);
    EXPECT_EQ(std::string(dirs.tupleAt(1)->path()), folderB);
    ASSERT_EQ(frames.length(), n);
    ASSERT_EQ(shots.length(), n);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(frames.idAt(k), k);
      EXPECT_EQ(shots.idAt(k), k);
      // Frame k and shot k describe the same frame of the same video.
      const std::string frame = frames.tupleAt(k)->path();
      const std::string video = shots.tupleAt(k)->path();
      EXPECT_EQ(fs::path(frame).parent_path().filename().string(), fs::path(video).filename().string());
    }
  }
}

// ffmpeg writes a video's frames one by one: they go into the catalog's
// temporary folder, and the video's key frame folder appears whole, with
// its tables, once they are complete. An extraction that ends half-way
// leaves nothing in the key frame folder, nor in the temporary folder.
TEST(VideoExtraction, KeyFrameFolderAppearsWhole) {
  ScratchFolder dir;
  const std::string video = dir / "videos/a.avi";
  fs::create_directories(dir / "videos");
  ASSERT_TRUE(test::makeVideo(video, {"color=c=red", "smptebars"}, 1.0));
  const std::string cat = dir / "cat";
  const std::string root = cat + "/docs/keyframes";
  const std::string seen = dir / "seen.txt";
  struct Case {
    const char* name;
    const char* end;  // how the extractor ends once its frames are written
    bool whole;
  };
  for (const Case& c : {Case{"complete", "exit 0", true}, Case{"ended half-way", "exit 9", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cat);
    fs::create_directories(root);
    fs::remove(seen);
    // The real extractor, then a look at the key frame folder while the
    // extraction is not yet over.
    writeScript(dir / "ffmpeg",
                "#!/bin/sh\nffmpeg \"$@\" || exit $?\nfind '" + root + "' >> '" + seen + "'\n" + c.end + "\n", true);
    test::WorkingDirectory here(dir.path());
    const TemporaryFolderScope temporary(cat);
    FileNameTable videos = test::fileNameTableOf({video});
    FileProcessorVideoExtractor extractor(root.c_str());
    extractor.inputTable = &videos;
    extractor.setFrameRate(4.0f);
    test::ErrorCapture errors;
    extractor.execute();
    EXPECT_EQ(test::readFile(seen), root + "\n");
    if (c.whole) {
      checkFolderTables(root + "/a.avi", video, 4.0f);
    } else {
      EXPECT_FALSE(fs::exists(root + "/a.avi"));
      EXPECT_NE(errors.text().find("SKIPPING " + video + ": Cannot decode video"), std::string::npos);
    }
    EXPECT_EQ(filesBelow(cat + "/" + kTemporaryFolderName), std::set<std::string>());
  }
}

TEST(VideoExtraction, FrameLimitAndProbedRate) {
  ScratchFolder dir;
  const std::string video = dir / "v.avi";
  ASSERT_TRUE(test::makeVideo(video, {"testsrc"}, 2.0, "25"));
  FileNameTable videos = test::fileNameTableOf({video});
  FileProcessorVideoExtractor extractor((dir / "k").c_str());
  extractor.inputTable = &videos;
  extractor.setFrameRate(0.0f);  // the video's own rate
  extractor.maxFrames = 5;
  ASSERT_GT(extractor.execute(), 0);
  EXPECT_EQ(test::jpegCount(dir / "k/v.avi"), 5);
  checkFolderTables(dir / "k/v.avi", video, 25.0f);
}

// Videos cut at their own rate: a variable-rate one gives every frame once,
// each shot at its frame's own time (not the average rate's, which would
// repeat some frames and drop others); one faster than 30 frames a second is
// cut at 1 frame a second, and says why.
TEST(VideoExtraction, OwnRateOfVariableAndFastVideos) {
  ScratchFolder dir;
  struct Case {
    const char* name;
    const char* rate;      // of the source
    const char* select;    // frames kept of it, with their own times
    double value;          // the rate the shot times count
    std::vector<int> kept;  // source frames extracted (at the rate)
    const char* slowCut;
    const char* graph = nullptr;  // a graph that makes the source instead
  };
  // count frames from first, step apart.
  const auto steps = [](std::vector<int> numbers, int first, int step, int count) {
    for (int k = 0; k < count; ++k) numbers.push_back(first + k * step);
    return numbers;
  };
  const Case cases[] = {
      // 12 of every 30 frames: 12 fps on average, its times on the 30 fps grid.
      {"variable.mp4", "30", "not(between(mod(n,30),5,22))", 30.0,
       {0, 1, 2, 3, 4, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 53, 54, 55, 56, 57, 58, 59}, ""},
      {"fifty.avi", "50", nullptr, 1.0, {0, 1}, "its own rate is 50 frames a second, above 30"},
      // Two seconds of 59.94 frames end after 2 s: a frame at 2 s as well.
      {"sixty.avi", "60000/1001", nullptr, 1.0, {0, 1, 2}, "its own rate is 59.94 frames a second, above 30"},
      // 25 frames at 15 fps then 40 at 25 (base rate 15): two frames 1/25 s
      // apart fall in one 1/15 s, and every frame is on the 75 fps grid.
      {"fifteen then twenty-five.mp4", "", nullptr, 75.0, steps(steps({}, 0, 5, 25), 125, 3, 40), "",
       "testsrc=s=64x48:r=15,trim=end_frame=1,loop=loop=24:size=1,settb=1/90000,setpts=N/15/TB,format=yuv420p[a];"
       "smptebars=s=64x48:r=25,trim=end_frame=1,loop=loop=39:size=1,settb=1/90000,setpts=N/25/TB,format=yuv420p[b];"
       "[a][b]concat=n=2:v=1:a=0[v]"},
      // A slide show of a picture every 2.5 s: its time codes count frames
      // of a multiple of its rate (1.2), as a time code at 0.4 holds whole
      // seconds only.
      {"slides.mp4", "", nullptr, 1.2, steps({}, 0, 3, 8), "",
       "testsrc=s=64x48:r=2/5,trim=end_frame=8,settb=1/90000,setpts=N*5/2/TB,format=yuv420p[v]"},
      // 30 frames at 30 fps then 60 at 29.97: ffmpeg's average, over a
      // duration that ends at the last frame's start, is 30.32; its base rate
      // 29.97 says that no part is faster than 30. The first second's frames
      // are up to 1 ms off the 29.97 grid, and take its frames 0 to 29.
      {"thirty then ntsc.mp4", "", nullptr, 29.97, steps({}, 0, 1, 90), "",
       "testsrc=s=64x48:r=30,trim=end_frame=1,loop=loop=29:size=1,settb=1/90000,setpts=N/30/TB,format=yuv420p[a];"
       "smptebars=s=64x48:r=30000/1001,trim=end_frame=1,loop=loop=59:size=1,settb=1/90000,"
       "setpts=N*1001/30000/TB,format=yuv420p[b];[a][b]concat=n=2:v=1:a=0[v]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string video = dir / c.name;
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
    if (c.graph != nullptr) {
      // Each frame keeps its own time, to the 1/90000 s of an MP4.
      args.insert(args.end(), {"-filter_complex", c.graph, "-map", "[v]", "-fps_mode", "passthrough",
                               "-enc_time_base", "1/90000", "-video_track_timescale", "90000", "-c:v", "libx264",
                               "-qp", "0", "file:" + video});
    } else {
      args.insert(args.end(), {"-f", "lavfi", "-i", std::string("testsrc=s=64x48:d=2:r=") + c.rate});
      if (c.select != nullptr) {
        args.insert(args.end(), {"-vf", std::string("select='") + c.select + "'", "-fps_mode", "vfr"});
      }
      args.insert(args.end(), {"-c:v", "mpeg4", "file:" + video});
    }
    ASSERT_TRUE(runTool(args));
    FileNameTable videos = test::fileNameTableOf({video});
    FileProcessorVideoExtractor extractor((dir / "k").c_str());
    extractor.inputTable = &videos;
    extractor.setFrameRate(0.0f);
    ASSERT_GT(extractor.execute(), 0);
    const std::string folder = dir / ("k/" + std::string(c.name));
    EXPECT_EQ(test::jpegCount(folder), static_cast<int>(c.kept.size()));
    SegmentTable shots((folder + "/shots.tdb").c_str(), 1, 0);
    ASSERT_EQ(shots.length(), static_cast<int>(c.kept.size()));
    setShotTimeRates(shots);
    const double sourceRate = c.value > 1.0 ? exactFrameRateOf(c.value) : 1.0;
    for (int i = 0; i < shots.length(); ++i) {
      const SegmentTuple* shot = shots.tupleAt(i);
      EXPECT_NEAR(shot->value, c.value, 1e-6);
      // The frame's first whole millisecond.
      const long long at = static_cast<long long>(std::ceil(c.kept[static_cast<size_t>(i)] * 1000.0 / sourceRate));
      EXPECT_EQ(shot->start.startMilliseconds(), at) << i;
      if (i + 1 < shots.length()) {
        EXPECT_EQ(shot->end.startMilliseconds(), shots.tupleAt(i + 1)->start.startMilliseconds()) << i;
      }
    }
    EXPECT_EQ(extractor.slowCutReason(video), c.slowCut);
  }
}

// A phone's video: 29.5 frames a second on average, each frame up to 6 ms
// off its place, so its times fit no rate. Its times count hundredths of a
// second, and each frame's shot starts inside that frame, ends where the
// next starts, and never has zero length (rounded up to frames of the
// average rate, neighbouring frames met on one time code).
TEST(VideoExtraction, JitteredTimesKeepEachShotInsideItsFrame) {
  ScratchFolder dir;
  const std::string video = dir / "phone.mp4";
  constexpr int kFrames = 60;
  ASSERT_TRUE(runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=30", "-frames:v",
                       std::to_string(kFrames), "-vf", "settb=1/90000,setpts=(N/29.5+0.006*sin(N*2.1))/TB",
                       "-fps_mode", "passthrough", "-enc_time_base", "1/90000", "-video_track_timescale", "90000",
                       "-c:v", "libx264", "-qp", "0", "file:" + video}));
  // Each frame's own time, as the file keeps it.
  std::vector<double> times;
  for (int n = 0; n < kFrames; ++n) times.push_back(std::round((n / 29.5 + 0.006 * std::sin(n * 2.1)) * 90000) / 90000);
  FileNameTable videos = test::fileNameTableOf({video});
  FileProcessorVideoExtractor extractor((dir / "k").c_str());
  extractor.inputTable = &videos;
  extractor.setFrameRate(0.0f);
  ASSERT_GT(extractor.execute(), 0);
  SegmentTable shots((dir / "k/phone.mp4/shots.tdb").c_str(), 1, 0);
  ASSERT_EQ(shots.length(), kFrames);
  setShotTimeRates(shots);
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    const SegmentTuple* shot = shots.tupleAt(i);
    EXPECT_NEAR(shot->value, 100.0, 1e-6);
    const double start = static_cast<double>(shot->start.startMilliseconds()) / 1000.0;
    EXPECT_GE(start, times[static_cast<size_t>(i)] - 1e-6);
    if (i + 1 < kFrames) {
      EXPECT_LT(start, times[static_cast<size_t>(i) + 1]);
      EXPECT_EQ(shot->end.startMilliseconds(), shots.tupleAt(i + 1)->start.startMilliseconds());
    }
    EXPECT_GT(shot->end.startMilliseconds(), shot->start.startMilliseconds());
  }
}

// Two frames 3 ms apart in a 30 fps video: no time code grid holds both,
// yet each keeps a shot of its own length, starting no earlier than its
// frame, and the frames after them keep their own starts.
TEST(VideoExtraction, FramesCloserThanAHundredthKeepShotsOfTheirOwn) {
  ScratchFolder dir;
  const std::string video = dir / "close.mp4";
  // Frames 3 and 4 at 0.101 and 0.104 s, the others at n/30.
  ASSERT_TRUE(runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=30", "-frames:v",
                       "10", "-vf", "settb=1/90000,setpts=if(eq(N\\,3)\\,9090\\,if(eq(N\\,4)\\,9360\\,N*3000))",
                       "-fps_mode", "passthrough", "-enc_time_base", "1/90000", "-video_track_timescale", "90000",
                       "-c:v", "libx264", "-qp", "0", "file:" + video}));
  const std::vector<double> times = {0.0, 1 / 30.0, 2 / 30.0, 0.101, 0.104, 5 / 30.0, 0.2, 7 / 30.0, 8 / 30.0, 0.3};
  FileNameTable videos = test::fileNameTableOf({video});
  FileProcessorVideoExtractor extractor((dir / "k").c_str());
  extractor.inputTable = &videos;
  extractor.setFrameRate(0.0f);
  ASSERT_GT(extractor.execute(), 0);
  SegmentTable shots((dir / "k/close.mp4/shots.tdb").c_str(), 1, 0);
  ASSERT_EQ(shots.length(), static_cast<int>(times.size()));
  setShotTimeRates(shots);
  for (int i = 0; i < shots.length(); ++i) {
    SCOPED_TRACE(i);
    const SegmentTuple* shot = shots.tupleAt(i);
    const double start = shot->start.exactSeconds();
    EXPECT_GE(start, times[static_cast<size_t>(i)] - 1e-6);
    EXPECT_GT(shot->end.exactSeconds(), start + 1e-6);
    if (i + 1 < shots.length()) {
      EXPECT_NEAR(shot->end.exactSeconds(), shots.tupleAt(i + 1)->start.exactSeconds(), 1e-9);
    }
    // The later of the two close frames starts a hundredth after the
    // earlier; every other frame within a hundredth of its own time.
    if (i != 4) EXPECT_LT(start, times[static_cast<size_t>(i)] + 0.0100001);
  }
}

// A cut at the video's own rate that reached the frame limit: its last shot
// ends where the video's next frame starts when frames were left (not a
// step of the time codes' finer grid, nor a guess from the frames before),
// and with the video when none was.
TEST(VideoExtraction, AFrameLimitEndsTheLastShotByTheVideosOwnFrames) {
  ScratchFolder dir;
  const struct {
    const char* name;
    const char* graph;
  } videos[] = {
      // 8 pictures, one every 2.5 s: 20 s.
      {"slides.mp4", "testsrc=s=64x48:r=2/5,trim=end_frame=8,settb=1/90000,setpts=N*5/2/TB,format=yuv420p[v]"},
      // 6 pictures, one every 6 s, whose rate the report rounds (0.17).
      {"sixths.mp4", "testsrc=s=64x48:r=1/6,trim=end_frame=6,settb=1/90000,setpts=N*6/TB,format=yuv420p[v]"},
      // 40 frames at 29.97, each time printed rounded to the microsecond.
      {"ntsc.mp4", "testsrc=s=64x48:r=30000/1001,trim=end_frame=40,settb=1/90000,setpts=N*1001/30000/TB,"
                   "format=yuv420p[v]"},
      // 3 pictures, one every 7 s, whose rate the report rounds (0.14).
      {"sevenths.mp4", "testsrc=s=64x48:r=1/7,trim=end_frame=3,settb=1/90000,setpts=N*7/TB,format=yuv420p[v]"},
      // One picture held for a minute.
      {"minute.mp4", "testsrc=s=64x48:r=1/60,trim=end_frame=1,settb=1/90000,setpts=N*60/TB,format=yuv420p[v]"},
      // Pictures at 0, 20, 21 and 22 s; 23 s.
      {"held.mp4", "testsrc=s=64x48:r=1,trim=end_frame=4,settb=1/90000,setpts=gt(N\\,0)*(19+N)/TB,format=yuv420p[v]"},
      // 8 frames at 15 fps, then 25 fps: frame 8 at 7/15 + 1/25 s.
      {"switch.mp4", "testsrc=s=64x48:r=75,trim=end_frame=20,settb=1/90000,"
                     "setpts=if(lt(N\\,8)\\,N*6000\\,42000+(N-7)*3600),format=yuv420p[v]"},
  };
  for (const auto& v : videos) {
    ASSERT_TRUE(runTool({"ffmpeg", "-v", "error", "-y", "-filter_complex", v.graph, "-map", "[v]", "-fps_mode",
                         "passthrough", "-enc_time_base", "1/90000", "-video_track_timescale", "90000", "-c:v",
                         "libx264", "-qp", "0", "file:" + dir / v.name}));
  }
  // Raw streams, which state no length: 6 frames at 29.97, and 3 pictures
  // one every 7 s (timed in hundredths of a second).
  ASSERT_TRUE(runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=30000/1001", "-frames:v",
                       "6", "-c:v", "libx264", "-pix_fmt", "yuv420p", "file:" + dir / "raw.h264"}));
  ASSERT_TRUE(runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=1/7", "-frames:v", "3",
                       "-c:v", "libx264", "-pix_fmt", "yuv420p", "file:" + dir / "sevenths.h264"}));
  const struct {
    const char* name;
    int limit;
    double lastStart, lastEnd;  // seconds
  } cases[] = {
      {"slides.mp4", 3, 5.0, 7.5},       {"slides.mp4", 8, 17.5, 20.0},  {"slides.mp4", 1, 0.0, 2.5},
      {"sixths.mp4", 4, 18.0, 24.0},     {"sixths.mp4", 6, 30.0, 36.0},
      {"ntsc.mp4", 8, 7 * 1.001 / 30, 8 * 1.001 / 30},
      // At a limit of one frame there is no gap to go by: the next picture,
      // or the video's end.
      {"sevenths.mp4", 1, 0.0, 7.0},     {"minute.mp4", 1, 0.0, 60.0},
      // The timing changes after the limit: the next frame's own time.
      {"held.mp4", 2, 20.0, 21.0},       {"held.mp4", 1, 0.0, 20.0},
      {"switch.mp4", 8, 7.0 / 15, 7.0 / 15 + 1.0 / 25},
      // No length known and no frame after the last: it lasts as the one
      // before it did.
      {"raw.h264", 6, 5 * 1.001 / 30, 6 * 1.001 / 30},      {"sevenths.h264", 3, 14.0, 21.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit));
    const std::string video = dir / c.name;
    const std::string out = dir / ("k" + std::to_string(c.limit) + c.name);
    FileNameTable videos = test::fileNameTableOf({video});
    FileProcessorVideoExtractor extractor(out.c_str());
    extractor.inputTable = &videos;
    extractor.setFrameRate(0.0f);
    extractor.maxFrames = c.limit;
    ASSERT_GT(extractor.execute(), 0);
    SegmentTable shots((out + "/" + c.name + "/shots.tdb").c_str(), 1, 0);
    ASSERT_EQ(shots.length(), c.limit);
    setShotTimeRates(shots);
    const SegmentTuple* last = shots.tupleAt(c.limit - 1);
    // Inside its frame, and ending where the next frame starts (or the video).
    EXPECT_GE(last->start.exactSeconds(), c.lastStart - 1e-6);
    EXPECT_LT(last->start.exactSeconds(), c.lastStart + 0.0105);
    EXPECT_NEAR(last->end.exactSeconds(), c.lastEnd, 0.0105);
  }
}

// The default rate (one frame every 512 seconds) still keeps a short video's
// first frame, at time 0.
TEST(VideoExtraction, RateBelowTheVideoLength) {
  ScratchFolder dir;
  const std::string video = dir / "short.avi";
  ASSERT_TRUE(test::makeVideo(video, {"color=c=red", "color=c=white"}, 1.0));
  FileNameTable videos = test::fileNameTableOf({video});
  FileProcessorVideoExtractor extractor((dir / "k").c_str());
  extractor.inputTable = &videos;
  extractor.setFrameRate(1.0f / 512.0f);
  extractor.maxFrames = 32;
  ASSERT_GT(extractor.execute(), 0);
  ASSERT_GE(test::jpegCount(dir / "k/short.avi"), 1);
  checkFolderTables(dir / "k/short.avi", video, 1.0f / 512.0f, 2.0);
  Image frame((dir / "k/short.avi/000001.jpg").c_str());
  ASSERT_GT(frame.size(), 0);
  Image red(std::make_unique<ColorImage>(frame.width(), frame.height(), 255, 0, 0));
  EXPECT_LT(frame.meanAbsDiff(red), 10.0f);
}

// At the default spacing of one frame every 7 seconds, a shot ends where the
// next frame starts, and the last one where its video ends (at the nearest
// frame of the time codes, never at its own start): the time codes read back
// as the times of the frames and of the video's end.
TEST(VideoExtraction, ShotsEndWithTheirVideo) {
  ScratchFolder dir;
  struct Case {
    const char* name;
    std::vector<std::string> scenes;
    double sceneSeconds;
    const char* fps;
    std::vector<std::pair<std::string, std::string>> shots;  // start and end time codes
    int limit = 32;                // frames at most
    const char* remux = nullptr;   // "late": every time 2 s later; "sound": 2 s of sound after the pictures
  } cases[] = {
      {"eleven.avi", {"testsrc", "smptebars"}, 5.5, "10",
       {{"00:00:00:00", "00:00:07:00"}, {"00:00:07:00", "00:00:11:00"}}},
      // Shorter than one step.
      {"three.avi", {"testsrc"}, 3.0, "10", {{"00:00:00:00", "00:00:03:00"}}},
      // A single frame of 1/25 second: one frame at 29.97 fits in it.
      {"one.avi", {"testsrc"}, 0.04, "25", {{"00:00:00:00", "00:00:00:01"}}},
      // 7.5 s falls between frames 224 and 225 at 29.97; 225 (7.508 s) is
      // nearer.
      {"fifty.avi", {"testsrc"}, 7.5, "50", {{"00:00:00:00", "00:00:07:00"}, {"00:00:07:00", "00:00:07:16"}}},
      // 192 frames at 23.976 end at 8.008 s, frame 240 at 29.97.
      {"film.avi", {"testsrc"}, 8.008, "24000/1001",
       {{"00:00:00:00", "00:00:07:00"}, {"00:00:07:00", "00:00:08:01"}}},
      // The last frame starts 7 ms before the video ends: its shot still
      // has a length.
      {"ntsc.avi", {"testsrc"}, 7.007, "60000/1001",
       {{"00:00:00:00", "00:00:07:00"}, {"00:00:07:00", "00:00:07:01"}}},
      // As many frames as the limit, and no frame after them: still the
      // video's end; a limit that did stop the cut ends the last shot a
      // frame after its start.
      {"limit.avi", {"testsrc", "smptebars"}, 5.0, "10",
       {{"00:00:00:00", "00:00:07:00"}, {"00:00:07:00", "00:00:10:00"}}, 2},
      {"stopped.avi", {"testsrc", "smptebars"}, 7.5, "10",
       {{"00:00:00:00", "00:00:07:00"}, {"00:00:07:00", "00:00:14:00"}}, 2},
      // The pictures' own end: not the file's, which counts a late start
      // or sound that runs on.
      {"late.mp4", {"testsrc", "smptebars"}, 2.5, "10", {{"00:00:00:00", "00:00:05:00"}}, 32, "late"},
      {"sound.mp4", {"testsrc"}, 4.0, "10", {{"00:00:00:00", "00:00:04:00"}}, 32, "sound"},
  };
  for (const Case& c : cases) {
    const std::string video = dir / c.name;
    if (c.remux == nullptr) {
      ASSERT_TRUE(test::makeVideo(video, c.scenes, c.sceneSeconds, c.fps)) << c.name;
    } else {
      const std::string made = dir / (std::string(c.name) + ".avi");
      ASSERT_TRUE(test::makeVideo(made, c.scenes, c.sceneSeconds, c.fps)) << c.name;
      std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-i", made};
      if (std::string(c.remux) == "late") {
        args.insert(args.end(), {"-output_ts_offset", "2", "-c", "copy"});
      } else {
        const double sound = c.sceneSeconds * static_cast<double>(c.scenes.size()) + 2.0;
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=d=" + std::to_string(sound), "-c:v", "copy", "-c:a", "aac"});
      }
      args.push_back("file:" + video);
      ASSERT_TRUE(runTool(args)) << c.name;
    }
    FileNameTable videos = test::fileNameTableOf({video});
    FileProcessorVideoExtractor extractor((dir / "k").c_str());
    extractor.inputTable = &videos;
    extractor.setFrameRate(1.0f / 7.0f);
    extractor.maxFrames = c.limit;
    EXPECT_NEAR(extractor.durationOf(video.c_str()), c.sceneSeconds * c.scenes.size(), 1e-6) << c.name;
    ASSERT_GT(extractor.execute(), 0) << c.name;
    SegmentTable shots((dir / ("k/" + std::string(c.name) + "/shots.tdb")).c_str(), 1, 0);
    std::vector<std::pair<std::string, std::string>> found;
    for (int i = 0; i < shots.length(); ++i) {
      found.emplace_back(shots.tupleAt(i)->start.timeCodeText(), shots.tupleAt(i)->end.timeCodeText());
    }
    EXPECT_EQ(found, c.shots) << c.name;
  }
}

TEST(VideoExtraction, DurationReportAndFrameTimeRate) {
  const auto report = [](const char* streamStart, const char* streamDuration, const char* start,
                          const char* duration) {
    return std::string("streams.stream.0.start_time=\"") + streamStart + "\"\nstreams.stream.0.duration=\"" +
           streamDuration + "\"\nformat.start_time=\"" + start + "\"\nformat.duration=\"" + duration + "\"\n";
  };
  const struct {
    std::string report;
    double end;
  } cases[] = {
      {report("0.000000", "11.000000", "0.000000", "11.000000"), 11.0},
      {report("0.000000", "0.040000", "0.000000", "0.040000"), 0.04},
      // Sound runs on two seconds after the pictures.
      {report("0.000000", "4.000000", "0.000000", "6.000000"), 4.0},
      // Every time starts at 2 s: the frames count from there.
      {report("2.000000", "5.000000", "2.000000", "7.000000"), 5.0},
      // The pictures start a second after the sound.
      {report("1.000000", "3.000000", "0.000000", "4.500000"), 4.0},
      // Matroska: no stream duration, its end in the stream's tag; sound
      // runs on to 6 s.
      {"streams.stream.0.start_time=\"0.023000\"\nstreams.stream.0.duration=\"N/A\"\n"
       "streams.stream.0.tags.DURATION=\"00:00:02.903000000\"\nformat.start_time=\"0.000000\"\n"
       "format.duration=\"6.023000\"\n",
       2.903},
      {"streams.stream.0.tags.DURATION=\"01:02:03.500000000\"\nformat.start_time=\"-0.007000\"\n", 3723.507},
      {"streams.stream.0.tags.DURATION=\"02.5\"\nformat.duration=\"9.000000\"\n", 9.0},
      // No stream duration (a raw stream, some containers): the file's.
      {report("N/A", "N/A", "0.000000", "9.500000"), 9.5},
      {"format.duration=\"12.000000\"\n", 12.0},
      {report("N/A", "N/A", "N/A", "N/A"), -1.0},
      {report("0.000000", "0.000000", "0.000000", "0.000000"), -1.0},
      {"", -1.0},
      {"N/A\n", -1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(durationFromReport(c.report), c.end) << c.report;
  // Single-precision rates of one frame every n seconds become exact.
  EXPECT_EQ(frameTimeRate(1.0f / 7.0f), 1.0 / 7.0);
  EXPECT_EQ(frameTimeRate(1.0f / 512.0f), 1.0 / 512.0);
  // And a grid of hundredths, so that its time codes read whole seconds.
  EXPECT_EQ(frameTimeRate(1.2f), 1.2);
  EXPECT_EQ(frameTimeRate(1.05f), 1.05);
  EXPECT_EQ(frameTimeRate(14.985f), static_cast<double>(14.985f));  // NTSC 15 keeps its own value
  for (double rate : {0.3, 0.125, 1.0, 25.0, 29.97}) EXPECT_EQ(frameTimeRate(rate), rate) << rate;
}

// Same file names in different folders get their own folders, decided
// before any frame is written; nothing is overwritten or counted twice. In
// an append run the earlier catalog's folder under the plain name stays.
TEST(VideoExtraction, SameNameInDifferentFoldersOfAnAppendRun) {
  ScratchFolder dir;
  const std::string first = dir / "one/clip.avi";
  const std::string second = dir / "two/clip.avi";
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two");
  ASSERT_TRUE(test::makeVideo(first, {"color=c=red"}, 1.0));
  ASSERT_TRUE(test::makeVideo(second, {"color=c=blue"}, 2.0));
  test::writeFile(dir / "k/clip.avi/000001.jpg", "old frame");
  // The same video listed twice is extracted once.
  FileNameTable videos = test::fileNameTableOf({first, second, first});
  FileProcessorVideoExtractor extractor((dir / "k").c_str());
  extractor.inputTable = &videos;
  extractor.catalogMode = 1;
  extractor.setNumThreads(3);
  extractor.setFrameRate(2.0f);
  test::ErrorCapture errors;
  ASSERT_EQ(extractor.execute(), 3);
  EXPECT_EQ(test::readFile(dir / "k/clip.avi/000001.jpg"), "old frame");
  EXPECT_EQ(extractor.videoFolder(0), dir / "k/clip-1.avi");
  EXPECT_EQ(extractor.videoFolder(1), dir / "k/clip-2.avi");
  EXPECT_EQ(extractor.videoFolder(2), "");
  EXPECT_NE(errors.text().find("SKIPPING " + first + ": Listed more than once"), std::string::npos);
  checkFolderTables(dir / "k/clip-1.avi", first, 2.0f);
  checkFolderTables(dir / "k/clip-2.avi", second, 2.0f);
  FileNameTable dirs((dir / "k/dirs.tdb").c_str(), 1, 0);
  SegmentTable shots((dir / "k/shots.tdb").c_str(), 1, 0);
  EXPECT_EQ(dirs.length(), 2);
  EXPECT_EQ(shots.length(), test::jpegCount(dir / "k/clip-1.avi") + test::jpegCount(dir / "k/clip-2.avi"));
}

// A new catalog replaces the earlier one: the first video takes the plain
// name, its folder emptied of an earlier run's files; only the second video
// of that name in the run is numbered. A link in a video's place is left
// alone with what it points to.
TEST(VideoExtraction, SameNameInDifferentFoldersOfANewCatalog) {
  ScratchFolder dir;
  const std::string first = dir / "one/clip.avi";
  const std::string second = dir / "two/clip.avi";
  const std::string third = dir / "two/linked.avi";
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two");
  ASSERT_TRUE(test::makeVideo(first, {"color=c=red"}, 1.0));
  ASSERT_TRUE(test::makeVideo(second, {"color=c=blue"}, 2.0));
  ASSERT_TRUE(test::makeVideo(third, {"color=c=green"}, 1.0));
  test::writeFile(dir / "k/clip.avi/000099.jpg", "old frame");
  test::writeFile(dir / "k/clip.avi/notes.txt", "old");
  test::writeFile(dir / "elsewhere/000001.jpg", "kept");
  fs::create_directory_symlink(dir / "elsewhere", dir / "k/linked.avi");
  FileNameTable videos = test::fileNameTableOf({first, second, third});
  FileProcessorVideoExtractor extractor((dir / "k").c_str());
  extractor.inputTable = &videos;
  extractor.catalogMode = 0;
  extractor.setNumThreads(2);
  extractor.setFrameRate(2.0f);
  ASSERT_EQ(extractor.execute(), 2);
  EXPECT_EQ(extractor.videoFolder(0), dir / "k/clip.avi");
  EXPECT_EQ(extractor.videoFolder(1), dir / "k/clip-1.avi");
  EXPECT_EQ(extractor.videoFolder(2), dir / "k/linked-1.avi");
  EXPECT_FALSE(fs::exists(dir / "k/clip.avi/000099.jpg"));
  EXPECT_FALSE(fs::exists(dir / "k/clip.avi/notes.txt"));
  EXPECT_EQ(test::readFile(dir / "elsewhere/000001.jpg"), "kept");
  checkFolderTables(dir / "k/clip.avi", first, 2.0f);
  checkFolderTables(dir / "k/clip-1.avi", second, 2.0f);
  checkFolderTables(dir / "k/linked-1.avi", third, 2.0f);
}

// A second new-catalog run over the same key-frame folder, after the video
// got shorter: the folder keeps its name and holds only the new frames, and
// no frame of the first run reaches the merged tables.
TEST(VideoExtraction, RerunAfterTheVideoGotShorterCataloguesNoStaleFrame) {
  ScratchFolder dir;
  const std::string video = dir / "videos/v.avi";
  fs::create_directories(dir / "videos");
  const std::string root = dir / "k";
  auto run = [&] {
    FileNameTable videos = test::fileNameTableOf({video});
    FileProcessorVideoExtractor extractor(root.c_str());
    extractor.inputTable = &videos;
    extractor.catalogMode = 0;
    extractor.setFrameRate(4.0f);
    return extractor.execute();
  };
  ASSERT_TRUE(test::makeVideo(video, {"color=c=red", "color=c=blue"}, 2.0));
  ASSERT_GT(run(), 0);
  const int before = test::jpegCount(root + "/v.avi");
  ASSERT_TRUE(test::makeVideo(video, {"color=c=green"}, 0.5));
  ASSERT_GT(run(), 0);
  const int after = test::jpegCount(root + "/v.avi");
  ASSERT_GT(after, 0);
  ASSERT_LT(after, before);
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 4)
      << "v.avi and the three merged tables, no numbered folder";
  checkFolderTables(root + "/v.avi", video, 4.0f);
  FileNameTable frames((root + "/files.tdb").c_str(), 1, 0);
  ASSERT_EQ(frames.length(), after);
  for (int k = 0; k < after; ++k) {
    Image frame(frames.tupleAt(k)->path());
    ASSERT_GT(frame.size(), 0) << k;
    Image green(std::make_unique<ColorImage>(frame.width(), frame.height(), 0, 128, 0));
    EXPECT_LT(frame.meanAbsDiff(green), 20.0f) << frames.tupleAt(k)->path();
  }
}

// Videos that cannot be decoded are reported and left out; a hostile name
// is one argument: no command runs and nothing is written outside the
// key-frame folder.
TEST(VideoExtraction, BadAndHostileVideos) {
  ScratchFolder dir;
  const std::string hostile = dir / "in/a$(touch X) \"b\".avi";
  const std::string dashed = dir / "in/-y.avi";
  const std::string empty = dir / "in/empty.avi";
  const std::string noise = dir / "in/noise.avi";
  fs::create_directories(dir / "in");
  ASSERT_TRUE(test::makeVideo(hostile, {"color=c=green"}, 1.0));
  ASSERT_TRUE(test::makeVideo(dashed, {"color=c=yellow"}, 1.0));
  test::writeFile(empty, "");
  test::writeFile(noise, std::string(8192, '\x33'));
  const std::set<std::string> before = filesBelow(dir.path());
  FileNameTable videos = test::fileNameTableOf({empty, hostile, noise, dashed, dir / "in/missing.avi"});
  FileProcessorVideoExtractor extractor((dir / "k").c_str());
  extractor.inputTable = &videos;
  extractor.setFrameRate(2.0f);
  test::ErrorCapture errors;
  {
    test::WorkingDirectory here(dir / "in");
    ASSERT_GT(extractor.execute(), 0);
  }
  const std::string log = errors.text();
  EXPECT_NE(log.find("SKIPPING " + empty + ": Cannot decode video"), std::string::npos) << log;
  EXPECT_NE(log.find("SKIPPING " + noise + ": Cannot decode video"), std::string::npos) << log;
  // A video that gives no frame leaves no folder.
  EXPECT_NE(log.find("SKIPPING output " + dir / "k/empty.avi" + ": Empty output folder"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir / "k/empty.avi"));
  EXPECT_FALSE(fs::exists(dir / "in/X"));
  EXPECT_FALSE(fs::exists(dir / "X"));
  checkFolderTables(dir / "k/a$(touch X) _b_.avi", hostile, 2.0f);
  checkFolderTables(dir / "k/-y.avi", dashed, 2.0f);
  FileNameTable dirs((dir / "k/dirs.tdb").c_str(), 1, 0);
  EXPECT_EQ(dirs.length(), 2);
  // Everything new lies below the key-frame folder.
  for (const std::string& file : filesBelow(dir.path())) {
    if (before.count(file) == 0) {
      EXPECT_EQ(file.rfind("k", 0), 0u) << file;
    }
  }
}

// The merge keeps only folders whose two tables agree.
TEST(VideoExtraction, MergeLeavesOutInvalidFolders) {
  ScratchFolder dir;
  const std::string root = dir / "k";
  auto writeFolder = [&](const std::string& name, int frameCount, int shotCount) {
    const std::string folder = root + "/" + name;
    fs::create_directories(folder);
    FileNameTable frames(frameCount);
    for (int i = 0; i < frameCount; ++i) {
      frames.tupleAt(i)->id = i;
      frames.tupleAt(i)->setPath((folder + "/" + std::to_string(i + 1) + ".jpg").c_str());
    }
    SegmentTable shots(shotCount);
    for (int i = 0; i < shotCount; ++i) {
      shots.tupleAt(i)->id = i;
      shots.tupleAt(i)->setPath(("/videos/" + name).c_str());
    }
    ASSERT_EQ(saveTextTable(frames, (folder + "/files.tdb").c_str()), 1);
    ASSERT_EQ(saveTextTable(shots, (folder + "/shots.tdb").c_str()), 1);
  };
  writeFolder("a.avi", 5, 5);
  writeFolder("b.avi", 3, 3);
  writeFolder("c.avi", 4, 3);
  FileNameTable videos = test::fileNameTableOf({"/videos/a.avi", "/videos/b.avi", "/videos/c.avi", "/videos/d.avi"});
  FileProcessorVideoExtractor extractor(root.c_str());
  extractor.inputTable = &videos;
  extractor.collisionMode = kCollisionSkip;  // the existing folders keep their names
  test::ErrorCapture errors;
  EXPECT_EQ(extractor.finish(), 1);
  EXPECT_NE(errors.text().find("SKIPPING output " + root + "/c.avi: Empty or invalid data tables"),
            std::string::npos);
  EXPECT_NE(errors.text().find("SKIPPING output " + root + "/d.avi: Empty output folder"), std::string::npos);
  FileNameTable dirs((root + "/dirs.tdb").c_str(), 1, 0);
  FileNameTable frames((root + "/files.tdb").c_str(), 1, 0);
  SegmentTable shots((root + "/shots.tdb").c_str(), 1, 0);
  EXPECT_EQ(dirs.length(), 2);
  ASSERT_EQ(frames.length(), 8);
  ASSERT_EQ(shots.length(), 8);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(frames.idAt(k), k);
    EXPECT_EQ(shots.idAt(k), k);
  }
  EXPECT_EQ(std::string(frames.tupleAt(5)->path()), root + "/b.avi/1.jpg");
}

}  // namespace
}  // namespace orlix
