/*
 * Checks the support vector machine code: its kernels, its predictions, its model text and its
 * agreement with a Python peer. Models mostly come from test::randomModel with fixed seeds, and
 * loadText reads model text back while collecting what the loader prints to stderr. The raw values
 * from decisions are what the round-trip and peer tests compare. The peer tests write model and
 * queries to a scratch folder, run a script on them and read its output back. Nodes only point at
 * their values, so the vector behind a node must outlive it.
 */
#include "analysis/svm/svm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "analysis/svm/svm_test_models.h"

namespace orlix {
namespace {

// The node borrows the storage of v. A temporary vector passed here is gone at the end of the full
// expression, so a node that is kept needs a named vector.
svm_node node(const std::vector<double>& v) { return {static_cast<int32_t>(v.size()), v.data()}; }

std::unique_ptr<svm_model> loadText(const std::string& text, std::string* errors = nullptr) {
  // The stream is opened for reading only, so the const_cast never leads to a write into the
  // string. fmemopen may refuse a size of 0, and an empty temporary file then stands in for the
  // empty text.
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (text.empty()) f = std::tmpfile();
  testing::internal::CaptureStderr();
  std::unique_ptr<svm_model> m = svm_load_model(f);
  const std::string err = testing::internal::GetCapturedStderr();
  if (errors) *errors = err;
  std::fclose(f);
  return m;
}

std::vector<double> decisions(const svm_model& m, const svm_node& x) {
  // The buffer is sized by the model: one value per pair of classes, so 3 classes give 3 values,
  // and a single value for one-class and regression machines.
  std::vector<double> dec(static_cast<size_t>(svm_decision_count(&m)));
  svm_predict_values(&m, &x, dec.data());
  return dec;
}

// ---- Kernels ----

TEST(SvmKernel, ChiSquareAddsTailsAsTheyAreAndSkipsZeroSums) {
  svm_parameter p;
  p.kernel_type = CHI2;
  p.gamma = 0.5;
  const std::vector<double> a{0, 2, 1}, b{0, 0, 3, 4, 5};
  // (2-0)^2/2 + (1-3)^2/4 + 4 + 5; the pair 0,0 adds nothing.
  EXPECT_DOUBLE_EQ(svmChiSquareDistance(node(a), node(b)), 2.0 + 1.0 + 9.0);
  EXPECT_DOUBLE_EQ(Kernel::k_function(node(a), node(b), p), std::exp(-0.5 * 12.0));
  // Common values all 0: the longer vector's tail alone.
  const std::vector<double> zeros{0, 0}, tail{0, 0, 1.5, 2.5};
  EXPECT_DOUBLE_EQ(Kernel::k_function(node(zeros), node(tail), p), std::exp(-0.5 * 4.0));
  // Equal up to trailing zeros: kernel value 1.
  const std::vector<double> c{1, 2, 0, 0}, d{1, 2};
  // The tail of c holds only zeros, so it adds nothing: the distance is 0 and exp(0) is 1.
  EXPECT_DOUBLE_EQ(Kernel::k_function(node(c), node(d), p), 1.0);
}

// Values missing from the shorter vector count as 0. For x and y the linear kernel gives 0.5 - 2 =
// -1.5, the polynomial (0.25 * -1.5 + 1)^3 = 0.625^3, and the squared distance is 0.25 + 9 + 9,
// where the last 9 is the unmatched 3 of x. The unknown kernel type 7 gives 0.
TEST(SvmKernel, TheFiveKernelsOnVectorsOfDifferentLengths) {
  const std::vector<double> x{1, 2, 3}, y{0.5, -1};
  struct Case {
    int type;
    double expected;
  } cases[] = {
      {LINEAR, 0.5 - 2},
      {POLY, std::pow(0.25 * (0.5 - 2) + 1.0, 3)},
      {RBF, std::exp(-0.25 * (0.25 + 9 + 9))},
      {PRECOMPUTED, 3},  // column (int) y[0] = 0 of x ... see below
      {7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    svm_parameter p;
    p.kernel_type = c.type;
    p.gamma = 0.25;
    p.coef0 = 1.0;
    p.degree = 3;
    const std::vector<double> column{2.9};  // truncates to column 2
    // A precomputed kernel reads its first argument as a row of kernel values and its second as a
    // column number, so the result is x[2] = 3.
    const svm_node other = c.type == PRECOMPUTED ? node(column) : node(y);
    EXPECT_DOUBLE_EQ(Kernel::k_function(node(x), other, p), c.expected);
  }
  svm_parameter p;
  // A power of 0 gives 1 whatever the product of the vectors is.
  p.degree = 0;
  p.kernel_type = POLY;
  EXPECT_EQ(Kernel::k_function(node(x), node(y), p), 1.0);
}

TEST(SvmKernel, PrecomputedColumnOutsideTheRowGivesZero) {
  svm_parameter p;
  p.kernel_type = PRECOMPUTED;
  const std::vector<double> row{7, 0.5, 0.25};
  // The row has the columns 0 to 2, so 3 is the first one past its end. The values 1e300, NaN and
  // infinity have no int counterpart, and converting them is undefined in C++, so the range has to
  // be tested on the double.
  for (double column : {3.0, -1.0, 1e300, double(NAN), double(INFINITY)}) {
    SCOPED_TRACE(column);
    const std::vector<double> sv{column};
    EXPECT_EQ(Kernel::k_function(node(row), node(sv), p), 0.0);
  }
  const std::vector<double> sv{2};
  EXPECT_EQ(Kernel::k_function(node(row), node(sv), p), 0.25);
}

// ---- Prediction ----

TEST(SvmPredict, TwoClassesPredictTheFirstLabelExactlyAboveZero) {
  svm_model m = test::randomModel(C_SVC, RBF, {3, 2}, 6, 11);
  // Labels other than 1 and -1 show that the stored label is returned, not the sign of the
  // decision value. A value of exactly 0 belongs to the second label.
  m.label = {4, 9};
  const test::QuerySet q = test::randomQueries(40, 6, 12);
  for (const svm_node& x : q.nodes()) {
    double dec = 0;
    const double label = svm_predict_values(&m, &x, &dec);
    EXPECT_EQ(label, dec > 0 ? 4 : 9);
    EXPECT_EQ(svm_predict(&m, &x), label);
  }
}

TEST(SvmPredict, ThreeEqualVotesPredictTheFirstLabel) {
  // One support vector per class, linear kernel on the zero vector: every
  // pairwise value is -rho. rho (-1, 1, -1): pair (0,1) votes 0, (0,2) votes
  // 2, (1,2) votes 1.
  svm_model m = test::randomModel(C_SVC, LINEAR, {1, 1, 1}, 3, 5);
  m.rho = {-1, 1, -1};
  // The labels descend, so the expected 30 shows that a tie goes to the class that comes first in
  // the model; picking the smallest label would give 10.
  m.label = {30, 20, 10};
  const std::vector<double> zero{0, 0, 0};
  const svm_node x = node(zero);
  EXPECT_EQ(svm_predict(&m, &x), 30);
}

TEST(SvmPredict, OneClassAndRegressionGiveOneValue) {
  const test::QuerySet q = test::randomQueries(5, 4, 3);
  for (int type : {ONE_CLASS, EPSILON_SVR, NU_SVR}) {
    svm_model m = test::randomModel(type, RBF, {4}, 4, 9);
    ASSERT_EQ(svm_decision_count(&m), 1);
    for (const svm_node& x : q.nodes()) {
      double dec = 0;
      const double out = svm_predict_values(&m, &x, &dec);
      // A one-class machine returns the sign as 1 or -1, with 0 counted as -1, while a regression
      // machine returns the decision value itself.
      EXPECT_EQ(out, type == ONE_CLASS ? (dec > 0 ? 1 : -1) : dec);
    }
  }
}

TEST(SvmPredict, ProbabilitiesSumToOneAndFallBackWithoutSigmoids) {
  svm_model m = test::randomModel(C_SVC, RBF, {2, 2, 2}, 5, 21);
  const test::QuerySet q = test::randomQueries(3, 5, 22);
  // The node is copied out of a temporary vector, but its values lie in q, which lives to the end
  // of the test.
  const svm_node x = q.nodes()[0];
  double prob[3] = {};
  // Without sigmoid parameters the call returns the plain prediction, and prob still holds its
  // initial zeros afterwards.
  EXPECT_EQ(svm_predict_probability(&m, &x, prob), svm_predict(&m, &x));
  EXPECT_EQ(prob[0] + prob[1] + prob[2], 0.0);
  // There is one sigmoid per pair of classes, so three classes need three entries in both probA
  // and probB.
  m.probA = {-1.5, -2, -0.5};
  m.probB = {0.1, 0, -0.2};
  const double label = svm_predict_probability(&m, &x, prob);
  EXPECT_NEAR(prob[0] + prob[1] + prob[2], 1.0, 1e-9);
  int best = 0;
  for (int i = 1; i < 3; ++i) best = prob[i] > prob[best] ? i : best;
  EXPECT_EQ(label, m.label[static_cast<size_t>(best)]);
  // The sigmoid is 1 / (1 + exp(A * f + B)). With f = 1, A = -2 and B = 0 this is about 0.88, so a
  // negative A turns a positive decision value into a probability above one half.
  EXPECT_DOUBLE_EQ(sigmoid_predict(1.0, -2.0, 0.0), 1.0 / (1.0 + std::exp(-2.0)));
}

// ---- Model text ----

TEST(SvmModelText, ChiSquareModelIsWrittenAsSigmoidWithGammaAndCoef0) {
  // The dimension 3 gives the gamma 1/3 seen below, written with 17 significant digits so that it
  // reads back as the same double. The loader has to map the name sigmoid back to CHI2, or the
  // model would change its kernel on the way.
  svm_model m = test::randomModel(C_SVC, CHI2, {1, 1}, 3, 1);
  const std::string text = test::modelText(m);
  EXPECT_NE(text.find("kernel_type sigmoid\n"), std::string::npos);
  EXPECT_NE(text.find("\ngamma 0.33333333333333331\n"), std::string::npos);
  EXPECT_NE(text.find("\ncoef0 0.5\n"), std::string::npos);
  EXPECT_EQ(text.find("degree"), std::string::npos);
  std::unique_ptr<svm_model> back = loadText(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->param.kernel_type, CHI2);
}

TEST(SvmModelText, SaveAndLoadPredictExactlyAsTheModelSaved) {
  for (int kernel : {LINEAR, POLY, RBF, CHI2}) {
    SCOPED_TRACE(kernel);
    svm_model m = test::randomModel(C_SVC, kernel, {4, 3, 5}, 12, 100 + kernel);
    m.probA = {-1.25, -0.5, -2};
    m.probB = {0.01, 0.02, 0.03};
    std::unique_ptr<svm_model> back = loadText(test::modelText(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->free_sv, 1);
    EXPECT_EQ(back->total_sv, 12);
    EXPECT_EQ(back->nr_sv, m.nr_sv);
    EXPECT_EQ(back->label, m.label);
    EXPECT_EQ(back->rho, m.rho);
    EXPECT_EQ(back->probA, m.probA);
    EXPECT_EQ(back->sv_coef, m.sv_coef);
    // Zeros are not written: a row ends at its last non-zero value.
    for (int k = 0; k < back->total_sv; ++k) {
      const svm_node& sv = back->SV[static_cast<size_t>(k)];
      // An empty row would make the index below -1, so the length is asserted first.
      ASSERT_GT(sv.length, 0);
      EXPECT_NE(sv.values[sv.length - 1], 0.0);
    }
    const test::QuerySet q = test::randomQueries(20, 12, 7);
    // The comparison has no tolerance. It holds only if each number survives the text exactly and
    // dropped trailing zeros do not alter a kernel value.
    for (const svm_node& x : q.nodes()) EXPECT_EQ(decisions(*back, x), decisions(m, x));
    // Writing the loaded model again must give the same text, which also covers the parameters
    // that are not compared one by one above.
    EXPECT_EQ(test::modelText(*back), test::modelText(m));
  }
}

TEST(SvmModelText, StreamStaysAfterTheLastSupportVectorLine) {
  svm_model m = test::randomModel(C_SVC, RBF, {1, 2}, 3, 4);
  // The extra text follows the last line feed directly, so a loader that reads even one byte too
  // far would lose the T.
  const std::string text = test::modelText(m) + "TRAILING";
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_TRUE(svm_load_model(f));
  // The array is filled with zeros and only 8 of its 16 bytes are read, so the string comparison
  // finds its terminator.
  char rest[16] = {};
  ASSERT_EQ(std::fread(rest, 1, 8, f), 8u);
  EXPECT_STREQ(rest, "TRAILING");
  std::fclose(f);
}

TEST(SvmModelText, BadModelTextsFailWithTheirMessage) {
  const std::string good =
      "svm_type c_svc\nkernel_type rbf\ngamma 0.5\nnr_class 2\ntotal_sv 2\nrho 0.1\nlabel 1 -1\nnr_sv 1 1\nSV\n"
      "0.5 0:1 2:0.25 \n-0.5 1:3 \n";
  // The unedited text must load, so that each failure made with replace comes from its one edit.
  ASSERT_TRUE(loadText(good));
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    // Only the first match is replaced. If the search text is absent, find returns npos and
    // replace throws, so a change to the good text cannot silently turn a case into a test of
    // nothing.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Each message is searched for as a part of what was printed. The index 1048576 is the first one
  // out of range, as 1048575 passes that check in the sparse test further down. The 20-digit index
  // does not fit in 64 bits, so it also covers overflow while the number is read.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {replace("c_svc", "c_svm"), "unknown svm type.\n"},
      {replace("rbf", "tanh"), "unknown kernel function.\n"},
      {replace("gamma", "gama"), "unknown text in model file: [gama]\n"},
      {replace("nr_class 2", "nr_class 2000000000"), "line 4: nr_class is not between 1 and 65536"},
      {replace("nr_class 2", "nr_class -3"), "line 4: nr_class is not between"},
      {replace("nr_class 2\ntotal_sv 2\nrho 0.1", "rho 0.1\nnr_class 2\ntotal_sv 2"), "line 4: rho comes before nr_class"},
      {replace("total_sv 2", "total_sv 3"), "total_sv differs from the sum of nr_sv"},
      {replace("nr_sv 1 1", "nr_sv 2 1"), "total_sv differs from the sum of nr_sv"},
      {replace("label 1 -1\n", ""), "a classification model needs label and nr_sv"},
      {replace("nr_sv 1 1\n", ""), "a classification model needs label and nr_sv"},
      {"svm_type one_class\nkernel_type rbf\nnr_class 3\ntotal_sv 0\nrho 0 0 0\nSV\n", "has nr_class 2"},
      {replace("rho 0.1", "rho nan"), "line 6: rho: too few finite values"},
      {replace("0:1 2:0.25", "0:1 2:nan"), "line 10: a value is not index:number"},
      {replace("0.5 0:1", "inf 0:1"), "line 10: too few finite coefficients"},
      {replace("1:3", "-1:3"), "line 11: negative feature index"},
      {replace("1:3", "1048576:3"), "line 11: feature index out of range"},
      {replace("1:3", "99999999999999999999:3"), "line 11: feature index out of range"},
      {replace("0:1 2:0.25", "2:1 0:0.25"), "line 10: feature indices not ascending"},
      {replace("0:1 2:0.25", "0:1 0:0.25"), "line 10: feature indices not ascending"},
      {replace("-0.5 1:3 \n", ""), "fewer complete support-vector lines than total_sv"},
      {good.substr(0, good.find("SV\n")), "the model text ends before \"SV\""},
      {"svm_type one_class\nkernel_type rbf\ntotal_sv 0\nSV\n", "the model has no nr_class"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string errors;
    EXPECT_FALSE(loadText(c.text, &errors));
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}

TEST(SvmModelText, CutAtEveryByteFailsUntilTheLastLineFeed) {
  svm_model m = test::randomModel(C_SVC, RBF, {2, 1}, 4, 31);
  const std::string text = test::modelText(m);
  // Length 0 is the empty text, and the longest cut lacks only the final line feed. That one must
  // fail too, because without the line feed a last number such as 0.25 cut to 0.2 would look
  // complete.
  for (size_t n = 0; n < text.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(loadText(text.substr(0, n)));
  }
  EXPECT_TRUE(loadText(text));
}

TEST(SvmModelText, SparseRowsBeyondTheirTextAreRefused) {
  // A few bytes per line that would each ask for a million dense values.
  std::string text = "svm_type one_class\nkernel_type rbf\nnr_class 2\ntotal_sv 40\nrho 0\nSV\n";
  // Each line has 12 bytes but would need 1048576 doubles, or 8 MiB, when stored densely. The 40
  // lines together would turn 480 bytes into 320 MiB.
  for (int k = 0; k < 40; ++k) text += "1 1048575:1\n";
  std::string errors;
  EXPECT_FALSE(loadText(text, &errors));
  EXPECT_NE(errors.find("too sparse"), std::string::npos) << errors;
}

// ---- Peers ----

std::vector<std::vector<double>> readDecisions(const std::string& path) {
  std::vector<std::vector<double>> out;
  std::ifstream in(path);
  std::string line;
  // Each line becomes one row, even a blank one, so the row count can be checked against the
  // number of queries. A file that cannot be opened gives no rows and fails that same check.
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<double> row;
    double v = 0;
    while (words >> v) row.push_back(v);
    out.push_back(row);
  }
  return out;
}

// Runs the peer on the model's text and the queries; our values come from
// the same text read back.
void compareWithPeer(const char* mode, const svm_model& built, const test::QuerySet& q, bool precomputed) {
  // The ASSERT macros return from the function they stand in, which is why this helper returns
  // void. A failure leaves only the helper, and the caller goes on with its next model.
  test::ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string text = test::modelText(built);
  ASSERT_TRUE(test::writeFile(dir / "model.txt", text));
  ASSERT_TRUE(test::writeQueries(dir / "data.txt", q, precomputed));
  std::string log;
  ASSERT_EQ(test::runPeer({test::kPython, std::string(ORLIX_SOURCE_DIR) + "/tests/analysis/svm/svm_decision_check.py",
                           mode, dir / "model.txt", dir / "data.txt", dir / "out.txt"},
                          &log, {}, OutputCapture::kStdoutAndStderr),
            0)
      << log;
  const std::vector<std::vector<double>> peer = readDecisions(dir / "out.txt");
  std::unique_ptr<svm_model> m = loadText(text);
  ASSERT_TRUE(m);
  const std::vector<svm_node> nodes = q.nodes();
  ASSERT_EQ(peer.size(), nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::vector<double> ours = decisions(*m, nodes[i]);
    ASSERT_EQ(ours.size(), peer[i].size());
    for (size_t p = 0; p < ours.size(); ++p) {
      // The tolerance is relative, with a floor for small values: a peer value of 0.5 allows
      // 5e-10, and below 0.001 in magnitude the fixed 1e-12 applies.
      const double tolerance = std::max(1e-12, 1e-9 * std::fabs(peer[i][p]));
      EXPECT_NEAR(ours[p], peer[i][p], tolerance) << "vector " << i << " pair " << p;
    }
  }
}

TEST(SvmPeers, DecisionValuesEqualLibsvm) {
  if (access(test::kPython, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  struct Case {
    int type;
    int kernel;
    // The number of entries is the number of classes for the classification types, so {3, 4, 2, 5}
    // gives 4 classes and 6 decision values per query. The other types take a single count.
    std::vector<int> nr_sv;
  } cases[] = {
      {C_SVC, LINEAR, {5, 4}},      {C_SVC, POLY, {3, 6}},         {C_SVC, RBF, {7, 5}},
      {C_SVC, PRECOMPUTED, {4, 4}}, {C_SVC, RBF, {3, 4, 2, 5}},    {NU_SVC, POLY, {2, 3, 4}},
      {ONE_CLASS, RBF, {6}},        {EPSILON_SVR, LINEAR, {5}},    {NU_SVR, PRECOMPUTED, {3}},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.kernel << " " << c.nr_sv.size());
    const bool pre = c.kernel == PRECOMPUTED;
    const int dim = 30;
    // For precomputed kernels each support vector is a column number from 1 to dim. The query rows
    // hold dim + 1 values, with a serial number in column 0, so each of these columns exists. The
    // seed advances for the model and again for the queries, so inserting a case changes the data
    // of those after it.
    const svm_model m = test::randomModel(c.type, c.kernel, c.nr_sv, dim, seed++, pre ? dim : 0);
    compareWithPeer("libsvm", m, test::randomQueries(25, dim, seed++, pre), pre);
  }
}

TEST(SvmPeers, ChiSquareKernelEqualsNumpy) {
  if (access(test::kPython, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  // Two classes give one decision value per query and three classes give three. The generated
  // values are not negative, so a pair sums to 0 only when both of its values are 0.
  for (const std::vector<int>& nr_sv : {std::vector<int>{6, 5}, std::vector<int>{3, 2, 4}}) {
    const svm_model m = test::randomModel(C_SVC, CHI2, nr_sv, 40, 77);
    compareWithPeer("numpy", m, test::randomQueries(25, 40, 78), false);
  }
}

}  // namespace
}  // namespace orlix
