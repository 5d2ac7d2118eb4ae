/*
 * Writes the search box of a page and, under it, the clickable terms that extend or narrow a
 * query. printSearchBar writes the two forms first, then the completion script, the query's own
 * terms and, when T is 0, suggested words, concepts and filters. The request, the settings and the
 * suggestion tables are shared globals; the writers sort and shorten those tables in place, so a
 * later reader sees what the last writer left. Concepts must be prepared before they are written,
 * because that step scores, prunes and orders them and stores a copy beside the shown list.
 */
#include "search/engine/search_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/file_system.h"
#include "platform/utf8_text.h"
#include "search/engine/list_files.h"
#include "search/engine/list_operations.h"
#include "search/engine/search_tables.h"
#include "tables/text_tokenizer.h"
#include "search/front/catalog_globals.h"
#include "search/front/folder_budget.h"
#include "search/front/page_links.h"
#include "search/front/prefs_table.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"

namespace orlix {

namespace {

// Indexed by TSIZE: sizes 1 and 3 show text, 0, 2 and 4 do not.
constexpr int kThumbnailSizeShowsText[] = {0, 1, 0, 1, 0};

bool isSet(int setting) { return setting != 0; }

// The range test comes first because TSIZE is a request value; a size outside 0 to 4 counts as one
// without text instead of reading past the table.
bool sizeShowsText(int tsize) { return tsize >= 0 && tsize < 5 && kThumbnailSizeShowsText[tsize] == 1; }

// Folds byte by byte, so the length stays the same. The cast to unsigned char is needed because
// tolower is undefined for negative values other than EOF, which bytes above 127 can be.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Captions in upper case in every script ("FOTOS ESPAÑA", "ФОТО").
std::string upper(const std::string& text) { return upperCasedText(text); }

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == lower(prefix);
}

// A number in the stream's default floating format ("3", "2.5").
std::string defaultFloat(double value) {
  // "%g" keeps six significant digits, so the text always fits the buffer; 1234567 comes out as
  // "1.23457e+06".
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// A link that runs text as a new search from its first result while keeping the list and history
// numbers. Only the text is escaped, for the URL; callers still pass the whole link through attr
// before it goes into markup.
std::string searchLink(const WebEnv& env, const std::string& text) {
  const RequestParams& p = requestParams;
  return selfLink(env) + "&OP=47&X=1&R=0&T=0&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS) +
         "&TEXT=" + urlArg(text);
}

// The value of the text box for a query catalog (T 2 or 3): the text of the
// query whose number follows "@" in TEXT.
std::string queryListText() {
  // Without an "@" the whole text is taken as the key.
  const std::string& text = requestParams.TEXT;
  const size_t at = text.find('@');
  const std::string key = at == std::string::npos ? text : text.substr(at + 1);
  const std::string path = prefixR + "db/querieslist.tdb";
  if (key.empty() || !isRegularFile(path)) return "";
  LabelTable queries;
  queries.loadText(path.c_str());
  for (int i = 0; i < queries.length(); ++i) {
    const LabelTuple* tuple = static_cast<const LabelTuple*>(queries.tupleAt(i));
    const std::string label = tuple->label();
    // A cheap first test; the exact comparison below decides. Key "12" passes here for "123 red
    // car" but fails there, since the part before the blank is "123".
    if (!startsWithNoCase(label, key)) continue;
    const size_t cut = label.find_first_of(" \t");
    // A label without a blank or tab has a number but no query text to show.
    if (cut == std::string::npos) continue;
    if (label.substr(0, cut) == key) return label.substr(cut + 1);
  }
  return "";
}

// Lowers the row count only and never raises it. Callers sort by score first, so that the rows cut
// off are the lowest.
void truncate(LabelTable& table, int n) {
  if (n < table.length()) table.header.length = n;
}

// Does no range check: i must lie between 0 and length() - 1.
std::string labelAt(const LabelTable& table, int i) {
  return static_cast<const LabelTuple*>(table.tupleAt(i))->label();
}

// Must be written after the search box, since the script looks the box up by its id while the page
// is still being read. Without the label file or with no labels in it, nothing is written.
void writeCompletionList(std::ostream& out) {
  const std::string path = "db/labels/suggestlist.tdb";
  if (!isRegularFile(path)) return;
  LabelTable labels;
  labels.loadTextRange(path.c_str(), 0, kCompletionLimit);
  const int n = std::min(labels.length(), kCompletionLimit);
  if (n < 1) return;
  out << "<script type=\"text/javascript\">" << std::endl << "var tagarray=new Array(";
  for (int i = 0; i < n; ++i) {
    // Escaped for a script block: quotes and "<" become \xNN, so neither the
    // string nor the script element can end early.
    out << (i > 0 ? ", " : "") << "'" << javaScriptAttributeEscape(labelAt(labels, i)) << "'";
  }
  out << ");" << std::endl << "var obj = actb(document.getElementById('searchbox'),tagarray);" << std::endl
      << "</script>" << std::endl;
}

// TERMS takes precedence over TEXT. The text is split while its quotes are still in place; they
// are blanked afterwards, only for the "add all" link.
void writeQueryTerms(std::ostream& out) {
  const RequestParams& p = requestParams;
  std::string q = p.TERMS.empty() ? p.TEXT : p.TERMS;
  TokenList tokens;
  tokenizeQueryText(q, tokens);
  std::replace(q.begin(), q.end(), '"', ' ');
  std::replace(q.begin(), q.end(), '\'', ' ');
  // Past this line there is at least one token, so the loop below always sets min and max from a
  // real score.
  if (!isSet(displaySettings.SHOW_ASR) || !sizeShowsText(p.TSIZE) || p.T != 0 || tokens.size() == 0) return;

  out << "<div class=\"clearing\">&nbsp;</div>" << std::endl
      << "<div class=\"keywords\">Query&nbsp;terms&nbsp;(<span style=\"white-space:nowrap;\" "
         "onclick=\"javascript:appendWord(document.searchform.TEXT, '"
      << jsAttr(q) << "');\"><a href=\"#" << urlArg(q) << "\" onclick=\"return false;\" title=\"" << attr(q)
      << "\">add&nbsp;all</a></span>):&nbsp;" << std::endl;

  // The table is a shared global, rebuilt here with one row per token in query order. When the
  // function returns above, it keeps its former content.
  queryTermTable = LabelTable(tokens.size());
  float min = 0.0f;
  float max = 0.0f;
  for (int i = 0; i < tokens.size(); ++i) {
    // A word without a known score counts as 0, which also pulls min down to 0 when the other
    // scores are positive.
    const auto known = knownWordScores.find(tokens.token(i).word);
    const float score = known == knownWordScores.end() ? 0.0f : known->second;
    queryTermTable.setEntry(i, i, tokens.tokenText(i).c_str(), score);
    if (i == 0 || score < min) min = score;
    if (i == 0 || score > max) max = score;
  }
  const float range = max - min;
  // A range near zero gives factor 0, which termFontSize takes as the sign for one common size; it
  // also avoids dividing by zero.
  const float factor = range > 0.0001f ? 1.0f / range : 0.0f;
  const char* colours[] = {"#ffff66", "#a0ffff", "#99ff99", "#ff9999", "#ff66ff"};
  for (int i = 0; i < tokens.size(); ++i) {
    const float s = queryTermTable.scoreAt(i);
    const int size = termFontSize(s, min, factor);
    // Adding a half before the cast rounds scores of 0 or more to the nearest count: 2.5 gives 3.
    const int count = static_cast<int>(s + 0.5f);
    const std::string w = tokens.tokenText(i);
    if (i > 0) out << " | ";
    out << "<span style=\"white-space:nowrap;\" onclick=\"javascript:appendWord(document.searchform.TEXT, '"
        << jsAttr(w) << "');\"><a href=\"#" << urlArg(tokens.token(i).word) << "\" onclick=\"return false;\" title=\""
        << attr(w) << " (" << count << " hits in collection)\"><span style=\"background-color: " << colours[i % 5]
        << "; font-size: " << size << "pt;\">" << text(w) << "</span></a></span>" << std::endl;
  }
  out << "</div>" << std::endl;
}

// Sorts by score (highest first), keeps n and gives the factor of the sizes.
float scaleOf(LabelTable& table, int n, float& min) {
  // Needs n between 1 and the table's length, as both ends are read. The extremes must be taken
  // while the rows are in score order; the sort by label afterwards is for display. Scores 9, 5
  // and 1 with n = 2 keep 9 and 5, so min is 5 and the factor 1/4.
  table.sortByScore();
  truncate(table, n);
  const float max = table.scoreAt(0);
  min = table.scoreAt(n - 1);
  const float range = max - min;
  table.sortByLabel();
  return range > 0.0001f ? 1.0f / range : 0.0f;
}

// A negative setting means no limit and 0 means none at all. With 8 rows, -1 gives 8, 3 gives 3
// and 20 gives 8.
int limitOf(int setting, int length) { return setting >= 0 && setting < length ? setting : length; }

// A click appends the word with "~" to the search box and does not start a search. Returns before
// touching the table when there is nothing to write; otherwise suggestedWords stays cut to n rows
// and sorted by label.
void writeTextTerms(std::ostream& out, bool hasQuery) {
  LabelTable& words = suggestedWords;
  const int n = limitOf(displaySettings.WORDS_TO_SUGGEST, words.length());
  if (n <= 0 || !hasQuery || !sizeShowsText(requestParams.TSIZE)) return;
  out << "<div class=\"clearing\">&nbsp;</div>" << std::endl << "<div class=\"keywords\">Add text terms:&nbsp;" << std::endl;
  float min = 0.0f;
  const float factor = scaleOf(words, n, min);
  for (int i = 0; i < words.length(); ++i) {
    const float s = words.scoreAt(i);
    const int size = termFontSize(s, min, factor);
    const std::string count = defaultFloat(static_cast<int>(s + 0.5f));
    const std::string w = labelAt(words, i);
    if (i > 0) out << " | ";
    out << "<span style=\"font-size: " << size << "pt; white-space:nowrap;\" onclick=\"javascript:appendWord(document.searchform.TEXT, '"
        << jsAttr(w + "~") << "');\"><a href=\"#\" onclick=\"return false;\" style=\"font-size: " << size
        << "pt;\" title=\"" << attr(w) << "~ (" << count << " hits on page)\">" << text(w) << "~</a></span>" << std::endl;
  }
  out << "</div>" << std::endl;
}

// With a query a click appends the concept to the search box; without one the concept is a link
// that searches for it at once. Expects prepareConcepts to have run on the table in this request.
void writeVisualTerms(std::ostream& out, const WebEnv& env, bool hasQuery) {
  LabelTable& concepts = suggestedConcepts;
  const int n = limitOf(displaySettings.CONCEPTS_TO_SUGGEST, concepts.length());
  if (n <= 0) return;
  out << "<div class=\"clearing\">&nbsp;</div>" << std::endl
      << (hasQuery ? "<div class=\"keywords\">Add visual terms:&nbsp;" : "<div class=\"keywords\">Search for:&nbsp;")
      << std::endl;
  float min = 0.0f;
  const float factor = scaleOf(concepts, n, min);
  // scaleOf has already cut the table to n rows, so its length is the limit here.
  for (int i = 0; i < concepts.length(); ++i) {
    const float s = concepts.scoreAt(i);
    const int size = termFontSize(s, min, factor);
    const std::string count = defaultFloat(static_cast<int>(s + 0.5f));
    const std::string c = labelAt(concepts, i);
    // The display text drops everything up to the first "@", and with it a leading "NOT ", so that
    // is put back: "NOT a@big_dog" reads "NOT BIG DOG".
    const std::string shown = (c.rfind("NOT ", 0) == 0 ? "NOT " : "") + conceptDisplayText(c);
    if (i > 0) out << " | ";
    if (hasQuery) {
      out << "<span style=\"font-size: " << size << "pt; white-space:nowrap;\" onclick=\"javascript:appendWord(document.searchform.TEXT, '"
          << jsAttr(c) << "');\"><a href=\"#\" onclick=\"return false;\" style=\"font-size: " << size << "pt;\" title=\""
          << attr(c) << " (" << count << " hits on page)\">" << text(shown) << "</a></span>" << std::endl;
    } else {
      out << "<span style=\"font-size: " << size << "pt; white-space:nowrap;\"><a href=\"" << attr(searchLink(env, c))
          << "\" style=\"font-size: " << size << "pt;\" title=\"" << attr(c) << " (" << count << " hits on page)\">"
          << text(shown) << "</a></span>" << std::endl;
    }
  }
  out << "</div>" << std::endl;
}

// Filters scoring below 2 are removed from the shared table even when nothing is written
// afterwards.
void writeFilters(std::ostream& out, const WebEnv& env) {
  LabelTable& filters = suggestedFilters;
  keepScoresAtLeast(filters, 2.0f);
  const int n = limitOf(displaySettings.FILTERS_TO_SUGGEST, filters.length());
  // A single filter is not offered; it takes at least two, and LINKS switched on.
  if (n < 2 || !isSet(requestParams.LINKS)) return;
  out << "<div class=\"clearing\">&nbsp;</div>" << std::endl;
  filters.sortByScore();
  truncate(filters, n);

  // Facets by the number of their offered filters, most first; equal counts
  // in the order of their names.
  std::vector<std::pair<std::string, int>> facets;
  // The facet is the part of a label before "@". Names that differ only in case share one entry,
  // which keeps the spelling met first, that of the highest score.
  for (int i = 0; i < filters.length(); ++i) {
    const std::string label = labelAt(filters, i);
    const std::string facet = label.substr(0, label.find('@'));
    auto found = std::find_if(facets.begin(), facets.end(),
                              [&](const auto& entry) { return lower(entry.first) == lower(facet); });
    if (found == facets.end()) {
      facets.emplace_back(facet, 1);
    } else {
      ++found->second;
    }
  }
  // The lesser key is sorted first; the second stable sort then leaves equal counts in name order.
  // Facets b (2), a (2) and c (3) end as c, a, b.
  std::stable_sort(facets.begin(), facets.end(), [](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });
  std::stable_sort(facets.begin(), facets.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  const std::string& queryText = requestParams.TEXT;
  out << "<div class=\"keywords\">Filter results by&nbsp;" << std::endl;
  bool firstFacet = true;
  for (const auto& [facet, count] : facets) {
    std::vector<int> members;
    // The filters are still in score order, so the members of a facet are listed highest first.
    for (int i = 0; i < filters.length(); ++i) {
      if (startsWithNoCase(labelAt(filters, i), facet + "@")) members.push_back(i);
    }
    // A label without "@" became a facet of its own above but has no member that starts with its
    // name and "@", so it is passed over.
    if (members.empty()) continue;
    if (!firstFacet) out << " &nbsp; ";
    firstFacet = false;
    out << text(upper(facet)) << ":&nbsp;";
    for (size_t k = 0; k < members.size(); ++k) {
      const std::string c = labelAt(filters, members[k]);
      const std::string s = defaultFloat(filters.scoreAt(members[k]));
      if (k > 0) out << " | ";
      // Narrows the current query by joining the filter with AND; without a query the filter is
      // searched for alone.
      const std::string target = queryText.empty() ? c : queryText + " AND " + c;
      out << "<span style=\"white-space:nowrap;\"><a href=\"" << attr(searchLink(env, target)) << "\" title=\""
          << attr(c) << " (" << s << " hits on page)\">" << text(filterDisplayText(c)) << " (" << s << ")</a></span>"
          << std::endl;
    }
  }
  out << "</div>" << std::endl;
}

// Concepts already in the query count 0; with a query only the strong ones
// stay; equal scores come in random order. Kept for the list shown.
void prepareConcepts(bool hasQuery) {
  LabelTable& concepts = suggestedConcepts;
  const std::string& queryText = requestParams.TEXT;
  // Labels and the query compare folded, as the search reads them.
  const std::string query = foldedText(queryText);
  for (int i = 0; i < concepts.length(); ++i) {
    // Negative scores are left as they are; setting them to 0 would move them up in the order.
    if (concepts.scoreAt(i) < 0.0f) continue;
    std::string l = foldedText(labelAt(concepts, i));
    const size_t at = l.find('@');
    // Compares from the "@" on, so a concept counts as present whatever stands before the "@" in
    // the query. A label without "@" is compared whole.
    if (at != std::string::npos) l = l.substr(at);
    if (!queryText.empty() && query.find(l) != std::string::npos) setScoreAt(concepts, i, 0.0f);
  }
  // Also drops the concepts just set to 0, so those already in the query are not offered again.
  if (hasQuery) concepts.keepScoresAbove(0.5f);
  std::mt19937 generator(std::random_device{}());
  // A Fisher-Yates shuffle: each row from the last down swaps with a random one at or before it.
  // It has to come before the sort, which would otherwise be undone.
  for (int i = concepts.length() - 1; i > 0; --i) {
    const int j = static_cast<int>(std::uniform_int_distribution<int>(0, i)(generator));
    if (i != j) concepts.swapTuples(i, j);
  }
  concepts.sortByScore();
  if (!isDrawnListNumber(requestParams.LIST)) return;
  const std::string list = "lists/" + std::to_string(requestParams.LIST);
  if (!isRegularFile(list + ".bdb")) return;
  // Beside the list, in a folder reached without following a link; a new
  // one takes its room in the lists folder as the list did, or is not kept.
  const std::string path = list + ".concepts.tdb";
  // Looked up before the write. A file that is replaced skips takeFolderRoom through the short
  // circuit, so showing a list again takes no further room.
  const bool replaces = isRegularFile(path);
  writeTableReplacing(concepts, path, TableForm::kText,
                      [&](int64_t diskBytes) { return replaces || takeFolderRoom("lists/", diskBytes); });
}

}  // namespace

// Maps min to 7 points and max to 18, cutting off fractions. With scores from 0 to 4 the factor is
// 0.25: a score of 2 gives 12.5, hence 12, and 4 gives 18. Factor 0 means the scores hardly
// differ, and all get 7.
int termFontSize(float s, float min, float factor) {
  if (factor == 0.0f) return 7;
  return static_cast<int>((s - min) * factor * 11.0f + 7.0f);
}

// Cuts at the first "@", or keeps the whole label if there is none: "a@big_dog" becomes "BIG DOG".
std::string conceptDisplayText(const std::string& label) {
  const size_t at = label.find('@');
  std::string shown = upper(at == std::string::npos ? label : label.substr(at + 1));
  std::replace(shown.begin(), shown.end(), '_', ' ');
  return shown;
}

// The label is shortened before its facet is cut off, so the facet uses up part of the 20. If the
// "@" itself falls beyond the cut, the shortened start of the label is shown, facet included.
std::string filterDisplayText(const std::string& label) {
  std::string shown = label.size() > 20 ? std::string(cutToGraphemeBudget(label, 20)) + "..." : label;
  const size_t at = shown.find('@');
  if (at != std::string::npos) shown = shown.substr(at + 1);
  shown = upper(shown);
  std::replace(shown.begin(), shown.end(), '_', ' ');
  return shown;
}

// The opening and closing div depend on the same DOREZIV setting and have to stay paired. For
// values of T other than 0, 2 and 3 the box is left empty.
void printSearchBar(WebEnv& env, std::ostream& out) {
  const RequestParams& p = requestParams;
  const DisplaySettings& s = displaySettings;
  if (isSet(s.DOREZIV)) out << "<div class=\"searchBar\">" << std::endl;

  const std::string listArgs = "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS);
  out << "<form name=\"searchform\" class=\"searchBar\" autocomplete=\""
      << (isSet(s.DO_QUERY_COMPLETION) ? "off" : "on") << "\" method=\"post\" action=\""
      << attr(selfLink(env) + listArgs + "&OP=47&X=1&R=0&T=0") << "\">";
  std::string value;
  if (p.T == 0) {
    value = p.TEXT;
  } else if (p.T == 2 || p.T == 3) {
    value = queryListText();
  }
  out << "<input type=\"text\" id=\"searchbox\" name=\"TEXT\" size=\"113\" value=\"" << attr(value) << "\">&nbsp;"
      << "<input type=\"submit\" value=\"Search\">&nbsp;"
      << "<input type=\"button\" value=\"Clear\" onclick=\"javascript:document.searchform.TEXT.value='';"
         "document.searchform.TEXT.focus();\">&nbsp;</form>"
      << std::endl;

  // The random page keeps the visitor's session, cart and history, as the
  // Random tab does.
  out << "<form class=\"searchBar\" method=\"post\" action=\"" << attr(selfLink(env) + listArgs + "&OP=3&X=0&R=0&T=0")
      << "\"><input type=\"submit\" value=\"Random\">&nbsp;</form>" << std::endl;

  if (isSet(s.DO_QUERY_COMPLETION)) writeCompletionList(out);
  writeQueryTerms(out);

  if (p.T == 0) {
    // A text of a single character counts as no query here, so concepts are then offered as
    // searches and no text terms appear.
    const bool hasQuery = p.TEXT.size() > 1;
    // Runs even when REFINE_AND_FILTER is off, so the concepts of the list are stored although
    // none are shown.
    prepareConcepts(hasQuery);
    if (isSet(s.REFINE_AND_FILTER)) {
      writeTextTerms(out, hasQuery);
      writeVisualTerms(out, env, hasQuery);
      writeFilters(out, env);
    }
  }
  if (isSet(s.DOREZIV)) out << "</div>" << std::endl;
}

}  // namespace orlix
