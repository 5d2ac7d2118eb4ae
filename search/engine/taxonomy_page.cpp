/*
 * Answers the requests of the taxonomy tree from the relation table. showTaxonomyPage copies the
 * environment, sets paths and link arguments and calls showTaxonomyTree, which writes its answer
 * into a buffer; for action 1 showTaxonomyResults then writes a results page to std::cout. A path
 * node has two forms: the whole text, under which the relation table is searched, and the root
 * text without the top node's name, which links carry and list files are named by. rootText goes
 * from the first to the second, and prefixing topName goes back.
 */
#include "search/engine/taxonomy_page.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "platform/utf8_text.h"
#include "search/engine/label_search.h"
#include "search/engine/list_operations.h"
#include "search/engine/results_page.h"
#include "search/engine/search_tables.h"
#include "search/engine/taxonomy_children.h"
#include "search/front/ajax_link.h"
#include "search/front/catalog_globals.h"
#include "search/front/page_assembly.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "tables/dist_table.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

constexpr const char* kIndent = "&nbsp;&nbsp;&nbsp;&nbsp;";
constexpr const char* kClassifierFacet = "Classifiers";
constexpr const char* kClassifierLists = "db/labels/Classifiers";
constexpr const char* kFileLabels = "db/files_2.bdb";

std::string afterFirst(const std::string& s, char c) {
  const size_t at = s.find(c);
  return at == std::string::npos ? s : s.substr(at + 1);
}

// A text no longer than n gives an empty string, so substr is not called with a position past the
// end.
std::string cutFront(const std::string& s, size_t n) { return s.size() > n ? s.substr(n) : std::string(); }

bool hasSlash(const std::string& s) { return s.find('/') != std::string::npos; }

// Element id text, root text and label of a node text.
std::string idText(const std::string& node) { return afterFirst(node, '/'); }
// With the top node "Top", "Top/Cup" becomes "/Cup". The slash stays, and it is what tells
// showTaxonomyTree and descendantListFiles to put topName back in front. A node without a slash,
// such as "Tags@Cup", passes unchanged.
std::string rootText(const TaxonomyView& view, const std::string& node) {
  return hasSlash(node) ? cutFront(node, view.topName.size()) : node;
}
// A text with neither "/" nor "@" is its own label.
std::string labelText(const std::string& node) { return hasSlash(node) ? afterFirst(node, '/') : afterFirst(node, '@'); }

std::string url(const WebDefaults& d) { return std::string(d.cgiPath) + d.programName; }
// Ends in "&" so that callers can append their own arguments directly; empty link arguments stay
// empty and leave no lone "&".
std::string args(const WebDefaults& d) {
  const std::string a = d.linkArgs();
  return a.empty() ? a : a + "&";
}

void indent(std::ostream& out, int64_t level) {
  for (int64_t i = 0; i < std::min(level, kMaxTaxonomyLevel); ++i) out << kIndent;
}

// onclick="xmlHttpPost('url', 'args', 'target');" with each string escaped
// for a script inside an attribute.
std::string post(const WebDefaults& d, const std::string& arguments, const std::string& target) {
  return "xmlHttpPost('" + jsAttr(url(d)) + "', '" + jsAttr(args(d) + arguments) + "', '" + jsAttr(target) + "');";
}

std::string resultsLink(const WebDefaults& d, const std::string& root, const std::string& label) {
  return "<a href=\"javascript:;\" onclick=\"" + post(d, "action=1&root=" + urlArg(root) + "&page=1", "images") + "\">" +
         text(label) + "</a>";
}

// A missing or non-numeric value reads as 0, which for "action" means the whole tree. Values
// outside 64 bits are held to the nearest limit by strtoll.
int64_t requestNumber(const char* name) {
  const std::string v = getRequestValue(name);
  return std::strtoll(v.c_str(), nullptr, 10);
}

// The text of a node's result list that TEXT shows.
void setDisplayName(const std::string& r) {
  std::string name;
  if (r.empty()) {
    name = " ";
  } else if (!hasSlash(r)) {
    name = afterFirst(r, '@');
  } else {
    name = afterFirst(r, '/');
    // A path name of 200 bytes or more leaves TEXT as the request set it.
    if (name.size() >= 200) return;
  }
  // The cut falls between whole characters as a reader sees them, so no UTF-8 sequence is split.
  if (name.size() > RequestParams::kTextSize) name.resize(cutToGraphemeBudget(name, RequestParams::kTextSize).size());
  requestParams.TEXT = name;
}

// The result list file of the node whose root text is r; "" when it has
// none. The lists of one page's nodes are looked up through one finder.
std::string nodeListFile(LabelListFinder& labelLists, const std::string& r) {
  // The root comes from the request and becomes part of a file path, so one with a ".." component
  // ends here without a file.
  if (r.empty() || !isSafeTaxonomyRoot(r)) return std::string();
  const size_t at = r.find('@');
  const size_t letterAt = at == std::string::npos ? 0 : at + 1;
  const std::string letter = letterAt < r.size() ? r.substr(letterAt, 1) : std::string();
  // A classifier label's list is found as every label's is.
  const bool classifierLabel = r.rfind(std::string(kClassifierFacet) + "@", 0) == 0;
  const std::string file = classifierLabel ? labelLists.find(r)
                                           : std::string(kClassifierLists) + "/" + letter + "/" + r + ".bdb";
  return !file.empty() && fileExists(file.c_str()) && !isDirectory(file.c_str()) ? file : std::string();
}

// The list files of the nodes below the node whose root text is r, by the
// tree's "parent" entries, each node once.
std::vector<std::string> descendantListFiles(const WebDefaults& d, const std::string& r, LabelListFinder& labelLists) {
  const std::string relationPath = std::string(d.dbDir) + d.relationTable;
  const RelationTable table(relationPath.c_str());
  // The top node's name is read from entry 0 next, so an empty table has to return first.
  if (table.length() == 0) return {};
  const std::string topName(cutToGraphemeBudget(table.entry(0)->name(), 255));
  const TaxonomyView view{d, topName};
  const RelationTable parents = RelationTable::selectByType(table, "parent");
  std::vector<std::string> files;
  // Node texts are matched ignoring case, as selectByName matches them.
  const auto before = [](const std::string& a, const std::string& b) {
    return compareTextIgnoringCase(a.c_str(), b.c_str()) < 0;
  };
  // Relations may form a cycle or give a node two parents. A child already in this set is neither
  // looked up nor expanded again, which is what ends the loop below.
  std::set<std::string, decltype(before)> seen(before);
  // The relation table holds whole texts, so a path root gets the top node's name back: "/Cup"
  // under "Top" is searched as "Top/Cup". An explicit stack keeps deep trees off the call stack.
  std::vector<std::string> pending{hasSlash(r) ? topName + r : r};
  while (!pending.empty()) {
    const std::string node = std::move(pending.back());
    pending.pop_back();
    const RelationTable children = RelationTable::selectByName(parents, node.c_str());
    for (int i = 0; i < children.length(); ++i) {
      const std::string child = children.entry(i)->relation;
      if (!seen.insert(child).second) continue;
      std::string file = nodeListFile(labelLists, rootText(view, child));
      if (!file.empty()) files.push_back(std::move(file));
      // The child is expanded whether or not it has a list, since nodes further down may have one.
      pending.push_back(child);
    }
  }
  return files;
}

}  // namespace

void showTaxonomyResults(WebEnv& env, const std::string& r, int64_t page) {
  LabelListFinder labelLists("", "");
  // Both arguments are empty because the paths used here are relative to the working directory,
  // like kClassifierLists.
  const std::string file = nodeListFile(labelLists, r);
  DistTable list;
  if (!file.empty()) {
    list = DistTable(file.c_str(), 1, 1);
  } else if (!r.empty() && isSafeTaxonomyRoot(r)) {
    // A parent node without a list of its own shows the pictures of the
    // nodes below it; the page names the node either way.
    list = joinResultLists(descendantListFiles(env.defaults, r, labelLists));
  }
  if (!r.empty() && isSafeTaxonomyRoot(r)) setDisplayName(r);
  // H is the number of items on a page: with H = 20, page 3 starts at (3 - 1) * 20 = 40. The limit
  // is tested by dividing INT_MAX by H, because multiplying first could overflow for a huge page
  // number.
  const int64_t h = std::max(requestParams.H, 0);
  // 64-bit, and held to the int range: any page past the list is empty.
  const int64_t start = page < 1 ? 0 : (h > 0 && page - 1 > INT_MAX / h) ? INT_MAX : std::min<int64_t>((page - 1) * h, INT_MAX);
  requestParams.S = static_cast<int>(start);
  const DistTable shown = resultPage(list, static_cast<int>(start), static_cast<int>(h));
  // Only a list that has items gets this message. An empty one goes on to printResultsPage, which
  // is handed the empty list.
  if (h > 0 && start >= list.length() && list.length() > 0) {
    // The category has pictures: a page past them says so rather than
    // that the category holds none.
    std::cout << "Page " << page << " is past the end of category " << htmlEscape(requestParams.TEXT) << " ("
              << list.length() << " images)";
    std::cout.flush();
    return;
  }
  const std::string iconPath = std::string(env.defaults.dbDir) + env.defaults.iconsTable;
  // Icon records are read for the items of this page only, while printResultsPage gets the whole
  // list and its length for the total.
  const IconTable icons = shown.length() > 0 ? loadTableByIds<IconTable>(shown, iconPath.c_str()) : IconTable();
  printResultsPage(icons, list, env, list.length());
  std::cout.flush();
}

namespace {

// The pictures of every taxonomy related to the root: the first few file
// labels of each, their icon records sought once for all of them.
void printRelatedPictures(const TaxonomyView& view, const RelationTable& related, const std::string& root,
                          std::ostream& out) {
  // Sorted here once; the id lists, the icon tables and the printed fieldsets all follow this
  // order.
  RelationTable sel = RelationTable::selectByName(related, root.c_str());
  sel.sortByRelation();
  if (sel.length() == 0) return;
  const LabelTable files(kFileLabels, 1, 1);
  std::vector<std::vector<int>> idsOf;
  std::vector<int> all;
  for (int i = 0; i < sel.length(); ++i) {
    const std::unique_ptr<LabelTable> picked =
        selectByPrefix(sel.entry(i)->relation, files, view.defaults.nodeItemLimit);
    std::vector<int> ids;
    // A null result from selectByPrefix counts as no labels, and the relation still gets an empty
    // entry in idsOf, which keeps the positions aligned.
    for (int j = 0; picked && j < picked->length(); ++j) ids.push_back(picked->tupleAt(j)->id);
    std::sort(ids.begin(), ids.end());
    all.insert(all.end(), ids.begin(), ids.end());
    idsOf.push_back(std::move(ids));
  }
  // Two related taxonomies can hold the same item. Sorting and removing repeats asks for each icon
  // record once: {3, 7} and {7, 9} are sought as 3, 7, 9.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  IdTable wanted(static_cast<int>(all.size()), 1, 1);
  for (size_t i = 0; i < all.size(); ++i) wanted.setIdAt(static_cast<int>(i), all[i]);
  const std::string iconPath = std::string(view.defaults.dbDir) + view.defaults.iconsTable;
  const IconTable found = all.empty() ? IconTable() : loadTableByIds<IconTable>(wanted, iconPath.c_str());
  // The map points into found, so found must stay alive and unchanged until the records are copied
  // below.
  std::map<int, const IconTuple*> byId;
  for (int i = 0; i < found.length(); ++i) byId.emplace(found.tupleAt(i)->id, found.tupleAt(i));

  std::vector<IconTable> icons;
  // Hands the records back out per relation. Ids without an icon record are dropped, but a table
  // is pushed even when it is empty, because printRelatedImages pairs icons[i] with sel.entry(i).
  for (const std::vector<int>& ids : idsOf) {
    std::vector<const IconTuple*> kept;
    for (const int id : ids) {
      const auto it = byId.find(id);
      if (it != byId.end()) kept.push_back(it->second);
    }
    IconTable table;
    // The rows must exist before tupleAt can be assigned through.
    if (!kept.empty()) table.resize(static_cast<int>(kept.size()), 0);
    for (size_t j = 0; j < kept.size(); ++j) *table.tupleAt(static_cast<int>(j)) = *kept[j];
    icons.push_back(std::move(table));
  }
  printRelatedImages(view, icons, sel, out);
}

}  // namespace

// Compares whole components, split at both kinds of slash: "a/../b" and "a\.." are refused, while
// "a..b" passes. An empty root passes too, so callers test for that separately.
bool isSafeTaxonomyRoot(const std::string& root) {
  size_t start = 0;
  while (start <= root.size()) {
    const size_t end = root.find_first_of("/\\", start);
    const std::string part = root.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

TaxonomyRequest TaxonomyRequest::fromRequest() {
  TaxonomyRequest r;
  // Clamped before narrowing, so that 4294967297 becomes INT_MAX and gets the default answer
  // instead of wrapping round to action 1.
  r.action = static_cast<int>(std::clamp<int64_t>(requestNumber("action"), INT_MIN, INT_MAX));
  // Only the upper end is held. A negative level stays negative, and actions 2 and 3 then write
  // nothing.
  r.level = std::min(requestNumber("level"), kMaxTaxonomyLevel);
  r.root = getRequestValue("root");
  // A refused root is treated like a missing one, so the actions that need a node write no rows
  // for it.
  if (!isSafeTaxonomyRoot(r.root)) r.root.clear();
  r.page = requestNumber("page");
  return r;
}

// Writes nothing when no entry names the node; printTaxonomySubtree relies on that and takes an
// empty output to mean that the node has no related taxonomies.
void printRelatedTaxonomies(const RelationTable& related, const TaxonomyView& view, const std::string& node,
                            int64_t level, std::ostream& out) {
  for (int i = 0; i < related.length(); ++i) {
    const RelationTuple* e = related.entry(i);
    if (compareTextIgnoringCase(e->name(), node.c_str()) != 0) continue;
    const std::string relation = e->relation;
    std::string root = relation, label = afterFirst(relation, '@');
    // Under the top node "Top", the relation "Top/Mugs" gives the root "/Mugs" for the link and
    // the label "Mugs", one character further on. A relation without a slash is its own root and
    // is labelled by what follows the "@".
    if (hasSlash(relation)) {
      root = cutFront(relation, view.topName.size());
      label = cutFront(relation, view.topName.size() + 1);
    }
    indent(out, level);
    out << "<span class=\"noTree\">&nbsp;</span>" << std::endl;
    out << resultsLink(view.defaults, root, label) << std::endl;
  }
}

// Writes one row per child of the node, sorted by relation, with hidden elements that later clicks
// fill. A negative depthLimit means no limit.
void printTaxonomySubtree(const TaxonomyView& view, const RelationTable& parents, const RelationTable& related,
                          const std::string& node, int64_t level, int64_t depthLimit, std::ostream& out) {
  // Stops the recursion on cyclic relations when no depth limit is set.
  if (level > kMaxTaxonomyLevel) return;
  RelationTable children = RelationTable::selectByName(parents, node.c_str());
  children.sortByRelation();
  const WebDefaults& d = view.defaults;
  for (int i = 0; i < children.length(); ++i) {
    const std::string child = children.entry(i)->relation;
    // Both parts are collected first, because the row's icon depends on whether they hold
    // anything.
    std::ostringstream rel, sub;
    printRelatedTaxonomies(related, view, child, level, rel);
    // Goes one level deeper than is printed, just to learn whether the child has children. With
    // level 1 and depthLimit 2, the call for level 2 fills sub, but 1 + 1 < 2 is false below, so
    // its text is dropped and only the expander remains.
    if (level < depthLimit || depthLimit < 0) printTaxonomySubtree(view, parents, related, child, level + 1, depthLimit, sub);
    const bool hasChildren = !sub.str().empty(), hasRelated = !rel.str().empty();
    // The level is part of the id, so a text that occurs at two depths gets two different element
    // ids.
    const std::string id = idText(child) + std::to_string(level);
    const std::string root = urlArg(rootText(view, child));
    // Rows fetched by a click on this one lie a level deeper, so the link carries the next level.
    const std::string next = std::to_string(level + 1);
    out << "<div id=\"" << attr(id) << "\">" << std::endl;
    indent(out, level);
    if (!hasChildren && !hasRelated) {
      out << "<span class=\"noTree\">&nbsp;</span>";
    } else {
      // The click requests the children into the "sub" element written below and then calls the
      // script's toggle with the same id. The two ids have to match.
      out << "<span id=\"" << attr(id + "icon") << "\" class=\"expandTree\" onclick=\""
          << post(d, "action=2&root=" + root + "&level=" + next, "sub" + id) << " expandCollapseTree('" << jsAttr(id)
          << "');\">&nbsp;</span>";
    }
    out << std::endl;
    out << resultsLink(d, rootText(view, child), labelText(child)) << std::endl;
    out << "</div>" << std::endl;
    // Written for a leaf as well, and left empty unless the depth limit lets the children be sent
    // along.
    out << "<div id=\"" << attr("sub" + id) << "\" style=\"display: none;\">" << std::endl;
    if (hasChildren && (level + 1 < depthLimit || depthLimit < 0)) out << sub.str();
    out << "</div>" << std::endl;
    // The related block has its own "rel" and "subrel" ids, so it opens and loads (action 3) apart
    // from the children.
    if (hasRelated) {
      out << "<div id=\"" << attr("rel" + id) << "\" style=\"display: none;\">" << std::endl;
      indent(out, level + 1);
      out << "<span id=\"" << attr("rel" + id + "icon") << "\" class=\"relExpandTree\" onclick=\""
          << post(d, "action=3&root=" + root + "&level=" + next, "subrel" + id) << " expandCollapseTree('"
          << jsAttr("rel" + id) << "');\">&nbsp;</span>" << std::endl;
      out << "<a href=\"javascript:;\" onclick=\"return; xmlHttpPost('" << jsAttr(url(d)) << "', '"
          << jsAttr(args(d) + "action=4&root=" + root) << "' ,'images');\">Related</a>" << std::endl;
      out << "<div id=\"" << attr("subrel" + id) << "\" style=\"display: none;\">" << std::endl;
      out << "</div>" << std::endl;
      out << "</div>" << std::endl;
    }
  }
}

void printRelatedImages(const TaxonomyView& view, const std::vector<IconTable>& icons, const RelationTable& sel,
                        std::ostream& out) {
  if (sel.length() == 0) return;
  // For a path relation the cut at top keeps the slash and gives the link's root; top + 1 also
  // skips the slash and gives the shown name. "Top/Mugs" yields "/Mugs" and "Mugs".
  const size_t top = view.topName.size();
  out << "<h3>Taxonomies related to " << text(cutFront(sel.entry(0)->name(), top + 1)) << "</h3>" << std::endl;
  for (int i = 0; i < sel.length(); ++i) {
    const std::string relation = sel.entry(i)->relation;
    out << "<fieldset>" << std::endl;
    out << "<legend>" << resultsLink(view.defaults, cutFront(relation, top), cutFront(relation, top + 1))
        << "</legend>" << std::endl;
    // With fewer icon tables than relations, the remaining fieldsets show just their legend.
    if (static_cast<size_t>(i) < icons.size()) {
      for (int j = 0; j < icons[static_cast<size_t>(i)].length(); ++j) {
        out << "<div class=\"itemContainer\">" << std::endl << "<div class=\"imageContainer\">" << std::endl;
        out << "<img src=\"" << attr(view.defaults.docsPath) << "icons/"
            << attr(icons[static_cast<size_t>(i)].tupleAt(j)->iconFile) << "\">" << std::endl;
        out << "</div>" << std::endl << "</div>" << std::endl;
      }
    }
    out << "</fieldset><br />" << std::endl;
  }
}

int showTaxonomyTree(std::ostream& out, WebDefaults& d, const TaxonomyRequest& request, std::string& topName) {
  const std::string relationPath = std::string(d.dbDir) + d.relationTable;
  const RelationTable table(relationPath.c_str());
  d.setTaxonomyRoot(request.root);
  // Has to come before the view, which takes its own copy of the name. With an empty table topName
  // stays as the caller passed it.
  if (table.length() > 0) topName = std::string(cutToGraphemeBudget(table.entry(0)->name(), 255));
  const TaxonomyView view{d, topName};
  const std::string& root = request.root;
  // Links pass a path node without the top node's text (the form that names
  // its result list); the tree is looked up under the whole text.
  const std::string node = hasSlash(root) ? topName + root : root;
  switch (request.action) {
    // Nothing goes into the tree here; showTaxonomyPage sees the returned action and writes the
    // results page itself.
    case 1:
      std::cerr << "start of displaying images" << std::endl << "returnig to skelda" << std::endl;
      break;
    case 2: {
      const RelationTable parents = RelationTable::selectByType(table, "parent");
      const RelationTable related = RelationTable::selectByType(table, "related");
      // An empty root or a negative level gives an empty fragment.
      if (parents.length() > 0 && !root.empty() && request.level >= 0) {
        // A limit one above the level sends exactly one level of rows; each further level comes
        // with its own click.
        printTaxonomySubtree(view, parents, related, node, request.level, request.level + 1, out);
      }
      break;
    }
    case 3: {
      const RelationTable related = RelationTable::selectByType(table, "related");
      if (related.length() > 0 && !root.empty() && request.level >= 0) {
        printRelatedTaxonomies(related, view, node, request.level, out);
      }
      break;
    }
    case 4:
      if (!root.empty()) printRelatedPictures(view, RelationTable::selectByType(table, "related"), node, out);
      break;
    default: {
      const RelationTable parents = RelationTable::selectByType(table, "parent");
      const RelationTable related = RelationTable::selectByType(table, "related");
      // The "images" element is written even when there are no parent entries, since the links of
      // the tree load their results into it.
      out << "<div>" << std::endl << "\t\t<div id=\"taxonomyTree\">" << std::endl;
      if (parents.length() > 0) {
        std::cerr << "calling subtree" << std::endl;
        // The name of the first parent entry serves as the top of the tree, and its children are
        // the rows of level 0.
        printTaxonomySubtree(view, parents, related, parents.entry(0)->name(), 0, 1, out);
      }
      out << "\t\t</div>" << std::endl
          << "\t\t<div id=\"images\">" << std::endl
          << "\t\t</div>" << std::endl
          << "</div>" << std::endl;
      break;
    }
  }
  return request.action;
}

void showTaxonomyPage(const WebEnv& source, std::ostream& out) {
  // The setters below change only this copy, so the caller's environment keeps its own defaults.
  WebEnv env(source);
  WebDefaults& d = env.defaults;
  d.setDocsPath(env.docsPath);
  d.setCgiPath(env.cgiPath);
  d.resetDbDir();
  d.setProgramName(programName.c_str());
  copyBounded(d.relationTable, sizeof d.relationTable, "relations.tdb");
  copyBounded(d.iconsTable, sizeof d.iconsTable, "icon.bdb");
  // Must be set before the tree is written, because the links take these arguments from the
  // defaults. OP=54 brings each click back to this handler.
  d.setLinkArgs(sessionQueryString() + "&LIST=" + std::to_string(requestParams.LIST) +
                "&HIS=" + std::to_string(requestParams.HIS) + "&OP=54");
  const TaxonomyRequest request = TaxonomyRequest::fromRequest();
  // Buffered so that for action 0 assemblePage can run before any of the tree goes out.
  std::ostringstream tree;
  std::string topName;
  const int action = showTaxonomyTree(tree, d, request, topName);
  if (action == 0) {
    assemblePage(env, 0, 0, 1);
    out << tree.str();
  } else if (action == 1) {
    // showTaxonomyResults writes to std::cout directly and not to out, so anything pending in out
    // is flushed first to keep the order.
    out.flush();
    showTaxonomyResults(env, request.root, request.page);
  } else {
    out << tree.str();
  }
  out.flush();
}

void showTaxonomyOperation(OpContext& context) { showTaxonomyPage(context.env, context.page); }

}  // namespace orlix
