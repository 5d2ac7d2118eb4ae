/*
 * Keeps classifier options as name lists beside value vectors and converts them between option
 * strings, binary files and text streams. Parsing splits a string into words and gives the word
 * after a known name to the value at the same index; toString writes the same notation back. Files
 * hold the values without their names, so the order in which options are added is part of the file
 * format. The fusion set also owns its member trainers, which come from a component string, from
 * addComponent or from deep copies, and which its save and write leave out.
 */
#include "analysis/models/classifier_parameters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "analysis/training/trainer_mgr.h"
#include "platform/compiler_warnings.h"
#include "tables/string_table.h"

namespace orlix {
namespace {

bool equalsIgnoringCase(const std::string& a, const char* b) { return compareTextIgnoringCase(a.c_str(), b) == 0; }

// The first match wins; -1 means that no name matches.
int indexOf(const std::vector<std::string>& names, const std::string& word) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (equalsIgnoringCase(word, names[i].c_str())) return static_cast<int>(i);
  }
  return -1;
}

// The stream's default format keeps small values: 1e-24 comes out as "1e-24", where a fixed
// notation with six decimals would give zero. It holds six significant digits, so a value with
// more is rounded in the string form.
std::string floatText(float v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Splits at every comma, keeping empty items.
std::vector<std::string> splitCommas(const std::string& text) {
  // "a,,b" gives "a", "" and "b", and an empty text gives one empty item, so the result has at
  // least one entry.
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && compareTextIgnoringCase(text.substr(0, n).c_str(), prefix) == 0;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// ---- BaseParameters ----------------------------------------------------------------

void BaseParameters::addOption(const char* name, float defaultValue) {
  // The name and its value are appended together, so both stand at the same index. Lookup, parsing
  // and printing all rely on that pairing.
  names_.emplace_back(name);
  Vector one(1);
  one.values[0] = defaultValue;
  values_.append(one);
}

// The smaller of the two counts is used because a file read replaces values_ but not names_, so
// their lengths can differ afterwards.
int BaseParameters::optionCount() const { return std::min(static_cast<int>(names_.size()), values_.length); }

float BaseParameters::value(const char* name, float fallback) const {
  const int i = indexOf(names_, name);
  // The length test covers a loaded vector that is shorter than the name list; the fallback then
  // stands in for the missing value.
  return i >= 0 && i < values_.length ? values_.values[i] : fallback;
}

void BaseParameters::setValue(const char* name, float v) {
  const int i = indexOf(names_, name);
  if (i >= 0 && i < values_.length) values_.values[i] = v;
}

bool BaseParameters::parseInto(const std::vector<std::string>& words, const std::vector<std::string>& names,
                               Vector& values) {
  // The word after a name is read as its value but is still examined as a name itself. "-k -dist
  // 2" therefore sets -k to 0, as "-dist" is no number, and then -dist to 2. A name given twice
  // keeps the last value, and a name at the very end has no value and changes nothing.
  bool display = false;
  for (size_t w = 0; w < words.size(); ++w) {
    if (equalsIgnoringCase(words[w], "-help") || equalsIgnoringCase(words[w], "-display")) display = true;
    const int i = indexOf(names, words[w]);
    if (i >= 0 && i < values.length && w + 1 < words.size()) {
      values.values[i] = std::strtof(words[w + 1].c_str(), nullptr);
    }
  }
  return display;
}

void BaseParameters::parse(const std::string& options) {
  if (parseInto(splitWords(options), names_, values_)) printParameters(*this);
}

std::string BaseParameters::joinOptions(const std::vector<std::string>& names, const Vector& values) {
  // Each pair ends in a space, so the results of several calls can be joined directly. The default
  // KNNParameters give "-k 1 -aggr 4 -dist 0 ".
  std::string out;
  const int n = std::min(static_cast<int>(names.size()), values.length);
  for (int i = 0; i < n; ++i) out += names[static_cast<size_t>(i)] + " " + floatText(values.values[i]) + " ";
  return out;
}

std::string BaseParameters::toString() const { return joinOptions(names_, values_); }

void printParameters(const BaseParameters& params) {
  std::printf("%s, ", params.className());
  for (int i = 0; i < params.optionCount(); ++i) {
    // Two decimals are for display only: the --eps_prob default of 1e-24 prints as 0.00 although
    // the stored value is not zero.
    std::printf("%s: %.2f ", params.optionName(i).c_str(), static_cast<double>(params.values().values[i]));
  }
  std::printf("\n");
  std::fflush(stdout);
}

// ---- BaseClassifyParameters --------------------------------------------------------

BaseClassifyParameters::BaseClassifyParameters() {
  // These three options live in their own name and value lists, apart from those filled by
  // addOption, because the two vectors are stored one by one. Names and defaults are matched by
  // position.
  const char* names[] = {"-v", "-th", "-n"};
  const float defaults[] = {1, 0, 1};
  classifyValues_ = Vector(3);
  for (int i = 0; i < 3; ++i) {
    classifyNames_.emplace_back(names[i]);
    classifyValues_.values[i] = defaults[i];
  }
}

float BaseClassifyParameters::classifyValue(const char* name, float fallback) const {
  const int i = indexOf(classifyNames_, name);
  return i >= 0 && i < classifyValues_.length ? classifyValues_.values[i] : fallback;
}

void BaseClassifyParameters::setClassifyValue(const char* name, float v) {
  const int i = indexOf(classifyNames_, name);
  if (i >= 0 && i < classifyValues_.length) classifyValues_.values[i] = v;
}

void BaseClassifyParameters::parse(const std::string& options) {
  // The string is searched in separate passes: for the descriptor list, for the three classify
  // options, and by BaseParameters::parse for the options of the derived class. Words unknown to a
  // pass are skipped by it, so one string can serve them all.
  const std::vector<std::string> words = splitWords(options);
  for (size_t w = 0; w + 1 < words.size(); ++w) {
    if (!equalsIgnoringCase(words[w], "-desc") && !equalsIgnoringCase(words[w], "-descriptor")) continue;
    // A later list replaces an earlier one instead of adding to it. "-desc NULL" leaves the list
    // empty, which is also how toString writes an empty list.
    descriptors_.clear();
    for (const std::string& item : splitCommas(words[w + 1])) {
      if (!equalsIgnoringCase(item, "NULL")) descriptors_.push_back(item);
    }
  }
  const bool display = parseInto(words, classifyNames_, classifyValues_);
  BaseParameters::parse(options);
  if (display) printOptions();
}

// Gives a string that parse can read back. Default KNNParameters give " -desc NULL -v 1 -th 0 -n 1
// -k 1 -aggr 4 -dist 0 ".
std::string BaseClassifyParameters::toString() const {
  std::string list;
  for (size_t i = 0; i < descriptors_.size(); ++i) list += (i ? "," : "") + descriptors_[i];
  return " -desc " + (descriptors_.empty() ? std::string("NULL") : list) + " " +
         joinOptions(classifyNames_, classifyValues_) + BaseParameters::toString();
}

void BaseClassifyParameters::printOptions() const {
  const int n = std::min(static_cast<int>(classifyNames_.size()), classifyValues_.length);
  for (int i = 0; i < n; ++i) {
    std::printf("%s: %.2f, ", classifyNames_[static_cast<size_t>(i)].c_str(), static_cast<double>(classifyValues_.values[i]));
  }
  std::printf("\n");
  std::fflush(stdout);
}

void BaseClassifyParameters::dumpIfVerbose(const char* tag) const {
  if (verbosity() <= 1) return;
  std::printf("%s", tag);
  printParameters(*this);
  printOptions();
}

std::ostream& BaseClassifyParameters::write(std::ostream& out) const {
  // The classify values come first and the class's own options second; read takes them in the same
  // order. Descriptor names are not written, so they have to reach the object another way.
  classifyValues_.writeText(out);
  values_.writeText(out);
  dumpIfVerbose("WRITE ");
  return out;
}

std::istream& BaseClassifyParameters::read(std::istream& in) {
  classifyValues_.readText(in);
  values_.readText(in);
  dumpIfVerbose("READ ");
  return in;
}

int BaseClassifyParameters::save(std::FILE* file) const {
  const int items = classifyValues_.writeBinary(file) + values_.writeBinary(file);
  dumpIfVerbose("SAVE ");
  return items;
}

int BaseClassifyParameters::get(std::FILE* file) {
  // The names stay those of the constructor while the values come from the file, so a stored
  // vector is understood only by the class with the same option order.
  const int items = classifyValues_.readBinary(file, 0) + values_.readBinary(file, 0);
  dumpIfVerbose("GET ");
  return items;
}

// ---- Concrete parameter sets ---------------------------------------------------------

KNNParameters::KNNParameters() {
  // The order of these calls fixes the index of each value in stored files. Moving or inserting an
  // option would give old files a different meaning; one added at the end leaves the earlier
  // indexes as they are.
  addOption("-k", 1);
  addOption("-aggr", 4);
  addOption("-dist", 0);
}

RecognitionParameters::RecognitionParameters() {
  addOption("-k", 0);
  addOption("-aggr", 0);
  addOption("-dist", 0);
  addOption("-r", 1);
}

NaiveBayesParameters::NaiveBayesParameters() {
  addOption("--nb_bins", 15);
  addOption("--nb_smooth", 0.06f);
  addOption("--eps_prob", 1e-24f);
}

SVMParameters::SVMParameters() {
  const char* names[] = {"-kernel", "-kernelparam", "-w", "-e", "-c", "-prob", "-alpha", "-beta"};
  const float defaults[] = {2, 0.05f, 1, 0.001f, 1, 0, 0, 0};
  for (int i = 0; i < 8; ++i) addOption(names[i], defaults[i]);
}

FusionParameters::FusionParameters() {
  const char* names[] = {"-aggr", "-copy", "-mloc", "-rm", "-skiprd", "-w", "-ev", "-evp", "-evm", "-lt", "-sn", "-pth"};
  const float defaults[] = {0, 1, 1, 1, 0, 0, 2, -5, 1, -1, 0, 0};
  for (int i = 0; i < 12; ++i) addOption(names[i], defaults[i]);
  // The options must be added before this line, since value() looks -copy up in the list. Its
  // default of 1 gives the three vectors one entry each, and the clamp bounds their length if the
  // default is changed.
  const int copies = std::clamp(optionAsInt(value("-copy")), 0, kMaxMembers);
  weights = Vector(copies);
  weights.fill(1.0f);
  thresholds = Vector(copies);
  offsets = Vector(copies);
}

// Defined here because deleting the members through unique_ptr needs the complete TrainerMgr type,
// which this file includes.
FusionParameters::~FusionParameters() = default;

namespace {

// A trainer of the member's kind with a copy of its options.
std::unique_ptr<TrainerMgr> copyMember(const TrainerMgr& member) {
  auto copy = std::make_unique<TrainerMgr>();
  copy->setSeed(member.seed());
  // The parameters are copied only after createTrainer, since both objects must have parameters
  // for the assignment. A member without a trainer yields a copy with just its seed and
  // normalisation type.
  if (const BaseTrainer* trainer = member.trainer()) {
    copy->createTrainer(trainer->name(), "", "");
    if (copy->parameters() != nullptr && member.parameters() != nullptr) *copy->parameters() = *member.parameters();
  }
  copy->setNormalizationType(member.normalizationType());
  return copy;
}

}  // namespace

FusionParameters::FusionParameters(const FusionParameters& other)
    : BaseClassifyParameters(other),
      weights(other.weights),
      thresholds(other.thresholds),
      offsets(other.offsets),
      weightsGiven_(other.weightsGiven_) {
  // The members are held by unique_ptr and cannot be shared, so each is rebuilt; the two objects
  // can then change or release their trainers independently.
  for (const auto& member : other.members_) members_.push_back(copyMember(*member));
}

FusionParameters& FusionParameters::operator=(const FusionParameters& other) {
  // Without this test a self-assignment would clear members_ and then copy from the emptied list.
  if (this == &other) return *this;
  BaseClassifyParameters::operator=(other);
  weights = other.weights;
  thresholds = other.thresholds;
  offsets = other.offsets;
  weightsGiven_ = other.weightsGiven_;
  members_.clear();
  for (const auto& member : other.members_) members_.push_back(copyMember(*member));
  return *this;
}

void FusionParameters::clear() {
  members_.clear();
  // The weights become zero but keep their number. Options, thresholds, offsets and the
  // weightsGiven_ flag stay as they are.
  weights.fill(0.0f);
}

void FusionParameters::addComponent(std::unique_ptr<TrainerMgr> member) {
  // Takes ownership. A null pointer is dropped because the copying loops and toString dereference
  // each member without a test.
  if (member) members_.push_back(std::move(member));
}

void FusionParameters::parse(const std::string& options) {
  BaseClassifyParameters::parse(options);
  const std::vector<std::string> words = splitWords(options);
  for (size_t w = 0; w + 1 < words.size(); ++w) {
    const std::string& word = words[w];
    // "-vector" has to be matched here as a whole word: the numbered form below would also accept
    // it by its prefix and read index 0 from "tor".
    if (equalsIgnoringCase(word, "-vec") || equalsIgnoringCase(word, "-vector")) {
      std::vector<std::string> items = splitCommas(words[w + 1]);
      // A list longer than kMaxMembers is cut. An empty item counts as 0, so "1,,2" gives the
      // weights 1, 0 and 2.
      if (items.size() > static_cast<size_t>(kMaxMembers)) items.resize(kMaxMembers);
      Vector list(static_cast<int>(items.size()));
      for (int i = 0; i < list.length; ++i) list.values[i] = std::strtof(items[static_cast<size_t>(i)].c_str(), nullptr);
      weights = list;
      weightsGiven_ = true;
    } else if (word.size() > 3 && startsWithIgnoringCase(word, "-vec")) {
      // The index starts after the four characters of "-vec" and counts from zero: "-vec2 0.7"
      // sets the third weight and lengthens the list to three if it is shorter. An index outside 0
      // to kMaxMembers - 1 is ignored.
      const long index = std::strtol(word.c_str() + 4, nullptr, 10);
      if (index < 0 || index >= kMaxMembers) continue;
      if (weights.length <= index) weights.resize(static_cast<int>(index) + 1);
      weights.values[index] = std::strtof(words[w + 1].c_str(), nullptr);
      weightsGiven_ = true;
    }
  }
}

std::string FusionParameters::toString() const {
  std::string out = BaseClassifyParameters::toString();
  // Weights are written only after parse has set them, so the starting weights do not turn into
  // given ones when the string is parsed again.
  if (weightsGiven_) {
    out += "-vec ";
    ORLIX_STRING_RESTRICT_BEGIN
    for (int i = 0; i < weights.length; ++i) out += (i ? "," : "") + floatText(weights.values[i]);
    ORLIX_STRING_RESTRICT_END
    out += " ";
  }
  if (!members_.empty()) {
    // The colon and the brackets are the notation that parseComponentSpec and setComponents take
    // apart. Members without a trainer are left out.
    out += " : ";
    for (const auto& member : members_) {
      if (member->trainer() != nullptr) out += " (" + member->describe() + ") ";
    }
  }
  return out;
}

int FusionParameters::setComponents(const std::string& components) {
  // Cuts the string at its outermost brackets and keeps inner ones in the text: "(A -c 2) (B (C)
  // (D))" gives the specs "A -c 2" and "B (C) (D)". Text outside brackets is a spec too, so "A
  // (B)" gives "A" and "B". New members are added behind those already present.
  int depth = 0;
  int withoutTrainer = 0;
  std::string collected;
  auto flush = [&] {
    const std::string c = trimmed(collected);
    collected.clear();
    // Blanks between two bracketed parts end up here as empty text and make no member.
    if (c.empty()) return;
    auto member = std::make_unique<TrainerMgr>();
    member->createFromSpec(c);
    // A member whose trainer could not be created is still kept, so positions match the specs; the
    // returned count tells the caller how many there are, with 0 meaning that none failed.
    if (member->trainer() == nullptr) ++withoutTrainer;
    members_.push_back(std::move(member));
  };
  for (char ch : components) {
    const int before = depth;
    if (ch == '(') ++depth;
    if (ch == ')') depth = std::max(0, depth - 1);
    const bool opens = before == 0 && depth != 0, closes = before != 0 && depth == 0;
    if (opens || closes) {
      flush();
      continue;  // the outermost brackets are dropped
    }
    collected.push_back(ch);
  }
  // Takes the text left after the last bracket, which is the whole string when it has no brackets.
  flush();
  return withoutTrainer;
}

int FusionParameters::save(std::FILE* file) const {
  int items = weights.writeBinary(file) + BaseClassifyParameters::save(file);
  // This pair follows the other values only when perMemberThresholds() holds, so get has to reach
  // the same answer to stay in step with the file.
  if (perMemberThresholds()) items += thresholds.writeBinary(file) + offsets.writeBinary(file);
  return items;
}

int FusionParameters::get(std::FILE* file) {
  int items = weights.readBinary(file, 0) + BaseClassifyParameters::get(file);
  // Asked only after the base part has been read, so an answer that rests on options uses those of
  // the file, not those set before the load.
  if (perMemberThresholds()) items += thresholds.readBinary(file, 0) + offsets.readBinary(file, 0);
  return items;
}

std::ostream& FusionParameters::write(std::ostream& out) const {
  weights.writeText(out) << '\n';
  BaseClassifyParameters::write(out) << '\n';
  if (perMemberThresholds()) {
    thresholds.writeText(out) << '\n';
    offsets.writeText(out) << '\n';
  }
  return out;
}

std::istream& FusionParameters::read(std::istream& in) {
  // Follows the sequence of write: weights, the base values, then thresholds and offsets if they
  // are in use.
  weights.readText(in);
  BaseClassifyParameters::read(in);
  if (perMemberThresholds()) {
    thresholds.readText(in);
    offsets.readText(in);
  }
  return in;
}

bool parseComponentSpec(const std::string& text, std::string& name, std::string& options,
                        std::string& componentOptions) {
  // The outputs are emptied first, so a false result leaves three empty strings. "(F -aggr 1 : (A)
  // (B))" gives the name "F", the options "-aggr 1 " and the component options "(A) (B)".
  name.clear();
  options.clear();
  componentOptions.clear();
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    std::cerr << "No model string found!";
    return false;
  }
  std::string body = text.substr(first);
  if (body[0] == '(') {
    // The last closing bracket is taken as the partner of the first, so the brackets of nested
    // components stay inside the body. Text behind it is dropped.
    const size_t close = body.rfind(')');
    if (close == std::string::npos || close == 0) {
      std::cerr << "The brackets do not match!";
      return false;
    }
    body = body.substr(1, close - 1);
  }
  const std::vector<std::string> words = splitWords(body);
  // Brackets with nothing or only blanks between them end here.
  if (words.empty()) {
    std::cerr << "No model string found!";
    return false;
  }
  name = words[0];
  for (size_t w = 1; w < words.size(); ++w) {
    const size_t colon = words[w].find(':');
    if (colon != std::string::npos) {
      // A colon may be attached to the last option: in "1:(A)" the "1" still belongs to the
      // options, and the rest is left to the search below.
      if (colon > 0) options += words[w].substr(0, colon) + " ";
      break;
    }
    options += words[w] + " ";
  }
  // Searches the unsplit body so that the component text keeps its own spacing. With several
  // colons the first found counts and the later ones pass on to the nested components.
  const size_t colon = body.find(':', 1);
  if (colon != std::string::npos) {
    const size_t start = body.find_first_not_of(" \t", colon + 1);
    if (start != std::string::npos) componentOptions = body.substr(start);
  }
  return true;
}

}  // namespace orlix
