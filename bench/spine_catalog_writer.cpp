// Writes the three tables a first visit of the search program opens, with
// COUNT records each, into a catalog's cgi-bin/db folder: the icon table
// (icon.bdb), the file label table (files_2.bdb) and the shot table
// (shots.bdb). Used by bench/cgi_spine_bench.sh; single-threaded.
//   spine_catalog_writer DB_DIR COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tables/icon_table.h"
#include "tables/label_table.h"
#include "tables/media_time.h"
#include "tables/segment_table.h"

namespace orlix {
namespace {

MediaTime timeOfFrame(int frameNumber) {
  MediaTime time;
  time.frameRate = 25.0;
  time.frameNumber = frameNumber;
  time.frames = frameNumber % 25;
  time.seconds = frameNumber / 25 % 60;
  time.minutes = frameNumber / (25 * 60) % 60;
  time.hours = frameNumber / (25 * 3600);
  return time;
}

int writeTables(const std::string& dbDir, int count) {
  IconTable icons;
  LabelTable files;
  SegmentTable shots;
  if (icons.resize(count, 0) != count || files.resize(count, 0) != count || shots.resize(count, 0) != count) {
    std::fprintf(stderr, "spine_catalog_writer: no memory for %d records\n", count);
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    const std::string name = std::to_string(i / 1000) + "/" + std::to_string(i) + ".jpg";
    IconTuple* icon = icons.tupleAt(i);
    icon->id = i;
    icon->width = 640;
    icon->height = 480;
    icon->imageWidth = 320;
    icon->imageHeight = 240;
    icon->setIconFile(name.c_str());
    icon->setImageFile(name.c_str());
    LabelTuple* file = files.tupleAt(i);
    file->id = i;
    const std::string original = "/media/pictures/" + name;
    file->setString(original.c_str());
    file->score = 1.0f;
    // One 4-second shot per record along one long video.
    const MediaTime start = timeOfFrame(i * 100);
    const MediaTime end = timeOfFrame(i * 100 + 99);
    shots.setShot(i, i, start, end, start, 0.5f);
    shots.tupleAt(i)->setPath("../docs/clips/clip.mpg");
  }
  if (icons.save((dbDir + "/icon.bdb").c_str(), 1) <= 0 || files.save((dbDir + "/files_2.bdb").c_str(), 1) <= 0 ||
      shots.save((dbDir + "/shots.bdb").c_str(), 1) <= 0) {
    std::fprintf(stderr, "spine_catalog_writer: cannot write the tables in %s\n", dbDir.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace orlix

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: spine_catalog_writer DB_DIR COUNT\n");
    return 2;
  }
  return orlix::writeTables(argv[1], std::atoi(argv[2]));
}
