// The words of a query line as the search box reads them, and the one rule
// for excluded words that every search of a typed text follows (the Boolean
// query, the question path, query expansion, the illustration): blanks
// separate words; "no", "not", "without", "except" and "minus", in any case,
// exclude the next word (past an article: "without a ferry"), and so does a
// leading "-"; a leading "+" asks for
// the word and overrides a pending negation; of several signs ("--", "+-")
// one "-" excludes; a word of signs alone is dropped and cancels one. Signs
// are read through the brackets, quotes and other punctuation before a
// word: "(-sunset)", ",-sunset" and "«-sunset»" exclude sunset as "-sunset"
// does, and "-NOT" is the negation word, its sign excluding nothing more.
// Functions keep no state and are thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlix {

// One word of a query: its text without its signs, and -1 (excluded), 0 or
// +1 (asked for with "+"). An operator (AND, OR: only when the reader is
// asked for operators) has sign 0 and cancels a pending negation.
struct QueryWord {
  std::string_view text;
  int sign = 0;
  bool isOperator = false;

  bool operator==(const QueryWord&) const = default;
};

// One blank-separated word as typed, read: its text without the signs,
// brackets, quotes and other punctuation before it and without the closing
// brackets or quotes that answer those (with the marks that close a
// sentence beside them), and its own sign: -1 when a "-" stands among what
// went before it, +1 for "+" alone, 0 for none. "(-LIKE@21)" gives LIKE@21
// and -1, "(Folders@boat_(1))" Folders@boat_(1) and 0, "(not" not and 0; a
// plain word without a sign stays whole ("(sunset)"). A word that holds no
// word character only loses its leading signs ("-!!!" gives "!!!" and -1).
struct SignedWord {
  std::string_view text;
  int sign = 0;
};
SignedWord readSignedWord(std::string_view word);

// The words of text in order; the negation words themselves are not
// returned. With `operators`, "AND" and "OR" (in capitals, alone or with
// opening brackets before and closing marks but quotes after: "(AND",
// "OR?") are operators, their text the bare operator.
// Every word of an excluded group ("-(a OR b)", "not "a b"") is excluded;
// an "AND" or "OR" inside one joins nothing and is not returned:
// groupOperators, when given, receives each such operator.
std::vector<QueryWord> readQueryWords(std::string_view text, bool operators,
                                      std::vector<std::string_view>* groupOperators = nullptr);

// True for a visual example as typed: a word that starts "LIKE@" in any
// case ("LIKE@21", "like@21").
bool isExampleWord(std::string_view word);

// True for "no", "not", "without", "except" and "minus" in any case.
bool isNegationWord(std::string_view word);

// True for "a", "an", "the" and "any" in any case, with any closing marks
// after them ("a?"): after a negation word they go with it ("without a
// ferry" excludes ferry).
bool isArticle(std::string_view word);

// True for a word as typed that reads as a negation word
// (readSignedWord): "not", "-NOT", "(without".
bool readsAsNegationWord(std::string_view word);

// The text as the full-text command reads it: each word a negation word
// excludes written "-word" in its place, the negation words gone, the rest
// as typed ("screenshot not autumn" gives "screenshot -autumn"; "-autumn",
// "+autumn" and the blanks between words stay).
std::string markExcludedWords(std::string_view text);

// The text with its question marks made blanks, but those of a label's name
// ("Folders@Why?", "-Tags@¿Qué?"), which the label look-up reads as typed
// first and without them when no label is named so.
std::string withoutQuestionMarks(std::string_view text);

// The text as the full-text search reads it: a double quote (or a run of
// them) between two word characters made "_", so that the word's parts stand one after the
// other as with other punctuation (say"hello reads as say_hello, never as
// sayhello); every other double quote left out.
std::string withQuotesAsSeparators(std::string_view text);

// True when brackets or quotes around words asked for enclose an AND or OR
// ("sunset AND (beach OR sea)", "(AND sea)"): the query joins its parts
// from left to right whatever they group, and the page says so.
bool groupsAnOperator(std::string_view text);

// The text with the signs other keyboards type before a word made the
// ASCII ones the readers know: the minus signs (U+2212, its superscript,
// subscript and modifier forms), the dashes U+2010-U+2015 and their long
// and small forms (autocorrection makes "--" one), the small and fullwidth
// hyphen-minus "-"; the small and fullwidth plus "+". Only before a word's
// first word character or label "@" ("−sunset", "(－LIKE@3"); a dash inside
// a word ("re‐entry") or standing alone stays as typed.
std::string withAsciiSigns(std::string_view text);

// The words of text (readQueryWords with operators) written again, one
// blank between them: each excluded word "-word" (every word of an excluded
// group too), each asked with "+" "+word", the others and the operators as
// typed, the negation words gone. What a reader that drops quotes reads as
// the query meant: "a not "b c"" gives "a -b -c".
std::string withExclusionsMarked(std::string_view text);

// The word without the punctuation that closes a question, a sentence, a
// bracket or a quotation, of any script ("autumn?", "autumn)", "autumn。"
// and "autumn」" give "autumn"); a closer of the word's own bracket stays
// ("Folders@x_(Chennai)").
std::string_view stripClosingMarks(std::string_view word);

// A query split in two: the text of its other words (one blank between
// them) and its excluded words, without signs and without the punctuation
// that closes a question ("autumn?" gives "autumn").
struct ExcludedWordsSplit {
  std::string rest;
  std::vector<std::string> excluded;
};
ExcludedWordsSplit splitExcludedWords(std::string_view text);

// text followed by " -word" for each excluded word (no blank before the
// first when text is empty).
std::string withExcludedWords(std::string text, const std::vector<std::string>& excluded);

}  // namespace orlix
