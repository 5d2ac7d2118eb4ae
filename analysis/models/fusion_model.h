// FusionModel: up to 600 member models, each of any class and usually on its
// own descriptor, combined into one classifier by summing the members'
// scores (weighted in the feature-file operations). Members live in files of
// their own next to the fusion model's file and are loaded when needed and
// released right after use; a speed-up uses only the first members and
// scales the partial sum up, and the progressive mode classifies later
// members only for items still above a threshold. A fusion model that would
// contain itself, or that nests more than a few levels, loads no such
// member. One thread per model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/models/base_model.h"
#include "analysis/models/model_locator.h"

namespace orlix {

class FusionModel : public BaseModel {
 public:
  static constexpr int kMaxMembers = FusionParameters::kMaxMembers;
  static constexpr int kDirectorySize = 768;

  FusionModel();
  ~FusionModel() override;
  const char* className() const override { return "FusionModel"; }
  BaseClassifyParameters* parameters() override { return &params; }
  const BaseClassifyParameters* parameters() const override { return &params; }
  int isTrained() const override { return 1; }

  const char* modelDirectory() const override { return directory_; }
  void setModelDirectory(const char* dir) override;
  void setModelDirectoryFromPath(const char* path) override;

  int get(std::FILE* file, int level) override;
  int save(std::FILE* file, int level) const override;
  // Remembers the file, so that no member may be the model itself.
  int getFile(const char* path, int level, const char* mode) override;
  std::istream& read(std::istream& in, int level) override;
  std::ostream& write(std::ostream& out, int level) const override;
  int readFile(const char* path, int level) override;
  // The members of their own files go beside the fusion model's file,
  // where loading it looks for them.
  int saveFile(const char* path, int level, const char* mode) const override;
  int writeFile(const char* path, int level) const override;

  StringTable<768>& descriptorNames(StringTable<768>& out) const override;
  StringTable<768>& descriptorNamesFromFile(StringTable<768>& out, const char* path) override;

  int classifyFeatureFileTracked(const char* featureDir, LabelTable& out, int* progress, const int* cancel,
                                 char* status, std::ostream& log) override;
  int reclassifyAboveTracked(const char* featureDir, const LabelTable& prior, LabelTable& out, float threshold,
                             int* progress, const int* cancel, char* status, std::ostream& log) override;
  // The sum of the active members' scaled scores: the number of active
  // members, or 0 (nothing classified, label and score untouched) when a
  // member cannot be loaded or does not classify. The feature-file forms
  // refuse so too and leave `out` as it was.
  int classifyValues(float* values, int n, int* label, double* score) override;
  // The same over the members' classifyDescriptors: a member is loaded only
  // when it is not trained yet, and members are released from the first
  // one this call had to load.
  int classifyDescriptors(const DescriptorSource& descriptors, int* label, double* score) override;

  // ceil(count / speed-up) for a speed-up above 1 (at least 1), else count.
  virtual int activeModelCount() const;
  // The factor that scales a sum over the first n members up to all of them.
  virtual float weightFraction(int n) const;

  int memberCount() const { return count_; }
  // Appends a member (mode 2, stored under fileName); false when full or
  // when fileName is not a plain file name (said on the error stream).
  bool addMember(const char* fileName, std::unique_ptr<BaseModel> model);
  ModelLocator& member(int i) { return *members_[static_cast<size_t>(i)]; }
  // The fusion files that enclose this one (see ModelMgr::ancestors).
  void setAncestors(const std::vector<std::string>& ancestors) { ancestors_ = ancestors; }

  FusionParameters params;

 private:
  float weightOf(int i) const { return params.weight(i); }
  // Loads member i from the model directory (level 3): true when it holds a
  // model; otherwise says on log which member is missing.
  bool loadMember(int i, std::ostream& log);
  // Says on log that member i `what` the model directory (is missing from,
  // did not classify in) and that the fusion model does not classify.
  void refuse(int i, const char* what, std::ostream& log) const;
  // save and write with the members' files in dir.
  int saveIn(std::FILE* file, int level, const char* dir) const;
  std::ostream& writeIn(std::ostream& out, int level, const char* dir) const;
  // The member sum of classifyValues and classifyDescriptors.
  template <class Classify>
  int sumMembers(int* label, double* score, bool keepLoaded, Classify classify);
  void releaseMember(int i) { members_[static_cast<size_t>(i)]->release(); }
  void resizeMembers(int count);
  // The chain handed to the members' managers: the ancestors and this file.
  std::vector<std::string> chain() const;

  int count_ = 0;
  std::vector<std::unique_ptr<ModelLocator>> members_;
  char directory_[kDirectorySize] = {};
  std::string path_;
  std::vector<std::string> ancestors_;
};

// The descriptor a member file name gives between its first two "-"
// (face-color_histogram_global-knn.umf): appends (i, descriptor) to out and
// returns 1 when that text is longer than one character, else 0.
int descriptorFromMemberName(StringTable<768>& out, int i, const char* fileName);

}  // namespace orlix
