// AppSettings: the dialog program's own configuration from "mconfig.txt" in
// its working folder: the names of the preference files, the taxonomy tables
// and the classifier folder, the banner link and one switch per tab. Read
// once at start-up, never written. Plain data; not shared between threads.
#pragma once

#include <array>
#include <istream>
#include <string>

namespace orlix {

struct AppSettings {
  static constexpr int kNameCount = 13;
  static constexpr int kTabCount = 12;
  // The names' keys and the tab switches' keys, in the file's order.
  static const std::array<const char*, kNameCount> kNameKeys;
  static const std::array<const char*, kTabCount> kTabKeys;

  // Every switch on, the built-in names.
  AppSettings();
  // The built-in names and link; the switches stay.
  void initNames();

  std::string& name(int i) { return names[static_cast<size_t>(i)]; }
  const std::string& preferencesDefault() const { return names[1]; }
  const std::string& preferencesLast() const { return names[2]; }
  const std::string& classifiersDir() const { return names[7]; }
  const std::string& conceptsTable() const { return names[8]; }
  const std::string& clustersTable() const { return names[9]; }
  const std::string& classifiersTable() const { return names[10]; }
  const std::string& featuresTable() const { return names[11]; }
  const std::string& bannerLink() const { return names[12]; }

  // BANNERIMAGE ... KODRAN_LINK.
  std::array<std::string, kNameCount> names;
  // Page order of the tab control: progress, options, images, video,
  // metadata, concepts, classifiers, clusters, features, static, filters,
  // server. Non-zero shows the page's tab.
  std::array<int, kTabCount> tabs;
};

// Reads NAME=VALUE pairs into the settings. With at least one pair, every
// name present in the file takes its value and a name the file lacks keeps
// its built-in value (an emptied name would stop the preferences from being
// saved); a missing tab switch reads -1, which shows the tab. A stream
// without pairs leaves the built-in values.
void readAppSettings(std::istream& in, AppSettings& settings);
// Reads "mconfig.txt" of the working folder: false (nothing changed) when it
// cannot be opened.
bool loadAppSettings(AppSettings& settings, const std::string& path = "mconfig.txt");

}  // namespace orlix
