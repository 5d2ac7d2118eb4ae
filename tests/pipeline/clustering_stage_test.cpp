#include "pipeline/clustering_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/image.h"
#include "pipeline/ingest_results.h"
#include "stage_fixtures.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::Row;
using test::ScratchFolder;
namespace fs = std::filesystem;

TEST(GroupPrefixTest, InitialsOfTheDescriptorName) {
  const std::pair<const char*, const char*> cases[] = {
      {"color_histogram_global", "CHG"}, {"texture_vector_grid", "TVG"}, {"skin", "S"},
      {"thumbnail_vector_global", "TVG"}, {"a_", "A"}, {"folder/edge_histogram_layout.bdb", "EHL"},
  };
  for (const auto& [name, prefix] : cases) EXPECT_EQ(groupPrefix(name), prefix) << name;
}

// A catalog whose database folder holds a feature table, with the stage's
// configurations installed as the initialisation leaves them.
struct GroupingCatalog {
  ScratchFolder dir;
  test::StageState state;
  VOrlixParms parms;
  std::unique_ptr<CatalogSchema> schema;
  std::string db;
  std::string tables;

  GroupingCatalog() {
    schema = std::make_unique<CatalogSchema>((dir / "cat").c_str());
    schema->makeDirectories();
    db = dir / "cat/cgi-bin/db/";
    tables = dir / "cat/cgi-bin/db/labeltables/";
    parms.clusters.enabled = 1;
    clusterModule().seed = 11;
    nearDupModule().seed = 11;
  }
  void configure(int slot, const std::vector<std::pair<std::string, std::string>>& rows) {
    auto table = std::make_unique<TaxonomyTable>(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
      table->tupleAt(static_cast<int>(i))->setName(rows[i].first.c_str());
      table->tupleAt(static_cast<int>(i))->setCountText(rows[i].second.c_str());
    }
    schema->slot(slot).setTable(std::move(table));
  }
};

// Items of three far-apart blobs, in mixed order, with ids that are not
// their positions (as after an append run): id = 1000 + 7 x position.
std::vector<Row> threeBlobs(std::map<int, int>& blobOfId) {
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<Row> rows;
  const int sizes[] = {40, 25, 25};
  std::vector<int> blobs;
  for (int b = 0; b < 3; ++b) blobs.insert(blobs.end(), sizes[b], b);
  std::shuffle(blobs.begin(), blobs.end(), random);
  for (size_t i = 0; i < blobs.size(); ++i) {
    Row row{1000 + 7 * static_cast<int>(i), {}};
    for (int k = 0; k < 8; ++k) row.values.push_back(100.0f * static_cast<float>(blobs[i]) + noise(random));
    blobOfId[row.id] = blobs[i];
    rows.push_back(row);
  }
  return rows;
}

TEST(DiscoverClustersTest, GroupsNamedBySizeUnderTheItemsIds) {
  GroupingCatalog cat;
  std::map<int, int> blobOfId;
  test::writeFeatureTable(cat.db + "color_histogram_global.bdb", threeBlobs(blobOfId));
  cat.configure(kSlotClustersCS, {{"Color/Global", "color_histogram_global"}, {"Texture/Global", "edge_histogram_global"}});
  std::ostringstream log;
  ASSERT_EQ(discoverClusters(cat.parms, *cat.schema, log), 1) << log.str();
  EXPECT_NE(log.str().find("Got 90 vectors for clustering\n"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("Done. Evaluated 1 clustering configurations.\n"), std::string::npos);

  const LabelTable groups = test::readLabels(cat.tables + "Clusters/unlabeled/color_histogram_global.tdb");
  ASSERT_EQ(groups.length(), 90);
  std::map<std::string, int> sizes;
  std::map<std::string, std::set<int>> blobsOfGroup;
  std::set<int> ids;
  for (int i = 0; i < groups.length(); ++i) {
    const LabelTuple* t = groups.tupleAt(i);
    ASSERT_EQ(blobOfId.count(t->id), 1u) << t->id;
    ids.insert(t->id);
    ++sizes[t->label()];
    blobsOfGroup[t->label()].insert(blobOfId[t->id]);
    EXPECT_GT(t->score, 0.0f);
    EXPECT_LE(t->score, 1.0f);
  }
  EXPECT_EQ(ids.size(), 90u);
  // CHG_0001, CHG_0002 ... in order of decreasing size, none across blobs.
  int rank = 0;
  int previous = 1 << 30;
  for (const auto& [name, size] : sizes) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "CHG_%04d", ++rank);
    EXPECT_EQ(name, expected);
    EXPECT_LE(size, previous) << name;
    previous = size;
    EXPECT_EQ(blobsOfGroup[name].size(), 1u) << name;
  }
  // The catalog's tables: every item, one taxonomy row and one histogram
  // entry per group with its size.
  EXPECT_EQ(cat.schema->slot(kSlotClusters).table()->length(), 90);
  const auto* hist = cat.schema->slot(kSlotClustersHist).tableAs<LabelTable>();
  ASSERT_NE(hist, nullptr);
  ASSERT_EQ(hist->length(), static_cast<int>(sizes.size()));
  for (int i = 0; i < hist->length(); ++i) {
    EXPECT_FLOAT_EQ(hist->tupleAt(i)->score, static_cast<float>(sizes[hist->tupleAt(i)->label()]))
        << hist->tupleAt(i)->label();
  }
  EXPECT_EQ(cat.schema->slot(kSlotClustersCS).table()->length(), static_cast<int>(sizes.size()));

  // The same seed repeats the groups. (The run replaced the configurations
  // by the cluster taxonomy, as the catalog keeps it.)
  const std::string first = test::readFile(cat.tables + "Clusters/unlabeled/color_histogram_global.tdb");
  cat.configure(kSlotClustersCS, {{"Color/Global", "color_histogram_global"}});
  ASSERT_EQ(discoverClusters(cat.parms, *cat.schema, log), 1);
  EXPECT_EQ(test::readFile(cat.tables + "Clusters/unlabeled/color_histogram_global.tdb"), first);
}

TEST(DiscoverClustersTest, ClassifierResultsNameTheGroups) {
  GroupingCatalog cat;
  std::map<int, int> blobOfId;
  const std::vector<Row> rows = threeBlobs(blobOfId);
  test::writeFeatureTable(cat.db + "color_histogram_global.bdb", rows);
  // A classifier that scores blob 1 high.
  std::vector<test::Entry> beach;
  for (const Row& row : rows) beach.push_back({row.id, "Beach", blobOfId[row.id] == 1 ? 0.9f : 0.05f + 0.001f * static_cast<float>(row.id % 7)});
  const std::string source = cat.tables + "Classifiers/threshold/";
  test::writeLabels(source + "Beach.tdb", beach);
  cat.configure(kSlotClustersCS, {{"Color/Global", "color_histogram_global"}});
  clusterModule().labelFromClassifiers = 1;
  clusterModule().labelSource = source;
  std::ostringstream log;
  ASSERT_EQ(discoverClusters(cat.parms, *cat.schema, log), 1) << log.str();
  const LabelTable named = test::readLabels(cat.tables + "Clusters/labeled/color_histogram_global.tdb");
  ASSERT_EQ(named.length(), 90);
  for (int i = 0; i < named.length(); ++i) {
    const std::string label = named.tupleAt(i)->label();
    const bool beachy = label.find("-Beach") != std::string::npos;
    EXPECT_EQ(beachy, blobOfId[named.idAt(i)] == 1) << label;
  }
  // The catalog's table holds the named groups.
  const auto* all = cat.schema->slot(kSlotClusters).tableAs<LabelTable>();
  EXPECT_NE(std::string(all->tupleAt(0)->label()).find("CHG_"), std::string::npos);
}

// Three runs over one catalog, each with a schema of its own, clustering
// then ingesting: both configurations, their groups named after a
// classifier; a run that clusters with one configuration deselected, or
// with only one that has no feature table; a run with the stage off. The
// second run's groups (none when it found none) are all that the second
// and the third show.
TEST(DiscoverClustersTest, ARunThatClustersAgainLeavesOnlyItsOwnGroups) {
  struct Case {
    const char* name;
    const char* selected;               // the second run's configuration
    std::set<std::string> afterSecond;  // prefixes of the Clusters labels
  };
  const Case cases[] = {{"deselected configuration", "color_histogram_global", {"CHG"}},
                        {"configuration without a feature table", "skin_color_global", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupingCatalog cat;
    std::map<int, int> blobOfId;
    const std::vector<Row> rows = threeBlobs(blobOfId);
    test::writeFeatureTable(cat.db + "color_histogram_global.bdb", rows);
    test::writeFeatureTable(cat.db + "edge_histogram_global.bdb", rows);
    std::vector<test::Entry> beach;
    for (const Row& row : rows) beach.push_back({row.id, "Beach", blobOfId[row.id] == 1 ? 0.9f : 0.05f});
    const std::string source = cat.tables + "Classifiers/threshold/";
    test::writeLabels(source + "Beach.tdb", beach);
    clusterModule().labelFromClassifiers = 1;
    clusterModule().labelSource = source;
    cat.parms.options.createImages = 0;
    cat.parms.showStatus = 0;
    // No configuration: the stage is off.
    auto run = [&](const std::vector<std::string>& values) {
      cat.schema = std::make_unique<CatalogSchema>((cat.dir / "cat").c_str());
      std::ostringstream log;
      if (!values.empty()) {
        std::vector<std::pair<std::string, std::string>> configurations;
        for (const std::string& value : values) configurations.emplace_back("Any/" + value, value);
        cat.configure(kSlotClustersCS, configurations);
        discoverClusters(cat.parms, *cat.schema, log);
      }
      testing::internal::CaptureStdout();
      ingestResults(cat.parms, *cat.schema, log);
      testing::internal::GetCapturedStdout();
      std::set<std::string> prefixes;
      std::set<std::string> named;
      const std::string labels = cat.db + "labels/Clusters";
      if (!fs::exists(labels)) return std::make_pair(prefixes, named);
      for (const auto& entry : fs::recursive_directory_iterator(labels)) {
        const std::string label = labelNameFromPath(entry.path().string());
        if (label.empty()) continue;
        prefixes.insert(label.substr(std::strlen("Clusters@"), 3));
        if (label.find("-Beach") != std::string::npos) named.insert(label.substr(std::strlen("Clusters@"), 3));
      }
      return std::make_pair(prefixes, named);
    };
    const std::set<std::string> both = {"CHG", "EHG"};
    ASSERT_EQ(run({"color_histogram_global", "edge_histogram_global"}), std::make_pair(both, both));
    EXPECT_EQ(run({c.selected}), std::make_pair(c.afterSecond, c.afterSecond));
    EXPECT_EQ(run({}), std::make_pair(c.afterSecond, c.afterSecond));
  }
}

// A missing table is skipped; one vector is clustered alone; with nothing
// clustered the stage switches itself off.
TEST(DiscoverClustersTest, MissingTablesAndTinyCollections) {
  GroupingCatalog cat;
  cat.configure(kSlotClustersCS, {{"Color/Global", "color_histogram_global"}});
  std::ostringstream log;
  EXPECT_EQ(discoverClusters(cat.parms, *cat.schema, log), 0);
  EXPECT_NE(log.str().find("Done. Evaluated 0 clustering configurations.\n"), std::string::npos) << log.str();
  EXPECT_EQ(cat.parms.clusters.enabled, 0);

  cat.parms.clusters.enabled = 1;
  test::writeFeatureTable(cat.db + "color_histogram_global.bdb", {{42, {1.0f, 2.0f}}});
  std::ostringstream one;
  ASSERT_EQ(discoverClusters(cat.parms, *cat.schema, one), 1) << one.str();
  EXPECT_NE(one.str().find("Too few vectors (1) for 2 clusters: fewer clusters are made\n"), std::string::npos)
      << one.str();
  const LabelTable groups = test::readLabels(cat.tables + "Clusters/unlabeled/color_histogram_global.tdb");
  ASSERT_EQ(groups.length(), 1);
  EXPECT_EQ(groups.idAt(0), 42);
  EXPECT_STREQ(groups.tupleAt(0)->label(), "CHG_0001");
  EXPECT_FLOAT_EQ(groups.tupleAt(0)->score, 1.0f);
}

// Originals far apart, each with a near copy: the copies and their
// originals form the groups, nothing else.
TEST(DetectNearDuplicatesTest, CopiesGroupWithTheirOriginalsOnly) {
  GroupingCatalog cat;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> level(0.0f, 255.0f);
  std::uniform_real_distribution<float> jitter(-3.0f, 3.0f);
  std::vector<Row> rows;
  std::map<int, int> originalOf;
  for (int i = 0; i < 12; ++i) {
    Row row{i, {}};
    for (int k = 0; k < 48; ++k) row.values.push_back(level(random));
    rows.push_back(row);
    originalOf[i] = i;
  }
  for (int i = 0; i < 12; ++i) {
    Row copy{100 + i, rows[i].values};
    for (float& v : copy.values) v = std::clamp(v + jitter(random), 0.0f, 255.0f);
    rows.push_back(copy);
    originalOf[copy.id] = i;
  }
  test::writeFeatureTable(cat.db + "thumbnail_vector_global.bdb", rows);
  cat.configure(kSlotNeardupCS, {{"Thumbnail", "thumbnail_vector_global"}});
  std::ostringstream log;
  ASSERT_EQ(detectNearDuplicates(cat.parms, *cat.schema, log), 1) << log.str();
  EXPECT_NE(log.str().find("Got 24 vectors for near duplicate detection\n"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("Tuples before pruning: 24\n"), std::string::npos);

  const LabelTable groups = test::readLabels(cat.tables + "Near-Duplicates/unlabeled/thumbnail_vector_global.tdb");
  std::map<std::string, std::set<int>> originals;
  std::map<std::string, int> sizes;
  for (int i = 0; i < groups.length(); ++i) {
    originals[groups.tupleAt(i)->label()].insert(originalOf.at(groups.idAt(i)));
    ++sizes[groups.tupleAt(i)->label()];
    EXPECT_GT(groups.tupleAt(i)->score, kNearDupScoreThreshold);
  }
  for (const auto& [name, from] : originals) {
    EXPECT_EQ(from.size(), 1u) << name;
    EXPECT_EQ(sizes[name], 2) << name;
    EXPECT_EQ(name.rfind("TVG_", 0), 0u) << name;
  }
  // Every copy with its original: cells shared by two pairs, or pairs split
  // over two cells, are clustered again until no new group turns up.
  EXPECT_EQ(originals.size(), 12u) << log.str();
  EXPECT_NE(log.str().find("Clustering again "), std::string::npos);
  EXPECT_EQ(cat.schema->slot(kSlotNeardups).table()->length(), groups.length());
}

// Which cell k-means draws a row into depends on the row order, which the
// workers change from run to run: whatever the order and the seed, every
// copy ends in its original's group and no group mixes originals.
TEST(DetectNearDuplicatesTest, EveryRowOrderFindsEveryCopy) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> level(0.0f, 255.0f);
  std::uniform_real_distribution<float> jitter(-4.0f, 4.0f);
  std::vector<std::vector<float>> pictures;
  std::vector<int> originalAt;
  for (int i = 0; i < 12; ++i) {
    std::vector<float> values;
    for (int k = 0; k < 48; ++k) values.push_back(level(random));
    pictures.push_back(values);
    originalAt.push_back(i);
  }
  // Three pictures with two copies each, three with one.
  for (int i = 0; i < 6; ++i) {
    for (int copy = 0; copy < (i < 3 ? 2 : 1); ++copy) {
      std::vector<float> values = pictures[static_cast<size_t>(i)];
      for (float& v : values) v = std::clamp(v + jitter(random), 0.0f, 255.0f);
      pictures.push_back(values);
      originalAt.push_back(i);
    }
  }
  const int copies = static_cast<int>(pictures.size()) - 12;
  for (int order = 0; order < 24; ++order) {
    std::vector<int> rowOf(pictures.size());
    for (size_t i = 0; i < rowOf.size(); ++i) rowOf[i] = static_cast<int>(i);
    std::shuffle(rowOf.begin(), rowOf.end(), random);
    std::vector<Row> rows(pictures.size());
    std::map<int, int> originalOf;  // id (= row) -> original
    for (size_t i = 0; i < pictures.size(); ++i) {
      rows[static_cast<size_t>(rowOf[i])] = Row{rowOf[i], pictures[i]};
      originalOf[rowOf[i]] = originalAt[i];
    }
    GroupingCatalog cat;
    nearDupModule().seed = order;
    test::writeFeatureTable(cat.db + "thumbnail_vector_global.bdb", rows);
    cat.configure(kSlotNeardupCS, {{"Thumbnail", "thumbnail_vector_global"}});
    std::ostringstream log;
    ASSERT_EQ(detectNearDuplicates(cat.parms, *cat.schema, log), 1) << log.str();
    const LabelTable groups = test::readLabels(cat.tables + "Near-Duplicates/unlabeled/thumbnail_vector_global.tdb");
    std::map<std::string, std::set<int>> originals;
    for (int i = 0; i < groups.length(); ++i) {
      originals[groups.tupleAt(i)->label()].insert(originalOf.at(groups.idAt(i)));
      EXPECT_GT(groups.tupleAt(i)->score, kNearDupScoreThreshold);
    }
    for (const auto& [name, from] : originals) EXPECT_EQ(from.size(), 1u) << name << " order " << order;
    EXPECT_EQ(groups.length(), 6 + copies) << "order " << order << "\n" << log.str();
    EXPECT_EQ(originals.size(), 6u) << "order " << order;
  }
}

// The thumbnail vector of a fixture picture (tests/data/near_duplicates): the
// red, green and blue planes of its 16 x 16 samples, as a catalog's feature
// table holds them.
std::vector<float> fixtureThumbnail(const std::string& name) {
  Image picture((std::string(ORLIX_TEST_DATA_DIR) + "/near_duplicates/" + name + ".png").c_str());
  picture.toKind(kKindColor);
  const auto* color = dynamic_cast<const ColorImage*>(picture.implementation());
  std::vector<float> values;
  if (color == nullptr || color->width() != 16 || color->height() != 16) {
    ADD_FAILURE() << "cannot read the thumbnail " << name;
    return values;
  }
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 256; ++i) values.push_back(color->plane(k).constData()[i]);
  }
  return values;
}

// A fixture thumbnail mirrored left to right (each plane's rows reversed),
// as the thumbnail of the mirrored picture is.
std::vector<float> mirrored(const std::vector<float>& thumbnail) {
  std::vector<float> out = thumbnail;
  for (size_t row = 0; row + 16 <= out.size(); row += 16) std::reverse(out.begin() + row, out.begin() + row + 16);
  return out;
}

// A fixture thumbnail with every sample raised by `levels` (kept within
// 0 .. 255).
std::vector<float> brightened(const std::vector<float>& thumbnail, float levels) {
  std::vector<float> out = thumbnail;
  for (float& v : out) v = std::clamp(v + levels, 0.0f, 255.0f);
  return out;
}

float distanceOf(const std::vector<float>& a, const std::vector<float>& b) {
  float s = 0.0f;
  for (size_t j = 0; j < a.size(); ++j) s += std::fabs(a[j] - b[j]);
  return s / static_cast<float>(a.size());
}

// Real wallpapers: OneStandsOut and Path are unrelated, 18 grey levels apart
// (each 9 from their midpoint, well within the limit of 13), and each
// "_half_q25" copy (half size, JPEG quality 25) lies within 1.4 of its
// original. Made from them: Kite mirrored (beyond the limit of Kite), Path
// brightened by 11 levels (within it, near its end) and Kite brightened and
// darkened by 6 (12 apart: within the limit of each other too).
const std::map<std::string, std::vector<float>>& fixtureThumbnails() {
  static const std::map<std::string, std::vector<float>> all = [] {
    std::map<std::string, std::vector<float>> m;
    for (const char* name : {"one_stands_out", "one_stands_out_half_q25", "path", "kite", "kite_half_q25"}) {
      m[name] = fixtureThumbnail(name);
    }
    m["kite_mirrored"] = mirrored(m.at("kite"));
    m["path_brightened"] = brightened(m.at("path"), 11.0f);
    m["kite_brightened"] = brightened(m.at("kite"), 6.0f);
    m["kite_darkened"] = brightened(m.at("kite"), -6.0f);
    return m;
  }();
  return all;
}

// After the k-means passes only pictures close to each other themselves are
// paired or joined: two unrelated pictures left without a group stay apart,
// a copy is paired with its original, and a copy does not join a group that
// holds a picture unrelated to it. The same in every row order.
TEST(NearDuplicateLeftoversTest, OnlyPicturesCloseToEachOtherPairOrJoin) {
  using Groups = std::set<std::set<std::string>>;
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> grouped;  // groups left by the k-means passes
    std::vector<std::string> left;
    Groups expected;
  } cases[] = {
      {"nothing grouped", {}, {"one_stands_out", "path", "kite", "kite_half_q25"}, {{"kite", "kite_half_q25"}}},
      {"a copy beside an unrelated picture",
       {},
       {"one_stands_out", "path", "one_stands_out_half_q25"},
       {{"one_stands_out", "one_stands_out_half_q25"}}},
      // The first pass may put two such pictures alone in one cell; a copy of
      // one of them lies 9 from their mean but 18 from the other.
      {"a copy near the mean of an unrelated group",
       {{"one_stands_out", "path"}},
       {"one_stands_out_half_q25", "kite", "kite_half_q25"},
       {{"one_stands_out", "path"}, {"kite", "kite_half_q25"}}},
      {"unrelated pictures beside a group of copies",
       {{"kite", "kite_half_q25"}},
       {"one_stands_out", "path"},
       {{"kite", "kite_half_q25"}}},
      // A picture and its copies in two groups (two cells of the first
      // pass): merged, as all four are close to each other; groups of two
      // unrelated pictures are not.
      {"two groups of one picture",
       {{"kite", "kite_brightened"}, {"kite_half_q25", "kite_darkened"}},
       {"one_stands_out"},
       {{"kite", "kite_brightened", "kite_half_q25", "kite_darkened"}}},
      {"groups of two unrelated pictures",
       {{"one_stands_out", "one_stands_out_half_q25"}, {"path", "path_brightened"}},
       {"kite"},
       {{"one_stands_out", "one_stands_out_half_q25"}, {"path", "path_brightened"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names = c.left;
    for (const auto& group : c.grouped) names.insert(names.end(), group.begin(), group.end());
    std::sort(names.begin(), names.end());
    int orders = 0;
    do {
      SCOPED_TRACE(testing::Message() << c.what << ", order " << orders++);
      FlexVectorTable rows(static_cast<int>(names.size()), 1, 768);
      std::vector<NearDupEntry> kept;
      for (size_t i = 0; i < names.size(); ++i) {
        const std::vector<float>& values = fixtureThumbnails().at(names[i]);
        ASSERT_EQ(values.size(), 768u);
        FlexVectorTuple* row = rows.tupleAt(static_cast<int>(i));
        row->id = static_cast<int>(i);
        std::copy(values.begin(), values.end(), row->values);
        for (size_t g = 0; g < c.grouped.size(); ++g) {
          const std::vector<std::string>& group = c.grouped[g];
          if (std::find(group.begin(), group.end(), names[i]) == group.end()) continue;
          kept.push_back({static_cast<int>(i), "TVG_000" + std::to_string(g + 1), 1.0f});
        }
      }
      std::ostringstream log;
      placeLeftovers(rows, "TVG", kept, log);
      std::map<std::string, std::set<std::string>> groups;
      std::set<int> positions;
      for (const NearDupEntry& e : kept) {
        groups[e.label].insert(names[static_cast<size_t>(e.position)]);
        EXPECT_TRUE(positions.insert(e.position).second) << "twice in a group: " << names[static_cast<size_t>(e.position)];
        EXPECT_GT(e.score, kNearDupScoreThreshold);
      }
      Groups found;
      for (const auto& [label, members] : groups) found.insert(members);
      EXPECT_EQ(found, c.expected) << log.str();
    } while (std::next_permutation(names.begin(), names.end()));
  }
}

// Three pictures make one cell, and no two of them are close enough to each
// other: no pass may group the two unrelated pictures of like tones,
// whatever the row order and seed.
TEST(DetectNearDuplicatesTest, UnrelatedPicturesOfLikeTonesStayApart) {
  std::vector<std::string> names = {"kite", "one_stands_out", "path"};
  int order = 0;
  do {
    for (const int seed : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "order " << order << ", seed " << seed);
      GroupingCatalog cat;
      nearDupModule().seed = seed;
      std::vector<Row> rows;
      for (size_t i = 0; i < names.size(); ++i) rows.push_back(Row{static_cast<int>(i), fixtureThumbnails().at(names[i])});
      test::writeFeatureTable(cat.db + "thumbnail_vector_global.bdb", rows);
      cat.configure(kSlotNeardupCS, {{"Thumbnail", "thumbnail_vector_global"}});
      std::ostringstream log;
      ASSERT_EQ(detectNearDuplicates(cat.parms, *cat.schema, log), 1) << log.str();
      EXPECT_NE(log.str().find("Tuples after pruning: 0\n"), std::string::npos) << log.str();
      EXPECT_EQ(test::readLabels(cat.tables + "Near-Duplicates/unlabeled/thumbnail_vector_global.tdb").length(), 0);
    }
    ++order;
  } while (std::next_permutation(names.begin(), names.end()));
}

// Whatever cell the first k-means pass draws pictures into, a group holds
// only pictures that are close enough to each other themselves: two
// unrelated pictures of like tones alone in a cell (each within the limit of
// their midpoint) form no group, a mirror image beyond the limit stays out,
// and every copy within the limit is grouped with its original. In several
// row orders and seeds.
TEST(DetectNearDuplicatesTest, GroupsHoldOnlyPicturesCloseToEachOther) {
  using Groups = std::set<std::set<std::string>>;
  const std::map<std::string, std::vector<float>>& thumbnails = fixtureThumbnails();
  const auto distance = [&thumbnails](const char* a, const char* b) {
    return distanceOf(thumbnails.at(a), thumbnails.at(b));
  };
  // What the fixture stands for: unrelated pictures 15 to 25 apart, a
  // mirror image beyond the limit (about 13.06), copies within it.
  ASSERT_GT(distance("one_stands_out", "path"), 15.0f);
  ASSERT_LT(distance("one_stands_out", "path"), 25.0f);
  ASSERT_GT(distance("kite", "kite_mirrored"), 14.0f);
  ASSERT_GT(distance("path", "path_brightened"), 10.0f);
  ASSERT_LT(distance("path", "path_brightened"), 12.5f);
  ASSERT_LT(distance("kite", "kite_half_q25"), 2.0f);

  const struct {
    const char* what;
    std::vector<std::string> pictures;
    Groups expected;
  } cases[] = {
      {"two unrelated pictures alone in the one cell", {"one_stands_out", "path"}, {}},
      {"unrelated pictures beside a copy",
       {"one_stands_out", "path", "kite", "kite_half_q25"},
       {{"kite", "kite_half_q25"}}},
      {"a mirror image beyond the limit",
       {"kite", "kite_mirrored", "kite_half_q25", "one_stands_out", "path"},
       {{"kite", "kite_half_q25"}}},
      {"a copy near the limit beside an unrelated picture and its copy",
       {"path", "path_brightened", "one_stands_out", "one_stands_out_half_q25"},
       {{"path", "path_brightened"}, {"one_stands_out", "one_stands_out_half_q25"}}},
      {"all of them",
       {"one_stands_out", "one_stands_out_half_q25", "path", "path_brightened", "kite", "kite_half_q25",
        "kite_mirrored"},
       {{"one_stands_out", "one_stands_out_half_q25"}, {"path", "path_brightened"}, {"kite", "kite_half_q25"}}},
  };
  std::mt19937 random(42);
  for (const auto& c : cases) {
    std::vector<std::string> names = c.pictures;
    for (int order = 0; order < 6; ++order) {
      if (order > 0) std::shuffle(names.begin(), names.end(), random);
      GroupingCatalog cat;
      std::vector<Row> rows;
      for (size_t i = 0; i < names.size(); ++i) rows.push_back(Row{static_cast<int>(i), thumbnails.at(names[i])});
      test::writeFeatureTable(cat.db + "thumbnail_vector_global.bdb", rows);
      for (const int seed : {1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(testing::Message() << c.what << ", order " << order << ", seed " << seed);
        nearDupModule().seed = seed;
        cat.configure(kSlotNeardupCS, {{"Thumbnail", "thumbnail_vector_global"}});
        std::ostringstream log;
        ASSERT_EQ(detectNearDuplicates(cat.parms, *cat.schema, log), 1) << log.str();
        const LabelTable groups =
            test::readLabels(cat.tables + "Near-Duplicates/unlabeled/thumbnail_vector_global.tdb");
        std::map<std::string, std::set<std::string>> members;
        for (int i = 0; i < groups.length(); ++i) {
          members[groups.tupleAt(i)->label()].insert(names.at(static_cast<size_t>(groups.idAt(i))));
          EXPECT_GT(groups.tupleAt(i)->score, kNearDupScoreThreshold);
        }
        Groups found;
        for (const auto& [label, pictures] : members) found.insert(pictures);
        EXPECT_EQ(found, c.expected) << log.str();
      }
    }
  }
}

// The pairs of a cell are compared on the stage's threads: the groups are
// the same, byte for byte, with one thread and with several.
TEST(DetectNearDuplicatesTest, GroupsDoNotDependOnTheNumberOfThreads) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(0.0f, 255.0f);
  std::uniform_real_distribution<float> noise(-3.0f, 3.0f);
  std::vector<Row> rows;
  for (int original = 0; original < 40; ++original) {
    std::vector<float> values(768);
    const float base = level(random);
    for (float& v : values) v = std::clamp(base + 0.3f * (level(random) - 127.5f), 0.0f, 255.0f);
    rows.push_back(Row{static_cast<int>(rows.size()), values});
    for (int copy = 0; copy < original % 3; ++copy) {
      std::vector<float> near = values;
      for (float& v : near) v = std::clamp(v + noise(random), 0.0f, 255.0f);
      rows.push_back(Row{static_cast<int>(rows.size()), near});
    }
  }
  for (const int seed : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::string groups[2];
    for (const int threads : {1, 4}) {
      GroupingCatalog cat;
      test::writeFeatureTable(cat.db + "thumbnail_vector_global.bdb", rows);
      cat.parms.options.numThreads = threads;
      nearDupModule().seed = seed;
      cat.configure(kSlotNeardupCS, {{"Thumbnail", "thumbnail_vector_global"}});
      std::ostringstream log;
      ASSERT_EQ(detectNearDuplicates(cat.parms, *cat.schema, log), 1) << log.str();
      const std::string path = cat.tables + "Near-Duplicates/unlabeled/thumbnail_vector_global.tdb";
      EXPECT_GT(test::readLabels(path).length(), 20);
      groups[threads == 1 ? 0 : 1] = test::readFile(path);
    }
    EXPECT_EQ(groups[0], groups[1]);
  }
}

TEST(DetectNearDuplicatesTest, NothingProcessedClearsBothSwitches) {
  GroupingCatalog cat;
  cat.configure(kSlotNeardupCS, {{"Thumbnail", "thumbnail_vector_global"}});
  std::ostringstream log;
  EXPECT_EQ(detectNearDuplicates(cat.parms, *cat.schema, log), 0);
  EXPECT_NE(log.str().find("Got 0 vectors for near duplicate detection\n"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("Done. Evaluated 0 near dup configurations.\n"), std::string::npos);
  EXPECT_EQ(cat.parms.identifyNearDups, 0);
  EXPECT_EQ(cat.parms.labelNearDups, 0);

  // A collection of one picture: nothing can pair, the table is empty.
  GroupingCatalog one;
  test::writeFeatureTable(one.db + "thumbnail_vector_global.bdb", {{0, {10.0f, 20.0f}}});
  one.configure(kSlotNeardupCS, {{"Thumbnail", "thumbnail_vector_global"}});
  std::ostringstream single;
  EXPECT_EQ(detectNearDuplicates(one.parms, *one.schema, single), 1);
  EXPECT_NE(single.str().find("Tuples after pruning: 0\n"), std::string::npos) << single.str();
  EXPECT_EQ(one.parms.identifyNearDups, 1);
}

}  // namespace
}  // namespace orlix
