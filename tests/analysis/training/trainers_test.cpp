/*
 * Trains KNN, naive Bayes, SVM and Recognition models on small synthetic data and checks what they
 * learn, store and refuse. In most tests twoClusters makes the labelled data from fixed seeds, a
 * trainer or a TrainerMgr turns it into a model, and scoreOf reduces a classification to one
 * number whose sign names the class. Some tests save a model, load it through ModelMgr and compare
 * the scores; others read parameters, bins or prototypes straight from the trained model. Messages
 * on stderr are captured and compared with the expected text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/models/model_mgr.h"
#include "analysis/models/naive_bayes_model.h"
#include "analysis/models/svm_model.h"
#include "analysis/models/vector_model.h"
#include "analysis/training/knn_trainer.h"
#include "analysis/training/naive_bayes_trainer.h"
#include "analysis/training/svm_trainer.h"
#include "analysis/training/trainer_mgr.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// n rows of dim values around centre (spread 0.3), ids from firstId.
FlexVectorTable cluster(int n, int dim, float centre, int firstId, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.3f, 0.3f);
  FlexVectorTable t(n, 1, dim);
  for (int i = 0; i < n; ++i) {
    t.setIdAt(i, firstId + i);
    // Dimension 0 gets the centre twice, which widens the gap between clusters there. With the
    // centres of twoClusters, 1.0 and 0.2, it lies in 1.7 to 2.3 against 0.1 to 0.7; the other
    // dimensions lie in 0.7 to 1.3 against -0.1 to 0.5. The two classes therefore never overlap in
    // any dimension.
    for (int k = 0; k < dim; ++k) t.tupleAt(i)->values[k] = centre + u(rng) + (k == 0 ? centre : 0.0f);
  }
  return t;
}

// Positive ids start at 0 and negative ids at 1000, so an id tells the class as long as there are
// at most 1000 positives. The tables are assigned directly, which is why updateCount has to follow
// before the data is used.
TrainingData twoClusters(int positives, int negatives, int dim = 4) {
  TrainingData d;
  d.setPositiveLabel("beach");
  d.setNegativeLabel("other");
  d.positives = cluster(positives, dim, 1.0f, 0, 1);
  d.negatives = cluster(negatives, dim, 0.2f, 1000, 2);
  d.updateCount();
  return d;
}

// Label 0 is the positive class and label 1 the negative one. The score is negated for label 1, so
// a confident negative comes out well below 0. The check inside is an EXPECT because ASSERT macros
// need a function that returns void.
double scoreOf(BaseModel& m, const FlexVectorTuple& row) {
  int label = -1;
  double score = 0;
  EXPECT_NE(m.classifyTuple(row, &label, &score), 0);
  return label == 1 ? -score : score;
}

// Every trainer separates two clusters: the positives score above 0.
TEST(Trainers, EachFamilyLearnsTwoClusters) {
  const TrainingData d = twoClusters(20, 30);
  for (const char* name : {"KNN", "NaiveBayes", "SVM", "Recognition"}) {
    SCOPED_TRACE(name);
    TrainerMgr mgr;
    const std::string family = name;
    mgr.createTrainer(name, family == "NaiveBayes" ? "-n 0" : family == "Recognition" ? "-k 1" : "", "");
    mgr.setSeed(3);
    ASSERT_EQ(mgr.train(d, "color_histogram_global"), 1);
    BaseModel* m = mgr.model();
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->descriptorName(), "color_histogram_global");
    EXPECT_STREQ(m->labelText(0), "beach");
    EXPECT_STREQ(m->labelText(1), "other");
    int right = 0;
    for (int i = 0; i < d.positives.length(); ++i) right += scoreOf(*m, *d.positives.tupleAt(i)) > 0 ? 1 : 0;
    // Recognition is judged on the 20 positives alone and needs 18 right. The other families are
    // judged on all 50 rows and need 45, so 90 percent is asked in both cases.
    if (family != "Recognition") {
      for (int i = 0; i < d.negatives.length(); ++i) right += scoreOf(*m, *d.negatives.tupleAt(i)) < 0 ? 1 : 0;
      EXPECT_GE(right, 45);
    } else {
      EXPECT_GE(right, 18);
    }
  }
}

TEST(Trainers, NamesAnyCaseAndUnknownNames) {
  struct Case {
    const char* name;
    const char* made;
  } cases[] = {{"svm", "SVM"}, {"NAIVEBAYES", "NaiveBayes"}, {"knn", "KNN"}, {"recognition", "Recognition"}};
  for (const Case& c : cases) {
    TrainerMgr mgr;
    mgr.createTrainer(c.name, "", "");
    ASSERT_TRUE(mgr.trainer());
    EXPECT_STREQ(mgr.trainer()->name(), c.made);
    // rfind with position 0 can match only at the start, so this tests that the description begins
    // with a space and the trainer's name.
    EXPECT_EQ(mgr.describe().rfind(std::string(" ") + c.made, 0), 0u) << mgr.describe();
  }
  TrainerMgr mgr;
  testing::internal::CaptureStderr();
  mgr.createTrainer("Fusion", "", "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot created trainer with name Fusion\n");
  EXPECT_FALSE(mgr.trainer());
  // Without a trainer the manager stays usable: train gives 0, describe an empty string and
  // parameters null. createFromSpec then fills the same manager from one string, the name first
  // and the options after it.
  EXPECT_EQ(mgr.train(twoClusters(3, 3), "x"), 0);
  EXPECT_EQ(mgr.describe(), "");
  EXPECT_EQ(mgr.parameters(), nullptr);
  mgr.createFromSpec("SVM -c 7");
  ASSERT_TRUE(mgr.parameters());
  EXPECT_FLOAT_EQ(mgr.parameters()->value("-c"), 7.0f);
}

// Bad training sets through each trainer, with the data-check messages.
TEST(Trainers, BadTrainingData) {
  TrainingData empty;
  TrainingData oneClass = twoClusters(5, 0);
  oneClass.negatives = FlexVectorTable();
  // The count has to follow the emptied table; it is 5 here, all positives. Recognition accepts
  // such a set, while the other three trainers refuse it.
  oneClass.updateCount();
  struct Case {
    const char* trainer;
    const TrainingData* data;
    int result;
    const char* message;
  } cases[] = {
      {"SVM", &empty, 0, "Error: Problems with training data in SVM!\n"},
      {"SVM", &oneClass, 0, "Error: Problems with training data in SVM!\n"},
      {"KNN", &oneClass, 0, "Error: Problems with training data in KNN! \n"},
      {"NaiveBayes", &oneClass, 0, "Error: Problems with training data in NaiveBayes! \n"},
      {"Recognition", &oneClass, 1, ""},
      {"Recognition", &empty, 0, "Error: Problems with training data in Recognition!\n"},
  };
  // The messages are compared exactly, and those of KNN and NaiveBayes have a space before the
  // line break that those of SVM and Recognition lack.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trainer);
    TrainerMgr mgr;
    mgr.createTrainer(c.trainer, "", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(mgr.train(*c.data, "f"), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(SVMTrainer, BadFeatureValuesAreRefusedWithTheirMessage) {
  struct Case {
    const char* what;
    const char* options;
    float value;
    const char* message;
  } cases[] = {
      {"NaN", "-n 0", NAN, "SVM Problem Error: a feature value is not a finite number\n"},
      {"infinite", "-n 0", INFINITY, "SVM Problem Error: a feature value is not a finite number\n"},
      {"negative with chi2", "-n 0 -kernel 3", -0.5f, "SVM Problem Error: negative features for chi2 kernel\n"},
      {"C of 0", "-n 0 -c 0", 0.5f, "SVM Parameter Error: C <= 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrainingData d = twoClusters(6, 6);
    // One altered value in one negative row has to stop the whole training. The ordinary negatives
    // range from -0.1 to 0.5, so -0.5 makes sure of a negative value for chi2 whatever the seed
    // draws. In the last case 0.5 is harmless and the refusal comes from C.
    d.negatives.tupleAt(2)->values[1] = c.value;
    SVMTrainer t;
    t.parseParameters(c.options);
    testing::internal::CaptureStderr();
    EXPECT_EQ(t.train(d, "f"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

// A negative kernel parameter asks for gamma = |value| / mean squared
// distance of all pairs; with no spread at all the magnitude is kept.
TEST(SVMTrainer, NegativeGammaScalesByTheMeanPairDistance) {
  TrainingData d = twoClusters(8, 9);
  SVMTrainer t;
  t.parseParameters("-n 0 -kernel 2 -kernelparam -1");
  ASSERT_EQ(t.train(d, "f"), 1);
  // The expected mean is computed from the same unchanged tables. With the parameter -1 gamma has
  // to be 1 / m, so m must be above 0 for the check below to mean anything.
  const float m = meanTrainingDistance(d.positives, d.negatives, 0);
  ASSERT_GT(m, 0);
  const auto* model = static_cast<const SVMModel*>(t.model());
  EXPECT_DOUBLE_EQ(model->machine->param.gamma, 1.0 / m);

  TrainingData flat = twoClusters(3, 3, 2);
  for (FlexVectorTable* table : {&flat.positives, &flat.negatives}) {
    // Every row of both classes becomes (1, 1), so all pair distances are 0 and dividing by their
    // mean is impossible. The parameter -2 then gives gamma 2.
    for (int i = 0; i < table->length(); ++i) table->tupleAt(i)->values[0] = table->tupleAt(i)->values[1] = 1;
  }
  SVMTrainer f;
  f.parseParameters("-n 0 -kernel 2 -kernelparam -2");
  ASSERT_EQ(f.train(flat, "f"), 1);
  EXPECT_DOUBLE_EQ(static_cast<const SVMModel*>(f.model())->machine->param.gamma, 2.0);
}

// The saved model file opens with ModelMgr and scores as the trained one;
// a released model stays valid when its trainer trains again.
TEST(SVMTrainer, SavedAndReleasedModels) {
  test::ScratchFolder dir;
  const TrainingData d = twoClusters(15, 20);
  SVMTrainer t;
  t.parseParameters("-kernel 2 -kernelparam -1 -c 10");
  const std::string file = dir / "beach.umf";
  ASSERT_EQ(t.trainAndSave(d, "color_histogram_global", file.c_str(), 0), 1);
  ModelMgr loaded(file.c_str(), 3);
  ASSERT_TRUE(loaded.model());
  EXPECT_STREQ(loaded.className(), "SVMModel");
  EXPECT_STREQ(loaded.descriptorName(), "color_histogram_global");
  // Keeps the scores of the first training; the released model is compared with them at the end,
  // after its trainer has moved on.
  std::vector<double> before;
  for (int i = 0; i < d.negatives.length(); ++i) {
    before.push_back(scoreOf(*t.model(), *d.negatives.tupleAt(i)));
    EXPECT_NEAR(scoreOf(loaded, *d.negatives.tupleAt(i)), before.back(), 1e-9);
  }
  // A model file that cannot be written fails the run.
  testing::internal::CaptureStderr();
  // The folder "missing" is not there, so the file cannot be opened. The training itself has
  // nothing wrong with it, yet the call gives 0.
  EXPECT_EQ(t.trainAndSave(d, "color_histogram_global", (dir / "missing/beach.umf").c_str(), 0), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open"), std::string::npos);
  ASSERT_EQ(t.train(d, "color_histogram_global"), 1);
  // Ownership passes to the caller, and the trainer is left with no model.
  std::unique_ptr<BaseModel> released = t.releaseModel();
  ASSERT_TRUE(released);
  EXPECT_EQ(t.model(), nullptr);
  ASSERT_EQ(t.train(twoClusters(4, 5), "other"), 1);  // replaces the trainer's vectors
  t.clear();
  for (int i = 0; i < d.negatives.length(); ++i) {
    // The comparison is exact, without a tolerance: training again on the same data has to repeat
    // the first scores bit for bit, and neither the later training nor clear may touch what the
    // released model reads. A model that still pointed into the trainer's vectors would fail here.
    EXPECT_EQ(scoreOf(*released, *d.negatives.tupleAt(i)), before[static_cast<size_t>(i)]);
  }
}

// A model trained on a feature file named by a path, or on a naive Bayes
// list of files, is saved under that name and loads back trained: the
// manager scores as the trainer's model did.
TEST(Trainers, ModelsNamedAfterFeatureFilesLoadBack) {
  test::ScratchFolder dir;
  const TrainingData d = twoClusters(12, 15, 3);
  struct Case {
    const char* trainer;
    const char* options;
    const char* featureFile;
    const char* descriptor;
  } cases[] = {
      {"KNN", "-k 3", "/data/features/myfeature.tdb", "myfeature.tdb"},
      {"SVM", "-c 10", "/data/features/myfeature.tdb", "myfeature.tdb"},
      {"NaiveBayes", "-n 0", "a.tdb:b.tdb:c.tdb", "a.tdb:b.tdb:c.tdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trainer);
    TrainerMgr t;
    t.createTrainer(c.trainer, c.options, "");
    const std::string file = dir / (std::string(c.trainer) + ".umf");
    ASSERT_EQ(t.trainAndSave(d, c.featureFile, file.c_str(), 0), 1);
    // Loading has to be silent as well as successful, so a warning about the unusual descriptor
    // name would fail the test.
    testing::internal::CaptureStderr();
    ModelMgr loaded(file.c_str(), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(loaded.model());
    EXPECT_EQ(loaded.isTrained(), 1);
    // A path is cut down to its last part, "/data/features/myfeature.tdb" to "myfeature.tdb",
    // while the list with colons has no slash and is kept whole.
    EXPECT_STREQ(loaded.descriptorName(), c.descriptor);
    for (int i = 0; i < d.negatives.length(); ++i) {
      EXPECT_NEAR(scoreOf(loaded, *d.negatives.tupleAt(i)), scoreOf(*t.model(), *d.negatives.tupleAt(i)), 1e-9);
    }
    if (std::string(c.trainer) == "NaiveBayes") {
      const auto& nb = *static_cast<const NaiveBayesModel*>(loaded.model());
      // The three listed files match the three dimensions of the data, and each name loses its
      // extension, so "c.tdb" becomes "c".
      ASSERT_EQ(nb.names.length(), 3);
      EXPECT_STREQ(nb.names.tupleAt(2)->text, "c");
    }
    // Such a name never becomes a path of the catalog's feature folder.
    LabelTable out;
    int progress = -1;
    const int cancel = 0;
    std::ostringstream log;
    EXPECT_EQ(loaded.classifyFeatureFileTracked(dir.path().c_str(), out, &progress, &cancel, nullptr, log), 0);
    EXPECT_EQ(log.str().rfind("CANNOT READ ", 0), 0u) << log.str();
  }
}

TEST(SVMTrainer, ProbabilityFittingRepeatsWithAFixedSeed) {
  const TrainingData d = twoClusters(20, 20);
  std::vector<double> probA;
  for (int run = 0; run < 2; ++run) {
    // A new trainer for each run carries no state over, so equal results can come only from the
    // seed. Two classes form a single pair, hence one probA value, and it has to repeat exactly.
    SVMTrainer t;
    t.parseParameters("-prob 1");
    t.setSeed(99);
    ASSERT_EQ(t.train(d, "f"), 1);
    const svm_model& m = *static_cast<const SVMModel*>(t.model())->machine;
    ASSERT_EQ(m.probA.size(), 1u);
    probA.push_back(m.probA[0]);
  }
  EXPECT_EQ(probA[0], probA[1]);
}

TEST(NaiveBayesTrainer, BinsEdgesNamesAndRefusals) {
  TrainingData d;
  d.positives = FlexVectorTable(2, 1, 3);
  d.negatives = FlexVectorTable(2, 1, 3);
  // Bin edges for 4 bins: log(1/3), 0, log(3). Value 0 (an edge) goes up.
  const float pos[2][3] = {{0.0f, 5.0f, -70000.0f}, {0.1f, 5.0f, 70000.0f}};
  const float neg[2][3] = {{-5.0f, -5.0f, 0.0f}, {-0.1f, -5.0f, 0.0f}};
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 3; ++k) {
      d.positives.tupleAt(i)->values[k] = pos[i][k];
      d.negatives.tupleAt(i)->values[k] = neg[i][k];
    }
  }
  d.updateCount();
  NaiveBayesTrainer t;
  t.parseParameters("-n 0 --nb_bins 4 --nb_smooth 0");
  // Names are split at the colons and cut at the first dot, so "b.tdb.old" becomes "b".
  ASSERT_EQ(t.train(d, "a.tdb:b.tdb.old"), 1);
  const auto& m = *static_cast<const NaiveBayesModel*>(t.model());
  EXPECT_EQ(m.binCount, 4);
  EXPECT_EQ(m.dimensionCount, 3);
  EXPECT_FLOAT_EQ(m.classPrior, 0.5f);
  EXPECT_FLOAT_EQ(m.boundaries.tupleAt(0)->values[1], 0.0f);
  // Edge i is log(p / (1 - p)) with p = (i + 1) / 4: p = 0.25 gives log(1/3), about -1.1, and p =
  // 0.5 gives 0.
  EXPECT_FLOAT_EQ(m.boundaries.tupleAt(0)->values[0], std::log(0.25f / 0.75f));
  // Dimension 0: both positives in bin 2; negatives in bins 0 and 1.
  const float* s0 = m.scores.tupleAt(0)->values;
  // A bin's score is above 0 where the positives prevail and below 0 where the negatives do.
  // Values 0 and 0.1 lie between 0 and 1.1, in bin 2; -5 lies in bin 0 and -0.1 in bin 1.
  EXPECT_GT(s0[2], 0);
  EXPECT_LT(s0[0], 0);
  EXPECT_LT(s0[1], 0);
  // Dimension 2: the positives fall into no bin, the negatives into bin 2.
  EXPECT_LT(m.scores.tupleAt(2)->values[2], 0);
  EXPECT_STREQ(m.names.tupleAt(0)->text, "a");
  EXPECT_STREQ(m.names.tupleAt(1)->text, "b");
  EXPECT_STREQ(m.names.tupleAt(2)->text, "");  // fewer names than dimensions

  struct Case {
    const char* options;
    const char* message;
  } refusals[] = {{"--eps_prob 0", "Error: --eps_prob must be above 0\n"},
                  {"--nb_bins 0", "Error: naive Bayes needs at least 1 bin, not 0\n"}};
  for (const Case& c : refusals) {
    NaiveBayesTrainer r;
    r.parseParameters(c.options);
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.train(d, "x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(KNNTrainer, PrototypesInTableOrderWithFlagsAndLabels) {
  const TrainingData d = twoClusters(2, 3);
  KNNTrainer t;
  t.parseParameters("-n 0");
  ASSERT_EQ(t.train(d, "f"), 1);
  const auto& m = *static_cast<const KNNModel*>(t.model());
  // Prototypes 0 and 1 are the positives and 2 to 4 the negatives, each class in the order of its
  // table. Flag and label run opposite ways: a positive has flag 1 and label 0, a negative flag 0
  // and label 1.
  ASSERT_EQ(m.prototypes.size(), 5u);
  EXPECT_EQ(m.prototypes[0].flag, 1);
  EXPECT_EQ(m.prototypes[0].label, 0);
  EXPECT_EQ(m.prototypes[2].flag, 0);
  EXPECT_EQ(m.prototypes[2].label, 1);
  EXPECT_EQ(m.prototypes[2].vector.id, 1000);
  EXPECT_EQ(m.prototypes[4].vector.length, 4);
  EXPECT_FLOAT_EQ(m.prototypes[1].vector.values[2], d.positives.tupleAt(1)->values[2]);
}

}  // namespace
}  // namespace orlix
