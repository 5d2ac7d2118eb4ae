// Generated support vector machines and query vectors for the SVM tests:
// models built in memory with a fixed seed, written as model text, and the
// query vectors in the "index:value" form that the peer check reads.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis/svm/svm.h"

namespace orlix::test {

struct QuerySet {
  std::vector<std::vector<double>> rows;
  std::vector<svm_node> nodes() const {
    std::vector<svm_node> out;
    for (const auto& r : rows) out.push_back({static_cast<int32_t>(r.size()), r.data()});
    return out;
  }
};

// Values in [0, 1) with about a quarter zeros, rows of lengths dim/2 .. dim
// (shorter rows stand for trailing zeros).
inline std::vector<double> randomRow(std::mt19937& rng, int dim) {
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::uniform_int_distribution<int> length(dim / 2, dim);
  std::vector<double> row(static_cast<size_t>(length(rng)));
  for (double& v : row) v = value(rng) < 0.25 ? 0.0 : value(rng);
  return row;
}

// A model of the given type and kernel; nr_sv gives the support vectors per
// class (one count for one-class and regression machines). Precomputed
// models get the column indices 1 .. columns as their rows.
inline svm_model randomModel(int svmType, int kernel, const std::vector<int>& nr_sv, int dim, unsigned seed,
                             int columns = 0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coef(-1.0, 1.0);
  svm_model m;
  m.param.svm_type = svmType;
  m.param.kernel_type = kernel;
  m.param.gamma = 1.0 / dim;
  m.param.coef0 = 0.5;
  m.param.degree = 3;
  const bool classes = svmType == C_SVC || svmType == NU_SVC;
  m.nr_class = classes ? static_cast<int>(nr_sv.size()) : 2;
  for (int n : nr_sv) m.total_sv += n;
  if (classes) {
    m.nr_sv = nr_sv;
    for (int i = 0; i < m.nr_class; ++i) m.label.push_back(i == 0 ? 1 : -i);
  }
  std::vector<std::vector<double>> rows;
  std::uniform_int_distribution<int> column(1, std::max(1, columns));
  for (int k = 0; k < m.total_sv; ++k) {
    rows.push_back(kernel == PRECOMPUTED ? std::vector<double>{static_cast<double>(column(rng))} : randomRow(rng, dim));
  }
  for (const auto& r : rows) m.sv_values.insert(m.sv_values.end(), r.begin(), r.end());
  size_t at = 0;
  for (const auto& r : rows) {
    m.SV.push_back({static_cast<int32_t>(r.size()), m.sv_values.data() + at});
    at += r.size();
  }
  m.sv_coef.assign(static_cast<size_t>(m.nr_class - 1), std::vector<double>(static_cast<size_t>(m.total_sv)));
  for (auto& row : m.sv_coef) {
    for (double& c : row) c = coef(rng);
  }
  const int pairs = m.nr_class * (m.nr_class - 1) / 2;
  for (int p = 0; p < pairs; ++p) m.rho.push_back(coef(rng) * 0.1);
  m.free_sv = 1;
  return m;
}

inline QuerySet randomQueries(int count, int dim, unsigned seed, bool precomputed = false) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  QuerySet q;
  for (int i = 0; i < count; ++i) {
    if (precomputed) {
      std::vector<double> row(static_cast<size_t>(dim + 1));
      row[0] = i + 1;
      for (int c = 1; c <= dim; ++c) row[static_cast<size_t>(c)] = value(rng);
      q.rows.push_back(row);
    } else {
      q.rows.push_back(randomRow(rng, dim));
    }
  }
  return q;
}

// "index:value" for every non-zero value (every value of a precomputed row).
inline bool writeQueries(const std::string& path, const QuerySet& q, bool precomputed = false) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  for (const auto& r : q.rows) {
    for (size_t i = 0; i < r.size(); ++i) {
      if (precomputed || r[i] != 0) std::fprintf(f, "%zu:%.17g ", i, r[i]);
    }
    std::fputc('\n', f);
  }
  return std::fclose(f) == 0;
}

inline std::string modelText(const svm_model& m) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  svm_save_model(f, &m);
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

}  // namespace orlix::test
