// The two groups of process-wide values that steer every page of the search
// program, named after their configuration key or request parameter: the
// display settings (from the merged "vars.txt", "buttons.txt" and
// "buttons-def.txt") and the request parameters (from the request and the
// visitor's session, the remembered ones stored back into the session).
// Also the relevance marks and the catalog selection by R and T that the
// entry derives from them. Set once per request, then read; single-threaded,
// not thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "search/front/key_value_file.h"

namespace orlix {

// An integer setting is atoi of its value, -1 when the key is missing; a
// switch is on when it is not 0, so a missing switch is on.
struct DisplaySettings {
  static constexpr size_t kTextSize = 511;       // longest text setting
  static constexpr size_t kShortTextSize = 127;  // CIVRSERVER

  int DIR_ICONS = -1;
  int DIR_IMAGES = -1;
  int DIR_SHOTVIZ = -1;
  int DIR_SKIN = -1;
  int DIR_BODY = -1;
  int DIR_FACE = -1;
  int SHOW_ASR = -1;  // 1 is read as 50
  int DOREZIV = 0;    // 1, else 0
  int RELATED = -1;
  int TAGGING = -1;
  int TAGGING_BUT = -1;
  int HOME_BUT = -1;
  int METADATA_BUT = -1;
  int CLUSTERS_BUT = -1;
  int DUPS_BUT = -1;
  int NEAR_DUPS_BUT = -1;
  int VISUALIZATION_BUT = -1;
  int EXPERIMENTS_BUT = -1;
  int RANDOM_BUT = -1;
  int CLASSIFIERS_BUT = -1;
  int TEXT_BUT = -1;
  int FUNCTIONS_BUT = -1;
  int ADVANCED_BUT = -1;
  int TREC_BUT = -1;
  int QUERIES_BUT = -1;
  int EXPORT_BUT = -1;
  int ADMIN_BUT = -1;
  int ARROWS = -1;
  int BANNER = -1;
  int LOGIN = -1;
  int USERINFO = -1;
  int MINIBUTTONS = -1;
  int HELP_BUT = -1;
  int QUILLORY_BUT = -1;
  int VIEWOPS = -1;
  int SHOW_CONSOLE = -1;
  int LTINCELL = -1;
  int FILTERS_TO_SUGGEST = -1;
  int WORDS_TO_SUGGEST = -1;
  int CONCEPTS_TO_SUGGEST = -1;
  int CONCEPTS_TO_ADD = -1;
  // A missing real key reads as -1 (the configuration store's real look-up),
  // which lets every score pass as "no threshold".
  float PRT_SCORE_CONF = -1.0f;
  int SHOW_IDSCORE = -1;
  int DO_QUERY_COMPLETION = -1;
  float CLASSIFIER_THRESHOLD = -1.0f;
  int DYNAMIC_VISUALIZATION = -1;
  int ALLOW_VIDEO = -1;
  int DOWNLOAD_VIDEO = -1;
  int PLAY_VIDEO_FILE = -1;
  int PLAY_VIDEO_PLAYLIST = -1;
  int VIDEO_MAX_SIZE_KB = -1;
  int GROUP_BY_BOX = -1;
  int COMBINATION_BOX = -1;
  int AGGREGATION_BOX = -1;
  int SIMILARITY_BOX = -1;
  int REFINE_AND_FILTER = -1;
  int SEARCH_RESULTS_TEXT = -1;
  int SHOW_ICONTABLEHEADER_ICONS = -1;
  int DADO2008_SEND = 0;  // 1, else 0
  std::string CIVRSERVER;
  int CIVRTEAM = -1;
  std::string WEBEV;  // printf format of the video link
  std::string VIDEOPATH;
  std::string SDRSEARCHY;
  std::string SDRSEARCHA;
  std::string SDRSEARCHH;
  std::string SDRSEARCHP;
  std::string RFSEARCHI;
  std::string ZEVOVODOVI;
  std::string QASEARCH;
  std::string RFSEARCH;

  // Derived: the highest picture view the preference table offers (5 with
  // DIR_FACE 1, else 4 with DIR_BODY 1, ... 1 with DIR_IMAGES 1, else 0).
  int maxPictureView = 0;
  // 0 once the matching command setting is empty or missing.
  int hasZevoVodovi = 1;
  int hasQaSearch = 1;
  int hasRfSearch = 1;
};

struct RequestParams {
  static constexpr size_t kTextSize = 199;   // TEXT
  static constexpr size_t kLevelSize = 511;  // LEVEL and RESULTS

  // Remembered in the session.
  int S = 0;
  int H = 50;
  int LIST = 0;  // kNoListNumber: a new session shows no stored list
  int ID = -1;  // no item until a request names one
  int DIM = 0;
  int X = 0;
  int OP = 3;
  int TOEND = 0;
  int CBQ = 0;
  int COLS = 4;
  int LS = 0;
  int LE = 0;
  int HIS = 0;
  int TD = 0;
  int QRYNUM = 1;
  int TOCSIZE = 100;
  int TAGSPACE = 0;
  int TSIZE = 0;
  int LINKS = 1;
  int SORT_TAXONOMY_COLUMN = 0;
  int MODE = 0;
  int COMB = 1;
  int AGGR = 4;
  int SAGGR = 4;
  int U = 0;
  int M = 0;
  int SS = 4;
  int ED = 0;  // 27 acts for one request and is remembered as 0
  int LM = 0;
  int QM = 0;
  int GRP = -1;
  int SEL = 0;
  int VIS1 = -1;
  int VIS2 = -1;
  int VISTYPE = -1;
  int VISMODE = -1;
  int VISMAX = -1;
  int VISSRT1 = 0;
  int VISSRT2 = 0;
  int VISPAGE = 0;
  // From the request alone.
  int T = 0;
  int R = 0;
  int TA = 0;
  int RF = 0;
  std::string TEXT;   // at most kTextSize characters, blanks for control characters
  std::string TERMS;  // from the session only
  std::string LEVEL;
  std::string RESULTS;
  std::string SELOP;
};

extern DisplaySettings displaySettings;
extern RequestParams requestParams;

// Reads every setting from the merged configuration, then the derived ones.
void readDisplaySettings(const KeyValueFile& config);

// Reads every parameter from the current session's request and variables
// (SearchSession::create first), storing the remembered ones in the session;
// ED 27 and the GRP/SEL pair are written to the session file at once. Also
// rebuilds the cart from the session.
void readRequestParameters();

// The request's own text for a remembered parameter whose value the request
// layer could not take (out of its range, such as a negative id) and so
// replaced by `used`; "" when the request gave none or gave `used`. A page
// that finds nothing names what the visitor asked for, not the stand-in.
std::string refusedRequestValue(const std::string& name, int used);

// The item an id parameter (ID) names on this request: `used`, the id the
// request gave or the session remembers, unless the request's own text was
// refused. `named` is what a page calls it: the refused text as given, else
// the id; "" when neither the request nor the session names an item.
struct RequestedItem {
  std::optional<int> id;
  std::string named;
};
RequestedItem requestedItem(const std::string& name, int used);

// The relevance marks SID0 to SID999 of the request ("<id>-<mark>"): a value
// holding "p" is positive, else "n" negative, else "o" neutral, else "Y"
// positive, else neutral; a value without "-" is skipped. Fills the three
// example tables in SID order with the ids from 0 to lastId; returns the
// others as the request gave them, in SID order.
std::vector<std::string> readRelevanceMarks(int lastId);
// Whether the request gives any relevance mark (RF set and a SID value with
// "-"), kept or not: a mark of an item the catalog does not hold has a
// sentence of its own.
bool requestGivesRelevanceMarks();

// Selects catalogR, catalogT, prefixR, docsPrefixT and linkR from R and T;
// with T not 0 switches tagging and the label and speech displays off and
// grouping and combination back to their plain values for the request.
void selectCatalogs();

// TEXT's clean-up: line feeds, carriage returns, form feeds
// and tabs become blanks, blanks at both ends go. A longer text than
// `limit` bytes keeps its whole words that fit (whole characters of its
// first word when that word alone is longer), never part of a UTF-8
// character.
std::string cleanQueryText(std::string text, size_t limit);

// The page's sentence for a query (TEXT) that is not UTF-8 text: it is
// refused, TEXT stays empty and nothing is searched.
extern const char* const kQueryNotUtf8Sentence;

// The page's sentence for a cleaned query (cleanQueryText without limit)
// cut to its first `kept` bytes: where it was cut and the start of what was
// left out, escaped.
std::string shortenedQuerySentence(std::string_view whole, size_t kept, size_t limit);

}  // namespace orlix
