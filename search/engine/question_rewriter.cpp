#include "search/engine/question_rewriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <vector>

#include "platform/file_system.h"
#include "platform/no_follow_path.h"
#include "platform/utf8_text.h"
#include "search/engine/full_text_search.h"
#include "search/engine/label_search.h"
#include "search/engine/query_words.h"
#include "search/front/text_helpers.h"
#include "tables/label_table.h"
#include "tables/string_utils.h"
#include "tables/text_tokenizer.h"

namespace orlix {
namespace {

bool isWordByte(unsigned char c) { return std::isalnum(c) != 0 || c >= 128; }

// The words of a text, case folded and composed in every script. An
// apostrophe (or U+2019) between word characters belongs to the word, which
// is read without it ("o'neil" is oneil), as the full-text search reads it.
std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    const size_t apostrophe = apostropheLength(text.substr(i));
    if (apostrophe > 0 && !word.empty() && i + apostrophe < text.size() &&
        isWordByte(static_cast<unsigned char>(text[i + apostrophe]))) {
      i += apostrophe - 1;
    } else if (isWordByte(c)) {
      word += ch;
    } else if (!word.empty()) {
      words.push_back(foldedText(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(foldedText(word));
  return words;
}

// A label value's words as the full-text search reads one name, its words
// one after the other: joined by "_" ("Orlix Cam 5" is orlix_cam_5), never
// split into words that each find items of their own, and never led by a
// "-" that would exclude it (a tag "-x" is x).
std::string asOneName(const std::vector<std::string>& words) {
  std::string name;
  for (const std::string& word : words) name += (name.empty() ? "" : "_") + word;
  return name;
}

}  // namespace

std::string rewriteQuestionText(const std::string& root, std::string_view question) {
  // Excluded words are kept apart: no label stands for them, and the search
  // must leave their items out.
  const ExcludedWordsSplit asked = splitExcludedWords(question);
  // The words of each typed word, a label typed "facet@value" read by its
  // value. A typed word stays whole: a label value is matched only where it
  // covers whole typed words, so "IMG_1234.jpg" or "red_sunset" is never
  // taken apart into words that each find items of their own.
  std::vector<std::string> words;
  std::vector<size_t> typedEnd;  // for each word, the end of its typed word's words
  std::vector<bool> startsTyped;
  for (size_t at = 0; at < asked.rest.size();) {
    const size_t blank = std::min(asked.rest.find(' ', at), asked.rest.size());
    std::string_view typed = std::string_view(asked.rest).substr(at, blank - at);
    at = blank + 1;
    if (const size_t sign = typed.find('@'); sign != std::string_view::npos) typed.remove_prefix(sign + 1);
    const std::vector<std::string> typedWords = wordsOf(typed);
    for (size_t k = 0; k < typedWords.size(); ++k) {
      words.push_back(typedWords[k]);
      startsTyped.push_back(k == 0);
    }
    typedEnd.resize(words.size(), words.size());
  }
  const TextTokenizer& tokenizer = queryTokenizer();
  std::vector<bool> isStop(words.size());
  for (size_t i = 0; i < words.size(); ++i) isStop[i] = tokenizer.stopWords.count(words[i]) > 0;

  // Where each word stands taken by a label value that starts there, and
  // how many words that value covers.
  std::vector<std::string> terms(words.size());
  std::vector<size_t> covers(words.size(), 0);
  LabelTable index;
  const std::string indexPath = root + "db/labels/labellist.tdb";
  if (isRegularFile(indexPath)) index.load(indexPath.c_str(), 1, 0);
  for (int k = 0; k < index.length(); ++k) {
    const char* label = index.tupleAt(k)->label();
    const std::vector<std::string> valueWords = wordsOf(labelPart(label));
    if (valueWords.empty() || valueWords.size() > words.size()) continue;
    // A tag or a folder is a name the catalog's owner chose, so it counts
    // even when it is a stop word ("keep", "welcome"); any other value made
    // of one stop word ("in", "the") says nothing.
    const bool ownersName = equalsIgnoringCase(std::string_view(label).substr(0, 5), "Tags@") ||
                            equalsIgnoringCase(std::string_view(label).substr(0, 8), "Folders@");
    for (size_t i = 0; i + valueWords.size() <= words.size(); ++i) {
      const size_t end = i + valueWords.size();
      if (!startsTyped[i] || (end < words.size() && !startsTyped[end])) continue;
      if (!std::equal(valueWords.begin(), valueWords.end(), words.begin() + static_cast<std::ptrdiff_t>(i))) continue;
      if (valueWords.size() == 1 && isStop[i] && !ownersName) continue;
      if (valueWords.size() > covers[i]) {
        covers[i] = valueWords.size();
        terms[i] = asOneName(valueWords);
      }
    }
  }

  // The terms in the order typed: a label value as one name, a typed word of
  // several words as one name, a lexicon word, and the other words but the
  // stop words. Those others are the question's own words ("which",
  // "show"), left out when the question names something the catalog knows,
  // but for those that some item holds all the same (a word of a longer
  // tag, of a file name): leaving them out would lose their items.
  struct Term {
    std::string text;
    bool known = true;
  };
  std::vector<Term> found;
  for (size_t i = 0; i < words.size();) {
    if (covers[i] > 0) {
      found.push_back({terms[i]});
      i += covers[i];
    } else if (typedEnd[i] > i + 1) {
      found.push_back({asOneName(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(i),
                                                          words.begin() + static_cast<std::ptrdiff_t>(typedEnd[i])))});
      i = typedEnd[i];
    } else {
      if (!isStop[i]) {
        std::string stem = words[i];
        stemText(stem);
        const std::string lexicon = lexiconPath(stem);
        found.push_back({words[i], !lexicon.empty() && isRegularFile(root + lexicon)});
      }
      ++i;
    }
  }
  std::vector<std::string> others;
  for (const Term& term : found) {
    if (!term.known) others.push_back(term.text);
  }
  const bool anyKnown = others.size() < found.size();
  const std::vector<bool> held = anyKnown && !others.empty() ? heldByCatalog(root, others) : std::vector<bool>();
  std::set<std::string> seen;
  std::string rewritten;
  size_t other = 0;
  for (const Term& term : found) {
    if (!term.known && anyKnown && !held[other++]) continue;
    if (!seen.insert(term.text).second) continue;
    if (!rewritten.empty()) rewritten += ' ';
    rewritten += term.text;
  }
  return withExcludedWords(rewritten, asked.excluded);
}

int runQuestionRewriter(const std::string& root, std::string_view question, const std::string& outputPath,
                        std::ostream& err) {
  // Into the file the search program claimed, reached without following a
  // link as every file it writes.
  const std::string text = rewriteQuestionText(root, question) + '\n';
  const int fd = openNoFollow(outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  size_t done = 0;
  while (fd >= 0 && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (fd < 0 || ::close(fd) != 0 || done != text.size()) {
    err << "Cannot write " << outputPath << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace orlix
