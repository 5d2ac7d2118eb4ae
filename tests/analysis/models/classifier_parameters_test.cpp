/*
 * Feeds option strings to the parameter classes and checks the values, the printed string and what
 * is left after saving and reading back. parse changes just the options it finds, so defaults and
 * values from earlier calls remain. In the fusion tests a component string is split into bracket
 * groups, and each group becomes a TrainerMgr that holds a trainer with parameters of its own, or
 * no trainer if the name is refused.
 */
#include "analysis/models/classifier_parameters.h"

#include <gtest/gtest.h>

#include "analysis/training/trainer_mgr.h"

#include <cstdio>
#include <sstream>

namespace orlix {
namespace {

// -K sets -k, the pair "unknown 3" is skipped without disturbing the options behind it, and -aggr,
// which is not named, keeps its default 4.
TEST(ClassifierParameters, OptionNamesIgnoreCaseAndMissingValuesKeepTheOld) {
  KNNParameters p;
  p.parse("-K 7 unknown 3 -th 0.5 -dist");
  EXPECT_EQ(p.value("-k"), 7);
  EXPECT_EQ(p.threshold(), 0.5f);
  EXPECT_EQ(p.value("-dist"), 0);  // the last word has no value
  EXPECT_EQ(p.value("-aggr"), 4);
}

// NULL stands for no descriptor: it is dropped on parsing and written again when the list is
// empty, so the printed string parses back to the same list. An empty entry between two commas is
// kept.
TEST(ClassifierParameters, DescriptorListDropsNullEntries) {
  struct Case {
    const char* options;
    std::vector<std::string> list;
    const char* lead;
  } cases[] = {
      {"-desc a,NULL,b", {"a", "b"}, " -desc a,b "},
      {"-descriptor NULL", {}, " -desc NULL "},
      {"-desc a,,b", {"a", "", "b"}, " -desc a,,b "},
      {"-desc", {}, " -desc NULL "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    SVMParameters p;
    p.parse(c.options);
    EXPECT_EQ(p.descriptors(), c.list);
    EXPECT_EQ(p.toString().rfind(c.lead, 0), 0u) << p.toString();
  }
}

TEST(ClassifierParameters, ToStringListsClassifyOptionsFirstAndParsesBack) {
  KNNParameters p;
  EXPECT_EQ(p.toString(), " -desc NULL -v 1 -th 0 -n 1 -k 1 -aggr 4 -dist 0 ");
  p.parse("-k 5 -th -0.25 -desc hist");
  KNNParameters q;
  q.parse(p.toString());
  EXPECT_EQ(q.toString(), p.toString());
  EXPECT_EQ(NaiveBayesParameters().toString(), " -desc NULL -v 1 -th 0 -n 1 --nb_bins 15 --nb_smooth 0.06 --eps_prob 1e-24 ");
}

TEST(ClassifierParameters, DisplayPrintsTheValues) {
  RecognitionParameters p;
  testing::internal::CaptureStdout();
  // parse itself prints when it meets -display, so the capture has to start before it. The output
  // already shows the 2.5 set earlier in the same string.
  p.parse("-r 2.5 -display");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "RecognitionParameters, -k: 0.00 -aggr: 0.00 -dist: 0.00 -r: 2.50 \n-v: 1.00, -th: 0.00, -n: 1.00, \n");
}

TEST(ClassifierParameters, OptionValuesAloneRoundTripInTextAndBinary) {
  SVMParameters p;
  p.parse("-kernel 3 -c 12.5 -prob 1");
  std::stringstream text;
  p.writeValuesText(text);
  SVMParameters fromText;
  fromText.readValuesText(text);
  std::FILE* f = std::tmpfile();
  ASSERT_GT(p.writeValuesBinary(f), 0);
  std::rewind(f);
  SVMParameters fromBinary;
  ASSERT_GT(fromBinary.readValuesBinary(f), 0);
  std::fclose(f);
  for (const SVMParameters* q : {&fromText, &fromBinary}) {
    EXPECT_EQ(q->value("-kernel"), 3);
    EXPECT_EQ(q->value("-c"), 12.5f);
    EXPECT_EQ(q->value("-prob"), 1);
    EXPECT_EQ(q->value("-e"), 0.001f);
  }
}

// A list after -vec sets the weights in order, while a number joined to -vec picks one member:
// -vec4 on two weights grows the list to five and fills members 2 and 3 with 0. The indexes -1,
// 600 and 100000000 are ignored and do not grow it.
TEST(FusionParameters, WeightListsAndSingleWeights) {
  FusionParameters p;
  EXPECT_EQ(p.weights.length, 1);
  EXPECT_EQ(p.weight(0), 1.0f);
  p.parse("-vec 0.5,0.25");
  ASSERT_EQ(p.weights.length, 2);
  p.parse("-vec4 2");
  ASSERT_EQ(p.weights.length, 5);
  const float expected[] = {0.5f, 0.25f, 0, 0, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.weight(i), expected[i]);
  p.parse("-vec-1 3 -vec600 3 -vec100000000 3");  // outside the member range
  EXPECT_EQ(p.weights.length, 5);
  EXPECT_NE(p.toString().find("-vec 0.5,0.25,0,0,2 "), std::string::npos);
}

TEST(FusionParameters, PerMemberThresholdsAreStoredOnlyFromPthOne) {
  for (const char* pth : {"0.5", "1"}) {
    SCOPED_TRACE(pth);
    FusionParameters p;
    p.parse(std::string("-pth ") + pth + " -vec 1,2,3");
    // Both lists get the entries 1, 2, 3, so reading back shows whether they were stored: with
    // -pth 1 the offset of member 2 returns as 3, with 0.5 it is 0 and the thresholds have their
    // default length 1.
    p.thresholds = p.weights;
    p.offsets = p.weights;
    std::FILE* f = std::tmpfile();
    const int items = p.save(f);
    const long size = std::ftell(f);
    const bool stored = std::string(pth) == "1";
    // weights (8 + 12), classify values (8 + 12), the 12 options (8 + 48).
    EXPECT_EQ(size, 20 + 20 + 56 + (stored ? 40 : 0));
    std::rewind(f);
    FusionParameters q;
    EXPECT_EQ(q.get(f), items);
    EXPECT_EQ(q.weights.length, 3);
    EXPECT_EQ(q.thresholds.length, stored ? 3 : 1);
    EXPECT_EQ(q.value("-pth"), std::stof(pth));
    std::fclose(f);

    std::stringstream text;
    p.write(text);
    FusionParameters r;
    r.read(text);
    EXPECT_EQ(r.weights.length, 3);
    EXPECT_EQ(r.memberOffset(2), stored ? 3.0f : 0.0f);
  }
}

// Each top-level bracket group becomes a member trainer with its options;
// toString lists the members' descriptions.
TEST(FusionParameters, ComponentsBecomeMemberTrainers) {
  FusionParameters p;
  // Just the outer brackets split the string: "(inner)" stays within the SVM group, and the blanks
  // and the tab around the groups are skipped. The return value counts the groups whose trainer
  // could not be made.
  EXPECT_EQ(p.setComponents(" (KNN -k 5) ( SVM -c 10 (inner) )\t"), 0);
  ASSERT_EQ(p.components().size(), 2u);
  // These references lead into the members of p, so they may be used only until p.clear().
  const TrainerMgr& knn = *p.components()[0];
  const TrainerMgr& svm = *p.components()[1];
  ASSERT_NE(knn.trainer(), nullptr);
  ASSERT_NE(svm.trainer(), nullptr);
  EXPECT_STREQ(knn.trainer()->name(), "KNN");
  EXPECT_FLOAT_EQ(knn.parameters()->value("-k"), 5.0f);
  EXPECT_STREQ(svm.trainer()->name(), "SVM");
  EXPECT_FLOAT_EQ(svm.parameters()->value("-c"), 10.0f);
  EXPECT_NE(p.toString().find(" :  (" + knn.describe() + ")  (" + svm.describe() + ") "), std::string::npos)
      << p.toString();
  EXPECT_NE(knn.describe().find("-k 5 "), std::string::npos) << knn.describe();

  // A copy has trainers of its own with the same options.
  FusionParameters copy(p);
  ASSERT_EQ(copy.components().size(), 2u);
  EXPECT_NE(copy.components()[0].get(), p.components()[0].get());
  EXPECT_EQ(copy.toString(), p.toString());
  copy.components()[1]->parameters()->setValue("-c", 3.0f);
  EXPECT_FLOAT_EQ(svm.parameters()->value("-c"), 10.0f);

  p.clear();
  EXPECT_TRUE(p.components().empty());
  EXPECT_EQ(p.toString().find(" : "), std::string::npos);
}

// A component whose trainer cannot be made is reported and counted; it
// stays a member (so later members keep their weights) but is not listed.
TEST(FusionParameters, BadTrainerNameInAComponentIsReported) {
  // Fusion is refused as a member of a fusion. Small letters are accepted in knn and svm, so
  // trainer names ignore case, unlike the model class names of ModelMgr.
  struct Case {
    const char* components;
    int bad;
    const char* message;
    size_t members;
  } cases[] = {
      {"(Fusion -k 3) (KNN -k 2)", 1, "Cannot created trainer with name Fusion\n", 2},
      {"(knn) (svm)", 0, "", 2},
      {"(Forest) (Jungle)", 2, "Cannot created trainer with name Forest\nCannot created trainer with name Jungle\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.components);
    FusionParameters p;
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.setComponents(c.components), c.bad);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    ASSERT_EQ(p.components().size(), c.members);
    int listed = 0;
    // A failed member has a null trainer but still counts in size(): in the first case 2 members
    // less 1 bad leaves 1 listed.
    for (const auto& member : p.components()) listed += member->trainer() != nullptr ? 1 : 0;
    EXPECT_EQ(listed, static_cast<int>(c.members) - c.bad);
  }
  FusionParameters p;
  testing::internal::CaptureStderr();
  p.setComponents("(Fusion -k 3) (KNN -k 2)");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.toString().find("Fusion"), std::string::npos) << p.toString();
  EXPECT_NE(p.toString().find(" :  ( KNN"), std::string::npos) << p.toString();
  // createTrainer counts the same way: an unknown name is one trainer not made.
  TrainerMgr mgr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(mgr.createTrainer("Fusion", "", ""), 1);
  EXPECT_EQ(mgr.createTrainer("KNN", "-k 3", ""), 0);
  testing::internal::GetCapturedStderr();
}

// The colon ends the options and starts the component text. The options come back with a blank at
// their end, although in the input the colon follows the 2 directly.
TEST(FusionParameters, ComponentSpecParts) {
  std::string name, options, component;
  ASSERT_TRUE(parseComponentSpec("  (SVM -c 10 -w 2: -desc x)", name, options, component));
  EXPECT_EQ(name, "SVM");
  EXPECT_EQ(options, "-c 10 -w 2 ");
  EXPECT_EQ(component, "-desc x");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(parseComponentSpec("(KNN -k 5", name, options, component));
  EXPECT_FALSE(parseComponentSpec("   ", name, options, component));
  // Neither message ends in a newline, so the two failures appear joined, in the order of the
  // calls.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "The brackets do not match!No model string found!");
}

}  // namespace
}  // namespace orlix
