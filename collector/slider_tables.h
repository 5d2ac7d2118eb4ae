// The dialog's sliders: their ranges and value labels, the tables that turn
// slider positions into engine values, and the conversions of the cluster
// count and the drop-off threshold. Also the catalog-name rule and the
// normalisation that showing settings in the controls and reading them back
// applies, so that a run without a window hands the engine what the dialog
// would. Constant data and pure functions: safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "collector/collect_settings.h"

namespace orlix {

// One slider: its position range and the label of a position.
struct SliderSpec {
  int minimum;
  int maximum;
  // Labels by position - minimum, or null for a slider labelled by number.
  const char* const* labels;
};

extern const SliderSpec kLimitSlider;          // LIMIT, VIDEOLIMIT: 0..10
extern const SliderSpec kCropSlider;           // CROPSIZE: 0..11
extern const SliderSpec kIconSizeSlider;       // ICONSIZE: 0..7
extern const SliderSpec kImageSizeSlider;      // IMAGESIZE: 0..7
extern const SliderSpec kQualitySlider;        // ICONQUALITY, IMAGEQUALITY: 0..100
extern const SliderSpec kFrameLimitSlider;     // VIDEOFRAMELIMIT: 0..12
extern const SliderSpec kSkipFactorSlider;     // VIDEOSKIPFACTOR: 0..11
extern const SliderSpec kSpeedupSlider;        // CLASSSPEEDUP: 1..20
extern const SliderSpec kThresholdSlider;      // PROGRESSIVETHRESHOLD: -11..0
extern const SliderSpec kClusterSlider;        // NUMCLUSTERS: -1..20
extern const SliderSpec kMinSizeSlider;        // MINSIZE: 0..512
extern const SliderSpec kMaxSizeSlider;        // MAXSIZE: 0..4096
extern const SliderSpec kAspectSlider;         // MAXASPECT: 0..10

// The position brought into the slider's range.
int clampPosition(const SliderSpec& slider, int position);
// The label of a position (clamped to the table): the table's text, or the
// number itself.
std::string sliderLabel(const SliderSpec& slider, int position);
// "%dx" of the speed-up position, positions below 1 shown as 1.
std::string speedupLabel(int position);
// "None" below -1.0, else "%0.1f" of position / 10 (0.0 when positive).
std::string thresholdLabel(int position);
// "Auto" for -1, else the cluster count of the position.
std::string clusterLabel(int position);

// Engine values of slider positions (each position clamped to its table).
int limitValue(int position);        // -1 (no limit), 1, 10, ... 20000
int cropValue(int position);         // 0, 1, 2, 4, ... 64
int frameLimitValue(int position);   // 1, 2, 4, ... 1024, -1 (all frames)
int skipFactorValue(int position);   // 0..10, 20 seconds

// NUMCLUSTERS to its slider position and back.
int clusterPosition(int clusters);
int clustersOfPosition(int position);
// PROGRESSIVETHRESHOLD to its slider position (before the slider's own
// clamp) and back.
int thresholdPosition(float threshold);
float thresholdOfPosition(int position);

// Blanks, tabs and line ends removed from both ends; every blank, "\" and
// "/" becomes "_".
std::string catalogNameRule(const std::string& typed);

// The most collection threads a run starts: a few per processor. Each
// thread holds its own buffers, so a count far beyond the processors only
// costs memory.
int mostThreads();

// What showing the settings in the controls and reading them back gives
// when the user changes nothing: slider positions clamped, the cluster
// count and the threshold through their sliders, the catalog name rule,
// EXTRACTTYPES, SIMILARITYPAGES and APPEND 0 (no control reads them back).
// Radio groups are left as they stand. NUMTHREADS is kept to mostThreads().
void normalizeSettings(CollectSettings& settings);

// The slider positions, counts, sizes, thresholds and names that
// normalizeSettings changes, each with the value it brings it to (a
// threshold below -1.0, "None" before and after, is not changed in
// meaning). A negative value of a limit (LIMIT, VIDEOLIMIT, MAXSIZE,
// MAXASPECT, whose 0 means "no limit", and MAX) is marked refused: brought
// to 0 it would lift or change the limit it sets.
std::vector<PreferenceNote> rangeNotes(const CollectSettings& settings);

// Every note of a preference read: the reader's, each value it kept shown
// as the run uses it (after normalizeSettings), then rangeNotes.
std::vector<PreferenceNote> preferenceNotes(const PreferencesRead& read, const CollectSettings& settings);

// What the dialog takes of a preference file read over before into
// settings: each value the run without a window refuses (see
// preferenceNotes) is put back to its value in before, since the controls
// would show it as another value (a negative limit as "no limit"). Returns
// the notes of those values, each naming what is used instead.
std::vector<PreferenceNote> keepRefusedValuesOut(const PreferencesRead& read, const CollectSettings& before,
                                                 CollectSettings& settings);

}  // namespace orlix
