/*
 * Turns a path or a class name into a held model. load refuses a path on the chain of enclosing
 * fusion files, reads the header, has createModel choose the class by the type name and then
 * passes the path to the new model to read. `ancestors` must be filled before either call, since
 * both the self-containment check and the nesting limit rest on it.
 */
#include "analysis/models/model_mgr.h"

#include <climits>
#include <cstdlib>
#include <iostream>

#include "analysis/models/fusion_model.h"
#include "analysis/models/naive_bayes_model.h"
#include "analysis/models/svm_model.h"
#include "analysis/models/vector_model.h"
#include "tables/file_utils.h"

namespace orlix {
namespace {

std::string realPath(const char* path) {
  char buffer[PATH_MAX];
  // Resolving links and ".." makes different spellings of one file compare equal in load. A path
  // that cannot be resolved is kept as given.
  return ::realpath(path, buffer) ? std::string(buffer) : std::string(path);
}

}  // namespace

ModelMgr::ModelMgr(const char* path, int level) { load(path, level); }

ModelMgr::~ModelMgr() = default;

BaseModel* ModelMgr::createModel(const char* typeName) {
  model_.reset();
  const std::string name = typeName ? typeName : "";
  if (name == "VectorModel") {
    model_ = std::make_unique<VectorModel>();
  } else if (name == "KNNModel") {
    model_ = std::make_unique<KNNModel>();
  } else if (name == "NaiveBayesModel") {
    model_ = std::make_unique<NaiveBayesModel>();
  } else if (name == "RecognitionModel") {
    model_ = std::make_unique<RecognitionModel>();
  } else if (name == "SVMModel") {
    model_ = std::make_unique<SVMModel>();
  } else if (name == "FusionModel" && static_cast<int>(ancestors.size()) >= kMaxNesting) {
    // With a limit of 4, a manager with three ancestors still creates a fusion model and one with
    // four does not. Other classes are created at any depth.
    std::cerr << "Fusion models nested more than " << kMaxNesting << " deep\n";
  } else if (name == "FusionModel") {
    auto fusion = std::make_unique<FusionModel>();
    fusion->setAncestors(ancestors);
    model_ = std::move(fusion);
  } else {
    std::cerr << "Error: Unable to create model " << name << "\n";
  }
  return model_.get();
}

void ModelMgr::setModel(std::unique_ptr<BaseModel> model) { model_ = std::move(model); }

void ModelMgr::setDescriptorNameFromPath(const char* path) {
  if (model_) {
    // The qualifier is needed: inside the class, the member of the same name hides the free
    // function.
    orlix::setDescriptorNameFromPath(*model_, path);
  } else {
    orlix::setDescriptorNameFromPath(*this, path);
  }
}

int ModelMgr::load(const char* path, int level) {
  model_.reset();
  if (!path || !*path) return 0;
  const std::string canonical = realPath(path);
  for (const std::string& a : ancestors) {
    if (a == canonical) {
      std::cerr << "Model file " << path << " contains itself\n";
      return 0;
    }
  }
  ModelHeader header;
  bool text = false;
  if (!readModelHeaderFile(path, header, &text)) return 0;
  // Stored in the manager's own part, so that header() still gives the type name read when
  // createModel then fails.
  BaseModel::header() = header;
  // Once created, the model stays held even if reading it fails, so the return value and not
  // model() tells how the read went.
  if (!createModel(header.typeName)) return 0;
  model_->setModelDirectoryFromPath(path);
  if (!fileExists(path)) return 0;
  model_->setModelDirectoryFromPath(path);
  // writeFile's text form reads back as well (a fusion model written so
  // has its members in that form too).
  return text ? model_->readFile(path, level) : model_->getFile(path, level, "rb");
}

}  // namespace orlix
