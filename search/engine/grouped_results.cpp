/*
 * Turns one page of results into labelled groups and prints them. groupResults drives the work:
 * buildGroups collects (item, label, score) rows for the facet picked by GRP, ranks the labels and
 * deals the items out, then readIconRecords fetches one record per grouped row and
 * printGroupedResults writes the HTML. When a step yields nothing usable, the ordinary result page
 * is shown instead. Row i of the grouped list and record i describe the same item, and the rows of
 * one group lie together; the printing relies on both. The request, the display settings and the
 * lists in env are shared state, and some of them are changed on the way.
 */
#include "search/engine/grouped_results.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/utf8_text.h"
#include "search/engine/label_search.h"
#include "search/engine/list_operations.h"
#include "search/engine/result_cell.h"
#include "search/engine/results_page.h"
#include "search/engine/search_bar.h"
#include "tables/text_tokenizer.h"
#include "search/front/cart_box.h"
#include "search/front/feature_list.h"
#include "search/front/icon_records.h"
#include "search/front/page_assembly.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/tab_bar.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"
#include "tables/item_path.h"

namespace orlix {

namespace {

constexpr int kGroupsKind = 8;
// Entries of this type never open an item's label file: "Nodes" groups by folder, and any other
// name puts the whole page under "Ungrouped".
constexpr int kFolderEntryType = 6;

bool isSet(int setting) { return setting != 0; }

// The cast is unchecked, so table must hold LabelTuples and i must lie within its length.
const LabelTuple& labelTuple(const LabelTable& table, int i) {
  return *static_cast<const LabelTuple*>(table.tupleAt(i));
}

void append(LabelTable& table, int id, const std::string& label, float score) {
  table.catTuple(LabelTuple(id, label.c_str(), score));
}

// Highest score first; groups and items of equal score stay in the order
// the page met them, so that a group lists its items as the list does.
void sortByScoreKeepingOrder(LabelTable& table) {
  // The rows are copied out, sorted and made into a new table. Scores 0.5, 0.9, 0.5 of items 4, 8,
  // 2 come back as 8, 4, 2: the stable sort keeps 4 ahead of 2.
  std::vector<LabelTuple> tuples;
  tuples.reserve(static_cast<size_t>(table.length()));
  for (int i = 0; i < table.length(); ++i) tuples.push_back(labelTuple(table, i));
  std::stable_sort(tuples.begin(), tuples.end(), [](const LabelTuple& a, const LabelTuple& b) {
    return compareFloats(a.score, b.score, true) < 0;
  });
  table = makeLabelTable(tuples);
}

// The folder holding the file of a path ("a/b/c.jpg" gives "b"); "" when the
// path has no folder.
std::string parentFolder(const std::string& path) { return std::string(nameOfPath(folderOfPath(path))); }

// The "Nodes" labels: the folder of each page item's file, read by seeking
// the item's record in the files table; items without a record or a folder
// belong to no group.
void folderLabels(const IdTable& pageList, LabelTable& itemLabels) {
  // The path is relative to the working directory. If the table is absent or its header
  // unreadable, no labels are added, so the grouped list ends up empty and groupResults falls back
  // to the ordinary page.
  const std::string path = "db/files_2.bdb";
  if (!isRegularFile(path)) return;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return;
  TableHeader header;
  if (TableHeader::readBinary(file.get(), header) != 1) return;
  LabelTable reader;
  LabelTuple record;
  for (int i = 0; i < pageList.length(); ++i) {
    const int id = pageList.idAt(i);
    // An id is also a record number here, so it is checked against the table's length before it is
    // used to seek.
    if (id < 0 || id >= header.length) continue;
    // A record that carries another id is not this item's, and its folder would put the item in a
    // wrong group.
    if (reader.readRecordAt(file.get(), &record, id) == 0 || record.id != id) continue;
    const std::string folder = parentFolder(record.label());
    if (folder.empty()) continue;
    append(itemLabels, id, "Nodes@" + folder, 1.0f - cellScore(pageList, i, false));
  }
}

// Gives a single-quoted script string for use inside a double-quoted href. The inner quotes are
// written as &quot; so that they do not end the attribute; the browser turns them back before the
// script runs. docs goes in as it is, so the caller must escape it first.
std::string toggleImage(const std::string& docs, const char* picture, const char* title) {
  return "'<img class=&quot;groupToggle&quot; src=&quot;" + docs + picture + "&quot; title=&quot;" + title +
         "&quot; alt=&quot;" + title + "&quot;>'";
}

}  // namespace

// On false, grouped and summary are left as they were passed in; otherwise both are replaced.
bool buildGroups(WebEnv& env, const IdTable& pageList, LabelTable& grouped, LabelTable& summary) {
  RequestParams& p = requestParams;
  // Emptied before loading so that entries left by an earlier load cannot be picked by GRP.
  env.compiledList.count = 0;
  env.compiledList.entries.clear();
  env.loadCompiledList(kGroupsKind);
  // GRP must stay below both the stated count and the entries really held, as it indexes the
  // vector directly.
  const int count = std::min(env.compiledList.count, static_cast<int>(env.compiledList.entries.size()));
  if (p.GRP < 0 || p.GRP >= count) return false;
  p.SEL = 0;
  // A reference into env's list: reloading or clearing that list before the last use of entry
  // would leave it dangling.
  const CompiledListEntry& entry = env.compiledList.entries[p.GRP];
  const std::string name = entry.keyName;
  const bool doreziv = isSet(displaySettings.DOREZIV);
  grouped = LabelTable();
  summary = LabelTable();
  auto s = [&](int i) { return 1.0f - cellScore(pageList, i, false); };

  // One group holds the whole page, in page order, titled with the entry's description. summary
  // stays empty, so the header is later printed without a score.
  if (name == "***") {
    for (int i = 0; i < pageList.length(); ++i) append(grouped, pageList.idAt(i), entry.description, s(i));
    return true;
  }
  LabelTable itemLabels;
  if (entry.type == kFolderEntryType) {
    if (name == "Nodes") {
      folderLabels(pageList, itemLabels);
    } else {
      for (int i = 0; i < pageList.length(); ++i) {
        append(itemLabels, pageList.idAt(i), "Ungrouped", doreziv ? 0.0f : s(i));
      }
    }
  } else {
    for (int i = 0; i < pageList.length(); ++i) {
      const int id = pageList.idAt(i);
      const std::string path = itemLabelFilePath(id);
      // An item without a label file gets no row and is counted as unmatched, whereas one whose
      // file has no label of this facet goes to "Ungrouped".
      if (!isRegularFile(path)) continue;
      LabelTable labels;
      labels.loadText(path.c_str());
      std::unique_ptr<LabelTable> kept = selectByPrefix(name.c_str(), labels, 0);
      // Repeats are dropped so that an item counts once towards a label's aggregated score; a null
      // selection is treated as no labels.
      LabelTable facetLabels = kept ? dropRepeatedLabels(*kept) : LabelTable();
      if (facetLabels.length() == 0) {
        // With DOREZIV the row scores 0, so these items add no score of their own to "Ungrouped"
        // when the groups are ranked.
        append(itemLabels, id, "Ungrouped", doreziv ? 0.0f : s(i));
        continue;
      }
      for (int k = 0; k < facetLabels.length(); ++k) append(itemLabels, id, labelTuple(facetLabels, k).label(), s(i));
    }
  }

  // Aggregated before any item is dealt out, so a group's score also counts items that end up
  // listed under a higher group.
  summary = uniqueLabels(itemLabels, p.AGGR);
  sortByScoreKeepingOrder(summary);
  // Groups take their items in rank order. If item 7 holds both A and B and A ranks first, A lists
  // it and all its rows are removed, so B no longer sees it. A group whose items have all been
  // taken is skipped, though its row stays in summary.
  for (int g = 0; g < summary.length(); ++g) {
    const std::string label = labelTuple(summary, g).label();
    LabelTable members;
    for (int i = 0; i < itemLabels.length(); ++i) {
      const LabelTuple& t = labelTuple(itemLabels, i);
      if (label == t.label()) append(members, t.id, label, t.score);
    }
    if (members.length() == 0) continue;
    sortByScoreKeepingOrder(members);
    grouped.cat(members);
    itemLabels.removeIdsOf(members);
  }
  return true;
}

void groupResults(WebEnv& env, const SearchCatalog& catalog, const IdTable& pageList, int64_t total) {
  LabelTable grouped;
  LabelTable summary;
  if (!buildGroups(env, pageList, grouped, summary)) {
    ConsoleLog << "Error occured while trying to group. Check grouplist.txt and/or GRP parameter!";
    storeAndShowResults(env, std::cout);
    return;
  }
  const int n = grouped.length();
  if (n == 0) {
    storeAndShowResults(env, std::cout);
    return;
  }
  IconTable records;
  const int read = readIconRecords(catalog.iconTablePath(), grouped, records);
  // Records and grouped rows are paired by position, so a single missing record could put cells
  // under the wrong label; the grouped view is given up instead.
  if (read != n) {
    ConsoleLog << "WARNING: Could not retrieve some tuples (got " << read << " out of " << n << ")...<br>" << std::endl;
    storeAndShowResults(env, std::cout);
    return;
  }
  assemblePage(env, requestParams.S, total, 1);
  // The last argument is the number of page items left without a group: 20 on the page and 18
  // grouped gives 2.
  printGroupedResults(records, env, grouped, summary, total, pageList.length() - n);
}

std::ostream& printGroupedResults(const IconTable& records, WebEnv& env, const LabelTable& grouped,
                                  const LabelTable& summary, int64_t total, int unmatched) {
  std::ostream& out = std::cout;
  RequestParams& p = requestParams;
  DisplaySettings& settings = displaySettings;
  if (records.length() == 0) {
    storeAndShowResults(env, out);
    return out;
  }
  const bool doreziv = isSet(settings.DOREZIV);
  const bool tagging = isSet(settings.TAGGING) && p.T == 0;
  // Escaped for HTML and then for script, because toggleImage places it in a script string inside
  // an attribute. The plain img tag further down needs the HTML escaping only.
  const std::string docs = jsAttr(htmlAttributeEscape(env.docsPath));
  const std::string expand = toggleImage(docs, "expand.gif", "[Expand group]");
  const std::string collapse = toggleImage(docs, "collapse.gif", "[Collapse group]");
  // H limits the cells printed, and a negative H means no limit. The totals and the item counts in
  // the headers still cover the whole grouped list.
  const int n = std::min(records.length(), p.H < 0 ? records.length() : p.H);

  printSearchBar(env, out);
  if (doreziv) {
    out << "</div><div id=\"contentColumn\">" << std::endl
        << std::endl
        << "<h1><span class=\"defaultBlue\">Search</span> Results</h1>" << std::endl;
    // settings refers to the global displaySettings, so this holds for printResultNotice and
    // everything after it.
    settings.SEARCH_RESULTS_TEXT = 0;
  }
  printResultNotice(out);
  if (env.featureList.count == 0) readFeatureList(env.featureList);

  // Runs of equal labels in the grouped list: the groups shown.
  std::vector<int> runCounts;
  // Labels A, A, B give the counts 2, 1. This works only because buildGroups keeps a group's rows
  // together. One side is made a std::string so that the text is compared, not two pointers.
  for (int i = 0; i < grouped.length(); ++i) {
    if (i == 0 || std::string(labelTuple(grouped, i).label()) != labelTuple(grouped, i - 1).label()) {
      runCounts.push_back(0);
    }
    ++runCounts.back();
  }
  const int runs = static_cast<int>(runCounts.size());
  // Header g takes its score from summary row g. Once a group was skipped for want of items, the
  // two no longer line up, so no scores are shown at all.
  const bool showScores = runs == summary.length();

  // Group ids run from 0, so three groups are addressed as 0 to 2. "Collapse all" passes the
  // expand picture, since that is what a collapsed group's toggle must offer next, and "Expand
  // all" the reverse.
  out << "<p class=\"groupResultLabel\">Displaying <span style=\"font-weight: bold\">" << records.length()
      << "</span> Images in <span style=\"font-weight: bold\">" << runs << "</span> Group(s) ("
      << "<a href=\"javascript:setBulkVisibility('grpBody', 'grpToggle', " << expand << ", 0, 0, " << runs - 1
      << ")\">Collapse all</a>,&nbsp;"
      << "<a href=\"javascript:setBulkVisibility('grpBody', 'grpToggle', " << collapse << ", 1, 0, " << runs - 1
      << ")\">Expand all</a>)." << std::endl;
  if (unmatched > 0) {
    out << "<span style=\"font-style: italic;\">NOTE: Found no corresponding entry for " << unmatched
        << " Image(s)</span>";
  } else if (unmatched < 0) {
    out << "<span style=\"font-style: italic;\">NOTE: Some images may have duplicates in multiple groups</span>";
  }
  out << "</p>" << std::endl;
  // The total is 64-bit but the tabs take an int, so it is capped rather than wrapped.
  if (doreziv) printResultsHeaderTabs(out, env, static_cast<int>(std::min<int64_t>(total, INT32_MAX)));

  const int cols = iconColumns(p.COLS);
  TokenList tokens;
  tokenizeQueryText(p.TERMS.empty() ? p.TEXT : p.TERMS, tokens);
  FacetKindMap kinds;
  if (isSet(settings.LTINCELL) && p.LINKS > 0) buildFacetKindMap(env, kinds);
  const std::string listLink = selfLink(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS);

  int g = 0;
  int c = 0;
  std::string previous;
  for (int i = 0; i < n; ++i) {
    const LabelTuple& tuple = labelTuple(grouped, i);
    const std::string label = tuple.label();
    // Undoes the 1 - cellScore stored by buildGroups: a cell score of 0.25 is kept as 0.75 and
    // comes back as 0.25 here.
    const float score = 1.0f - tuple.score;
    const bool sameGroup = i > 0 && label == previous;
    // A new label closes the previous group's body and outer div, then its form, the reverse of
    // the order in which they were opened.
    if (i > 0 && !sameGroup) {
      out << "<div class=\"clearing\">&nbsp;</div>" << std::endl << std::endl << "</div>" << std::endl << "</div>"
          << std::endl;
      if (tagging) out << "</form>" << std::endl;
      out << std::endl;
    }
    if (sameGroup) {
      // c counts the cells of the current row. With 4 columns, the fifth cell of a group finds c
      // at 4, breaks the row and starts again from 0. c is at least 1 here, so a group never opens
      // with a break.
      if (c % cols == 0) {
        out << "<div class=\"clearing\">&nbsp;</div>\n\n";
        c = 0;
      }
    } else {
      // The form is opened outside the group's div, so it encloses the header and all the cells of
      // the group.
      if (tagging) {
        out << std::endl
            << std::endl
            << "<form class=\"tagForm\" method=\"post\" name=\"addTagForm" << g << "\" action=\"" << attr(listLink)
            << "\" onsubmit=\"if (!checkTags(document.addTagForm" << g << ".TAG)) return false;\">" << std::endl;
      }
      out << "<div class=\"group\" id=\"grp" << g << "\">" << std::endl
          << std::endl
          << "<table class=\"groupHeader\" id=\"grpHdr" << g << "\">" << std::endl
          << "<tr><td>" << std::endl
          << "<a id=\"grpToggle" << g << "\" href=\"javascript:toggleVisibility('grpBody'+" << g << ", 'grpToggle'+"
          << g << ", " << collapse << ", " << expand << ");\"><img class=\"groupToggle\" src=\""
          << htmlAttributeEscape(env.docsPath)
          << "collapse.gif\" title=\"[Collapse group]\" alt=\"[Collapse group]\"></a>" << std::endl
          << "&nbsp;&nbsp;" << std::endl
          << "Group&nbsp;" << g + 1;
      if (showScores && g < summary.length()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(labelTuple(summary, g).score));
        out << "&nbsp;[" << buffer << "]";
      }
      // Breakable blanks around the label: a narrow screen wraps the head
      // before the label and before its item count.
      out << ":&nbsp; ";
      // The length is in bytes: a label of 75 is shown whole, one of 76 is cut to a budget of 71
      // plus a blank and three dots. The cut comes before the escaping so that it cannot split an
      // entity. The link and the title keep the full label.
      const bool cut = doreziv && label.size() > 75;
      const std::string shown = cut ? htmlEscape(cutToGraphemeBudget(label, 71)) + "&nbsp;..." : htmlEscape(label);
      out << "<a href=\"" << attr(listLink + "&OP=47&TEXT=" + urlArg(label)) << "\""
          << (cut ? " title=\"" + attr(label) + "\"" : std::string()) << ">" << shown << "</a> ("
          << (g < runs ? runCounts[g] : 0) << "&nbsp;items)" << std::endl
          << "</td>" << std::endl;
      if (tagging) {
        out << "<td class=\"addTag\" id=\"tagButton" << g << "\">&nbsp;<a href=\"javascript:changeVisibility('tagButton'+"
            << g << ",'tagGroup'+" << g << ", document.addTagForm" << g
            << ".TAG[0], 'table-cell');\" title=\"Tag result group\">[Tag group]</a></td>" << std::endl
            << "<td class=\"addTag\" style=\"display:none;\" id=\"tagGroup" << g << "\">" << std::endl
            << "\t<input class=\"smallTextbox\" type=\"text\" name=\"TAG\" size=\"20\" maxlength=\"1024\" >" << std::endl
            << "\t<input type=\"hidden\" name=\"TA\" value=\"1\">" << std::endl
            << "\t<input type=\"hidden\" name=\"GRP\" value=\"" << p.GRP << "\">" << std::endl
            << "\t<input type=\"hidden\" name=\"OP\" value=\"" << p.OP << "\">" << std::endl
            << "\t<input type=\"hidden\" name=\"TEXT\" value=\"" << attr(p.TEXT) << "\">" << std::endl
            << "\t<input class=\"smallButton\" type=\"submit\" name=\"TagGroup\" value=\"Add Tag\">" << std::endl
            << "</td></tr>" << std::endl;
      }
      out << "</table>" << std::endl
          << "<div class=\"clearing\">&nbsp;</div>\n\n"
          << "<div class=\"groupBody\" id=\"grpBody" << g << "\">\n";
      // From here on g is already the number of the next group, so the current group's ids must be
      // written above.
      ++g;
      c = 0;
    }
    ++c;
    const IconTuple& item = *static_cast<const IconTuple*>(records.tupleAt(i));
    printResultItem(item, score, env, out, i, kinds, env.featureList, tokens);
    previous = label;
  }
  // No later label closes the last group, so it is closed here; with no cells printed, nothing was
  // opened.
  if (n > 0) {
    out << "</div>" << std::endl << "</div>" << std::endl;
    if (tagging) out << "</form>" << std::endl;
    out << std::endl;
  }
  out << "<div class=\"clearing\">&nbsp;</div>" << std::endl << std::endl;
  printResultsNavigation(env, out, total);
  out << "<center>";
  // printConsole is not given this stream, so the page so far is flushed to come out ahead of it.
  out.flush();
  printConsole();
  out << "</center>" << std::endl;
  // Closes the contentColumn div opened under the same setting.
  if (doreziv) out << "</div>" << std::endl;
  return out;
}

}  // namespace orlix
