// ModelMgr: opens a model file of any class: reads its ModelHeader, creates
// the model class the header names and forwards every operation to it. The
// pipeline holds one per classifier file; a fusion model holds one per
// member. Empty (no model), it answers from its own base part and classifies
// nothing. Owns the held model. One thread per manager.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/models/base_model.h"

namespace orlix {

class ModelMgr : public BaseModel {
 public:
  ModelMgr() = default;
  // An empty manager, then load(path, level).
  ModelMgr(const char* path, int level);
  ~ModelMgr() override;

  // Reads the header, creates the model and reads it with getFile (readFile
  // for a file in the text form): what that returned, 0 on any failure. A file among `ancestors` (a fusion
  // model that would contain itself) or below too many of them is refused.
  int load(const char* path, int level);
  // Creates a model of the class named exactly so ("VectorModel" ...); any
  // other name prints "Error: Unable to create model " and leaves the
  // manager empty. The model made, or null.
  BaseModel* createModel(const char* typeName);
  // Takes ownership of a model (replacing any held one).
  void setModel(std::unique_ptr<BaseModel> model);
  BaseModel* model() { return model_.get(); }
  const BaseModel* model() const { return model_.get(); }
  void setDescriptorNameFromPath(const char* path);

  // Forwarded to the held model (the manager's own part when empty).
  void clear() override { model_.reset(); }
  ModelHeader& header() override { return model_ ? model_->header() : BaseModel::header(); }
  const ModelHeader& header() const override { return model_ ? model_->header() : BaseModel::header(); }
  void setHeader(const ModelHeader& h) override { model_ ? model_->setHeader(h) : BaseModel::setHeader(h); }
  void setModelType(const char* type) override { model_ ? model_->setModelType(type) : BaseModel::setModelType(type); }
  const char* modelType() const override { return model_ ? model_->modelType() : BaseModel::modelType(); }
  LabelTable& labels() override { return model_ ? model_->labels() : BaseModel::labels(); }
  const LabelTable& labels() const override { return model_ ? model_->labels() : BaseModel::labels(); }
  void setLabels(const IdTable& l) override { model_ ? model_->setLabels(l) : BaseModel::setLabels(l); }
  void setDescriptorName(const char* n) override { model_ ? model_->setDescriptorName(n) : BaseModel::setDescriptorName(n); }
  const char* descriptorName() const override { return model_ ? model_->descriptorName() : BaseModel::descriptorName(); }
  EvaluationScore& score() override { return model_ ? model_->score() : BaseModel::score(); }
  BaseClassifyParameters* parameters() override { return model_ ? model_->parameters() : nullptr; }
  const BaseClassifyParameters* parameters() const override { return model_ ? model_->parameters() : nullptr; }
  void setSpeedup(float s) override { model_ ? model_->setSpeedup(s) : BaseModel::setSpeedup(s); }
  float speedup() const override { return model_ ? model_->speedup() : BaseModel::speedup(); }
  void setThresholdStart(float t) override { model_ ? model_->setThresholdStart(t) : BaseModel::setThresholdStart(t); }
  float thresholdStart() const override { return model_ ? model_->thresholdStart() : BaseModel::thresholdStart(); }
  void setThresholdEnd(float t) override { model_ ? model_->setThresholdEnd(t) : BaseModel::setThresholdEnd(t); }
  float thresholdEnd() const override { return model_ ? model_->thresholdEnd() : BaseModel::thresholdEnd(); }
  int get(std::FILE* file, int level) override { return model_ ? model_->get(file, level) : BaseModel::get(file, level); }
  int save(std::FILE* file, int level) const override {
    return model_ ? model_->save(file, level) : BaseModel::save(file, level);
  }
  int getFile(const char* path, int level, const char* mode) override {
    return model_ ? model_->getFile(path, level, mode) : BaseModel::getFile(path, level, mode);
  }
  int saveFile(const char* path, int level, const char* mode) const override {
    return model_ ? model_->saveFile(path, level, mode) : BaseModel::saveFile(path, level, mode);
  }
  std::istream& read(std::istream& in, int level) override {
    return model_ ? model_->read(in, level) : BaseModel::read(in, level);
  }
  std::ostream& write(std::ostream& out, int level) const override {
    return model_ ? model_->write(out, level) : BaseModel::write(out, level);
  }
  int readFile(const char* path, int level) override {
    return model_ ? model_->readFile(path, level) : BaseModel::readFile(path, level);
  }
  int writeFile(const char* path, int level) const override {
    return model_ ? model_->writeFile(path, level) : BaseModel::writeFile(path, level);
  }
  StringTable<768>& descriptorNames(StringTable<768>& out) const override {
    return model_ ? model_->descriptorNames(out) : BaseModel::descriptorNames(out);
  }
  StringTable<768>& descriptorNamesFromFile(StringTable<768>& out, const char* file) override {
    return model_ ? model_->descriptorNamesFromFile(out, file) : BaseModel::descriptorNamesFromFile(out, file);
  }
  int isTrained() const override { return model_ ? model_->isTrained() : 0; }
  const char* className() const override { return model_ ? model_->className() : nullptr; }
  int labelFeatureFileTracked(const char* dir, LabelTable& out, int* progress, const int* cancel, char* status,
                              std::ostream& log) override {
    return model_ ? model_->labelFeatureFileTracked(dir, out, progress, cancel, status, log) : 0;
  }
  int labelFeatureFile(const char* dir, LabelTable& out) override { return model_ ? model_->labelFeatureFile(dir, out) : 0; }
  int rankFeatureFileTracked(const char* dir, DistTable& out, int* progress, const int* cancel, char* status,
                             std::ostream& log) override {
    return model_ ? model_->rankFeatureFileTracked(dir, out, progress, cancel, status, log) : 0;
  }
  int rankFeatureFile(const char* dir, DistTable& out) override { return model_ ? model_->rankFeatureFile(dir, out) : 0; }
  int reclassifyAboveTracked(const char* dir, const LabelTable& prior, LabelTable& out, float threshold, int* progress,
                             const int* cancel, char* status, std::ostream& log) override {
    return model_ ? model_->reclassifyAboveTracked(dir, prior, out, threshold, progress, cancel, status, log) : 0;
  }
  int reclassifyAbove(const char* dir, const LabelTable& prior, LabelTable& out, float threshold) override {
    return model_ ? model_->reclassifyAbove(dir, prior, out, threshold) : 0;
  }
  int classifyFeatureFileTracked(const char* dir, LabelTable& out, int* progress, const int* cancel, char* status,
                                 std::ostream& log) override {
    return model_ ? model_->classifyFeatureFileTracked(dir, out, progress, cancel, status, log) : 0;
  }
  int classifyFeatureFile(const char* dir, LabelTable& out) override {
    return model_ ? model_->classifyFeatureFile(dir, out) : 0;
  }
  int classifyDescriptors(const DescriptorSource& d, int* label, double* score) override {
    return model_ ? model_->classifyDescriptors(d, label, score) : 0;
  }
  int classifyVector(const Vector& v, int* label, double* score) override {
    return model_ ? model_->classifyVector(v, label, score) : 0;
  }
  int classifyTuple(const FlexVectorTuple& t, int* label, double* score) override {
    return model_ ? model_->classifyTuple(t, label, score) : 0;
  }
  int classifyValues(float* values, int n, int* label, double* score) override {
    return model_ ? model_->classifyValues(values, n, label, score) : 0;
  }

  // The files of the fusion models that enclose the models this manager
  // loads (real paths, outermost first).
  std::vector<std::string> ancestors;
  // The deepest nesting of fusion models accepted.
  static constexpr int kMaxNesting = 4;

 private:
  std::unique_ptr<BaseModel> model_;
};

}  // namespace orlix
