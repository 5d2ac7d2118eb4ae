/*
 * Splits text at delimiter bytes and filters the pieces through a fixed chain: length test, case
 * folding, stop-word lookup, stemming, then optional removal of repeats. The chain fills a local
 * TokenList, whose two indexes are built last because they store token positions. Anything that
 * later changes the token vector must clear or rebuild them. The two tokenizers returned by
 * reference are shared by their callers, so a setting changed through one call is seen by the
 * next.
 */
#include "tables/text_tokenizer.h"

#include <set>

#include "platform/utf8_text.h"
#include "tables/smart_stop_words.h"
#include "tables/porter_stemmer.h"

namespace orlix {

const char TextTokenizer::kDefaultDelimiters[] = " \t\n\r\f.?!,;':+-=_()[]{}<>@#$%^&*|/\\\"";
const char TextTokenizer::kQueryDelimiters[] = " \t\n\r\f.?!,;':+-=_~()[]{}<>@#$%^&*|/\\\"";
const char TextTokenizer::kListDelimiters[] = " ,;:";

// The size of the array includes the terminating zero, hence the minus one.
static_assert(sizeof(TextTokenizer::kDefaultDelimiters) - 1 == 35);
static_assert(sizeof(TextTokenizer::kQueryDelimiters) - 1 == 36);

TextTokenizer& queryTokenizer() {
  static TextTokenizer tokenizer(TextTokenizer::kQueryDelimiters, true, true);
  return tokenizer;
}

TextTokenizer& plainTokenizer() {
  static TextTokenizer tokenizer(TextTokenizer::kQueryDelimiters, false, false);
  return tokenizer;
}

namespace {

// tokenText compares addresses with this record to recognise a bad index, so token() must return
// this very object and not a copy.
const TokenRecord kNoToken;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void TokenList::clear() {
  text.clear();
  tokens.clear();
  clearIndexes();
}

const TokenRecord& TokenList::token(int index) const {
  if (index < 0 || index >= size()) return kNoToken;
  return tokens[static_cast<size_t>(index)];
}

std::string TokenList::tokenText(int index) const {
  const TokenRecord& t = token(index);
  if (&t == &kNoToken || t.start < 0 || static_cast<size_t>(t.start) > text.size()) return std::string();
  return text.substr(static_cast<size_t>(t.start), static_cast<size_t>(t.length));
}

int TokenList::wordIndex(const std::string& word) const {
  if (tokens.empty() || wordToToken.empty() || word.empty()) return -1;
  auto it = wordToToken.find(word);
  return it == wordToToken.end() ? -1 : it->second;
}

void TokenList::buildIndexes() {
  clearIndexes();
  for (int i = 0; i < size(); ++i) {
    startToToken.emplace(tokens[static_cast<size_t>(i)].start, i);
    wordToToken.emplace(tokens[static_cast<size_t>(i)].word, i);
  }
}

void TokenList::removeRepeatedWords() {
  // Same result as removing every later twin of each token in turn, in one pass.
  std::set<std::string> seen;
  // tokens[0..kept) holds the survivors. The set stores a copy of the word, so moving the token
  // afterwards does not disturb the lookup.
  size_t kept = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!seen.insert(tokens[i].word).second) continue;
    if (kept != i) tokens[kept] = std::move(tokens[i]);
    ++kept;
  }
  tokens.resize(kept);
  // The indexes still refer to positions before the compaction, so wordIndex gives -1 until
  // buildIndexes runs again.
  clearIndexes();
}

void TokenList::clearIndexes() {
  startToToken.clear();
  wordToToken.clear();
}

// The stop words are loaded although this form does not drop them, so a caller can switch
// dropStopWords on later.
TextTokenizer::TextTokenizer() : delimiters(kListDelimiters), minLength(1), maxLength(10), stem(false) {
  loadStopWords();
}

TextTokenizer::TextTokenizer(const char* delimiterSet, bool dropStops, bool firstOnly)
    : delimiters(delimiterSet ? delimiterSet : kDefaultDelimiters),
      dropStopWords(dropStops),
      firstOccurrencesOnly(firstOnly) {
  loadStopWords();
}

int TextTokenizer::loadStopWords() {
  int added = 0;
  for (const char* entry : smartStopWords()) {
    std::string word(entry);
    for (char& c : word) c = lowerAscii(c);
    if (stopWords.insert(std::move(word)).second) ++added;
  }
  return added;
}

TokenList& TextTokenizer::tokenize(const std::string& text, TokenList& out) const {
  TokenList list;
  list.text = text;
  if (!text.empty() && !delimiters.empty()) {
    const size_t n = text.size();
    size_t start = 0;
    while (start < n) {
      size_t end = text.find_first_of(delimiters, start);
      if (end == std::string::npos) end = n;
      const size_t length = end - start;
      // Compared as signed numbers, since a negative limit would turn into a huge unsigned one.
      // With minLength 2, "to be, cats" keeps only "cats" (start 7, length 4); the empty piece
      // between comma and blank fails too.
      const bool longEnough = static_cast<long long>(length) > minLength;
      const bool shortEnough = maxLength < minLength || static_cast<long long>(length) <= maxLength;
      if (longEnough && shortEnough) {
        // Case folded and composed, so that a word typed in any case or
        // normalisation form of any script is the same word.
        std::string word = foldedText(std::string_view(text).substr(start, length));
        // The lookup comes before stemming because the list is loaded with unstemmed words.
        if (!(dropStopWords && stopWords.count(word))) {
          if (stem) {
            // The stemmer takes and returns the index of the last character, not a length: a
            // four-letter word passes 3, and a result of 2 leaves three letters. The recorded
            // length stays that of the original text.
            const int last = porterStem(word.data(), static_cast<int>(word.size()) - 1);
            word.resize(static_cast<size_t>(last + 1));
          }
          list.tokens.push_back({static_cast<int>(start), static_cast<int>(length), std::move(word)});
        }
      }
      start = end + 1;
    }
  }
  // Removal must precede indexing, as it shifts positions and empties both indexes.
  if (firstOccurrencesOnly) list.removeRepeatedWords();
  list.buildIndexes();
  out = std::move(list);
  return out;
}

TokenList& tokenize(const std::string& text, const TextTokenizer& tokenizer, TokenList& result) {
  return tokenizer.tokenize(text, result);
}

}  // namespace orlix
