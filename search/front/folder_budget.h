// The disk that the search program's growing folders may take. Every search
// stores its whole ranking in the lists folder (a find-similar result is 8
// bytes an item of the catalog) and a history entry in the history folder,
// and every request without a session id leaves a session file; on a busy
// catalog the age rule of result_lists.h alone lets them fill a disk within
// hours. So once in a while (at most every kBudgetCheckSeconds, one request
// at a time, through a marker file in the first of the lists, session and
// history folders that is there, so that no folder's trim hangs on another)
// a request, once its answer has gone out, adds up what each folder takes
// on disk from one listing (one status read a file, no file opened), and a
// folder past its budget loses entries until it takes three quarters of it
// (the quarter left is room for the growth until the next check). What the
// session folder's entries changed in the last check interval take is first
// taken off its budget, so that a flood, at any rate, finds it within budget
// at the next check. A check removes a bounded number of files a folder,
// sessions first, and one that stops there leaves the next check due at
// once. A request makes a new session, history entry or list only while the
// room the last check left that folder lasts (takeFolderRoom): a flood
// faster than the checks can remove what it makes then gets sessions,
// history entries and lists that are not kept, and the page says so. A
// folder whose room ran out is trimmed as one past its budget is. The budget
// wins over every age rule, in this order:
// - a session folder loses first the sessions that no request came back
//   to (told by the file's permissions, kSessionUsedOnceMode), whatever
//   their age: a flood of requests without a session id (a
//   crawler, a hostile visitor) leaves nothing else; then the sessions idle
//   longest; then, when sessions that came back still take more, those
//   used in the last kLiveSessionAge: first those that came back once only
//   (a flood that follows each new session's link once), then the others,
//   each least recently used first;
// - a lists or history folder loses first the entries that no session used
//   in the last kLiveSessionAge names (LIST, HIS, and the links of its
//   history line), oldest first; then those such sessions name, the
//   session used longest ago first. A session whose entry went forgets it
//   when it comes back (sessionMayNameTrimmedFiles).
// Never removed:
// - a session file that a request holds, and what its session names;
// - a file changed since the oldest running request began (a running
//   request holds its session file locked, which was touched when it
//   began), or in the last few seconds (kRecentFileSeconds).
// A list goes with the files beside it that carry its number. Functions on
// caller-owned data; safe across processes (a file is removed only while
// locked and still unchanged since the moment the sweep chose).
// A folder counts as du counts it: its own blocks (the records of its
// entries' names, which grow with them and never shrink) and everything
// below it. Its own blocks come off its budget, and the trim brings what it
// holds to three quarters of the rest.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace orlix {

// A small disk keeps its catalog and survives a busy day with these: the
// lists folder holds some thousand rankings, the history and session
// folders some ten thousand entries each.
constexpr int64_t kListsFolderBudget = int64_t{1} << 30;
constexpr int64_t kHistoryFolderBudget = int64_t{64} << 20;
constexpr int64_t kSessionFolderBudget = int64_t{64} << 20;
// Saved and finalised lists are what visitors keep on purpose: never
// trimmed, but a store that would take either folder past its budget is
// refused with a sentence saying the catalog's lists of that kind are full.
// Some hundred lists of a large catalog each.
constexpr int64_t kSavedFolderBudget = int64_t{256} << 20;
constexpr int64_t kFinalizedFolderBudget = int64_t{256} << 20;
// Visitors' tags are kept on purpose too: what they take (the tag lists'
// folder on disk, and a line in an item's label file for each tag it was
// given and in the catalog's label list for each tag) stays within this;
// a tag that would pass it is refused with a sentence saying the catalog's
// tags are full, while removing a tag always works. Some ten thousand tags,
// each given to some hundred items.
constexpr int64_t kTagsBudget = int64_t{256} << 20;
// A session resumed this recently, and what any session used this recently
// names, goes only when the rest cannot bring its folder within budget.
constexpr int64_t kLiveSessionAge = 3600;
// How often a request adds up the folders; each check lists them whole.
constexpr int64_t kBudgetCheckSeconds = 10;
// Files changed this recently are kept whatever names them: a request
// whose session file the sweep did not see locked may have made them.
constexpr int64_t kRecentFileSeconds = 5;
// At most this many removals a folder a check. A check runs after its
// request's answer (endAnswer), but a removal may wait for the file
// system's journal while a flood writes: a check that reaches it leaves the
// next one due at once, so that checks follow each other in small steps
// until the folder is back within its budget.
constexpr int kMaxRemovalsPerCheck = 2000;
// What a new session's file takes on disk: one block.
constexpr int64_t kSessionFileBytes = 4096;
// The room a check leaves a folder is counted in blocks of this size.
constexpr int64_t kRoomUnitBytes = 4096;
// The room a check leaves also keeps free what the folder's own blocks may
// grow by until the next check counts them: a block, which any new name
// may take, and for each unit the record of a new file's name (a session's
// name is some 60 bytes; a list is written under a temporary name first),
// twice over for the half-empty blocks a large folder's index leaves.
constexpr int64_t kRoomRecordBytes = 256;

struct FolderBudgets {
  int64_t listsBytes = kListsFolderBudget;
  int64_t historyBytes = kHistoryFolderBudget;
  int64_t sessionBytes = kSessionFolderBudget;
  int64_t savedBytes = kSavedFolderBudget;
  int64_t finalizedBytes = kFinalizedFolderBudget;
  int64_t tagsBytes = kTagsBudget;
  int64_t checkSeconds = kBudgetCheckSeconds;
  int64_t recentSeconds = kRecentFileSeconds;
  int removalsPerCheck = kMaxRemovalsPerCheck;
};

// The folders, each ending in "/" or empty for the working directory.
struct BudgetedFolders {
  std::string lists;
  std::string history;
  std::string sessions;
};

// The budgets the search program keeps; a test may set smaller ones.
FolderBudgets& programFolderBudgets();

// What a file takes on disk.
int64_t diskBytesOf(const struct stat& status);

// What folder takes on disk as du counts it: its own blocks and those of
// the files and folders below it, down to maxDepth folders below it (a
// folder deeper than that counts its own blocks only); a link below it
// counts as itself and is not followed. 0 when it is no folder.
int64_t folderDiskBytes(const std::string& folder, int maxDepth);

// What one trim removed.
struct TrimReport {
  int lists = 0;     // lists, each with the files beside it
  int history = 0;   // history entries
  int sessions = 0;  // session files
  // A folder reached its share of removals (removalsPerCheck) before it was
  // back within its budget.
  bool unfinished = false;
};

// Brings every folder past its budget, or whose room ran out since the last
// check, back to three quarters of it, oldest entries first, keeping what is
// named above, and leaves each folder its room; `now` is the current time on
// the clock file times come from (CLOCK_REALTIME_COARSE), so that a file
// made after it never looks older.
TrimReport trimFoldersToBudget(const BudgetedFolders& folders, const FolderBudgets& budgets,
                               const struct timespec& now);

// trimFoldersToBudget when no request did so in the last
// budgets.checkSeconds (or the last one left its work unfinished) and no
// other request is doing it now; false when it did not run (also when none
// of the folders can hold the marker).
bool keepFoldersWithinBudget(const BudgetedFolders& folders, const FolderBudgets& budgets);

// Takes the room for a new entry of a lists or history folder that takes
// `bytes` on disk: false when the folder has too little left, so that the
// request does not keep the entry (and, until the next check, no other
// entry of the folder either). Each check sets the room to what the
// folder's budget leaves, in whole kRoomUnitBytes (less the growth of the
// folder's own blocks, kRoomRecordBytes), and adds what it
// removed, so that however fast requests come the folder never passes its
// budget by new entries; true before any check has run and for a folder
// that cannot hold the room's marker.
bool takeFolderRoom(const std::string& folder, int64_t bytes);

// takeFolderRoom for one new session's file (kSessionFileBytes) of the
// session folder, whose room is kept with the other markers.
bool takeSessionRoom(const BudgetedFolders& folders);

// Whether a trim may have taken the list or history entry of a session last
// used at lastUsed (seconds since 1970): it was idle for longer than
// kLiveSessionAge when one ran, or used before a session whose entry the
// trim took. Such a session must forget LIST and HIS, or it could be shown
// another visitor's result stored under the same number.
bool sessionMayNameTrimmedFiles(const BudgetedFolders& folders, int64_t lastUsed);

}  // namespace orlix
