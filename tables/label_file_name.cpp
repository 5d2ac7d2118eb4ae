#include "tables/label_file_name.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/utf8_text.h"
#include "tables/label_table.h"
#include "tables/md5.h"
#include "tables/string_table.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

constexpr char kEscape = ':';
// After the escape, never a hex digit: the rest of a bounded name is the
// text's remaining bytes in base 32 (kWholeTail), or the digest of a text
// too long to be held whole (kDigestTail).
constexpr char kWholeTail = '~';
constexpr char kDigestTail = '=';
constexpr char kBase32[] = "abcdefghijklmnopqrstuvwxyz234567";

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
  // Appended piece by piece: a separator added in front of a temporary
  // ("/" + text) is an insert at its start, which GCC's -Wrestrict misreads.
  const std::string name = component(label);
  std::string stem = parts.hasFacet ? component(parts.facet) : name;
  if (parts.hasFacet && !parts.initial.empty()) {
    stem += '/';
    stem += component(parts.initial);
  }
  stem += '/';
  stem += name;
  return stem;
}

std::string legacyComponent(std::string_view text) { return safeFileComponent(std::string(text).c_str()); }

// The escaped form of text, which starts the name.
std::string escaped(std::string_view text) {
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

size_t base32Length(size_t bytes) { return (bytes * 8 + 4) / 5; }

std::string base32(std::string_view bytes) {
  std::string out;
  out.reserve(base32Length(bytes.size()));
  uint32_t bits = 0;
  int held = 0;
  for (const char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    held += 8;
    while (held >= 5) {
      held -= 5;
      out += kBase32[(bits >> held) & 31];
    }
  }
  if (held > 0) out += kBase32[(bits << (5 - held)) & 31];
  return out;
}

// The bytes of a base 32 text of either case, as base32 writes them; false
// for an empty text, a character outside the alphabet or bits left over
// that base32 would not have written.
bool fromBase32(std::string_view text, std::string& out) {
  if (text.empty()) return false;
  uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const char* at = lower != '\0' ? std::strchr(kBase32, lower) : nullptr;
    if (at == nullptr) return false;
    bits = (bits << 5) | static_cast<uint32_t>(at - kBase32);
    held += 5;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 255);
    }
  }
  return held < 5 && (bits & ((1u << held) - 1)) == 0;
}

bool isDigest(std::string_view text) {
  return text.size() == Md5Digest::kHexSize &&
         std::all_of(text.begin(), text.end(), [](char c) { return hexValue(c) >= 0; });
}

// The longest start of text, cut between characters, whose escaped form
// and a tail of tailLength(rest of the text) bytes fit the limit.
template <class TailLength>
std::string_view headThatFits(std::string_view text, const TailLength& tailLength) {
  size_t best = 0;
  size_t escapedLength = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = std::max<size_t>(1, utf8CharacterLength(text.substr(at)));
    for (size_t i = at; i < at + length && i < text.size(); ++i) {
      escapedLength += needsEscape(static_cast<unsigned char>(text[i]), i == 0) ? 3 : 1;
    }
    at = std::min(at + length, text.size());
    if (escapedLength + 2 + tailLength(text.size() - at) <= kLabelFileComponentLimit) best = at;
    if (escapedLength > kLabelFileComponentLimit) break;
  }
  return text.substr(0, best);
}

}  // namespace

std::string labelFileComponent(std::string_view text) {
  if (text.empty()) return ":00";
  const std::string whole = escaped(text);
  if (whole.size() <= kLabelFileComponentLimit) return whole;
  // Too long a name: a head that a reader still recognises, and the rest
  // of the text so that the name still gives the whole text back.
  if (2 + base32Length(text.size()) <= kLabelFileComponentLimit) {
    const std::string_view head = headThatFits(text, base32Length);
    return escaped(head) + kEscape + kWholeTail + base32(text.substr(head.size()));
  }
  // Longer than any label a table holds: a head and the whole text's digest,
  // so that texts sharing a long start still have names of their own.
  Md5Digest digest;
  digest.update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  digest.final();
  const std::string_view head = headThatFits(text, [](size_t) { return size_t{Md5Digest::kHexSize}; });
  return escaped(head) + kEscape + kDigestTail + digest.hexDigest();
}

std::string labelFromFileComponent(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == kEscape && i + 1 < name.size() && (name[i + 1] == kWholeTail || name[i + 1] == kDigestTail)) {
      std::string tail;
      if (name[i + 1] == kWholeTail && fromBase32(name.substr(i + 2), tail)) return out + tail;
      if (name[i + 1] == kDigestTail && isDigest(name.substr(i + 2))) return std::string();
    }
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

std::string keptLabelValue(std::string_view text) {
  static constexpr std::string_view kFrom = " \t\n\r&<>:/#";
  static constexpr std::string_view kTo = "_____()--_";
  // Each ASCII byte's replacement, -1 for one dropped (quotes, the apostrophe).
  static const std::array<int16_t, 128> kAscii = [] {
    std::array<int16_t, 128> to{};
    for (size_t c = 0; c < to.size(); ++c) to[c] = static_cast<int16_t>(c);
    for (size_t i = 0; i < kFrom.size(); ++i) to[static_cast<unsigned char>(kFrom[i])] = kTo[i];
    to['"'] = -1;
    to['\''] = -1;
    return to;
  }();
  std::string kept;
  kept.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if (kAscii[c] >= 0) kept += static_cast<char>(kAscii[c]);
      ++at;
      continue;
    }
    if (const size_t apostrophe = apostropheLength(text.substr(at)); apostrophe > 0) {
      at += apostrophe;
      continue;
    }
    kept += static_cast<char>(c);
    ++at;
  }
  return kept;
}

std::string labelOfName(std::string_view facet, std::string_view name, bool* whole) {
  constexpr size_t kRoom = LabelTuple::kTextSize - 1;
  const std::string valid = validUtf8(name);
  const std::string_view value = cutToByteBudget(valid, kRoom);
  const std::string keptValue = keptLabelValue(value);
  const std::string label = std::string(facet) + "@" + keptValue;
  const std::string_view kept = cutToGraphemeBudget(label, kRoom);
  // keptLabelValue changes a byte into one byte or drops it: a label as long
  // as its value dropped nothing.
  if (whole != nullptr) {
    *whole = value.size() == valid.size() && keptValue.size() == value.size() && kept.size() == label.size();
  }
  return std::string(kept);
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
