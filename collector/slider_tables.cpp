/*
 * Turns stored settings, most of them slider positions, into labels and engine values, and brings
 * settings into the form the controls would give back. normalizeSettings is the centre: it clamps
 * positions and sends the cluster count and the threshold to a position and back, which rounds
 * them. rangeNotes compares settings with a normalised copy to explain each difference;
 * preferenceNotes adds the file reader's notes to these, and keepRefusedValuesOut uses the
 * combined list to put refused values back.
 */
#include "collector/slider_tables.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

namespace orlix {

namespace {

// Runs in step with kLimitValues: position 6 shows "1K" and gives 1000, so an entry added to one
// table must be added to the other and to the slider's maximum.
const char* const kLimitLabels[] = {"None", "1", "10", "50", "100", "500", "1K", "2.5K", "5K", "10K", "20K"};
const char* const kIconSizeLabels[] = {"64", "96", "128", "160", "192", "256", "284", "320"};
const char* const kImageSizeLabels[] = {"360", "480", "640", "720", "1140", "2280", "4096", "As-is"};
const char* const kFrameLimitLabels[] = {"1", "2", "4", "8", "16", "32", "64", "128", "256", "384", "512", "1024", "All"};
const char* const kSkipFactorLabels[] = {"NONE", "1sec", "2sec", "3sec", "4sec",  "5sec",
                                         "6sec", "7sec", "8sec", "9sec", "10sec", "20sec"};

constexpr int kLimitValues[] = {-1, 1, 10, 50, 100, 500, 1000, 2500, 5000, 10000, 20000};
constexpr int kCropValues[] = {0, 1, 2, 4, 8, 12, 16, 20, 24, 32, 48, 64};
constexpr int kFrameLimitValues[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 384, 512, 1024, -1};
constexpr int kSkipFactorValues[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20};

// The last position of kClusterSlider, 20, times this step gives exactly kMostClusters; the three
// have to change together.
constexpr int kClustersPerStep = 50;
constexpr int kMostClusters = 1000;
constexpr int kThreadsPerProcessor = 4;

template <size_t N>
int tableValue(const int (&table)[N], int position) {
  // The clamp keeps the index inside the table: position 25 in the eleven limits reads the last
  // one, 20000.
  return table[std::clamp(position, 0, static_cast<int>(N) - 1)];
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Drop-off thresholds below -1.0 all mean "None".
bool noThreshold(float threshold) { return threshold < -1.0f; }

}  // namespace

// A label table needs maximum - minimum + 1 entries, since sliderLabel indexes it with nothing but
// the clamped position to bound it.
const SliderSpec kLimitSlider{0, 10, kLimitLabels};
const SliderSpec kCropSlider{0, 11, nullptr};
const SliderSpec kIconSizeSlider{0, 7, kIconSizeLabels};
const SliderSpec kImageSizeSlider{0, 7, kImageSizeLabels};
const SliderSpec kQualitySlider{0, 100, nullptr};
const SliderSpec kFrameLimitSlider{0, 12, kFrameLimitLabels};
const SliderSpec kSkipFactorSlider{0, 11, kSkipFactorLabels};
const SliderSpec kSpeedupSlider{1, 20, nullptr};
// Positions are tenths: -10 is -1.0, and -11 is the one extra step that falls below it and so
// means "None".
const SliderSpec kThresholdSlider{-11, 0, nullptr};
const SliderSpec kClusterSlider{-1, 20, nullptr};
const SliderSpec kMinSizeSlider{0, 512, nullptr};
const SliderSpec kMaxSizeSlider{0, 4096, nullptr};
const SliderSpec kAspectSlider{0, 10, nullptr};

int clampPosition(const SliderSpec& slider, int position) {
  return std::clamp(position, slider.minimum, slider.maximum);
}

std::string sliderLabel(const SliderSpec& slider, int position) {
  const int p = clampPosition(slider, position);
  // The crop slider is recognised by its address, so a copy of the spec would show the bare
  // position. Position 5 shows "12", the value from the table.
  if (&slider == &kCropSlider) return std::to_string(cropValue(p));
  if (slider.labels != nullptr) return slider.labels[p - slider.minimum];
  return std::to_string(p);
}

std::string speedupLabel(int position) { return std::to_string(std::max(position, 1)) + "x"; }

std::string thresholdLabel(int position) {
  const float value = static_cast<float>(position) / 10.0f;
  // Position -10 gives exactly -1.0, which is not below the bound and shows as "-1.0"; -11 is the
  // first to show "None".
  if (value < -1.0f) return "None";
  return formatted("%0.1f", value > 0.0f ? 0.0 : static_cast<double>(value));
}

std::string clusterLabel(int position) {
  return position < 0 ? std::string("Auto") : std::to_string(clustersOfPosition(position));
}

int limitValue(int position) { return tableValue(kLimitValues, position); }
int cropValue(int position) { return tableValue(kCropValues, position); }
int frameLimitValue(int position) { return tableValue(kFrameLimitValues, position); }
int skipFactorValue(int position) { return tableValue(kSkipFactorValues, position); }

// The division drops the remainder, so a count comes back from clustersOfPosition rounded down to
// a step: 120 becomes position 2 and then 100, and 30 becomes 0. Any negative count becomes -1,
// "Auto".
int clusterPosition(int clusters) {
  if (clusters < 0) return -1;
  return std::min(clusters, kMostClusters) / kClustersPerStep;
}

int clustersOfPosition(int position) {
  if (position < 0) return -1;
  return std::min(position * kClustersPerStep, kMostClusters);
}

int thresholdPosition(float threshold) {
  // Cut toward zero; NaN and huge values are taken as the far ends.
  const float scaled = threshold * 10.0f;
  // Written as a negation because every comparison with NaN is false, which sends NaN this way
  // too. It also keeps the cast below within int's range. The -20 is below the slider's minimum,
  // so the caller's clamp makes it -11.
  if (!(scaled > -20.0f)) return -20;
  if (scaled > 0.0f) return 0;
  return static_cast<int>(scaled);
}

float thresholdOfPosition(int position) {
  const float value = static_cast<float>(position) / 10.0f;
  return value > 0.0f ? 0.0f : value;
}

// The ends are trimmed before the replacement, so outer blanks vanish instead of turning into "_":
// " a b/c " gives "a_b_c". A tab inside the name stays. Text of nothing but blanks gives an empty
// name.
std::string catalogNameRule(const std::string& typed) {
  const char* kEnds = " \t\r\n";
  const size_t first = typed.find_first_not_of(kEnds);
  if (first == std::string::npos) return {};
  std::string name = typed.substr(first, typed.find_last_not_of(kEnds) - first + 1);
  for (char& c : name) {
    if (c == ' ' || c == '\\' || c == '/') c = '_';
  }
  return name;
}

int mostThreads() {
  // hardware_concurrency may return 0 when the count is unknown; that is taken as one processor,
  // giving 4 threads. Eight processors give 32.
  return kThreadsPerProcessor * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void normalizeSettings(CollectSettings& s) {
  // Only the upper end is bounded, so 0 and negative counts pass through unchanged.
  s.NUMTHREADS = std::min(s.NUMTHREADS, mostThreads());
  s.LIMIT = clampPosition(kLimitSlider, s.LIMIT);
  s.CROPSIZE = clampPosition(kCropSlider, s.CROPSIZE);
  s.ICONSIZE = clampPosition(kIconSizeSlider, s.ICONSIZE);
  s.ICONQUALITY = clampPosition(kQualitySlider, s.ICONQUALITY);
  s.IMAGESIZE = clampPosition(kImageSizeSlider, s.IMAGESIZE);
  s.IMAGEQUALITY = clampPosition(kQualitySlider, s.IMAGEQUALITY);
  s.VIDEOLIMIT = clampPosition(kLimitSlider, s.VIDEOLIMIT);
  s.VIDEOFRAMELIMIT = clampPosition(kFrameLimitSlider, s.VIDEOFRAMELIMIT);
  s.VIDEOSKIPFACTOR = clampPosition(kSkipFactorSlider, s.VIDEOSKIPFACTOR);
  s.CLASSSPEEDUP = clampPosition(kSpeedupSlider, s.CLASSSPEEDUP);
  // The position is clamped between the two conversions: -0.75 becomes -7 and then -0.7, while -5
  // becomes -20, is clamped to -11 and ends as -1.1.
  s.PROGRESSIVETHRESHOLD = thresholdOfPosition(clampPosition(kThresholdSlider, thresholdPosition(s.PROGRESSIVETHRESHOLD)));
  s.NUMCLUSTERS = clustersOfPosition(clampPosition(kClusterSlider, clusterPosition(s.NUMCLUSTERS)));
  s.MINSIZE = clampPosition(kMinSizeSlider, s.MINSIZE);
  s.MAXSIZE = clampPosition(kMaxSizeSlider, s.MAXSIZE);
  s.MAXASPECT = clampPosition(kAspectSlider, s.MAXASPECT);
  s.CATALOGNAME = catalogNameRule(s.CATALOGNAME);
  s.EXTRACTTYPES = 0;
  s.SIMILARITYPAGES = 0;
  s.APPEND = 0;
}

// Finds out-of-range values from the table below but takes the replacement it reports from
// normalizeSettings, so a changed slider range or rule there must be matched by the row here. The
// notes follow the order of the rows, then the threshold, then the name.
std::vector<PreferenceNote> rangeNotes(const CollectSettings& s) {
  constexpr int kAny = std::numeric_limits<int>::min();
  struct Range {
    const char* key;
    int32_t CollectSettings::*field;
    int minimum;  // kAny: no lower bound
    int maximum;
    // A limit: a negative value is refused, for this reason.
    const char* negative;
    int step = 1;
  };
  // Shown as "no limit" when brought to 0.
  constexpr const char* kLifted = "a negative limit would mean no limit";
  // CLASSSPEEDUP 0 is the shipped default (shown as 1, the same speed);
  // NUMCLUSTERS -1 is "Auto"; NUMTHREADS 0 or less is one per processor.
  const Range kRanges[] = {
      {"NUMTHREADS", &CollectSettings::NUMTHREADS, kAny, mostThreads(), nullptr},
      {"LIMIT", &CollectSettings::LIMIT, kLimitSlider.minimum, kLimitSlider.maximum, kLifted},
      // The engine takes 0 or less as its own default.
      {"MAX", &CollectSettings::MAX, 0, std::numeric_limits<int32_t>::max(), "a limit cannot be negative"},
      {"CROPSIZE", &CollectSettings::CROPSIZE, kCropSlider.minimum, kCropSlider.maximum, nullptr},
      {"ICONSIZE", &CollectSettings::ICONSIZE, kIconSizeSlider.minimum, kIconSizeSlider.maximum, nullptr},
      {"ICONQUALITY", &CollectSettings::ICONQUALITY, kQualitySlider.minimum, kQualitySlider.maximum, nullptr},
      {"IMAGESIZE", &CollectSettings::IMAGESIZE, kImageSizeSlider.minimum, kImageSizeSlider.maximum, nullptr},
      {"IMAGEQUALITY", &CollectSettings::IMAGEQUALITY, kQualitySlider.minimum, kQualitySlider.maximum, nullptr},
      {"VIDEOLIMIT", &CollectSettings::VIDEOLIMIT, kLimitSlider.minimum, kLimitSlider.maximum, kLifted},
      {"VIDEOFRAMELIMIT", &CollectSettings::VIDEOFRAMELIMIT, kFrameLimitSlider.minimum, kFrameLimitSlider.maximum,
       nullptr},
      {"VIDEOSKIPFACTOR", &CollectSettings::VIDEOSKIPFACTOR, kSkipFactorSlider.minimum, kSkipFactorSlider.maximum,
       nullptr},
      {"NUMCLUSTERS", &CollectSettings::NUMCLUSTERS, -1, kMostClusters, nullptr, kClustersPerStep},
      {"CLASSSPEEDUP", &CollectSettings::CLASSSPEEDUP, 0, kSpeedupSlider.maximum, nullptr},
      {"MINSIZE", &CollectSettings::MINSIZE, kMinSizeSlider.minimum, kMinSizeSlider.maximum, nullptr},
      {"MAXSIZE", &CollectSettings::MAXSIZE, kMaxSizeSlider.minimum, kMaxSizeSlider.maximum, kLifted},
      {"MAXASPECT", &CollectSettings::MAXASPECT, kAspectSlider.minimum, kAspectSlider.maximum, kLifted},
  };
  // Works on a copy: the caller's settings stay as read, and both the old and the new value can be
  // shown.
  CollectSettings normalized = s;
  normalizeSettings(normalized);
  std::vector<PreferenceNote> notes;
  for (const Range& range : kRanges) {
    const int value = s.*range.field;
    PreferenceNote note{range.key, std::to_string(value), "", std::to_string(normalized.*range.field)};
    // Tested first, since a negative limit would also fail the range test below and would then be
    // reported as merely adjusted. The emptied used text tells that no replacement is taken.
    if (range.negative != nullptr && value < 0) {
      note.problem = range.negative;
      note.used.clear();
      note.refused = true;
    } else if (value > range.maximum && range.minimum == kAny) {
      note.problem = "more than " + std::to_string(range.maximum);
    } else if (value < range.minimum || value > range.maximum) {
      note.problem = "not between " + std::to_string(range.minimum) + " and " + std::to_string(range.maximum);
    } else if (value >= 0 && value % range.step != 0) {
      // Only NUMCLUSTERS has a step above 1: 120 lies in range but leaves 20 over 50, so it is
      // noted with 100 as the value used. The value >= 0 test lets -1, "Auto", pass.
      note.problem = "not a multiple of " + std::to_string(range.step);
    } else {
      continue;
    }
    notes.push_back(note);
  }
  const float threshold = s.PROGRESSIVETHRESHOLD;
  const float usedThreshold = normalized.PROGRESSIVETHRESHOLD;
  // -5 becomes -1.1 without a note, as both mean "None". -1.05 is noted, because it is cut to -1.0
  // and so turns into a real threshold.
  if (threshold != usedThreshold && !(noThreshold(threshold) && noThreshold(usedThreshold))) {
    const float lowest = thresholdOfPosition(kThresholdSlider.minimum);
    const float highest = thresholdOfPosition(kThresholdSlider.maximum);
    notes.push_back({"PROGRESSIVETHRESHOLD", formatted("%g", static_cast<double>(threshold)),
                     threshold < lowest || threshold > highest
                         ? "not between " + formatted("%g", static_cast<double>(lowest)) + " and " +
                               formatted("%g", static_cast<double>(highest))
                         : std::string("not a multiple of 0.1"),
                     formatted("%g", static_cast<double>(usedThreshold))});
  }
  // A name that comes out blank is refused by the Start.
  if (s.CATALOGNAME != normalized.CATALOGNAME && !normalized.CATALOGNAME.empty()) {
    notes.push_back({"CATALOGNAME", s.CATALOGNAME, "not a plain folder name", normalized.CATALOGNAME});
  }
  return notes;
}

std::vector<PreferenceNote> preferenceNotes(const PreferencesRead& read, const CollectSettings& settings) {
  // The reader's notes must show the value after normalising, not the one it kept, so the
  // replacement text is taken from this copy.
  CollectSettings used = settings;
  normalizeSettings(used);
  std::vector<PreferenceNote> notes = read.notes;
  for (PreferenceNote& note : notes) {
    // An empty used text marks a refused value and stays empty.
    if (!note.used.empty()) note.used = settingText(used, note.key);
  }
  const std::vector<PreferenceNote> ranges = rangeNotes(settings);
  notes.insert(notes.end(), ranges.begin(), ranges.end());
  return notes;
}

std::vector<PreferenceNote> keepRefusedValuesOut(const PreferencesRead& read, const CollectSettings& before,
                                                 CollectSettings& settings) {
  std::vector<PreferenceNote> kept;
  // The list is complete before the first pass, so the changes made to settings inside the loop do
  // not alter which notes are visited.
  for (PreferenceNote note : preferenceNotes(read, settings)) {
    if (!note.refused) continue;
    // A refused text value was never taken; a number is put back the way
    // the file reader takes a value.
    std::istringstream line(note.key + "=" + settingText(before, note.key) + "\n");
    readPreferences(line, settings);
    // Normalised again for each note, because settings has just changed. The value put back is
    // itself shown as the controls would give it: a LIMIT of 15 in before is reported as 10.
    CollectSettings used = settings;
    normalizeSettings(used);
    // The note now describes a replaced value, not a refusal, and so gets a used text again.
    note.refused = false;
    note.used = settingText(used, note.key);
    kept.push_back(note);
  }
  return kept;
}

}  // namespace orlix
