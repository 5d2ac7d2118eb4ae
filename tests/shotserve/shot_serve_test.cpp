#include "shotserve/shot_serve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/test_support.h"
#include "tables/icon_table.h"
#include "tables/segment_table.h"

namespace orlix {
namespace {

TEST(SplitVideoPath, LastComponentAndItsExtension) {
  struct Case {
    const char* path;
    const char* directory;
    const char* fileName;
    const char* extension;
  } cases[] = {
      {"../docs/clips/clip.mpg", "../docs/clips/", "clip.mpg", "mpg"},
      // "\" is part of a name, never a folder separator.
      {"C:\\videos\\holiday\\Clip.MPG", "", "C:\\videos\\holiday\\Clip.MPG", "MPG"},
      {"mixed/dir\\a.b.avi", "mixed/", "dir\\a.b.avi", "avi"},
      {"/v/back\\slash.mp4", "/v/", "back\\slash.mp4", "mp4"},
      {"noextension", "", "noextension", ""},
      {"dir.v2/noextension", "dir.v2/", "noextension", ""},
      {"trailing.", "", "trailing.", ""},
      {"folder/", "folder/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const VideoPathParts parts = splitVideoPath(c.path);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.fileName, c.fileName);
    EXPECT_EQ(parts.extension, c.extension);
  }
}

TEST(FormatVideoAddress, OnlyTextThenTwoIntegers) {
  struct Case {
    const char* format;
    std::optional<std::string> expected;
  } cases[] = {
      {"%sShotServe.exe?SHOTID=%d&LINKTYPE=%d", "http://h/cgi/ShotServe.exe?SHOTID=42&LINKTYPE=1"},
      {"%s?a=%d&b=%d&pct=100%%", "http://h/cgi/?a=42&b=1&pct=100%"},
      {"", std::nullopt},
      {"%s%d", std::nullopt},
      {"%s%d%d%d", std::nullopt},
      {"%d%s%d", std::nullopt},
      {"%s%d%s", std::nullopt},
      {"%s%n%d", std::nullopt},
      {"%s%5d%d", std::nullopt},
      {"%s%ld%d", std::nullopt},
      {"%s%d%d%", std::nullopt},
      {"%s%x%d", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(formatVideoAddress(c.format, "http://h/cgi/", 42, 1), c.expected);
  }
}

// The playlist starts where the shot starts, its frames read at the shot's
// own rate, never a millisecond late.
TEST(PlaylistStartTime, TimeCodeAtItsOwnRate) {
  struct Case {
    int frame;
    double rate;
    const char* text;
  } cases[] = {
      {24, 15.0, "00:00:01.600"},  {84, 15.0, "00:00:05.600"},  {111, 25.0, "00:00:04.440"},
      {0, 0.0, "00:00:00.000"},    {90024, 25.0, "01:00:00.960"},
      // At 29.97 a second's frames count from the frame showing as it
      // begins: cuts at frames 60 and 150 play from 2.002 s and 5.005 s.
      {60, 29.97, "00:00:02.002"}, {150, 29.97, "00:00:05.005"}, {48, 30.0, "00:00:01.600"},
      // A start between two milliseconds is taken at the later one, inside
      // its own frame (frame 1 at 29.97 begins at 0.0334 s, frame 151 at
      // 5.0384 s, frame 71 at 15 fps at 4.7333 s).
      {1, 29.97, "00:00:00.034"},  {151, 29.97, "00:00:05.039"}, {71, 15.0, "00:00:04.734"},
      {70, 15.0, "00:00:04.667"},
      // Minutes in, a third of a millisecond past one is still the next one,
      // and a 29.97 video's frames are read at 30000/1001 (frame 1001 begins
      // at 33.400033 s, frame 30000 at 1001 s exactly).
      {2495, 15.0, "00:02:46.334"}, {3989, 24.0, "00:02:46.209"}, {4987, 30.0, "00:02:46.234"},
      {1001, 29.97, "00:00:33.401"}, {1091, 29.97, "00:00:36.404"}, {30000, 29.97, "00:16:41.000"},
      {240, 23.98, "00:00:10.010"},
  };
  for (const Case& c : cases) {
    MediaTime start;
    start.setFromFrame(c.frame, c.rate);
    EXPECT_EQ(playlistStartTime(start), c.text) << c.frame << " at " << c.rate;
  }
}

TEST(DispositionFileName, TokenAsItIsOtherwiseQuotedWithoutLineBreaks) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"clip.mpg", "clip.mpg"},
      {"clip.mpg.asx", "clip.mpg.asx"},
      {"A_b-c~1!#$&'*+^`|.avi", "A_b-c~1!#$&'*+^`|.avi"},
      {"my clip.mpg", "\"my clip.mpg\""},
      {"a;b=c.mpg", "\"a;b=c.mpg\""},
      {"say \"hi\"\\.mpg", "\"say \\\"hi\\\"\\\\.mpg\""},
      {"evil\r\nSet-Cookie: x=1.mpg", "\"evil__Set-Cookie: x=1.mpg\""},
      {"tab\there.mpg", "\"tab\there.mpg\""},
      {"caf\xc3\xa9.mpg", "\"caf\xc3\xa9.mpg\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dispositionFileName(c.name), c.expected);
  }
  EXPECT_EQ(headerSafeText("video\r\nX: y\x7f"), "video__X: y_");
}

class ReadShot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    SegmentTable table;
    ASSERT_EQ(table.resize(3, 0), 3);
    const int ids[] = {0, 1, 9};  // 9 stands at position 2
    for (int i = 0; i < 3; ++i) {
      MediaTime start;
      start.setFromFrame(100 * i, 25.0);
      table.setShot(i, ids[i], start, start, start, 0.0f);
      table.tupleAt(i)->setPath(("video" + std::to_string(i) + ".mpg").c_str());
    }
    ASSERT_GT(table.save(shots().c_str(), 1), 0);
  }
  std::string shots() const { return dir.file("shots.bdb"); }
  test::ScratchFolder dir;
};

TEST_F(ReadShot, ByPositionOrByScan) {
  struct Case {
    int id;
    bool found;
    const char* path;
  } cases[] = {{0, true, "video0.mpg"}, {1, true, "video1.mpg"}, {9, true, "video2.mpg"},
               {2, false, ""},          {3, false, ""},          {2147483647, false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SegmentTuple shot;
    int length = -1;
    EXPECT_EQ(readShot(shots().c_str(), c.id, &shot, &length), c.found);
    EXPECT_EQ(length, 3);
    if (c.found) {
      EXPECT_EQ(shot.id, c.id);
      EXPECT_STREQ(shot.path(), c.path);
    }
  }
  SegmentTuple shot;
  int length = 0;
  ASSERT_TRUE(readShot(shots().c_str(), 9, &shot, &length));
  EXPECT_EQ(shot.start.timeCodeText(), "00:00:08:00");
}

TEST_F(ReadShot, FilesThatAreNoSegmentTable) {
  IconTable icons;
  ASSERT_EQ(icons.resize(2, 0), 2);
  ASSERT_GT(icons.save(dir.file("icon.bdb").c_str(), 1), 0);
  {
    std::ofstream(dir.file("text.txt")) << "_QORCBR2001_ SegmentTable\n  0          3\n";
    std::ofstream(dir.file("empty.bdb"));
  }
  std::filesystem::create_directory(dir.file("folder.bdb"));
  ASSERT_EQ(mkfifo(dir.file("fifo.bdb").c_str(), 0600), 0);
  for (const char* name : {"icon.bdb", "text.txt", "empty.bdb", "folder.bdb", "fifo.bdb", "missing.bdb"}) {
    SCOPED_TRACE(name);
    SegmentTuple shot;
    int length = -1;
    EXPECT_FALSE(readShot(dir.file(name).c_str(), 0, &shot, &length));
    EXPECT_EQ(length, 0);
  }
}

TEST_F(ReadShot, ShortLastRecordStillGivesItsShot) {
  // A table cut in the middle of its last record: the id arrived, the rest
  // of the record reads as zero.
  std::filesystem::resize_file(shots(), TableHeader::kRecordSize + 2 * SegmentTuple::kRecordSize + 10);
  SegmentTuple shot;
  int length = 0;
  ASSERT_TRUE(readShot(shots().c_str(), 9, &shot, &length));
  EXPECT_STREQ(shot.path(), "video2");
}

TEST(RunShotServe, UsageWhenThereIsNoArgument) {
  // Linux gives every program at least an empty argv[0], so only a direct
  // call can show the answer to an empty argument vector.
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  const char* const argv[] = {nullptr};
  EXPECT_EQ(runShotServe(0, argv, CgiEnvironment{}, nullptr, out), 1);
  std::fclose(out);
  EXPECT_EQ(std::string(text, size),
            "\n\nUsage: ShotServe.exe \n  retrieves content of video and send to CGI/standard output \n");
  std::free(text);
}

}  // namespace
}  // namespace orlix
