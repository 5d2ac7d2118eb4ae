// Fixtures of the analysis stage tests: label and feature tables written
// from literals, and classifier model files made with the model layer
// (a support vector machine from its libsvm model text). Not thread-safe.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/models/svm_model.h"
#include "analysis/svm/svm.h"
#include "pipeline/feature_stage.h"
#include "pipeline/stage_configurations.h"
#include "support/test_support.h"
#include "tables/flex_vector_table.h"
#include "tables/label_table.h"
#include "tables/taxonomy_table.h"

namespace orlix::test {

struct Entry {
  int id;
  std::string label;
  float score;
};

inline LabelTable labelsOf(const std::vector<Entry>& entries) {
  LabelTable table(static_cast<int>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    table.setEntry(static_cast<int>(i), entries[i].id, entries[i].label.c_str(), entries[i].score);
  }
  return table;
}

inline void writeLabels(const std::string& path, const std::vector<Entry>& entries) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  labelsOf(entries).save(path.c_str(), 3);
}

inline LabelTable readLabels(const std::string& path) { return LabelTable(path.c_str(), 1, 3); }

struct Row {
  int id;
  std::vector<float> values;
};

// A binary feature table (".bdb") of the rows.
inline void writeFeatureTable(const std::string& path, const std::vector<Row>& rows) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int d = rows.empty() ? 0 : static_cast<int>(rows[0].values.size());
  FlexVectorTable table(static_cast<int>(rows.size()), 1, d);
  for (size_t i = 0; i < rows.size(); ++i) {
    FlexVectorTuple* t = table.tupleAt(static_cast<int>(i));
    t->id = rows[i].id;
    for (int k = 0; k < d; ++k) t->values[k] = rows[i].values[k];
  }
  table.save(path.c_str(), 1);
}

// A taxonomy table file of (id, name, value) rows.
inline void writeTaxonomy(const std::string& path, const std::vector<std::pair<int, std::pair<std::string, std::string>>>& rows) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  TaxonomyTable table(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    TaxonomyTuple* t = table.tupleAt(static_cast<int>(i));
    t->id = rows[i].first;
    t->setName(rows[i].second.first.c_str());
    t->setCountText(rows[i].second.second.c_str());
  }
  table.save(path.c_str(), 3);
}

// Puts the process-wide stage state back as the library loaded it.
struct StageState {
  StageState() { reset(); }
  ~StageState() { reset(); }
  StageState(const StageState&) = delete;
  StageState& operator=(const StageState&) = delete;
  static void reset() {
    clusterDescriptorSet().initKeys();
    classifierDescriptorSet().initKeys();
    nearDupDescriptorSet().initKeys();
    featureExtractionSet().initKeys();
    classifierModule() = ClassifierModule();
    clusterModule() = GroupingModule();
    nearDupModule() = GroupingModule();
  }
};

// The machine of a libsvm model text.
inline std::unique_ptr<svm_model> machineFromText(const std::string& text) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  std::unique_ptr<svm_model> machine = svm_load_model(file);
  std::fclose(file);
  return machine;
}

// A linear machine on the first value: decision = x0 - 0.5.
inline const char* const kLinearMachine =
    "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0.5\nlabel 1 -1\nnr_sv 1 0\nSV\n1 0:1\n";

struct ModelSpec {
  std::string label = "Faces";
  std::string descriptor = "color_histogram_global";
  std::string machine = kLinearMachine;
  float threshold = 0.0f;
  float scales[2] = {1.0f, 1.0f};
  float validation = 0.75f;  // every measure of its validation score
  const FeatureNormalization* normalization = nullptr;
};

// An SVMModel file made from the description (an empty label gives a model
// without labels).
inline bool writeSvmModel(const std::string& path, const ModelSpec& wanted) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  SVMModel model;
  model.machine = machineFromText(wanted.machine);
  if (!model.machine) return false;
  if (!wanted.label.empty()) model.setLabels(labelsOf({{0, wanted.label, 0.0f}}));
  model.setDescriptorName(wanted.descriptor.c_str());
  model.params.setThreshold(wanted.threshold);
  model.setScoreScales(wanted.scales);
  for (int k = 0; k < EvaluationScore::kMeasureCount; ++k) model.score()[k] = wanted.validation;
  if (wanted.normalization != nullptr) model.setNormalization(*wanted.normalization);
  return model.saveFile(path.c_str(), 3, "wb") > 0;
}

}  // namespace orlix::test
