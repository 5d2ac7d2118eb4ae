#include "search/front/folder_budget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/no_follow_path.h"
#include "search/front/abandoned_files.h"
#include "search/front/search_session.h"
#include "tables/file_utils.h"

namespace orlix {

namespace {

// Every marker's name starts so.
constexpr std::string_view kMarkerPrefix = ".budget-";
// The markers, in the first folder that can hold them (openMarker). The
// check marker's mtime is when the last check began.
constexpr const char* kCheckMarker = ".budget-check";
// The trim marker's mtime is the last use before which a session may have
// lost its list or history entry to a trim.
constexpr const char* kTrimMarker = ".budget-trimmed";
// A room marker holds by its length how many more kRoomUnitBytes a folder's
// new entries may take: a file that holds no byte (the length set by
// truncation), so that it takes no disk. The lists and history folders keep
// their own (a request writes them through the folder alone); the session
// folder's is with the other markers, so that it holds sessions only.
constexpr const char* kRoomMarker = ".budget-room";
constexpr const char* kSessionRoomMarker = ".budget-session-room";

std::string inFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

struct timespec secondsBefore(const struct timespec& now, int64_t seconds) {
  return {static_cast<time_t>(static_cast<int64_t>(now.tv_sec) - seconds), now.tv_nsec};
}

const struct timespec& later(const struct timespec& a, const struct timespec& b) { return isBefore(a, b) ? b : a; }
const struct timespec& earlier(const struct timespec& a, const struct timespec& b) {
  return isBefore(a, b) ? a : b;
}

// The number a list or history file carries before its first ".": "123.bdb"
// and "123.concepts.tdb" are both of list 123. -1 for other names.
int numberOf(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 9) return -1;
  int number = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

bool isSessionFileName(std::string_view name) {
  return name.ends_with(".sess") && name.find("_S") != std::string_view::npos;
}

// One removable thing: a session file, or a number's files (its main file
// first, so that the rest goes only with it), by path and by name in its
// folder.
struct Entry {
  std::vector<std::string> paths;
  std::vector<std::string> names;
  int64_t bytes = 0;
  struct timespec changed = {0, 0};
  unsigned mode = 0;  // a session file's permissions
  int number = -1;
};

// A folder as one listing saw it, held open (reached without following a
// link) so that removals take its names without walking its path again.
struct Folder {
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  // The folder's own blocks, which no removal gives back, and what it holds.
  int64_t ownBytes = 0;
  int64_t bytes = 0;
  std::vector<Entry> entries;
};

// What a folder's budget leaves what it holds: its own blocks come off.
int64_t contentBudget(const Folder& folder, int64_t budget) { return std::max<int64_t>(budget - folder.ownBytes, 0); }

// Folders below a budgeted one are counted down to this depth.
constexpr int kNestedFolderDepth = 16;

// Lists the folder, one status read a file: it counts as du counts it, its
// own blocks (which grow with its entries and never shrink) and all it
// holds; entries are the session files (sessions) or the numbered files
// grouped by number. A folder replaced by a link is not looked into.
void scanFolder(const std::string& folder, bool sessions, const char* mainExtension, Folder& result) {
  result.fd = openFolderNoFollow(folder.empty() ? "." : folder);
  if (result.fd < 0) return;
  struct stat own;
  if (::fstat(result.fd, &own) == 0) result.ownBytes = diskBytesOf(own);
  const int listing = ::openat(result.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    return;
  }
  std::map<int, Entry> numbered;
  while (const struct dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    // The markers are the check's own: one block at most, and no entry.
    if (name == "." || name == ".." || name.starts_with(kMarkerPrefix)) continue;
    struct stat status;
    if (::fstatat(result.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = inFolder(folder, name);
    if (!S_ISREG(status.st_mode)) {
      // No entry, but on the disk all the same: a link as itself, a folder
      // with what it holds.
      result.bytes += S_ISDIR(status.st_mode) ? folderDiskBytes(path, kNestedFolderDepth) : diskBytesOf(status);
      continue;
    }
    int64_t bytes = diskBytesOf(status);
    Entry* entry = nullptr;
    if (sessions) {
      if (!isSessionFileName(name)) {
        result.bytes += bytes;
        continue;
      }
      // A session file counts at least the room its session took: one a
      // running request made holds nothing until that request ends.
      bytes = std::max(bytes, kSessionFileBytes);
      result.bytes += bytes;
      entry = &result.entries.emplace_back();
    } else {
      result.bytes += bytes;
      const int number = numberOf(name);
      if (number < 0) continue;
      entry = &numbered[number];
      entry->number = number;
    }
    const bool main = !sessions && name == std::to_string(entry->number) + mainExtension;
    entry->paths.insert(main ? entry->paths.begin() : entry->paths.end(), path);
    entry->names.insert(main ? entry->names.begin() : entry->names.end(), name);
    entry->bytes += bytes;
    entry->changed = later(entry->changed, status.st_mtim);
    entry->mode = status.st_mode & 07777;
  }
  ::closedir(dir);
  for (auto& [number, entry] : numbered) result.entries.push_back(std::move(entry));
}

// The decimal number after "name=" at the start of a line of the text.
void addVariable(std::string_view text, std::string_view name, std::set<int>& numbers) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=') {
      const int number = numberOf(std::string(line.substr(name.size() + 1)) + ".");
      if (number >= 0) numbers.insert(number);
    }
    start = end + 1;
  }
}

// The numbers after "LIST=" and "HIS=" parameters of the links of a history
// line ("&LIST=", "&amp;LIST=" or "?LIST=").
void addLinkNumbers(std::string_view line, std::string_view name, std::set<int>& numbers) {
  const std::string key = std::string(name) + "=";
  for (size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
    if (at == 0 || (line[at - 1] != '&' && line[at - 1] != ';' && line[at - 1] != '?')) continue;
    size_t end = at + key.size();
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    const int number = numberOf(std::string(line.substr(at + key.size(), end - at - key.size())) + ".");
    if (number >= 0) numbers.insert(number);
  }
}

// The live sessions that name an entry, when the last of them was used, and
// whether a running request's session names it.
struct Naming {
  std::vector<const Entry*> sessions;
  struct timespec lastUse = {0, 0};
  bool held = false;
};
using Namings = std::map<int, Naming>;

void addNames(Namings& namings, const std::set<int>& numbers, const Entry& session, bool held) {
  for (int number : numbers) {
    Naming& naming = namings[number];
    naming.sessions.push_back(&session);
    naming.lastUse = later(naming.lastUse, session.changed);
    naming.held = naming.held || held;
  }
}

// What the live sessions name, and since when requests run.
struct Named {
  Namings lists;
  Namings history;
  struct timespec keepSince = {0, 0};
};

Named namedByLiveSessions(const BudgetedFolders& folders, const Folder& sessions, const FolderBudgets& budgets,
                          const struct timespec& now) {
  Named named;
  named.keepSince = secondsBefore(now, budgets.recentSeconds);
  const struct timespec liveSince = secondsBefore(now, kLiveSessionAge);
  const struct timespec stuckSince = secondsBefore(now, kAbandonedFileAge);
  for (const Entry& entry : sessions.entries) {
    const int fd = ::open(entry.paths.front().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    const bool running = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // A request touches its session file when it begins and holds it until
    // it ends; one running longer than any request runs is stuck and does
    // not hold back every trim.
    if (running && !isBefore(entry.changed, stuckSince)) named.keepSince = earlier(named.keepSince, entry.changed);
    if (running || !isBefore(entry.changed, liveSince)) {
      const std::string text = readOpenFile(fd);
      std::set<int> lists;
      std::set<int> history;
      addVariable(text, "LIST", lists);
      addVariable(text, "HIS", history);
      for (int number : std::set<int>(history)) {
        std::string line;
        const int file = ::open(inFolder(folders.history, std::to_string(number) + ".html").c_str(),
                                O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (file < 0) continue;
        line = readOpenFile(file);
        ::close(file);
        line.resize(std::min(line.size(), line.find('\n')));
        addLinkNumbers(line, "LIST", lists);
        addLinkNumbers(line, "HIS", history);
      }
      addNames(named.lists, lists, entry, running);
      addNames(named.history, history, entry, running);
    }
    ::close(fd);
  }
  return named;
}

// Removes the file of that name in the folder when it is a regular file
// changed before cutoff that no request holds locked, and still the one the
// name holds once locked. The bytes removed.
int64_t removeFileChangedBefore(int folder, const std::string& name, const struct timespec& cutoff) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat held;
  struct stat named;
  const bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                     isBefore(held.st_mtim, cutoff) &&
                     ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                     named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  const int64_t removed = stale && ::unlinkat(folder, name.c_str(), 0) == 0 ? diskBytesOf(held) : 0;
  ::close(fd);
  return removed;
}

// Removes the entry's files that were changed before cutoff, its main file
// first: when that one stays, so does the rest. The bytes removed.
int64_t removeEntry(int folder, const Entry& entry, const struct timespec& cutoff) {
  int64_t removed = 0;
  for (size_t i = 0; i < entry.names.size(); ++i) {
    const int64_t bytes = removeFileChangedBefore(folder, entry.names[i], cutoff);
    if (bytes == 0 && i == 0) return 0;
    removed += bytes;
  }
  return removed;
}

// An entry the trim may take if it is still unchanged since cutoff.
struct Candidate {
  const Entry* entry;
  struct timespec cutoff;
};

void sortOldestFirst(std::vector<Candidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return isBefore(a.entry->changed, b.entry->changed);
  });
}

// The size a trim brings a folder past its budget back to.
int64_t trimTarget(int64_t budget) { return budget / 4 * 3; }

// The budget a check keeps the folder to: its own, less what its entries
// changed since `since` (the last check interval) take, so that at the rate
// the requests now come it is still within its own at the next check.
int64_t checkBudget(const Folder& folder, int64_t budget, const struct timespec& since) {
  int64_t growth = 0;
  for (const Entry& entry : folder.entries) {
    if (isBefore(since, entry.changed)) growth += entry.bytes;
  }
  return std::max<int64_t>(budget - growth, 0);
}

// What one check may still remove from a folder, and whether it stopped
// there with the folder still past its target.
struct Share {
  int removed = 0;
  int limit = kMaxRemovalsPerCheck;
  bool reached() const { return removed >= limit; }
};

// Whether the trim of the folder is done: within its target, or the share
// is used up.
bool trimDone(const Folder& folder, int64_t budget, const Share& share) {
  return folder.bytes <= trimTarget(budget) || share.reached();
}

// Whether the check left the folder past its target for want of a share.
bool stoppedShort(const Folder& folder, int64_t budget, const Share& share) {
  return share.reached() && folder.bytes > trimTarget(budget);
}

// Removes the candidate's entry, counted in the share when it went.
void take(Folder& folder, const Candidate& candidate, Share& share) {
  if (share.reached()) return;
  const int64_t bytes = removeEntry(folder.fd, *candidate.entry, candidate.cutoff);
  folder.bytes -= bytes;
  if (bytes > 0 || candidate.entry->bytes == 0) ++share.removed;
}

// Removes the candidates in their order until the folder takes three
// quarters of its budget or the share is used up.
void removeUntilWithin(Folder& folder, int64_t budget, const std::vector<Candidate>& candidates, Share& share) {
  for (const Candidate& candidate : candidates) {
    if (trimDone(folder, budget, share)) break;
    take(folder, candidate, share);
  }
}

// The folders that may hold the markers, in the order they are tried: the
// first that is there and no link holds them, so that no folder's trim
// hangs on another one.
std::vector<const std::string*> markerFolders(const BudgetedFolders& folders) {
  return {&folders.lists, &folders.sessions, &folders.history};
}

// Where a marker may be, in the order tried.
using MarkerPlaces = std::vector<std::string>;

// The marker of that name in each of the marker folders.
MarkerPlaces markerPlaces(const BudgetedFolders& folders, const char* name) {
  MarkerPlaces places;
  for (const std::string* folder : markerFolders(folders)) places.push_back(inFolder(*folder, name));
  return places;
}

// Opens the marker (made when missing, then *made is true) in the first of
// its places that can hold it. The descriptor or -1.
// The marker open with the flags when it is a plain file; -1 otherwise,
// with errno EINVAL for something else in its place (a link, a folder, a
// pipe), which would hold no room or lock.
int openPlainMarker(const std::string& marker, int flags, unsigned mode = 0) {
  const int fd = openNoFollow(marker, flags | O_NONBLOCK, mode);
  if (fd < 0) {
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) errno = EINVAL;
    return -1;
  }
  // A second name of another file (a hard link) is no marker: its room
  // would be written through to that file.
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1) return fd;
  ::close(fd);
  errno = EINVAL;
  return -1;
}

int openMarker(const MarkerPlaces& places, int flags, bool* made) {
  for (const std::string& marker : places) {
    int fd = openPlainMarker(marker, flags);
    if (fd < 0 && errno == EINVAL) {
      // Only the checks and requests make markers: whatever else stands in
      // a marker's place goes (a folder with all it holds, links not
      // followed), so that the room counts again.
      if (::unlink(marker.c_str()) != 0) removeDirectoryTree(marker.c_str());
      fd = openPlainMarker(marker, flags);
    }
    *made = fd < 0 && errno == ENOENT;
    if (*made) fd = openPlainMarker(marker, flags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0 || errno == EEXIST) return fd;
  }
  return -1;
}

int openMarker(const BudgetedFolders& folders, const char* name, int flags, bool* made) {
  return openMarker(markerPlaces(folders, name), flags, made);
}

// The first of the places where a marker is, open with the flags; -1 for
// none, with errno EINVAL when something other than a plain file stands in
// a marker's place.
int openExistingMarker(const MarkerPlaces& places, int flags) {
  bool unusable = false;
  for (const std::string& marker : places) {
    const int fd = openPlainMarker(marker, flags);
    if (fd >= 0) return fd;
    unusable = unusable || errno == EINVAL;
  }
  errno = unusable ? EINVAL : ENOENT;
  return -1;
}

// The room marker of the session folder, and of a lists or history folder.
MarkerPlaces sessionRoomPlaces(const BudgetedFolders& folders) { return markerPlaces(folders, kSessionRoomMarker); }
MarkerPlaces ownRoomPlace(const std::string& folder) { return {inFolder(folder, kRoomMarker)}; }

// Moves the trim marker's time forward to `lastUse` (never back); false
// when the marker does not carry that time after it, so that a session
// used before it could not know to forget what the trim takes.
bool markTrimmed(const BudgetedFolders& folders, const struct timespec& lastUse) {
  bool made = false;
  const int fd = openMarker(folders, kTrimMarker, O_WRONLY, &made);
  if (fd < 0) return false;
  struct stat status;
  bool marked = !made && ::fstat(fd, &status) == 0 && !isBefore(status.st_mtim, lastUse);
  if (!marked) {
    const struct timespec times[2] = {lastUse, lastUse};
    marked = ::futimens(fd, times) == 0;
  }
  ::close(fd);
  return marked;
}

// The room the marker open on fd holds, in units (0 when unreadable); the
// caller holds its lock.
int64_t readRoom(int fd) {
  struct stat status;
  return ::fstat(fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : 0;
}

bool writeRoom(int fd, int64_t room) { return ::ftruncate(fd, static_cast<off_t>(std::max<int64_t>(room, 0))) == 0; }

// The room the marker holds now; -1 without one.
int64_t peekRoom(const MarkerPlaces& places) {
  const int fd = openExistingMarker(places, O_RDONLY);
  if (fd < 0) return -1;
  const int64_t room = readRoom(fd);
  ::close(fd);
  return room;
}

// Adds `room` to the marker's room, or sets it to `room` less what requests
// took since it was leftBefore (-1: unknown), which made entries a listing
// may have missed.
void changeRoom(const MarkerPlaces& places, int64_t room, bool add, int64_t leftBefore) {
  bool made = false;
  const int fd = openMarker(places, O_RDWR, &made);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX) == 0) {
    const int64_t now = made ? 0 : readRoom(fd);
    if (add) {
      writeRoom(fd, now + room);
    } else {
      writeRoom(fd, room - (made || leftBefore < 0 ? 0 : std::max<int64_t>(leftBefore - now, 0)));
    }
  }
  ::close(fd);
}

// Takes the room for `bytes` from the marker; true without one.
bool takeRoom(const MarkerPlaces& places, int64_t bytes) {
  const int fd = openExistingMarker(places, O_RDWR);
  // Before the first check there is no room to count; something else in
  // the marker's place holds none until the next check replaces it.
  if (fd < 0) return errno != EINVAL;
  const int64_t units = (std::max<int64_t>(bytes, 1) + kRoomUnitBytes - 1) / kRoomUnitBytes;
  bool taken = false;
  if (::flock(fd, LOCK_EX) == 0) {
    const int64_t room = readRoom(fd);
    taken = room >= units;
    // One that finds too little leaves none for the rest until the next
    // check, which then trims: a large entry is not kept waiting behind a
    // stream of small ones.
    writeRoom(fd, taken ? room - units : 0);
  }
  ::close(fd);
  return taken;
}

// The whole units `bytes` of a folder's free budget hold, with what their
// names may add to the folder's own blocks: a block, and each unit's record.
int64_t unitsIn(int64_t bytes) {
  return std::max<int64_t>(bytes - kRoomUnitBytes, 0) / (kRoomUnitBytes + kRoomRecordBytes);
}

// The room a check leaves a folder's new entries: what its budget leaves,
// set before the trim (requests go on writing while it removes) and grown
// by what the trim removed. A room that ran out (a request found too
// little, or the folder was full) at the check is the sign that the folder
// must be trimmed, as one past its budget is: with the room taken first,
// the folder never gets there.
class FolderRoom {
 public:
  // Before the listing: what the room held. A folder without a marker (a
  // new catalog, or one made before markers) gets one holding no room, so
  // that requests wait for this check's count rather than write unbounded.
  explicit FolderRoom(MarkerPlaces places) : places_(std::move(places)), leftBefore_(peekRoom(places_)) {
    if (leftBefore_ < 0) changeRoom(places_, 0, false, -1);
  }
  bool ranOut() const { return leftBefore_ == 0; }
  // After the listing, before the trim.
  void leave(const Folder& listed, int64_t budget) {
    if (listed.fd < 0) return;
    set_ = unitsIn(budget - listed.bytes);
    changeRoom(places_, set_, false, leftBefore_);
  }
  // After the trim.
  void grow(const Folder& trimmed, int64_t budget) const {
    const int64_t after = unitsIn(budget - trimmed.bytes);
    if (trimmed.fd >= 0 && after > set_) changeRoom(places_, after - set_, true, -1);
  }

 private:
  MarkerPlaces places_;
  int64_t leftBefore_;
  int64_t set_ = 0;
};

// Holds the sessions that name an entry (each locked and still unchanged
// since the sweep read it), so that none of them begins a request while the
// entry goes: one that begins after finds the trim marker moved and forgets
// it. False when a session is in use or was used since; the caller closes
// the descriptors in held either way.
bool holdNamingSessions(const Naming& naming, std::vector<int>& held) {
  for (const Entry* session : naming.sessions) {
    const int fd = ::open(session->paths.front().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) continue;  // gone: it names nothing any more
    held.push_back(fd);
    struct stat status;
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &status) != 0 ||
        isBefore(status.st_mtim, session->changed) || isBefore(session->changed, status.st_mtim)) {
      return false;
    }
  }
  return true;
}

// Removes entries changed before cutoff until the folder takes three
// quarters of its budget: first those no live session names, oldest first,
// then those that live sessions name, the session used longest ago first,
// each after the trim marker moved past that use (a session that comes
// back forgets it); never one a running request's session names.
void trimNumbered(const BudgetedFolders& folders, Folder& folder, int64_t budget, bool full,
                  const struct timespec& cutoff, const Namings& namings, Share& share) {
  if (!full && folder.bytes <= budget) return;
  struct Ranked {
    Candidate candidate;
    const Naming* naming;  // null: no live session names it
  };
  std::vector<Ranked> ranked;
  for (const Entry& entry : folder.entries) {
    const auto named = namings.find(entry.number);
    const Naming* naming = named == namings.end() ? nullptr : &named->second;
    if (isBefore(entry.changed, cutoff) && (naming == nullptr || !naming->held)) {
      ranked.push_back({{&entry, cutoff}, naming});
    }
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if ((a.naming == nullptr) != (b.naming == nullptr)) return a.naming == nullptr;
    if (a.naming != nullptr && isBefore(a.naming->lastUse, b.naming->lastUse)) return true;
    if (a.naming != nullptr && isBefore(b.naming->lastUse, a.naming->lastUse)) return false;
    return isBefore(a.candidate.entry->changed, b.candidate.entry->changed);
  });
  for (const Ranked& entry : ranked) {
    if (trimDone(folder, budget, share)) break;
    if (entry.naming == nullptr) {
      take(folder, entry.candidate, share);
      continue;
    }
    std::vector<int> held;
    if (holdNamingSessions(*entry.naming, held) && markTrimmed(folders, secondsBefore(entry.naming->lastUse, -1))) {
      take(folder, entry.candidate, share);
    }
    for (int fd : held) {
      if (fd >= 0) ::close(fd);
    }
  }
}

// How much a session was used, from its file's permissions
// (kSessionUsedOnceMode): known from the listing, no file is read.
enum class SessionUses { kOnce, kBackOnce, kMore };

SessionUses sessionUses(const Entry& session) {
  if (session.mode == kSessionUsedOnceMode) return SessionUses::kOnce;
  return session.mode == kSessionBackOnceMode ? SessionUses::kBackOnce : SessionUses::kMore;
}

// A session folder past its budget loses first the sessions used once, of
// any age (a flood of requests without a session id makes nothing else),
// oldest first, then those idle for longer than kLiveSessionAge, and then,
// when resumed sessions alone still take more (a flood that comes back),
// the live ones: those back once first, then the others, each used
// longest ago first. The budget holds whatever the sessions are. A session
// a running request holds stays (the removal takes its lock), and so does
// any changed since keepSince. What to remove is decided from the listing
// alone; a check removes at most its share.
void trimSessions(Folder& sessions, int64_t budget, bool full, const struct timespec& keepSince,
                  const struct timespec& now, Share& share) {
  if (!full && sessions.bytes <= budget) return;
  const struct timespec liveSince = earlier(keepSince, secondsBefore(now, kLiveSessionAge));
  std::vector<Candidate> byAge;
  for (const Entry& entry : sessions.entries) {
    if (isBefore(entry.changed, keepSince)) byAge.push_back({&entry, keepSince});
  }
  sortOldestFirst(byAge);
  std::vector<Candidate> idle;
  std::vector<Candidate> backOnce;
  std::vector<Candidate> live;
  for (const Candidate& candidate : byAge) {
    if (trimDone(sessions, budget, share)) return;
    const SessionUses uses = sessionUses(*candidate.entry);
    if (uses == SessionUses::kOnce) {
      take(sessions, candidate, share);
    } else if (isBefore(candidate.entry->changed, liveSince)) {
      idle.push_back({candidate.entry, liveSince});
    } else {
      (uses == SessionUses::kBackOnce ? backOnce : live).push_back(candidate);
    }
  }
  removeUntilWithin(sessions, budget, idle, share);
  removeUntilWithin(sessions, budget, backOnce, share);
  removeUntilWithin(sessions, budget, live, share);
}

// The clock that file times come from: a file changed after this moment
// never carries an earlier time.
struct timespec currentMoment() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

}  // namespace

int64_t diskBytesOf(const struct stat& status) { return static_cast<int64_t>(status.st_blocks) * 512; }

namespace {

// What the files and folders in folder take, each folder's own blocks with
// what it holds down to maxDepth folders below.
int64_t contentDiskBytes(const std::string& folder, int maxDepth) {
  std::vector<std::string> names;
  if (maxDepth < 0 || !listDirectory(folder.empty() ? "." : folder.c_str(), "", &names)) return 0;
  int64_t bytes = 0;
  for (const std::string& name : names) {
    const std::string path = inFolder(folder, name);
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) continue;
    bytes += diskBytesOf(status);
    if (S_ISDIR(status.st_mode)) bytes += contentDiskBytes(path, maxDepth - 1);
  }
  return bytes;
}

}  // namespace

int64_t folderDiskBytes(const std::string& folder, int maxDepth) {
  // The folder's own blocks hold its entries' names: they grow with them
  // and never shrink, and du counts them.
  struct stat own;
  if (maxDepth < 0 || ::stat(folder.empty() ? "." : folder.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return 0;
  return diskBytesOf(own) + contentDiskBytes(folder, maxDepth);
}

FolderBudgets& programFolderBudgets() {
  static FolderBudgets budgets;
  return budgets;
}

TrimReport trimFoldersToBudget(const BudgetedFolders& folders, const FolderBudgets& budgets,
                               const struct timespec& now) {
  TrimReport report;
  Folder sessions;
  Folder lists;
  Folder history;
  const struct timespec lastCheck = secondsBefore(now, budgets.checkSeconds);
  FolderRoom sessionRoom(sessionRoomPlaces(folders));
  FolderRoom listRoom(ownRoomPlace(folders.lists));
  FolderRoom historyRoom(ownRoomPlace(folders.history));
  scanFolder(folders.sessions, true, "", sessions);
  // The sessions first: the cheapest trim, and the one a flood needs.
  Share sessionShare{0, budgets.removalsPerCheck};
  const int64_t sessionBudget = checkBudget(sessions, contentBudget(sessions, budgets.sessionBytes), lastCheck);
  sessionRoom.leave(sessions, contentBudget(sessions, budgets.sessionBytes));
  trimSessions(sessions, sessionBudget, sessionRoom.ranOut(), secondsBefore(now, budgets.recentSeconds), now,
               sessionShare);
  sessionRoom.grow(sessions, contentBudget(sessions, budgets.sessionBytes));
  report.sessions = sessionShare.removed;
  report.unfinished = stoppedShort(sessions, sessionBudget, sessionShare);
  scanFolder(folders.lists, false, ".bdb", lists);
  scanFolder(folders.history, false, ".html", history);
  // Lists and history are kept to their own budgets: what a visitor's live
  // session names goes only when the folder is full (past its budget, or
  // its room ran out), not on a forecast.
  const int64_t listsBudget = contentBudget(lists, budgets.listsBytes);
  const int64_t historyBudget = contentBudget(history, budgets.historyBytes);
  listRoom.leave(lists, listsBudget);
  historyRoom.leave(history, historyBudget);
  const bool listsFull = lists.bytes > listsBudget || listRoom.ranOut();
  const bool historyFull = history.bytes > historyBudget || historyRoom.ranOut();
  // A session idle for longer than kLiveSessionAge names nothing kept: the
  // trim marker says so before anything goes, or nothing goes.
  if ((listsFull || historyFull) && markTrimmed(folders, secondsBefore(now, kLiveSessionAge))) {
    const Named named = namedByLiveSessions(folders, sessions, budgets, now);
    Share listShare{0, budgets.removalsPerCheck};
    Share historyShare{0, budgets.removalsPerCheck};
    trimNumbered(folders, lists, listsBudget, listsFull, named.keepSince, named.lists, listShare);
    trimNumbered(folders, history, historyBudget, historyFull, named.keepSince, named.history, historyShare);
    listRoom.grow(lists, listsBudget);
    historyRoom.grow(history, historyBudget);
    report.lists = listShare.removed;
    report.history = historyShare.removed;
    report.unfinished = report.unfinished || stoppedShort(lists, listsBudget, listShare) ||
                        stoppedShort(history, historyBudget, historyShare);
  }
  return report;
}

bool keepFoldersWithinBudget(const BudgetedFolders& folders, const FolderBudgets& budgets) {
  const struct timespec now = currentMoment();
  const struct timespec due = secondsBefore(now, budgets.checkSeconds);
  bool first = false;
  const int fd = openMarker(folders, kCheckMarker, O_RDWR | O_NONBLOCK, &first);
  if (fd < 0) return false;
  // One request checks at a time; one that finds the check just done goes on.
  // The marker takes the moment on the same clock as `due`, which file
  // systems with finer file times could otherwise put after it.
  const struct timespec times[2] = {now, now};
  struct stat status;
  const bool mine = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &status) == 0 &&
                    (first || !isBefore(due, status.st_mtim)) && ::futimens(fd, times) == 0;
  if (mine) {
    const TrimReport report = trimFoldersToBudget(folders, budgets, now);
    if (report.unfinished) {
      // The next request goes on where this check stopped.
      const struct timespec again[2] = {due, due};
      ::futimens(fd, again);
    }
  }
  ::close(fd);
  return mine;
}

bool takeSessionRoom(const BudgetedFolders& folders) {
  return takeRoom(sessionRoomPlaces(folders), kSessionFileBytes);
}

bool takeFolderRoom(const std::string& folder, int64_t bytes) { return takeRoom(ownRoomPlace(folder), bytes); }

bool sessionMayNameTrimmedFiles(const BudgetedFolders& folders, int64_t lastUsed) {
  // Read from every folder that may hold it: the one that holds the
  // markers changes when a folder comes or goes.
  for (const std::string* folder : markerFolders(folders)) {
    const int fd = openNoFollow(inFolder(*folder, kTrimMarker), O_RDONLY | O_NONBLOCK);
    // Anything but a plain file of one name in the marker's place (a link,
    // a folder, a second name of another file) tells no time: the session
    // may name what a trim took.
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return true;
    }
    struct stat status;
    const bool trimmed = ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
                         lastUsed < static_cast<int64_t>(status.st_mtime);
    ::close(fd);
    if (trimmed) return true;
  }
  return false;
}

}  // namespace orlix
