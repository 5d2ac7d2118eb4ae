/*
 * Fills the settings in two layers: the built-in names and switches first, then whatever a
 * configuration stream holds. Keys, built-in names and stored values are matched by array index
 * alone, so an entry's position decides its meaning. Loading opens the file and hands the stream
 * to the reader, which looks up the keys in the parsed pairs.
 */
#include "collector/app_settings.h"

#include <fstream>

#include "tables/name_value_pair_array.h"

namespace orlix {

// The accessors in the header use fixed positions, such as names[8] for CONCEPTS_CS, so reordering
// means changing them and kBuiltInNames too.
const std::array<const char*, AppSettings::kNameCount> AppSettings::kNameKeys = {
    "BANNERIMAGE",  "PREFERENCES_DEFAULT", "PREFERENCES_LAST", "LOG_FILE",      "CONCEPTS_DIR",
    "CLUSTERS_DIR", "NEARDUPS_DIR",        "CLASSIFIERS_DIR",  "CONCEPTS_CS",   "CLUSTERS_CS",
    "CLASSIFIERS_CS", "FEATURES_CS",       "KODRAN_LINK"};

// The order of the page list, which differs from the order of the file's
// switch list only in where the video and metadata pages stand.
const std::array<const char*, AppSettings::kTabCount> AppSettings::kTabKeys = {
    "TAB_PROGRESS", "TAB_OPTIONS",  "TAB_ICONS",    "TAB_VIDEO",    "TAB_METADATA", "TAB_CONCEPTS",
    "TAB_MODELS",   "TAB_CLUSTERS", "TAB_FEATURES", "TAB_ADVANCED", "TAB_FILTERS",  "TAB_SERVER"};

namespace {

constexpr const char* kBuiltInNames[AppSettings::kNameCount] = {
    "banner.jpg",     "prefdflt.txt",   "preflast.txt",      "log.txt",       "Concepts",
    "Clusters",       "NearDups",       "Classifiers",       "SemanticCS.tdb", "ClustersCS.tdb",
    "ClassifiersCS.tdb", "FeatureCS.tdb", "https://orlix.invalid/"};

}  // namespace

AppSettings::AppSettings() {
  tabs.fill(1);
  initNames();
}

void AppSettings::initNames() {
  for (int i = 0; i < kNameCount; ++i) names[static_cast<size_t>(i)] = kBuiltInNames[i];
}

void readAppSettings(std::istream& in, AppSettings& settings) {
  // Comes before the count check, so names from an earlier read are dropped even when the stream
  // holds no pairs; the switches then stay.
  settings.initNames();
  NameValuePairArray pairs;
  pairs.read(in);
  if (pairs.count() == 0) return;
  for (int i = 0; i < AppSettings::kNameCount; ++i) {
    const char* key = AppSettings::kNameKeys[static_cast<size_t>(i)];
    if (pairs.findByName(key) >= 0) settings.name(i) = pairs.getString(key);
  }
  for (int i = 0; i < AppSettings::kTabCount; ++i) {
    settings.tabs[static_cast<size_t>(i)] = pairs.getInt(AppSettings::kTabKeys[static_cast<size_t>(i)]);
  }
}

// True means only that the file opened, even if it held no pairs.
bool loadAppSettings(AppSettings& settings, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  readAppSettings(in, settings);
  return true;
}

}  // namespace orlix
