// The work files a request makes for itself and removes before it ends, and
// the sweeps that remove them when the request could not: a process killed
// outright (SIGKILL runs no handler) leaves its uploads in the upload
// folder, the outputs of its outside commands in the lists folder, and a
// session save's temporary file or a new session's still empty file in the
// session folder. Such a file is abandoned once it is older than any request
// can run. Also the stale-file test that the reclaiming of numbered lists
// shares. Functions on caller-owned data; safe across processes (a file is
// removed only while locked and still the one its name gives).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace orlix {

// Far longer than any request runs (its outside commands get a minute).
constexpr int64_t kAbandonedFileAge = 3600;
// One request in this many looks through a folder: listing a lists folder
// of many thousand files is work that a request does seldom.
constexpr int kAbandonedSweepOdds = 64;

enum class WorkFolder {
  kUploads,   // "upload*": uploads of a request
  kLists,     // "search-*": private outputs; "<number>.qry", "<number>.txt"
  kSessions,  // "*.sess.tmp*": a save's temporary; an empty "*.sess"
};

// Whether the file of that name and size in a folder of the kind is a work
// file that only the request which made it uses.
bool isWorkFileName(WorkFolder kind, std::string_view name, int64_t size);

// True for a regular file last changed more than `age` seconds before now.
bool isStaleFile(const struct stat& status, time_t now, int64_t age);

// Opens the file at path when it is stale (isStaleFile), locked by no one
// else, and still the one the path names: of two requests that find the same
// file only one gets it, and one that comes after its reuse sees the fresh
// time. The descriptor (holding the lock) or -1.
int openStaleFile(const std::string& path, time_t now, int64_t age);

// The same with the moment itself: the file was last changed before cutoff.
int openFileChangedBefore(const std::string& path, const struct timespec& cutoff);

// Whether a file time lies before cutoff.
bool isBefore(const struct timespec& time, const struct timespec& cutoff);

// Removes the abandoned work files of the kind from folder: those older
// than kAbandonedFileAge. Returns how many.
int sweepAbandonedFiles(const std::string& folder, WorkFolder kind, time_t now);

// The same for one call in kAbandonedSweepOdds, drawn at random, so that
// the folder needs no record of its sweeps. Returns how many files were
// removed.
int sweepAbandonedFilesNowAndThen(const std::string& folder, WorkFolder kind, time_t now);

}  // namespace orlix
