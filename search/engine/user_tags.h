// User tags: visitors attach their own words to catalog items and remove
// them. A tag t of an item is stored twice: as the label "Tags@t" in the
// item's label index ("db/index/<hundreds>/<id>.tdb") and as the item's
// entry in the tag's own label list ("db/labels/Tags/<first>/Tags@t.bdb");
// its label is also kept in the catalog's label list
// ("db/labels/labellist.tdb", with its item count), where the text search
// finds the words of every label, so a tag is found as a word at once.
// Both files change together under the catalog-wide tagging lock
// (TaggingLock, which a collection run's label index takes too), each
// written to a temporary file and renamed into place as one recorded
// change, so parallel requests, failed writes and a killed request never
// leave the two apart. Also the tagging step of a
// request and the list of all tags. Functions on caller-owned data; safe
// across processes, not thread-safe within one.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "search/front/web_env.h"
#include "tables/label_table.h"
#include "tables/tag_lists.h"

namespace orlix {

// Where tagging happens and where its report lines go.
struct TagContext {
  // Prepended to every catalog path ("" = the working directory, the
  // catalog's CGI directory).
  std::string workDir;
  // The highest item id of the catalog; larger ids are skipped.
  int lastItemId = 0;
  // The tagging mode TA: 1 add, 2 remove; any other value tags nothing.
  int mode = 0;
  // The page (standard output in the search program); null discards.
  std::ostream* page = nullptr;
};

// The facet of user tags and the longest tag its label field holds.
constexpr const char* kTagFacet = "Tags";
constexpr int kMaxTagLength = 127 - 5;  // "Tags@" + tag in 127 characters

// Why the tag (already trimmed and lower-cased) cannot be stored, in words
// for the person who typed it, or "" when it can: 1 to kMaxTagLength bytes of
// valid UTF-8, none of @ # & \ % / : . * ? " < > |, no control character, no
// invisible format character (a page would show the tag without it, and
// nobody could type it; a joiner that joins an emoji sequence or letters of
// a script that joins is allowed: invisibleFormatCharacterIn) and something
// a reader sees ("empty" for blanks of any script alone).
std::string tagProblem(std::string_view tag);
bool isValidTag(std::string_view tag);

// The item's tags from its labels: the text after "Tags@" of each entry
// with the id, each followed by ",", in table order.
std::string itemTags(const LabelTable& labels, int id);

// Applies every tag of request.text ("," separated; "*" with mode 2: every
// tag the item has) to the item with the given score. 1 when any tag was
// applied, 0 otherwise (nothing to apply, an id outside the catalog, every
// tag refused). A tag is given only while what the catalog's tags take
// stays within their budget (FolderBudgets::tagsBytes); from the first
// that would pass it, none is, and the page says so. A tag whose files
// cannot be written (a folder replaced by a link) is refused with a line
// in the page too.
int tagItem(TagRequest& request, int id, float score, const TagContext& context);

// Each tag applied to an item rewrites two files, so one request applies at
// most this many tags (after splitting at ",") to at most this many items;
// the rest is cut with a line in the page.
constexpr size_t kMaxTagsPerRequest = 16;
constexpr size_t kMaxTaggedItemsPerRequest = 200;

// What the tagging step of a request reads.
struct TaggingStepInput {
  std::vector<std::string> tagValues;  // every TAG value
  int ed = 0;                          // ED; 20 and 21 are reset to 0
  std::vector<int> positiveExamples;   // ids marked positive (ED 20)
  std::string listFile;                // the session list LIST's file (ED 21)
  int pageStart = 0;                   // S
  int hitsPerPage = 50;                // H
  std::vector<int> tagIds;             // every "tagids" value (other ED)
  int grp = -1;                        // GRP
};

// Tags the items the request names with the TAG values joined by ",": the
// positive examples (ED 20, score 1.0), the shown page of the session list
// (ED 21, score 0.9) or the "tagids" values (score 1.0, 0.9 when grouped),
// then writes the "Tagged ..." report line, which names the typed tags that
// changed an item (a refused tag has its own line), and, when a tag
// changed, the tag summary (kTagSummary). Tags and items beyond the bounds
// above are cut first, each cut reported in the page. Returns the items
// tagged.
int runTaggingStep(TaggingStepInput& input, TagRequest& request, const TagContext& context);

// Writes the list of all tags (compileTagList) aside and renames it to
// summaryPath, under the tagging lock, so that of two requests that tag at
// once the later summary holds both changes. True when written.
bool writeTagSummary(const std::string& summaryPath, const std::string& workDir = std::string());

}  // namespace orlix
