/*
 * Learns one table of log-likelihood ratios, with a row per dimension and a column per bin. The
 * bin edges are fixed beforehand from the bin count and shared by the dimensions. For each
 * dimension train counts both classes per bin, smooths the shares towards the pooled share, and
 * stores the log of their ratio, so a score above 0 speaks for the positive class.
 */
#include "analysis/training/naive_bayes_trainer.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "platform/utf8_text.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

// Values outside this range fall into no bin.
constexpr float kLowest = -65536.0f;
constexpr float kHighest = 65536.0f;

// The bin of a value: bin b covers [edge b-1, edge b), a value equal to an
// edge going up; -1 outside the range (and for a value that is no number).
int binOf(const std::vector<float>& edges, float v) {
  // The range test is negated so that NaN, which fails both comparisons, is turned away too.
  if (!(v >= kLowest && v < kHighest)) return -1;
  // The number of edges not above v is the bin: with edges -1.10, 0 and 1.10, the value 0 gives
  // bin 2.
  return static_cast<int>(std::upper_bound(edges.begin(), edges.end(), v) - edges.begin());
}

// A dimension beyond the list gets an empty name; otherwise the text before ".tdb" is kept, within
// 767 bytes.
std::string dimensionName(const std::vector<std::string>& names, int d) {
  if (d >= static_cast<int>(names.size())) return std::string();
  std::string name = names[static_cast<size_t>(d)];
  const size_t tdb = name.find(".tdb");
  if (tdb != std::string::npos) name.resize(tdb);
  if (name.size() > 767) name.resize(cutToByteBudget(name, 767).size());
  return name;
}

}  // namespace

int NaiveBayesTrainer::train(const TrainingData& data, const char* featureFile) {
  if (!hasTwoClasses(data)) {
    std::cerr << "Error: Problems with training data in " << name() << "! \n";
    return 0;
  }
  // Options are checked before initModel, so a bad one leaves the previously trained model in
  // place.
  const int B = optionAsInt(params.value("--nb_bins"));
  const float s = params.value("--nb_smooth");
  const float e = params.value("--eps_prob");
  if (B < 1) {
    std::cerr << "Error: naive Bayes needs at least 1 bin, not " << B << "\n";
    return 0;
  }
  // An empty bin can give a probability of exactly 0. Only a limit above 0 makes the correction
  // further down catch it before the logarithm; NaN is refused here as well.
  if (!(e > 0)) {
    std::cerr << "Error: --eps_prob must be above 0\n";
    return 0;
  }
  auto* model = static_cast<NaiveBayesModel*>(initModel(std::make_unique<NaiveBayesModel>(), data, featureFile));
  if (!model) {
    std::cerr << "Error: problem initializing model in " << name() << "! \n";
    return 0;
  }
  const int verbosity = optionAsInt(params.verbosity());
  const int D = data.positives.dimension();
  const int positives = data.positives.length(), negatives = data.negatives.length();
  model->allocateTables(D, B);
  model->binCount = B;
  model->dimensionCount = D;
  model->classPrior = static_cast<float>(positives) / static_cast<float>(positives + negatives);

  std::vector<std::string> names;
  splitString(featureFile ? featureFile : "", names, ":", false);

  // One bin has no edges, and each value in range then falls into bin 0.
  std::vector<float> edges(static_cast<size_t>(B - 1));
  for (int i = 0; i + 1 < B; ++i) {
    const float t = static_cast<float>(i + 1) / static_cast<float>(B);
    // Equal steps of probability are mapped to log-odds: 4 bins give t = 0.25, 0.5, 0.75 and edges
    // of about -1.10, 0 and 1.10.
    edges[static_cast<size_t>(i)] = std::log(t / (1 - t));
  }
  const double N = data.count > 0 ? data.count : positives + negatives;
  std::vector<int> posCount(static_cast<size_t>(B)), negCount(static_cast<size_t>(B));
  for (int d = 0; d < D; ++d) {
    std::fill(posCount.begin(), posCount.end(), 0);
    std::fill(negCount.begin(), negCount.end(), 0);
    auto count = [&](const FlexVectorTable& table, std::vector<int>& into) {
      for (int i = 0; i < table.length(); ++i) {
        const FlexVectorTuple* row = table.tupleAt(i);
        // A row too short for this dimension adds to no bin but still counts in the class totals
        // that divide below.
        if (!row->values || d >= row->count) continue;
        const int b = binOf(edges, row->values[d]);
        if (b >= 0) ++into[static_cast<size_t>(b)];
      }
    };
    count(data.positives, posCount);
    count(data.negatives, negCount);
    FlexVectorTuple* scores = model->scores.tupleAt(d);
    for (int b = 0; b < B; ++b) {
      const double pooled = (posCount[static_cast<size_t>(b)] + negCount[static_cast<size_t>(b)]) / N;
      // With s = 0.5, 4 of 10 positives and 6 of 30 negatives in the bin and N = 40, pooled is
      // 0.25, pp 0.325 and pn 0.225, giving a score of about 0.37.
      double pp = s * pooled + (1 - s) * posCount[static_cast<size_t>(b)] / positives;
      double pn = s * pooled + (1 - s) * negCount[static_cast<size_t>(b)] / negatives;
      // Half a row's share is added, 0.0125 for N = 40, which keeps the logarithm of an empty bin
      // finite.
      if (pp < e) pp += 0.5 / N;
      if (pn < e) pn += 0.5 / N;
      scores->values[b] = static_cast<float>(std::log(pp) - std::log(pn));
    }
    FlexVectorTuple* bounds = model->boundaries.tupleAt(d);
    std::copy(edges.begin(), edges.end(), bounds->values);
    model->names.setStringAt(d, dimensionName(names, d).c_str());
  }
  if (verbosity > 1) {
    std::cout << "\nNaive Bayes Parameters: \n";
    model->scores.writeText(std::cout);
    std::cout << "\n";
  }
  return 1;
}

}  // namespace orlix
