// The files behind the visitor's kept lists: the names a visitor may give a
// saved or finalised list, the claim of a new numbered result list for the
// request, and the replacing write that puts a table file in place whole (a
// new file beside the target, renamed over it) and says when it failed.
// Functions over the request's globals and the file system; single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"
#include "search/front/web_env.h"
#include "tables/id_table.h"

namespace orlix {

// The names a visitor may give a list. kFolders: a name below "saved/" or
// "finalized/", components of [A-Za-z0-9._-] joined by single "/", none of
// them "." or "..", no leading "/"; anything else could name a file outside
// those folders. kPlain: one such component, no "/" (a new saved list goes
// straight into "saved/", which has no folders of its own). A kFolders
// name holds at most kMaxListNameParts components: the tables of stored
// lists look no deeper, and a list they cannot show could never be
// recalled or deleted.
// A name is at most kMaxListNameLength characters, what the request's text
// field holds, so a name is never stored cut.
enum class ListNameForm { kPlain, kFolders };
constexpr int kMaxListNameParts = 5;
constexpr size_t kMaxListNameLength = RequestParams::kTextSize;
bool isListName(std::string_view name, ListNameForm form = ListNameForm::kFolders);

// The one sentence (a fontNOK paragraph) that refuses a name of the form:
// which characters a list name may hold and how many.
std::string refusedListNameMessage(ListNameForm form);

enum class TableForm { kBinary, kText };

// Writes the table to a new file beside path and renames it over path, so
// a reader sees the old file or the new one whole. Every write, the flush
// and the close are checked; on failure the new file is removed, the old one
// stays and false is returned. The path's folders are opened without
// following a link (no_follow_path.h): a folder replaced by a link is
// refused. With `admit`, the written file's disk size is put to it before
// the file takes its place, and false keeps the old one.
bool writeTableReplacing(const IdTable& table, const std::string& path, TableForm form,
                         const std::function<bool(int64_t diskBytes)>& admit = {});

// Writes a request's new result list (a table in binary form) under its
// claimed number in the lists folder, while that folder has room for it
// (takeFolderRoom): a list that finds none is not stored and the page says
// so (kUnstoredListMessage). False when the list was not stored, and then
// dropClaimedList(listsDir, number).
bool writeResultList(const IdTable& table, const std::string& listsDir, int number);

// A claimed list number whose list is not kept: its mark and file go, and the
// request's LIST, when it is that number, goes back to the list the request
// had before the claim while that list's file is there, else to 0 (no
// list), in the session too, so that no link or later page names a number
// another visitor's list may draw.
void dropClaimedList(const std::string& listsDir, int number);

// Draws and claims a new result list number (newListNumber in the lists
// folder of the catalog) and marks it the current session's
// (markListOwner): it becomes env.listNumber and LIST, and the session's
// LIST is saved at once. The claimed file is empty until the caller writes
// the list. -1 when no number could be claimed or marked (LIST stays; the
// page says the result could not be stored).
int claimNewList(const SearchCatalog& catalog, WebEnv& env);

// Sets a remembered request value for the rest of the request and stores it
// in the session, saved at once.
void setRememberedInt(const std::string& name, int& field, int value);

}  // namespace orlix
