#include "search/engine/query_words.h"

#include <algorithm>
#include <climits>

#include "platform/utf8_text.h"
#include "search/engine/full_text_search.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

// Marks that end a question or a sentence; they belong to no word.
bool isClosingMark(char c) { return c == '?' || c == '!' || c == '.' || c == ',' || c == ';' || c == ':'; }

bool isClosingBracket(char c) { return c == ')' || c == ']' || c == '}'; }

int signOf(bool minus, bool plus) { return minus ? -1 : plus ? 1 : 0; }

void appendWord(std::string& text, std::string_view word) {
  if (!text.empty()) text += ' ';
  text.append(word);
}

// The bytes of the character at the start of text (1 for a byte that
// starts none).
size_t characterLength(std::string_view text) {
  return static_cast<unsigned char>(text[0]) < 0x80 ? 1 : std::max<size_t>(utf8CharacterLength(text), 1);
}

// The bytes of the last character of text (1 for a byte that starts none).
size_t lastCharacterLength(std::string_view text) {
  if (static_cast<unsigned char>(text.back()) < 0x80) return 1;
  return std::max<size_t>(text.size() - cutToByteBudget(text, text.size() - 1).size(), 1);
}

// True for a bracket or quote that opens a part before a word.
bool opensBeforeAWord(std::string_view text) {
  const BracketKind kind = bracketKindOf(text);
  return kind == BracketKind::kOpens || kind == BracketKind::kQuotes;
}

// The brackets and quotes open in an excluded group, innermost last: an
// ASCII bracket, a bracket of another script, or a quote.
enum class OpenMark : char { kAsciiBracket, kBracket, kQuote };
using OpenMarks = std::vector<OpenMark>;

// True for a mark that is an apostrophe as often as a quote: "'", the
// typographic apostrophe "’" and "ʼ". It opens a quotation only after a
// sign or an opener ("-'a b'"), never at a word's start ("’til", "'90s"),
// and closes only a quotation open ("harbors’" closes nothing).
bool isApostropheMark(std::string_view text) {
  // The apostrophes the words are read with, but the opening quote "‘".
  return apostropheLength(text) > 0 && !text.starts_with("\xE2\x80\x98");
}

// A closing bracket closes the bracket of its script open innermost, with
// every quote left open inside it; one that answers none closes nothing.
void closeBracket(OpenMarks& open, bool ascii) {
  const OpenMark wanted = ascii ? OpenMark::kAsciiBracket : OpenMark::kBracket;
  const auto at = std::find(open.rbegin(), open.rend(), wanted);
  if (at != open.rend()) open.erase(std::next(at).base(), open.end());
}

// A quote after a word, or standing alone, closes the quotation open
// innermost; standing alone with none open, a quote opens one.
void closeQuote(OpenMarks& open, bool alone) {
  if (!open.empty() && open.back() == OpenMark::kQuote) {
    open.pop_back();
  } else if (alone) {
    open.push_back(OpenMark::kQuote);
  }
}

// Reads the brackets and quotes of one blank-separated word into the marks
// open: those before its first word character open (or close), those after
// its last close. Punctuation that is no bracket or quote ("、", "…", "!")
// does neither.
void readMarks(std::string_view word, OpenMarks& open) {
  size_t at = 0;
  bool afterSign = false;
  while (at < word.size() && word[at] != '@' && searchWordCharacterLength(word.substr(at)) == 0) ++at;
  const bool alone = at == word.size();
  for (at = 0; at < word.size() && word[at] != '@' && searchWordCharacterLength(word.substr(at)) == 0;) {
    const std::string_view rest = word.substr(at);
    const bool ascii = static_cast<unsigned char>(rest[0]) < 0x80;
    switch (bracketKindOf(rest)) {
      case BracketKind::kOpens:
        open.push_back(ascii ? OpenMark::kAsciiBracket : OpenMark::kBracket);
        afterSign = true;
        break;
      case BracketKind::kCloses:
        closeBracket(open, ascii);
        break;
      case BracketKind::kQuotes:
        if (isApostropheMark(rest)) {
          if (alone) break;
          if (rest[0] == '\'' && afterSign) open.push_back(OpenMark::kQuote);
        } else if (alone) {
          closeQuote(open, true);
        } else {
          open.push_back(OpenMark::kQuote);
        }
        afterSign = true;
        break;
      case BracketKind::kNeither:
        afterSign = afterSign || rest[0] == '-' || rest[0] == '+';
        break;
    }
    at += characterLength(rest);
  }
  if (alone) return;
  std::string_view tail = word.substr(at);
  while (!tail.empty()) {
    const size_t length = lastCharacterLength(tail);
    const std::string_view last = tail.substr(tail.size() - length);
    if (searchWordCharacterLength(last) > 0) break;
    const BracketKind kind = bracketKindOf(last);
    if (kind == BracketKind::kCloses) {
      closeBracket(open, length == 1);
    } else if (kind == BracketKind::kQuotes) {
      closeQuote(open, false);
    } else if (kind == BracketKind::kOpens || (length == 1 && !isClosingMark(last[0]))) {
      break;
    }
    tail.remove_suffix(length);
  }
}

// The word without as many of its closing brackets and quotes as `closes`
// (those answering the openers before it), and the closing marks and other
// punctuation among them.
std::string_view withoutClosers(std::string_view word, int closes) {
  while (!word.empty() && closes > 0) {
    const size_t length = lastCharacterLength(word);
    const std::string_view last = word.substr(word.size() - length);
    const BracketKind kind = bracketKindOf(last);
    if (kind == BracketKind::kCloses || kind == BracketKind::kQuotes) {
      --closes;
    } else if (searchWordCharacterLength(last) > 0 || kind == BracketKind::kOpens ||
               (length == 1 && !isClosingMark(last[0]))) {
      break;
    }
    word.remove_suffix(length);
  }
  return word;
}

}  // namespace

bool isNegationWord(std::string_view word) {
  for (std::string_view negation : {"no", "not", "without", "except", "minus"}) {
    if (equalsIgnoringCase(word, negation)) return true;
  }
  return false;
}

bool readsAsNegationWord(std::string_view word) { return isNegationWord(readSignedWord(word).text); }

namespace {

// readSignedWord; without keepPlain, a word without signs is read as an
// excluded one is, without its brackets and quotes ("(sunset)" gives
// sunset), as the word after "not" or inside an excluded group is.
SignedWord readWord(std::string_view word, bool keepPlain) {
  bool minus = false;
  bool plus = false;
  int openers = 0;
  size_t at = 0;
  // A label's "@" ends what goes before a word: "-@" is the empty label.
  while (at < word.size() && word[at] != '@' && searchWordCharacterLength(word.substr(at)) == 0) {
    const char c = word[at];
    minus = minus || c == '-';
    plus = plus || c == '+';
    if (opensBeforeAWord(word.substr(at))) ++openers;
    at += characterLength(word.substr(at));
  }
  if (at == word.size()) {
    // Nothing here to search: only the signs are read, so that the page can
    // name the rest as typed.
    const size_t signs = std::min(word.find_first_not_of("-+"), word.size());
    const std::string_view lead = word.substr(0, signs);
    return {word.substr(signs), signOf(lead.find('-') != std::string_view::npos, signs > 0)};
  }
  const std::string_view text = withoutClosers(word.substr(at), openers);
  // A plain word goes to the search as typed; the full-text search reads
  // its punctuation as blanks.
  if (keepPlain && !minus && !plus && text.find('@') == std::string_view::npos && !isNegationWord(text)) {
    return {word, 0};
  }
  return {text, signOf(minus, plus)};
}

}  // namespace

SignedWord readSignedWord(std::string_view word) { return readWord(word, true); }

std::string_view stripClosingMarks(std::string_view word) {
  while (!word.empty() && (isClosingMark(word.back()) || isClosingBracket(word.back()))) word.remove_suffix(1);
  return word;
}

std::vector<QueryWord> readQueryWords(std::string_view text, bool operators,
                                      std::vector<std::string_view>* groupOperators) {
  std::vector<QueryWord> words;
  int pending = 0;
  // The brackets and quotes still open in an excluded group: "-(a OR b)"
  // and "not (a b)" leave out every word of the group, which otherwise an
  // OR inside it would split into an excluded word and an asked one. An
  // operator inside such a group joins nothing: leaving out a and b is
  // leaving out "a OR b".
  OpenMarks group;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end;
    if (!group.empty()) {
      readMarks(word, group);
      if (word == "AND" || word == "OR") {
        if (groupOperators != nullptr) groupOperators->push_back(word);
        continue;
      }
      if (readsAsNegationWord(word)) continue;
      const SignedWord read = readWord(word, false);
      // The word that closes the group goes without its closing marks.
      const std::string_view inside = group.empty() ? withoutClosers(read.text, INT_MAX) : read.text;
      if (!inside.empty()) words.push_back({inside, -1, false});
      pending = 0;
      continue;
    }
    if (operators && (word == "AND" || word == "OR")) {
      words.push_back({word, 0, true});
      pending = 0;
      continue;
    }
    // Every sign before the word is read, as the full-text search reads a
    // word's, through brackets and quotes: one "-" among them excludes it
    // ("--LIKE@21", "+-beach", "(-sunset)"), "+" alone asks for it.
    const SignedWord read = readSignedWord(word);
    if (isNegationWord(read.text)) {
      pending = -1;
      continue;
    }
    const int sign = read.sign != 0 ? read.sign : pending;
    pending = 0;
    if (sign < 0) {
      group.clear();
      readMarks(word, group);
    }
    // A lone sign is dropped; it has cancelled a pending negation above.
    if (read.text.empty()) continue;
    // The word a negation word excludes loses its brackets and quotes, as
    // one with a "-" does: a quote left on it would reach the full-text
    // search as a blank between the sign and the word.
    const std::string_view text = sign < 0 && read.sign == 0 ? readWord(word, false).text : read.text;
    words.push_back({text, sign, false});
  }
  return words;
}

std::string withExclusionsMarked(std::string_view text) {
  std::string marked;
  for (const QueryWord& word : readQueryWords(text, true)) {
    if (!marked.empty()) marked += ' ';
    if (word.sign != 0) marked += word.sign < 0 ? '-' : '+';
    marked.append(word.text);
  }
  return marked;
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
    const SignedWord read = readSignedWord(word);
    if (isNegationWord(read.text)) {
      // The negation word and the blanks after it go.
      if (!pending) marked.append(text, copied, start - copied);
      pending = true;
      copied = at;
      continue;
    }
    if (pending) {
      // A sign of its own overrides the negation; a lone sign cancels it.
      if (read.sign == 0) marked += '-';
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
