// Label search: turns a query into weighted catalog labels ("facet@value"),
// reads the label list of each (the items carrying the label, with its score)
// and merges them into one result list of (item id, distance), best first.
// Also the facet kind map (which facets are classifiers, clusters, metadata,
// near-duplicate groups or tags), the near-duplicate expansion of a result
// list, and the catalog paths built from labels and words, which refuse text
// that could leave their folder and find files whose names differ only in
// case. Functions on caller-owned tables; not thread-safe per table.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "search/front/web_env.h"
#include "tables/dist_table.h"
#include "tables/label_table.h"

namespace orlix {

// The catalog a label search reads and where its status lines go.
struct LabelSearchContext {
  // Prepended to every path before it reaches the file system: the CGI
  // directory that the catalog's relative paths start from ("" = the
  // working directory, where the search program runs).
  std::string workDir;
  // Root of the searched catalog's layout ("./" for the catalog of the CGI
  // directory); label lists are read below it.
  std::string catalogRoot = "./";
  // Prefix of the shown catalog's CGI directory ("" for the same catalog);
  // a typed label counts as known when its list exists below it.
  std::string prefixR;
  // The highest item id of the searched catalog.
  int lastItemId = 0;
  // The request's catalog selector T; the near-duplicate expansion works
  // only on the catalog of the CGI directory (T = 0).
  int catalogT = 0;
  // The status message stream; null discards the messages. What goes there
  // is HTML text: outside values are escaped on the way in.
  std::ostream* console = nullptr;
};

// Lower-cased facet name to "classifiers", "clusters", "metadata",
// "neardupes" or "tags".
using FacetKindMap = std::map<std::string, std::string>;

// Resolves a query into labels and searches them (searchLabels with minimum
// weight 0.01 and strong weight 5.0). A text with exactly one "@", not at
// its start, is one label (blanks included); any other text is split at
// blanks into words: a word naming an existing label list is taken with
// weight 100, every other word (its part after "@") is stemmed and looked up
// in the lexicon. Returns the number of label lists read.
int searchLabelsByWords(std::string& title, LabelTable& labels, const LabelSearchContext& catalog, const char* text,
                        DistTable& result, int maxLabels, bool invert);

// Reads the label lists of the weighted labels (only labels with "@", equal
// labels summed, weights above minWeight, heaviest first) and merges them
// into their weighted mean, an item missing from a list counting 0 there.
// Labels of strongWeight or more are always read, lighter ones while fewer
// than maxLabels lists were read (maxLabels < 0: all). Without invert the
// result is a distance list (1 - score); with invert the items that carry
// the labels sort last and every catalog item is present. The result is
// spread over 0..1 (smallest 0, mean 0.5, largest 1). labels receives the
// labels read; inputLabels and labels may be the same table. Returns the
// number of lists read.
int searchLabels(std::string& title, const LabelTable& inputLabels, const LabelSearchContext& catalog,
                 DistTable& result, LabelTable& labels, int maxLabels, float minWeight, float strongWeight,
                 bool invert);

// Fills map from the compiled facet lists of the classifiers, clusters,
// metadata and near-duplicate facets (a later kind wins), plus "tags". The
// environment's compiled list is left empty for the next reader.
void buildFacetKindMap(WebEnv& env, FacetKindMap& map, const std::string& workDir = std::string());

// Adds to the list the near-duplicates of its items (of the items the filter
// holds, all when it is empty), each with the score of the item that led to
// it; an item keeps the smaller of its scores. The list ends sorted by
// ascending score. Returns the number of items added.
int expandNearDuplicates(const DistTable& filter, WebEnv& env, const LabelSearchContext& catalog, DistTable& list);

// ---- Catalog paths from labels and words ----

// True when the text stays one path component inside its folder: no '/',
// '\' or NUL, and not "..".
bool isPlainPathComponent(std::string_view text);

// root + "db/labels/" + the label's file stem (labelFileStem: facet, the
// value's first character and the label, each escaped) + ".bdb"; "" when
// the label has no "@" or holds a NUL (no stored label can).
std::string labelListPath(const std::string& root, std::string_view label);

// "db/lexicon//" + first character + "/" + word + ".tdb"; "" when the word
// cannot be a path component.
std::string lexiconPath(std::string_view word);

// "db/index/<hundreds>/<id>.tdb": the labels of one item.
std::string itemLabelFilePath(int id);

// What two spellings of a label (or a name of one's file) share: the case
// and normalisation form of every script folded, and every apostrophe
// (apostropheLength) the ASCII one, so that "Tags@o'clock" is the tag kept
// as "Tags@o’clock" and the other way round.
std::string labelSpellingKey(std::string_view text);

// The regular file base + relative when it exists; else the components of
// relative are matched one by one ignoring letter case, normalisation form
// and apostrophe (labelSpellingKey) in every script (catalogs made on a
// case-blind file system rely on that, and labels typed "КОШКА" or "Café"
// composed find the list of "кошка" or of a name stored decomposed). ""
// when nothing matches.
std::string findFileIgnoringCase(const std::string& base, const std::string& relative);

// findFileIgnoringCase for a path that labelListPath made with this root;
// when there is none, for the label's names in catalogs made before
// (legacyLabelFileStem); then below every initial folder that starts the
// value's folded form (a value whose first character folds to two, "ﬁsh"
// typed "fish", "İstanbul" typed "i̇stanbul"); and last for the label with
// blanks for the "_" of its value ("Tags@hello_world" finds "Tags@hello
// world": a query splits at blanks).
std::string findLabelListFile(const std::string& workDir, const std::string& root, std::string_view label);

// The lists of every label that is the label in another case, normalisation
// form or apostrophe (labelSpellingKey of the whole label is the same:
// "Folders@Noël" composed and decomposed, "Tags@Ёлка" and "Tags@ёлка",
// "Tags@o'clock" and "Tags@o’clock"), findLabelListFile's first, then the
// others in name order; none when no list is found. A
// typed label finds the items of all of them, as the words of its value do.
// A label found only with blanks for its "_" gives every spelling of that
// label; one found under none of its spellings gives those of the label as
// the collection keeps it (keptLabelValue, cut to a label's field):
// "Folders@o'neil" finds the folder labelled "Folders@oneil".
std::vector<std::string> findFoldedLabelListFiles(const std::string& workDir, const std::string& root,
                                                  std::string_view label);

// findLabelListFile and findFoldedLabelListFiles for the many labels of one
// request: every folder it lists is remembered, so a label whose list is
// not under its own name (kept in another case or form, in a catalog made
// before, or nowhere) lists each folder of its facet at most once per
// request, however many such labels the request looks up. A list written
// while the finder lives may go unseen: keep one for one request. Not
// thread-safe.
class LabelListFinder {
 public:
  LabelListFinder(const std::string& workDir, const std::string& root);
  ~LabelListFinder();
  LabelListFinder(const LabelListFinder&) = delete;
  LabelListFinder& operator=(const LabelListFinder&) = delete;

  // What findLabelListFile(workDir, root, label) gives.
  std::string find(std::string_view label);
  // What findFoldedLabelListFiles(workDir, root, label) gives.
  std::vector<std::string> findEverySpelling(std::string_view label);
  // What findFileIgnoringCase(base, relative) gives, for files of the
  // catalog beside its label lists (the lexicon's).
  std::string findFile(const std::string& base, const std::string& relative);

 private:
  struct Listings;
  std::string labelsDir_;
  std::unique_ptr<Listings> listings_;
};

// True when the catalog keeps labels of the kind (the part of a label
// before its "@": "Folders", "Tags") in any case, normalisation form or
// apostrophe: its lists have a folder below the catalog's db/labels.
bool catalogHasLabelKind(const LabelSearchContext& catalog, std::string_view kind);

// The items of the lists, each once with its highest score, highest first;
// one list is read as it is.
DistTable loadLabelListUnion(const std::vector<std::string>& files);

}  // namespace orlix
