/*
 * Renders the page on which a visitor browses the labels of one compiled facet list. The request's
 * LS and LE pick a list entry, the entry's summary table is loaded, and its mode decides between a
 * text cloud, picture boxes and a table of query topics. Clouds and boxes work on two levels: a
 * long summary is first cut into groups whose links carry a group's first label, and a request
 * with that label shows one group's labels. Labels are passed in links in their raw form, while
 * the page shows the part after the "@". Printers read the global requestParams, so the request
 * must be set before browseFacetLabels runs.
 */
#include "search/engine/facet_labels.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "platform/file_system.h"
#include "search/engine/classifier_models.h"
#include "search/engine/list_operations.h"
#include "search/engine/user_tags.h"
#include "search/front/page_assembly.h"
#include "search/front/page_links.h"
#include "search/front/prefs_table.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"
#include "tables/label_file_name.h"
#include "tables/label_table.h"
#include "tables/string_table.h"

namespace orlix {
namespace {

// The LS value whose summary table is derived from a folder of tags and is therefore checked for
// staleness before loading.
constexpr int kTagsKind = 9;
// The group size box is offered from this many labels up, counted over the whole summary and not
// over the page shown.
constexpr int kGroupSizeBoxFrom = 20;
constexpr const char* kSeparator = " <span style=\"font-size: 14pt;\"> | </span>";

// Display modes of a compiled facet list entry.
bool isCloudMode(int mode) { return mode == 0 || mode == 4; }
// Modes 4 and 5 draw the same cloud and boxes as 0 and 1, but browseFacetLabels offers the display
// option box for 0 and 1 alone.
bool isBoxMode(int mode) { return mode == 1 || mode == 5; }
constexpr int kQueryMode = 2;

// A row without a tuple reads as an empty label, so the printers need no null check of their own.
std::string labelAt(const LabelTable& table, int i) {
  const LabelTuple* t = table.tupleAt(i);
  return t == nullptr ? std::string() : std::string(t->label());
}

float scoreAt(const LabelTable& table, int i) {
  const LabelTuple* t = table.tupleAt(i);
  return t == nullptr ? 0.0f : t->score;
}

// The link start: self link, session, LIST and HIS; ready for an attribute.
std::string linkStart(const WebEnv& env) {
  return selfLinkAttr(env) + "&LIST=" + std::to_string(requestParams.LIST) +
         "&HIS=" + std::to_string(requestParams.HIS);
}

// The file name is escaped as a URL path here, so callers pass the bare name that findLabelPicture
// returned.
std::string pictureSource(const WebEnv& env, const std::string& pictureName) {
  return docsAttr(env) + attr(docsPrefixT) + "over/" + urlPathEscape(pictureName);
}

// Font sizes 12 to 36 points from the weights of the listed entries.
std::vector<int> fontSizes(const LabelTable& entries) {
  // Works on a copy, because the scaling below overwrites the scores and printCloud still prints
  // the original ones as image counts.
  LabelTable weights = entries;
  squashScores(weights, 0.0f, 0.0f);
  normalizeScores(weights, 0.0f, 0.0f);
  std::vector<int> sizes;
  for (int i = 0; i < weights.length(); ++i) {
    float w = scoreAt(weights, i);
    // Written as "w >= 0" so that a NaN fails the test and becomes 0; converting a NaN to int
    // would be undefined.
    w = w >= 0.0f ? std::min(w, 1.0f) : 0.0f;  // NaN too
    // Weight 0 gives 12 points, 0.5 gives 24 and 1 gives 36; fractions are cut off. There is one
    // size per row, so callers index the result by row number.
    sizes.push_back(static_cast<int>(24.0f * w + 12.0f));
  }
  return sizes;
}

// Tested before a table is loaded, so that a missing path or a folder leaves the table empty
// instead of being opened.
bool isRegular(const std::string& path) {
  FileStatus status;
  return statPath(path.c_str(), &status) && status.kind == FileKind::kRegular;
}

// Without TEXT and with more labels than tocSize, prints one link per group (OP=9); otherwise one
// link per label (OP=8), sized by weight in both cases.
void printCloud(const LabelTable& summary, const WebEnv& env, int tocSize, std::ostream& out) {
  const RequestParams& p = requestParams;
  const int n = summary.length();
  if (p.TEXT.empty() && n > tocSize) {
    LabelTable shown = summary;
    // Only the copy is reduced to display text, so that the group captions built from it read
    // well. The links below take their labels from the untouched summary, since the next request
    // has to find the raw label again.
    for (int i = 0; i < shown.length(); ++i) shown.tupleAt(i)->setString(labelDisplayText(labelAt(summary, i)).c_str());
    // Row i of the groups must stand for the summary rows from i * tocSize on, because the links
    // below are computed from that position.
    const LabelTable groups = tocGroups(shown, tocSize);
    if (n >= kGroupSizeBoxFrom) {
      out.flush();
      printGroupSizeBox(env);
    }
    const std::vector<int> sizes = fontSizes(groups);
    out << "<div class=\"labelsAsText\">" << std::endl;
    for (int i = 0; i < groups.length(); ++i) {
      // With tocSize 20, group 2 links to the label of row 40. The product is formed in 64 bits
      // and capped at the last row, so the index stays inside the table.
      const std::string first = labelAt(summary, static_cast<int>(std::min<int64_t>(int64_t{i} * tocSize, n - 1)));
      out << "<a style=\"font-size: " << sizes[static_cast<size_t>(i)] << "pt;\" HREF=\"" << linkStart(env)
          << "&OP=9&TEXT=" << urlArg(first) << "\">" << text(labelAt(groups, i)) << "</a>";
      if (i + 1 < groups.length()) out << kSeparator << std::endl;
    }
    out << "</div>" << std::endl;
    return;
  }
  LabelTable page;
  if (p.TEXT.empty()) {
    page = summary;
    if (n >= kGroupSizeBoxFrom) {
      out.flush();
      printGroupSizeBox(env);
    }
  } else {
    // TEXT holds the label that a group link carried, and selects the page of the full summary to
    // show.
    page = tocPageAtText(summary, p.TEXT.c_str(), tocSize);
  }
  const std::vector<int> sizes = fontSizes(page);
  out << "<div class=\"labelsAsText\">" << std::endl;
  for (int i = 0; i < page.length(); ++i) {
    const std::string label = labelAt(page, i);
    out << "<a style=\"font-size: " << sizes[static_cast<size_t>(i)] << "pt;\" HREF=\"" << linkStart(env)
        << "&OP=8&TEXT=" << urlArg(label) << "\" title=\"Images in this Set: "
        << static_cast<long long>(scoreAt(page, i)) << "\">" << text(labelDisplayText(label)) << "</a>";
    if (i + 1 < page.length()) out << kSeparator << std::endl;
  }
  out << "</div>" << std::endl;
}

// The picture counterpart of printCloud, with the same two levels and the same OP values, but it
// cuts the groups itself instead of calling tocGroups.
void printBoxes(const LabelTable& summary, const WebEnv& env, int tocSize, std::ostream& out) {
  const RequestParams& p = requestParams;
  const int n = summary.length();
  if (p.TEXT.empty() && n > tocSize) {
    if (n >= kGroupSizeBoxFrom) {
      out.flush();
      printGroupSizeBox(env);
    }
    for (int first = 0; first < n; first += tocSize) {
      // The last group may be short: 45 labels with tocSize 20 give groups of 20, 20 and 5,
      // starting at rows 0, 20 and 40.
      const int count = std::min(tocSize, n - first);
      const std::string label = labelAt(summary, first);
      const std::string a = text(labelDisplayText(label));
      const std::string z = text(labelDisplayText(labelAt(summary, first + count - 1)));
      const std::string href = linkStart(env) + "&OP=9&TEXT=" + urlArg(label);
      out << "<div class=\"displaylabels\">" << std::endl;
      out << "<div class=\"labelHeader\"><a href=\"" << href << "\" title=\"" << a << "&nbsp;&nbsp;&rarr;&nbsp;&nbsp;"
          << z << "&nbsp;(" << count << ")\">" << a << "&nbsp;&rarr;<br>" << z << "&nbsp;(" << count << ")</a></div>"
          << std::endl;
      // A group whose first label has no picture keeps its box: its header
      // still links to the group.
      const std::string picture = findLabelPicture(label, kOverviewFolder);
      if (!picture.empty()) {
        out << "<a href=\"" << href << "\"><img src=\"" << pictureSource(env, picture) << "\" width=\"320\""
            << (displaySettings.DOREZIV != 0 ? "" : "height=\"240\"") << "title=\"" << a << "\"></a>";
      }
      out << "</div>" << std::endl;
    }
    return;
  }
  int start = 0;
  if (!p.TEXT.empty()) {
    // -1 means not found yet and also ends the loop at the first match. The comparison is exact
    // and on the raw label, prefix included; an unknown label prints no boxes.
    start = -1;
    for (int i = 0; i < n && start < 0; ++i) {
      if (labelAt(summary, i) == p.TEXT) start = i;
    }
    if (start < 0) return;
  } else if (n >= kGroupSizeBoxFrom) {
    out.flush();
    printGroupSizeBox(env);
  }
  // Added in 64 bits because tocSize comes from the request and has no upper bound here; start +
  // tocSize could overflow an int.
  const int end = static_cast<int>(std::min<int64_t>(int64_t{start} + tocSize, n));
  for (int i = start; i < end; ++i) {
    const std::string label = labelAt(summary, i);
    const std::string picture = findLabelPicture(label, kOverviewFolder);
    // A stream prints a whole score such as 12 as "12", where std::to_string would give
    // "12.000000".
    std::ostringstream weight;
    weight << scoreAt(summary, i);
    const std::string t = text(labelDisplayText(label)) + "&nbsp;(" + weight.str() + ")";
    const std::string href = linkStart(env) + "&OP=8&TEXT=" + urlArg(label);
    out << "<div class=\"displaylabels\">" << std::endl;
    out << "<div class=\"labelHeader\"><a href=\"" << href << "\" title=\"" << t << "\"><font size=\"+1\">" << t
        << "</font></a></div>" << std::endl;
    // A label whose picture is missing keeps its box: its header still
    // links to its search.
    if (picture.empty()) {
      out << "</div>" << std::endl;
      continue;
    }
    out << "<a href=\"" << href << "\"><img src=\"" << pictureSource(env, picture)
        << "\" width=\"320\" height=\"240\" title=\"" << t << "\"></a></div>" << std::endl;
  }
}

// Prints one row per query topic and one column per run, each cell linking to that run's result
// file for the topic. A missing runs or queries table simply leaves out its columns or rows.
void printQueryTopics(const CompiledListEntry& facet, const WebEnv& env, std::ostream& out) {
  // Has an effect beyond the printing: COMB becomes 1 for the rest of this request and, when there
  // is a current session, in the session too.
  requestParams.COMB = 1;
  if (SearchSession* session = SearchSession::current()) setSessionInt(*session, "COMB", 1, true);
  LabelTable runs;
  if (isRegular("finalized/runs.tdb")) runs.load("finalized/runs.tdb", 1, 0);
  if (displaySettings.DOREZIV != 0) out << "</div>" << std::endl;
  out << "<table class=\"models\" cellpadding=\"4\" cellspacing=\"4\"><tr><th>#</th><th>Query Topic</th>"
         "<th>Description</th><th colspan=\""
      << runs.length() << "\" align=\"center\">Query Results</th></tr><tr><th></th><th></th><th></th>";
  for (int r = 0; r < runs.length(); ++r) out << "<th>" << text(labelAt(runs, r)) << "</th>";
  out << "</tr>" << std::endl;
  LabelTable queries;
  const std::string queriesPath = prefixR + "db/querieslist.tdb";
  if (isRegular(queriesPath)) queries.load(queriesPath.c_str(), 1, 0);
  const std::string link = linkStart(env);
  for (int q = 0; q < queries.length(); ++q) {
    const int qid = queries.idAt(q);
    const std::string label = labelAt(queries, q);
    // The label is cut at its first blank or tab: "boats Find shots of boats" gives the topic name
    // "boats" and the description "Find shots of boats".
    const size_t cut = label.find_first_of(" \t");
    const std::string k = cut == std::string::npos ? std::string() : label.substr(0, cut);
    const std::string d = cut == std::string::npos ? std::string() : label.substr(cut + 1);
    // Joins the facet's key name and the topic name with "@", the form labelDisplayText takes
    // apart; both the link and the picture lookup use it.
    const std::string topic = std::string(facet.keyName) + "@" + k;
    out << "<tr><td align=\"center\">" << qid << "</td><td><A HREF=\"" << link << "&OP=8&TEXT=" << urlArg(topic)
        << "&R=" << linkR << "&T=3\">";
    // A topic without a picture links by its name instead.
    if (const std::string picture = findLabelPicture(topic, kOverviewFolder); !picture.empty()) {
      out << "<img src=\"" << pictureSource(env, picture) << "\" width=\"320\" height=\"240\" title=\"" << attr(k)
          << "\">";
    } else {
      out << text(k);
    }
    out << "</a></td>" << std::endl;
    out << "<td align=\"left\">" << text(d) << "</td>" << std::endl;
    const std::string desc = runLinkDescription(d);
    for (int r = 0; r < runs.length(); ++r) {
      const int rid = runs.idAt(r);
      // Run 3 and query 101 give "Run-3-101.tdb", looked up in the folder "finalized/Run-3/".
      const std::string file = "Run-" + std::to_string(rid) + "-" + std::to_string(qid) + ".tdb";
      out << "<td align=\"center\"><font size=\"-1\"><a href=\"" << link << "&OP=22&RESULTS="
          << urlArg("finalized/Run-" + std::to_string(rid) + "/" + file) << "&TEXT=" << urlArg(desc)
          << "&R=0&T=0\">" << file << "</td>";
    }
    out << "</tr>" << std::endl;
  }
  out << "</table>" << std::endl;
}

// A kind of compiled facet list as a page names it ("Clusters"), or its
// number when there is no such kind.
std::string facetKindName(int kind) {
  const char* name = compiledListName(kind);
  if (name == nullptr) return std::to_string(kind);
  constexpr std::string_view kFilePrefix = "Compiled_";
  std::string_view shown(name);
  if (shown.starts_with(kFilePrefix)) shown.remove_prefix(kFilePrefix.size());
  return std::string(shown);
}

// The newest change time of the folder and its sub-folders.
int64_t newestFolderChange(const std::string& folder, int depth) {
  FileStatus status;
  // Anything but a folder yields -1, so plain files met during the descent never win the maximum,
  // and a missing folder counts as older than any summary.
  if (!statPath(folder.c_str(), &status) || status.kind != FileKind::kDirectory) return -1;
  int64_t newest = status.modified;
  std::vector<std::string> names;
  // depth is the number of levels below the folder that are still visited; 0 reads the folder's
  // own time alone.
  if (depth > 0 && listDirectory(folder.c_str(), "", &names)) {
    for (const std::string& name : names) newest = std::max(newest, newestFolderChange(folder + "/" + name, depth - 1));
  }
  return newest;
}

}  // namespace

// Drops everything up to the first "@": "Color@red" shows as "red" and "a@b@c" as "b@c". A label
// without "@" is shown whole.
std::string labelDisplayText(std::string_view label) {
  const size_t at = label.find('@');
  return std::string(at == std::string_view::npos ? label : label.substr(at + 1));
}

// Only forms the name and does not look whether the file exists; findLabelPicture does.
std::string labelPictureName(std::string_view label) { return labelFileStem(label) + ".jpg"; }

// An empty file counts as no picture. The name is appended directly, so overFolder must end with a
// slash.
bool hasOverviewPicture(const std::string& name, const std::string& overFolder) {
  FileStatus status;
  return statPath((overFolder + name).c_str(), &status) && status.kind == FileKind::kRegular && status.size > 0;
}

// The callback answers a candidate name with itself when its picture exists and with an empty
// string when not; an empty result means that the label has no picture.
std::string findLabelPicture(std::string_view label, const std::string& overFolder) {
  return findLabelFile(label, ".jpg", [&overFolder](const std::string& name) {
    return hasOverviewPicture(name, overFolder) ? name : std::string();
  });
}

std::string runLinkDescription(std::string d) {
  auto startsWithIgnoringCase = [&d](std::string_view prefix) {
    if (d.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(d[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
        return false;
      }
    }
    return true;
  };
  if (startsWithIgnoringCase("Find shots of")) {
    // 13 and 18 are the lengths of the two prefixes. The blank after the prefix stays, so that "
    // the " below can also match a word directly behind it: "Find shots of the boat" becomes " the
    // boat", then " boat".
    d.erase(0, 13);
  } else if (startsWithIgnoringCase("Find more shots of")) {
    d.erase(0, 18);
  }
  for (const char* word : {" the ", " and ", " one ", " more ", " than ", " etc ", " both "}) {
    replaceSubstring(d, word, " ", true);
  }
  return d;
}

// Returns false without writing when the summary is newer than the tags folder and its direct
// sub-folders, otherwise what writeTagSummary returns. A missing summary is written regardless of
// times; a missing tags folder leaves an existing summary alone.
bool refreshTagSummary(const std::string& summaryPath, const std::string& tagsFolder, const std::string& workDir) {
  FileStatus summary;
  const bool present = statPath(summaryPath.c_str(), &summary) && summary.kind == FileKind::kRegular;
  // Equal times count as a change: a tag written in the same second as the
  // summary must not be missed.
  if (present && newestFolderChange(tagsFolder, 1) < summary.modified) return false;
  return writeTagSummary(summaryPath, workDir);
}

void browseFacetLabels(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out) {
  RequestParams& p = requestParams;
  // Decided before assemblePage, so the taxonomy view starts without any page output from here.
  if (p.LS == 0 && p.TAGSPACE == 4) {
    showClassifierTaxonomy(catalogT, env, out);
    return;
  }
  assemblePage(env, 0, 0, 1);
  out << "<table width=\"100%\"><tr><td>";
  // Cleared first because a refused LS skips the load; entries left from an earlier list would
  // otherwise pass the count test below.
  env.compiledList.count = 0;
  env.compiledList.entries.clear();
  const std::string refused = refusedRequestValue("LS", p.LS);
  if (refused.empty()) env.loadCompiledList(p.LS);
  if (env.compiledList.count <= 0) {
    out << "<p class=\"fontNOK\">No facet list " << text(refused.empty() ? facetKindName(p.LS) : refused)
        << " was found in this catalog.</p>";
    out << "</td></tr></table>";
    return;
  }
  const CompiledListEntry facet = findCompiledEntry(env.compiledList, p.LE);
  const std::string summaryPath = prefixR + "db/labels/" + facet.summaryTable;
  FileStatus status;
  // Rebuilding is limited to the tags kind with a named table, since an empty name would make the
  // path the labels folder itself. The result is not needed: whether labels can be shown is
  // decided by the load that follows.
  if (p.LS == kTagsKind && facet.summaryTable[0] != '\0' &&
      !(statPath(summaryPath.c_str(), &status) && status.kind == FileKind::kDirectory)) {
    refreshTagSummary(summaryPath, prefixR + "db/labels/Tags", prefixR);
  }
  LabelTable summary;
  if (facet.summaryTable[0] != '\0' && isRegular(summaryPath)) summary.load(summaryPath.c_str(), 1, 0);
  if (summary.length() == 0) {
    out << "<p class=\"fontNOK\">No labels of the facet " << text(facet.keyName) << " were found.</p>";
    out << "</td></tr></table>";
    return;
  }
  // A page size below 1 makes no pages: every label is a page of its own.
  const int tocSize = std::max(p.TOCSIZE, 1);
  int mode = facet.type;
  if (mode == 0 || mode == 1) {
    // The box function is not handed this stream, so the text written so far is flushed first to
    // keep the page in order.
    out.flush();
    // The visitor's display option ("Tag space", "Mosaic images") stands in
    // for the facet's own mode; "Default", or a value the box never offers
    // here, keeps the facet's.
    const int chosen = printDisplayOptionsBox(env, mode);
    if (isCloudMode(chosen) || isBoxMode(chosen)) mode = chosen;
  }
  // A mode outside the three groups prints no labels, but the table opened at the top is still
  // closed below.
  if (isCloudMode(mode)) {
    printCloud(summary, env, tocSize, out);
  } else if (isBoxMode(mode)) {
    printBoxes(summary, env, tocSize, out);
  } else if (mode == kQueryMode) {
    printQueryTopics(facet, env, out);
  }
  out << "</td></tr></table>";
}

}  // namespace orlix
