/*
 * Pins how stored settings, slider positions, slider labels and engine values turn into one
 * another, and what is said about a value that does not survive the trip. A setting goes to a
 * position, is clamped to the slider's range and is read back; normalizeSettings applies this to a
 * whole CollectSettings, while rangeNotes reports the values that would change or be refused. The
 * later cases feed preference text through the reader first and then check the notes. Expected
 * strings are compared word for word in most places, so rewording a note or label means changing
 * them here too.
 */
#include "collector/slider_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace orlix {
namespace {

TEST(SliderTablesTest, LabelsOfPositions) {
  // Positions past the end take the label of the last one: 15 on the limit slider, which ends at
  // 10, reads "20K", and 5000 on the maximum size slider reads "4096".
  struct Case {
    const SliderSpec* slider;
    int position;
    const char* label;
  } cases[] = {
      {&kLimitSlider, 0, "None"},      {&kLimitSlider, 7, "2.5K"},      {&kLimitSlider, 15, "20K"},
      {&kCropSlider, 11, "64"},        {&kCropSlider, 3, "4"},          {&kIconSizeSlider, 6, "284"},
      {&kImageSizeSlider, 7, "As-is"}, {&kFrameLimitSlider, 12, "All"}, {&kSkipFactorSlider, 0, "NONE"},
      {&kSkipFactorSlider, 11, "20sec"}, {&kQualitySlider, 90, "90"},   {&kMaxSizeSlider, 5000, "4096"},
  };
  for (const Case& c : cases) EXPECT_EQ(sliderLabel(*c.slider, c.position), c.label) << c.position;
  // Position 0 shares the "1x" label, which is why normalizing a CLASSSPEEDUP of 0 gives 1 further
  // down.
  EXPECT_EQ(speedupLabel(0), "1x");
  EXPECT_EQ(speedupLabel(7), "7x");
  // Threshold positions count tenths, so -3 reads "-0.3"; -11, one step below -1.0, stands for no
  // threshold.
  EXPECT_EQ(thresholdLabel(-11), "None");
  EXPECT_EQ(thresholdLabel(-10), "-1.0");
  EXPECT_EQ(thresholdLabel(-3), "-0.3");
  EXPECT_EQ(thresholdLabel(0), "0.0");
  // Cluster positions count steps of 50, so 4 reads "200", and -1 is kept apart as the automatic
  // choice.
  EXPECT_EQ(clusterLabel(-1), "Auto");
  EXPECT_EQ(clusterLabel(4), "200");
}

TEST(SliderTablesTest, EngineValuesOfPositions) {
  // The engine takes -1 as no limit. The limit slider has that at its first position, the frame
  // limit slider at its last, 12.
  EXPECT_EQ(limitValue(0), -1);
  EXPECT_EQ(limitValue(6), 1000);
  EXPECT_EQ(limitValue(10), 20000);
  EXPECT_EQ(cropValue(11), 64);
  EXPECT_EQ(frameLimitValue(5), 32);
  EXPECT_EQ(frameLimitValue(12), -1);
  EXPECT_EQ(skipFactorValue(7), 7);
  EXPECT_EQ(skipFactorValue(11), 20);
  // Positions off either end are clamped, not looked up outside the table: 99 acts as 10 and -4 as
  // 0.
  EXPECT_EQ(limitValue(99), 20000);
  EXPECT_EQ(limitValue(-4), -1);
}

// Showing a value in its control and reading it back.
TEST(SliderTablesTest, NormalisationIsWhatTheControlsGiveBack) {
  CollectSettings s;
  setDefaultSettings(s);
  // Most values from here on lie outside what their control can show, so that each assertion below
  // sees a value changed by the round trip.
  s.LIMIT = 15;
  s.NUMCLUSTERS = 1200;
  s.PROGRESSIVETHRESHOLD = -10.0f;
  s.CATALOGNAME = "  my photos/2008\t\n";
  s.EXTRACTTYPES = 1;
  s.SIMILARITYPAGES = 1;
  s.APPEND = 1;
  s.CLASSSPEEDUP = 0;
  s.ICONQUALITY = 140;
  s.MINSIZE = -5;
  s.IDENTIFYNEARDUPLICATES = 1;
  s.LABELNEARDUPLICATES = 1;
  s.VIDEOFRAMEEXTRACTION = 2;
  s.NUMTHREADS = 100000;
  normalizeSettings(s);
  // Compared with mostThreads() instead of a literal, so the check holds whatever that ceiling is.
  EXPECT_EQ(s.NUMTHREADS, mostThreads());
  EXPECT_EQ(s.LIMIT, 10);
  EXPECT_EQ(s.NUMCLUSTERS, 1000);
  // -10.0 becomes position -20, is clamped to -11 and comes back as -1.1, the "None" end of the
  // slider.
  EXPECT_FLOAT_EQ(s.PROGRESSIVETHRESHOLD, -1.1f);
  // Outer whitespace is trimmed, while the inner space and the slash each become an underscore.
  EXPECT_EQ(s.CATALOGNAME, "my_photos_2008");
  EXPECT_EQ(s.EXTRACTTYPES, 0);
  EXPECT_EQ(s.SIMILARITYPAGES, 0);
  EXPECT_EQ(s.APPEND, 0);
  EXPECT_EQ(s.CLASSSPEEDUP, 1);
  EXPECT_EQ(s.ICONQUALITY, 100);
  EXPECT_EQ(s.MINSIZE, 0);
  // Radio groups pass through as they were set.
  EXPECT_EQ(s.IDENTIFYNEARDUPLICATES, 1);
  EXPECT_EQ(s.LABELNEARDUPLICATES, 1);
  EXPECT_EQ(s.VIDEOFRAMEEXTRACTION, 2);

  // Dividing by 50 drops the remainder: 75 gives position 1 and comes back as 50, 999 gives 19 and
  // comes back as 950. Negative settings need their own rule, because -7 / 50 would truncate to 0
  // rather than to the automatic -1.
  struct Clusters {
    int setting, position, back;
  } clusters[] = {{-1, -1, -1}, {-7, -1, -1}, {75, 1, 50}, {1200, 20, 1000}, {0, 0, 0}, {999, 19, 950}};
  for (const Clusters& c : clusters) {
    EXPECT_EQ(clusterPosition(c.setting), c.position) << c.setting;
    EXPECT_EQ(clustersOfPosition(clampPosition(kClusterSlider, clusterPosition(c.setting))), c.back);
  }
  // Tenths are cut toward zero, so -0.55 gives -5 and not -6. Positive values stop at 0 and very
  // low ones at -20, which is still below the slider's own end of -11.
  struct Threshold {
    float setting;
    int position;
  } thresholds[] = {{-10.0f, -20}, {-0.55f, -5}, {0.3f, 0}, {-1.1f, -11}};
  for (const Threshold& t : thresholds) EXPECT_EQ(thresholdPosition(t.setting), t.position) << t.setting;
  EXPECT_FLOAT_EQ(thresholdOfPosition(-5), -0.5f);
}

// Both kinds of slash are replaced, so a name cannot reach into a subfolder, and a name of nothing
// but whitespace comes out empty.
TEST(SliderTablesTest, CatalogNameRule) {
  EXPECT_EQ(catalogNameRule(" my photos/2008 "), "my_photos_2008");
  EXPECT_EQ(catalogNameRule("a\\b"), "a_b");
  EXPECT_EQ(catalogNameRule(" \t\r\n"), "");
  EXPECT_EQ(catalogNameRule("beach"), "beach");
}

// A value outside what its control can show is named with the value the
// run uses instead; a negative limit, which the control would show as "no
// limit", is refused. The shipped defaults give no note.
TEST(SliderTablesTest, OutOfRangeValuesAreNamedAndNegativeLimitsRefused) {
  // Each change is made to fresh defaults, and the line is the complete text of the single note it
  // must cause.
  struct Case {
    std::function<void(CollectSettings&)> change;
    std::string line;
    bool refused;
  } cases[] = {
      {[](CollectSettings& s) { s.LIMIT = 15; }, "LIMIT=15: not between 0 and 10, 10 used instead", false},
      {[](CollectSettings& s) { s.ICONSIZE = 9; }, "ICONSIZE=9: not between 0 and 7, 7 used instead", false},
      {[](CollectSettings& s) { s.CROPSIZE = -1; }, "CROPSIZE=-1: not between 0 and 11, 0 used instead", false},
      {[](CollectSettings& s) { s.NUMCLUSTERS = 1200; }, "NUMCLUSTERS=1200: not between -1 and 1000, 1000 used instead",
       false},
      {[](CollectSettings& s) { s.NUMCLUSTERS = -5; }, "NUMCLUSTERS=-5: not between -1 and 1000, -1 used instead",
       false},
      {[](CollectSettings& s) { s.CLASSSPEEDUP = 40; }, "CLASSSPEEDUP=40: not between 0 and 20, 20 used instead",
       false},
      {[](CollectSettings& s) { s.LIMIT = -5; }, "LIMIT=-5: a negative limit would mean no limit, the run is refused",
       true},
      {[](CollectSettings& s) { s.VIDEOLIMIT = -1; },
       "VIDEOLIMIT=-1: a negative limit would mean no limit, the run is refused", true},
      {[](CollectSettings& s) { s.MAXSIZE = -1; },
       "MAXSIZE=-1: a negative limit would mean no limit, the run is refused", true},
      {[](CollectSettings& s) { s.MAXASPECT = -2; },
       "MAXASPECT=-2: a negative limit would mean no limit, the run is refused", true},
      {[](CollectSettings& s) { s.MAX = -1; }, "MAX=-1: a limit cannot be negative, the run is refused", true},
      {[](CollectSettings& s) { s.NUMTHREADS = 100000; },
       "NUMTHREADS=100000: more than " + std::to_string(mostThreads()) + ", " + std::to_string(mostThreads()) +
           " used instead",
       false},
      {[](CollectSettings& s) { s.NUMCLUSTERS = 7; }, "NUMCLUSTERS=7: not a multiple of 50, 0 used instead", false},
      {[](CollectSettings& s) { s.PROGRESSIVETHRESHOLD = 5.0f; },
       "PROGRESSIVETHRESHOLD=5: not between -1.1 and 0, 0 used instead", false},
      {[](CollectSettings& s) { s.PROGRESSIVETHRESHOLD = -0.55f; },
       "PROGRESSIVETHRESHOLD=-0.55: not a multiple of 0.1, -0.5 used instead", false},
      {[](CollectSettings& s) { s.CATALOGNAME = "a/.."; },
       "CATALOGNAME=a/..: not a plain folder name, a_.. used instead", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CollectSettings s;
    setDefaultSettings(s);
    c.change(s);
    const std::vector<PreferenceNote> notes = rangeNotes(s);
    // Has to be an ASSERT, since notes[0] is read next and would be undefined on an empty vector.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(describeNote(notes[0]), c.line);
    EXPECT_EQ(notes[0].refused, c.refused);
  }
  // Neither the defaults nor values that mean the same after the controls
  // (a threshold of "None", a thread per processor) give a note.
  CollectSettings defaults;
  setDefaultSettings(defaults);
  EXPECT_TRUE(rangeNotes(defaults).empty());
  // -1.5 is below the slider's -1.1, but both mean "None", so nothing changes for the run.
  // Likewise 950 is exactly 19 steps of 50.
  defaults.PROGRESSIVETHRESHOLD = -1.5f;
  defaults.NUMTHREADS = -1;
  defaults.NUMCLUSTERS = 950;
  EXPECT_TRUE(rangeNotes(defaults).empty());
}

// The shipped default preferences read without a note: they hold the
// built-in defaults, each as the controls show it.
TEST(SliderTablesTest, ShippedDefaultsReadWithoutANote) {
  CollectSettings settings;
  setDefaultSettings(settings);
  // Copied before loading, because loadPreferences writes into settings. Reading leaves CATALOGDIR
  // as the root plus a slash, so the expected copy gets the same value before the whole structs
  // are compared.
  CollectSettings defaults = settings;
  defaults.CATALOGDIR = defaults.CATALOGROOT + "/";
  const PreferencesRead read = loadPreferences(ORLIX_SOURCE_DIR "/resources/prefdflt.txt", settings);
  EXPECT_TRUE(read.complete);
  // Adding a pair to the shipped preferences or removing one means updating this count.
  EXPECT_EQ(read.pairs, 78);
  EXPECT_TRUE(preferenceNotes(read, settings).empty());
  EXPECT_EQ(settings, defaults);
}

}  // namespace
}  // namespace orlix

namespace orlix {
namespace {

// The values the run without a window refuses are left out of what the
// dialog takes, each named with what is used instead; the rest is taken.
TEST(SliderTablesTest, RefusedValuesAreLeftOutOfTheDialogsSettings) {
  CollectSettings before;
  setDefaultSettings(before);
  CollectSettings settings = before;
  std::istringstream file(
      "LIMIT=-1\nMAX=-1\nVIDEOLIMIT=-2\nMAXASPECT=-1\nMAXSIZE=-5\nICONSIZE=3\nCATALOGROOT=\"/data/cat\"\n");
  // Reading overwrites settings with the refused values, so before is what the fallback values
  // come from.
  const PreferencesRead read = readPreferences(file, settings);
  std::vector<std::string> named;
  for (const PreferenceNote& note : keepRefusedValuesOut(read, before, settings)) {
    EXPECT_FALSE(note.refused);
    named.push_back(describeNote(note));
  }
  EXPECT_EQ(settings.LIMIT, before.LIMIT);
  EXPECT_EQ(settings.MAX, before.MAX);
  EXPECT_EQ(settings.VIDEOLIMIT, before.VIDEOLIMIT);
  EXPECT_EQ(settings.MAXASPECT, before.MAXASPECT);
  EXPECT_EQ(settings.MAXSIZE, before.MAXSIZE);
  EXPECT_EQ(settings.CATALOGROOT, before.CATALOGROOT);
  // 3 lies within 0 to 7, so it is taken from the file and adds no note.
  EXPECT_EQ(settings.ICONSIZE, 3);
  // Nothing is refused any more: what the dialog takes, a run takes.
  EXPECT_TRUE(std::none_of(named.begin(), named.end(), [](const std::string& n) {
    return n.find("refused") != std::string::npos;
  }));
  // One note for CATALOGROOT and five for the limits. It must stop the test on failure, as the
  // first element is read and skipped below.
  ASSERT_EQ(named.size(), 6u);
  // Just the start of this note is pinned, with the value quoted as it stood in the file.
  EXPECT_EQ(named[0].rfind("CATALOGROOT=\"/data/cat\": ", 0), 0u) << named[0];
  // The notes do not follow the file: CATALOGROOT is last there but first here, and MAXSIZE is
  // named before MAXASPECT. The vector comparison makes that order part of what is checked.
  const std::vector<std::string> limits(named.begin() + 1, named.end());
  EXPECT_EQ(limits, (std::vector<std::string>{
                        "LIMIT=-1: a negative limit would mean no limit, " + std::to_string(before.LIMIT) + " used instead",
                        "MAX=-1: a limit cannot be negative, " + std::to_string(before.MAX) + " used instead",
                        "VIDEOLIMIT=-2: a negative limit would mean no limit, " + std::to_string(before.VIDEOLIMIT) +
                            " used instead",
                        "MAXSIZE=-5: a negative limit would mean no limit, " + std::to_string(before.MAXSIZE) +
                            " used instead",
                        "MAXASPECT=-1: a negative limit would mean no limit, " + std::to_string(before.MAXASPECT) +
                            " used instead"}));
}

}  // namespace
}  // namespace orlix
