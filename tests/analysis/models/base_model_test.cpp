/*
 * Saves models to a temporary file or a string stream, reads them into a fresh object and compares
 * the two, with exact byte counts and error texts checked on the way. The save level decides how
 * much is written, and reading back uses the level of the save. The later tests let ModelMgr make
 * a model from a class name, given directly or taken from the header of a saved file. Expected
 * errors arrive on stderr, so it is captured just before the call.
 */
#include "analysis/models/base_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "analysis/models/feature_file_classification.h"
#include "analysis/models/model_mgr.h"
#include "analysis/models/naive_bayes_model.h"
#include "analysis/models/vector_model.h"
#include "support/test_support.h"

namespace orlix {
namespace {

LabelTable twoLabels(const char* first, const char* second) {
  LabelTable t(2);
  t.setEntry(0, 0, first, 0);
  t.setEntry(1, 1, second, 0);
  return t;
}

// The temporary file starts empty, so the position after save is the number of bytes written; it
// has to be asked before fclose, which also deletes the file.
long savedSize(const BaseModel& m, int level) {
  std::FILE* f = std::tmpfile();
  m.save(f, level);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

// Level 0 writes nothing and level 1 the 48-byte header alone. Level 2 adds the common part, 716
// bytes in all with two labels; each further label would add 136.
TEST(BaseModel, BinaryLayoutByLevel) {
  VectorModel m;
  m.setLabels(twoLabels("indoor", "outdoor"));
  EXPECT_EQ(savedSize(m, 0), 0);
  EXPECT_EQ(savedSize(m, 1), 48);
  // Header, name, score, the label table (56 + 2 x 136), normalisation type 0, factors.
  EXPECT_EQ(savedSize(m, 2), 48 + 256 + 72 + 56 + 2 * 136 + 4 + 8);
  std::FILE* f = std::tmpfile();
  m.save(f, 1);
  const std::string bytes = test::streamBytes(f);
  std::fclose(f);
  // The explicit lengths keep the closing NUL in the expected strings: the magic and its NUL fill
  // bytes 0 to 15, and the class name starts at byte 16.
  EXPECT_EQ(bytes.substr(0, 16), std::string("_QOR_VCLASS_06_\0", 16));
  EXPECT_EQ(bytes.substr(16, 12), std::string("VectorModel\0", 12));
}

TEST(BaseModel, CommonPartRoundTripsInBothForms) {
  NaiveBayesModel m;
  m.setLabels(twoLabels("beach", "no beach"));
  m.setDescriptorName("color_histogram_global");
  // The compared values are short binary fractions such as 0.75, which a few decimal digits give
  // back exactly, so EXPECT_EQ works for the text form too.
  m.score()[EvaluationScore::AVERAGE_PRECISION] = 0.75f;
  const float scales[2] = {2.0f, 0.5f};
  m.setScoreScales(scales);
  FeatureNormalization norm;
  norm.setType(3);
  norm.setNorm(1.5f, 1.0f);
  m.setNormalization(norm);
  std::FILE* f = std::tmpfile();
  const int items = m.save(f, 2);
  std::rewind(f);
  NaiveBayesModel back;
  EXPECT_GT(back.get(f, 2), 10);
  EXPECT_GT(items, 10);
  std::fclose(f);
  std::stringstream text;
  m.write(text, 2);
  NaiveBayesModel fromText;
  fromText.read(text, 2);
  EXPECT_FALSE(text.fail()) << text.str();
  for (const NaiveBayesModel* b : {&back, &fromText}) {
    EXPECT_STREQ(b->descriptorName(), "color_histogram_global");
    EXPECT_STREQ(b->modelType(), "NaiveBayesModel");
    EXPECT_EQ(b->labels().length(), 2);
    EXPECT_STREQ(b->labelText(1), "no beach");
    EXPECT_EQ(b->score()[EvaluationScore::AVERAGE_PRECISION], 0.75f);
    EXPECT_EQ(b->scoreScales()[0], 2.0f);
    EXPECT_EQ(b->scoreScales()[1], 0.5f);
    EXPECT_EQ(b->normalization().type(), 3);
  }
}

// Nothing is kept from a header with another magic: get returns 0 items, and the model still has
// its own magic and an empty type name.
TEST(BaseModel, InvalidMagicLoadsNothing) {
  std::string bytes(48, '\0');
  bytes.replace(0, 15, "_QOR_VCLASS_07_");
  std::FILE* f = fmemopen(bytes.data(), bytes.size(), "r");
  VectorModel m;
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.get(f, 3), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Read invalid ModelHeader..._QOR_VCLASS_07_\n");
  EXPECT_STREQ(m.header().magic, "_QOR_VCLASS_06_");
  EXPECT_STREQ(m.modelType(), "");
  std::fclose(f);
}

TEST(BaseModel, NamesAndScaling) {
  VectorModel m;
  m.setDescriptorName(std::string(300, 'x').c_str());
  EXPECT_EQ(std::string(m.descriptorName()).size(), 255u);
  m.setDescriptorName(nullptr);
  EXPECT_STREQ(m.descriptorName(), "");
  const float scales[2] = {3.0f, 0.25f};
  m.setScoreScales(scales);
  EXPECT_EQ(m.scaleScore(2.0), 6.0);
  EXPECT_EQ(m.scaleScore(0.0), 0.0 * 0.25);
  EXPECT_EQ(m.scaleScore(-2.0), -0.5);
  setDescriptorNameFromPath(m, "/catalog/db/features/edge_histogram_grid.bdb");
  EXPECT_STREQ(m.descriptorName(), "edge_histogram_grid.bdb");
}

// A model keeps whatever descriptor name it was saved with (trainers name it
// after a feature file: a path's last part, a naive Bayes list); only a
// feature slot name becomes a feature file path.
TEST(BaseModel, AnyDescriptorNameLoadsBackOnlySlotNamesBecomePaths) {
  struct Case {
    const char* name;
    bool path;
  } cases[] = {{"color_histogram_global", true}, {"Color_Histogram_Global.bdb", true},
               {"edge_histogram_grid.tdb", false}, {"../../x", false},
               {"/etc/passwd", false},            {"color_histogram_global/..", false},
               {"a\\b", false},                   {"", false},
               {"face", false},                   {"myfeature.tdb", false},
               {"a.tdb:b.tdb:c.tdb", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A slot name is accepted in mixed case and with a .bdb ending, but not with .tdb.
    // featureFilePath must give the same answer as isDescriptorName, and an accepted path must
    // start with the catalogue folder.
    EXPECT_EQ(isDescriptorName(c.name), c.path);
    std::string path;
    EXPECT_EQ(featureFilePath("/catalog/db", c.name, path), c.path);
    if (c.path) {
      EXPECT_EQ(path.rfind("/catalog/db/", 0), 0u) << path;
    }

    NaiveBayesModel m;
    m.setDescriptorName(c.name);
    std::FILE* f = std::tmpfile();
    m.save(f, 2);
    std::rewind(f);
    NaiveBayesModel back;
    testing::internal::CaptureStderr();
    EXPECT_GT(back.get(f, 2), 0);
    std::fclose(f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(back.descriptorName(), c.name);

    if (c.name[0] == '\0') continue;  // the text form needs a name before its '#'
    std::stringstream text;
    m.write(text, 2);
    NaiveBayesModel fromText;
    fromText.read(text, 2);
    EXPECT_FALSE(text.fail()) << text.str();
    EXPECT_STREQ(fromText.descriptorName(), c.name);
  }
}

// Each proper prefix of the saved bytes must load fewer items than the whole, so a caller can tell
// a short file by the count that get returns. One prototype has a vector and the other just a
// label, which puts both shapes in the data.
TEST(BaseModel, CutAtEveryByteNeverReadsPastTheData) {
  KNNModel m;
  m.setLabels(twoLabels("a", "b"));
  m.setDescriptorName("size_vector_global");
  m.allocatePrototypes(2);
  m.prototypes[0].vector = Vector(3);
  m.prototypes[1].label = 1;
  std::FILE* f = std::tmpfile();
  const int whole = m.save(f, 3);
  const std::string bytes = test::streamBytes(f);
  std::fclose(f);
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    std::string part = bytes.substr(0, cut);
    std::FILE* g = fmemopen(part.data(), part.size(), "r");
    KNNModel back;
    testing::internal::CaptureStderr();
    EXPECT_LT(back.get(g, 3), whole) << cut;
    testing::internal::GetCapturedStderr();
    std::fclose(g);
  }
}

// Class names are matched with case: KNNModel is made, knnmodel gives null and a message. After
// that failure classifyValues returns 0 and leaves the label at 7, and parameters() is null
// although a FusionModel had been made before.
TEST(ModelMgr, CreatesTheNamedClassOnly) {
  ModelMgr mgr;
  for (const char* name : {"VectorModel", "KNNModel", "NaiveBayesModel", "RecognitionModel", "SVMModel", "FusionModel"}) {
    ASSERT_NE(mgr.createModel(name), nullptr) << name;
    EXPECT_STREQ(mgr.className(), name);
    EXPECT_STREQ(mgr.modelType(), name);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(mgr.createModel("knnmodel"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Unable to create model knnmodel\n");
  float v[2] = {1, 2};
  int label = 7;
  double score = 9;
  EXPECT_EQ(mgr.classifyValues(v, 2, &label, &score), 0);
  EXPECT_EQ(label, 7);
  EXPECT_EQ(mgr.isTrained(), 0);
  EXPECT_EQ(mgr.parameters(), nullptr);
}

TEST(ModelMgr, LoadsAFileOfAnyClassAndKeepsAnUnknownTypeName) {
  test::ScratchFolder dir;
  KNNModel m;
  m.setDescriptorName("skin_color_global");
  m.allocatePrototypes(1);
  m.prototypes[0].vector = Vector(2);
  const std::string path = dir / "m.umf";
  ASSERT_GT(m.saveFile(path.c_str(), 3, "wb"), 0);
  ModelMgr mgr(path.c_str(), 3);
  EXPECT_STREQ(mgr.className(), "KNNModel");
  EXPECT_EQ(mgr.isTrained(), 1);
  StringTable<768> names;
  mgr.descriptorNames(names);
  ASSERT_EQ(names.length(), 1);
  EXPECT_STREQ(names.stringAt(0), "skin_color_global");

  std::string bytes = test::readFile(path);
  // The class name starts at byte 16. "Unknown" and its NUL take the same 8 bytes as "KNNModel",
  // so nothing behind the name moves.
  bytes.replace(16, 8, "Unknown\0", 8);
  ASSERT_TRUE(test::writeFile(path, bytes));
  testing::internal::CaptureStderr();
  ModelMgr unknown(path.c_str(), 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Unable to create model Unknown\n");
  EXPECT_STREQ(unknown.modelType(), "Unknown");
  EXPECT_EQ(unknown.model(), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(unknown.load((dir / "missing.umf").c_str(), 3), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open " + dir / "missing.umf" + "\n");
}

}  // namespace
}  // namespace orlix
