// BaseModel: a trained classifier behind one interface: it turns a feature
// vector into a class id of its labels and a signed score, carries its
// descriptor name, validation score, labels, feature normalisation and score
// factors, and is stored in a model file behind a ModelHeader in binary form
// (every class) and text form (the classes that have one). ModelMgr opens a
// file of any model class. The batch operations classify a whole feature
// file of the catalog into a label or distance table. One thread per model:
// classification may normalise in scratch space, and a fusion model loads
// and releases its members as it goes.
//
// Levels of every store and load: 0 nothing; 1 the ModelHeader; 2 also the
// common part and the classifier parameters; 3 also the trained data.
//
// Implementation: base_model.cpp (common part, file forms and wrappers),
// feature_file_classification.cpp (the batch operations).
#pragma once

#include <cstdio>
#include <istream>
#include <ostream>

#include "analysis/models/classifier_parameters.h"
#include "analysis/models/descriptor_source.h"
#include "analysis/models/evaluation_score.h"
#include "analysis/models/feature_normalization.h"
#include "analysis/models/model_header.h"
#include "tables/dist_table.h"
#include "tables/flex_vector_table.h"
#include "tables/label_table.h"
#include "tables/string_table.h"
#include "tables/vector.h"

namespace orlix {

class BaseModel {
 public:
  static constexpr int kDescriptorNameSize = 256;

  BaseModel();
  BaseModel(const BaseModel&) = delete;
  BaseModel& operator=(const BaseModel&) = delete;
  virtual ~BaseModel();

  virtual void clear() {}
  virtual ModelHeader& header() { return header_; }
  virtual const ModelHeader& header() const { return header_; }
  virtual void setHeader(const ModelHeader& header) { header_ = header; }
  virtual void setNormalization(const FeatureNormalization& n) { normalization_ = n; }
  virtual FeatureNormalization& normalization() { return normalization_; }
  virtual const FeatureNormalization& normalization() const { return normalization_; }
  virtual void setScoreScales(const float scales[2]);
  virtual float* scoreScales() { return scales_; }
  virtual const float* scoreScales() const { return scales_; }
  virtual void setModelType(const char* type) { header().setTypeName(type); }
  virtual const char* modelType() const { return header().typeName; }
  virtual LabelTable& labels() { return labels_; }
  virtual const LabelTable& labels() const { return labels_; }
  virtual void setLabels(const IdTable& labels);
  // 255 characters kept; null or empty gives an empty name.
  virtual void setDescriptorName(const char* name);
  virtual const char* descriptorName() const { return descriptorName_; }
  virtual const char* modelDirectory() const { return ""; }
  virtual void setModelDirectory(const char*) {}
  virtual void setModelDirectoryFromPath(const char*) {}
  virtual void setScore(const EvaluationScore& score) { score_ = score; }
  virtual EvaluationScore& score() { return score_; }
  virtual const EvaluationScore& score() const { return score_; }
  virtual BaseClassifyParameters* parameters() { return nullptr; }
  virtual const BaseClassifyParameters* parameters() const { return nullptr; }
  virtual void setSpeedup(float s) { speedup_ = s; }
  virtual float speedup() const { return speedup_; }
  virtual void setThresholdStart(float t) { thresholdStart_ = t; }
  virtual float thresholdStart() const { return thresholdStart_; }
  virtual void setThresholdEnd(float t) { thresholdEnd_ = t; }
  virtual float thresholdEnd() const { return thresholdEnd_; }

  // Binary form: the sum of the item counts of the parts; 0 for a null file.
  virtual int get(std::FILE* file, int level);
  virtual int save(std::FILE* file, int level) const;
  // Open with mode, transfer, close: the transfer's count; 0 after "Cannot
  // open " and the path when the file cannot be opened.
  virtual int getFile(const char* path, int level, const char* mode);
  virtual int saveFile(const char* path, int level, const char* mode) const;
  // Text form.
  virtual std::istream& read(std::istream& in, int level);
  virtual std::ostream& write(std::ostream& out, int level) const;
  // 1 after the transfer, 0 when the file cannot be opened.
  virtual int readFile(const char* path, int level);
  virtual int writeFile(const char* path, int level) const;

  // The descriptors the model needs: one entry with the descriptor name
  // when it is not empty.
  virtual StringTable<768>& descriptorNames(StringTable<768>& out) const;
  // As descriptorNames, reading the file (level 2) first when the name is empty.
  virtual StringTable<768>& descriptorNamesFromFile(StringTable<768>& out, const char* modelFile);
  virtual int isTrained() const = 0;
  virtual const char* className() const { return "BaseModel"; }

  // ---- Batch classification of a catalog feature file ----------------------------
  // The file is featureDir/<descriptor name>[.bdb]. progress (when it points
  // to 0 or more) receives the percentage done, cancel stops before the next
  // record, status receives a fusion model's status line, log the failures.
  virtual int labelFeatureFileTracked(const char* featureDir, LabelTable& out, int* progress, const int* cancel,
                                      char* status, std::ostream& log);
  virtual int labelFeatureFile(const char* featureDir, LabelTable& out);
  virtual int rankFeatureFileTracked(const char* featureDir, DistTable& out, int* progress, const int* cancel,
                                     char* status, std::ostream& log);
  virtual int rankFeatureFile(const char* featureDir, DistTable& out);
  virtual int reclassifyAboveTracked(const char* featureDir, const LabelTable& prior, LabelTable& out,
                                     float threshold, int* progress, const int* cancel, char* status,
                                     std::ostream& log);
  virtual int reclassifyAbove(const char* featureDir, const LabelTable& prior, LabelTable& out, float threshold);
  virtual int classifyFeatureFileTracked(const char* featureDir, LabelTable& out, int* progress, const int* cancel,
                                         char* status, std::ostream& log);
  virtual int classifyFeatureFile(const char* featureDir, LabelTable& out);

  // ---- Classification of one vector ---------------------------------------------
  // The descriptor of the model's name from the source, through
  // classifyVector; 0 (nothing written) when the source has none.
  virtual int classifyDescriptors(const DescriptorSource& descriptors, int* label, double* score);
  // The inputs are not changed: the values are copied before normalisation.
  virtual int classifyVector(const Vector& v, int* label, double* score);
  virtual int classifyTuple(const FlexVectorTuple& t, int* label, double* score);
  // Classifies n values (normalised in place by the classes that normalise):
  // a count, non-zero when a classification was made.
  virtual int classifyValues(float* values, int n, int* label, double* score) = 0;

  // ---- Non-virtual ----------------------------------------------------------
  // x times the positive factor when x > 0, else times the negative factor.
  double scaleScore(double x) const;
  // The label text of a class id, or "POSITIVE" when the id is not a label.
  const char* labelText(int classId) const;
  // Copies header, labels, normalisation, factors, descriptor name and score.
  void copyCommonFrom(const BaseModel& other);

 protected:
  // The classes' own constructors name the header after themselves.
  explicit BaseModel(const char* typeName);

 private:
  ModelHeader header_;
  char descriptorName_[kDescriptorNameSize] = {};
  EvaluationScore score_;
  LabelTable labels_;
  FeatureNormalization normalization_;
  float scales_[2] = {1.0f, 1.0f};
  float speedup_ = 1.0f;
  float thresholdStart_ = -1000.0f;
  float thresholdEnd_ = -1000.0f;
};

// Sets the model's descriptor name to the last component of the path.
void setDescriptorNameFromPath(BaseModel& model, const char* path);

// A name read from a model file is used only when it is a plain name: not
// empty, at most 255 characters, no '/', '\', ".." or control character.
bool isPlainName(const char* name);
// A descriptor name that may name a feature file of a catalog: a feature
// slot name (color_histogram_global ...), compared without regard to case,
// with an optional ".bdb". Models keep any name; this is asked where one
// becomes a path.
bool isDescriptorName(const char* name);

}  // namespace orlix
