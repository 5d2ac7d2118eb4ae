// The catalog's own question-rewriting command: turns a question ("which
// pictures show a dog on the beach?") into the search words the catalog
// knows: the label values it names (a value of several words is matched as
// a phrase, and written as one name, its words joined by "_", so that the
// full-text search looks for them one after the other), the words its
// lexicon holds, and its other words that some item holds (a word of a
// longer tag, of a file name), in the question's order, each once. A word
// typed with punctuation inside ("IMG_1234.jpg", "red_sunset") stays whole:
// a label value covers it whole or it is one name of its own, as the plain
// search reads it. Stop words count only as a whole tag ("keep"). A question
// of which nothing is known keeps its other words. Excluded words
// ("-autumn", "not autumn") are kept as "-word" after the others. The
// search program runs it as an outside command (the QASEARCH setting) and
// reads back the plain text it writes. Functions keep no state and are
// thread-safe.
//
// What it reads, below the catalog root and optional:
//   db/labels/labellist.tdb   every label "facet@value" of the catalog;
//   db/lexicon/<c>/<stem>.tdb the labels a stemmed word leads to;
//   what the full-text search reads, for words no label holds.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace orlix {

// The search words of question over the catalog at root ("" or a folder
// ending in "/"), separated by blanks; "" for a question without words.
std::string rewriteQuestionText(const std::string& root, std::string_view question);

// The command's work: the rewritten question written to outputPath with a
// line end. 0 on success, 1 when the file could not be written.
int runQuestionRewriter(const std::string& root, std::string_view question, const std::string& outputPath,
                        std::ostream& err);

}  // namespace orlix
