/*
 * Runs a model over each record of a feature file, or over vectors in memory, and writes one row
 * of id, label and scaled score per item. The BaseModel methods at the end build the path from the
 * model's descriptor name, the file functions open and close it, the stream functions check the
 * model and the record count, and classifyRecords does the loop. A run can be stopped through the
 * caller's cancel flag or through the relay installed on the running thread. Ranking and
 * relabelling are steps applied to the finished table.
 */
#include "analysis/models/feature_file_classification.h"

#include <iostream>

#include "analysis/feature_file_reader.h"

namespace orlix {
namespace {

// Null while no relay is installed. Being per thread, it reaches a nested classification on the
// same thread without a parameter, but not work handed to another thread.
thread_local BatchRelay* tCurrentRelay = nullptr;

void setResult(LabelTable& out, int i, int id, BaseModel& model, int classId, double score) {
  out.setEntry(i, id, model.labelText(classId), static_cast<float>(model.scaleScore(score)));
}

void report(int* progress, int n, int i) {
  // A negative value from the caller switches reporting off and stays untouched. With n = 400 and
  // i = 100 it stores 25; since i stays below n, the loop itself does not report 100 at the end.
  if (progress && *progress >= 0) *progress = static_cast<int>(100.0 / n * i);
}

// A null pointer means the run has no cancel flag.
bool cancelled(const int* cancel) { return cancel && *cancel; }

// Runs the records of an opened reader through the model into out.
int classifyRecords(int* progress, FeatureFileReader& file, BaseModel& model, LabelTable& out, const int* cancel,
                    std::ostream& log, const LabelTable* prior, float threshold) {
  const int n = file.count();
  if (out.length() != n) out.resize(n, 0);
  FlexVectorTuple record;
  int classified = 0;
  // Fetched once, so the relay must stay alive until the batch returns.
  BatchRelay* relay = tCurrentRelay;
  for (int i = 0; i < n && !cancelled(cancel); ++i) {
    report(progress, n, i);
    // Record 0 counts too, so a relay can stop the batch before anything is classified. With n =
    // 1000 the calls come at 0, 256, 512 and 768 and hand over 0, 25, 51 and 76.
    if (relay != nullptr && i % kBatchRelayInterval == 0) {
      relay->progressed(static_cast<int>(100.0 / n * i));
      if (relay->stopRequested()) break;
    }
    if (!file.next(record, log)) {
      out.resize(i, 1);  // the batch ends at a damaged record
      break;
    }
    if (prior) {
      // The prior is matched by position and confirmed by id; a missing entry or a different id
      // sends the record to the model. With threshold 0.5, a prior score of 0.5 is skipped and
      // 0.51 is classified again.
      const LabelTuple* p = prior->tupleAt(i);
      // Not above the threshold (or not comparable with it): not classified again.
      if (p && p->id == record.id && !(p->score > threshold)) {
        const LabelTable& labels = model.labels();
        // The score of -1 is written unscaled. It is negative, so a later relabelNegatives would
        // turn this row into the second label with score 1.
        out.setEntry(i, record.id, labels.length() > 0 ? labels.tupleAt(0)->label() : "POSITIVE", -1.0f);
        continue;
      }
    }
    // Reset for each record, so a result the model does not set cannot carry over from the record
    // before.
    int classId = -1;
    double score = 0;
    model.classifyTuple(record, &classId, &score);
    setResult(out, i, record.id, model, classId, score);
    ++classified;
  }
  // The meaning depends on the mode: with a prior it is the number of records that went through
  // the model, say 40 of 1000, otherwise the record count of the file.
  return prior ? classified : n;
}

}  // namespace

// Saving the previous relay allows nesting. Scopes must end in reverse order on the thread that
// opened them, and the relay must outlive its scope because only its address is kept.
ScopedBatchRelay::ScopedBatchRelay(BatchRelay& relay) : previous_(tCurrentRelay) { tCurrentRelay = &relay; }

ScopedBatchRelay::~ScopedBatchRelay() { tCurrentRelay = previous_; }

bool featureFilePath(const char* featureDir, const char* descriptorName, std::string& path) {
  if (!isDescriptorName(descriptorName)) return false;
  std::string name = descriptorName;
  // The length test comes first because size() - 4 would wrap around for a shorter name. A name
  // ending in ".BDB" is kept as it is.
  if (name.size() < 4 || compareTextIgnoringCase(name.substr(name.size() - 4).c_str(), ".bdb") != 0) name += ".bdb";
  std::string dir = featureDir ? featureDir : "";
  // An empty directory gets no slash, which would otherwise turn the relative name into one at the
  // file system root.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  path = dir + name;
  return true;
}

int classifyFeatureStream(int* progress, std::FILE* file, BaseModel& model, LabelTable& out, const int* cancel,
                          std::ostream& log) {
  // Checked before the reader is built, so an untrained model leaves both the table and the file
  // alone.
  if (!model.isTrained()) return 0;
  FeatureFileReader reader(file, "");
  if (reader.count() <= 0) {
    out.resize(0, 0);
    return 0;
  }
  return classifyRecords(progress, reader, model, out, cancel, log, nullptr, 0);
}

int classifyFeatureFileAt(int* progress, std::ostream& log, BaseModel& model, const char* path, LabelTable& out,
                          const int* cancel) {
  // A null or empty path takes the same failure branch as a file that does not open. The handle is
  // owned here and closed after the run; the stream function leaves it open.
  std::FILE* f = path && *path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    log << "CANNOT READ " << (path ? path : "") << "\n";
    return 0;
  }
  const int n = classifyFeatureStream(progress, f, model, out, cancel, log);
  std::fclose(f);
  return n;
}

int reclassifyAboveStream(int* progress, std::FILE* file, BaseModel& model, const LabelTable& prior, LabelTable& out,
                          float threshold, const int* cancel, std::ostream& log) {
  if (!model.isTrained()) return 0;
  FeatureFileReader reader(file, "");
  const int n = reader.count();
  if (n <= 0) {
    out.resize(0, 0);
    return 0;
  }
  if (prior.length() != n) return classifyFeatureStream(progress, file, model, out, cancel, log);
  // Passing the prior selects the skipping mode, so the result is the number of records classified
  // again, not the record count.
  return classifyRecords(progress, reader, model, out, cancel, log, &prior, threshold);
}

int reclassifyAboveFile(const char* path, int* progress, std::ostream& log, BaseModel& model, const LabelTable& prior,
                        LabelTable& out, float threshold, const int* cancel) {
  std::FILE* f = path && *path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    log << "CANNOT READ " << (path ? path : "") << "\n";
    return 0;
  }
  const int n = reclassifyAboveStream(progress, f, model, prior, out, threshold, cancel, log);
  std::fclose(f);
  return n;
}

// Row i of the result belongs to vector i. This loop has no progress, cancel flag or relay, so it
// runs to the end once started.
int classifyVectorTable(BaseModel& model, const FlexVectorTable& vectors, LabelTable& out) {
  const int n = vectors.length();
  out.resize(n, 0);
  for (int i = 0; i < n; ++i) {
    const FlexVectorTuple* t = vectors.tupleAt(i);
    int classId = -1;
    double score = 0;
    model.classifyTuple(*t, &classId, &score);
    setResult(out, i, t->id, model, classId, score);
  }
  return n;
}

int relabelNegatives(LabelTable& out, const BaseModel& model) {
  const LabelTable& labels = model.labels();
  if (labels.length() < 2) return 0;
  // The text belongs to the model's label table, not to the table being changed, so it can be used
  // throughout the loop.
  const char* second = labels.tupleAt(1)->label();
  int changed = 0;
  for (int i = 0; i < out.length(); ++i) {
    LabelTuple* t = out.tupleAt(i);
    // A score of 0 keeps its label, while -0.8 becomes the second label with 0.8. No negative
    // score remains, so a second call changes nothing.
    if (t->score < 0) {
      t->setString(second);
      t->score = -t->score;
      ++changed;
    }
  }
  return changed;
}

// ---- BaseModel's batch slots ----------------------------------------------------------

namespace {

// The feature file of the model's descriptor, or "" after a log line.
std::string modelFeatureFile(const BaseModel& model, const char* featureDir, std::ostream& log) {
  // A path that was built ends in the extension and is never empty, so the callers can take an
  // empty result as failure.
  std::string path;
  if (!featureFilePath(featureDir, model.descriptorName(), path)) {
    log << "CANNOT READ " << (featureDir ? featureDir : "") << "/" << model.descriptorName() << "\n";
    return std::string();
  }
  return path;
}

}  // namespace

int BaseModel::classifyFeatureFileTracked(const char* featureDir, LabelTable& out, int* progress, const int* cancel,
                                          char*, std::ostream& log) {
  const std::string path = modelFeatureFile(*this, featureDir, log);
  return path.empty() ? 0 : classifyFeatureFileAt(progress, log, *this, path.c_str(), out, cancel);
}

int BaseModel::classifyFeatureFile(const char* featureDir, LabelTable& out) {
  // -1 turns progress reporting off and the zero flag never cancels; a relay on this thread can
  // still stop the run.
  int progress = -1;
  const int cancel = 0;
  return classifyFeatureFileTracked(featureDir, out, &progress, &cancel, nullptr, std::cerr);
}

int BaseModel::labelFeatureFileTracked(const char* featureDir, LabelTable& out, int* progress, const int* cancel,
                                       char* status, std::ostream& log) {
  const int n = classifyFeatureFileTracked(featureDir, out, progress, cancel, status, log);
  // Relabelling needs the signed scores, so it follows the complete pass.
  relabelNegatives(out, *this);
  return n;
}

int BaseModel::labelFeatureFile(const char* featureDir, LabelTable& out) {
  int progress = -1;
  const int cancel = 0;
  return labelFeatureFileTracked(featureDir, out, &progress, &cancel, nullptr, std::cerr);
}

int BaseModel::rankFeatureFileTracked(const char* featureDir, DistTable& out, int* progress, const int* cancel,
                                      char* status, std::ostream& log) {
  // The pass fills a local table, and out is replaced by its conversion afterwards, even when the
  // pass returned 0.
  LabelTable labelled;
  const int n = classifyFeatureFileTracked(featureDir, labelled, progress, cancel, status, log);
  out = labelled.toDistTable();
  return n;
}

int BaseModel::rankFeatureFile(const char* featureDir, DistTable& out) {
  int progress = -1;
  const int cancel = 0;
  return rankFeatureFileTracked(featureDir, out, &progress, &cancel, nullptr, std::cerr);
}

int BaseModel::reclassifyAboveTracked(const char* featureDir, const LabelTable& prior, LabelTable& out,
                                      float threshold, int* progress, const int* cancel, char*, std::ostream& log) {
  const std::string path = modelFeatureFile(*this, featureDir, log);
  // Returns 0 both when no path could be built and when no prior score was above the threshold;
  // the log tells them apart.
  return path.empty() ? 0 : reclassifyAboveFile(path.c_str(), progress, log, *this, prior, out, threshold, cancel);
}

int BaseModel::reclassifyAbove(const char* featureDir, const LabelTable& prior, LabelTable& out, float threshold) {
  int progress = -1;
  const int cancel = 0;
  return reclassifyAboveTracked(featureDir, prior, out, threshold, &progress, &cancel, nullptr, std::cerr);
}

}  // namespace orlix
