/*
 * Cuts url-encoded text into raw words, names and values, then decodes them; the order matters,
 * because an "&" or "=" sent as an escape would pass for a separator if it were decoded before the
 * split.
 */
#include "search/front/cgi_words.h"

namespace orlix {

namespace {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string readPostWord(FILE* in, int64_t& remaining) {
  std::string word;
  while (true) {
    const int c = std::fgetc(in);
    if (c == EOF) break;
    --remaining;
    if (c == '&') break;
    // The string's own growth: a word keeps at most about twice its bytes,
    // and every stored value is one.
    word += static_cast<char>(c);
    // Tested only after a byte is stored, so a call with nothing remaining still reads one; the
    // caller has to check beforehand.
    if (remaining <= 0) break;
  }
  return word;
}

std::string extractName(std::string& word) { return extractWord(word, '='); }

std::string extractWord(std::string& line, char stop) {
  const size_t at = line.find(stop);
  if (at == std::string::npos) {
    std::string whole;
    whole.swap(line);
    return whole;
  }
  std::string head = line.substr(0, at);
  line.erase(0, at + 1);
  return head;
}

void decodeUrlEscapes(std::string& text) {
  size_t write = 0;
  for (size_t read = 0; read < text.size(); ++read) {
    if (text[read] == '%' && read + 2 < text.size()) {
      const int high = hexDigitValue(text[read + 1]);
      const int low = hexDigitValue(text[read + 2]);
      if (high >= 0 && low >= 0) {
        // Three bytes shrink to one, so writing never overtakes reading: "%41b" becomes "Ab".
        text[write++] = static_cast<char>(high * 16 + low);
        read += 2;
        continue;
      }
    }
    text[write++] = text[read];
  }
  text.resize(write);
}

std::string decodeFormText(std::string text) {
  for (char& c : text) {
    // Done before the escapes, so that a plus sent as "%2B" stays a plus.
    if (c == '+') c = ' ';
  }
  decodeUrlEscapes(text);
  return text;
}

}  // namespace orlix
