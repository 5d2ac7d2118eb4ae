// UTF-8 character bounds, cuts and the Latin-1 reading of stray bytes.
#include "platform/utf8_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orlix {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

size_t utf8CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // The second byte's allowed range rules out overlong forms (E0, F0),
  // surrogates (ED) and code points above U+10FFFF (F4).
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

bool isValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    // ASCII runs are the common case of names and queries.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const size_t length = utf8CharacterLength(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string_view cutToByteBudget(std::string_view text, size_t budget) {
  if (text.size() <= budget) return text;
  size_t at = 0;
  while (at < budget) {
    const size_t length = std::max<size_t>(utf8CharacterLength(text.substr(at)), 1);
    if (at + length > budget) break;
    at += length;
  }
  return text.substr(0, at);
}

std::string_view cutToByteBudget(const char* text, size_t budget) {
  if (text == nullptr) return {};
  // A character is at most 4 bytes: 3 beyond the budget show whether the one
  // that straddles it is whole.
  const size_t look = budget < SIZE_MAX - 3 ? budget + 3 : SIZE_MAX;
  return cutToByteBudget(std::string_view(text, strnlen(text, look)), budget);
}

namespace {

bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The text with every well-formed character kept (but control characters
// when `controls` is false) and every other byte written by `other`.
template <class Other>
std::string rewriteOtherBytes(std::string_view text, size_t extra, bool controls, Other other) {
  std::string out;
  out.reserve(text.size() + extra);
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8CharacterLength(text.substr(at));
    if (length > 0 && (controls || !isControlByte(static_cast<unsigned char>(text[at])))) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    other(static_cast<unsigned char>(text[at++]), out);
  }
  return out;
}

}  // namespace

std::string validUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  return rewriteOtherBytes(text, text.size() / 2, true, [](unsigned char byte, std::string& out) {
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
  });
}

std::string shownText(std::string_view text) {
  const bool plain = isValidUtf8(text) && std::none_of(text.begin(), text.end(), [](char c) {
                       return isControlByte(static_cast<unsigned char>(c));
                     });
  if (plain) return std::string(text);
  return rewriteOtherBytes(text, 8, false, [](unsigned char byte, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  });
}

}  // namespace orlix
