// Lists kept beyond the numbered result lists: saved lists (the current list
// under a visitor's name in "saved/", binary) and finalised lists (labelled
// with a run name in "finalized/", text), each recalled, aggregated with the
// current list or deleted through its table of stored lists; and the
// save-list and finalise forms that a results page shows in place of the
// list-edit form (SEL 4 and 5). Names come from TEXT and are refused unless
// they are plain relative names (list_files.h): a refused name writes
// nothing, and the page shows the current list again with the name form and
// one sentence on what a name may hold under it. Both folders are shared by
// every session of the catalog; a stored file is replaced whole, never
// written in place. Single-threaded; once per request.
#pragma once

#include <ostream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"

namespace orlix {

std::ostream& printSaveListForm(std::ostream& out, const WebEnv& env);
std::ostream& printFinalizeForm(std::ostream& out, const WebEnv& env);

// The pages of stored lists: the page furniture, then a table with Recall,
// Aggregate and Delete links per stored file, in the folder walk's order.
// `notice` (markup, may be empty) goes between the furniture and the table.
void showSavedLists(WebEnv& env, std::ostream& out, const std::string& notice = std::string());
void showFinalizedLists(WebEnv& env, std::ostream& out, const std::string& notice = std::string());

// Recall, aggregate and delete find a stored list by its name as the
// table's links give it (without the kind's ending) or, when no file has
// that name, as typed with the ending ("Run-1/Run-1-a.tdb", the form the
// finalise form shows). A name that finds no list changes nothing and the
// page says "No list named <name>."; a delete that fails says "Could not
// remove <path>.", one that succeeds "The saved (finalised) list <name> was
// deleted.". A save or finalisation of a current list that holds no item
// stores nothing and says so.
//
// OP 32 by LM: 1 save the current list as "saved/<text>.bdb", 2 recall,
// 3 aggregate with the current list, 4 delete; 0 and 5 show the current list.
void saveResultList(const SearchCatalog& catalogT, const std::string& text, WebEnv& env, std::ostream& out);

// OP 43 by QM: 1 finalise the current list as "finalized/<text>.tdb" (a
// text label table, the run name as label, 1 - distance as score; a text
// that ends in ".tdb" keeps that ending once), 2 recall, 3 aggregate,
// 4 delete; 0 and 5 show the current list.
void finalizeResults(WebEnv& env, const std::string& text, const SearchCatalog& catalogT, std::ostream& out);

// The run name of a finalised path: its file part cut at the first ".".
std::string runNameOf(const std::string& path);

}  // namespace orlix
