/*
 * Turns a trainer name and option text into a concrete trainer and hands the normalisation type
 * and seed on to it. A component string is parsed first and then takes the same path as separate
 * arguments. While no trainer is held, both settings stay in the manager's own base-class state,
 * and the seed kept there also goes to each trainer created later.
 */
#include "analysis/training/trainer_mgr.h"

#include <cctype>
#include <iostream>

#include "analysis/training/knn_trainer.h"
#include "analysis/training/naive_bayes_trainer.h"
#include "analysis/training/svm_trainer.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

// Both strings must end together, so "SV" does not match "SVM". The casts are needed because
// tolower is undefined for negative char values.
bool sameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && b[i] == 0;
}

}  // namespace

void TrainerMgr::setNormalizationType(int type) {
  if (trainer_) {
    trainer_->setNormalizationType(type);
  } else {
    BaseTrainer::setNormalizationType(type);
  }
}

int TrainerMgr::normalizationType() const {
  return trainer_ ? trainer_->normalizationType() : BaseTrainer::normalizationType();
}

void TrainerMgr::setSeed(int seed) {
  seed_ = seed;
  if (trainer_) trainer_->setSeed(seed);
}

std::string TrainerMgr::describe() const {
  if (!trainer_) return std::string();
  const BaseClassifyParameters* p = trainer_->parameters();
  return std::string(" ") + trainer_->name() + (p ? p->toString() : std::string());
}

int TrainerMgr::createTrainer(const std::string& name, const std::string& options,
                              const std::string& componentOptions) {
  // The old trainer goes before the name is checked, so an unknown name leaves the manager empty.
  trainer_.reset();
  if (sameIgnoringCase(name, "KNN")) {
    trainer_ = std::make_unique<KNNTrainer>();
  } else if (sameIgnoringCase(name, "NaiveBayes")) {
    trainer_ = std::make_unique<NaiveBayesTrainer>();
  } else if (sameIgnoringCase(name, "Recognition")) {
    trainer_ = std::make_unique<RecognitionTrainer>();
  } else if (sameIgnoringCase(name, "SVM")) {
    trainer_ = std::make_unique<SVMTrainer>();
  } else {
    std::cerr << "Cannot created trainer with name " << name << "\n";
    return 1;
  }
  trainer_->setSeed(seed_);
  if (!options.empty()) trainer_->parseParameters(options);
  if (!componentOptions.empty()) {
    // A nonzero count still leaves the new trainer in place.
    if (BaseClassifyParameters* p = trainer_->parameters()) return p->setComponents(componentOptions);
  }
  return 0;
}

int TrainerMgr::createFromSpec(const std::string& component) {
  std::string name, options, componentOptions;
  // Text that cannot be parsed returns before createTrainer, so the trainer already held stays.
  if (!parseComponentSpec(component, name, options, componentOptions)) return 1;
  return createTrainer(name, options, componentOptions);
}

}  // namespace orlix
