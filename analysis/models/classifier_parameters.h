// Classifier parameters: a small named set of float options per model kind
// and trainer, set from an option string of blank-separated names and
// values (names compared without regard to case), printed back as such a
// string and stored in model files (values only, never the names).
// BaseClassifyParameters adds the classify options every model shares ("-v",
// "-th", "-n") and a descriptor list; FusionParameters adds the member
// weights, per-member thresholds and offsets and the member components.
// Value types; one thread per object.
#pragma once

#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tables/vector.h"

namespace orlix {

class TrainerMgr;

class BaseParameters {
 public:
  BaseParameters() = default;
  BaseParameters(const BaseParameters&) = default;
  BaseParameters& operator=(const BaseParameters&) = default;
  virtual ~BaseParameters() = default;

  virtual void clear() {}
  virtual const char* className() const { return "BaseParameters"; }
  // Sets the first-set options named in the string; "-help" or "-display"
  // prints them afterwards.
  virtual void parse(const std::string& options);
  // "name value " per first-set option.
  virtual std::string toString() const;

  // The value of a first-set option (case-insensitive name), or fallback.
  float value(const char* name, float fallback = 0.0f) const;
  void setValue(const char* name, float value);
  int optionCount() const;
  const std::string& optionName(int i) const { return names_[static_cast<size_t>(i)]; }
  const Vector& values() const { return values_; }
  // The first-set values alone, through the Vector text and binary forms
  // (trainers and tools keep option values apart from model files).
  std::ostream& writeValuesText(std::ostream& out) const { return values_.writeText(out); }
  std::istream& readValuesText(std::istream& in) { return values_.readText(in); }
  int writeValuesBinary(std::FILE* file) const { return writeVectorBinary(values_, file); }
  int readValuesBinary(std::FILE* file) { return readVectorBinary(values_, file); }

 protected:
  // Appends an option of the first set with its default.
  void addOption(const char* name, float defaultValue);
  // Sets the named options of a set from the words; true when "-help" or
  // "-display" was among them.
  static bool parseInto(const std::vector<std::string>& words, const std::vector<std::string>& names, Vector& values);
  static std::string joinOptions(const std::vector<std::string>& names, const Vector& values);

  std::vector<std::string> names_;
  Vector values_;
};

// An option "taken as an integer": truncated toward zero, NaN as 0, values
// beyond the int range as its ends (options come from files and users).
inline int optionAsInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(v);
}

// Standard output: the class name, ", ", then "%s: %.2f " per first-set option.
void printParameters(const BaseParameters& params);
// The words of a text split at blanks (runs of blanks give no empty word).
std::vector<std::string> splitWords(const std::string& text);

class BaseClassifyParameters : public BaseParameters {
 public:
  BaseClassifyParameters();
  const char* className() const override { return "BaseClassifyParameters"; }
  void parse(const std::string& options) override;
  // " -desc a,b " (or NULL), the classify options, then the first set.
  std::string toString() const override;
  // Member trainers from a component text: only fusion parameters have
  // them. The number of components that made no trainer.
  virtual int setComponents(const std::string&) { return 0; }

  // Standard output: "%s: %.2f, " per classify option and a line end.
  void printOptions() const;

  // Text: the two value vectors' text forms, classify values first.
  std::ostream& write(std::ostream& out) const;
  std::istream& read(std::istream& in);
  // Binary: the classify values, then the first set, each a Vector binary
  // form; the sum of the two vectors' results.
  int save(std::FILE* file) const;
  int get(std::FILE* file);

  float classifyValue(const char* name, float fallback = 0.0f) const;
  void setClassifyValue(const char* name, float value);
  float verbosity() const { return classifyValue("-v"); }
  float threshold() const { return classifyValue("-th"); }
  void setThreshold(float th) { setClassifyValue("-th", th); }
  int normalizationType() const { return optionAsInt(classifyValue("-n")); }
  const std::vector<std::string>& descriptors() const { return descriptors_; }

 protected:
  // After a transfer, with "-v" above 1: the tag, the parameters and options.
  void dumpIfVerbose(const char* tag) const;

  std::vector<std::string> classifyNames_;
  Vector classifyValues_;
  std::vector<std::string> descriptors_;
};

class KNNParameters : public BaseClassifyParameters {
 public:
  KNNParameters();
  const char* className() const override { return "KNNParameters"; }
};

class RecognitionParameters : public BaseClassifyParameters {
 public:
  RecognitionParameters();
  const char* className() const override { return "RecognitionParameters"; }
};

class NaiveBayesParameters : public BaseClassifyParameters {
 public:
  NaiveBayesParameters();
  const char* className() const override { return "NaiveBayesParameters"; }
};

class SVMParameters : public BaseClassifyParameters {
 public:
  SVMParameters();
  const char* className() const override { return "SVMParameters"; }
};

class FusionParameters : public BaseClassifyParameters {
 public:
  // The most members a fusion model holds, and so the most weights.
  static constexpr int kMaxMembers = 600;

  FusionParameters();
  ~FusionParameters() override;
  // A copy holds trainers of its own, of the same kinds and options.
  FusionParameters(const FusionParameters& other);
  FusionParameters& operator=(const FusionParameters& other);
  const char* className() const override { return "FusionParameters"; }
  // Deletes the member trainers and sets every weight to 0.
  void clear() override;
  // Also "-vec w0,w1,..." (exactly those weights) and "-vecN w" (weight of
  // member N, the list grown with zeros); indices outside 0 .. 599 are
  // ignored.
  void parse(const std::string& options) override;
  // The BaseClassifyParameters text and "-vec ..." when weights were given;
  // then " : " and " (" + describe() + ") " for each member with a trainer.
  std::string toString() const override;
  // Cuts the component text into components at its top-level brackets and
  // appends one member trainer per component (TrainerMgr::createFromSpec).
  // A component whose trainer cannot be made stays a member without one
  // (member i keeps weight i) after its message on the error stream; the
  // number of such components.
  int setComponents(const std::string& components) override;
  const std::vector<std::unique_ptr<TrainerMgr>>& components() const { return members_; }
  void addComponent(std::unique_ptr<TrainerMgr> member);

  // Weight vector, then the BaseClassifyParameters form, then (with "-pth"
  // at least 1) the thresholds and offsets.
  int save(std::FILE* file) const;
  int get(std::FILE* file);
  std::ostream& write(std::ostream& out) const;
  std::istream& read(std::istream& in);

  bool perMemberThresholds() const { return optionAsInt(value("-pth")) >= 1; }
  float weight(int i) const { return i >= 0 && i < weights.length ? weights.values[i] : 0.0f; }
  float memberThreshold(int i) const { return i >= 0 && i < thresholds.length ? thresholds.values[i] : 0.0f; }
  float memberOffset(int i) const { return i >= 0 && i < offsets.length ? offsets.values[i] : 0.0f; }
  bool weightsGiven() const { return weightsGiven_; }

  Vector weights;
  Vector thresholds;
  Vector offsets;

 private:
  std::vector<std::unique_ptr<TrainerMgr>> members_;
  bool weightsGiven_ = false;
};

// One component string: the trainer name, its options (the words up to one
// holding ":", whose part before the ":" is added) and the component options
// (the text after the first ":"). False, after "The brackets do not match!"
// or "No model string found!" on the error stream, when there is none.
bool parseComponentSpec(const std::string& text, std::string& name, std::string& options,
                        std::string& componentOptions);

}  // namespace orlix
