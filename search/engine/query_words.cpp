#include "search/engine/query_words.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>

#include "platform/utf8_text.h"
#include "search/engine/full_text_search.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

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

// The brackets and quotes open, innermost last, each as the character that
// opened it: what closes it depends on its shape ("„" is closed by "“",
// "“" by "”", "«" by "»").
using OpenMarks = std::vector<std::string_view>;

constexpr std::string_view kLeftSingleQuote = "\xE2\x80\x98";   // ‘
constexpr std::string_view kRightSingleQuote = "\xE2\x80\x99";  // ’
constexpr std::string_view kLowSingleQuote = "\xE2\x80\x9A";    // ‚

// True for a mark that is an apostrophe as often as a quote: "'", the
// typographic apostrophe "’" and "ʼ". It opens a quotation only after a
// sign, an opener or a negation word ("-'a b'"), never at a word's start
// ("’til", "'90s"), and closes only a single quotation open ("harbors’"
// closes nothing, nor a double quotation).
bool isApostropheMark(std::string_view text) {
  // The apostrophes the words are read with, but the opening quote "‘".
  return apostropheLength(text) > 0 && !text.starts_with(kLeftSingleQuote);
}

// The quotes that close a quotation opened by each quote, by the ways
// languages pair them: "…", «…», »…« and »…», “…”, ”…”, „…“ and „…”,
// ‘…’, ‚…‘ and ‚…’, '…', ‹…› and ›…‹. A quotation opened by a quote not
// listed is closed by any quote.
struct QuotePair {
  std::string_view opener;
  std::string_view closers[3];
};
constexpr QuotePair kQuotePairs[] = {
    {"\"", {"\"", "\xEF\xBC\x82"}},                         // " ＂
    {"\xEF\xBC\x82", {"\xEF\xBC\x82", "\""}},               // ＂
    {"\xC2\xAB", {"\xC2\xBB"}},                             // « »
    {"\xC2\xBB", {"\xC2\xAB", "\xC2\xBB"}},                 // » « »
    {"\xE2\x80\x9C", {"\xE2\x80\x9D"}},                     // “ ”
    {"\xE2\x80\x9D", {"\xE2\x80\x9D"}},                     // ” ”
    {"\xE2\x80\x9E", {"\xE2\x80\x9C", "\xE2\x80\x9D", "\""}},  // „ “ ” "
    {"\xE2\x80\x9F", {"\xE2\x80\x9D"}},                     // ‟ ”
    {"\xE2\x80\x98", {"\xE2\x80\x99", "'", "\xCA\xBC"}},    // ‘ ’ ' ʼ
    {"\xE2\x80\x9A", {"\xE2\x80\x98", "\xE2\x80\x99", "'"}},   // ‚ ‘ ’ ' 
    {"\xE2\x80\x9B", {"\xE2\x80\x99"}},                     // ‛ ’
    {"'", {"'", "\xE2\x80\x99", "\xCA\xBC"}},               // ' ’ ʼ
    // An ASCII quote before a word inside a ‘…’ quotation (kInnerQuote)
    // is closed by an ASCII quote alone: the ’ that follows is the outer
    // quotation's, and "'90s" was no quotation.
    {"'\x01", {"'"}},
    {"\xE2\x80\xB9", {"\xE2\x80\xBA"}},                     // ‹ ›
    {"\xE2\x80\xBA", {"\xE2\x80\xB9", "\xE2\x80\xBA"}},     // › ‹ ›
};

// True when closer closes the part that opener opened: a closing ASCII
// bracket its own opening one, a closing bracket of another script one of
// another script, a quote the quotation it pairs with.
bool closesPart(std::string_view opener, std::string_view closer) {
  const BracketKind kind = bracketKindOf(closer);
  if (kind == BracketKind::kCloses) {
    if (bracketKindOf(opener) != BracketKind::kOpens) return false;
    const bool ascii = static_cast<unsigned char>(closer[0]) < 0x80;
    if (ascii != (static_cast<unsigned char>(opener[0]) < 0x80)) return false;
    if (!ascii) return true;
    static constexpr std::string_view kOpeners = "([{<";
    static constexpr std::string_view kClosers = ")]}>";
    return kOpeners.find(opener[0]) == kClosers.find(closer[0]);
  }
  if (kind != BracketKind::kQuotes || bracketKindOf(opener) != BracketKind::kQuotes) return false;
  for (const QuotePair& pair : kQuotePairs) {
    if (pair.opener != opener) continue;
    return std::find(std::begin(pair.closers), std::end(pair.closers), closer) != std::end(pair.closers);
  }
  return true;
}

// Closes the part that closer answers, innermost first, with every part
// left open inside it (a closing quote closes the brackets left open in its
// quotation); false, closing nothing, when it answers none. spares, when
// given, may keep the part that opener opened open.
bool closeMark(OpenMarks& open, std::string_view closer,
               const std::function<bool(std::string_view opener)>& spares = nullptr) {
  const auto at = std::find_if(open.rbegin(), open.rend(),
                               [closer](std::string_view opener) { return closesPart(opener, closer); });
  if (at == open.rend() || (spares && spares(*at))) return false;
  open.erase(std::next(at).base(), open.end());
  return true;
}

// Where the marks after a word's last word character start: the closing
// brackets and quotes and any other punctuation ("、", "…", "-", "~2") read
// back from the end, up to an opening bracket or a label's "@": "(a b)-"
// closes its group.
size_t tailStart(std::string_view word, size_t from) {
  size_t end = word.size();
  while (end > from) {
    const std::string_view head = word.substr(0, end);
    const size_t length = lastCharacterLength(head);
    const std::string_view last = head.substr(end - length);
    if (searchWordCharacterLength(last) > 0) break;
    const BracketKind kind = bracketKindOf(last);
    if (kind == BracketKind::kOpens || last[0] == '@') break;
    end -= length;
  }
  return end;
}

// Calls visit(word, start) for each blank-separated word of text in order,
// until visit answers false.
template <typename Visit>
void forEachTypedWord(std::string_view text, Visit&& visit) {
  for (size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const size_t end = std::min(text.find(' ', at), text.size());
    if (!visit(text.substr(at, end - at), at)) return;
    at = end;
  }
}

// The bytes before a word's first word character (or its label's "@").
size_t leadLength(std::string_view word) {
  size_t at = 0;
  while (at < word.size() && word[at] != '@' && searchWordCharacterLength(word.substr(at)) == 0) {
    at += characterLength(word.substr(at));
  }
  return at;
}

// True when a closer in rest, the text after an apostrophe, answers the
// single quotation that opener opened (‘…’, ‚…‘): a closer of it but an
// apostrophe that ends a word or stands alone ("kampa’"; not "harbor’s",
// "’til"), that no quotation opened the same way in rest takes first.
bool answersOpen(std::string_view rest, std::string_view opener) {
  int later = 0;  // the quotations opened so in rest and still open
  bool answered = false;
  forEachTypedWord(rest, [&](std::string_view word, size_t) {
    const size_t lead = leadLength(word);
    const bool alone = lead == word.size();
    const size_t tail = alone ? lead : tailStart(word, lead);
    for (size_t i = 0; i < word.size(); i += characterLength(word.substr(i))) {
      if (i >= lead && i < tail) continue;
      const std::string_view mark = firstCharacter(word.substr(i));
      const bool before = i < lead && !alone;
      if (mark == opener && (before || alone)) {
        ++later;
      } else if (!before && mark[0] != '\'' && mark != "\xCA\xBC" && closesPart(opener, mark)) {
        if (later == 0) {
          answered = true;
          return false;
        }
        --later;
      }
    }
    return true;
  });
  return answered;
}

// Closes what an apostrophe mark answers, as closeMark, but no single
// quotation (‘…’, ‚…‘) that a closer later in the rest of its word or in
// the query after it answers: the apostrophe is then a possessive or an
// elision ("‘Klaus' glacier’").
bool closeApostrophe(OpenMarks& open, std::string_view mark, std::string_view restOfWord, std::string_view after) {
  return closeMark(open, mark, [&](std::string_view opener) {
    return mark != kRightSingleQuote && (opener == kLeftSingleQuote || opener == kLowSingleQuote) &&
           (answersOpen(restOfWord, opener) || answersOpen(after, opener));
  });
}

// Reads the marks of a word's closing tail in the order typed, innermost
// first: each closes a part the word itself opened (local; "(Chennai)" of
// "Folders@x_(Chennai)"), else one of open. outer, when given, gets the
// places of the marks that closed one of open or that nothing answered.
// after: the query after this word. Returns how many closed one of open.
int readTail(std::string_view tail, OpenMarks& local, OpenMarks& open, std::vector<size_t>* outer,
             std::string_view after = {}) {
  int closed = 0;
  for (size_t at = 0; at < tail.size(); at += characterLength(tail.substr(at))) {
    const std::string_view mark = firstCharacter(tail.substr(at));
    const BracketKind kind = bracketKindOf(mark);
    if (kind != BracketKind::kCloses && kind != BracketKind::kQuotes) continue;
    if (closeMark(local, mark)) continue;
    const std::string_view rest = tail.substr(at + mark.size());
    if (isApostropheMark(mark) ? closeApostrophe(open, mark, rest, after) : closeMark(open, mark)) ++closed;
    if (outer != nullptr) outer->push_back(at);
  }
  return closed;
}

// The parts a word opens after its first word character and leaves open
// before its tail: "Folders@x_(Chennai" opens one bracket. Apostrophes
// inside words are no quotes.
OpenMarks bodyMarks(std::string_view body) {
  OpenMarks local;
  for (size_t at = 0; at < body.size(); at += characterLength(body.substr(at))) {
    const std::string_view mark = firstCharacter(body.substr(at));
    switch (bracketKindOf(mark)) {
      case BracketKind::kOpens:
        local.push_back(mark);
        break;
      case BracketKind::kCloses:
        closeMark(local, mark);
        break;
      case BracketKind::kQuotes:
        if (!isApostropheMark(mark) && !closeMark(local, mark)) local.push_back(mark);
        break;
      case BracketKind::kNeither:
        break;
    }
  }
  return local;
}

// How an ASCII quote opened inside a ‘…’ quotation is kept (see kQuotePairs).
constexpr std::string_view kInnerQuote = "'\x01";

// True when the innermost part open is a typographic single quotation
// ("‘", "‚").
bool insideTypographicSingle(const OpenMarks& open) {
  return !open.empty() && (open.back() == kLeftSingleQuote || open.back() == kLowSingleQuote);
}

// Reads the brackets and quotes of one blank-separated word into the parts
// open: those before its first word character open (or close), those after
// its last close, innermost first. A word of marks alone ("»", "-(", "’")
// closes with each mark what it answers, and opens with the others but an
// apostrophe. Punctuation that is no bracket or quote ("、", "…", "!") does
// neither. afterSign: a negation word stands before the word, so that an
// ASCII quote before it opens (as it does inside a ‘…’ quotation).
// after: the query after the word, where a ’ may answer a ‘…’ quotation
// that an apostrophe then does not close. Returns how many parts of open
// the word's tail closed.
int readMarks(std::string_view word, OpenMarks& open, bool afterSign, std::string_view after) {
  const size_t lead = leadLength(word);
  const bool alone = lead == word.size();
  for (size_t at = 0; at < lead; at += characterLength(word.substr(at))) {
    const std::string_view mark = firstCharacter(word.substr(at));
    switch (bracketKindOf(mark)) {
      case BracketKind::kOpens:
        open.push_back(mark);
        afterSign = true;
        break;
      case BracketKind::kCloses:
        closeMark(open, mark);
        break;
      case BracketKind::kQuotes:
        if (isApostropheMark(mark)) {
          if (alone) {
            closeApostrophe(open, mark, word.substr(at + mark.size()), after);
          } else if (mark[0] == '\'' && insideTypographicSingle(open)) {
            // Inside a ‘…’ quotation an ASCII quote before a word opens an
            // inner one ("‘seoul 'kampa' glacier’") that only an ASCII quote
            // closes, so that the outer quotation's ’ still closes it after
            // an elision ("‘seoul '90s glacier’", "‘'tis glacier’").
            open.push_back(kInnerQuote);
          } else if (mark[0] == '\'' && afterSign) {
            open.push_back(mark);
          }
        } else if (!alone || !closeMark(open, mark)) {
          // Before a word a quote opens; standing alone it closes the
          // quotation it answers, else opens one.
          open.push_back(mark);
        }
        afterSign = true;
        break;
      case BracketKind::kNeither:
        afterSign = afterSign || mark[0] == '-' || mark[0] == '+';
        break;
    }
  }
  if (alone) return 0;
  const size_t tail = tailStart(word, lead);
  OpenMarks local = bodyMarks(word.substr(lead, tail - lead));
  return readTail(word.substr(tail), local, open, nullptr, after);
}

// The word (from its first word character) without as many of its closing
// brackets and quotes as `closes` (those answering the openers before it)
// and what follows the first of them that goes; the marks that close what
// the word itself opened ("(Chennai)") stay. With INT_MAX, the word without
// every closing mark and punctuation of its tail ("autumn?", "autumn.)").
std::string_view withoutClosers(std::string_view word, int closes) {
  if (closes <= 0) return word;
  const size_t tail = tailStart(word, 0);
  OpenMarks local = bodyMarks(word.substr(0, tail));
  OpenMarks none;
  std::vector<size_t> outer;
  readTail(word.substr(tail), local, none, &outer);
  // The tail is cut after the last mark that stays: its own closers, and
  // the outer ones beyond `closes`, counted from the first.
  const size_t kept = outer.size() > static_cast<size_t>(closes) ? outer.size() - static_cast<size_t>(closes) : 0;
  size_t end = tail;
  size_t seenOuter = 0;
  const std::string_view marks = word.substr(tail);
  for (size_t at = 0; at < marks.size(); at += characterLength(marks.substr(at))) {
    const bool isOuter = seenOuter < outer.size() && outer[seenOuter] == at;
    if (isOuter) ++seenOuter;
    const BracketKind kind = bracketKindOf(marks.substr(at));
    const bool closer = kind == BracketKind::kCloses || kind == BracketKind::kQuotes;
    if (closer && (!isOuter || seenOuter <= kept)) end = tail + at + characterLength(marks.substr(at));
  }
  // What goes before the first closer that goes stays: "(Folders@end.)"
  // is the label "end.", whose own "." the search reads as it needs. A
  // label keeps all when no closer goes ("(Tags@hooray! sea": "hooray!").
  if (closes == INT_MAX) return word.substr(0, end);
  if (outer.size() > kept) return word.substr(0, std::max(end, tail + outer[kept]));
  return word.find('@') != std::string_view::npos ? word : word.substr(0, end);
}

// True when text holds a quote (BracketKind::kQuotes).
bool holdsQuote(std::string_view text) {
  for (size_t at = 0; at < text.size(); at += characterLength(text.substr(at))) {
    if (bracketKindOf(text.substr(at)) == BracketKind::kQuotes) return true;
  }
  return false;
}

// The operator a word is, as typed or with marks before it and closing
// marks after it ("(AND", "«OR", "OR)", "AND?"): "AND" or "OR", "" for
// none. A sign makes it a word ("-AND"), and so do quotes on both sides
// ("\"AND\"", "«OR»").
std::string_view operatorOf(std::string_view word) {
  const size_t lead = leadLength(word);
  if (word.substr(0, lead).find_first_of("-+") != std::string_view::npos) return {};
  const std::string_view rest = word.substr(lead);
  for (const std::string_view op : {std::string_view("AND"), std::string_view("OR")}) {
    if (!rest.starts_with(op) || tailStart(rest, op.size()) != op.size()) continue;
    if (holdsQuote(word.substr(0, lead)) && holdsQuote(rest.substr(op.size()))) return {};
    return rest.substr(0, op.size());
  }
  return {};
}

// The blank-separated word of text that holds part, a view into text.
std::string_view typedWordHolding(std::string_view text, std::string_view part) {
  const size_t at = static_cast<size_t>(part.data() - text.data());
  const size_t blank = text.rfind(' ', at);
  const size_t start = blank == std::string_view::npos ? 0 : blank + 1;
  return text.substr(start, std::min(text.find(' ', at), text.size()) - start);
}

}  // namespace

bool isExampleWord(std::string_view word) {
  return word.size() >= 5 && equalsIgnoringCase(word.substr(0, 5), "LIKE@");
}

bool isNegationWord(std::string_view word) {
  for (std::string_view negation : {"no", "not", "without", "except", "minus"}) {
    if (equalsIgnoringCase(word, negation)) return true;
  }
  return false;
}

bool readsAsNegationWord(std::string_view word) { return isNegationWord(readSignedWord(word).text); }

bool isArticle(std::string_view word) {
  // With the marks typed after it ("not a?") as a negation word is.
  const std::string_view bare = stripClosingMarks(word);
  for (std::string_view article : {"a", "an", "the", "any"}) {
    if (equalsIgnoringCase(bare, article)) return true;
  }
  return false;
}

namespace {

// readSignedWord; without keepPlain, a word without signs is read as an
// excluded one is, without its brackets and quotes ("(sunset)" gives
// sunset), as the word after "not" or inside an excluded group is. after:
// the query after the word, where a ’ may answer its ‘ ("‘Tags@jones' x’");
// afterNegation: a negation word stands before it, so that an ASCII quote
// before it opens ("not 'Tags@x'").
SignedWord readWord(std::string_view word, bool keepPlain, std::string_view after = {},
                    bool afterNegation = false) {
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
  // The word loses as many closers as opened before it; a label only those
  // that answer what opened, not those of its name that answer nothing
  // ("(Tags@jones'", "‘Folders@Step_4)").
  OpenMarks own;
  const bool label = word.find('@', at) != std::string_view::npos;
  const std::string_view text =
      withoutClosers(word.substr(at), label ? readMarks(word, own, afterNegation, after) : openers);
  // A negation word stays one with closing marks after it ("NOT)", "not,"),
  // but for a lone "." ("No. 5" numbers something).
  if (const std::string_view bare = stripClosingMarks(text);
      bare.size() < text.size() && isNegationWord(bare) && text.substr(bare.size()) != ".") {
    return {bare, signOf(minus, plus)};
  }
  // A plain word goes to the search as typed; the full-text search reads
  // its punctuation as blanks.
  if (keepPlain && !minus && !plus && text.find('@') == std::string_view::npos && !isNegationWord(text)) {
    return {word, 0};
  }
  return {text, signOf(minus, plus)};
}

}  // namespace

SignedWord readSignedWord(std::string_view word) { return readWord(word, true); }

std::string_view stripClosingMarks(std::string_view word) { return withoutClosers(word, INT_MAX); }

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
    const std::string_view after = text.substr(end);
    if (!group.empty()) {
      const int closed = readMarks(word, group, false, after);
      if (const std::string_view op = operatorOf(word); !op.empty()) {
        if (groupOperators != nullptr) groupOperators->push_back(op);
        continue;
      }
      if (readsAsNegationWord(word)) continue;
      const SignedWord read = readWord(word, false, after);
      // The word goes without the marks that closed parts of the group (all
      // of them when it closes the group), not its label's own: a label
      // keeps those that closed nothing ("Tags@anders')", "Folders@Phase_2))").
      const bool label = read.text.find('@') != std::string_view::npos;
      const std::string_view inside = withoutClosers(read.text, group.empty() && !label ? INT_MAX : closed);
      if (!inside.empty()) words.push_back({inside, -1, false});
      pending = 0;
      continue;
    }
    if (const std::string_view op = operators ? operatorOf(word) : std::string_view(); !op.empty()) {
      // Its brackets and closing marks stay in the text of the parts beside
      // it, where the page names them.
      words.push_back({op, 0, true});
      pending = 0;
      continue;
    }
    // Every sign before the word is read, as the full-text search reads a
    // word's, through brackets and quotes: one "-" among them excludes it
    // ("--LIKE@21", "+-beach", "(-sunset)"), "+" alone asks for it.
    const SignedWord read = readWord(word, true, after);
    if (isNegationWord(read.text)) {
      pending = -1;
      continue;
    }
    // "without a ferry", "except the ferry": the article goes with the
    // negation word, which excludes the word after it (after a slip as
    // "without a the ferry" too: excluding an article adds items).
    if (pending < 0 && read.sign == 0 && isArticle(read.text)) continue;
    const int sign = read.sign != 0 ? read.sign : pending;
    pending = 0;
    if (sign < 0) {
      group.clear();
      readMarks(word, group, read.sign == 0, after);
    }
    // A lone sign is dropped; it has cancelled a pending negation above.
    if (read.text.empty()) continue;
    // The word a negation word excludes loses its brackets and quotes, as
    // one with a "-" does: a quote left on it would reach the full-text
    // search as a blank between the sign and the word. A label loses only
    // those that close what opened before it ("not (Tags@anders'").
    const std::string_view text = sign < 0 && read.sign == 0 ? readWord(word, false, after, true).text : read.text;
    words.push_back({text, sign, false});
  }
  return words;
}

std::string withQuotesAsSeparators(std::string_view text) {
  // A letter or digit of ASCII, or any byte of a character beyond it.
  auto wordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || (c & 0x80) != 0; };
  std::string read;
  read.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '"') {
      read += text[i++];
      continue;
    }
    // A run of quotes is one separator.
    size_t end = i;
    while (end < text.size() && text[end] == '"') ++end;
    if (i > 0 && end < text.size() && wordByte(text[i - 1]) && wordByte(text[end])) read += '_';
    i = end;
  }
  return read;
}

std::string withoutQuestionMarks(std::string_view text) {
  std::string read(text);
  forEachTypedWord(text, [&read](std::string_view word, size_t start) {
    const size_t lead = leadLength(word);
    const std::string_view body = word.substr(lead);
    const bool label = body.find('@') != std::string_view::npos && !isExampleWord(body);
    const auto first = read.begin() + static_cast<std::ptrdiff_t>(start);
    std::replace(first, first + static_cast<std::ptrdiff_t>(label ? lead : word.size()), '?', ' ');
    return true;
  });
  return read;
}

bool groupsAnOperator(std::string_view text) {
  int open = 0;
  for (const QueryWord& word : readQueryWords(text, true)) {
    if (word.sign < 0) continue;
    const std::string_view typed = typedWordHolding(text, word.text);
    const size_t lead = leadLength(typed);
    for (size_t at = 0; at < lead; at += characterLength(typed.substr(at))) {
      const std::string_view mark = typed.substr(at);
      if (opensBeforeAWord(mark) && !isApostropheMark(firstCharacter(mark))) ++open;
    }
    if (word.isOperator && open > 0) return true;
    const std::string_view tail = typed.substr(std::max(lead, tailStart(typed, lead)));
    for (size_t at = 0; at < tail.size(); at += characterLength(tail.substr(at))) {
      const BracketKind kind = bracketKindOf(tail.substr(at));
      if ((kind == BracketKind::kCloses || kind == BracketKind::kQuotes) && open > 0) --open;
    }
  }
  return false;
}

std::string withAsciiSigns(std::string_view text) {
  static constexpr std::string_view kMinusSigns[] = {
      "\xE2\x80\x90", "\xE2\x80\x91", "\xE2\x80\x92", "\xE2\x80\x93", "\xE2\x80\x94",  // ‐ ‑ ‒ – —
      "\xE2\x80\x95", "\xE2\xB8\xBA", "\xE2\xB8\xBB", "\xEF\xB9\x98",                  // ― ⸺ ⸻ ﹘
      "\xE2\x88\x92", "\xE2\x81\xBB", "\xE2\x82\x8B", "\xCB\x97",                     // − ⁻ ₋ ˗
      "\xEF\xB9\xA3", "\xEF\xBC\x8D"};                                                 // ﹣ －
  static constexpr std::string_view kPlusSigns[] = {"\xEF\xB9\xA2", "\xEF\xBC\x8B"};
  std::string read;
  read.reserve(text.size());
  size_t copied = 0;  // text before this is in read
  forEachTypedWord(text, [&](std::string_view word, size_t start) {
    const size_t lead = leadLength(word);
    if (lead == word.size()) return true;
    read.append(text, copied, start - copied);
    for (size_t i = 0; i < lead; i += characterLength(word.substr(i))) {
      const std::string_view mark = firstCharacter(word.substr(i));
      if (std::find(std::begin(kMinusSigns), std::end(kMinusSigns), mark) != std::end(kMinusSigns)) {
        read += '-';
      } else if (std::find(std::begin(kPlusSigns), std::end(kPlusSigns), mark) != std::end(kPlusSigns)) {
        read += '+';
      } else {
        read.append(mark);
      }
    }
    copied = start + lead;
    return true;
  });
  read.append(text, copied, std::string_view::npos);
  return read;
}

std::string withExclusionsMarked(std::string_view text) {
  std::string marked;
  for (const QueryWord& word : readQueryWords(text, true)) {
    // Marks alone ("-(", "»") have done their work here: written again, a
    // "-«" would open a group that nothing closes.
    if (!word.isOperator && word.text.find('@') == std::string_view::npos && !holdsSearchWord(word.text)) continue;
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
    if (pending && read.sign == 0 && isArticle(read.text)) {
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
