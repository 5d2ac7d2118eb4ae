/*
 * Runs SVMModel on a one-vector linear machine whose decision values can be worked out by hand.
 * The machine is put straight into the model, after which classification returns the decision
 * value less the threshold. Cases that must be refused or shortened follow: no machine, three
 * classes, too many dimensions. The last test saves the model and loads it through ModelMgr, which
 * has to give the same decision value.
 */
#include "analysis/models/svm_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "analysis/models/model_mgr.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// A linear machine whose decision value is 0.5 x0 - rho.
std::unique_ptr<svm_model> linearMachine(double rho) {
  auto m = std::make_unique<svm_model>();
  m->param.kernel_type = LINEAR;
  m->nr_class = 2;
  m->total_sv = 1;
  m->label = {1, -1};
  m->nr_sv = {1, 0};
  m->rho = {rho};
  m->sv_coef = {{0.5}};
  m->sv_values = {1.0};
  // SV points into sv_values, so that vector must be filled first and not reallocated afterwards.
  // Moving the unique_ptr does not disturb the pointer.
  m->SV = {{1, m->sv_values.data()}};
  m->free_sv = 1;
  return m;
}

TEST(SVMModel, DecisionValueLessThreshold) {
  SVMModel m;
  int label = 5;
  double score = 5;
  float v[1] = {0.4f};
  EXPECT_EQ(m.classifyValues(v, 1, &label, &score), 0);  // untrained
  EXPECT_EQ(label, 5);
  m.machine = linearMachine(0.0);
  m.params.setThreshold(0.5f);
  EXPECT_EQ(m.classifyValues(v, 1, &label, &score), 1);
  EXPECT_EQ(label, 0);
  // 0.5 x 0.4 - 0 gives 0.2, less the threshold 0.5 is -0.3. The tolerance is there because 0.4f
  // is not exactly 0.4.
  EXPECT_NEAR(score, 0.2 - 0.5, 1e-7);
  // Only the two-class form is answered here; with three classes the call returns 0, as it does
  // without a machine.
  m.machine->nr_class = 3;
  EXPECT_EQ(m.classifyValues(v, 1, &label, &score), 0);
}

TEST(SVMModel, OverLongVectorsAreCut) {
  SVMModel m;
  m.machine = linearMachine(0.0);
  // One value more than the limit of 19200. The support vector holds a single value, so the score
  // stays 0.5 x 1 whatever the length.
  std::vector<float> v(19201, 1.0f);
  double score = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.classifyValues(v.data(), 19201, nullptr, &score), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Vector dimensionality of 19201 is too large, limiting to first 19200 dimensions\n");
  EXPECT_EQ(score, 0.5);
}

TEST(SVMModel, MachineTextInsideTheModelFile) {
  test::ScratchFolder dir;
  SVMModel m;
  m.machine = linearMachine(-0.25);
  m.setDescriptorName("tamura_texture_global");
  const std::string path = dir / "svm.umf";
  ASSERT_GT(m.saveFile(path.c_str(), 3, "wb"), 0);
  EXPECT_NE(test::readFile(path).find("svm_type c_svc\nkernel_type linear\n"), std::string::npos);
  ModelMgr mgr(path.c_str(), 3);
  ASSERT_EQ(mgr.isTrained(), 1);
  float v[1] = {1.0f};
  double score = 0;
  int label = -1;
  mgr.classifyValues(v, 1, &label, &score);
  // rho is -0.25, so the value is 0.5 x 1 + 0.25 = 0.75, exact in binary and therefore compared
  // without tolerance.
  EXPECT_EQ(score, 0.75);
  // The same file read at level 2 yields an untrained model, since the machine is taken in at
  // level 3 only.
  ModelMgr level2(path.c_str(), 2);
  EXPECT_EQ(level2.isTrained(), 0);
  std::stringstream text;
  testing::internal::CaptureStderr();
  m.write(text, 3);
  m.read(text, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot yet write SVM model, use save()\nCannot yet read SVM model, use get()\n");
}

}  // namespace
}  // namespace orlix
