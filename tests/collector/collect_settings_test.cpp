/*
 * Checks how collection settings travel to and from a preferences file of NAME=VALUE lines. Most
 * tests start from setDefaultSettings, read a short text with readPreferences and compare the
 * settings and the returned result with what is expected. Comparing whole objects shows that a
 * line changed its own key and nothing else. Two rules run through the cases: a value that is not
 * taken leaves the one held before, and CATALOGDIR is derived from the catalog root on reading.
 * The rest covers the written order, the round trip, and saving and loading by path.
 */
#include "collector/collect_settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

// Splits what writePreferences produces at the line ends. The final line end adds no empty entry,
// so the size of the result is the number of keys written.
std::vector<std::string> writtenLines(const CollectSettings& settings) {
  std::ostringstream out;
  writePreferences(settings, out);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CollectSettingsTest, WritesTheKeysInTheFilesOrder) {
  const char* const kOrder[] = {
      "NUMTHREADS", "SEARCHDIR", "CATALOGDIR", "CATALOGROOT", "CATALOGNAME", "SUBDIRS", "VERBOSE", "BATCH",
      "NOCRAWL", "JPEG", "PNM", "GIF", "TIFF", "PNG", "BMP", "MPEG1", "MPEG2", "NONNATIVE", "COPYSOURCE",
      "LINKSOURCE", "LINKICONS", "LIMIT", "APPEND", "RANDOMIZE", "MAX", "SKIPBLANK", "NORMALIZE", "EQUALIZE",
      "BRIGHTEN", "CROP", "CROPSIZE", "CREATEICONS", "ICONSIZE", "ICONQUALITY", "CREATEIMAGES", "IMAGESIZE",
      "IMAGEQUALITY", "VIDEOLIMIT", "VIDEOFRAMELIMIT", "VIDEOSKIPFACTOR", "VIDEOFRAMETYPE", "VIDEOSAMPLING",
      "VIDEOFRAMEEXTRACTION", "METADATAVIDEOS", "METADATAFILENAMES", "METADATADATES", "METADATACAMERA",
      "METADATAEXIF", "METADATAIPTC", "METADATAEXTERNAL", "IDENTIFYDUPLICATES", "REMOVEDUPLICATES",
      "IDENTIFYNEARDUPLICATES", "LABELNEARDUPLICATES", "STATICPAGES", "SIMILARITYPAGES", "INFOPAGES",
      "LINKCOLUMN", "EXTRACTTYPES", "EXTRACTFEATURES", "EXTRACTCONCEPTS", "EXTRACTCLASSIFIERS",
      "EXTRACTCLUSTERS", "LABELCLUSTERS", "NUMCLUSTERS", "CLASSTHRESHOLD", "CLASSSPEEDUP",
      "PROGRESSIVETHRESHOLD", "TAXONOMYEXPAND", "MINSIZE", "MAXSIZE", "MAXASPECT", "ALIASFAKENAME",
      "SCRIPTALIAS", "STORELOCATION", "STOREREADTYPE", "STOREWRITETYPE", "USESTORE",
      "NONNATIVEVIDEO_EXTENSIONS", "NONNATIVEVIDEO_FRAME_EXTRACTION_EXECUTABLE",
      "NONNATIVEVIDEO_FRAME_EXTRACTION_CALL", "NONNATIVEVIDEO_FRAME_SEQUENCE_EXTRACTION_CALL"};
  // Guards the list itself: a key added to the writer must be added here in its place, and both
  // counts raised. The fixed positions 65, 67 and 81 below shift if a key is inserted before them.
  static_assert(sizeof kOrder / sizeof kOrder[0] == 82);
  CollectSettings settings;
  setDefaultSettings(settings);
  const std::vector<std::string> lines = writtenLines(settings);
  // Ends the test on another count, because the loop indexes kOrder by line and the checks after
  // it use fixed positions.
  ASSERT_EQ(lines.size(), 82u);
  // Cuts at the first "=", since a value may hold more of them. A line without one would be
  // compared whole and fail.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, lines[i].find('=')), kOrder[i]) << i;
  // Floating-point values are written with six decimals, so only values that survive this rounding
  // read back equal.
  EXPECT_EQ(lines[65], "CLASSTHRESHOLD=0.500000");
  EXPECT_EQ(lines[67], "PROGRESSIVETHRESHOLD=-10.000000");
  // The %s, %f and %%6d are part of the stored value and must reach the file unchanged; using the
  // value as a format string while writing would turn %% into a single %.
  EXPECT_EQ(lines[81],
            "NONNATIVEVIDEO_FRAME_SEQUENCE_EXTRACTION_CALL=ffmpeg.exe -i \"%s\" -y -intra -f image2 -r %f -an "
            "\"%s%%6d.jpg\"");
}

TEST(CollectSettingsTest, WrittenFileReadsBackEqual) {
  CollectSettings settings;
  setDefaultSettings(settings);
  settings.CATALOGROOT = "/srv/cat";
  settings.CATALOGDIR = "/srv/cat/";  // what reading a root gives
  settings.LIMIT = 9;
  settings.CLASSTHRESHOLD = 0.25f;
  // An "=" inside the value shows that the reader splits at the first one only. The 0.25 above is
  // exact in binary and in six decimals, so it can be compared for equality.
  settings.SEARCHDIR = "/data/a=b";
  std::stringstream file;
  writePreferences(settings, file);
  // Left without setDefaultSettings on purpose of the check: the values have to come from the
  // file, so a key lost in writing or reading shows up as a difference wherever a fresh object
  // holds another value.
  CollectSettings read;
  const PreferencesRead result = readPreferences(file, read);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.pairs, 82);
  EXPECT_EQ(read, settings);
}

// One short file, the rule it shows, and a check that runs on the settings after the read. The
// text in what appears in the trace of a failure.
struct ReadCase {
  const char* file;
  const char* what;
  std::function<void(const CollectSettings&)> check;
};

TEST(CollectSettingsTest, ReadsEachKindOfValue) {
  const ReadCase cases[] = {
      {"SEARCHDIR=/a=b\n", "text after the first = whole",
       [](const CollectSettings& s) { EXPECT_EQ(s.SEARCHDIR, "/a=b"); }},
      {"catalogroot=/x\nCATALOGDIR=/elsewhere\n", "names without case; the directory from the root",
       [](const CollectSettings& s) { EXPECT_EQ(s.CATALOGDIR, "/x/"); }},
      {"CROPSIZE=7\n", "a slider position as read", [](const CollectSettings& s) { EXPECT_EQ(s.CROPSIZE, 7); }},
      {"JPEG=2\nGIF=-3\n", "flags above 0 are 1, others 0",
       [](const CollectSettings& s) {
         EXPECT_EQ(s.JPEG, 1);
         EXPECT_EQ(s.GIF, 0);
       }},
      {"LIMIT=\nCLASSTHRESHOLD=\n", "an empty number keeps the value held",
       [](const CollectSettings& s) {
         // The defaults are 6 and 0.5. Taking an empty number as 0 would change both.
         EXPECT_EQ(s.LIMIT, 6);
         EXPECT_FLOAT_EQ(s.CLASSTHRESHOLD, 0.5f);
       }},
      {"LIMIT= 9 \nMAXSIZE=-20\nCLASSTHRESHOLD=1e-1\n", "blanks around a number; a sign; an exponent",
       [](const CollectSettings& s) {
         EXPECT_EQ(s.LIMIT, 9);
         EXPECT_EQ(s.MAXSIZE, -20);
         EXPECT_FLOAT_EQ(s.CLASSTHRESHOLD, 0.1f);
       }},
      {"MAX=5\nMAX=9\n", "the first of a repeated name",
       [](const CollectSettings& s) { EXPECT_EQ(s.MAX, 5); }},
      {"NOSUCHKEY=1\n# TIFF=0\nTIFF 0\n", "unknown names, comments and lines without = change nothing",
       [](const CollectSettings& s) {
         // Expects the defaults in full, except for the catalog folder, which is derived from the
         // root even when the file names neither.
         CollectSettings defaults;
         setDefaultSettings(defaults);
         defaults.CATALOGDIR = defaults.CATALOGROOT + "/";
         EXPECT_EQ(s, defaults);
       }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    CollectSettings settings;
    // Defaults are set anew for each case, because a key that is absent or not taken keeps what
    // the object held before.
    setDefaultSettings(settings);
    std::istringstream in(c.file);
    EXPECT_TRUE(readPreferences(in, settings).complete);
    c.check(settings);
  }
}

// A key the file lacks keeps the value held before the read (the default),
// so a short file does not switch every image type off.
TEST(CollectSettingsTest, MissingKeysKeepTheirDefaults) {
  CollectSettings settings;
  setDefaultSettings(settings);
  CollectSettings defaults = settings;
  std::istringstream in("GIF=1\n");
  readPreferences(in, settings);
  EXPECT_EQ(settings.GIF, 1);
  // Undoes the one expected change, GIF being 0 by default, so that the comparison of whole
  // objects covers all the other fields.
  settings.GIF = 0;
  // The catalog folder always follows the root on reading.
  defaults.CATALOGDIR = defaults.CATALOGROOT + "/";
  EXPECT_EQ(settings, defaults);
}

// A line longer than 4,095 characters, or one holding a zero byte, ends the
// reading: the pairs before it count, none after it, and the result says
// the file was not read whole.
TEST(CollectSettingsTest, LongLineOrBinaryBytesEndTheReading) {
  // The name and its "=" take 10 characters: with 4090 more the line has 4100 and is too long,
  // with 4085 it has exactly 4095 and is still read. The line end is not counted, hence the size
  // less one.
  const std::string longLine = "SEARCHDIR=" + std::string(4090, 'x') + "\n";
  ASSERT_GT(longLine.size() - 1, 4095u);
  const std::string fittingLine = "SEARCHDIR=" + std::string(4085, 'y') + "\n";
  ASSERT_EQ(fittingLine.size() - 1, 4095u);
  // The zero byte is added as a char because a string literal passed as text would end at it. It
  // falls in the BMP line, after what would otherwise be a whole pair.
  const std::string blob = std::string("GIF=1\nBMP=1") + '\0' + "\x89PNG\r\n\x1a\n" + "MAX=3\n";
  // GIF stands before the break and MAX after it, so gif shows that earlier pairs count and max
  // whether reading went on; 30000 is the default of MAX.
  struct Case {
    std::string file;
    bool complete;
    int gif;
    int max;
  } cases[] = {
      {"GIF=1\n" + longLine + "MAX=3\n", false, 1, 30000},
      {"GIF=1\n" + fittingLine + "MAX=3\n", true, 1, 3},
      {blob, false, 1, 30000},
  };
  for (const Case& c : cases) {
    CollectSettings settings;
    setDefaultSettings(settings);
    std::istringstream in(c.file);
    const PreferencesRead read = readPreferences(in, settings);
    EXPECT_EQ(read.complete, c.complete);
    EXPECT_EQ(settings.GIF, c.gif);
    // The line with the zero byte is dropped whole: BMP stays 0 although "BMP=1" precedes the
    // byte.
    EXPECT_EQ(settings.BMP, 0);
    EXPECT_EQ(settings.MAX, c.max);
  }
}

// Turns the notes into their printed text, keeping the order, so a case can list the exact lines a
// user would see.
std::vector<std::string> described(const std::vector<PreferenceNote>& notes) {
  std::vector<std::string> lines;
  for (const PreferenceNote& note : notes) lines.push_back(describeNote(note));
  return lines;
}

// A value that is no number keeps the value held (never 0 or -1, which
// would lift a limit or switch a stage off), and every such value, every
// unknown or repeated key and every line without "=" is noted, once per
// line, in the file's order.
TEST(CollectSettingsTest, EveryLineNotTakenIsNoted) {
  // A key counts as seen even when its value was not taken: after MAX=99999999999 the second MAX
  // is noted as repeated, not as too small. Unknown names are not tracked that way, so both LIMTI
  // lines give the same note. "=5" has an empty name and counts as an unknown key, not as a line
  // without a pair.
  struct Case {
    const char* file;
    std::vector<std::string> notes;
    // The LIMIT expected after the read. It differs from the default 6 only where "limit=4" is
    // taken first; the later LIMIT=ten is then a repeat, as names are compared without case.
    int limit = 6;
  } cases[] = {
      {"LIMIT=ten\n", {"LIMIT=ten: not a number, 6 used instead"}},
      {"NUMTHREADS=many\n", {"NUMTHREADS=many: not a number, 1 used instead"}},
      {"LIMIT=5x\nICONQUALITY=1.5\n",
       {"LIMIT=5x: not a number, 6 used instead", "ICONQUALITY=1.5: not a number, 90 used instead"}},
      {"JPEG=yes\n", {"JPEG=yes: not a number, 1 used instead"}},
      {"CLASSTHRESHOLD=half\nPROGRESSIVETHRESHOLD=nan\n",
       {"CLASSTHRESHOLD=half: not a number, 0.5 used instead",
        "PROGRESSIVETHRESHOLD=nan: not a number, -10 used instead"}},
      {"MAX=99999999999\nMAX=-2147483649\n",
       {"MAX=99999999999: more than 2147483647, 30000 used instead", "MAX=-2147483649: repeated key, ignored"}},
      {"SKIPBLANK=-2147483649\nTAXONOMYEXPAND=-99999999999999999999\nCLASSTHRESHOLD=-inf\n"
       "PROGRESSIVETHRESHOLD=1e99\n",
       {"SKIPBLANK=-2147483649: less than -2147483648, 1 used instead",
        "TAXONOMYEXPAND=-99999999999999999999: less than -2147483648, 1 used instead",
        "CLASSTHRESHOLD=-inf: not a finite number, 0.5 used instead",
        "PROGRESSIVETHRESHOLD=1e99: not a finite number, -10 used instead"}},
      {"LIMTI=5\nSEARCHDIRR=/photos\nLIMTI=7\n",
       {"LIMTI=5: unknown key, ignored", "SEARCHDIRR=/photos: unknown key, ignored", "LIMTI=7: unknown key, ignored"}},
      {"limit=4\nLIMIT=ten\n# LIMTI=5\n\n  \n", {"LIMIT=ten: repeated key, ignored"}, 4},
      {"LIMIT 1\nMAXSIZE: 100\n=5\n",
       {"LIMIT 1: not a NAME=VALUE line, ignored", "MAXSIZE: 100: not a NAME=VALUE line, ignored",
        "=5: unknown key, ignored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CollectSettings settings;
    setDefaultSettings(settings);
    // The expected result is the defaults with the derived folder and the case's LIMIT, so a value
    // that was noted but still stored would be found in whichever field it landed.
    CollectSettings defaults = settings;
    defaults.CATALOGDIR = defaults.CATALOGROOT + "/";
    std::istringstream in(c.file);
    const PreferencesRead read = readPreferences(in, settings);
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(described(read.notes), c.notes);
    defaults.LIMIT = c.limit;
    EXPECT_EQ(settings, defaults);
  }
}

// Files as editors and habits write them: line ends of every system, blanks
// and tabs around values, shell and editor forms of a folder.
TEST(CollectSettingsTest, PreferenceFilesOfEveryEditorHabit) {
  // HOME has to be set before setDefaultSettings runs in the loop: the default root expected
  // below, /home/user/orlix, lies under it, and so do the expansions of ~/ and $HOME.
  test::EnvironmentGuard environment;
  environment.set("HOME", std::string("/home/user"));
  // Folder values that would name a wrong place are refused, not repaired, and the root stays at
  // its default. The marks are judged by position: "t11 # mine" is refused for the blank-separated
  // comment, while a name with quotes, %, $ and # inside, such as it's "q" 100% $5 #1, is taken
  // without a note.
  struct Case {
    std::string file;
    std::string root;  // CATALOGROOT as taken
    std::vector<std::string> notes;
    // True only for notes that refuse the run. A CATALOGDIR that disagrees with the root and name
    // is noted and ignored but refuses nothing; one that agrees gives no note.
    bool refused = false;
  } cases[] = {
      {"CATALOGROOT=/data/cat\rCATALOGNAME=mac\rLIMIT=4\r", "/data/cat", {}},
      {"CATALOGROOT=/data/cat\r\nLIMIT=4\r\n", "/data/cat", {}},
      {"CATALOGROOT= /data/cat\nLIMIT=4\n", "/data/cat", {}},
      {"CATALOGROOT=/data/cat\t\nLIMIT=\t4 \n", "/data/cat", {}},
      {"CATALOGROOT=~/catalogs\nLIMIT=4\n", "/home/user/catalogs", {}},
      {"CATALOGROOT=$HOME/catalogs\nLIMIT=4\n", "/home/user/catalogs", {}},
      {"CATALOGROOT=${HOME}\nLIMIT=4\n", "/home/user", {}},
      {"CATALOGROOT=\"/data/cat\"\nLIMIT=4\n", "/home/user/orlix",
       {"CATALOGROOT=\"/data/cat\": the quotes would be part of the folder name; write it without them, the run is "
        "refused"},
       true},
      {"CATALOGROOT=/data/cat   # repository\nLIMIT=4\n", "/home/user/orlix",
       {"CATALOGROOT=/data/cat   # repository: \"#\" starts a comment only at the start of a line; put the comment "
        "on a line of its own, the run is refused"},
       true},
      {"CATALOGROOT=c:\\kodran\nLIMIT=4\n", "/home/user/orlix",
       {"CATALOGROOT=c:\\kodran: a drive letter names no folder here; write the folder from \"/\", the run is refused"},
       true},
      {"SEARCHDIR=~other/pics\nLIMIT=4\n", "/home/user/orlix",
       {"SEARCHDIR=~other/pics: a \"~\" other than \"~/\" is not expanded; write the whole folder, the run is "
        "refused"},
       true},
      {"SEARCHDIR=$PICS\nLIMIT=4\n", "/home/user/orlix",
       {"SEARCHDIR=$PICS: only $HOME is expanded; write the whole folder, the run is refused"}, true},
      {"CATALOGROOT=\\\\server\\share\nLIMIT=4\n", "/home/user/orlix",
       {"CATALOGROOT=\\\\server\\share: a Windows network folder (\"\\\\server\\share\") names no folder here; "
        "write the folder from \"/\", the run is refused"},
       true},
      {"CATALOGROOT=%USERPROFILE%\\cats\nLIMIT=4\n", "/home/user/orlix",
       {"CATALOGROOT=%USERPROFILE%\\cats: a %NAME% variable is not expanded here; write it out in full, the run is "
        "refused"},
       true},
      {"searchdir=\"photos\"\nLIMIT=4\n", "/home/user/orlix",
       {"searchdir=\"photos\": the quotes would be part of the folder name; write it without them, the run is "
        "refused"},
       true},
      // The catalog's name is a folder name too.
      {"CATALOGNAME=\"t8\"\nLIMIT=4\n", "/home/user/orlix",
       {"CATALOGNAME=\"t8\": the quotes would be part of the folder name; write it without them, the run is "
        "refused"},
       true},
      {"CATALOGNAME=t11 # mine\nLIMIT=4\n", "/home/user/orlix",
       {"CATALOGNAME=t11 # mine: \"#\" starts a comment only at the start of a line; put the comment on a line "
        "of its own, the run is refused"},
       true},
      {"CATALOGNAME=%NAME%\nLIMIT=4\n", "/home/user/orlix",
       {"CATALOGNAME=%NAME%: a %NAME% variable is not expanded here; write it out in full, the run is refused"},
       true},
      {"CATALOGNAME=it's \"q\" 100% $5 #1\nLIMIT=4\n", "/home/user/orlix", {}},
      // Bytes that are no text are named, not printed.
      {"SEARCHDIR=pho\x01tos\nLIMIT=4\n", "/home/user/orlix",
       {"SEARCHDIR=pho\\x01tos: holds a control character, the run is refused"}, true},
      {"CATALOGNAME=caf\xE9\nLIMIT=4\n", "/home/user/orlix",
       {"CATALOGNAME=caf\\xE9: not UTF-8 text (save the file as UTF-8), the run is refused"}, true},
      {"CATALOGROOT=/data/cat\nCATALOGNAME=n\nCATALOGDIR=/data/cat/n\nLIMIT=4\n", "/data/cat", {}},
      {"CATALOGROOT=/data/cat\nCATALOGDIR=/data/cat/\nLIMIT=4\n", "/data/cat", {}},
      {"CATALOGDIR=/srv/cat\nLIMIT=4\n", "/home/user/orlix",
       {"CATALOGDIR=/srv/cat: written for information; set CATALOGROOT and CATALOGNAME, ignored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CollectSettings settings;
    setDefaultSettings(settings);
    std::istringstream in(c.file);
    const PreferencesRead read = readPreferences(in, settings);
    // Refusing is separate from reading: a refused value does not stop the reader, so the result
    // is complete and later lines still count.
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(described(read.notes), c.notes);
    // A single refusing note is enough to refuse the run, so the notes are joined by "or".
    bool refused = false;
    for (const PreferenceNote& note : read.notes) refused = refused || note.refused;
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(settings.CATALOGROOT, c.root);
    EXPECT_EQ(settings.LIMIT, 4) << "the line after is read";
  }
}

// The new text goes to the path with ".new" added and takes the place of the old file only once it
// is written. A failed save therefore leaves the last good preferences readable.
TEST(CollectSettingsTest, SaveReplacesTheFileOnlyWhenTheWriteSucceeds) {
  test::ScratchFolder folder;
  CollectSettings settings;
  setDefaultSettings(settings);
  std::string error;
  const std::string path = folder / "preflast.txt";
  // An earlier file with other content is put there first, so the check is on replacing and not
  // just on creating.
  ASSERT_TRUE(test::writeFile(path, "GIF=1\n"));
  ASSERT_TRUE(savePreferences(settings, path, error)) << error;
  std::ostringstream expected;
  writePreferences(settings, expected);
  EXPECT_EQ(test::readFile(path), expected.str());
  // Nothing may be left under the temporary name after a successful save.
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));

  // The temporary name is taken by a folder: the write fails and the
  // earlier file stays as it was.
  ASSERT_TRUE(std::filesystem::create_directory(path + ".new"));
  // Makes the settings differ from the saved file; otherwise a write that wrongly got through
  // would leave the same bytes and go unnoticed.
  settings.GIF = 1;
  EXPECT_FALSE(savePreferences(settings, path, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(test::readFile(path), expected.str());
}

// Both a path that does not exist and an empty one report opened as false. The settings stay equal
// in every compared field, so not even CATALOGDIR is derived again, as it would be by a read of an
// empty text.
TEST(CollectSettingsTest, MissingFileChangesNothing) {
  CollectSettings settings;
  setDefaultSettings(settings);
  const CollectSettings before = settings;
  EXPECT_FALSE(loadPreferences("/nonexistent/prefdflt.txt", settings).opened);
  EXPECT_FALSE(loadPreferences("", settings).opened);
  EXPECT_EQ(settings, before);
}

// A byte-order mark before the first name is no part of it, and a file of
// more pairs than the shipped files hold is read to its end: the pairs
// after the 512th count like the others.
TEST(CollectSettingsTest, ByteOrderMarkAndManyPairs) {
  std::string many;
  for (int i = 0; i < 520; ++i) many += "ICONQUALITY=80\n";
  // The escape \xBF ends at the S of SEARCHDIR because S is no hexadecimal digit. A name starting
  // with A to F would be drawn into the escape, and the literal would have to be split there.
  struct Case {
    const char* what;
    std::string file;
    size_t notes;
    int pairs;
  } cases[] = {
      {"a byte-order mark", "\xEF\xBB\xBFSEARCHDIR=photos\nCATALOGNAME=beach\n", 0, 2},
      {"520 pairs, then the folders", many + "SEARCHDIR=photos\nCATALOGNAME=beach\n", 519, 522},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CollectSettings settings;
    setDefaultSettings(settings);
    std::istringstream in(c.file);
    const PreferencesRead read = readPreferences(in, settings);
    EXPECT_TRUE(read.complete);
    // Repeated keys count as pairs too: 520 lines of ICONQUALITY and the two folders make 522.
    EXPECT_EQ(read.pairs, c.pairs);
    // The first ICONQUALITY line is taken and the other 519 are noted as repeats. With the
    // byte-order mark there must be no note at all, since a mark left on the name would make
    // SEARCHDIR an unknown key.
    EXPECT_EQ(read.notes.size(), c.notes);
    EXPECT_EQ(settings.SEARCHDIR, "photos");
    EXPECT_EQ(settings.CATALOGNAME, "beach");
  }
}

}  // namespace
}  // namespace orlix
