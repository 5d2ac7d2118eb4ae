// TextTokenizer cuts a text into words at delimiter characters and returns
// them with their positions as a TokenList, lower-cased and optionally
// filtered by the SMART stop-word list, stemmed and reduced to their first
// occurrences. One class serves the search program (query, label and item
// texts) and the dialog program (extension lists), each with its own
// defaults. tokenize() is const: one tokenizer may serve several threads
// once it is set up; a TokenList is used by one thread at a time.
#pragma once

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace orlix {

// One accepted word. start and length describe the characters as they stand
// in the text, so that a caller can cut the text in place after a token.
struct TokenRecord {
  int start = 0;
  int length = 0;
  std::string word;  // case folded and composed (foldedText), stemmed when the tokenizer stems
};
using Token = TokenRecord;

struct TokenList {
  std::string text;
  std::vector<TokenRecord> tokens;
  std::map<int, int> startToToken;
  std::map<std::string, int> wordToToken;  // the first token of each word

  void clear();
  int size() const { return static_cast<int>(tokens.size()); }
  // The token at index; an empty record for an index outside the list.
  const TokenRecord& token(int index) const;
  // The characters of the token as written in the text; "" for a bad index.
  std::string tokenText(int index) const;
  // The index of the first token carrying the word, or -1 (no tokens, no
  // index built, empty or unknown word).
  int wordIndex(const std::string& word) const;
  // Rebuilds both indexes; an existing key keeps its earlier token.
  void buildIndexes();
  // Keeps the first token of each word, in order; empties the indexes.
  void removeRepeatedWords();
  void clearIndexes();
};

class TextTokenizer {
 public:
  // The search program's default delimiters (35): blank, tab, line feed,
  // carriage return, form feed, then . ? ! , ; ' : + - = _ ( ) [ ] { } < > @
  // # $ % ^ & * | / \ and the double quote.
  static const char kDefaultDelimiters[];
  // The same with "~" after "_" (36): the global tokenizers' set.
  static const char kQueryDelimiters[];
  // The dialog program's default: blank, comma, semicolon, colon.
  static const char kListDelimiters[];

  // The dialog program's tokenizer: kListDelimiters, words of 2 to 10
  // characters, no stop words, no stemming, repeats kept.
  TextTokenizer();
  // The search program's tokenizer: the given delimiters (null: the default
  // set), words of 3 to 64 characters, stemming on (callers may clear it).
  TextTokenizer(const char* delimiters, bool dropStopWords, bool firstOccurrencesOnly);

  // Fills the stop-word set from the SMART list, each word lower-cased;
  // returns the number of words that were new to the set (570: the list
  // holds "would" twice).
  int loadStopWords();

  // Cuts text into out and returns out. Always succeeds.
  TokenList& tokenize(const std::string& text, TokenList& out) const;

  std::string delimiters;
  // The text between two delimiters is a word when its length is above
  // minLength and, unless maxLength is below minLength, at most maxLength.
  int minLength = 2;
  int maxLength = 64;
  bool dropStopWords = false;  // the dialog program calls it useStopWords
  std::unordered_set<std::string> stopWords;
  bool stem = true;
  bool firstOccurrencesOnly = false;  // the dialog program: removeDuplicates
};

// The dialog program's call form.
TokenList& tokenize(const std::string& text, const TextTokenizer& tokenizer, TokenList& result);

// The search program's two tokenizers over kQueryDelimiters:
// queryTokenizer drops stop words and repeated words, plainTokenizer keeps
// both; both stem. Each is built on first use (with its stop-word set), so
// requests that tokenize nothing do not pay for them.
TextTokenizer& queryTokenizer();
TextTokenizer& plainTokenizer();

}  // namespace orlix
