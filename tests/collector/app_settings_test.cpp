#include "collector/app_settings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"

namespace orlix {
namespace {

TEST(AppSettingsTest, BuiltInNamesAndEveryTabShown) {
  const AppSettings app;
  EXPECT_EQ(app.preferencesDefault(), "prefdflt.txt");
  EXPECT_EQ(app.preferencesLast(), "preflast.txt");
  EXPECT_EQ(app.classifiersDir(), "Classifiers");
  EXPECT_EQ(app.conceptsTable(), "SemanticCS.tdb");
  EXPECT_EQ(app.clustersTable(), "ClustersCS.tdb");
  EXPECT_EQ(app.classifiersTable(), "ClassifiersCS.tdb");
  EXPECT_EQ(app.featuresTable(), "FeatureCS.tdb");
  for (int tab : app.tabs) EXPECT_EQ(tab, 1);
}

// One switch off hides that tab; the other switches read -1 (shown); a
// name the file lacks keeps its built-in value so preferences are still
// saved, and a name it holds takes the file's value, "=" and all.
TEST(AppSettingsTest, FileWithOnePairKeepsMissingNames) {
  AppSettings app;
  std::istringstream in("# the video page is not wanted\nTAB_VIDEO=0\nclusters_cs=my=clusters.tdb\n");
  readAppSettings(in, app);
  EXPECT_EQ(app.tabs[3], 0);
  for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(app.tabs[static_cast<size_t>(i)], -1) << i;
  EXPECT_EQ(app.preferencesLast(), "preflast.txt");
  EXPECT_EQ(app.featuresTable(), "FeatureCS.tdb");
  EXPECT_EQ(app.clustersTable(), "my=clusters.tdb");
}

TEST(AppSettingsTest, FileWithoutPairsOrMissingFileChangesNothing) {
  AppSettings app;
  app.tabs[2] = 0;
  std::istringstream in("# only a comment\nno pair here\n");
  readAppSettings(in, app);
  EXPECT_EQ(app.tabs[2], 0);
  EXPECT_EQ(app.preferencesDefault(), "prefdflt.txt");
  test::ScratchFolder folder;
  EXPECT_FALSE(loadAppSettings(app, folder / "mconfig.txt"));
  test::writeFile(folder / "mconfig.txt", "PREFERENCES_LAST=last.txt\r\nTAB_SERVER=0\r\n");
  EXPECT_TRUE(loadAppSettings(app, folder / "mconfig.txt"));
  EXPECT_EQ(app.preferencesLast(), "last.txt");
  EXPECT_EQ(app.tabs[11], 0);
}

}  // namespace
}  // namespace orlix
