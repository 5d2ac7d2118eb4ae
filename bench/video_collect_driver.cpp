// The video half of bench/video_bench.sh. The command line of orlix-collect
// fills only the image extension list, so a folder of videos collects no
// frame through it; this program runs the same collection through the
// library's record entry with a video extension list as well. Single-threaded.
//
//   video_collect_driver collect <resourcedir> <orlixdir> <dir> <videoext> ...
//       one collection, otherwise as the command line's defaults fill the
//       record; exit status 0 when the engine returned a count >= 0.
//   video_collect_driver args <video> <folder>
//       prints, one per line, the ffmpeg argument vector that collection
//       runs for the video, with the frame rate and frame limit of the
//       default options, writing into folder.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/orlix_collect.h"
#include "pipeline/orlix_parms.h"
#include "pipeline/video_frames.h"

namespace {

// The frame rate the video stage gives the extractor for these options.
float stageFrameRate(const orlix::CollectOptions& options) {
  const int skip = options.videoSkipFactor;
  return skip < 1 ? 0.0f : static_cast<float>(1.0 / skip);
}

bool setText(char* field, const char* text) {
  const int n = std::snprintf(field, orlix::kParmTextSize, "%s", text);
  return n >= 0 && n < orlix::kParmTextSize;
}

int printArgs(const char* video, const char* folder) {
  const orlix::CollectOptions options;
  const std::vector<std::string> args =
      orlix::frameExtractionArgs("ffmpeg", video, stageFrameRate(options), options.videoFrameLimit, folder);
  for (const std::string& arg : args) std::cout << arg << '\n';
  return 0;
}

int collect(int argc, char** argv) {
  const char* resources = argv[2];
  auto parms = std::make_unique<orlix::VOrlixParms>();
  // The command line's record: its defaults for imlink, flag and big = 1,
  // and its three built-in image extensions.
  std::vector<std::string> imageTexts = {"jpg", "gif", "ppm"};
  std::vector<std::string> videoTexts(argv + 5, argv + argc);
  std::vector<char*> images;
  std::vector<char*> videos;
  for (std::string& text : imageTexts) images.push_back(text.data());
  for (std::string& text : videoTexts) videos.push_back(text.data());
  if (!setText(parms->logFile, "log.txt") || !setText(parms->catalogDir, argv[3]) ||
      !setText(parms->searchDir, argv[4])) {
    std::cerr << "video_collect_driver: a folder is too long" << std::endl;
    return 2;
  }
  parms->options.limit = -1;
  parms->options.sourceMode = 1;
  parms->options.iconSize = 1;
  parms->options.imageSize = 1;
  parms->options.privateFlags = 0;
  parms->imageExtCount = static_cast<int32_t>(images.size());
  parms->imageExts = images.data();
  parms->videoExtCount = static_cast<int32_t>(videos.size());
  parms->videoExts = videos.data();
  // The engine reads its resources from its working folder.
  if (chdir(resources) != 0) {
    std::cerr << "video_collect_driver: cannot enter " << resources << std::endl;
    return 2;
  }
  const int result = orlix::orlix_collect(*parms);
  std::cout << "video_collect_driver: collection returned " << result << std::endl;
  return result < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "args") == 0) return printArgs(argv[2], argv[3]);
  if (argc >= 6 && std::strcmp(argv[1], "collect") == 0) return collect(argc, argv);
  std::cerr << "usage: video_collect_driver collect <resourcedir> <orlixdir> <dir> <videoext> ...\n"
               "       video_collect_driver args <video> <folder>"
            << std::endl;
  return 2;
}
