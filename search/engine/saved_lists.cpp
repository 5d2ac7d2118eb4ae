#include "search/engine/saved_lists.h"

#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/no_follow_path.h"
#include "search/engine/finish_search.h"
#include "search/engine/list_display.h"
#include "search/engine/list_files.h"
#include "search/engine/list_operations.h"
#include "search/engine/result_aggregation.h"
#include "search/engine/results_page.h"
#include "search/front/console_box.h"
#include "search/front/folder_budget.h"
#include "search/front/page_assembly.h"
#include "search/front/page_buffer.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "tables/dist_table.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"
#include "tables/label_table.h"
#include "tables/table_header.h"

namespace orlix {
namespace {

constexpr const char* kSavedFolder = "saved";
constexpr const char* kFinalizedFolder = "finalized";
constexpr std::string_view kFinalizedEnding = ".tdb";
constexpr std::string_view kSavedEnding = ".bdb";
// The SEL values of the pages that show the save and the finalise form.
constexpr int kSaveFormSel = 4;
constexpr int kFinalizeFormSel = 5;

// The refusal of this request's list name, shown once under the name form
// of the page that follows, so the visitor reads it where he types again.
std::string refusedNameNotice;

std::ostream& printNameForm(std::ostream& out, const WebEnv& env, const char* operation, const char* modeName,
                            const char* caption) {
  const RequestParams& p = requestParams;
  out << "<div class=\"searchBar\">"
      << "<form class=\"searchBar\" method=\"post\" ACTION=\"" << selfLinkAttr(env) << "&LIST=" << p.LIST
      << "&HIS=" << p.HIS << operation << p.SEL << modeName << 1 << "&R=" << linkR << "&T=" << p.T << "\">" << caption
      << "<input type=\"text\" name=\"TEXT\" size=\"36\">&nbsp;"
      << "<input type=\"submit\" value=\"Save\">"
      << "</form></div>";
  if (!refusedNameNotice.empty()) {
    out << refusedNameNotice;
    refusedNameNotice.clear();
  }
  return out;
}

bool isRegular(const std::string& path) {
  FileStatus status;
  return statPath(path.c_str(), &status) && status.kind == FileKind::kRegular;
}

std::string currentListPath(const SearchCatalog& catalog) {
  return listFilePath(catalog.listsDir, requestParams.LIST);
}

std::string failedWrite(const std::string& path) {
  return "<p class=\"fontNOK\">Could not write " + htmlEscape(path) + ".</p>\n";
}

std::string failedRemove(const std::string& path) {
  return "<p class=\"fontNOK\">Could not remove " + htmlEscape(path) + ".</p>\n";
}

// A recall, aggregation or delete whose name finds nothing changes nothing
// and says so, naming the list as it was typed.
std::string noListNamed(const std::string& name) {
  return "<p class=\"fontNOK\">No list named " + htmlEscape(name) + ".</p>\n";
}

constexpr const char* kSavedKind = "saved";
constexpr const char* kFinalizedKind = "finalised";

// A recall or aggregation of a stored list that holds no item changes
// nothing: an empty result would take the place of the visitor's list.
std::string emptyStoredList(const char* kind, const std::string& name) {
  return std::string("<p class=\"fontNOK\">The ") + kind + " list " + htmlEscape(name) +
         " holds no item, so the list is unchanged.</p>\n";
}

// Loads the saved list at path into list; false, with the page told so,
// when it holds no item (or none that can be read).
bool holdsItems(DistTable& list, const std::string& path, const std::string& name) {
  list.loadBinary(path.c_str(), "rb");
  if (list.length() > 0) return true;
  PageBuffer::instance()->holdMessage(emptyStoredList(kSavedKind, name));
  return false;
}

// The stored file a name of a recall, aggregation or delete finds below the
// folder: the name with the kind's ending, as the table's links give it
// (the file's name without that ending), else, for a name typed with the
// ending, as the name-form shows a name ("Run-0/Run-0-125.tdb"), that very
// file. Whatever is there counts (a folder too, which no delete removes);
// "" when nothing is.
std::string storedListPath(const char* folder, const std::string& name, std::string_view ending) {
  const std::string named = std::string(folder) + "/" + name;
  struct stat status;
  const std::string withEnding = named + std::string(ending);
  if (::lstat(withEnding.c_str(), &status) == 0) return withEnding;
  if (name.size() > ending.size() && name.ends_with(ending) && ::lstat(named.c_str(), &status) == 0) return named;
  return std::string();
}

// Removes the stored file the name finds; the notice for the page: that the
// kind's list of that name was deleted, else that no list has the name or
// that the file could not be removed. A delete works on the shared folder,
// not on the request's list, so the page says what it did whatever list the
// request named.
std::string removeStoredList(const char* folder, const char* kind, const std::string& name,
                             std::string_view ending) {
  const std::string path = storedListPath(folder, name, ending);
  if (path.empty()) return noListNamed(name);
  if (!removeNoFollow(path)) return failedRemove(path);
  ConsoleLog << "Removed " << htmlEscape(path) << std::endl;
  return std::string("<p class=\"fontOK\">The ") + kind + " list " + htmlEscape(name) + " was deleted.</p>\n";
}

// A save or finalisation without a current list stores nothing; nor does
// one of a list that holds no item, which no recall would take back.
constexpr const char* kNothingToSave =
    "<p class=\"fontNOK\">There is no result list to save: nothing was saved.</p>\n";
constexpr const char* kNothingToFinalize =
    "<p class=\"fontNOK\">There is no result list to finalise: nothing was finalised.</p>\n";
constexpr const char* kEmptyListNotSaved =
    "<p class=\"fontNOK\">The result list holds no item: nothing was saved.</p>\n";
constexpr const char* kEmptyListNotFinalized =
    "<p class=\"fontNOK\">The result list holds no item: nothing was finalised.</p>\n";

// The refusals of a store that would take its folder past its budget.
constexpr const char* kSavedListsFull =
    "<p class=\"fontNOK\">The catalog's saved lists are full: this list was not saved. Delete saved lists "
    "that are no longer needed, then save it again.</p>\n";
constexpr const char* kFinalizedListsFull =
    "<p class=\"fontNOK\">The catalog's finalised lists are full: this list was not finalised. Delete "
    "finalised lists that are no longer needed, then finalise it again.</p>\n";

// Stores the table at path below folder (its folders made as needed, none
// through a link) unless the folder would then take more than its budget,
// counting the file it replaces out. The notice for the page: "" when
// stored, else the refusal or what could not be written.
std::string storeWithinBudget(const IdTable& table, const std::string& path, TableForm form, const char* folder,
                              int64_t budget, const char* full) {
  const auto used = [&] {
    struct stat replaced;
    const bool replaces = ::lstat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    return folderDiskBytes(folder, kMaxListNameParts) - (replaces ? diskBytesOf(replaced) : 0);
  };
  if (used() >= budget) return full;
  // The folders made for a list not kept go again, from the deepest, as far
  // as they are empty: they count against the budget too.
  const auto removeEmptyFolders = [&] {
    const size_t top = std::strlen(folder);
    for (std::string at = path.substr(0, path.rfind('/')); at.size() > top && ::rmdir(at.c_str()) == 0;) {
      at.resize(at.rfind('/'));
    }
  };
  if (!makeFoldersNoFollow(path.substr(0, path.rfind('/')))) {
    removeEmptyFolders();
    return failedWrite(path);
  }
  bool refused = false;
  // The written file lies in the folder already and counts.
  const bool written = writeTableReplacing(table, path, form, [&](int64_t) {
    refused = used() > budget;
    return !refused;
  });
  if (written) return std::string();
  removeEmptyFolders();
  return refused ? full : failedWrite(path);
}

// A table of stored lists: every file below folder whose name ends in
// "." + extension, shown without the folder and cut at that ending.
void showStoredLists(WebEnv& env, std::ostream& out, const std::string& notice, const char* folder,
                     const char* extension, const char* operation) {
  assemblePage(env, 0, 0, 1);
  out << notice;
  // At most 650 pixels, narrower on a phone; a long name wraps inside its
  // cell rather than widening the page.
  out << "<center><table border=\"1\" style=\"width:100%;max-width:650px\" cellpadding=\"4\" cellspacing=\"4\">"
      << "<th colspan=\"3\">Operation</th><th>Name</th><tr>" << std::endl;
  const std::string ending = std::string(".") + extension;
  std::ostringstream found;
  listFolderFiles(folder, ending.c_str(), found, 0, kMaxListNameParts);
  const size_t prefix = std::string(folder).size() + 1;
  std::istringstream lines(found.str());
  static constexpr std::pair<int, const char*> kActions[] = {{2, "Recall"}, {3, "Aggregate"}, {4, "Delete"}};
  for (std::string line; std::getline(lines, line);) {
    // The shown name is the file's without its ending, which Recall and
    // Delete add again: only files that end in it exactly (the scan folds
    // case), and only the last one comes off (".tdb" may stand inside).
    if (line.size() <= prefix + ending.size() || !line.ends_with(ending)) continue;
    std::string name = line.substr(prefix, line.size() - prefix - ending.size());
    if (name.empty() || name.back() == '/') continue;
    for (const auto& [code, label] : kActions) {
      out << "<td align=\"center\"><A HREF=\"" << selfLinkAttr(env) << "&LIST=" << requestParams.LIST
          << "&HIS=" << requestParams.HIS << operation << code << "&TEXT=" << urlArg(name) << "\">" << label
          << "</a></td>";
    }
    out << "<td align=\"center\" style=\"overflow-wrap:anywhere\">" << text(name) << "</td>" << "<tr>" << std::endl;
  }
  out << "</table>" << std::endl;
}

// Makes the list the new current list (a new number, S 0) and shows it.
void storeAndShow(const SearchCatalog& catalog, DistTable& list, WebEnv& env) {
  const int number = claimNewList(catalog, env);
  setRememberedInt("S", requestParams.S, 0);
  if (number < 0 || !writeResultList(list, catalog.listsDir, number)) {
    ConsoleLog << "WARNING: could not store the result list" << std::endl;
  }
  readResultIcons(catalog, env, list, 0, -1);
}

// A refused name writes nothing: the page shows the current list again with
// the name form (SEL 4 save, 5 finalise) and, under it, what a name may hold.
// The request's text field is cut to its size when read; a longer name as
// typed is refused rather than stored cut.
std::string typedListName(const std::string& name) {
  const std::string typed = cleanQueryText(getRequestValue("TEXT"), std::string::npos);
  return typed.size() > name.size() && typed.starts_with(name) ? typed : name;
}

void refuseName(WebEnv& env, std::ostream& out, int formSel, ListNameForm form) {
  requestParams.SEL = formSel;
  refusedNameNotice = refusedListNameMessage(form);
  const std::string current = listFilePath(catalogR.listsDir, requestParams.LIST);
  FileStatus status;
  if (statPath(current.c_str(), &status) && status.kind == FileKind::kRegular &&
      status.size > static_cast<int64_t>(TableHeader::kRecordSize)) {
    displayResultList(env, catalogR, out);
  } else {
    // No list to show: the furniture and the form alone.
    assemblePage(env, 0, 0, 1);
    if (formSel == kSaveFormSel) {
      printSaveListForm(out, env);
    } else {
      printFinalizeForm(out, env);
    }
  }
  refusedNameNotice.clear();
}

}  // namespace

std::ostream& printSaveListForm(std::ostream& out, const WebEnv& env) {
  return printNameForm(out, env, "&OP=32&X=1&SEL=", "&LM=", "&nbsp;&nbsp;Name:&nbsp;");
}

std::ostream& printFinalizeForm(std::ostream& out, const WebEnv& env) {
  return printNameForm(out, env, "&OP=43&X=1&SEL=", "&QM=",
                       "&nbsp;&nbsp;Name&nbsp;(e.g.,&nbsp;\"Run-0/Run-0-125.tdb\"):&nbsp;&nbsp;");
}

void showSavedLists(WebEnv& env, std::ostream& out, const std::string& notice) {
  showStoredLists(env, out, notice, kSavedFolder, "bdb", "&OP=32&LM=");
}

void showFinalizedLists(WebEnv& env, std::ostream& out, const std::string& notice) {
  showStoredLists(env, out, notice, kFinalizedFolder, "tdb", "&OP=43&QM=");
}

std::string runNameOf(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  name.erase(std::min(name.find('.'), name.size()));
  return name;
}

void saveResultList(const SearchCatalog& catalogT, const std::string& name, WebEnv& env, std::ostream& out) {
  const int mode = requestParams.LM;
  if (mode < 1 || mode > 4) {
    displayResultList(env, catalogR, out);
    return;
  }
  // A new list is saved straight into "saved/"; the table's links may name
  // one that was put in a folder below it.
  const ListNameForm form = mode == 1 ? ListNameForm::kPlain : ListNameForm::kFolders;
  if (!isListName(typedListName(name), form)) {
    refuseName(env, out, kSaveFormSel, form);
    return;
  }
  // A recall or aggregation finds the list as a delete does; one whose name
  // finds none changes nothing and says so.
  const std::string path = mode == 1 ? std::string(kSavedFolder) + "/" + name + std::string(kSavedEnding)
                                     : storedListPath(kSavedFolder, name, kSavedEnding);
  const std::string current = currentListPath(catalogT);
  if ((mode == 2 || mode == 3) && !isRegular(path)) PageBuffer::instance()->holdMessage(noListNamed(name));
  switch (mode) {
    case 1: {
      if (!isRegular(current)) {
        showSavedLists(env, out, kNothingToSave);
        return;
      }
      DistTable list;
      list.loadBinary(current.c_str(), "rb");
      if (list.length() == 0) {
        showSavedLists(env, out, kEmptyListNotSaved);
        return;
      }
      const std::string notice = storeWithinBudget(list, path, TableForm::kBinary, kSavedFolder,
                                                   programFolderBudgets().savedBytes, kSavedListsFull);
      if (notice.empty()) ConsoleLog << "Saved " << htmlEscape(path) << std::endl;
      showSavedLists(env, out, notice);
      return;
    }
    case 2: {
      // A missing or empty saved list changes nothing: the session keeps
      // its list and page, and the page says why.
      DistTable saved;
      if (!isRegular(path) || !holdsItems(saved, path, name)) {
        // A number whose list file is gone names nothing worth keeping: a
        // link that carried it on could later name another visitor's list.
        FileStatus status;
        if (!statPath(current.c_str(), &status) || status.kind != FileKind::kRegular || status.size == 0) {
          setRememberedInt("LIST", requestParams.LIST, 0);
        }
        displayResultList(env, catalogR, out);
        return;
      }
      const int number = claimNewList(catalogT, env);
      setRememberedInt("S", requestParams.S, 0);
      const std::string target = listFilePath(catalogT.listsDir, requestParams.LIST);
      // The copy is written, or the claimed file removed, in the lists
      // folder reached without following a link.
      const bool copied = number >= 0 && writeResultList(saved, catalogT.listsDir, number);
      if (number >= 0 && !copied) dropClaimedList(catalogT.listsDir, number);
      if (copied) ConsoleLog << "Recalled " << htmlEscape(path) << " to " << htmlEscape(target) << std::endl;
      displayResultList(env, catalogR, out);
      return;
    }
    case 3: {
      DistTable list;
      if (!isRegular(path) || !holdsItems(list, path, name)) {
        displayResultList(env, catalogR, out);
        return;
      }
      ConsoleLog << "Recalled and aggregating " << htmlEscape(path) << std::endl;
      aggregateResults(list, aggregationRequestFor(catalogT), ConsoleLog);
      storeAndShow(catalogT, list, env);
      return;
    }
    default: {
      showSavedLists(env, out, removeStoredList(kSavedFolder, kSavedKind, name, kSavedEnding));
      return;
    }
  }
}

void finalizeResults(WebEnv& env, const std::string& name, const SearchCatalog& catalogT, std::ostream& out) {
  const int mode = requestParams.QM;
  if (mode < 1 || mode > 4) {
    displayResultList(env, catalogR, out);
    return;
  }
  // A finalised list is stored as "<stem>.tdb", the form its table lists and
  // Recall and Delete find; a name typed with the ending keeps it once.
  const bool finalising = mode == 1;
  const std::string stem =
      finalising && name.ends_with(kFinalizedEnding) ? name.substr(0, name.size() - kFinalizedEnding.size()) : name;
  if (!isListName(typedListName(stem))) {
    refuseName(env, out, kFinalizeFormSel, ListNameForm::kFolders);
    return;
  }
  const std::string current = currentListPath(catalogT);
  if (finalising) {
    const std::string path = std::string(kFinalizedFolder) + "/" + stem + std::string(kFinalizedEnding);
    if (!isRegular(current)) {
      showFinalizedLists(env, out, kNothingToFinalize);
      return;
    }
    DistTable list;
    list.loadBinary(current.c_str(), "rb");
    if (list.length() == 0) {
      showFinalizedLists(env, out, kEmptyListNotFinalized);
      return;
    }
    const LabelTable labelled = fromDistTableInverted(list, runNameOf(path).c_str());
    const std::string notice = storeWithinBudget(labelled, path, TableForm::kText, kFinalizedFolder,
                                                 programFolderBudgets().finalizedBytes, kFinalizedListsFull);
    if (notice.empty()) ConsoleLog << "Finalized " << htmlEscape(path) << std::endl;
    showFinalizedLists(env, out, notice);
    printConsole(out);
    return;
  }
  if (mode == 2 || mode == 3) {
    // Found by its name as the table's links or the name-form give it.
    const std::string path = storedListPath(kFinalizedFolder, name, kFinalizedEnding);
    if (!isRegular(path)) {
      PageBuffer::instance()->holdMessage(noListNamed(name));
      displayResultList(env, catalogR, out);
      return;
    }
    LabelTable labels;
    labels.load(path.c_str(), 1, 0);
    DistTable list = toDistTable(labels, true);
    if (list.length() == 0) {
      PageBuffer::instance()->holdMessage(emptyStoredList(kFinalizedKind, name));
      displayResultList(env, catalogR, out);
      return;
    }
    ConsoleLog << (mode == 2 ? "Recalled " : "Recalled and aggregating ") << htmlEscape(path) << std::endl;
    if (mode == 3) aggregateResults(list, aggregationRequestFor(catalogT), ConsoleLog);
    storeAndShow(catalogT, list, env);
    return;
  }
  showFinalizedLists(env, out, removeStoredList(kFinalizedFolder, kFinalizedKind, name, kFinalizedEnding));
  displayResultList(env, catalogR, out);
}

}  // namespace orlix
