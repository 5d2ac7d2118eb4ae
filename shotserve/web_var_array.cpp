/*
 * Holds the variables in one list searched from the front and resolves references when a value is
 * stored, not when it is read. setVar expands the new value from what is held so far, then
 * overwrites or appends. Changing a variable later therefore leaves values already built from it
 * as they are.
 */
#include "shotserve/web_var_array.h"

#include <string>

#include "tables/string_utils.h"

namespace orlix {

namespace {

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

// Gives getVar an object that outlives the call, since it returns a reference even when nothing is
// found.
const std::string& emptyText() {
  static const std::string empty;
  return empty;
}

std::string trimmedCopy(std::string_view text) {
  // newTrimmedCopy works on C strings: a zero byte inside a decoded value
  // ends it there, as it always has.
  return newTrimmedCopy(std::string(text).c_str(), false);
}

}  // namespace

const std::string& WebVarArray::getVar(std::string_view name) const {
  const int slot = findVar(name);
  return slot < 0 ? emptyText() : vars_[static_cast<size_t>(slot)].value;
}

int WebVarArray::findVar(std::string_view name) const {
  for (size_t i = 0; i < vars_.size(); ++i) {
    if (sameNameIgnoringCase(vars_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

int WebVarArray::setVar(std::string_view name, std::string_view value) {
  // Expanded before the old value is replaced, so a variable may extend itself: with a = "1",
  // setting a to "$(a)2" stores "12".
  const std::string expanded = expandVars(value);
  const int slot = findVar(name);
  if (slot >= 0) {
    vars_[static_cast<size_t>(slot)].value = trimmedCopy(expanded);
    return 1;
  }
  // Tested after the lookup, so a full array still accepts new values for names it holds.
  if (count() >= kMaxVars) return 0;
  vars_.push_back(makeVarPair(name, expanded));
  return 1;
}

VarPair WebVarArray::makeVarPair(std::string_view name, std::string_view value) {
  return VarPair{trimmedCopy(name), trimmedCopy(value)};
}

std::string WebVarArray::expandVars(std::string_view text) const {
  size_t open = text.find("$(");
  if (open == std::string_view::npos) return std::string(text);
  std::string current(text.substr(0, kMaxExpandedSize));
  for (int pass = 0; pass < kMaxExpansionPasses; ++pass) {
    // With a empty, "$$(a)(b)" becomes "$(b)" after one pass; the new reference starts one place
    // before the old one and is found by stepping back.
    open = current.find("$(", open > 0 ? open - 1 : 0);  // a "$" just before may now start one
    if (open == std::string::npos) break;
    const size_t nameStart = open + 2;
    const size_t close = current.find(')', nameStart);
    const size_t nameEnd = close == std::string::npos ? current.size() : close;
    const size_t restStart = close == std::string::npos ? current.size() : close + 1;
    const std::string& value = getVar(std::string_view(current).substr(nameStart, nameEnd - nameStart));
    current.replace(open, restStart - open, value);
    if (current.size() > kMaxExpandedSize) current.resize(kMaxExpandedSize);
  }
  return current;
}

std::ostream& WebVarArray::printVars(std::ostream& out) const {
  for (const VarPair& pair : vars_) out << pair.name << " : " << pair.value << '\n';
  return out.flush();
}

}  // namespace orlix
