// The SMART retrieval system's English stop-word list (571 entries in
// alphabetical order, "would" listed twice), held as a constant table that
// scripts/gen-stopwords writes into smart_stop_words.cpp. Read-only data,
// constant-initialised; thread-safe.
#pragma once

#include <span>

namespace orlix {

extern const char* const kSmartStopWords[];
extern const int kSmartStopWordCount;

inline std::span<const char* const> smartStopWords() {
  return {kSmartStopWords, static_cast<size_t>(kSmartStopWordCount)};
}

}  // namespace orlix
