// Numbers of new result lists and history entries, and the history line: the
// row of links in the page header that leads back to earlier results of the
// visitor and shows how they were combined ("... AND ...", "... OR ...").
// Each history entry keeps its whole line in a file of the history folder.
// Numbers are drawn from the kernel's generator and claimed by creating their
// file exclusively, so two requests never share a list or history file. A
// file that no request has used for longer than a session keeps its list and
// history entry (kSessionListLifetime, plus an hour) is out of every live
// session's reach: a draw that meets one takes it over, and each draw first
// removes the stale files among a few numbers, so long use cannot fill the
// folders. A history file keeps its links without a session id, under a
// mark of the session that made it; only that session is shown the entry.
// A result list keeps the same mark beside it, and is shown only to that
// session too.
// Functions on caller-owned records; single-threaded per record.
#pragma once

#include <string>
#include <string_view>

#include "search/front/web_env.h"

namespace orlix {

// Drawn numbers run from kFirstDrawnNumber to kFirstDrawnNumber + range - 1;
// 0 and 1 never name a drawn list or history entry.
constexpr int kFirstDrawnNumber = 2;
constexpr int kListNumberRange = 250000;
constexpr int kHistoryNumberRange = 50000;

// The list number of a session that has made no list yet. No draw hands it
// out, so a new visitor never meets a list another session stored.
constexpr int kNoListNumber = 0;

// Whether a list number can name a stored list: only drawn numbers do,
// whatever files the lists folder holds under other numbers.
constexpr bool isDrawnListNumber(int number) {
  return number >= kFirstDrawnNumber && number - kFirstDrawnNumber < kListNumberRange;
}

// Draws the number of a new result list and claims it by creating the empty
// file listsDir + number + ".bdb" (a new draw when that file exists and is
// in use). Stores the number and returns it; -1, with `number` unchanged,
// when no file could be claimed (a missing or unwritable folder, every
// number in use): the caller must not store its list then, and the page
// says so (kUnstoredListMessage).
int newListNumber(int& number, const std::string& listsDir = "lists/");

// The page's sentence for a result that could not be stored.
inline constexpr const char* kUnstoredListMessage =
    "<p class=\"fontNOK\">This result could not be stored, so it cannot be paged, edited, combined or added to "
    "the cart. Please try again later.</p>\n";

// The page's sentence for a result whose history entry could not be kept.
inline constexpr const char* kUnkeptHistoryMessage =
    "<p class=\"fontNOK\">This result could not be added to the history, so the history will not lead back to "
    "it. Please try again later.</p>\n";

// Holds kUnstoredListMessage for the page, once however many lists of the
// request could not be stored.
void holdUnstoredListMessage();

// Marks the list file of the number in use, so that it is kept while the
// session that names it lives.
void markListInUse(const std::string& listsDir, int number);

// A result list is shown only in the session that made it: beside its file
// ("<number>.bdb") the lists folder keeps "<number>.owner", holding the
// mark of that session (historyOwnerMark, the mark a history entry keeps).
// The list's own file stays a plain table, so that what is saved or
// finalised from it is the same table. A list file without its mark (one
// stored before lists were marked, or one whose mark was lost) is no
// session's: it is refused to every session, as a list that could be
// another visitor's must be.
std::string listOwnerPath(const std::string& listsDir, int number);

// Writes the current session's mark for the list of the number (replacing
// any mark there). False when it could not be written.
bool markListOwner(const std::string& listsDir, int number);

// Removes the mark of the list of the number: done before its file goes,
// so that a mark never outlives its list.
void removeListOwner(const std::string& listsDir, int number);

// Whether the list of the number was made by the current session.
bool isListOfThisSession(const std::string& listsDir, int number);

// The page's sentence for a LIST that names no list of this session: the
// number, or the text the request gave, escaped.
std::string otherSessionListMessage(int number);
std::string otherSessionListMessage(std::string_view named);

// How a request uses the list its LIST names, from least to most: what a
// LIST that is refused, or no longer kept, does to it.
enum class ListUse {
  // Answers anew and never reads the list (a search that does not join
  // it, a form, a facet page): a list no longer kept goes unmentioned, and
  // the request goes on with no list. Another session's list is refused
  // and named all the same.
  kNone,
  // Reads or shows it beside its own answer (an item page's arrows back
  // through it, the cart's view of the list while the cart is empty): runs
  // without it when it is refused, and the page says why.
  kBeside,
  // Joins it because the session keeps a combination, not because the
  // request asked for one (a search typed on a page whose Combination box
  // was set before): a list no longer kept goes unmentioned and the search
  // runs on its own, as with kNone; another session's list is refused as
  // with kWorksOn.
  kJoinsIfKept,
  // Shows, pages, edits, saves, finalises, exports or joins it: runs not
  // at all when it is refused.
  kWorksOn,
  // Works on it as a page or an edit of the list itself, whose TEXT is the
  // list's query: a list no longer kept offers that search again.
  kPageOfList,
};

// Whether a request that uses its list so is run at all when its LIST was
// refused.
constexpr bool runsWithoutRefusedList(ListUse use) { return use < ListUse::kJoinsIfKept; }
// Whether a list no longer kept is refused and named to such a request,
// rather than taken as not given.
constexpr bool isToldOfUnkeptList(ListUse use) { return use != ListUse::kNone && use != ListUse::kJoinsIfKept; }

// The page's sentence for a LIST that names a list the session no longer
// keeps (named as the request gave it, escaped); for a request that is a
// page of the list (ListUse::kPageOfList) with a query (TEXT), with a link
// that runs that query again beside `list`, the list the request goes on
// with.
std::string unkeptListMessage(const WebEnv& env, std::string_view named, int list, ListUse use);

// Keeps the request's LIST to a list of the current session: when it names
// a list file that another session made (or one without a mark), nothing of
// that list is used: the page says so (otherSessionListMessage), and LIST
// goes back to `remembered`, the session's list before the request, while
// that one is the session's own and still kept, else to kNoListNumber, for
// the request and in the session. A list the session no longer keeps is
// refused the same way, and the page says that (unkeptListMessage): one the
// session forgot (its pause outlasted the lists' lifetime, or a trim took
// its files), a drawn number whose file is gone, or, in a session made anew
// because the file of the session the request named is gone, a list that
// session made. A LIST the request gave that was not taken is refused too,
// naming what was given, while the session's own list would stand in for
// it: a text that is no plain number ("+5", "5.0", " 5", "-1", "abc", one
// past the largest int), or a LIST given twice that names another list the
// second time. Of several refused, the page names one refused for itself
// (another's, no longer kept, no plain number) first, in the request's
// order (body before query string) but another session's before one no
// longer kept, then the list the request would go on
// with, then a second LIST refused only for differing from it. A new
// session, or one that forgot its lists, takes no LIST and has none to put
// in its place. No LIST, an empty one, or a number that can name no list,
// goes on with the session's list. A request that reads nothing of the
// list it names (`use` ListUse::kNone, or kJoinsIfKept) is neither refused a
// list no longer kept nor told of it: such a LIST counts as not given, and unless the
// request also names the list it would go on with, it goes on with
// kNoListNumber rather than the session's list. Returns the LIST kept.
int keepListOfThisSession(const WebEnv& env, const std::string& listsDir, int remembered, ListUse use);
// Whether the last keepListOfThisSession refused the request's LIST: an
// operation that would read, write, export, tag, show or join the
// request's list then does nothing, lest it work on a list the request did
// not name.
bool requestListRefused();
// Whether the list of the number is the one the request goes on with in
// place of a LIST that was refused: a page that would show it shows no
// list, lest it read as the list the request named. A list the request
// made since (a recall, the cart) is shown.
bool standsInForRefusedList(int number);

// Draws and claims a history number the same way (an empty history file);
// env.historyNumber takes it, or 0 (no entry) when nothing could be claimed.
int newHistoryNumber(WebEnv& env, const std::string& folder = "history/");

// Adds a history entry for a new result: draws its number into
// env.historyNumber, makes the new line (the link alone, or with COMB above 1
// and an earlier line: that line, " AND " (COMB 2) or " OR " (COMB 3, 4) and
// the link), keeps it in env.historyLine, fills {HISTORY} of the page buffer
// and writes the line to the entry's file, its links without the session id and
// the owner's mark on a second line. href and label are plain text
// (the link's address and shown text) and are escaped here. A line that
// would pass 4095 characters loses its oldest links; an earlier line that is
// not made of links is not carried on. The entry is kept only while the
// history folder has room for it (takeFolderRoom). Returns the number, 0
// when the folder had no room or no history file could be made or written
// (the page then says so, kUnkeptHistoryMessage).
int addHistoryLink(WebEnv& env, const char* href, const char* folder, const char* label);

// Reads the first line (at most 4095 characters) of the history file of
// env.historyNumber into env.historyLine, every link with the current
// session's id, and marks the file in use; a missing file, or one another
// session made, changes nothing. A line not in the form addHistoryLink
// writes is shown as escaped text.
WebEnv& loadHistoryLine(WebEnv& env, const char* folder);

// The mark of the session that made a history entry (on the second line of
// its file) or a result list (in the list's mark file): a digest of the
// session id, from which the id cannot be had back.
std::string historyOwnerMark(const std::string& sessionId);

// Whether a stored mark is the current session's: the one check a history
// entry and a result list are shown by.
bool isMarkOfThisSession(std::string_view mark);

// The history line rebuilt from its links with every address and label
// escaped again; a text that is not a history line comes back escaped.
std::string sanitizeHistoryLine(std::string_view line);

// The first entry whose number equals `number`, else the first entry.
CompiledListEntry& findCompiledEntry(CompiledList& list, int number);

}  // namespace orlix
