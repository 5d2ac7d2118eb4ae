// Small readers and utilities of the search program: the catalog's feature
// list ("db/featurelist.txt": which visual features can be searched by
// example and how the pages show them) and the visitor's choice among them,
// the catalog-wide word and label counts used for completion and
// suggestions, the catalog's help page, the shortening of long display texts
// and a few integer helpers. Single-threaded; the word maps are process-wide.
#pragma once

#include <cstdio>
#include <istream>

#include "search/front/web_env.h"

namespace orlix {

// Reads feature lines from the stream into the list (emptied first): "#"
// lines are comments; a feature line holds the id, the button value, the
// vector file and the type as words, then the description up to a "#" on
// the same line, then the icon name up to the line end. Texts are cut to
// their fields, at most 256 entries are kept, and a line that does not
// parse ends the reading. Returns the number of entries.
int readFeatureList(std::istream& in, FeatureList& list);
// "db/featurelist.txt" of the working directory; 0 when it does not open.
int readFeatureList(FeatureList& list);

// The entry whose id equals the request parameter CBQ, else the first
// entry; an empty entry when the list is empty.
FeatureListEntry& selectedFeature(FeatureList& list);

// Adds the entries of "db/labels/wordlist.tdb" to knownWordScores and of
// "db/labels/suggestlist.tdb" to knownLabelScores (label -> score; a later
// entry of a label wins). A missing file adds nothing; the maps are not
// emptied first.
void loadKnownWords();

// Copies "../docs/help.html" to `out` when it is a regular file of at least
// one byte; otherwise writes nothing.
void showHelpFile(FILE* out = stdout);

// A text longer than 50 characters is cut at its last blank between index 1
// and 47 and gets "..." in place of that blank; other texts are unchanged.
void shortenText(char* text);

int maxInt(int a, int b);
int minInt(int a, int b);
// b + t x (a - b), truncated toward zero.
int interpolateInt(int a, float t, int b);

}  // namespace orlix
