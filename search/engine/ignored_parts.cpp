#include "search/engine/ignored_parts.h"

#include <algorithm>
#include <vector>

#include "search/engine/full_text_search.h"
#include "search/engine/query_words.h"
#include "search/front/page_buffer.h"
#include "tables/html_escape.h"
#include "tables/string_utils.h"

namespace orlix {

bool isEmptyLabel(std::string_view atom) {
  atom = readSignedWord(atom).text;
  const size_t at = atom.find('@');
  if (at == std::string_view::npos) return false;
  if (isExampleWord(atom)) return false;
  return at + 1 == atom.size() || !holdsSearchWord(atom);
}

bool holdsNothingToSearch(std::string_view word) {
  if (readsAsNegationWord(word)) return false;
  if (word.find('@') != std::string_view::npos) return isEmptyLabel(word);
  return !holdsSearchWord(word);
}

std::string quotedPart(std::string_view text) { return "&quot;" + htmlEscape(text) + "&quot;"; }

void holdQuerySentence(const std::string& text) {
  PageBuffer& page = *PageBuffer::instance();
  const std::string sentence = "<p class=\"fontNOK\">" + text + "</p>\n";
  if (page.heldMessages().find(sentence) == std::string::npos) page.holdMessage(sentence);
}

void holdIgnoredWordSentences(std::string_view typed) {
  std::vector<std::string> words;
  splitString(typed, words, " ", false);
  for (const std::string& word : words) {
    if (holdsNothingToSearch(word)) {
      holdQuerySentence(quotedPart(word) + " holds nothing that can be searched, so it was left out of the query.");
    }
  }
  // A sign before a negation word ("-NOT") excludes nothing more than the
  // negation word does.
  for (const std::string& word : words) {
    const SignedWord read = readSignedWord(word);
    if (read.sign != 0 && isNegationWord(read.text)) {
      holdQuerySentence("The sign of " + quotedPart(word) + " excludes nothing more than " + quotedPart(read.text) +
                        " does, so it was left out.");
    }
  }
  // The word a negation word at i excludes, past articles ("without a
  // ferry"); words.size() for none.
  const auto excludedAfter = [&words](size_t i) {
    size_t next = i + 1;
    while (next < words.size() && readSignedWord(words[next]).sign == 0 && isArticle(words[next])) ++next;
    return next;
  };
  // A negation word before another one, or before a word with a sign of its
  // own, excludes nothing: the next word's own reading holds.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const size_t at = excludedAfter(i);
    if (at == words.size()) continue;
    const std::string& next = words[at];
    if (readsAsNegationWord(words[i]) && (readsAsNegationWord(next) || readSignedWord(next).sign != 0)) {
      holdQuerySentence(quotedPart(words[i]) + " before " + quotedPart(next) +
                        " excludes nothing of its own, so it was left out.");
    }
  }
  // An AND inside an excluded group joins nothing: every word of the group
  // is left out, more than the items holding all of them, as an exclusion
  // only ever removes items.
  std::vector<std::string_view> groupOperators;
  readQueryWords(typed, true, &groupOperators);
  if (std::find(groupOperators.begin(), groupOperators.end(), "AND") != groupOperators.end()) {
    holdQuerySentence("An &quot;AND&quot; inside an excluded group of " + quotedPart(typed) +
                      " joins nothing, so every word of the group was excluded.");
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (readsAsNegationWord(words[i]) && excludedAfter(i) == words.size()) {
      holdQuerySentence(quotedPart(words[i]) + " at the end of " + quotedPart(typed) +
                        " has no word after it to exclude, so it was left out.");
    }
  }
}

void holdUnknownLabelSentences(std::string_view query, const LabelSearchContext& catalog) {
  for (const QueryWord& word : readQueryWords(query, true)) {
    if (word.isOperator || holdsNothingToSearch(word.text)) continue;
    const std::string_view bare = stripClosingMarks(word.text);
    const size_t at = bare.find('@');
    if (at == std::string_view::npos) continue;
    std::string typed;
    if (word.sign != 0) typed += word.sign < 0 ? '-' : '+';
    typed.append(bare);
    if (isExampleWord(bare)) {
      if (word.sign > 0) {
        holdQuerySentence("The sign of " + quotedPart(typed) + " asks for nothing more than " + quotedPart(bare) +
                          " does, so it was left out.");
      }
      continue;
    }
    if (at == 0) {
      holdQuerySentence(quotedPart(typed) +
                        " names no kind of label before its &quot;@&quot; (such as &quot;Folders&quot; or "
                        "&quot;Tags&quot;), so it names no label of the catalog.");
    } else if (!catalogHasLabelKind(catalog, bare.substr(0, at))) {
      holdQuerySentence("The catalog has no labels of the kind " + quotedPart(bare.substr(0, at)) + ", so " +
                        quotedPart(typed) + " names no label of it.");
    }
  }
}

}  // namespace orlix
