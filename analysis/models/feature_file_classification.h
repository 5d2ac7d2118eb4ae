// Batch classification of catalog feature files: a model classifies every
// record of a binary feature table (one descriptor vector per item) into a
// LabelTable of (item id, label, scaled score), optionally only the items a
// prior pass left above a threshold. BaseModel's batch slots run on these.
// The record count is bounded by what the file holds, and a record cut
// short or of another dimension ends the batch with a message.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "analysis/models/base_model.h"

namespace orlix {

// A batch classification also answers to the relay installed on its thread
// (if any): every kBatchRelayInterval records it hands over its percentage
// and stops when asked. The tracked operations' int pointers belong to the
// caller's thread; a caller whose progress and stop flag are shared with
// other threads (the collection's record) installs a relay for the call
// instead. Fusion members classify on the same thread and answer too.
class BatchRelay {
 public:
  virtual ~BatchRelay() = default;
  virtual void progressed(int percent) = 0;
  virtual bool stopRequested() = 0;
};

constexpr int kBatchRelayInterval = 256;

// Installs a relay on this thread for its lifetime (the previous one is put
// back afterwards).
class ScopedBatchRelay {
 public:
  explicit ScopedBatchRelay(BatchRelay& relay);
  ~ScopedBatchRelay();
  ScopedBatchRelay(const ScopedBatchRelay&) = delete;
  ScopedBatchRelay& operator=(const ScopedBatchRelay&) = delete;

 private:
  BatchRelay* previous_;
};

// featureDir/<descriptor name> with ".bdb" added when missing: false (path
// untouched) when the name is not a descriptor name.
bool featureFilePath(const char* featureDir, const char* descriptorName, std::string& path);

// The loop on an open feature file: the number of records (also when
// cancelled); 0 with out untouched for an untrained model.
int classifyFeatureStream(int* progress, std::FILE* file, BaseModel& model, LabelTable& out, const int* cancel,
                          std::ostream& log);
// Opens the path ("rb"): "CANNOT READ " and the path on the log when it cannot.
int classifyFeatureFileAt(int* progress, std::ostream& log, BaseModel& model, const char* path, LabelTable& out,
                          const int* cancel);
// Classifies again only the records whose prior entry (same position and
// id) scores above the threshold; the others get the model's first label
// (or "POSITIVE") with score -1. A prior of another length classifies all.
int reclassifyAboveStream(int* progress, std::FILE* file, BaseModel& model, const LabelTable& prior, LabelTable& out,
                          float threshold, const int* cancel, std::ostream& log);
int reclassifyAboveFile(const char* path, int* progress, std::ostream& log, BaseModel& model, const LabelTable& prior,
                        LabelTable& out, float threshold, const int* cancel);
// The same labelling for vectors in memory: the table's length.
int classifyVectorTable(BaseModel& model, const FlexVectorTable& vectors, LabelTable& out);
// With two labels or more, a negative score becomes the second label with
// the score negated: the number of entries changed.
int relabelNegatives(LabelTable& out, const BaseModel& model);

}  // namespace orlix
