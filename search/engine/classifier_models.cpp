/*
 * Writes two HTML tables to the given stream, both shaped by the global request parameters. One
 * loads a compiled list into env and prints a row per entry; the other loads a taxonomy file,
 * sorts it by the requested column, sums its counts and then prints each row with its share of
 * that sum. Links in both carry the list and history numbers along, so a click keeps the visitor's
 * current result list. Names and descriptions are escaped as they are written, by attr, text,
 * urlArg or urlPathEscape according to where they land.
 */
#include "search/engine/classifier_models.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "platform/file_system.h"
#include "search/engine/facet_labels.h"
#include "search/engine/search_tables.h"
#include "search/front/page_assembly.h"
#include "search/front/page_links.h"
#include "search/front/prefs_table.h"
#include "search/front/request_params.h"
#include "tables/html_escape.h"
#include "tables/taxonomy_table.h"

namespace orlix {
namespace {

// These numbers travel in links as SORT_TAXONOMY_COLUMN, where the sign gives the direction, so
// none may be 0 and a renumbering changes what an existing link sorts by.
enum TaxonomyColumn : int { kColumnName = 1, kColumnCount = 2, kColumnShare = 3, kColumnCategory = 4, kColumnPreview = 5 };

// The part after the last slash: "Animals/Dogs/Poodle" gives "Poodle", a name without a slash is
// returned whole, and one that ends in a slash gives an empty string.
std::string shortNameOf(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The header cell of a sortable column: the chosen column links with the
// direction flipped, the others with their own number.
void printHeaderCell(const WebEnv& env, std::ostream& out, int column, const char* caption) {
  const RequestParams& p = requestParams;
  const int sort = p.SORT_TAXONOMY_COLUMN;
  // Widened to 64 bits because the number comes from the request, and the lowest int has no
  // positive counterpart in 32 bits.
  const int64_t chosen = std::llabs(static_cast<long long>(sort));
  // A first click on COUNT asks for 2, which sorts descending; with 2 in force the same header
  // links to -2, ascending, and then back to 2.
  out << "<th align=\"center\">" << "<a href=\"" << selfLinkAttr(env) << "&LIST=" << p.LIST << "&HIS=" << p.HIS
      << "&OP=" << p.OP << "&LE=" << p.LE << "&LS=" << p.LS << "&TAGSPACE=" << p.TAGSPACE
      << "&SORT_TAXONOMY_COLUMN=" << (chosen == column ? -static_cast<int64_t>(sort) : column) << "\">" << caption
      << "</a></th>" << std::endl;
}

}  // namespace

// The zero test comes first because total is the divisor. One of 300 gives "0.33" and 299 of 300,
// being 99.67 percent, gives "100".
std::string shareText(double value, int64_t total) {
  if (total == 0) return "0";
  const double share = value * 100.0 / static_cast<double>(total);
  char buffer[64];
  // Two significant digits would write 100 in exponent form.
  std::snprintf(buffer, sizeof buffer, std::fabs(share) >= 99.5 ? "%.0f" : "%.2g", share);
  return buffer;
}

std::ostream& printCompiledListRows(const CompiledList& list, const WebEnv& env, std::ostream& out) {
  const RequestParams& p = requestParams;
  // The smaller of the announced count and the entries held, so the index stays inside the vector;
  // a negative count prints no rows.
  const int count = std::min(list.count, static_cast<int>(list.entries.size()));
  // The documents folder the pictures' addresses lead to, from the CGI
  // directory.
  const std::string overFolder = std::string(kDocsFolder) + docsPrefixT + "over/";
  for (int i = 0; i < count; ++i) {
    const CompiledListEntry& entry = list.entries[static_cast<size_t>(i)];
    // An opened anchor that the picture and the name both use, each closing it itself. LE takes
    // the entry's own number here, not the request's.
    const std::string link = "<A HREF=\"" + selfLinkAttr(env) + "&LIST=" + std::to_string(p.LIST) +
                             "&HIS=" + std::to_string(p.HIS) + "&OP=9&LE=" + std::to_string(entry.number) +
                             "&R=" + std::to_string(linkR) + "&T=" + std::to_string(p.T) +
                             "&LS=" + std::to_string(p.LS) + "\">";
    // A facet the run made no overview picture for keeps its cell, empty;
    // its name still links to its page.
    if (hasOverviewPicture(entry.overviewImage, overFolder)) {
      out << "<td align=\"center\">" << link << "<img src=\"" << docsAttr(env) << attr(docsPrefixT) << "over/"
          << attr(entry.overviewImage) << "\" width=\"320\" height=\"240\" title=\"" << attr(entry.description)
          << "\">" << "</a>" << "</td>";
    } else {
      out << "<td align=\"center\"></td>";
    }
    out << "<td align=\"center\">" << link << text(entry.keyName) << "</a>" << "</td>";
    out << "<td align=\"center\">" << text(entry.description) << "</td>";
    // Each row ends by opening the next, so the caller has to open the first one, as the heading
    // in showClassifierModels does.
    out << "<tr>" << std::endl;
  }
  return out;
}

void showClassifierModels(WebEnv& env, std::ostream& out) {
  assemblePage(env, 0, 0, 1);
  if (displaySettings.DOREZIV != 0) out << "</div>" << std::endl;
  out << "<table class=\"models\" cellpadding=\"4\" cellspacing=\"4\">"
      << "</th><th>Overview</th><th>Source</th><th>Description</th><tr>" << std::endl;
  // Has to come before the rows, which are read from env.compiledList.
  env.loadCompiledList(requestParams.LS);
  printCompiledListRows(env.compiledList, env, out);
  out << "</table>" << std::endl;
}

void showClassifierTaxonomy(const SearchCatalog& catalogT, WebEnv& env, std::ostream& out) {
  RequestParams& p = requestParams;
  FileStatus status;
  // Without a regular file at the path nothing is written at all, whereas a table that loads empty
  // hands over to browseFacetLabels.
  if (!statPath(kClassifierTaxonomyPath, &status) || status.kind != FileKind::kRegular) return;
  TaxonomyTable table;
  table.load(kClassifierTaxonomyPath, 1, 0);
  if (table.length() == 0) {
    p.TAGSPACE = 0;
    browseFacetLabels(catalogT, env, out);
    return;
  }
  assemblePage(env, 0, 0, 1);
  table.stripCommonPrefix("/");

  const int sort = p.SORT_TAXONOMY_COLUMN;
  // Positive is descending, negative ascending. 0, 5 and unknown columns match no case below and
  // keep the order of the loaded table.
  const bool descending = sort > 0;
  switch (std::abs(static_cast<long long>(sort))) {
    case kColumnName:
      table.sort([descending](const IdTuple& a, const IdTuple& b) {
                   const auto& x = static_cast<const TaxonomyTuple&>(a);
                   const auto& y = static_cast<const TaxonomyTuple&>(b);
                   return descending ? compareNamesDescending(x, y) : compareNamesAscending(x, y);
                 });
      break;
    case kColumnCount:
    // The share is the count over one total common to all rows, so both columns sort by the same
    // number.
    case kColumnShare:
      table.sortByValueNumber(descending);
      break;
    case kColumnCategory:
      table.sortByString(descending);
      break;
    default:
      break;
  }

  // The total must be complete before the first row is printed, since each share divides by it.
  // One row whose id differs from its position turns the preview column on: ids 0, 1, 2 leave it
  // off, 0, 7, 2 turn it on.
  int64_t total = 0;
  bool preview = false;
  for (int i = 0; i < table.length(); ++i) {
    total += std::atoi(table.tupleAt(i)->value);
    if (table.idAt(i) != i) preview = true;
  }

  out.flush();
  printDisplayOptionsBox(env, p.TAGSPACE);
  out << "<br><br><ul>" << "<table border=\"1\">";
  if (preview) {
    printHeaderCell(env, out, kColumnPreview, "PREVIEW");
  } else {
    out << "<th></th>";
  }
  printHeaderCell(env, out, kColumnName, "NAME");
  printHeaderCell(env, out, kColumnCount, "COUNT");
  printHeaderCell(env, out, kColumnShare, "%");
  printHeaderCell(env, out, kColumnCategory, "CATEGORY");
  out << "<tr>" << std::endl;

  for (int i = 0; i < table.length(); ++i) {
    const TaxonomyTuple* entry = table.tupleAt(i);
    const std::string name = entry->name();
    const std::string shortName = shortNameOf(name);
    // Blanks become underscores for the search text and the picture lookup only: "big dog" is
    // still shown as such but searched as "Classifiers@big_dog".
    std::string linkName = shortName;
    std::replace(linkName.begin(), linkName.end(), ' ', '_');
    // Starts inside the href value and runs through the title to the closing bracket, so users of
    // it write only the opening of the anchor before it.
    const std::string link = selfLinkAttr(env) + "&LIST=" + std::to_string(p.LIST) +
                             "&HIS=" + std::to_string(p.HIS) + "&OP=8&TEXT=" + urlArg("Classifiers@" + linkName) +
                             "\" title=\"" + attr(shortName) + "\">";
    const int id = entry->id;
    // Sorting by the preview column, in either direction, reorders nothing but swaps the overview
    // pictures for item icons.
    const bool byIcon = sort == kColumnPreview || sort == -kColumnPreview;
    // The overview picture the catalog has; a parent category that no
    // classifier names may have none.
    const std::string picture = byIcon ? std::string() : findLabelPicture("Classifiers@" + linkName, kOverviewFolder);
    if (preview && id >= 0 && (byIcon || !picture.empty())) {
      out << "<td align=\"center\">" << "<a href=\"" << link << "<img class=\"icon\" id=\"img" << id << "\""
          << " src=\"" << docsAttr(env);
      if (byIcon) {
        // Icons lie in folders of a hundred ids: id 1234 leads to icons/1200/1234.jpg, id 99 to
        // icons/0/99.jpg.
        out << "icons/" << static_cast<int64_t>(id / 100) * 100 << "/" << id
            << ".jpg\" border=\"1\" width=\"120\" height=\"120\">";
      } else {
        out << "over/" << urlPathEscape(picture) << "\" border=\"1\" height=\"120\">";
      }
      out << "</a></td>";
    } else if (preview) {
      // The row keeps its preview cell, empty, so that its other cells stay
      // under their headers.
      out << "<td align=\"center\"></td>";
    }
    out << "<td align=\"center\">" << "<a href=\"" << link << text(shortName) << "</a></td>";
    out << "<td align=\"center\">" << text(entry->value) << "</td>";
    out << "<td align=\"center\">" << shareText(std::atof(entry->value), total) << "%</td>";
    // The category cell shows the whole path left after the common prefix was stripped, yet links
    // to the same search as the short name.
    out << "<td><a href=\"" << link << text(name) << "</a></td>";
    out << "<tr>";
  }
  out << "</table>";
}

}  // namespace orlix
