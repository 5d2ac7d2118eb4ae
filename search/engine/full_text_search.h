// The catalog's own full-text search command: finds the items whose file
// name, labels or text hold the names of a query and none of its excluded
// ("-word") names, and ranks them by how many of the query's names each
// holds. The search program runs it as an outside command (the ZEVOVODOVI
// setting) and reads back the result list it writes: a binary DistTable of
// (item id, distance), best match first, distance 1 - matched names / query
// names. Functions keep no state and are thread-safe.
//
// What it reads, all below the catalog root and all optional:
//   db/files_2.bdb            every item's file path (record k = item k);
//   db/itemvideos.bdb         which items are key frames, and the video of
//                             each (tables/item_runs.h): a key frame is
//                             found by the words of its video's path,
//                             folders and name, not by where the catalog
//                             keeps the frame;
//   db/itemfolders.bdb        the whole path of each item's folder
//                             (tables/item_folders.h), which with the
//                             end of a label cut to it ("...") makes the
//                             item's whole path;
//   db/files.bdb              the whole paths of the items whose cut
//                             labels that does not make whole;
//   db/labels/labellist.tdb   every label "facet@value" of the catalog with
//                             its number of items, and for each matching
//                             label its item list below db/labels/, but
//                             for a folder label whose items the paths
//                             name as many times as the list has them;
//   db/shots.bdb              the video of each key frame, read whole only
//                             when db/itemvideos.bdb is missing or not
//                             the catalog's;
//   db/text/<h>/<id>.txt      an item's text.
// The two runs tables are believed only for the file label table they were
// written with (and a folder only where db/files.bdb agrees); else the
// items' own records answer, more slowly.
// A folder or video label is read as the whole name it was made from, or
// as cut, as the items' paths tell: a label cut from a longer name gives
// none of its words (its last may be a fragment) and the name gives them
// all. Every folder of the paths is read once a query, however many items
// and subfolders share it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tables/dist_table.h"

namespace orlix {

// At most this many distinct asked and excluded names of a query take
// part; one bit each.
inline constexpr int kFullTextMaxTerms = 64;

// The names of a query: each run of non-blanks is one name, made of its
// search words (runs of word characters: letters, marks, digits and symbols
// of any script, wordCharacterLength, each with the characters that extend
// its grapheme cluster, clusterExtenderLength), case folded and composed, ASCII
// words stemmed, joined by one blank ("Red_Boats" is "red boat",
// "CHG_0001" is "chg 0001"), and held by a text that holds those words one
// right after the other; blanks, quotes and other punctuation only
// separate words. Each name is kept once, in order of first appearance; at
// most kFullTextMaxTerms in all. An item is found by holding any asked
// name, so "sunset beach" asks for either word, while "CHG_0001" asks for
// that cluster's label and not every label holding "chg". A name written
// with a leading "-" ("-autumn", not the "-" inside "ice-cold"), or after a
// negation word ("not autumn", markExcludedWords), is excluded: the items
// that hold it are left out. A run whose punctuation before its first word
// holds a "-" ("-red_boat", "(-red_boat)", "«-red_boat»") is one excluded
// name; after a word of the run, a "-" that opens a word excludes that
// word alone ("a,-b": a asked, b excluded). A name asked for that is also
// excluded ("sunset -sunset", "red_boat -red_boat") adds nothing: it finds
// nothing, and the query still counts as asking for words (asksForWords),
// so that it never turns into "every item without them". A run that only
// continues a character (a lone joiner or accent) is no word.
struct FullTextQuery {
  std::vector<std::string> included;
  std::vector<std::string> excluded;
  bool asksForWords = false;
};
FullTextQuery parseFullTextQuery(std::string_view text);

// The bytes of the word character at the start of text, 0 for none: an
// ASCII letter or digit, or a letter, mark, digit or symbol of another
// script (wordCharacterLength). ASCII punctuation and symbols ("-", "(",
// "+") only separate words.
size_t searchWordCharacterLength(std::string_view text);

// True when text holds a search word (a word character that starts a
// word): "-!!!", an em dash and a lone joiner hold none and so search nothing.
bool holdsSearchWord(std::string_view text);

// The name a run of non-blanks is searched as: its search words joined by
// one blank ("Red_Boats" gives "red boat"), "" when it holds none.
std::string fullTextName(std::string_view run);

// What one search found.
struct FullTextCounts {
  int fileNames = 0;    // file paths read
  int labelsRead = 0;   // label item lists read
  int textsRead = 0;    // item text files read
};

// Searches the catalog below root ("" or a folder ending in "/") for the
// names of query and fills result with the items that hold at least one
// included name and no excluded one, sorted by ascending distance; among
// equal distances, more occurrences come first, then the smaller id. A query
// that asks for no word and excludes some gives every item of the file path table that holds
// none of them, distance 0, by id. An empty query gives an empty result.
FullTextCounts fullTextSearch(const std::string& root, std::string_view query, DistTable& result);

// For each run of runs (a typed word, read as fullTextName reads it),
// whether some item of the catalog at root holds it: in its file path, a
// label value or its text; one pass over the catalog for them all. A run
// without words is held by none; beyond kFullTextMaxTerms runs, the rest
// count as held.
std::vector<bool> heldByCatalog(const std::string& root, const std::vector<std::string>& runs);

// The command's work: the result of query over the catalog at root, saved
// as a binary DistTable at outputPath (an empty table for no match). 0 on
// success, 1 when the file could not be written (the message goes to err).
int runFullTextSearch(const std::string& root, std::string_view query, const std::string& outputPath,
                      std::ostream& err);

}  // namespace orlix
