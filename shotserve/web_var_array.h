// The video program's request variables: at most 256 name/value pairs, one
// value per name (names compared ignoring ASCII case), where a value may
// refer to a variable set earlier by writing "$(" name ")". One array per
// request; not thread-safe.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orlix {

// One variable. Both texts are owned copies without line feeds or trailing
// blanks; a pair made without a value reads as "".
struct VarPair {
  std::string name;
  std::string value;
};

class WebVarArray {
 public:
  static constexpr int kMaxVars = 256;
  // What an expansion may grow to: four times the old fixed buffers, which
  // every real link fits, while a chain of values that each name the
  // previous one twice would otherwise double per variable. The rest is cut.
  static constexpr size_t kMaxExpandedSize = 4096;
  // Each pass resolves the first reference left; after this many passes the
  // text stays as it stands, so one request costs little whatever it holds.
  static constexpr int kMaxExpansionPasses = 256;

  WebVarArray() = default;
  WebVarArray(const WebVarArray&) = delete;
  WebVarArray& operator=(const WebVarArray&) = delete;
  WebVarArray(WebVarArray&&) = default;
  WebVarArray& operator=(WebVarArray&&) = default;
  virtual ~WebVarArray() = default;

  int count() const { return static_cast<int>(vars_.size()); }
  // The pair of a used slot, in the order the names were first set.
  const VarPair& at(int slot) const { return vars_[static_cast<size_t>(slot)]; }

  // The value of the first variable named `name` ignoring ASCII case; ""
  // when there is none.
  const std::string& getVar(std::string_view name) const;
  // The slot of that variable, -1 when absent.
  int findVar(std::string_view name) const;
  // Stores the expanded value under the name: an existing name (ignoring
  // case) keeps its first spelling and takes the new value; a new name is
  // appended while fewer than 256 are held. 1 when stored, 0 when the array
  // is full.
  int setVar(std::string_view name, std::string_view value);
  // A pair holding trimmed copies of both texts.
  static VarPair makeVarPair(std::string_view name, std::string_view value);
  // The text with every "$(" name ")" replaced by that variable's value (""
  // when not set); a reference without ")" takes the rest of the text as its
  // name. Resolved left to right, again after each replacement, so a value
  // may itself complete a reference. A text without "$(" comes back whole.
  std::string expandVars(std::string_view text) const;

  // "name : value" and a line end per variable, then a flush.
  virtual std::ostream& printVars(std::ostream& out) const;

 private:
  std::vector<VarPair> vars_;
};

}  // namespace orlix
