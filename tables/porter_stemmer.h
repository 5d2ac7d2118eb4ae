// Porter's suffix-stripping stemmer in the form of its author's reference C
// implementation (one- and two-letter words kept, "bli" -> "ble", "logi" ->
// "log"); it reduces lower-case English words for the stemmed text searches.
// A PorterStemmer is working state for one thread; the functions keep no other state.
#pragma once

#include <memory>

namespace orlix {

struct PorterStemmer {
  char* b = nullptr;  // the word being stemmed
  int k = 0;          // index of its current last character
  int j = 0;          // index where the stem currently ends
};

std::unique_ptr<PorterStemmer> createPorterStemmer();
void freePorterStemmer(std::unique_ptr<PorterStemmer>& stemmer);

// Stems word[0..k] in place and returns the index of the new last character
// (never above k); nothing beyond word[k] is read or written. Callers pass a
// lower-case word with k = length - 1 and put a terminator after the result.
int porterStem(PorterStemmer& stemmer, char* word, int k);

// The same with working state of its own.
int porterStem(char* word, int k);

}  // namespace orlix
