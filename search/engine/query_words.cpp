#include "search/engine/query_words.h"

#include <algorithm>

#include "tables/string_utils.h"

namespace orlix {
namespace {

// Marks that end a question or a sentence; they belong to no word.
bool isClosingMark(char c) { return c == '?' || c == '!' || c == '.' || c == ',' || c == ';' || c == ':'; }

void appendWord(std::string& text, std::string_view word) {
  if (!text.empty()) text += ' ';
  text.append(word);
}

}  // namespace

bool isNegationWord(std::string_view word) {
  for (std::string_view negation : {"no", "not", "without", "except", "minus"}) {
    if (equalsIgnoringCase(word, negation)) return true;
  }
  return false;
}

std::string_view stripClosingMarks(std::string_view word) {
  while (!word.empty() && isClosingMark(word.back())) word.remove_suffix(1);
  return word;
}

std::vector<QueryWord> readQueryWords(std::string_view text, bool operators) {
  std::vector<QueryWord> words;
  int pending = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end;
    if (operators && (word == "AND" || word == "OR")) {
      words.push_back({word, 0, true});
      pending = 0;
      continue;
    }
    if (isNegationWord(word)) {
      pending = -1;
      continue;
    }
    int sign = pending;
    pending = 0;
    // Every sign before the word is read, as the full-text search reads a
    // word's: one "-" among them excludes it ("--LIKE@21", "+-beach"),
    // "+" alone asks for it.
    if (word.front() == '-' || word.front() == '+') {
      const size_t signs = std::min(word.find_first_not_of("-+"), word.size());
      sign = word.substr(0, signs).find('-') != std::string_view::npos ? -1 : 1;
      word.remove_prefix(signs);
    }
    // A lone sign is dropped; it has cancelled a pending negation above.
    if (word.empty()) continue;
    words.push_back({word, sign, false});
  }
  return words;
}

std::string markExcludedWords(std::string_view text) {
  std::string marked;
  size_t copied = 0;  // text before this is in marked (or dropped)
  bool pending = false;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const size_t start = at;
    at = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(start, at - start);
    if (isNegationWord(word)) {
      // The negation word and the blanks after it go.
      if (!pending) marked.append(text, copied, start - copied);
      pending = true;
      copied = at;
      continue;
    }
    if (pending) {
      // A sign of its own overrides the negation; a lone sign cancels it.
      if (word.front() != '-' && word.front() != '+') marked += '-';
      copied = start;
      pending = false;
    }
  }
  if (!pending) marked.append(text, copied, std::string_view::npos);
  return marked;
}

ExcludedWordsSplit splitExcludedWords(std::string_view text) {
  ExcludedWordsSplit split;
  for (const QueryWord& word : readQueryWords(text, false)) {
    if (word.sign >= 0) {
      appendWord(split.rest, word.text);
      continue;
    }
    const std::string_view bare = stripClosingMarks(word.text);
    if (!bare.empty()) split.excluded.emplace_back(bare);
  }
  return split;
}

std::string withExcludedWords(std::string text, const std::vector<std::string>& excluded) {
  for (const std::string& word : excluded) {
    appendWord(text, "-");
    text += word;
  }
  return text;
}

}  // namespace orlix
