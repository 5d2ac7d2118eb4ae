// orlix-train-concepts: trains concept classifiers from a labelled picture
// tree, with the collection's own descriptors and the model library's
// trainers. scripts/train-classifiers runs it for those the resource folder
// ships; it is installed with the programs for models of one's own.
//
//   orlix-train-concepts [options] TREE WORK OUT
//
// TREE holds <Concept>/<group>/<picture files>: a group is one picture (every
// resolution or copy of it), so a cross-validation fold never holds a
// picture in its training part and another copy of it in its test part.
// WORK is a scratch folder (the catalog the descriptors come from and the
// validation results); OUT gets <Concept>/<concept>.bmf per concept and
// taxonomy.tdb (the layout of the engine's Classifiers folder).
//
// Options:
//   --descriptor NAME   a descriptor to try (repeatable; default
//                       color_histogram_global); each category keeps the one
//                       with the best cross-validated average precision
//   --trainer TEXT      trainer and options (default "SVM -kernel 2 -kernelparam -1 -c 10")
//   --folds N           cross-validation folds (default 5)
//   --seed N            fold assignment and trainer seed (default 1)
//   --min-groups N      a category needs this many groups (default 10)
//   --concepts A,B,...  train only these folders (the others are negatives only)
//   --threads N         collection workers (default: every core)
//   --reuse             keep WORK's catalog when it exists (no new collection)
//   --parent TEXT       a taxonomy line "Parent/Concept" (repeatable); concepts
//                       without one are listed at the top level
//
// For every category and descriptor one line goes to standard output:
//   CONCEPT <name> <descriptor> positives=<rows>/<groups> negatives=<rows>/<groups> AP=<mean over folds>
// then for each model written:
//   MODEL <path> descriptor=<name> sv=<support vectors> bytes=<file size> AP=<ap>
// and WORK/validation/<Concept>-<descriptor>-fold<k>.txt holds each fold's
// ranking ("id signed-score relevant" lines after an "AP <value>" line).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/models/evaluation_score.h"
#include "analysis/models/svm_model.h"
#include "analysis/training/trainer_mgr.h"
#include "analysis/training/training_data.h"
#include "analysis/training/validator.h"
#include "pipeline/orlix_collect.h"
#include "pipeline/orlix_parms.h"
#include "tables/file_name_table.h"
#include "tables/flex_vector_table.h"
#include "tables/label_table.h"
#include "tables/taxonomy_table.h"

namespace {

namespace fs = std::filesystem;
using orlix::EvaluationScore;
using orlix::FlexVectorTable;

struct Options {
  std::vector<std::string> descriptors;
  std::string trainer = "SVM -kernel 2 -kernelparam -1 -c 10";
  int folds = 5;
  int seed = 1;
  int minGroups = 10;
  int threads = 0;
  bool reuse = false;
  std::set<std::string> only;  // empty: every folder with enough groups
  std::map<std::string, std::string> parentOf;  // category -> parent path
  fs::path tree, work, out;
};

// One catalogued picture: its category, its group and its catalog id.
struct Picture {
  int id = 0;
  std::string category;
  std::string group;
  std::string path;
};

int usage() {
  std::cerr << "usage: orlix-train-concepts [--descriptor NAME]... [--trainer TEXT] [--folds N] [--seed N]\n"
               "       [--min-groups N] [--concepts A,B] [--threads N] [--reuse] [--parent Parent/Concept]... TREE WORK OUT\n";
  return 2;
}

bool parseOptions(int argc, char** argv, Options& o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--reuse") {
      o.reuse = true;
    } else if (a == "--descriptor" && hasValue) {
      o.descriptors.emplace_back(argv[++i]);
    } else if (a == "--trainer" && hasValue) {
      o.trainer = argv[++i];
    } else if (a == "--folds" && hasValue) {
      o.folds = std::atoi(argv[++i]);
    } else if (a == "--seed" && hasValue) {
      o.seed = std::atoi(argv[++i]);
    } else if (a == "--min-groups" && hasValue) {
      o.minGroups = std::atoi(argv[++i]);
    } else if (a == "--threads" && hasValue) {
      o.threads = std::atoi(argv[++i]);
    } else if (a == "--concepts" && hasValue) {
      const std::string list = argv[++i];
      for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) o.only.insert(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (a == "--parent" && hasValue) {
      const std::string line = argv[++i];
      const size_t slash = line.rfind('/');
      if (slash == std::string::npos || slash == 0 || slash + 1 == line.size()) return false;
      o.parentOf[line.substr(slash + 1)] = line.substr(0, slash);
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 3 || o.folds < 2 || o.minGroups < o.folds) return false;
  if (o.descriptors.empty()) o.descriptors.emplace_back("color_histogram_global");
  for (const std::string& d : o.descriptors) {
    // Descriptor names become file names below WORK.
    if (d.empty() || d.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) return false;
  }
  std::error_code error;
  o.tree = fs::absolute(positional[0], error).lexically_normal();
  o.work = fs::absolute(positional[1], error).lexically_normal();
  o.out = fs::absolute(positional[2], error).lexically_normal();
  return !error;
}

// The collection of the tree with the descriptors selected, run in
// WORK/run (its FeatureCS.tdb lists them) into WORK/catalog. False, with
// the reason on the error stream, when no picture was collected.
bool collectTree(const Options& o) {
  const fs::path run = o.work / "run";
  const fs::path catalog = o.work / "catalog";
  std::error_code error;
  fs::remove_all(catalog, error);
  // A store left by an earlier run would give the descriptors of its stored
  // (re-encoded) feature pictures instead of those of the files: the models
  // learn what a first collection of a picture computes.
  fs::remove_all(o.work / "store", error);
  fs::create_directories(run, error);
  if (error) {
    std::cerr << "Cannot create " << run << ": " << error.message() << "\n";
    return false;
  }
  orlix::TaxonomyTable features(static_cast<int>(o.descriptors.size()));
  for (size_t i = 0; i < o.descriptors.size(); ++i) {
    orlix::TaxonomyTuple* t = features.tupleAt(static_cast<int>(i));
    t->id = static_cast<int>(i);
    t->setName(o.descriptors[i].c_str());
    t->setCountText(o.descriptors[i].c_str());
  }
  if (features.save((run / "FeatureCS.tdb").c_str(), 3) <= 0) {
    std::cerr << "Cannot write " << run / "FeatureCS.tdb" << "\n";
    return false;
  }
  std::vector<std::string> extensions = {"jpg", "jpeg", "png", "ppm", "pgm", "pnm", "tif", "tiff", "bmp"};
  std::vector<char*> pointers;
  for (std::string& e : extensions) pointers.push_back(e.data());
  orlix::VOrlixParms parms;
  orlix::copyField(parms.searchDir, orlix::kParmTextSize, o.tree.c_str());
  orlix::copyField(parms.catalogDir, orlix::kParmTextSize, catalog.c_str());
  orlix::copyField(parms.options.storeLocation, orlix::kParmTextSize, (o.work / "store").c_str());
  parms.imageExtCount = static_cast<int32_t>(pointers.size());
  parms.imageExts = pointers.data();
  parms.showPreviews = 0;
  parms.identifyNearDups = 0;
  parms.labelNearDups = 0;
  parms.labelClusters = 0;
  // The dialog program's default preferences leave the pictures as they are.
  parms.options.normalize = 0;
  parms.options.maxFiles = 100000;
  parms.features.enabled = 1;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  parms.options.numThreads = o.threads > 0 ? o.threads : static_cast<int>(cores);
  const fs::path here = fs::current_path(error);
  fs::current_path(run, error);
  if (error) return false;
  const int n = orlix::orlix_collect(parms);
  fs::current_path(here, error);
  std::cerr << "Collected " << n << " pictures into " << catalog << "\n";
  if (n < 0) {
    // The log is named whole, and only when the run wrote one.
    const fs::path log = fs::absolute(catalog / "log.txt", error).lexically_normal();
    if (!error && fs::exists(log, error)) {
      std::cerr << "The collection failed: its log is " << log << "\n";
    } else {
      std::cerr << "The collection failed before it wrote its log\n";
    }
  }
  if (n == 0) {
    std::cerr << "No pictures in " << o.tree << ": it holds <Concept>/<group>/<pictures> of the extensions";
    for (const std::string& e : extensions) std::cerr << " " << e;
    std::cerr << "\n";
  }
  return n > 0;
}

// A concept folder (or a concept named by --concepts) without a single
// picture is named, as one with too few groups is.
void reportEmptyConcepts(const Options& o, const std::map<std::string, std::set<std::string>>& groupsOf) {
  std::set<std::string> names(o.only.begin(), o.only.end());
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(o.tree, error)) {
    if (entry.is_directory(error) && (o.only.empty() || o.only.count(entry.path().filename().string()) != 0)) {
      names.insert(entry.path().filename().string());
    }
  }
  for (const std::string& name : names) {
    if (groupsOf.count(name) == 0) std::cout << "SKIP " << name << " groups=0 (no pictures)" << std::endl;
  }
}

// The catalog's pictures with their category and group (the two folders
// above each file), in path order.
std::vector<Picture> catalogPictures(const fs::path& db) {
  std::vector<Picture> pictures;
  const orlix::FileNameTable files((db / "files.bdb").c_str(), 1, 1);
  for (int i = 0; i < files.length(); ++i) {
    const fs::path path(files.tupleAt(i)->path());
    Picture p;
    p.id = files.idAt(i);
    p.group = path.parent_path().filename().string();
    p.category = path.parent_path().parent_path().filename().string();
    p.path = path.string();
    if (!p.group.empty() && !p.category.empty()) pictures.push_back(p);
  }
  // Worker threads number the pictures in the order they finish: the
  // training rows follow the paths, so that a run repeats its models.
  std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.path < b.path; });
  return pictures;
}

// Folds by group: each class's groups, in a shuffled order, go to the folds
// in turn, so every fold holds about as many groups of each class.
std::map<std::string, int> foldsByGroup(const std::vector<Picture>& pictures, const std::string& category, int folds,
                                        int seed) {
  std::set<std::string> positives, negatives;
  for (const Picture& p : pictures) (p.category == category ? positives : negatives).insert(p.category + "/" + p.group);
  std::map<std::string, int> fold;
  std::mt19937 random(static_cast<unsigned>(seed));
  for (const std::set<std::string>* groups : {&positives, &negatives}) {
    std::vector<std::string> order(groups->begin(), groups->end());
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random() % i]);
    for (size_t i = 0; i < order.size(); ++i) fold[order[i]] = static_cast<int>(i % folds);
  }
  return fold;
}

// The rows of the given pictures, in their order, of the descriptor's table.
FlexVectorTable rowsOf(const std::vector<const Picture*>& pictures, const std::map<int, const float*>& values,
                       int dimension) {
  FlexVectorTable table(static_cast<int>(pictures.size()), 1, dimension);
  for (size_t i = 0; i < pictures.size(); ++i) {
    orlix::FlexVectorTuple* t = table.tupleAt(static_cast<int>(i));
    t->id = pictures[i]->id;
    std::copy(values.at(pictures[i]->id), values.at(pictures[i]->id) + dimension, t->values);
  }
  return table;
}

struct Split {
  std::vector<const Picture*> positives, negatives;
};

orlix::TrainingData trainingData(const Split& split, const std::string& category,
                                 const std::map<int, const float*>& values, int dimension) {
  orlix::TrainingData data;
  data.setPositiveLabel(category.c_str());
  data.setNegativeLabel(("Not" + category).c_str());
  data.positives = rowsOf(split.positives, values, dimension);
  data.negatives = rowsOf(split.negatives, values, dimension);
  data.updateCount();
  return data;
}

bool makeTrainer(const Options& o, orlix::TrainerMgr& trainer) {
  trainer.createFromSpec(o.trainer);
  trainer.setSeed(o.seed);
  return trainer.trainer() != nullptr;
}

void writeFold(const fs::path& path, const orlix::LabelTable& results, const orlix::LabelTable& truth,
               const char* negativeLabel, float ap) {
  std::ofstream out(path);
  out << "AP " << ap << "\n";
  for (int i = 0; i < results.length(); ++i) {
    const orlix::LabelTuple& r = *results.tupleAt(i);
    const orlix::LabelTuple& t = *truth.tupleAt(i);
    const float signedScore = std::string(r.label()) == negativeLabel ? -r.score : r.score;
    const int relevant = std::string(t.label()) == negativeLabel ? 0 : 1;
    out << r.id << " " << signedScore << " " << relevant << "\n";
  }
}

// The mean validation score over the folds (by group) of one category on one
// descriptor; false when a fold cannot be trained or scored.
bool crossValidate(const Options& o, const std::vector<Picture>& pictures, const std::string& category,
                   const std::string& descriptor, const std::map<int, const float*>& values, int dimension,
                   EvaluationScore& mean) {
  const std::map<std::string, int> fold = foldsByGroup(pictures, category, o.folds, o.seed);
  mean = EvaluationScore();
  for (int k = 0; k < o.folds; ++k) {
    Split train, test;
    for (const Picture& p : pictures) {
      Split& side = fold.at(p.category + "/" + p.group) == k ? test : train;
      (p.category == category ? side.positives : side.negatives).push_back(&p);
    }
    orlix::TrainerMgr trainer;
    if (!makeTrainer(o, trainer)) return false;
    const orlix::TrainingData trainPart = trainingData(train, category, values, dimension);
    const orlix::TrainingData testPart = trainingData(test, category, values, dimension);
    if (trainer.train(trainPart, descriptor.c_str()) <= 0) return false;
    EvaluationScore score;
    orlix::LabelTable results, truth;
    if (orlix::evaluateModel(testPart, score, trainer, results, truth) <= 0) return false;
    writeFold(o.work / "validation" / (category + "-" + descriptor + "-fold" + std::to_string(k) + ".txt"), results,
              truth, testPart.negativeLabel(), score[EvaluationScore::AVERAGE_PRECISION]);
    mean.add(score);
  }
  mean.divide(static_cast<float>(o.folds));
  return true;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Trains the category's model on every picture, stores its validation score
// and writes it to OUT/<Concept>/<concept>.bmf.
bool writeModel(const Options& o, const std::vector<Picture>& pictures, const std::string& category,
                const std::string& descriptor, const std::map<int, const float*>& values, int dimension,
                const EvaluationScore& score) {
  Split all;
  for (const Picture& p : pictures) (p.category == category ? all.positives : all.negatives).push_back(&p);
  orlix::TrainerMgr trainer;
  if (!makeTrainer(o, trainer)) return false;
  if (trainer.train(trainingData(all, category, values, dimension), descriptor.c_str()) <= 0 || !trainer.model()) {
    return false;
  }
  trainer.model()->score() = score;
  std::error_code error;
  const fs::path path = o.out / category / (lowerCase(category) + ".bmf");
  fs::create_directories(path.parent_path(), error);
  if (error || trainer.model()->saveFile(path.c_str(), 3, "wb") <= 0) {
    std::cerr << "Cannot write " << path << "\n";
    return false;
  }
  const auto* svm = dynamic_cast<const orlix::SVMModel*>(trainer.model());
  std::cout << "MODEL " << path.string() << " descriptor=" << descriptor
            << " sv=" << (svm && svm->machine ? svm->machine->total_sv : 0) << " bytes=" << fs::file_size(path, error)
            << " AP=" << score[EvaluationScore::AVERAGE_PRECISION] << std::endl;
  return true;
}

// OUT/taxonomy.tdb: every parent path and every category below its parent.
bool writeTaxonomy(const Options& o, const std::vector<std::string>& concepts) {
  std::vector<std::string> rows;
  std::set<std::string> seen;
  for (const std::string& category : concepts) {
    const auto parent = o.parentOf.find(category);
    std::string prefix;
    if (parent != o.parentOf.end()) {
      for (size_t end = parent->second.find('/');; end = parent->second.find('/', end + 1)) {
        const std::string ancestor = parent->second.substr(0, end);
        if (seen.insert(ancestor).second) rows.push_back(ancestor);
        if (end == std::string::npos) break;
      }
      prefix = parent->second + "/";
    }
    if (seen.insert(prefix + category).second) rows.push_back(prefix + category);
  }
  std::sort(rows.begin(), rows.end());
  orlix::TaxonomyTable table(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    orlix::TaxonomyTuple* t = table.tupleAt(static_cast<int>(i));
    t->id = static_cast<int>(i);
    t->setName(rows[i].c_str());
    t->setCountText("0");
  }
  return table.save((o.out / "taxonomy.tdb").c_str(), 3) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseOptions(argc, argv, o)) return usage();
  std::error_code error;
  const fs::path db = o.work / "catalog" / "cgi-bin" / "db";
  if (!fs::is_directory(o.tree, error)) {
    std::cerr << "The picture tree " << o.tree << " is not a folder\n";
    return 1;
  }
  if (!(o.reuse && fs::exists(db / "files.bdb", error)) && !collectTree(o)) return 1;
  fs::create_directories(o.work / "validation", error);
  const std::vector<Picture> pictures = catalogPictures(db);
  std::map<std::string, std::set<std::string>> groupsOf;
  for (const Picture& p : pictures) groupsOf[p.category].insert(p.group);
  reportEmptyConcepts(o, groupsOf);

  std::vector<std::string> concepts;
  for (const auto& [category, groups] : groupsOf) {
    if (!o.only.empty() && o.only.count(category) == 0) continue;
    if (static_cast<int>(groups.size()) >= o.minGroups) {
      concepts.push_back(category);
    } else {
      std::cout << "SKIP " << category << " groups=" << groups.size() << " (fewer than " << o.minGroups << ")"
                << std::endl;
    }
  }
  if (concepts.empty()) {
    std::cerr << "No category has " << o.minGroups << " groups\n";
    return 1;
  }
  if (groupsOf.size() < 2) {
    std::cerr << "A concept needs pictures of other concepts as negatives\n";
    return 1;
  }

  struct Best {
    std::string descriptor;
    EvaluationScore score;
    float ap = -1;
  };
  std::map<std::string, Best> best;
  std::map<std::string, FlexVectorTable> tables;
  for (const std::string& descriptor : o.descriptors) {
    FlexVectorTable& table = tables[descriptor];
    table = FlexVectorTable((db / (descriptor + ".bdb")).c_str(), 1, 1);
    if (table.length() <= 0 || table.dimension() <= 0) {
      std::cerr << "No feature table for " << descriptor << " in " << db << "\n";
      return 1;
    }
    std::map<int, const float*> values;
    for (int i = 0; i < table.length(); ++i) values[table.tupleAt(i)->id] = table.tupleAt(i)->values;
    std::vector<Picture> described;
    for (const Picture& p : pictures) {
      if (values.count(p.id) != 0) described.push_back(p);
    }
    for (const std::string& category : concepts) {
      EvaluationScore score;
      if (!crossValidate(o, described, category, descriptor, values, table.dimension(), score)) {
        std::cerr << "Cross-validation of " << category << " on " << descriptor << " failed\n";
        return 1;
      }
      const float ap = score[EvaluationScore::AVERAGE_PRECISION];
      int positives = 0;
      for (const Picture& p : described) positives += p.category == category ? 1 : 0;
      int negativeGroups = 0;
      for (const auto& [other, groups] : groupsOf) negativeGroups += other == category ? 0 : static_cast<int>(groups.size());
      std::cout << "CONCEPT " << category << " " << descriptor << " positives=" << positives << "/"
                << groupsOf[category].size() << " negatives=" << described.size() - positives << "/" << negativeGroups
                << " AP=" << ap << std::endl;
      if (ap > best[category].ap) best[category] = Best{descriptor, score, ap};
    }
  }

  for (const std::string& category : concepts) {
    const Best& b = best[category];
    const FlexVectorTable& table = tables[b.descriptor];
    std::map<int, const float*> values;
    for (int i = 0; i < table.length(); ++i) values[table.tupleAt(i)->id] = table.tupleAt(i)->values;
    std::vector<Picture> described;
    for (const Picture& p : pictures) {
      if (values.count(p.id) != 0) described.push_back(p);
    }
    if (!writeModel(o, described, category, b.descriptor, values, table.dimension(), b.score)) return 1;
  }
  if (!writeTaxonomy(o, concepts)) {
    std::cerr << "Cannot write " << o.out / "taxonomy.tdb" << "\n";
    return 1;
  }
  return 0;
}
