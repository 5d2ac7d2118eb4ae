/*
 * Checks a model that adds up the scores of member models, each stored in its own file beside the
 * fusion file. Small k-NN members are built in memory, saved through the fusion model and loaded
 * again, and the expected sums come from running the same members alone. The tests cover single
 * vectors, feature files and descriptors looked up by name, then nested fusions and the text form.
 * Much of the rest is about refusal: a missing member, a path as a member name or a fusion that
 * contains itself must produce a message and leave the caller's results alone.
 */
#include "analysis/models/fusion_model.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/models/feature_file_classification.h"
#include "analysis/models/model_mgr.h"
#include "analysis/models/vector_model.h"
#include "support/test_support.h"

namespace orlix {
namespace {

constexpr const char* kFeature = "color_histogram_global";

// A one-dimensional k-NN member: class 0 around `positive`, class 1 around
// `negative` (variance 1, metric 3: the squared difference).
std::unique_ptr<KNNModel> member(float positive, float negative) {
  auto m = std::make_unique<KNNModel>();
  m->setDescriptorName(kFeature);
  m->knn.parse("-k 1 -dist 3");
  for (int c = 0; c < 2; ++c) {
    PrototypeEntry e;
    e.label = c;
    // A prototype holds the value followed by its variance, so a one-dimensional member needs two
    // entries.
    e.vector = Vector(2);
    e.vector.values[0] = c == 0 ? positive : negative;
    e.vector.values[1] = 1.0f;
    m->prototypes.push_back(e);
  }
  return m;
}

// Gives the reference value for the sums by classifying x with a freshly built member, without any
// fusion code in between.
double memberScore(float positive, float negative, float x) {
  std::unique_ptr<KNNModel> m = member(positive, negative);
  double s = 0;
  int label = 0;
  m->classifyValues(&x, 1, &label, &s);
  return s;
}

// A fusion file in dir with two member files next to it.
std::string writeFusion(const test::ScratchFolder& dir, const char* extraOptions = "") {
  FusionModel f;
  f.setModelDirectory(dir.path().c_str());
  // The second weight is 0.5 so that a weighted sum can be told from a plain one.
  f.params.parse(std::string("-vec 1,0.5 ") + extraOptions);
  f.addMember("face-color_histogram_global-knn.umf", member(0, 10));
  // This name has no ending while the one above has, so both ways of naming a member file are
  // exercised.
  f.addMember("two", member(2, -8));
  const std::string path = dir / "fusion.umf";
  // The helper returns a value, and the ASSERT macros of googletest work only in functions
  // returning void, so a failure here is recorded and the function goes on.
  EXPECT_GT(f.saveFile(path.c_str(), 3, "wb"), 0);
  return path;
}

TEST(FusionModel, ActiveMembersAndWeightFraction) {
  FusionModel f;
  // Null members are enough here, as only the counts and weights are looked at.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.addMember("m", nullptr));
  f.params.parse("-vec 1,1,1,1,1,1,1,1,1,1");
  f.setSpeedup(3);
  // The count is rounded up: 10 / 3 gives 4 active members.
  EXPECT_EQ(f.activeModelCount(), 4);
  // The total weight over the weight of the members used, 10 / 4. With no members used the answer
  // is 1, which avoids a division by 0.
  EXPECT_FLOAT_EQ(f.weightFraction(4), 2.5f);
  EXPECT_EQ(f.weightFraction(0), 1.0f);
  // A factor below 1 can't ask for more members than there are: 10 / 0.5 would be 20, and the
  // count stays at 10.
  f.setSpeedup(0.5f);
  EXPECT_EQ(f.activeModelCount(), 10);
  // The default weight vector has one entry: member 1 weighs 0.
  FusionModel g;
  g.addMember("a", nullptr);
  g.addMember("b", nullptr);
  EXPECT_EQ(g.params.weight(0), 1.0f);
  EXPECT_EQ(g.params.weight(1), 0.0f);
}

TEST(FusionModel, SumsMemberScoresAndReleasesTheMembers) {
  test::ScratchFolder dir;
  const std::string path = writeFusion(dir);
  ModelMgr mgr(path.c_str(), 2);
  // The class name has to be confirmed first, because the static_cast below does no check of its
  // own.
  ASSERT_STREQ(mgr.className(), "FusionModel");
  auto* fusion = static_cast<FusionModel*>(mgr.model());
  ASSERT_EQ(fusion->memberCount(), 2);
  // Several rounds are needed to show that members released after one call are loaded again for
  // the next.
  for (float x : {1.0f, 4.0f, 9.0f}) {
    SCOPED_TRACE(x);
    float v[1] = {x};
    double score = 0;
    int label = -1;
    EXPECT_EQ(fusion->classifyValues(v, 1, &label, &score), 2);
    // Single vectors use the plain sum. The second member counts in full here, although the file
    // gives it weight 0.5.
    EXPECT_NEAR(score, memberScore(0, 10, x) + memberScore(2, -8, x), 1e-9);
    EXPECT_EQ(v[0], x);
    // Released after use, names kept: the next call loads them again.
    EXPECT_EQ(fusion->member(0).model.model(), nullptr);
    EXPECT_STREQ(fusion->member(1).fileName, "two");
  }
  StringTable<768> names;
  fusion->descriptorNames(names);
  // Both members use the same descriptor, and it is listed once.
  ASSERT_EQ(names.length(), 1);
  EXPECT_STREQ(names.stringAt(0), kFeature);
}

TEST(FusionModel, FeatureFileScoresAreWeightedSums) {
  test::ScratchFolder dir;
  const std::string path = writeFusion(dir);
  FlexVectorTable features(4, 1, 1);
  const float xs[] = {1, 4, 6, 9};
  for (int i = 0; i < 4; ++i) {
    features.tupleAt(i)->id = 100 + i;
    features.tupleAt(i)->values[0] = xs[i];
  }
  // The file is named after the members' descriptor, because classifying is given the folder and
  // not the file.
  ASSERT_GT(features.saveBinary((dir / "color_histogram_global.bdb").c_str(), "wb", 0), 0);
  ModelMgr mgr(path.c_str(), 2);
  LabelTable out;
  // The return value is the number of members, 2, and not the 4 records.
  EXPECT_EQ(mgr.classifyFeatureFile(dir.path().c_str(), out), 2);
  ASSERT_EQ(out.length(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out.idAt(i), 100 + i);
    // Unlike the single-vector form, the file form applies the weights: the second member adds
    // half its score. The tolerance is wider too, because the table is compared at about float
    // precision.
    EXPECT_NEAR(out.scoreAt(i), memberScore(0, 10, xs[i]) + 0.5 * memberScore(2, -8, xs[i]), 1e-5);
  }
  // The progressive form with the default thresholds re-evaluates everything.
  LabelTable progressive;
  EXPECT_EQ(mgr.reclassifyAbove(dir.path().c_str(), LabelTable(), progressive, 0), 2);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(progressive.scoreAt(i), out.scoreAt(i), 1e-5);
}

TEST(FusionModel, MembersAreSavedBesideTheFusionFileAndAMissingOneRefusesToClassify) {
  for (int members : {1, 2}) {
    SCOPED_TRACE(members);
    test::ScratchFolder dir;
    std::filesystem::create_directories(dir / "fus");
    const std::string path = dir / "fus/fusion.umf";
    // One name lacks the .umf ending and the other has it. Both must lead to a file with exactly
    // one ending.
    const char* names[] = {"saved_beside_one", "saved_beside_two.umf"};
    {
      // No model directory set: the file's path decides where members go.
      FusionModel f;
      f.params.parse("-vec 1,1");
      for (int i = 0; i < members; ++i) f.addMember(names[i], member(i == 0 ? 0 : 2, i == 0 ? 10 : -8));
      ASSERT_GT(f.saveFile(path.c_str(), 3, "wb"), 0);
      // The text form puts them there too.
      std::filesystem::create_directories(dir / "fus/text");
      ASSERT_EQ(f.writeFile((dir / "fus/text/fusion.txt").c_str(), 3), 1);
    }
    for (int i = 0; i < members; ++i) {
      const std::string file = std::string(names[i]) + (i == 0 ? ".umf" : "");
      EXPECT_TRUE(std::filesystem::is_regular_file(dir / ("fus/" + file))) << file;
      EXPECT_TRUE(std::filesystem::is_regular_file(dir / ("fus/text/" + file))) << file;
      // The path is relative, so this looks in the working directory, where a save that ignored
      // the fusion file's path would have put the member.
      EXPECT_FALSE(std::filesystem::exists(file)) << file << " in the current folder";
    }
    {
      FusionModel back;
      ASSERT_GT(back.getFile(path.c_str(), 3, "rb"), 0);
      float v[1] = {1.0f};
      double score = 0;
      int label = -1;
      // The result is the number of members, so it follows the loop variable.
      EXPECT_EQ(back.classifyValues(v, 1, &label, &score), members);
      const double expected = memberScore(0, 10, 1.0f) + (members == 2 ? memberScore(2, -8, 1.0f) : 0.0);
      EXPECT_NEAR(score, expected, 1e-9);
    }
    // The last member's file gone: no score, and the member is named.
    std::filesystem::remove(dir / (members == 1 ? "fus/saved_beside_one.umf" : "fus/saved_beside_two.umf"));
    // The manager is created after the removal, so it can't still hold the lost member from an
    // earlier load.
    ModelMgr mgr(path.c_str(), 2);
    float v[1] = {1.0f};
    double score = 5;
    int label = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mgr.classifyValues(v, 1, &label, &score), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(members == 1 ? "saved_beside_one" : "saved_beside_two.umf"), std::string::npos) << said;
    EXPECT_NE(said.find("is missing"), std::string::npos) << said;
    FlexVectorTable features(1, 1, 1);
    features.tupleAt(0)->id = 7;
    features.tupleAt(0)->values[0] = 1.0f;
    // The feature file itself is present and valid, which leaves the missing member as the reason
    // for the refusal below.
    ASSERT_GT(features.saveBinary((dir / "fus/color_histogram_global.bdb").c_str(), "wb", 0), 0);
    LabelTable out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mgr.classifyFeatureFile((dir / "fus").c_str(), out), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.length(), 0);
  }
}

// Rewrites the first `from` in a file's bytes to `to` (of the same length).
void patchBytes(const std::string& path, const std::string& from, const std::string& to) {
  std::string bytes = test::readFile(path);
  const size_t at = bytes.find(from);
  // A failed ASSERT leaves just this helper. The calling test carries on with the unpatched file.
  ASSERT_NE(at, std::string::npos) << from;
  // Equal lengths keep the position of everything behind the name, so the rest of the file still
  // reads as before.
  bytes.replace(at, from.size(), to);
  test::writeFile(path, bytes);
}

TEST(FusionModel, MemberNamingItsOwnFusionFileIsRefused) {
  test::ScratchFolder dir;
  FusionModel f;
  // The member has the name of the file it is about to be saved in, so loading it would open the
  // same file again.
  f.addMember("fusion.umf", nullptr);
  f.addMember("aa-aa-x", nullptr);
  const std::string path = dir / "fusion.umf";
  ASSERT_GT(f.saveFile(path.c_str(), 2, "wb"), 0);
  // A file written elsewhere may hold a path as a member's name.
  patchBytes(path, "aa-aa-x", "../../x");
  // Members are looked up while the manager is being constructed, so the capture has to start
  // before it.
  testing::internal::CaptureStderr();
  ModelMgr mgr(path.c_str(), 3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Model file " + dir.path()), std::string::npos) << err;
  EXPECT_NE(err.find("contains itself"), std::string::npos) << err;
  EXPECT_NE(err.find("Refusing fusion member file name ../../x"), std::string::npos) << err;
  auto* fusion = static_cast<FusionModel*>(mgr.model());
  ASSERT_NE(fusion, nullptr);
  // Neither member loads: the model refuses to classify, and the caller's
  // score is left as it was.
  float v[1] = {1};
  double score = 7;
  testing::internal::CaptureStderr();
  EXPECT_EQ(fusion->classifyValues(v, 1, nullptr, &score), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is missing"), std::string::npos);
  EXPECT_EQ(score, 7.0);
  // The refused name is said as written.
  ASSERT_EQ(fusion->memberCount(), 2);
  // A refused name keeps its place in the list and its spelling, so the member count stays 2 and
  // the message can quote it.
  EXPECT_STREQ(fusion->member(1).fileName, "../../x");
}

// A member name is a file beside the fusion file: a path or an empty name
// would be a member that saving never writes.
TEST(FusionModel, AddMemberRefusesANameThatIsNotAPlainFileName) {
  // Covers a subfolder, the parent folder, an empty name and a backslash, which counts as a
  // separator here on every platform.
  for (const char* name : {"sub/s1.umf", "../s1.umf", "", "a\\b"}) {
    SCOPED_TRACE(name);
    FusionModel f;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.addMember(name, member(0, 10)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Refusing fusion member file name ") + name + "\n");
    // A refusal must leave no half-added entry behind.
    EXPECT_EQ(f.memberCount(), 0);
  }
  FusionModel f;
  EXPECT_TRUE(f.addMember("s1.umf", member(0, 10)));
  EXPECT_EQ(f.memberCount(), 1);
}

// outer = {first, inner = {leaf1, leaf2}}, each in a file of its own in dir.
std::string writeNestedFusion(const test::ScratchFolder& dir) {
  auto inner = std::make_unique<FusionModel>();
  inner->params.parse("-vec 1,1");
  inner->addMember("leaf1", member(2, -8));
  inner->addMember("leaf2", member(3, 13));
  FusionModel outer;
  outer.params.parse("-vec 1,1");
  outer.addMember("first", member(0, 10));
  // The outer model takes ownership of the inner one. Saving the outer model then writes the inner
  // one and its two leaves as well.
  outer.addMember("inner.umf", std::move(inner));
  const std::string path = dir / "outer.umf";
  EXPECT_GT(outer.saveFile(path.c_str(), 3, "wb"), 0);
  return path;
}

TEST(FusionModel, ANestedFusionThatLostAMemberMakesTheWholeModelRefuse) {
  test::ScratchFolder dir;
  const std::string path = writeNestedFusion(dir);
  // The files of both levels lie side by side in one folder, not in a subfolder for the inner
  // model.
  for (const char* leaf : {"leaf1.umf", "leaf2.umf", "inner.umf", "first.umf"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / leaf)) << leaf;
  }
  FlexVectorTable features(2, 1, 1);
  for (int i = 0; i < 2; ++i) {
    features.tupleAt(i)->id = 7 + i;
    features.tupleAt(i)->values[0] = 1.0f + i;
  }
  ASSERT_GT(features.saveBinary((dir / "color_histogram_global.bdb").c_str(), "wb", 0), 0);
  // With all weights at 1 the nesting makes no difference: the result is the sum of the three k-NN
  // members, for single vectors and for files.
  const double whole = memberScore(0, 10, 1) + memberScore(2, -8, 1) + memberScore(3, 13, 1);
  {
    ModelMgr mgr(path.c_str(), 2);
    float v[1] = {1.0f};
    double score = 0;
    int label = 42;
    // The inner model counts as one member, so the answer is 2 and not 3.
    EXPECT_EQ(mgr.classifyValues(v, 1, &label, &score), 2);
    EXPECT_NEAR(score, whole, 1e-9);
    LabelTable out;
    EXPECT_EQ(mgr.classifyFeatureFile(dir.path().c_str(), out), 2);
    ASSERT_EQ(out.length(), 2);
    EXPECT_NEAR(out.scoreAt(0), whole, 1e-5);
  }
  // The lost file belongs to the inner model, two levels below the one being asked. The refusal
  // has to travel up from there.
  std::filesystem::remove(dir / "leaf2.umf");
  ModelMgr mgr(path.c_str(), 2);
  float v[1] = {1.0f};
  double score = 5;
  int label = 42;
  testing::internal::CaptureStderr();
  EXPECT_EQ(mgr.classifyValues(v, 1, &label, &score), 0);
  std::string said = testing::internal::GetCapturedStderr();
  // Messages number members from 1, so the second leaf is member 2. The inner model reports the
  // missing file first, then the outer one reports that its own member 2 did not classify.
  EXPECT_NE(said.find("Fusion model member 2 (leaf2) is missing from " + dir.path()), std::string::npos) << said;
  EXPECT_NE(said.find("Fusion model member 2 (inner.umf) did not classify in " + dir.path() +
                      ": the fusion model does not classify"),
            std::string::npos)
      << said;
  // The first member classified before the refusal: the caller's label and
  // score stay as they were.
  EXPECT_EQ(label, 42);
  EXPECT_EQ(score, 5.0);
  // The feature-file forms refuse too and leave the caller's table alone.
  LabelTable out(1);
  // The row has an id that doesn't occur in the feature file, so it shows whether the table was
  // cleared or overwritten.
  out.setEntry(0, 99, "kept", 0.5f);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mgr.classifyFeatureFile(dir.path().c_str(), out), 0);
  said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("(leaf2) is missing"), std::string::npos) << said;
  EXPECT_NE(said.find("(inner.umf) did not classify"), std::string::npos) << said;
  ASSERT_EQ(out.length(), 1);
  EXPECT_EQ(out.idAt(0), 99);
  // The thresholded form has to refuse in the same way, even though the members before the broken
  // one could have been scored.
  testing::internal::CaptureStderr();
  EXPECT_EQ(mgr.reclassifyAbove(dir.path().c_str(), LabelTable(), out, 0), 0);
  said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("(inner.umf) did not classify"), std::string::npos) << said;
  ASSERT_EQ(out.length(), 1);
  EXPECT_EQ(out.idAt(0), 99);
}

// The text form reads back what it writes, members in their own text files
// beside it, through the fusion model and through a model manager.
TEST(FusionModel, TheTextFormReadsBackWhatItWrites) {
  test::ScratchFolder dir;
  std::filesystem::create_directories(dir / "m");
  const std::string path = dir / "m/f.tmf";
  {
    FusionModel f;
    f.params.parse("-vec 1,1");
    f.addMember("one", member(0, 10));
    f.addMember("two.umf", member(2, -8));
    ASSERT_EQ(f.writeFile(path.c_str(), 3), 1);
  }
  // Both weights are 1, so one expected value would serve for a weighted and for a plain sum.
  const double expected = memberScore(0, 10, 4) + memberScore(2, -8, 4);
  FusionModel back;
  testing::internal::CaptureStderr();
  EXPECT_EQ(back.readFile(path.c_str(), 3), 1);
  // Nothing on stderr means that both member files were found and read without complaint.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(back.memberCount(), 2);
  float v[1] = {4.0f};
  double score = 0;
  int label = -1;
  EXPECT_EQ(back.classifyValues(v, 1, &label, &score), 2);
  // Looser than the 1e-9 used for the binary form, since the numbers have passed through decimal
  // text.
  EXPECT_NEAR(score, expected, 1e-6);
  testing::internal::CaptureStderr();
  // The manager is given only the path and has to recognise the text form and the class by itself.
  ModelMgr mgr(path.c_str(), 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_STREQ(mgr.className(), "FusionModel");
  v[0] = 4.0f;
  EXPECT_EQ(mgr.classifyValues(v, 1, &label, &score), 2);
  EXPECT_NEAR(score, expected, 1e-6);
}

TEST(FusionModel, MutualMembersStopAtTheNestingLimit) {
  test::ScratchFolder dir;
  for (const char* name : {"a", "b"}) {
    FusionModel f;
    // Neither file names itself. The loop a, b, a closes only over two steps, so comparing a
    // member with its direct parent would miss it.
    f.addMember(std::string(name) == "a" ? "b.umf" : "a.umf", nullptr);
    // The members are null, so just their names are stored, and b.umf can be named before it
    // exists.
    ASSERT_GT(f.saveFile((dir / (std::string(name) + ".umf")).c_str(), 2, "wb"), 0);
  }
  testing::internal::CaptureStderr();
  // Reaching the next line is part of the check, since following the names without a limit would
  // not end.
  ModelMgr mgr((dir / "a.umf").c_str(), 3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("contains itself"), std::string::npos) << err;
}

TEST(ModelLocator, AddsTheUmfEndingUnlessPresentInAnyCase) {
  test::ScratchFolder dir;
  std::unique_ptr<KNNModel> m = member(0, 1);
  ASSERT_GT(m->saveFile((dir / "face.umf").c_str(), 3, "wb"), 0);
  // Saved under the upper-case ending as well, so "face.UMF" has to be opened as written, without
  // a second ending.
  ASSERT_GT(m->saveFile((dir / "face.UMF").c_str(), 3, "wb"), 0);
  for (const char* name : {"face", "face.UMF"}) {
    SCOPED_TRACE(name);
    ModelLocator locator;
    locator.setFileName(name);
    EXPECT_EQ(locator.loadModel(dir.path().c_str(), 3), 1);
  }
  ModelLocator missing;
  // The .umf in the middle doesn't count. The name ends in .bak, so the ending is added and the
  // message shows face.umf.bak.umf.
  missing.setFileName("face.umf.bak");
  testing::internal::CaptureStderr();
  EXPECT_EQ(missing.loadModel(dir.path().c_str(), 3), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open " + dir / "face.umf.bak.umf" + "\n");
}

TEST(FusionModel, DescriptorFromMemberNames) {
  // A null descriptor marks a name that must yield nothing. The last case has a descriptor-like
  // second part but no third part, and that is not enough.
  struct Case {
    const char* name;
    const char* descriptor;
  } cases[] = {{"face-ColorHistogram_Global-knn.umf", "ColorHistogram_Global"},
               {"face.umf", nullptr},
               {"face-x-knn.umf", nullptr},
               {"face-edge_histogram_grid", nullptr}};
  for (const Case& c : cases) {
    StringTable<768> out;
    EXPECT_EQ(descriptorFromMemberName(out, 3, c.name), c.descriptor ? 1 : 0) << c.name;
    if (c.descriptor) {
      EXPECT_STREQ(out.stringAt(0), c.descriptor);
      // The number passed in is stored as the id of the entry, so a caller can tell which member
      // the name came from.
      EXPECT_EQ(out.idAt(0), 3);
    }
  }
}

}  // namespace
}  // namespace orlix

namespace orlix {
namespace {

// Descriptors by name from a map, as an image's descriptor set gives them.
class MapSource : public DescriptorSource {
 public:
  std::map<std::string, std::vector<float>> vectors;
  // Returns 0 and leaves out untouched when the name is not in the map; callers have to look at
  // the result before using the vector.
  int vectorByName(const char* name, Vector& out) const override {
    auto it = vectors.find(name);
    if (it == vectors.end()) return 0;
    out = Vector(static_cast<int>(it->second.size()), 0, it->second.data());
    return 1;
  }
};

TEST(FusionModel, ClassifiesDescriptorsByTheMembersNames) {
  test::ScratchFolder dir;
  const std::string path = writeFusion(dir);
  ModelMgr mgr(path.c_str(), 2);
  MapSource source;
  double score = 3;
  int label = -1;
  // No descriptor of the members' name: the members do not classify, and
  // neither does the fusion model.
  testing::internal::CaptureStderr();
  // The map is still empty, so no member gets a vector. The refusal leaves the score at the 3 set
  // above.
  EXPECT_EQ(mgr.classifyDescriptors(source, &label, &score), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("did not classify"), std::string::npos);
  EXPECT_EQ(score, 3.0);
  source.vectors[kFeature] = {4.0f};
  EXPECT_EQ(mgr.classifyDescriptors(source, &label, &score), 2);
  EXPECT_NEAR(score, memberScore(0, 10, 4) + memberScore(2, -8, 4), 1e-9);

  // A model held in memory keeps its members: nothing is loaded or released.
  FusionModel held;
  held.addMember("one", member(0, 10));
  held.addMember("two", member(2, -8));
  // No weights were set, and by default the second member would weigh 0. It still adds its full
  // score, because this form sums without weights.
  EXPECT_EQ(held.classifyDescriptors(source, &label, &score), 2);
  EXPECT_NEAR(score, memberScore(0, 10, 4) + memberScore(2, -8, 4), 1e-9);
  EXPECT_NE(held.member(1).model.model(), nullptr);

  std::unique_ptr<KNNModel> single = member(0, 10);
  // A lone k-NN model also answers 2, so outside a fusion the number doesn't count members.
  EXPECT_EQ(single->classifyDescriptors(source, &label, &score), 2);
  EXPECT_NEAR(score, memberScore(0, 10, 4), 1e-9);
  MapSource empty;
  EXPECT_EQ(single->classifyDescriptors(empty, &label, &score), 0);
}

TEST(FusionModel, TextFormsCutAtEveryLine) {
  test::ScratchFolder dir;
  FusionModel f;
  f.setModelDirectory(dir.path().c_str());
  f.params.parse("-vec 1,0.5 -pth 1");
  f.addMember("a.umf", nullptr);
  f.addMember("b.umf", nullptr);
  std::ostringstream text;
  f.write(text, 2);
  const std::string whole = text.str();
  size_t members = 0;
  // Each round feeds one more line of the text than the one before. The last round, when no
  // further newline is found, feeds all of it.
  for (size_t end = 0; end != std::string::npos;) {
    end = whole.find('\n', end + 1);
    std::istringstream in(whole.substr(0, end == std::string::npos ? whole.size() : end + 1));
    FusionModel back;
    back.setModelDirectory(dir.path().c_str());
    testing::internal::CaptureStderr();
    // The result isn't checked, as a cut text may or may not be readable. What matters is that
    // reading returns and adds no more than 2 members.
    back.read(in, 2);
    testing::internal::GetCapturedStderr();
    members = static_cast<size_t>(back.memberCount());
    EXPECT_LE(back.memberCount(), 2);
  }
  // Holds the count from the last round, which read the complete text, so both members must be
  // there.
  EXPECT_EQ(members, 2u);
}

}  // namespace
}  // namespace orlix
