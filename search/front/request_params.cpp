/*
 * Fills the two global parameter groups from tables that pair a key with a pointer to the member
 * it sets, then applies the rules that tie some values to others. readDisplaySettings and
 * readRequestParameters each reset their group first, so nothing of an earlier request remains.
 * selectCatalogs must run after both, because it reads R and T and overrides fields in both
 * groups. The relevance marks are read separately from the request into the three global example
 * tables, and the query text is cleaned and cut here, with a message held for the page when part
 * of it is lost.
 */
#include "search/front/request_params.h"

#include <algorithm>
#include <climits>

#include "platform/utf8_text.h"
#include "search/front/catalog_globals.h"
#include "search/front/catalog_items.h"
#include "search/front/page_buffer.h"
#include "search/front/search_session.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"
#include "tables/string_utils.h"

namespace orlix {

// Besides its reader, selectCatalogs also changes this object, so it can differ from the
// configuration during a request.
DisplaySettings displaySettings;
RequestParams requestParams;

namespace {

using Settings = DisplaySettings;
using Params = RequestParams;

// Integer settings in reading order; SHOW_ASR, DOREZIV and DADO2008_SEND are
// adjusted after reading.
struct IntSetting {
  const char* key;
  // A pointer to member lets one loop fill every listed field; a new integer setting needs a
  // member and a row in the table.
  int Settings::*field;
};

// A member without a row keeps its initial value unless readDisplaySettings sets it by name, as it
// does for the two float settings.
constexpr IntSetting kIntSettings[] = {
    {"DIR_ICONS", &Settings::DIR_ICONS},
    {"DIR_IMAGES", &Settings::DIR_IMAGES},
    {"DIR_SHOTVIZ", &Settings::DIR_SHOTVIZ},
    {"DIR_SKIN", &Settings::DIR_SKIN},
    {"DIR_BODY", &Settings::DIR_BODY},
    {"DIR_FACE", &Settings::DIR_FACE},
    {"SHOW_ASR", &Settings::SHOW_ASR},
    {"DOREZIV", &Settings::DOREZIV},
    {"RELATED", &Settings::RELATED},
    {"TAGGING", &Settings::TAGGING},
    {"TAGGING_BUT", &Settings::TAGGING_BUT},
    {"HOME_BUT", &Settings::HOME_BUT},
    {"METADATA_BUT", &Settings::METADATA_BUT},
    {"CLUSTERS_BUT", &Settings::CLUSTERS_BUT},
    {"DUPS_BUT", &Settings::DUPS_BUT},
    {"NEAR_DUPS_BUT", &Settings::NEAR_DUPS_BUT},
    {"VISUALIZATION_BUT", &Settings::VISUALIZATION_BUT},
    {"EXPERIMENTS_BUT", &Settings::EXPERIMENTS_BUT},
    {"RANDOM_BUT", &Settings::RANDOM_BUT},
    {"CLASSIFIERS_BUT", &Settings::CLASSIFIERS_BUT},
    {"TEXT_BUT", &Settings::TEXT_BUT},
    {"FUNCTIONS_BUT", &Settings::FUNCTIONS_BUT},
    {"ADVANCED_BUT", &Settings::ADVANCED_BUT},
    {"TREC_BUT", &Settings::TREC_BUT},
    {"QUERIES_BUT", &Settings::QUERIES_BUT},
    {"EXPORT_BUT", &Settings::EXPORT_BUT},
    {"ADMIN_BUT", &Settings::ADMIN_BUT},
    {"ARROWS", &Settings::ARROWS},
    {"BANNER", &Settings::BANNER},
    {"LOGIN", &Settings::LOGIN},
    {"USERINFO", &Settings::USERINFO},
    {"MINIBUTTONS", &Settings::MINIBUTTONS},
    {"HELP_BUT", &Settings::HELP_BUT},
    {"QUILLORY_BUT", &Settings::QUILLORY_BUT},
    {"VIEWOPS", &Settings::VIEWOPS},
    {"SHOW_CONSOLE", &Settings::SHOW_CONSOLE},
    {"LTINCELL", &Settings::LTINCELL},
    {"FILTERS_TO_SUGGEST", &Settings::FILTERS_TO_SUGGEST},
    {"WORDS_TO_SUGGEST", &Settings::WORDS_TO_SUGGEST},
    {"CONCEPTS_TO_SUGGEST", &Settings::CONCEPTS_TO_SUGGEST},
    {"CONCEPTS_TO_ADD", &Settings::CONCEPTS_TO_ADD},
    {"SHOW_IDSCORE", &Settings::SHOW_IDSCORE},
    {"DO_QUERY_COMPLETION", &Settings::DO_QUERY_COMPLETION},
    {"DYNAMIC_VISUALIZATION", &Settings::DYNAMIC_VISUALIZATION},
    {"ALLOW_VIDEO", &Settings::ALLOW_VIDEO},
    {"DOWNLOAD_VIDEO", &Settings::DOWNLOAD_VIDEO},
    {"PLAY_VIDEO_FILE", &Settings::PLAY_VIDEO_FILE},
    {"PLAY_VIDEO_PLAYLIST", &Settings::PLAY_VIDEO_PLAYLIST},
    {"VIDEO_MAX_SIZE_KB", &Settings::VIDEO_MAX_SIZE_KB},
    {"GROUP_BY_BOX", &Settings::GROUP_BY_BOX},
    {"COMBINATION_BOX", &Settings::COMBINATION_BOX},
    {"AGGREGATION_BOX", &Settings::AGGREGATION_BOX},
    {"SIMILARITY_BOX", &Settings::SIMILARITY_BOX},
    {"REFINE_AND_FILTER", &Settings::REFINE_AND_FILTER},
    {"SEARCH_RESULTS_TEXT", &Settings::SEARCH_RESULTS_TEXT},
    {"SHOW_ICONTABLEHEADER_ICONS", &Settings::SHOW_ICONTABLEHEADER_ICONS},
    {"DADO2008_SEND", &Settings::DADO2008_SEND},
    {"CIVRTEAM", &Settings::CIVRTEAM},
};

struct TextSetting {
  const char* key;
  std::string Settings::*field;
  // Longest value kept, in bytes; cut() drops the rest.
  size_t limit;
};

constexpr TextSetting kTextSettings[] = {
    {"CIVRSERVER", &Settings::CIVRSERVER, Settings::kShortTextSize},
    {"WEBEV", &Settings::WEBEV, Settings::kTextSize},
    {"VIDEOPATH", &Settings::VIDEOPATH, Settings::kTextSize},
    {"SDRSEARCHY", &Settings::SDRSEARCHY, Settings::kTextSize},
    {"SDRSEARCHA", &Settings::SDRSEARCHA, Settings::kTextSize},
    {"SDRSEARCHH", &Settings::SDRSEARCHH, Settings::kTextSize},
    {"SDRSEARCHP", &Settings::SDRSEARCHP, Settings::kTextSize},
    {"RFSEARCHI", &Settings::RFSEARCHI, Settings::kTextSize},
    {"ZEVOVODOVI", &Settings::ZEVOVODOVI, Settings::kTextSize},
    {"QASEARCH", &Settings::QASEARCH, Settings::kTextSize},
    {"RFSEARCH", &Settings::RFSEARCH, Settings::kTextSize},
};

// Remembered parameters in reading order with their ranges; the default is
// the value a fresh RequestParams holds.
struct RememberedInt {
  const char* name;
  int Params::*field;
  int min;
  int max;
};

// The order matters where one value affects another: S and H are both read before S is aligned to
// the page size, and GRP and SEL before their conflict is settled. ID starts at 0 here although
// its default is -1, so -1 can only mean that no item was named. The lower bound -INT_MAX of
// SORT_TAXONOMY_COLUMN leaves out INT_MIN, so its values can be negated without overflow.
constexpr RememberedInt kRemembered[] = {
    {"S", &Params::S, 0, INT_MAX},
    {"H", &Params::H, 0, INT_MAX},
    {"LIST", &Params::LIST, 0, INT_MAX},
    {"ID", &Params::ID, 0, INT_MAX},
    {"DIM", &Params::DIM, 0, INT_MAX},
    {"X", &Params::X, 0, INT_MAX},
    {"OP", &Params::OP, 0, INT_MAX},
    {"TOEND", &Params::TOEND, 0, INT_MAX},
    {"CBQ", &Params::CBQ, 0, INT_MAX},
    {"COLS", &Params::COLS, 0, INT_MAX},
    {"LS", &Params::LS, 0, INT_MAX},
    {"LE", &Params::LE, 0, INT_MAX},
    {"HIS", &Params::HIS, 0, INT_MAX},
    {"TD", &Params::TD, 0, 6},
    {"QRYNUM", &Params::QRYNUM, 0, INT_MAX},
    {"TOCSIZE", &Params::TOCSIZE, 0, INT_MAX},
    {"TAGSPACE", &Params::TAGSPACE, -1, INT_MAX},
    {"TSIZE", &Params::TSIZE, -1, INT_MAX},
    {"LINKS", &Params::LINKS, -1, INT_MAX},
    {"SORT_TAXONOMY_COLUMN", &Params::SORT_TAXONOMY_COLUMN, -INT_MAX, INT_MAX},
    {"MODE", &Params::MODE, 0, 6},
    {"COMB", &Params::COMB, 0, 4},
    {"AGGR", &Params::AGGR, 0, 12},
    {"SAGGR", &Params::SAGGR, 0, 12},
    {"U", &Params::U, 0, 3},
    {"M", &Params::M, 0, 2},
    {"SS", &Params::SS, 0, 6},
    {"ED", &Params::ED, 0, 28},
    {"LM", &Params::LM, 0, 5},
    {"QM", &Params::QM, 0, 5},
    {"GRP", &Params::GRP, -1, INT_MAX},
    {"SEL", &Params::SEL, 0, 1},
    {"VIS1", &Params::VIS1, -1, INT_MAX},
    {"VIS2", &Params::VIS2, -1, INT_MAX},
    {"VISTYPE", &Params::VISTYPE, -1, INT_MAX},
    {"VISMODE", &Params::VISMODE, -1, INT_MAX},
    {"VISMAX", &Params::VISMAX, -1, INT_MAX},
    {"VISSRT1", &Params::VISSRT1, 0, 1},
    {"VISSRT2", &Params::VISSRT2, 0, 1},
    {"VISPAGE", &Params::VISPAGE, 0, INT_MAX},
};

// Relevance marks are read from SID0 to SID999.
constexpr int kMaxRelevanceMarks = 1000;

// Covers these four characters only; the callers turn them into plain spaces.
bool isControlBlank(char c) { return c == '\n' || c == '\r' || c == '\f' || c == '\t'; }

// Cuts at a byte count, whatever stands there. TEXT goes through cleanQueryText instead, which
// respects words and characters.
std::string cut(std::string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

// One of the three example tables, filled in SID order.
struct MarkedIds {
  // Borrowed: points to one of the global tables, which must not be destroyed while marks are
  // added.
  IdTable* table;
  // Both the next free slot and, at the end, the length of the table. One SID value leads to at
  // most one add, so it cannot pass kMaxRelevanceMarks.
  int count = 0;
  void add(int id) {
    table->setIdAt(count, id);
    ++count;
  }
};

}  // namespace

void readDisplaySettings(const KeyValueFile& config) {
  Settings& s = displaySettings;
  // The has... flags below are only ever cleared, so they need this reset to return to 1 when the
  // configuration is read again.
  s = Settings();
  for (const IntSetting& setting : kIntSettings) s.*setting.field = config.getInt(setting.key);
  s.PRT_SCORE_CONF = static_cast<float>(config.getDouble("PRT_SCORE_CONF"));
  s.CLASSIFIER_THRESHOLD = static_cast<float>(config.getDouble("CLASSIFIER_THRESHOLD"));
  for (const TextSetting& setting : kTextSettings) {
    s.*setting.field = cut(config.getValue(setting.key), setting.limit);
  }

  // Other values pass unchanged: 0 stays off, 30 stays 30, and the -1 of a missing key still
  // counts as on.
  if (s.SHOW_ASR == 1) s.SHOW_ASR = 50;
  // Turns the -1 of a missing key into 0, so this setting and the next are off unless they are
  // exactly 1.
  s.DOREZIV = s.DOREZIV == 1 ? 1 : 0;
  s.DADO2008_SEND = s.DADO2008_SEND == 1 ? 1 : 0;

  // Only the value 1 counts, so a missing DIR_ key offers nothing.
  if (s.DIR_FACE == 1) {
    // The highest kind wins whatever the lower settings say: DIR_FACE 1 gives 5 even with DIR_BODY
    // 0. printPrefsTable then checks the settings of the kinds in between.
    s.maxPictureView = 5;
  } else if (s.DIR_BODY == 1) {
    s.maxPictureView = 4;
  } else if (s.DIR_SKIN == 1) {
    s.maxPictureView = 3;
  } else if (s.DIR_SHOTVIZ == 1) {
    s.maxPictureView = 2;
  } else if (s.DIR_IMAGES == 1) {
    s.maxPictureView = 1;
  } else {
    s.maxPictureView = 0;
  }
  if (s.ZEVOVODOVI.empty()) s.hasZevoVodovi = 0;
  if (s.QASEARCH.empty()) s.hasQaSearch = 0;
  if (s.RFSEARCH.empty()) s.hasRfSearch = 0;
}

std::string cleanQueryText(std::string text, size_t limit) {
  // Works on single bytes, which cannot damage UTF-8: bytes of multi-byte characters are all 0x80
  // or above.
  for (char& c : text) {
    if (isControlBlank(c)) c = ' ';
  }
  const size_t first = text.find_first_not_of(' ');
  // Empty text and text of blanks alone both end here, so the code below can rely on a first
  // character that is not a blank.
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);
  // A limit of npos returns here, which gives the whole cleaned text. Runs of blanks between words
  // are kept.
  if (text.size() <= limit) return text;
  // A query cut inside a word would search a word nobody typed ("-harb"),
  // and cut inside a character would show a broken one.
  size_t end = cutToGraphemeBudget(text, limit).size();
  // The text is longer than the limit, so the character at end exists. A blank there means the cut
  // already falls behind a whole word.
  if (text[end] != ' ') {
    // With "red carpet" and limit 6, end is 6 in the middle of the second word; the last blank
    // before it is at 3, so "red" remains.
    const size_t blank = text.rfind(' ', end);
    // Without a blank the first word alone exceeds the limit, and the cut between characters
    // stands.
    if (blank != std::string::npos) end = blank;
  }
  // Removes blanks left before the cut. The test for 0 keeps end - 1 from wrapping around when not
  // even one character fits.
  const size_t kept = text.find_last_not_of(' ', end == 0 ? 0 : end - 1);
  return end == 0 || kept == std::string::npos ? std::string() : text.substr(0, kept + 1);
}

// A const pointer at namespace scope would be local to this source file; the extern declaration in
// the header makes it visible to others.
const char* const kQueryNotUtf8Sentence =
    "<p class=\"fontNOK\">The query is not UTF-8 text, so nothing was searched: please type it again (the "
    "page is in UTF-8).</p>\n";

std::string shortenedQuerySentence(std::string_view whole, size_t kept, size_t limit) {
  // substr throws when it starts beyond the end, so the start is held to the size of the text.
  std::string_view dropped = whole.substr(std::min(whole.size(), kept));
  while (!dropped.empty() && dropped.front() == ' ') dropped.remove_prefix(1);
  constexpr size_t kShown = 60;
  // Shortened before escaping, so that an entity such as &amp; is not cut in half and the budget
  // counts the visitor's own bytes.
  std::string shown(cutToGraphemeBudget(dropped, kShown));
  if (shown.size() < dropped.size()) shown += "...";
  // The two numbers can differ, because words are kept whole: with limit 199 and a word running
  // from byte 196 past the limit, kept is 195.
  return "<p class=\"fontNOK\">The query is longer than " + std::to_string(limit) +
         " bytes, so it was cut after its first " + std::to_string(kept) + " bytes; what followed (&quot;" +
         htmlEscape(shown) + "&quot;) was not searched.</p>\n";
}

std::string refusedRequestValue(const std::string& name, int used) {
  const std::string asked = getRequestValue(name);
  const std::optional<int> value = parseItemId(asked);
  // Compared as numbers, not as text. With 12 in use, a request for 12 gives "", while a request
  // for -5 returns "-5" for the page to name.
  if (asked.empty() || (value && *value == used)) return std::string();
  return asked;
}

RequestedItem requestedItem(const std::string& name, int used) {
  RequestedItem item;
  item.named = refusedRequestValue(name, used);
  // Refused text leaves id empty, so a page does not show the remembered item in place of the one
  // asked for.
  if (!item.named.empty()) return item;
  // The -1 of a session in which no item was named leaves both members empty.
  if (used >= 0) {
    item.id = used;
    item.named = std::to_string(used);
  }
  return item;
}

void readRequestParameters() {
  Params& p = requestParams;
  p = Params();
  SearchSession* session = SearchSession::current();
  // Without a session the parameters stay at their defaults and the request is not read.
  if (session == nullptr) return;

  // Must come before the loop, which stores the new H in the session and so would hide that the
  // page size changed.
  const int shownPageSize = getSessionInt(*session, "H", p.H);
  for (const RememberedInt& parameter : kRemembered) {
    // The field still holds its default from the reset, and that is passed as the fallback.
    p.*parameter.field = readPersistentInt(parameter.name, parameter.min, parameter.max, p.*parameter.field);
    // Only the session goes back to 0; p.ED stays 27 for the rest of this request, and the next
    // one does not repeat the action.
    if (parameter.field == &Params::ED && p.ED == 27) {
      // Acts for this request only.
      setSessionInt(*session, "ED", 0, true);
    }
  }
  // A new page size shows the page of that size that holds the first result
  // shown so far, so that the pages before it stay one step away.
  if (p.H != shownPageSize && p.H > 0 && p.S % p.H != 0) {
    // Rounds down to a multiple of H: going from 10 to 50 hits with S 70 gives 70 - 20 = 50, and
    // the page from 50 to 99 holds hit 70. The test for H above 0 prevents a division by zero,
    // since H may be 0.
    p.S -= p.S % p.H;
    // The loop has already stored the unaligned S, so the session needs the corrected one.
    setSessionInt(*session, "S", p.S, false);
  }
  // A selection view shows no groups.
  if (p.SEL != 0 && p.GRP != -1) p.GRP = -1;
  // Replaces the GRP stored by the loop, which may have been reset just above. The call for SEL
  // comes second, with true, so that the write to the session file includes both.
  setSessionInt(*session, "GRP", p.GRP, false);
  setSessionInt(*session, "SEL", p.SEL, true);

  // These are not remembered: a link that leaves out T or R leads back to 0.
  p.T = getRequestIntInRange("T", 0, 4);
  p.R = getRequestIntInRange("R", 0, 4);
  p.TA = getRequestIntInRange("TA", 0, 3);
  // The fallback -1 stands for a missing value; it and other negative values leave RF at 0.
  const int rf = getRequestInt(*session, "RF", -1);
  if (rf >= 0) p.RF = rf;

  // TEXT stays empty on the first branch, so later code sees a request without a query.
  std::string text = getRequestValue("TEXT");
  if (!isValidUtf8(text)) {
    // A query in another encoding would be searched as other words than
    // were typed, and shown back as other characters: nothing is searched.
    PageBuffer::instance()->holdMessage(kQueryNotUtf8Sentence);
  } else if (!text.empty()) {
    // Words are searched composed; the length a query may have is measured
    // in that form, so that one typed decomposed is not cut at a third of it.
    text = normalizedText(text, false);
    // AND, OR, NOT and the parts beside them stand between blanks of any
    // script: a keyboard may type U+00A0 or U+3000 between words.
    text = withAsciiBlanks(text);
    p.TEXT = cleanQueryText(text, Params::kTextSize);
    // Cleaned again without a limit, so the size comparison reveals only a real cut. A text of 210
    // bytes of which 20 are trailing blanks cleans to 190 both times and gives no message.
    const std::string whole = cleanQueryText(text, std::string::npos);
    if (whole.size() > p.TEXT.size()) {
      PageBuffer::instance()->holdMessage(shortenedQuerySentence(whole, p.TEXT.size(), Params::kTextSize));
    }
  }

  getSessionString("TERMS", p.TERMS);
  // Control characters are replaced as in TEXT, but blanks at the ends stay and no length limit
  // applies.
  for (char& c : p.TERMS) {
    if (isControlBlank(c)) c = ' ';
  }
  p.LEVEL = cut(getRequestValue("LEVEL"), Params::kLevelSize);
  p.RESULTS = cut(getRequestValue("RESULTS"), Params::kLevelSize);
  p.SELOP = getRequestValue("SELOP");
  loadCartFromSession("CART");
}

bool requestGivesRelevanceMarks() {
  // Depends on RF, so readRequestParameters must have run. Without RF the SID values are not
  // looked at.
  if (requestParams.RF <= 0) return false;
  for (int i = 0; i < kMaxRelevanceMarks; ++i) {
    // The same test for "-" by which readRelevanceMarks takes or skips a value, so both agree on
    // what a mark is.
    if (getRequestValue("SID" + std::to_string(i)).find('-') != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> readRelevanceMarks(int lastId) {
  // Fresh tables drop the marks of an earlier call, even if this request has none.
  positiveExamples = IdTable(kMaxRelevanceMarks, 0, 1);
  negativeExamples = IdTable(kMaxRelevanceMarks, 0, 1);
  neutralExamples = IdTable(kMaxRelevanceMarks, 0, 1);
  MarkedIds positive{&positiveExamples};
  MarkedIds negative{&negativeExamples};
  MarkedIds neutral{&neutralExamples};
  std::vector<std::string> missing;

  for (int i = 0; i < kMaxRelevanceMarks; ++i) {
    const std::string value = getRequestValue("SID" + std::to_string(i));
    size_t dash = value.find('-');
    // Skips rather than stops, because the numbering may have gaps: SID0 and SID3 can be set
    // without those between.
    if (dash == std::string::npos) continue;
    // "-7-p" names the id "-7", which no item has.
    if (dash == 0 && value.find('-', 1) != std::string::npos) dash = value.find('-', 1);
    // "17-p" gives the id text "17"; the mark is looked up in the whole value below.
    const std::string idText = value.substr(0, dash);
    const std::optional<int> id = parseItemId(idText);
    // A mark of an item the catalog does not hold, or of a text that is no
    // id at all, would enter the cart and the lists made from the marks.
    if (!id || !isCatalogItem(*id, lastId)) {
      // Keeps the text rather than a number, since it may not be a number at all.
      missing.push_back(idText);
      continue;
    }
    // The first letter found in this order decides, not the first one in the value: "17-on" is
    // negative because n is tested before o.
    if (value.find('p') != std::string::npos) {
      positive.add(*id);
    } else if (value.find('n') != std::string::npos) {
      negative.add(*id);
    } else if (value.find('o') != std::string::npos) {
      neutral.add(*id);
    } else if (value.find('Y') != std::string::npos) {
      positive.add(*id);
    } else {
      // Reached by a mark with none of the four letters, such as "17-" or "17-x".
      neutral.add(*id);
    }
  }
  // add() fills slots without touching the length, so the headers are set here, once all marks are
  // sorted.
  positiveExamples.header.length = positive.count;
  negativeExamples.header.length = negative.count;
  neutralExamples.header.length = neutral.count;
  return missing;
}

void selectCatalogs() {
  const int r = requestParams.R;
  const int t = requestParams.T;
  // Starting from default catalogs makes R or T of 0 or 4 select the default root, since no branch
  // below matches those values.
  catalogR = SearchCatalog();
  catalogT = SearchCatalog();
  prefixR.clear();
  docsPrefixT.clear();
  if (r == 1) {
    prefixR = "testing_iframes_indexed/cgi-bin/";
  } else if (r == 2 || r == 3) {
    prefixR = "topics/cgi-bin/";
  }
  // An empty prefix must not overwrite the default root.
  if (!prefixR.empty()) catalogR.root = prefixR;
  if (t == 1) {
    catalogT.root = "testing_iframes_indexed/cgi-bin/";
    docsPrefixT = "testing_iframes_indexed/docs/";
  } else if (t == 2 || t == 3) {
    catalogT.root = "topics/cgi-bin/";
    docsPrefixT = "topics/docs/";
  }
  // Links carry linkR as R together with the current T, so the page behind them has R equal to
  // this page's T.
  linkR = t;
  // These overrides change the globals only. The session keeps the visitor's own LINKS, GRP and
  // COMB, which return once T is 0 again.
  if (t != 0) {
    displaySettings.TAGGING = 0;
    // With this and LTINCELL at 0, printPrefsTable leaves out its Text and Metadata switches.
    displaySettings.SHOW_ASR = 0;
    displaySettings.LTINCELL = 0;
    requestParams.TA = 0;
    requestParams.LINKS = 0;
    // GRP -1 and COMB 1 are the values of a fresh RequestParams; LINKS above differs, being 1 by
    // default.
    requestParams.GRP = -1;
    requestParams.COMB = 1;
  }
}

}  // namespace orlix
