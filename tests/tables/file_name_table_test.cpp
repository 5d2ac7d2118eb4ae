/*
 * Runs directory scans over real scratch folders and checks the FileNameTable rows they yield,
 * then checks what is derived from such rows: date labels, path labels, ids, deletions, and the
 * text and binary forms. The FileTree fixture writes files with chosen modification times; a
 * DirScanSpec or a table constructor scans them, and pathsOf and idsOf flatten the result for
 * comparison. Expected date texts come from the date program or from literals. Several tests
 * change one settings object between scans, so a later scan depends on the fields set before it.
 */
#include "tables/file_name_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "id_table_test_util.h"
#include "platform/byte_coding.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using Paths = std::vector<std::string>;

// Times of the fixture files, seconds since 1970 UTC.
constexpr long kTuesday2008 = 1204632309;  // Tue Mar  4 12:05:09 2008
// Half an hour before the year ends in UTC: a label made in a zone one hour further east would
// show another day, month and year, so this time tells UTC labels from local ones.
constexpr long kFriday1999 = 946683000;    // Fri Dec 31 23:30:00 1999
constexpr long kSunday2023 = 1700377200;   // Sun Nov 19 07:00:00 2023

// What date prints in the C locale, without its line end.
std::string dateText(const std::vector<std::string>& args) {
  // LC_ALL=C keeps day and month names in English whatever the locale of the machine. The exit
  // status is not looked at here, so a failing date program shows up in the caller's comparison.
  std::string out;
  test::runPeer(args, &out, {"LC_ALL=C"});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Takes the base type so that it serves both FileNameTable and the plain StringTable<768> that
// listDirectories fills.
Paths pathsOf(const StringTableBase& t) {
  Paths out;
  for (int i = 0; i < t.length(); ++i) out.push_back(t.stringAt(i));
  return out;
}

std::vector<int> idsOf(const IdTable& t) {
  std::vector<int> out;
  for (int i = 0; i < t.length(); ++i) out.push_back(t.idAt(i));
  return out;
}

class FileTree : public testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to write files
  // with an empty scratch path.
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

  std::string at(const std::string& relative) const { return dir.file(relative); }

  // Creates the parent folders first, as ofstream does not make them. The ASSERT leaves just this
  // helper, not the calling test, though the test is still marked as failed.
  void file(const std::string& relative, long mtime = kTuesday2008, const std::string& content = "data") {
    const std::string path = at(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement. That has to happen before
    // utimensat, since a later flush of the content would move the modification time to now.
    std::ofstream(path, std::ios::binary) << content;
    // Entry 0 is the access time and entry 1 the modification time. Both get the same value, which
    // lets the image scan test compare both texts with one expected string.
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }

  // Images, a video, a text file, an empty image, a name with '#', a name
  // with a control character, a symbolic link to a file and one that loops
  // back to the root, nested folders, and a path too long for the field.
  void makeFixture() {
    file("a.jpg", kTuesday2008);
    file("b.PNG", kFriday1999);
    file("clip.mpg", kSunday2023);
    file("empty.jpg", kTuesday2008, "");
    file("notes.txt");
    file("has#hash.jpg");
    file(std::string("ctl\x01.jpg"));
    file("Holiday/e.tif", kSunday2023);
    file("sub/c.gif", kFriday1999);
    file("sub/deeper/d.jpeg", kTuesday2008);
    ASSERT_EQ(symlink("a.jpg", at("link.jpg").c_str()), 0);
    ASSERT_EQ(symlink(".", at("loop").c_str()), 0);
    // 762 characters in all (5 + 3 * 201 + 150 + 4), so with the scratch path in front it passes
    // the 767 that fit the field. Single names stay at 200 or less, because Linux file systems
    // commonly refuse names above 255 bytes.
    longFile = "long/" + std::string(200, 'L') + "/" + std::string(200, 'L') + "/" + std::string(200, 'L') + "/" +
               std::string(150, 'f') + ".jpg";
    file(longFile);
    file("zz/z.jpg", kTuesday2008);
  }

  ScratchFolder dir;
  std::string longFile;
};

TEST_F(FileTree, ImageScanListsTheFixtureInListingOrder) {
  makeFixture();
  DirScanSpec settings(20, 0, dir.path().c_str(), 1.0f);
  FileNameTable files;
  EXPECT_EQ(settings.scanImages(files), 6);
  EXPECT_STREQ(files.header.name, "FileNameTable");
  // Files of a folder come before those of its subfolders: b.PNG precedes Holiday/e.tif, although
  // 'H' sorts before 'b' by byte value. The exact list also shows that longFile, a .jpg as well,
  // is left out and not stored cut short.
  EXPECT_EQ(pathsOf(files), (Paths{at("a.jpg"), at("b.PNG"), at("Holiday/e.tif"), at("sub/c.gif"),
                                   at("sub/deeper/d.jpeg"), at("zz/z.jpg")}));
  EXPECT_EQ(idsOf(files), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // The time texts as the listing gives them: a blank and the local time.
  const std::string local =
      dateText({"/usr/bin/date", "-d", "@" + std::to_string(kTuesday2008), "+ %a %b %e %H:%M:%S %Y"});
  EXPECT_EQ(std::string(files.modifiedAt(0)), local);
  EXPECT_EQ(std::string(files.tupleAt(0)->accessed), local);
  // A blank plus the 24 characters of the time text. utimensat cannot set a creation time, so the
  // length is compared and not the value.
  EXPECT_EQ(std::strlen(files.createdAt(0)), 25u);
  // Six rows have indexes 0 to 5, so 6 is the first one past the end and gives null.
  EXPECT_EQ(files.createdAt(6), nullptr);

  // The same files through the other constructors.
  const char* const extensions[] = {"jpg", "png", "tif", "gif", "jpeg"};
  // The extensions are given in lower case and still pick b.PNG, so their letter case does not
  // matter.
  const FileNameTable byArguments(dir.path().c_str(), -1, 20, 5, extensions, 1.0f);
  EXPECT_EQ(byArguments.length(), 6);
  const FileNameTable byExtension(settings, "gif");
  EXPECT_EQ(pathsOf(byExtension), (Paths{at("sub/c.gif")}));
  // An empty or null extension selects no file at all, not every file.
  EXPECT_EQ(FileNameTable(settings, "").length(), 0);
  EXPECT_EQ(FileNameTable(settings, nullptr).length(), 0);
}

TEST_F(FileTree, AllFilesScanAndDepthLimit) {
  makeFixture();
  DirScanSpec settings(20, 0, dir.path().c_str(), 1.0f);
  FileNameTable all;
  settings.scanAllFiles(all);
  const Paths paths = pathsOf(all);
  // The set serves the lookups and also exposes duplicates: if a path had been listed twice, the
  // set would be smaller than the vector.
  const std::set<std::string> listed(paths.begin(), paths.end());
  for (const char* f : {"a.jpg", "b.PNG", "clip.mpg", "notes.txt", "Holiday/e.tif", "sub/deeper/d.jpeg", "zz/z.jpg"}) {
    EXPECT_EQ(listed.count(at(f)), 1u) << f;
  }
  for (const char* f : {"empty.jpg", "has#hash.jpg", "ctl\x01.jpg", "link.jpg", "loop"}) {
    EXPECT_EQ(listed.count(at(f)), 0u) << f;
  }
  EXPECT_EQ(listed.count(at(longFile)), 0u);
  EXPECT_EQ(listed.size(), paths.size());  // nothing twice: the loop was not followed

  // Depth 1 covers the files directly in the root; Holiday/e.tif would need depth 2.
  settings.maxDepth = 1;
  FileNameTable top;
  settings.scanImages(top);
  EXPECT_EQ(pathsOf(top), (Paths{at("a.jpg"), at("b.PNG")}));
}

TEST_F(FileTree, ScanConstructorReportsWhatItFound) {
  makeFixture();
  const char* const images[] = {"jpg", "gif"};
  std::string message;
  std::atomic<int> cancel{0};
  const FileNameTable files(dir.path().c_str(), -1, 20, 0, &cancel, &message, 2, images);
  // sub/deeper/d.jpeg is missing because its name ends in neither of the two extensions asked for.
  EXPECT_EQ(pathsOf(files), (Paths{at("a.jpg"), at("sub/c.gif"), at("zz/z.jpg")}));
  EXPECT_EQ(message, "Found 3 in " + dir.path());

  const FileNameTable capped(at("sub").c_str(), 1, 20, 0, nullptr, &message, 2, images);
  EXPECT_EQ(pathsOf(capped), (Paths{at("sub/c.gif")}));
  EXPECT_EQ(message, "Found 1 in " + at("sub"));

  // The flag is raised before the constructor starts, so the scan has to see it before it adds a
  // first row. The same flag was 0 in the first scan above, which ran to its end.
  cancel = 1;
  const FileNameTable cancelled(dir.path().c_str(), -1, 20, 0, &cancel, &message, 2, images);
  EXPECT_EQ(cancelled.length(), 0);

  std::filesystem::create_directory(at("nothing"));
  const FileNameTable none(at("nothing").c_str(), -1, 20, 0, nullptr, &message, 2, images);
  EXPECT_EQ(none.length(), 0);
  EXPECT_EQ(message, "Found 0 in " + at("nothing"));
}

TEST_F(FileTree, ScanOptions) {
  // Makes a.jpg to y.jpg. Together with Holiday/x.jpg that is 26 files, and the one in the
  // subfolder is listed last, so the first ten are a.jpg to j.jpg.
  for (int i = 0; i < 25; ++i) file("f/" + std::string(1, static_cast<char>('a' + i)) + ".jpg");
  file("f/Holiday/x.jpg");
  DirScanSpec settings(20, 0, at("f").c_str(), 1.0f);
  FileNameTable all;
  ASSERT_EQ(settings.scanImages(all), 26);
  const Paths everything = pathsOf(all);
  const Paths firstTen(everything.begin(), everything.begin() + 10);

  const struct {
    const char* what;
    int maxFiles, stopAtMax, shuffle, firstId;
    const char* filter;
    Paths paths;          // exact list, when not shuffled
    // An empty list means that the ids of that row are not compared.
    std::vector<int> ids;
  } cases[] = {
      {"max files cut after listing", 10, 0, 0, 0, ".", firstTen, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"listing stops at max", 10, 1, 0, 0, ".", firstTen, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"filter ignores case", -1, 0, 0, 7, "holiday", {at("f/Holiday/x.jpg")}, {7}},
      {"empty filter keeps all", -1, 0, 0, -1, "", everything, {}},
      {"dot keeps all", -1, 0, 0, 0, ".", everything, {}},
  };
  // All five options are set again on each pass, since the cases share one settings object and
  // would otherwise inherit values from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.maxFiles = c.maxFiles;
    settings.stopAtMax = c.stopAtMax;
    settings.shuffle = c.shuffle;
    settings.firstId = c.firstId;
    // The filter is applied before ids are given out: Holiday/x.jpg is the 26th file listed, yet
    // as the one file kept it gets firstId, 7.
    settings.setPathFilter(c.filter);
    FileNameTable t;
    settings.scanImages(t);
    EXPECT_EQ(pathsOf(t), c.paths);
    if (!c.ids.empty()) {
      EXPECT_EQ(idsOf(t), c.ids);
    }
  }

  // Shuffled with stopAtMax: the first ten listed, in some order, renumbered.
  settings.setPathFilter(".");
  settings.maxFiles = 10;
  settings.stopAtMax = 1;
  settings.shuffle = 1;
  settings.firstId = 100;
  FileNameTable shuffled;
  settings.scanImages(shuffled);
  Paths got = pathsOf(shuffled);
  std::sort(got.begin(), got.end());
  Paths want = firstTen;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // Ids follow the row positions after shuffling, so they run from 100 + 0 to 100 + 9 whichever
  // path landed in which row.
  EXPECT_EQ(shuffled.idAt(0), 100);
  EXPECT_EQ(shuffled.idAt(9), 109);
}

TEST_F(FileTree, DateLabelTablesAgreeWithTheDateProgram) {
  makeFixture();
  FileNameTable files;
  DirScanSpec(20, 0, dir.path().c_str(), 1.0f).scanImages(files);
  ASSERT_EQ(files.length(), 6);
  const struct {
    // A pointer to member function, so that one loop can run the five label makers, each beside
    // the date format that should give the same text.
    LabelTable (FileNameTable::*make)() const;
    const char* dateFormat;
  } tables[] = {
      {&FileNameTable::yearLabels, "+%Y"},
      {&FileNameTable::monthNameLabels, "+%B"},
      {&FileNameTable::weekdayLabels, "+%A"},
      {&FileNameTable::yearMonthLabels, "+%Y-%m (%B)"},
      {&FileNameTable::dateLabels, "+%Y-%m-%d"},
  };
  // In row order of the scan: a.jpg, b.PNG, Holiday/e.tif, sub/c.gif, sub/deeper/d.jpeg, zz/z.jpg.
  // The files were created during the test, later than these times, so the modification time is
  // the earlier one and decides the label.
  const long modified[] = {kTuesday2008, kFriday1999, kSunday2023, kFriday1999, kTuesday2008, kTuesday2008};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.dateFormat);
    const LabelTable labels = (files.*t.make)();
    ASSERT_EQ(labels.length(), 6);
    for (int i = 0; i < 6; ++i) {
      const std::string expected =
          dateText({"/usr/bin/date", "-u", "-d", "@" + std::to_string(modified[i]), t.dateFormat});
      EXPECT_EQ(labels.tupleAt(i)->label(), expected) << files.stringAt(i);
      EXPECT_EQ(labels.idAt(i), files.idAt(i));
      EXPECT_EQ(labels.scoreAt(i), 1.0f);
    }
  }
  // Fixed texts that do not depend on the date program, so an error shared by both sides of the
  // loop above would still be noticed.
  EXPECT_STREQ(files.yearLabels().tupleAt(0)->label(), "2008");
  EXPECT_STREQ(files.yearMonthLabels().tupleAt(1)->label(), "1999-12 (December)");
}

// Sets the time texts by hand, so no file has to exist. Every row gets a label: a text that cannot
// be parsed is passed over in favour of the other one, and a row with no usable time is labelled
// UNKNOWN. Row 3 falls back from its garbage to Feb 29 2020, a valid leap day.
TEST(FileNameTable, DateLabelsFromTheTimeTextsThatAreValid) {
  FileNameTable files(4);
  files.setEntry(0, 10, "a.jpg");
  files.tupleAt(0)->setModified(" Tue Mar  4 17:05:09 2008");  // no creation time
  files.setEntry(1, 11, "b.jpg");                               // no times at all
  files.setEntry(2, 12, "c.jpg");
  files.tupleAt(2)->setCreated(" Mon Jan  7 10:00:00 2002");
  files.tupleAt(2)->setModified(" Wed Jun  5 10:00:00 2019");  // the earlier one counts
  files.setEntry(3, 13, "d.jpg");
  files.tupleAt(3)->setCreated("garbage that is long enough to parse");
  files.tupleAt(3)->setModified(" Sat Feb 29 12:00:00 2020");
  const LabelTable years = files.yearLabels();
  ASSERT_EQ(years.length(), 4);
  EXPECT_STREQ(years.tupleAt(0)->label(), "2008");
  EXPECT_STREQ(years.tupleAt(1)->label(), "UNKNOWN");
  EXPECT_STREQ(years.tupleAt(2)->label(), "2002");
  EXPECT_STREQ(years.tupleAt(3)->label(), "2020");
  EXPECT_EQ(years.idAt(3), 13);
}

TEST(FileNameTable, InvalidDatePatternsAreReported) {
  FileNameTable files(1);
  files.setEntry(0, 1, "a.jpg");
  const struct {
    const char* pattern;
    const char* message;
  } cases[] = {{"YY", "Invalid date/time format string (YY)\n"},
               {"%", "Invalid date/time format string (%)\n"},
               {"", "Invalid date/time format string ()\n"},
               {nullptr, "Invalid date/time format string (NULL)\n"}};
  for (const auto& c : cases) {
    // gtest allows one stderr capture at a time, so each capture is started just before the call
    // and fetched before the next pass begins.
    testing::internal::CaptureStderr();
    const LabelTable labels = files.dateLabelTable(c.pattern);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(labels.length(), 0);
    // The table returned after a bad pattern has no rows but still carries its type name in the
    // header.
    EXPECT_STREQ(labels.header.name, "LabelTable");
  }
}

TEST(FileNameTable, MediaExtensions) {
  // The count limits how many leading entries of the extension table are searched: a.mpg is
  // unknown among the first 9 and found among the first 16, and 0 matches nothing. What follows
  // the last dot of the file name decides, so dir.jpg/readme and a.jpg.txt do not match.
  const struct {
    int count;
    const char* path;
    int result;
  } cases[] = {{9, "a.JPG", 1},         {9, "a.mpg", 0},       {16, "a.mpg", 1},     {16, "x/model.bmf", 1},
               {9, "dir.jpg/readme", 0}, {9, "a.tiff", 1},      {9, "noext", 0},      {9, "a.jpg.txt", 0},
               {0, "a.jpg", 0},          {99, "a.vob", 1},      {9, nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(hasMediaExtension(c.count, c.path), c.result) << (c.path ? c.path : "null");
  EXPECT_EQ(isImageFile("photo.Jpeg"), 1);
  EXPECT_EQ(isImageFile("clip.mpeg2"), 0);
}

TEST(FileNameTable, IdsFromFileNumbers) {
  FileNameTable files(4);
  files.setEntry(0, 5, "frames/frame_0042.jpg");
  files.setEntry(1, 6, "frames/cover.jpg");
  files.setEntry(2, 7, "dir7/x.jpg");
  files.setEntry(3, 8, "frames/FRAME_0043.JPG");
  files.idsFromFileNumbers();
  // The digits are read as decimal in spite of leading zeros: 0042 gives 42, not the octal 34.
  // cover.jpg holds no number and keeps its id 6.
  EXPECT_EQ(idsOf(files), (std::vector<int>{42, 6, 7, 43}));
}

// A crawl less the files a catalog lists: only a path equal byte for byte
// names a listed file, as on Linux Summer/Herbst.jpg and Summer/herbst.jpg
// are two. The label-table lists of the search still match in any case.
TEST(FileNameTable, RemoveListedDropsOnlyTheSameFiles) {
  const Paths crawled = {"Summer/Herbst.jpg", "Summer/herbst.jpg", "Summer/other.jpg", "summer/Other.jpg",
                         "summer/new.jpg"};
  StringTable<768> listed(3, 0, 1);
  listed.setEntry(0, 0, "Summer/Herbst.jpg");
  listed.setEntry(1, 1, "Summer/other.jpg");
  listed.setEntry(2, 2, "elsewhere.jpg");
  const struct {
    bool ignoringCase;
    Paths left;
    std::vector<int> ids;
  } cases[] = {
      {false, {"Summer/herbst.jpg", "summer/Other.jpg", "summer/new.jpg"}, {11, 13, 14}},
      {true, {"summer/new.jpg"}, {14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ignoringCase ? "ignoring case" : "byte for byte");
    // Removal changes the table in place, so each case fills a new one.
    FileNameTable files(static_cast<int>(crawled.size()));
    for (int i = 0; i < files.length(); ++i) files.setEntry(i, 10 + i, crawled[static_cast<size_t>(i)].c_str());
    if (c.ignoringCase) {
      files.removeListedIgnoringCase(listed);
    } else {
      files.removeListed(listed);
    }
    EXPECT_EQ(pathsOf(files), c.left);
    EXPECT_EQ(idsOf(files), c.ids);
  }
}

TEST(FileNameTable, PathLabels) {
  FileNameTable files(2);
  files.setEntry(0, 3, "C:/photos/2008/trip/img1.jpg");
  files.setEntry(1, 4, "/top.jpg");
  // Gives one row per folder, from the innermost outwards, all with the id of their file. The
  // drive and the file name are left out, and /top.jpg has no folder and adds no row, so the row
  // count differs from the file count.
  const LabelTable parts = pathComponentLabels(files);
  ASSERT_EQ(parts.length(), 3);
  EXPECT_STREQ(parts.tupleAt(0)->label(), "trip");
  EXPECT_STREQ(parts.tupleAt(1)->label(), "2008");
  EXPECT_STREQ(parts.tupleAt(2)->label(), "photos");
  EXPECT_EQ(parts.idAt(2), 3);
  const LabelTable bases = baseNameLabels(files);
  ASSERT_EQ(bases.length(), 2);
  EXPECT_STREQ(bases.tupleAt(0)->label(), "img1");
  EXPECT_STREQ(bases.tupleAt(1)->label(), "top");
}

TEST_F(FileTree, DeleteFilesAndTheFoldersLeftEmpty) {
  file("t/a.jpg");
  file("t/s/b.jpg");
  file("t/s/deep/c.jpg");
  file("t/keep/unlisted.txt");
  FileNameTable listed(7);
  // t/s stands before t/s/deep, so a folder is listed ahead of the subfolder that must go first.
  // Both are still removed, so the caller need not sort the table.
  const char* entries[] = {"t/a.jpg", "t/s/b.jpg", "t/s/deep/c.jpg", "t/s", "t/s/deep", "t/keep", "t/missing.jpg"};
  for (int i = 0; i < 7; ++i) listed.setEntry(i, i, at(entries[i]).c_str());
  EXPECT_EQ(listed.deleteFilesAndFolders(), 5);  // three files, s/deep, s
  EXPECT_FALSE(std::filesystem::exists(at("t/s")));
  // A listed folder is removed only if it is empty by then. The file unlisted.txt keeps t/keep in
  // place, and neither that folder nor t/missing.jpg counts towards the 5.
  EXPECT_TRUE(std::filesystem::exists(at("t/keep/unlisted.txt")));

  file("u/x.jpg");
  file("u/y.jpg");
  FileNameTable two(3);
  two.setEntry(0, 0, at("u/x.jpg").c_str());
  two.setEntry(1, 1, at("u").c_str());
  two.setEntry(2, 2, at("u/y.jpg").c_str());
  // deleteFiles passes over the listed folder u, even though it is empty once both files are gone.
  // A second run finds nothing to delete and returns 0.
  EXPECT_EQ(two.deleteFiles(), 2);
  EXPECT_TRUE(std::filesystem::is_directory(at("u")));
  EXPECT_EQ(two.deleteFiles(), 0);
}

// The first text is compared in full and the table is then sent through 80 rounds, as a blank
// gained or lost per round would pile up. '#' separates the fields in the text form, so the one in
// the name is written as '_'.
TEST(FileNameTuple, TextFormReadsBackTheSameAfterRepeatedRoundTrips) {
  FileNameTable files(2);
  files.setEntry(0, 1, "photos/a b.jpg");
  files.tupleAt(0)->setCreated(" Tue Mar  4 17:05:09 2008");
  files.tupleAt(0)->setAccessed(" Wed Mar  5 08:00:00 2008");
  files.tupleAt(0)->setModified(" Thu Mar  6 09:30:00 2008");
  files.setEntry(1, 2, "photos/no#times.jpg");
  std::string text;
  FileNameTable current(files);
  for (int round = 0; round < 80; ++round) {
    std::stringstream io;
    current.writeText(io);
    if (round == 0) text = io.str();
    FileNameTable next;
    next.readText(io);
    ASSERT_EQ(next.length(), 2) << round;
    current = next;
  }
  EXPECT_EQ(text,
            "_QORCBR2001_ FileNameTable\n  0          2\n"
            "1 photos/a b.jpg#  Tue Mar  4 17:05:09 2008#   Wed Mar  5 08:00:00 2008#   Thu Mar  6 09:30:00 2008# \n"
            "2 photos/no_times.jpg# #  #  # \n");
  const FileNameTuple& t = *current.tupleAt(0);
  // Reading drops the leading blank of the creation time but keeps the one of the other two. The
  // year label below is still found without that blank.
  EXPECT_STREQ(t.created, "Tue Mar  4 17:05:09 2008");
  EXPECT_STREQ(t.accessed, " Wed Mar  5 08:00:00 2008");
  EXPECT_STREQ(t.modified, " Thu Mar  6 09:30:00 2008");
  EXPECT_STREQ(current.tupleAt(1)->accessed, "");
  EXPECT_STREQ(current.yearLabels().tupleAt(0)->label(), "2008");
}

TEST(FileNameTable, BinaryRecordIs1156BytesAndCopiesKeepTheTimes) {
  ScratchFolder dir;
  FileNameTable files(1);
  files.setEntry(0, 9, "a.jpg");
  files.tupleAt(0)->setModified(std::string(200, 'm').c_str());
  const std::string path = dir.file("files.bdb");
  ASSERT_GT(files.save(path.c_str(), 3), 0);
  const std::string bytes = readFile(path);
  // A 56-byte header and one record: 4 bytes of id, 768 of path and three time fields of 128,
  // together 1156.
  ASSERT_EQ(bytes.size(), 56u + 1156u);
  // Skips the header, the id, the path and two time fields of 128 bytes to reach the modification
  // time. The 200 characters were cut to 127, leaving room for the end mark at which this string
  // stops.
  EXPECT_EQ(std::string(bytes.data() + 56 + 4 + 768 + 256), std::string(127, 'm'));

  const FileNameTable back(path.c_str(), 1, 3);
  EXPECT_EQ(std::string(back.modifiedAt(0)), std::string(127, 'm'));
  const FileNameTable first(path.c_str(), 1);
  EXPECT_EQ(first.length(), 1);

  StringTable<768> names(1, 0, 1);
  names.setEntry(0, 4, "x.jpg");
  const FileNameTable fromNames(names);
  // A table built from plain names takes over paths and ids but has its own type name in the
  // header and empty time texts.
  EXPECT_STREQ(fromNames.header.name, "FileNameTable");
  EXPECT_EQ(fromNames.idAt(0), 4);
  EXPECT_STREQ(fromNames.createdAt(0), "");
}

TEST(DirScanSpec, DefaultsAndBoundedTexts) {
  const DirScanSpec settings;
  EXPECT_EQ(settings.maxFiles, -1);
  EXPECT_EQ(settings.sampleRate, 1.0f);
  EXPECT_EQ(settings.maxDepth, 20);
  EXPECT_EQ(settings.shuffle, 0);
  EXPECT_EQ(settings.firstId, 0);
  EXPECT_EQ(settings.stopAtMax, 0);
  EXPECT_STREQ(settings.pathFilter, ".");
  DirScanSpec other(3, 1, std::string(900, 'd').c_str(), 0.5f);
  // The limits are the field sizes less one for the end mark: 767 of 768 and 255 of 256. Longer
  // texts are cut.
  EXPECT_EQ(std::strlen(other.dir), 767u);
  EXPECT_EQ(other.maxDepth, 3);
  EXPECT_EQ(other.shuffle, 1);
  other.setPathFilter(std::string(300, 'p').c_str());
  EXPECT_EQ(std::strlen(other.pathFilter), 255u);
  // Null clears the folder; it does not leave the earlier 767 characters in place.
  other.setDir(nullptr);
  EXPECT_STREQ(other.dir, "");
}

TEST_F(FileTree, ListDirectoriesGivesEveryFolderWithSequentialIds) {
  file("r/a/b/x.jpg");
  file("r/c/y.jpg");
  DirScanSpec settings(20, 0, at("r").c_str(), 1.0f);
  StringTable<768> folders;
  EXPECT_EQ(settings.listDirectories(folders), 3);
  // The start folder itself is not listed, and a folder comes directly before its own subfolders.
  EXPECT_EQ(pathsOf(folders), (Paths{at("r/a"), at("r/a/b"), at("r/c")}));
  EXPECT_EQ(folders.idAt(2), 2);
  DirScanSpec empty(20, 0, at("r/c").c_str(), 1.0f);
  // r/c has no subfolders, and listing it empties the table: the three rows of the previous call
  // are gone.
  EXPECT_EQ(empty.listDirectories(folders), 0);
  EXPECT_EQ(folders.length(), 0);
}

}  // namespace
}  // namespace orlix
