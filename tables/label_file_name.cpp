#include "tables/label_file_name.h"

#include "tables/string_table.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

constexpr char kEscape = ':';

bool needsEscape(unsigned char c, bool first) {
  return c == kEscape || c == '/' || c == '\\' || c < 32 || c == 127 || (first && c == '.');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The label's facet, its value's initial (empty for an empty value) and
// whether it has a facet at all.
struct LabelParts {
  std::string_view facet;
  std::string_view initial;
  bool hasFacet = false;
};

LabelParts partsOf(std::string_view label, bool firstByteInitial) {
  LabelParts parts;
  const size_t at = label.find('@');
  if (at == std::string_view::npos) return parts;
  parts.hasFacet = true;
  parts.facet = label.substr(0, at);
  const std::string_view value = label.substr(at + 1);
  parts.initial = firstByteInitial ? value.substr(0, 1) : firstCharacter(value);
  return parts;
}

// The stem with each part made a component by `component`.
template <class Component>
std::string stemOf(std::string_view label, const LabelParts& parts, const Component& component) {
  const std::string name = component(label);
  if (!parts.hasFacet) return name + "/" + name;
  std::string stem = component(parts.facet);
  if (!parts.initial.empty()) stem += "/" + component(parts.initial);
  return stem + "/" + name;
}

std::string legacyComponent(std::string_view text) { return safeFileComponent(std::string(text).c_str()); }

}  // namespace

std::string labelFileComponent(std::string_view text) {
  if (text.empty()) return ":00";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needsEscape(c, i == 0)) {
      out += static_cast<char>(c);
      continue;
    }
    out += kEscape;
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string labelFromFileComponent(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == kEscape && i + 2 < name.size() && hexValue(name[i + 1]) >= 0 && hexValue(name[i + 2]) >= 0) {
      const int byte = hexValue(name[i + 1]) * 16 + hexValue(name[i + 2]);
      if (byte != 0) out += static_cast<char>(byte);
      i += 2;
      continue;
    }
    out += name[i];
  }
  return out;
}

std::string labelFileStem(std::string_view label) {
  return stemOf(label, partsOf(label, false), labelFileComponent);
}

std::string legacyLabelFileStem(std::string_view label, bool firstByteInitial) {
  // The old rule changed some labels' own names into another label's.
  if (legacyComponent(label) != labelFileComponent(label)) return std::string();
  std::string stem = stemOf(label, partsOf(label, firstByteInitial), legacyComponent);
  return stem == labelFileStem(label) ? std::string() : stem;
}

std::string findLabelFile(std::string_view label, std::string_view extension,
                          const std::function<std::string(const std::string&)>& find) {
  std::string found = find(labelFileStem(label) + std::string(extension));
  for (const bool firstByte : {false, true}) {
    if (!found.empty()) break;
    const std::string legacy = legacyLabelFileStem(label, firstByte);
    if (!legacy.empty()) found = find(legacy + std::string(extension));
  }
  return found;
}

}  // namespace orlix
