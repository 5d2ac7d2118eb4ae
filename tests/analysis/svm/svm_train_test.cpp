/*
 * Tests support vector training, prediction and model files, both against other programs and
 * against fixed expectations. Seeded random data goes through svm_train, and the resulting model
 * is compared with one from svm-train or read by libsvm's Python module; where a comparison needs
 * a program that is absent, it is skipped. Other tests work without any outside program and cover
 * the checking messages, warnings, limits, probability fits, cross-validation and kernels. A
 * freshly trained model points into the rows of its training data, so those rows have to stay
 * alive and in place while it is used, until the model is made to own its vectors.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/svm/svm.h"
#include "platform/msvc_random.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// A generated training set: rows of `dim` values that are multiples of
// 1/1000 (so that a model text reproduces them exactly), two overlapping
// classes (+1 first) or regression targets.
struct Data {
  int dim = 0;
  std::vector<std::vector<double>> rows;
  std::vector<double> y;
  std::vector<svm_node> nodes;
  // Rebuilds the node list and returns a problem that only borrows from this object: y, nodes and
  // every node's values point into its vectors. Call it again after changing rows, since growing
  // them can move the buffers. The node list is empty until the first call, so loops over nodes
  // must come after it.
  svm_problem problem() {
    nodes.clear();
    for (const auto& r : rows) nodes.push_back({static_cast<int32_t>(r.size()), r.data()});
    svm_problem p;
    p.l = static_cast<int32_t>(rows.size());
    p.y = y.data();
    p.x = nodes.data();
    return p;
  }
  // Index of the training row a support vector points into, or -1.
  int rowOf(const svm_node& sv) const {
    // Compares addresses, not numbers. This finds the row for a model trained on this object,
    // whose vectors still point here; a vector loaded from a file has its own buffer and gives -1
    // even when its values are equal.
    for (size_t i = 0; i < rows.size(); ++i) {
      if (sv.values == rows[i].data()) return static_cast<int>(i);
    }
    return -1;
  }
};

// The seed fixes the whole set: two calls with equal arguments give equal rows and labels, in
// separate buffers. Changing the order of the random draws changes every data set and with it the
// counts the tests expect.
Data generate(int l, int dim, unsigned seed, bool regression, int classes = 2) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> milli(-1000, 1000);
  Data d;
  d.dim = dim;
  for (int i = 0; i < l; ++i) {
    // Row 0 is class 0 without a draw, so the first label is 1 for classification. The other rows
    // draw their class; with one class the remainder is 0 each time.
    const int c = i == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(classes));
    std::vector<double> row(static_cast<size_t>(dim));
    double sum = 0;
    for (int k = 0; k < dim; ++k) {
      // Each class is moved by 0.6 along one feature. Unshifted values lie in -1 to 1 and shifted
      // ones in -0.4 to 1.6, so the classes overlap and no single feature separates them fully.
      const double shift = k == c % dim ? 0.6 : 0.0;
      // The second rounding removes the binary residue of adding 0.6, so 0.123 becomes the double
      // nearest to 0.723.
      row[static_cast<size_t>(k)] = std::round((milli(rng) / 1000.0 + shift) * 1000.0) / 1000.0;
      sum += row[static_cast<size_t>(k)] * (k + 1);
    }
    d.rows.push_back(row);
    if (regression) {
      // The target is a weighted feature sum over dim plus noise of at most 0.2. For a row 0.1,
      // 0.2, 0.3 the sum is 0.1 + 0.4 + 0.9 = 1.4, giving 0.467 before noise.
      d.y.push_back(std::round((sum / dim + milli(rng) / 5000.0) * 1000.0) / 1000.0);
    } else {
      // Two classes become 1 and -1; other counts are labelled from 1 upwards, so three classes
      // give 1, 2 and 3.
      d.y.push_back(classes == 2 ? (c == 0 ? 1 : -1) : c + 1);
    }
  }
  return d;
}

// Writes one line per row, the label and then index:value pairs counted from 0, so that an index
// in the text equals the position in the dense row. Seventeen significant digits are enough to
// read each double back unchanged.
std::string trainingText(const Data& d) {
  std::ostringstream out;
  out.precision(17);
  for (size_t i = 0; i < d.rows.size(); ++i) {
    out << d.y[i];
    // Zeros too: a precomputed row is read by position.
    for (size_t k = 0; k < d.rows[i].size(); ++k) out << " " << k << ":" << d.rows[i][k];
    out << "\n";
  }
  return out.str();
}

// Fields not set here keep the defaults of svm_parameter. The small eps makes both solvers stop
// close to the optimum; a looser one would let their results drift apart beyond the tolerances
// used below.
svm_parameter parameter(int type, int kernel) {
  svm_parameter p;
  p.svm_type = type;
  p.kernel_type = kernel;
  p.degree = 2;
  p.gamma = 0.2;
  p.coef0 = 0.5;
  p.C = 2;
  p.nu = 0.4;
  p.p = 0.05;
  p.eps = 1e-5;
  p.cache_size = 10;
  return p;
}

// Spells out the kernel, cost and stopping settings so that svm-train does not fall back on its
// own defaults. Class weights and probability are not passed on, so a caller that sets them would
// compare two different trainings.
std::vector<std::string> svmTrainArgs(const svm_parameter& p, const std::string& data, const std::string& model) {
  // std::to_string would keep only six decimals of a double; 17 digits hand over the exact value.
  auto num = [](double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
  };
  return {"svm-train", "-q", "-s", std::to_string(p.svm_type), "-t", std::to_string(p.kernel_type), "-d",
          std::to_string(p.degree), "-g", num(p.gamma), "-r", num(p.coef0), "-c", num(p.C), "-n", num(p.nu),
          "-p", num(p.p), "-e", num(p.eps), "-m", num(p.cache_size), "-h", std::to_string(p.shrinking), data,
          model};
}

bool haveSvmTrain() { return access("/usr/bin/svm-train", X_OK) == 0; }

// Returns null when the file cannot be opened, so callers assert on the result before using it.
std::unique_ptr<svm_model> loadModelFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return nullptr;
  std::unique_ptr<svm_model> m = svm_load_model(f);
  std::fclose(f);
  return m;
}

// svm_predict_values receives a bare pointer without a length, so the buffer must first be sized
// from the model's own count. For classes taken in pairs, three classes give three values.
std::vector<double> decisions(const svm_model& m, const svm_node& x) {
  std::vector<double> dec(static_cast<size_t>(svm_decision_count(&m)));
  svm_predict_values(&m, &x, dec.data());
  return dec;
}

// Values past the end of the vector count as 0: {1, 0.5} matches the row {1, 0.5, 0}. A vector
// longer than the row fails, even if its extra values are 0.
bool sameValues(const svm_node& a, const std::vector<double>& row) {
  for (size_t k = 0; k < row.size(); ++k) {
    const double v = static_cast<int>(k) < a.length ? a.values[k] : 0.0;
    if (v != row[k]) return false;
  }
  return a.length <= static_cast<int>(row.size());
}

// The five formulations with the linear, polynomial and radial kernels
// against svm-train 3.24 on the same data: labels, support vectors (the
// same training rows in the same order), coefficients, rho and decision
// values agree within what the stopping tolerance allows.
TEST(SvmTrainPeer, FiveFormulationsAndThreeKernelsEqualSvmTrain) {
  if (!haveSvmTrain()) GTEST_SKIP() << "svm-train (libsvm-tools) is not installed";
  // Every combination takes the next seed, so the fifteen trainings use different data, and
  // inserting a combination shifts the data of all later ones.
  unsigned seed = 11;
  for (int type : {C_SVC, NU_SVC, ONE_CLASS, EPSILON_SVR, NU_SVR}) {
    for (int kernel : {LINEAR, POLY, RBF}) {
      SCOPED_TRACE(testing::Message() << "svm_type " << type << " kernel " << kernel);
      const bool regression = type == EPSILON_SVR || type == NU_SVR;
      Data d = generate(90, 6, seed++, regression);
      const svm_parameter param = parameter(type, kernel);
      const svm_problem prob = d.problem();
      ASSERT_EQ(svm_check_parameter(&prob, &param), nullptr);
      std::unique_ptr<svm_model> ours = svm_train(&prob, &param);
      ASSERT_TRUE(ours);

      test::ScratchFolder dir;
      ASSERT_TRUE(test::writeFile(dir / "train.txt", trainingText(d)));
      std::string log;
      ASSERT_EQ(test::runPeer(svmTrainArgs(param, dir / "train.txt", dir / "peer.model"), &log), 0) << log;
      std::unique_ptr<svm_model> peer = loadModelFile(dir / "peer.model");
      ASSERT_TRUE(peer);

      EXPECT_EQ(ours->nr_class, peer->nr_class);
      EXPECT_EQ(ours->label, peer->label);
      EXPECT_EQ(ours->nr_sv, peer->nr_sv);
      // The counts must be equal before the loops below, which index the other model's vectors and
      // rho with the sizes of ours; a mismatch ends the test here.
      ASSERT_EQ(ours->total_sv, peer->total_sv);
      ASSERT_EQ(ours->rho.size(), peer->rho.size());
      // nu-SVC scales its solution by 1 / r, which can be large: the
      // tolerance follows the largest coefficient.
      double scale = 1;
      // The scale never falls below 1, so the tolerance is at least 0.002; a largest coefficient
      // of 50 raises it to 0.1.
      for (const auto& row : peer->sv_coef) {
        for (double c : row) scale = std::max(scale, std::fabs(c));
      }
      const double tol = 2e-3 * scale;
      for (size_t k = 0; k < ours->rho.size(); ++k) EXPECT_NEAR(ours->rho[k], peer->rho[k], tol);
      for (int k = 0; k < ours->total_sv; ++k) {
        // Our vector is traced to its row by address, then the vector from the file is compared
        // with that row by value. Together this shows that both models chose the same row at
        // position k.
        const int row = d.rowOf(ours->SV[static_cast<size_t>(k)]);
        ASSERT_GE(row, 0);
        EXPECT_TRUE(sameValues(peer->SV[static_cast<size_t>(k)], d.rows[static_cast<size_t>(row)])) << "SV " << k;
        // Only the radial kernel's matrix is positive definite, which makes
        // the coefficients unique; with the others only the decision
        // function is.
        for (size_t c = 0; kernel == RBF && c < ours->sv_coef.size(); ++c) {
          EXPECT_NEAR(ours->sv_coef[c][static_cast<size_t>(k)], peer->sv_coef[c][static_cast<size_t>(k)], tol);
        }
      }
      // Every training row is queried, not just the support vectors, so the whole decision
      // function is compared even where the coefficients may differ.
      for (const svm_node& x : d.nodes) {
        const std::vector<double> a = decisions(*ours, x), b = decisions(*peer, x);
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], tol);
      }
      // The solver reports one iteration count for each decision function, just as there is one
      // rho for each.
      ASSERT_EQ(ours->iterations.size(), ours->rho.size());
      EXPECT_GT(ours->iterations[0], 0);
    }
  }
}

// The precomputed kernel: rows of (serial number, kernel values against
// every training vector), trained here and by svm-train.
TEST(SvmTrainPeer, PrecomputedKernelEqualsSvmTrain) {
  if (!haveSvmTrain()) GTEST_SKIP() << "svm-train (libsvm-tools) is not installed";
  const Data plain = generate(50, 4, 71, false);
  Data d;
  d.y = plain.y;
  const int l = static_cast<int>(plain.rows.size());
  for (int i = 0; i < l; ++i) {
    // Column 0 holds the serial number counted from 1, which puts the kernel value against vector
    // j in column j. With 50 vectors a row has 51 values.
    std::vector<double> row{static_cast<double>(i + 1)};
    for (int j = 0; j < l; ++j) {
      // The kernel values are plain dot products, so this is a linear kernel worked out in
      // advance.
      double dot = 0;
      for (size_t k = 0; k < plain.rows[0].size(); ++k) {
        dot += plain.rows[static_cast<size_t>(i)][k] * plain.rows[static_cast<size_t>(j)][k];
      }
      row.push_back(dot);
    }
    d.rows.push_back(row);
  }
  const svm_parameter param = parameter(C_SVC, PRECOMPUTED);
  const svm_problem prob = d.problem();
  // Serials run from 1 to 50 and the last column of every row is 50, so each serial names a column
  // that exists in all rows.
  ASSERT_EQ(svm_check_problem(&prob, &param), nullptr);
  std::unique_ptr<svm_model> ours = svm_train(&prob, &param);
  ASSERT_TRUE(ours);
  test::ScratchFolder dir;
  ASSERT_TRUE(test::writeFile(dir / "train.txt", trainingText(d)));
  std::string log;
  ASSERT_EQ(test::runPeer(svmTrainArgs(param, dir / "train.txt", dir / "peer.model"), &log), 0) << log;
  std::unique_ptr<svm_model> peer = loadModelFile(dir / "peer.model");
  ASSERT_TRUE(peer);
  EXPECT_EQ(ours->nr_sv, peer->nr_sv);
  ASSERT_EQ(ours->total_sv, peer->total_sv);
  for (int k = 0; k < ours->total_sv; ++k) {
    // With a precomputed kernel the serial number identifies a support vector, so comparing column
    // 0 is enough to show that the same vectors were chosen in the same order.
    EXPECT_EQ(ours->SV[static_cast<size_t>(k)].values[0], peer->SV[static_cast<size_t>(k)].values[0]);
  }
  EXPECT_NEAR(ours->rho[0], peer->rho[0], 2e-3);
}

// A model trained here, saved as model text, gives libsvm's own prediction
// (python3-libsvm) the same decision values as ours.
TEST(SvmTrainPeer, LibsvmReadsOurModels) {
  if (access(test::kPython, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  std::string probe;
  // Importing the module is the test for its presence: a nonzero exit status skips the comparison
  // instead of failing it.
  if (test::runPeer({test::kPython, "-c", "import svmutil"}, &probe, {}, OutputCapture::kStdoutAndStderr) != 0) {
    GTEST_SKIP() << "python3-libsvm is not installed";
  }
  unsigned seed = 40;
  for (int type : {C_SVC, NU_SVC, ONE_CLASS, EPSILON_SVR, NU_SVR}) {
    SCOPED_TRACE(type);
    const bool regression = type == EPSILON_SVR || type == NU_SVR;
    // The condition groups as (regression or one-class) ? 2 : 3. The two classifiers get three
    // classes and so three pairwise values per row, which also compares the order of the pairs.
    Data d = generate(60, 5, seed++, regression, regression || type == ONE_CLASS ? 2 : 3);
    const svm_parameter param = parameter(type, RBF);
    const svm_problem prob = d.problem();
    std::unique_ptr<svm_model> ours = svm_train(&prob, &param);
    ASSERT_TRUE(ours);
    test::ScratchFolder dir;
    std::FILE* f = std::fopen((dir / "model.txt").c_str(), "w");
    ASSERT_TRUE(f);
    ASSERT_EQ(svm_save_model(f, ours.get()), 0);
    // Closing flushes the buffered text; the Python process started below would otherwise find an
    // incomplete model file.
    std::fclose(f);
    std::ostringstream queries;
    queries.precision(17);
    // Queries carry no label and follow the order of the rows, so line i of the answer belongs to
    // node i.
    for (const auto& r : d.rows) {
      for (size_t k = 0; k < r.size(); ++k) queries << k << ":" << r[k] << " ";
      queries << "\n";
    }
    ASSERT_TRUE(test::writeFile(dir / "data.txt", queries.str()));
    std::string log;
    ASSERT_EQ(test::runPeer({test::kPython, std::string(ORLIX_SOURCE_DIR) + "/tests/analysis/svm/svm_decision_check.py",
                             "libsvm", dir / "model.txt", dir / "data.txt", dir / "out.txt"},
                            &log, {}, OutputCapture::kStdoutAndStderr),
              0)
        << log;
    std::ifstream in(dir / "out.txt");
    for (const svm_node& x : d.nodes) {
      std::string line;
      ASSERT_TRUE(std::getline(in, line));
      std::istringstream words(line);
      for (double mine : decisions(*ours, x)) {
        double theirs = 0;
        ASSERT_TRUE(words >> theirs);
        // Both sides evaluate the same saved model, so only rounding may differ. The bound is
        // absolute up to a magnitude of 1 and relative above it: a value of 1000 may be off by
        // 1e-6.
        EXPECT_NEAR(mine, theirs, 1e-9 * std::max(1.0, std::fabs(theirs)));
      }
    }
  }
}

// A classification model saved here loads back with the same classes and
// predictions, whatever its number of classes: one class has no pairwise
// values (no rho) and predicts its one label. libsvm (python3-libsvm), when
// installed, reads each file and predicts the same labels.
TEST(SvmTrain, SavedModelsOfOneTwoAndThreeClassesLoadBack) {
  std::string probe;
  // A missing module only switches off the comparison at the end; the checks of saving and loading
  // run regardless. The access test comes first so that a missing interpreter is not started.
  const bool peer = access(test::kPython, X_OK) == 0 &&
                    test::runPeer({test::kPython, "-c", "import svmutil"}, &probe, {},
                                  OutputCapture::kStdoutAndStderr) == 0;
  struct Case {
    int classes;
    std::vector<double> labels;
  };
  const Case cases[] = {{1, {1}}, {2, {1, -1}}, {3, {1, 2, 3}}};
  unsigned seed = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classes);
    Data d = generate(24, 4, seed++, false, c.classes);
    const svm_parameter param = parameter(C_SVC, RBF);
    const svm_problem prob = d.problem();
    std::unique_ptr<svm_model> trained = svm_train(&prob, &param);
    ASSERT_TRUE(trained);
    ASSERT_EQ(svm_get_nr_class(trained.get()), c.classes);
    // One rho per pair of classes: 0, 1 and 3 for one, two and three classes.
    EXPECT_EQ(trained->rho.size(), static_cast<size_t>(c.classes * (c.classes - 1) / 2));

    test::ScratchFolder dir;
    const std::string path = dir / "model.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    ASSERT_EQ(svm_save_model(f, trained.get()), 0);
    std::fclose(f);
    std::unique_ptr<svm_model> loaded = loadModelFile(path);
    ASSERT_TRUE(loaded) << test::readFile(path);
    EXPECT_EQ(svm_get_nr_class(loaded.get()), c.classes);
    // Both label lists are sorted because the order in which the model keeps its classes does not
    // matter here; 1, -1 is compared as -1, 1.
    std::vector<double> labels(loaded->label.begin(), loaded->label.end());
    std::sort(labels.begin(), labels.end());
    std::vector<double> expected = c.labels;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(labels, expected);

    std::ostringstream queries;
    queries.precision(17);
    std::vector<double> ours;
    for (size_t i = 0; i < d.rows.size(); ++i) {
      const double label = svm_predict(loaded.get(), &d.nodes[i]);
      EXPECT_EQ(label, svm_predict(trained.get(), &d.nodes[i])) << "row " << i;
      // The comparison is exact, so the model text has to carry every number without loss. With
      // one class both lists are empty.
      EXPECT_EQ(decisions(*loaded, d.nodes[i]), decisions(*trained, d.nodes[i])) << "row " << i;
      if (c.classes == 1) EXPECT_EQ(label, 1.0) << "row " << i;
      ours.push_back(label);
      for (size_t k = 0; k < d.rows[i].size(); ++k) queries << k << ":" << d.rows[i][k] << " ";
      queries << "\n";
    }
    // Goes on to the next class count instead of leaving the test, so all three cases are still
    // saved and loaded.
    if (!peer) continue;
    ASSERT_TRUE(test::writeFile(dir / "data.txt", queries.str()));
    std::string log;
    ASSERT_EQ(test::runPeer({test::kPython, std::string(ORLIX_SOURCE_DIR) + "/tests/analysis/svm/svm_decision_check.py",
                             "labels", path, dir / "data.txt", dir / "out.txt"},
                            &log, {}, OutputCapture::kStdoutAndStderr),
              0)
        << log;
    std::ifstream in(dir / "out.txt");
    for (size_t i = 0; i < ours.size(); ++i) {
      double theirs = 0;
      ASSERT_TRUE(in >> theirs) << "row " << i;
      EXPECT_EQ(ours[i], theirs) << "row " << i;
    }
  }
}

// ---- Parameter and problem checks ----

TEST(SvmCheck, ParameterMessagesInTheirOrder) {
  // nu-SVC is feasible when nu * 10 / 2 does not exceed the smaller class. For nu = 1 that takes a
  // 5 to 5 split, so the infeasible case depends on this seed giving an uneven one; nu = 0.1 needs
  // only one vector in each class.
  Data d = generate(10, 3, 5, false);
  const svm_problem prob = d.problem();  // 1 positive for the first, the rest mixed
  struct Case {
    const char* what;
    void (*set)(svm_parameter&);
    const char* message;
  } cases[] = {
      {"type", [](svm_parameter& p) { p.svm_type = 5; }, "unknown svm type"},
      {"negative type", [](svm_parameter& p) { p.svm_type = -1; }, "unknown svm type"},
      {"kernel", [](svm_parameter& p) { p.kernel_type = 5; }, "unknown kernel type"},
      {"degree, any kernel", [](svm_parameter& p) { p.degree = -1; }, "degree of polynomial kernel < 0"},
      {"cache", [](svm_parameter& p) { p.cache_size = 0; }, "cache_size <= 0"},
      {"cache NaN", [](svm_parameter& p) { p.cache_size = NAN; }, "cache_size <= 0"},
      {"eps", [](svm_parameter& p) { p.eps = 0; }, "eps <= 0"},
      {"eps before C", [](svm_parameter& p) { p.eps = -1; p.C = 0; }, "eps <= 0"},
      {"C", [](svm_parameter& p) { p.C = 0; }, "C <= 0"},
      {"C of nu_svr", [](svm_parameter& p) { p.svm_type = NU_SVR; p.C = -1; }, "C <= 0"},
      {"C unused by nu_svc", [](svm_parameter& p) { p.svm_type = NU_SVC; p.C = -1; p.nu = 0.1; }, nullptr},
      {"nu 0", [](svm_parameter& p) { p.svm_type = ONE_CLASS; p.nu = 0; }, "nu <= 0 or nu > 1"},
      {"nu above 1", [](svm_parameter& p) { p.svm_type = NU_SVR; p.nu = 1.5; }, "nu <= 0 or nu > 1"},
      {"p", [](svm_parameter& p) { p.svm_type = EPSILON_SVR; p.p = -0.1; }, "p < 0"},
      {"shrinking", [](svm_parameter& p) { p.shrinking = 2; }, "shrinking != 0 and shrinking != 1"},
      {"probability", [](svm_parameter& p) { p.probability = -1; }, "probability != 0 and probability != 1"},
      {"one-class probability", [](svm_parameter& p) { p.svm_type = ONE_CLASS; p.probability = 1; },
       "one-class SVM probability output not supported yet"},
      {"nu infeasible", [](svm_parameter& p) { p.svm_type = NU_SVC; p.nu = 1; }, "specified nu is infeasible"},
      {"acceptable", [](svm_parameter&) {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the default parameters each time, so a case shows the effect of its own change
    // alone. Where two fields are bad, the expected message tells which check comes first.
    svm_parameter p;
    c.set(p);
    const char* got = svm_check_parameter(&prob, &p);
    if (c.message) {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.message);
    } else {
      EXPECT_EQ(got, nullptr) << got;
    }
  }
}

TEST(SvmCheck, ProblemRefusals) {
  std::vector<double> good{1, 2}, negative{1, -0.5}, notFinite{1, NAN}, infinite{INFINITY, 0};
  std::vector<double> labels{1, -1};
  struct Case {
    const char* what;
    int kernel;
    std::vector<double> second;
    double secondLabel;
    const char* message;
  } cases[] = {
      {"fine", RBF, good, -1, nullptr},
      {"negative with chi2", CHI2, negative, -1, "negative features for chi2 kernel"},
      {"negative elsewhere", RBF, negative, -1, nullptr},
      {"NaN feature", RBF, notFinite, -1, "a feature value is not a finite number"},
      {"infinite feature", LINEAR, infinite, -1, "a feature value is not a finite number"},
      {"NaN label", RBF, good, NAN, "a label or target is not a finite number"},
      {"huge label", RBF, good, 1e12, "a class label lies outside the int32 range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first vector and its label are the same in every case; only the second one varies, so a
    // refusal is due to it.
    std::vector<svm_node> x{{2, good.data()}, {2, c.second.data()}};
    std::vector<double> y{1, c.secondLabel};
    svm_problem prob;
    prob.l = 2;
    prob.x = x.data();
    prob.y = y.data();
    svm_parameter p;
    p.kernel_type = c.kernel;
    const char* got = svm_check_problem(&prob, &p);
    if (c.message) {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.message);
      // Training repeats the check itself: it returns no model and prints the same message
      // followed by a newline.
      testing::internal::CaptureStderr();
      EXPECT_FALSE(svm_train(&prob, &p));
      EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message) + "\n");
    } else {
      EXPECT_EQ(got, nullptr) << got;
    }
  }
  svm_parameter p;
  EXPECT_STREQ(svm_check_problem(nullptr, &p), "empty training data");
  svm_problem empty;
  // An empty problem passes the check, whereas a null one does not. Training refuses the empty one
  // all the same, with the text that the check gives for null.
  EXPECT_EQ(svm_check_problem(&empty, &p), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(svm_train(&empty, &p));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "empty training data\n");
}

TEST(SvmCheck, PrecomputedColumnsMustLieInEveryRow) {
  // Rows: id, then the kernel values against rows 1 .. 3.
  std::vector<std::vector<double>> rows{{1, 4, 1, 0}, {2, 1, 4, 1}, {3, 0, 1, 4}};
  std::vector<double> y{1, -1, 1};
  // The nodes are rebuilt on every call because the changes between calls alter the lengths and
  // may move the buffers of the rows.
  auto check = [&]() {
    std::vector<svm_node> x;
    for (auto& r : rows) x.push_back({static_cast<int32_t>(r.size()), r.data()});
    svm_problem prob;
    prob.l = 3;
    prob.x = x.data();
    prob.y = y.data();
    svm_parameter p;
    p.kernel_type = PRECOMPUTED;
    const char* m = svm_check_problem(&prob, &p);
    return std::string(m ? m : "");
  };
  EXPECT_EQ(check(), "");
  rows[2][0] = 4;  // column 4 is past every row
  EXPECT_EQ(check(), "a precomputed kernel column lies outside a row");
  rows[2][0] = 3;
  // Three values leave columns 0 to 2, while the row with serial 3 needs column 3 in every row.
  rows[1].resize(3);  // row 2 too short for column 3
  EXPECT_EQ(check(), "a precomputed kernel column lies outside a row");
  // The full length is back, so the refusal now comes from the negative serial alone.
  rows[1] = {-1, 1, 4, 1};
  EXPECT_EQ(check(), "a precomputed kernel column lies outside a row");
}

// ---- Training behaviour ----

TEST(SvmTrain, UnknownWeightLabelIsWarnedOnceAndIgnored) {
  Data d = generate(40, 3, 9, false);
  const svm_problem prob = d.problem();
  svm_parameter p = parameter(C_SVC, RBF);
  std::unique_ptr<svm_model> plain = svm_train(&prob, &p);
  // Label 7 does not occur in the data, and a weight of 1 for -1 changes nothing. The weighted
  // model must therefore equal the plain one exactly; the 5 reaching any class would show in rho
  // or the coefficients.
  int32_t labels[] = {7, -1};
  double weights[] = {5.0, 1.0};
  p.nr_weight = 2;
  p.weight_label = labels;
  p.weight = weights;
  testing::internal::CaptureStderr();
  std::unique_ptr<svm_model> weighted = svm_train(&prob, &p);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: class label 7 specified in weight is not found\n");
  ASSERT_TRUE(plain && weighted);
  EXPECT_EQ(plain->rho, weighted->rho);
  EXPECT_EQ(plain->sv_coef, weighted->sv_coef);
}

TEST(SvmTrain, IterationCapStopsWithAWarning) {
  Data d = generate(60, 4, 3, false);
  const svm_problem prob = d.problem();
  svm_parameter p = parameter(C_SVC, RBF);
  p.max_iter = 5;
  testing::internal::CaptureStderr();
  std::unique_ptr<svm_model> m = svm_train(&prob, &p);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: reaching max number of iterations\n");
  ASSERT_TRUE(m);
  // One pair of classes means one count, and it must equal the cap.
  EXPECT_EQ(m->iterations, std::vector<int64_t>{5});
  // With 0 the cap of 5 no longer applies: there is no warning, and the larger count proves that
  // the first run was really cut short.
  p.max_iter = 0;
  testing::internal::CaptureStderr();
  m = svm_train(&prob, &p);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(m->iterations[0], 5);
}

TEST(SvmTrain, NuClassificationWithoutFreeVariablesFailsInsteadOfInfinity) {
  // Two identical vectors of opposite classes: both alphas end at their
  // bound, r = 0, and dividing by it would give infinite coefficients.
  std::vector<double> a{1, 1};
  std::vector<svm_node> x{{2, a.data()}, {2, a.data()}};
  std::vector<double> y{1, -1};
  svm_problem prob;
  prob.l = 2;
  prob.x = x.data();
  prob.y = y.data();
  svm_parameter p = parameter(NU_SVC, LINEAR);
  // One vector per class makes nu = 1 just feasible, as 1 * 2 / 2 = 1 equals the smaller class,
  // and it drives both alphas to their bound.
  p.nu = 1;
  ASSERT_EQ(svm_check_parameter(&prob, &p), nullptr);
  testing::internal::CaptureStderr();
  std::unique_ptr<svm_model> m = svm_train(&prob, &p);
  const std::string err = testing::internal::GetCapturedStderr();
  // Either outcome passes: a model whose numbers are all finite, or no model together with the
  // message. Rounding may decide which one occurs.
  if (m) {
    for (double r : m->rho) EXPECT_TRUE(std::isfinite(r));
    for (const auto& row : m->sv_coef) {
      for (double c : row) EXPECT_TRUE(std::isfinite(c));
    }
  } else {
    EXPECT_EQ(err, "nu-SVC training failed: the solution gives r = 0\n");
  }
}

TEST(SvmTrain, ProbabilityModelsAreFittedAndRepeatWithTheSeed) {
  Data d = generate(80, 4, 21, false);
  const svm_problem prob = d.problem();
  svm_parameter p = parameter(C_SVC, RBF);
  p.probability = 1;
  seedRandom(17);
  std::unique_ptr<svm_model> a = svm_train(&prob, &p);
  // The probability fit uses random draws, and the first training has used some up; without
  // setting the seed again the second fit would start from a different state.
  seedRandom(17);
  std::unique_ptr<svm_model> b = svm_train(&prob, &p);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->probA.size(), 1u);
  EXPECT_EQ(a->probA, b->probA);
  EXPECT_EQ(a->probB, b->probB);
  // A positive decision value is more likely positive.
  EXPECT_LT(a->probA[0], 0);
  double est[2];
  int agree = 0;
  for (const svm_node& x : d.nodes) {
    const double label = svm_predict_probability(a.get(), &x, est);
    EXPECT_NEAR(est[0] + est[1], 1.0, 1e-9);
    agree += label == svm_predict(a.get(), &x) ? 1 : 0;
  }
  // The curve's offset B can move the point of even odds away from a decision value of 0, so the
  // two labels may differ near the boundary and full agreement is not required.
  EXPECT_GT(agree, 70);

  Data r = generate(50, 3, 22, true);
  const svm_problem reg = r.problem();
  svm_parameter q = parameter(EPSILON_SVR, RBF);
  q.probability = 1;
  std::unique_ptr<svm_model> m = svm_train(&reg, &q);
  ASSERT_TRUE(m);
  // Regression stores a single positive spread of the residuals in probA and has no second
  // coefficient, hence the empty probB.
  ASSERT_EQ(m->probA.size(), 1u);
  EXPECT_GT(m->probA[0], 0);
  EXPECT_TRUE(m->probB.empty());
}

TEST(SvmTrain, CrossValidationFoldsAndRefusals) {
  Data d = generate(40, 3, 33, false);
  const svm_problem prob = d.problem();
  const svm_parameter p = parameter(C_SVC, RBF);
  // No label is 99, so the value marks untouched entries: the refused calls must leave them all,
  // and a successful run must replace every one.
  std::vector<double> target(40, 99);
  testing::internal::CaptureStderr();
  EXPECT_EQ(svm_cross_validation(&prob, &p, 1, target.data()), -1);
  EXPECT_EQ(svm_cross_validation(&prob, &p, 0, target.data()), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(target, std::vector<double>(40, 99));
  seedRandom(5);
  ASSERT_EQ(svm_cross_validation(&prob, &p, 5, target.data()), 0);
  int right = 0;
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(target[static_cast<size_t>(i)] == 1 || target[static_cast<size_t>(i)] == -1);
    right += target[static_cast<size_t>(i)] == d.y[static_cast<size_t>(i)] ? 1 : 0;
  }
  EXPECT_GT(right, 25);
  // More folds than vectors: leave one out.
  std::vector<double> loo(40, 99);
  ASSERT_EQ(svm_cross_validation(&prob, &p, 1000, loo.data()), 0);
  for (double v : loo) EXPECT_TRUE(v == 1 || v == -1);
}

TEST(SvmTrain, OwnedSupportVectorsOutliveTheProblem) {
  // Declared outside the block so that the model outlives d and its rows.
  std::unique_ptr<svm_model> m;
  std::vector<double> before;
  Data probe = generate(30, 3, 8, false);
  {
    Data d = generate(30, 3, 8, false);
    const svm_problem prob = d.problem();
    svm_parameter p = parameter(C_SVC, RBF);
    m = svm_train(&prob, &p);
    ASSERT_TRUE(m);
    // The flag tells who holds the vectors: 0 while they point into the rows of d, 1 once the
    // model has its own.
    EXPECT_EQ(m->free_sv, 0);
    svm_own_support_vectors(*m);
    EXPECT_EQ(m->free_sv, 1);
    for (auto& r : d.rows) std::fill(r.begin(), r.end(), 0.0);  // the trainer's buffers change
  }
  for (const svm_node& x : probe.nodes) before.push_back(decisions(*m, x)[0]);
  Data d2 = generate(30, 3, 8, false);
  const svm_problem prob2 = d2.problem();
  svm_parameter p = parameter(C_SVC, RBF);
  std::unique_ptr<svm_model> fresh = svm_train(&prob2, &p);
  for (size_t i = 0; i < probe.nodes.size(); ++i) EXPECT_EQ(before[i], decisions(*fresh, probe.nodes[i])[0]);
}

TEST(SvmTrain, ChiSquareKernelSeparatesHistograms) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(0, 1);
  Data d;
  for (int i = 0; i < 40; ++i) {
    std::vector<double> h(4);
    const bool pos = i % 2 == 0;
    // Positive histograms get 1 added in bins 0 and 1, negative ones in bins 2 and 3: for i = 1
    // and k = 3 both sides of the comparison are false, so the bin is raised. All values stay at 0
    // or above, as the chi-square kernel demands.
    for (int k = 0; k < 4; ++k) h[static_cast<size_t>(k)] = u(rng) + (pos == (k < 2) ? 1.0 : 0.0);
    d.rows.push_back(h);
    d.y.push_back(pos ? 1 : -1);
  }
  const svm_problem prob = d.problem();
  svm_parameter p = parameter(C_SVC, CHI2);
  std::unique_ptr<svm_model> m = svm_train(&prob, &p);
  ASSERT_TRUE(m);
  int right = 0;
  // Counts hits on the training vectors themselves, so the bound of 38 out of 40 measures the fit
  // and not how well unseen data is classified.
  for (size_t i = 0; i < d.nodes.size(); ++i) right += svm_predict(m.get(), &d.nodes[i]) == d.y[i] ? 1 : 0;
  EXPECT_GE(right, 38);
}

}  // namespace
}  // namespace orlix
