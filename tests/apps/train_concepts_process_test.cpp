// The concept-training tool (orlix-train-concepts) on a generated tree of two
// visibly different classes, every picture in two resolutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "analysis/models/evaluation_score.h"
#include "analysis/models/model_mgr.h"
#include "support/test_support.h"
#include "tables/file_name_table.h"
#include "tables/taxonomy_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

// Runs the built tool as a separate process and judges it by its exit status, its printed lines
// and the files it leaves. The helpers draw a tree of pictures from fixed seeds, so a run can be
// repeated with the same input, and pick a concept's average precision out of the output. The
// first test follows one full run from the fold files to the stored models and the taxonomy. The
// other two feed the tool bad options and poor trees, and check the status and what was said or
// left unwritten.
const std::string kTool = ORLIX_BIN_DIR "/orlix-train-concepts";

// A binary PPM of w x h: a base hue with noise and a few blobs; the same
// seed draws the same picture at every size.
void writePicture(const fs::path& path, int w, int h, bool warm, int seed) {
  std::mt19937 random(static_cast<unsigned>(seed));
  // Both ends are included: pick(0, 60) takes the remainder by 61. The remainder is used instead
  // of a standard distribution because the numbers of std::mt19937 are fixed by the standard,
  // while those of the distributions may differ between libraries.
  auto pick = [&](int low, int high) { return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1)); };
  // Warm pictures are high in red and low in blue, cool ones the reverse, and green overlaps.
  // Either class draws three numbers here, so the blobs below start at the same point of the
  // sequence.
  const int base[3] = {warm ? pick(180, 250) : pick(0, 60), pick(40, 140), warm ? pick(0, 60) : pick(180, 250)};
  struct Blob {
    double x, y, r;
    int shift;
  };
  // Places and radii are fractions of the picture's sides, which is what lets 240 x 180 and 120 x
  // 90 show the same blobs. Drawing them in pixels would tie the picture to one size.
  std::vector<Blob> blobs;
  for (int i = 0; i < 4; ++i) blobs.push_back({pick(0, 100) / 100.0, pick(0, 100) / 100.0, pick(5, 25) / 100.0, pick(-60, 60)});
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  // The width is part of this seed, so the two sizes of a picture carry different noise and the
  // small one is no exact reduction of the large one.
  std::mt19937 noise(static_cast<unsigned>(seed * 31 + w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int shift = 0;
      for (const Blob& b : blobs) {
        const double dx = x / static_cast<double>(w) - b.x, dy = y / static_cast<double>(h) - b.y;
        if (dx * dx + dy * dy < b.r * b.r) shift += b.shift;
      }
      for (int c = 0; c < 3; ++c) {
        // The noise runs from -12 to 12. Four overlapping blobs can add up to 240 either way, so a
        // base of 250 may reach 502; without the clamp the cast to char would wrap bright values
        // to dark ones.
        const int v = base[c] + shift + static_cast<int>(noise() % 25) - 12;
        out.put(static_cast<char>(std::clamp(v, 0, 255)));
      }
    }
  }
}

// TREE/<Warm|Cool>/<group>/<two sizes of one picture>.
void writeTree(const fs::path& tree, int groups) {
  for (const bool warm : {true, false}) {
    for (int g = 0; g < groups; ++g) {
      const fs::path group = tree / (warm ? "Warm" : "Cool") / ("g" + std::to_string(g));
      fs::create_directories(group);
      // The two classes draw from separate seed ranges, 1000 and 2000 upwards, which stay apart as
      // long as there are at most 1000 groups. Both files of a group share one seed.
      const int seed = (warm ? 1000 : 2000) + g;
      writePicture(group / "large.ppm", 240, 180, warm, seed);
      writePicture(group / "small.ppm", 120, 90, warm, seed);
    }
  }
}

// Takes the first matching CONCEPT line; the dot does not cross a line end, so the AP comes from
// that same line. Without a match the result is -1, which fails the callers' comparisons instead
// of throwing. The name goes into the pattern unescaped, so it must hold no regex characters.
double apOf(const std::string& output, const std::string& concept_name) {
  std::smatch m;
  const std::regex line("CONCEPT " + concept_name + " color_histogram_global positives=(\\d+)/(\\d+) .* AP=([0-9.e-]+)");
  if (!std::regex_search(output, m, line)) return -1;
  return std::stod(m[3]);
}

TEST(TrainConceptsProcess, TwoClassesRankWellWithFoldsByGroupAndModelsLoad) {
  ScratchFolder dir;
  writeTree(dir / "tree", 8);
  std::string output;
  ASSERT_EQ(test::runPeer({kTool, "--descriptor", "color_histogram_global", "--folds", "4", "--min-groups", "4",
                           "--threads", "2", "--parent", "Colours/Warm", dir / "tree", dir / "work", dir / "out"},
                          &output),
            0)
      << output;
  // Chance would give an average precision of about one half.
  for (const char* name : {"Warm", "Cool"}) {
    EXPECT_GT(apOf(output, name), 0.85) << name << "\n" << output;
  }
  // Pictures before the slash, groups after it: 8 groups of two sizes give 16/8, and the other
  // class supplies the same number as negatives.
  EXPECT_NE(output.find("positives=16/8 negatives=16/8"), std::string::npos) << output;

  // Every fold's ranking agrees with the average precision computed again
  // by numpy, and a group's pictures are never split between folds.
  const FileNameTable files((dir / "work/catalog/cgi-bin/db/files.bdb").c_str(), 1, 1);
  // Two classes x 8 groups x 2 sizes. The test stops here on another count, since the checks below
  // look ids up in this table.
  ASSERT_EQ(files.length(), 32);
  // The class is part of the key because both classes have folders g0 to g7; by the folder name
  // alone, Warm/g0 and Cool/g0 would merge into one group.
  std::map<int, std::string> groupOf;
  for (int i = 0; i < files.length(); ++i) {
    const fs::path path(files.tupleAt(i)->path());
    groupOf[files.idAt(i)] = path.parent_path().parent_path().filename().string() + "/" +
                             path.parent_path().filename().string();
  }
  for (const char* name : {"Warm", "Cool"}) {
    std::map<std::string, std::set<int>> foldsOfGroup;
    int tested = 0;
    for (int k = 0; k < 4; ++k) {
      const std::string fold =
          dir / ("work/validation/" + std::string(name) + "-color_histogram_global-fold" + std::to_string(k) + ".txt");
      std::string check;
      EXPECT_EQ(test::runPeer({"/usr/bin/python3", ORLIX_SOURCE_DIR "/scripts/fold_average_precision.py", fold}, &check), 0)
          << check;
      std::ifstream in(fold);
      std::string head;
      double ap = 0;
      in >> head >> ap;
      // After the heading word and its average precision, a fold file holds rows of id, score and
      // relevance. The loop ends at the first row that does not parse, so a damaged file shows up
      // as a low count in tested.
      int id = 0, relevant = 0;
      double score = 0;
      while (in >> id >> score >> relevant) {
        foldsOfGroup[groupOf.at(id)].insert(k);
        ++tested;
      }
    }
    // Over the four folds each concept ranks as many rows as there are pictures, positives and
    // negatives together. With 16 groups of one fold each, the large and the small copy of a
    // picture cannot sit on both sides of a split.
    EXPECT_EQ(tested, 32) << name;
    EXPECT_EQ(foldsOfGroup.size(), 16u) << name;
    for (const auto& [group, folds] : foldsOfGroup) EXPECT_EQ(folds.size(), 1u) << name << " " << group;
  }

  // The models, as the classifier stage loads them, and the taxonomy.
  for (const auto& [name, file] : {std::pair{"Warm", "Warm/warm.bmf"}, std::pair{"Cool", "Cool/cool.bmf"}}) {
    const std::string path = dir / (std::string("out/") + file);
    ModelMgr model(path.c_str(), 3);
    // Loading must succeed before the label and score are read, hence the assertion that ends the
    // test.
    ASSERT_EQ(model.isTrained(), 1) << file;
    EXPECT_STREQ(model.labels().tupleAt(0)->label(), name);
    EXPECT_STREQ(model.descriptorName(), "color_histogram_global");
    // The stored validation score is the cross-validated one printed (six digits).
    EXPECT_NEAR(model.score()[EvaluationScore::AVERAGE_PRECISION], apOf(output, name), 1e-5);
    EXPECT_NE(output.find("MODEL " + path + " descriptor=color_histogram_global sv="),
              std::string::npos);
  }
  // "--parent Colours/Warm" puts Warm below Colours and adds a row for Colours itself, while Cool
  // stays at the top. The model folder does not follow: it is out/Warm, as checked above.
  const TaxonomyTable taxonomy((dir / "out/taxonomy.tdb").c_str(), 1, 0);
  std::vector<std::string> rows;
  for (int i = 0; i < taxonomy.length(); ++i) rows.emplace_back(taxonomy.tupleAt(i)->name());
  EXPECT_EQ(rows, (std::vector<std::string>{"Colours", "Colours/Warm", "Cool"}));
}

TEST(TrainConceptsProcess, RefusesBadArgumentsAndTreesWithoutNegatives) {
  ScratchFolder dir;
  writeTree(dir / "tree", 3);
  fs::remove_all(dir / "tree/Cool");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 2 stands for arguments refused, 1 for a run that could not train. The last case has
  // valid options, so its status comes from the tree, which holds Warm alone.
  const std::vector<Case> cases = {
      {{}, 2},
      {{"--folds", "1"}, 2},
      {{"--min-groups", "2", "--folds", "3"}, 2},
      {{"--descriptor", "../x"}, 2},
      {{"--parent", "Warm"}, 2},
      {{"--unknown"}, 2},
      // Only one concept: nothing to train against.
      {{"--folds", "2", "--min-groups", "2"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {kTool};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The case without options also goes without the three folders. The others get them, so that
    // their status is owed to the option under test and not to a missing folder.
    if (!c.args.empty()) {
      args.insert(args.end(), {dir / "tree", dir / "work", dir / "out"});
    }
    std::string output;
    EXPECT_EQ(test::runPeer(args, &output, {}, OutputCapture::kStdoutAndStderr), c.status) << output;
    EXPECT_FALSE(fs::exists(dir / "out/taxonomy.tdb"));
  }
}

// The trees that give nothing to train, or less than they seem to: each case
// says why on the terminal.
TEST(TrainConceptsProcess, EmptyOrMissingTreesSayWhy) {
  ScratchFolder dir;
  writeTree(dir / "tree", 2);
  fs::create_directories(dir / "tree/Empty");
  fs::create_directories(dir / "empty tree");
  // A concept that lacks pictures is skipped with status 0 as long as others can be trained; a
  // tree that is missing or holds no pictures ends with 1. Each text in said must appear somewhere
  // in the output, in any order.
  struct Case {
    const char* what;
    std::string tree;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"an empty concept folder", dir / "tree", {}, 0, {"SKIP Empty groups=0 (no pictures)\n"}},
      {"a concept asked for without pictures", dir / "tree", {"--concepts", "Warm,Dogs"}, 0,
       {"SKIP Dogs groups=0 (no pictures)\n", "CONCEPT Warm "}},
      {"a missing tree", dir / "no tree", {}, 1, {"The picture tree \"" + dir / "no tree" + "\" is not a folder\n"}},
      {"an empty tree", dir / "empty tree", {}, 1,
       {"Collected 0 pictures", "No pictures in \"" + dir / "empty tree" + "\": it holds <Concept>/<group>/<pictures>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {kTool, "--folds", "2", "--min-groups", "2", "--threads", "2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {c.tree, dir / "work", dir / "out"});
    std::string output;
    EXPECT_EQ(test::runPeer(args, &output, {}, OutputCapture::kStdoutAndStderr), c.status) << output;
    for (const std::string& text : c.said) EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
    // A skipped concept must not reach validation and be reported there a second time.
    EXPECT_EQ(output.find("Problem validating"), std::string::npos) << output;
    // The output folder is cleared so that no case finds models of the one before; the work folder
    // is kept between cases.
    fs::remove_all(dir / "out");
  }
}

}  // namespace
}  // namespace orlix
