// The parts of a typed query that hold nothing to search, and the page's
// sentences naming them: every search of a typed text (the Boolean query,
// the question and query expansion) leaves such a part out and says so.
// Functions keep no state of their own; the sentences are held on the page
// buffer, each once. Single-threaded; once per request.
#pragma once

#include <string>
#include <string_view>

#include "search/engine/label_search.h"

namespace orlix {

// True for a label atom (signs, brackets and quotes included) whose value
// names nothing: "@", "Folders@", "-Tags@", "(-Tags@)", "@—". An example (LIKE@n) is no label.
bool isEmptyLabel(std::string_view atom);

// True for a typed word (sign included) that searches nothing: no word
// character that starts a word ("!!!", "-...", "—", a lone joiner or
// accent, a lone quote) or an empty label. Negation words and examples are
// read elsewhere.
bool holdsNothingToSearch(std::string_view word);

// The query's text as a sentence quotes it, escaped.
std::string quotedPart(std::string_view text);

// Holds the sentence (without its paragraph) on the page, once.
void holdQuerySentence(const std::string& text);

// Names on the page every blank-separated word of typed that holds nothing
// to search, a negation word that ends it with no word to exclude, and one
// that stands before another negation word or a signed word ("not not b",
// "not -b", "not +b", "not (-b)"), where it excludes nothing of its own, and
// the sign of a signed negation word ("-NOT b" excludes b, as "NOT b" does),
// and an "AND" inside an excluded group ("-(a AND b)"), which joins nothing.
void holdIgnoredWordSentences(std::string_view typed);

// Names on the page every label of the query that names no label of the
// catalog by its kind: one with nothing before its "@" ("@beach") and one
// of a kind the catalog does not keep ("Foo@bar", "-Foo@bar"); and the
// sign of a "+" before an example ("+LIKE@3"), which asks for nothing more
// than the example does.
void holdUnknownLabelSentences(std::string_view query, const LabelSearchContext& catalog);

}  // namespace orlix
