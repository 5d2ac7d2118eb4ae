/*
 * Draws one page of bar charts, a chart for each label of a primary facet and a bar for each label
 * of a secondary facet. visualizeFacets takes both facets from the compiled list, then gets a
 * score matrix either from cache tables or by running a FacetScorer, which also saves it. The
 * matrix and its two histograms must agree in shape, because tuple ids become row and column
 * numbers that survive sorting. Rows are sorted first, then cut to a page, then scaled and written
 * as HTML. The request parameters and display settings are globals, and early exits go through
 * endWithError.
 */
#include "search/engine/facet_visualization.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/file_system.h"
#include "platform/no_follow_path.h"
#include "search/engine/association_scores.h"
#include "search/engine/facet_labels.h"
#include "search/engine/facet_scorer.h"
#include "search/engine/list_operations.h"
#include "search/engine/search_tables.h"
#include "search/front/catalog_globals.h"
#include "search/front/console_box.h"
#include "search/front/page_assembly.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"
#include "tables/string_table.h"
#include "tables/string_utils.h"
#include "tables/vector.h"

namespace orlix {
namespace {

// The kind of compiled list whose entries VIS1 and VIS2 index.
constexpr int kFacetGroupsKind = 8;
constexpr int kChartWidth = 600;
// A displayed score of 1 fills this height: barHeight multiplies by the same 200, so the two must
// change together.
constexpr int kChartHeight = 200;
constexpr int kPictureWidth = 200;
// The page of a chart whose every row was skipped.
constexpr const char* kNothingToDraw =
    "No category on this page has a score worth drawing. Please select another scoring method or other facets.";

// The default name is what the header cell shows when no facet is chosen. An empty summary makes
// loadSummary return an empty table, which ends the page with a request to select facets.
struct Facet {
  std::string name = "Not Selected";
  std::string summary;  // empty: none
};

// The index comes from the request, so it is checked against both the count and the real size of
// the vector. The strings are copied, which lets the caller empty the list afterwards.
Facet facetAt(const CompiledList& list, int index) {
  Facet f;
  if (index >= 0 && index < list.count && index < static_cast<int>(list.entries.size())) {
    f.name = list.entries[static_cast<size_t>(index)].keyName;
    f.summary = list.entries[static_cast<size_t>(index)].summaryTable;
  }
  return f;
}

// A number as a default-notation stream writes it (12, 33.3333, 0.523438).
template <class T>
std::string number(T value) {
  std::ostringstream s;
  s << value;
  return s.str();
}

// Two decimals for text inside a bar, so 33.3333 becomes "33.33".
std::string fixedTwo(float value) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(2);
  s << value;
  return s.str();
}

// The text after the first "@" (all of it without one), "_" shown as blanks.
std::string shown(const std::string& label) {
  // "Genre@local_news" is shown as "local news". Only display text goes through here; links keep
  // the full label.
  const size_t at = label.find('@');
  std::string s = at == std::string::npos ? label : label.substr(at + 1);
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a string
  // shorter than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

LabelTable loadSummary(const std::string& file) {
  if (file.empty()) return LabelTable();
  const std::string path = prefixR + "db/labels/" + file;
  if (!fileExists(path.c_str()) || isDirectory(path.c_str())) return LabelTable();
  return LabelTable(path.c_str(), 1, 0);
}

// Nanoseconds since 1970 of the file's last change; 0 for a missing file.
int64_t modifiedTime(const std::string& path) {
  FileStatus status;
  // The 0 makes a missing scores table look older than any summary, so cacheOutdated returns true
  // for it.
  if (!statPath(path.c_str(), &status)) return 0;
  return status.modified * 1000000000 + status.modifiedNanoseconds;
}

// The latest change of the two facets' summary tables.
int64_t newestSummaryChange(const Facet& primary, const Facet& secondary) {
  int64_t newest = 0;
  for (const Facet* facet : {&primary, &secondary}) {
    if (!facet->summary.empty()) newest = std::max(newest, modifiedTime(prefixR + "db/labels/" + facet->summary));
  }
  return newest;
}

// A cached matrix that is not newer than a facet's summary table may miss
// the labels changed since (a tag given or taken after the pair was drawn,
// also within the same clock tick); it is computed again where computing is
// allowed.
bool cacheOutdated(const std::string& scoresName, const Facet& primary, const Facet& secondary) {
  // Equality counts as outdated: a label changed within the same clock tick as the save cannot be
  // told from one changed before it.
  return newestSummaryChange(primary, secondary) >= modifiedTime(scoresName);
}

// A trapezoid over j: it climbs from 1/64 at 0 to 1 at 63, stays at 1 through 127, falls to 1/64
// at 190 and is 0 elsewhere. chartColour reads it at three offsets.
float uPart(int j) {
  if (j >= 0 && j < 64) return static_cast<float>(j + 1) / 64.0f;
  if (j >= 64 && j < 127) return 1.0f;
  if (j >= 127 && j <= 190) return static_cast<float>(191 - j) / 64.0f;
  return 0.0f;
}

// Rounds to the nearest of 0 to 255; 0.5 gives 128.
int channel(float u) { return static_cast<int>(std::floor(255.0f * u + 0.5f)); }

// The message goes to the page as well as to the console, which the
// catalog may not show.
void endWithError(std::ostream& out, const char* message) {
  // Closes the chart table, so this may be called only after visualizeFacets has opened it and
  // while no row is open.
  out << "</table>" << std::endl << "<div class=\"clearing\">&nbsp;</div>" << std::endl;
  out << "<p class=\"fontNOK\">" << message << "</p>" << std::endl;
  ConsoleLog << message;
  printConsole(out);
}

void writeNavigation(const WebEnv& env, std::ostream& out, int64_t categories) {
  const RequestParams& p = requestParams;
  const int64_t h = p.H;
  // Rounds up: 45 categories at 20 a page give (45 + 19) / 20 = 3 pages. Without a positive page
  // size everything counts as one page.
  const int64_t pages = h > 0 ? (categories + h - 1) / h : 1;
  // Pages count from 0 in the link and from 1 in the text.
  const int64_t current = p.VISPAGE;
  const std::string nav = selfLink(env) + "&OP=" + std::to_string(p.OP) + "&VISPAGE=";
  auto arrow = [&](int64_t target, const char* picture, const char* title) {
    out << "<a href=\"" << attr(nav + std::to_string(target)) << "\"><img src=\"" << docsAttr(env) << picture
        << "\" title=\"" << title << "\"></a>" << std::endl;
  };
  out << "<div class=\"navarrows\" style=\"margin-left:350px;\">" << std::endl
      << "<div class=\"navItem\"><div>" << std::endl;
  if (current > 0) {
    arrow(0, "page_first.png", "First page");
    arrow(current - 1, "page_previous.png", "Previous page");
  }
  out << "</div><div>Page " << current + 1 << " of " << pages << "</div><div>" << std::endl;
  if (current < pages - 1) {
    arrow(current + 1, "page_next.png", "Next page");
    arrow(pages - 1, "page_last.png", "Last page");
  }
  out << "</div></div></div>" << std::endl;
}

}  // namespace

// The three channels are the same curve shifted, so the colours run from dark blue through green
// to dark red: 0 gives "#000083", 128 gives "#83FF7C" and 255 gives "#800000". The text is 7
// characters and its terminator, which fills the buffer exactly.
std::string chartColour(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(uPart(i - 96)), channel(uPart(i - 32)),
                channel(uPart(i + 32)));
  return text;
}

// Even columns take colours from the low end of the scale and odd ones from the high end, so
// neighbours differ strongly. With n = 4 the step is 64 and columns 0 to 3 get 0, 192, 64 and 128.
// From 256 columns on the step is 1 and the index wraps.
int chartColourIndex(int k, int n) {
  const int step = n > 0 && n < 256 ? 256 / n : 1;
  const int64_t place = k % 2 == 0 ? k / 2 : static_cast<int64_t>(n) - 1 - (k - 1) / 2;
  return static_cast<int>((step * place) % 256);
}

void visualizeFacets(WebEnv& env, std::ostream& out) {
  const RequestParams& p = requestParams;
  env.compiledList.count = 0;
  env.compiledList.entries.clear();
  env.loadCompiledList(kFacetGroupsKind);
  // Both facets are copied out before the list is emptied below.
  const Facet primary = facetAt(env.compiledList, p.VIS1);
  const Facet secondary = facetAt(env.compiledList, p.VIS2);
  env.compiledList.count = 0;
  env.compiledList.entries.clear();
  assemblePage(env, 0, 0, 1);

  if (displaySettings.DOREZIV == 1) out << "</div>" << std::endl;
  out << "<table class=\"chart\">";
  auto headerCell = [&](int order, const char* key, const char* caption, const std::string& name) {
    // The link carries the sort order plus one, widened first so that the largest int does not
    // overflow. The title names the order the click offers, not the current one.
    const std::string href = selfLink(env) + "&LIST=" + std::to_string(p.LIST) + "&OP=" + std::to_string(p.OP) +
                             "&" + key + "=" + std::to_string(static_cast<int64_t>(order) + 1);
    out << "<th><a class=\"chart\" href=\"" << attr(href) << "\" title=\""
        << (order != 0 ? "Sort alphabetically" : "Sort by significance") << "\">" << caption << text(name)
        << "</a></th>" << std::endl;
  };
  headerCell(p.VISSRT1, "VISSRT1", "Primary Facet: ", primary.name);
  headerCell(p.VISSRT2, "VISSRT2", "Secondary Facet: ", secondary.name);
  ConsoleLog << "Visualizing facets: " << std::endl
             << "Primary: " << text(primary.name) << std::endl
             << "Secondary: " << text(secondary.name) << std::endl;

  // These summaries only prove that both facets have labels; the histograms that belong to the
  // matrix replace them later.
  LabelTable P = loadSummary(primary.summary);
  LabelTable S = loadSummary(secondary.summary);
  if (P.length() == 0 || S.length() == 0) return endWithError(out, "Please select facets to visualize.");

  // An unknown VISTYPE gives an empty name, which the range check on the code is there to turn
  // away. The "R" of "RG" switches on the scorer's small-count correction.
  const char* methodName = p.VISTYPE == 0 ? "MEAN" : p.VISTYPE == 1 ? "G" : p.VISTYPE == 2 ? "RG" : "";
  const int code = parseFusionMode(methodName);
  if (code < 0 || code > 5) return endWithError(out, "Please select scoring method for visualization purposes.");

  // MEAN and G get a floor above 0, the condition for the scorer's counting pass.
  FacetScorer scorer(methodName, 0.0f, code == kScoringMean || code == kScoringG ? 0.01f : 0.0f);
  // Must come before the table names are asked for, since they begin with this directory.
  scorer.setOutputDirectory((prefixR + "db/joins/").c_str());
  const std::string scoresName = scorer.scoresTableName(primary.name.c_str(), secondary.name.c_str());
  const std::string summary1 = scorer.primarySummaryName(primary.name.c_str(), secondary.name.c_str());
  const std::string summary2 = scorer.secondarySummaryName(primary.name.c_str(), secondary.name.c_str());
  ConsoleLog << "Attempting to load score matrix from " << text(scoresName) << std::endl;
  FlexVectorTable M;
  bool loaded = false;
  // Age matters only where computing is allowed; otherwise an old matrix is still drawn rather
  // than none.
  const bool outdated = displaySettings.DYNAMIC_VISUALIZATION > 0 && cacheOutdated(scoresName, primary, secondary);
  if (!outdated && fileExists(scoresName.c_str()) && fileExists(summary1.c_str()) && fileExists(summary2.c_str())) {
    M = FlexVectorTable(scoresName.c_str(), 1, 3);
    LabelTable h1(summary1.c_str(), 1, 3), h2(summary2.c_str(), 1, 3);
    // The three tables are separate files, so their shapes are compared before use: one row per
    // primary label, one column per secondary label. A mismatch falls through to computing.
    if (M.length() > 0 && h1.length() > 0 && h2.length() > 0 && M.length() == h1.length() &&
        M.dimension() == h2.length()) {
      ConsoleLog << "Successfully loaded score matrix from " << text(scoresName) << std::endl;
      P = std::move(h1);
      S = std::move(h2);
      loaded = true;
    }
  }
  if (!loaded && displaySettings.DYNAMIC_VISUALIZATION > 0) {
    ConsoleLog << "Computing score matrix with scoring method " << fusionModeName(code, false) << std::endl;
    const std::string labels = prefixR + "db/labels/";
    // Taken before the inputs are read, so that a change during the computation shows up as a
    // difference afterwards.
    const int64_t summariesRead = newestSummaryChange(primary, secondary);
    // The pad size covers every id up to lastItemId, so items without a primary label are counted
    // under "Unknown", a row the drawing loop skips.
    scorer.loadInputs(labels.c_str(), (labels + primary.summary).c_str(), labels.c_str(),
                      (labels + secondary.summary).c_str(), lastItemId + 1);
    scorer.computeScoreMatrix();
    scorer.saveTables();
    // A label changed while the matrix was computed may be missing from it:
    // the next chart of the pair, in either order, computes it again.
    if (newestSummaryChange(primary, secondary) != summariesRead) {
      // Both orders go because saveTables also writes the transpose under the swapped names. The
      // matrix in memory is still drawn this time.
      removeNoFollow(scoresName);
      removeNoFollow(scorer.scoresTableName(secondary.name.c_str(), primary.name.c_str()));
    }
    M = scorer.scoreMatrix;
    P = scorer.primaryHistogram;
    S = scorer.secondaryHistogram;
    loaded = true;
  }
  const int64_t rows = M.length(), cols = M.dimension();
  // Also catches a computation that came out empty or misshapen. A single cell is refused too, as
  // there is nothing to compare.
  if (!loaded || rows < 1 || rows != P.length() || cols != S.length() || rows * cols < 2) {
    return endWithError(out, "Unable to visualize selected facets.  Please select other facets to visualize.");
  }

  // Ids become matrix rows and columns.
  P.renumberIds(0);
  S.renumberIds(0);
  const int nS = S.length();
  // The ids were fixed just before, so each tuple still names its matrix row after this sort.
  P.sortByScore();
  LabelTable R1(P.length());
  float maxAll = -1.0f;
  for (int i = 0; i < P.length(); ++i) {
    const LabelTuple* t = P.tupleAt(i);
    Vector row;
    row.attach(static_cast<int>(cols), valuesAt(M, t->id), t->id);
    zeroBelow(row, 0.0f);
    const float m = maxValue(row);
    R1.setEntry(i, t->id, t->label(), m);
    // The maximum runs over all rows, not just this page, so each page passes the same value to
    // the scaling.
    maxAll = i == 0 ? m : std::max(maxAll, m);
  }
  // Written as a negation so that NaN is replaced as well as 0.
  if (!(maxAll > 0)) maxAll = 1.0f;
  P.sortById();
  // Sorting comes before paging, so the chosen order decides which categories land on the page.
  if (p.VISSRT1 == 0) {
    R1.sortByLabel();
  } else {
    R1.sortByScore();
  }
  // Multiplied in 64 bits and capped: page 200000000 at 20 a page would be 4000000000, which no
  // int holds.
  const int64_t first = std::min<int64_t>(static_cast<int64_t>(p.VISPAGE) * std::max(p.H, 0), INT_MAX);
  const LabelTable page = hitsPage(static_cast<int>(first), R1, std::max(p.H, 0));

  // VISMAX limits the bars per row; 0, or a number not below the column count, shows every column.
  const int shownCount = p.VISMAX > 0 && p.VISMAX < nS ? p.VISMAX : nS;
  const bool cut = p.VISMAX > 0 && p.VISMAX < nS;
  // 30 bars give a slot of 20 pixels and a bar of 16, leaving a gap of 4.
  int slot = kChartWidth / std::max(shownCount, 1);
  int barWidth = slot - 4;
  // Without this minimum 200 columns would give a slot of 3 and a bar width of -1.
  if (slot < 5) {
    slot = 5;
    barWidth = 4;
  }
  const std::string base = selfLink(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS);

  int rowsDrawn = 0;
  for (int r = 0; r < page.length(); ++r) {
    const LabelTuple* row = page.tupleAt(r);
    const std::string c = row->label();
    const float m = row->score;
    ConsoleLog << "Max score for category " << text(c) << ": " << m;
    // Tests the unscaled maximum: 0.004 * 200 truncates to 0 and is skipped, 0.006 gives 1 and
    // stays. Skipped rows keep their place in the paging, so a page can show fewer than H charts.
    if (static_cast<int>(m * 200) < 1) {
      ConsoleLog << " (skipping category)" << std::endl;
      continue;
    }
    ConsoleLog << std::endl;
    if (endsWith(c, "Unknown")) {
      ConsoleLog << "Skipping category " << text(c) << " (not meaningful)" << std::endl;
      continue;
    }
    Vector V;
    V.attach(static_cast<int>(cols), valuesAt(M, row->id), row->id);
    // Ranking happens on the raw scores, before scaling. V must keep its column positions, because
    // the loops below index it by column id.
    if (cut) keepTopRanked(V, shownCount);
    for (int j = 0; j < V.length; ++j) V.values[j] = scaleForDisplay(code, V.values[j], maxAll);
    const float top = maxValue(V);
    const char* rowClass = "pos";
    // A top of 0.3 is drawn as "neg" and 0.5 as "pos"; one too small for a single pixel is
    // skipped. All skips come before the row's first tag, so no markup is left open.
    if (!(top >= 0.5f)) {
      if (static_cast<int>(top * 200) <= 0) {
        ConsoleLog << "Skipping category " << text(c) << " (max normalized score " << top << ")" << std::endl;
        continue;
      }
      rowClass = "neg";
    }
    LabelTable R2(nS);
    // The id keeps the column number through the sort, so a secondary label has the same colour in
    // each row. The score is the displayed value as a percentage.
    for (int j = 0; j < nS; ++j) R2.setEntry(j, j, S.tupleAt(j)->label(), V.values[j] * 100);
    if (p.VISSRT2 > 0) {
      R2.sortByScore();
    } else {
      R2.sortByLabel();
    }

    ++rowsDrawn;
    out << "<tr class=\"" << rowClass << "\">" << std::endl << "<th>" << std::endl << "<div class=\"chart\">" << std::endl;
    const LabelTuple* counted = P.tupleAt(P.indexOfId(row->id));
    const std::string title = shown(c) + " (" + number(counted ? counted->score : 0.0f) + ")";
    const std::string picture = findLabelPicture(c, kOverviewFolder);
    if (!picture.empty()) {
      out << "<a class=\"chart\" href=\"" << attr(base + "&OP=47&TEXT=") << urlArg(c) << "\"><img src=\""
          << docsAttr(env) << attr(docsPrefixT) << "over/" << urlPathEscape(picture) << "\" width=\"" << kPictureWidth
          << "px\" title=\"" << attr(title) << "\"></a><br><br>" << std::endl;
    }
    out << "<a class=\"chart\" href=\"" << attr(base + "&OP=8&TEXT=") << urlArg(c) << "\" title=\"" << attr(title)
        << "\">" << text(title) << "</a></div></th>" << std::endl;
    out << "<td style=\"border:0 none\"><div class=\"chart\"><ul class=\"chart\" style=\"width: " << kChartWidth
        << "px; height: " << kChartHeight << "px;\">" << std::endl;

    // The inner clamp keeps the float within int range before the cast, which is undefined outside
    // it. 0.5 gives 100, 1.7 becomes 340, then 201, then 200, and -0.2 ends at 0.
    auto barHeight = [](float v) { return std::clamp(static_cast<int>(std::clamp(v * 200.0f, -1.0f, 201.0f)), 0, 200); };
    int drawn = 0;
    for (int j = 0; j < nS; ++j) {
      const LabelTuple* bar = R2.tupleAt(j);
      const std::string s = bar->label();
      const int k = bar->id;
      const float v = V.values[k];
      const int h = barHeight(v);
      // With a cut, columns without a visible bar take no slot and the rest close up. Without one,
      // they keep their slot so that each column has a place.
      if (cut && h < 1) continue;
      const int x = drawn++ * slot;
      const std::string barTitle =
          shown(s) + " (" + (code == kScoringMean ? number(bar->score) + "%)" : number(v) + ")");
      out << "<li class=\"opacity_blk bar\" style=\"left: " << x << "px; width: " << barWidth
          << "px; height: " << h << "px; background-color: " << chartColour(chartColourIndex(k, nS)) << "\" title=\""
          << attr(barTitle) << "\">" << std::endl;
      out << "<a href=\"" << attr(base + "&OP=47&TEXT=") << urlArg(c + " AND " + s) << "\">";
      // A number needs more than 15 pixels both ways; smaller bars get dots, and their value stays
      // in the title.
      if (barWidth > 15 && h > 15) {
        out << (code == kScoringMean ? fixedTwo(bar->score) + "%" : fixedTwo(v)) << std::endl;
      } else {
        out << "..." << std::endl;
      }
      out << "</a></li>";
    }
    out << "</ul>";
    // Names appear only when the slot is at least 25 pixels: 24 bars give width 21 and names, 25
    // bars give width 20 and none.
    if (barWidth > 20) {
      out << "<ul class=\"chart\" style=\"width: " << kChartWidth << "px; border:0;\">" << std::endl;
      int labelled = 0;
      for (int j = 0; j < nS; ++j) {
        const LabelTuple* bar = R2.tupleAt(j);
        const std::string s = bar->label();
        const int k = bar->id;
        // The same test and order as in the bar loop, so the nth name stands under the nth bar.
        // Changing one loop alone would misalign them.
        if (cut && barHeight(V.values[k]) < 1) continue;
        const int x = labelled++ * slot;
        out << "<li class=\"label\" style=\"left: " << x << "px; width: " << barWidth << "px;\">" << std::endl;
        out << "<a href=\"" << attr(base + "&OP=47&TEXT=") << urlArg(c + " AND " + s) << "\" title=\""
            << attr(shown(s) + " (" + number(S.tupleAt(k)->score) + ")") << "\">" << std::endl;
        // S has not been sorted since its ids were renumbered, so position k is column k and the
        // count in the title belongs to this label.
        out << text(shown(s)) << "</a></li>" << std::endl;
      }
      out << "</ul>";
    }
    out << "</div></td>";
  }

  out << "</table>" << std::endl << "<div class=\"clearing\">&nbsp;</div>" << std::endl;
  if (rowsDrawn == 0) out << "<p class=\"fontNOK\">" << kNothingToDraw << "</p>" << std::endl;
  // Counts all primary labels, including those skipped while drawing, to match how the pages were
  // cut.
  writeNavigation(env, out, P.length());
  out << "<div class=\"clearing\">&nbsp;</div>" << std::endl;
  printConsole(out);
  out << "<div class=\"clearing\">&nbsp;</div>" << std::endl;
}

void visualizeFacetsOperation(OpContext& context) { visualizeFacets(context.env, context.page); }

}  // namespace orlix
