// Which folders are the engine's. A run marks the catalog folder it takes
// with a file of its own (kCatalogMark) before it writes anything else
// there, so that a later run knows the folder, and what is in it, for the
// engine's by that mark alone: never by the names of what the folder holds
// or by what a log says. A folder without the mark (a user's web site being
// set up, a folder with a diary named log.txt) is refused, and nothing of it
// is removed. Stateless.
#pragma once

#include <string>

namespace orlix {

// The mark's name in the catalog folder.
constexpr const char* kCatalogMark = ".orlix-catalog";

// "log.txt", or "log-N.txt" for a number N: the logs a run writes and keeps.
bool isRunLogName(const std::string& name);

// True for a folder that holds a catalog or is the engine's: it carries
// the mark or the run lock's file (a run worked there), or, for a catalog
// an earlier engine made before runs marked their folders, a table in
// cgi-bin/db/, cgi-bin/skelda.txt, or the kept catalog or build folder a
// run leaves.
bool isCatalogFolder(const std::string& folder);

// True for a folder that carries the mark or the run lock's file. Asked
// before a run takes the lock, whose file would mark the folder too.
bool isMarkedCatalogFolder(const std::string& folder);

// True for an existing folder that a Start takes without asking about a
// catalog: an empty one, or one of the engine's (marked) that holds no
// catalog, such as the folder of a first collection that catalogued
// nothing or was stopped, which holds its logs. A catalog that a run was
// killed while putting in place is a catalog, before any of its folders
// took their places too.
bool holdsOnlyRunLeftovers(const std::string& folder);

// Marks the folder (made when missing) as the engine's before a run writes
// into it: "" when it may be written, being new, empty, marked already or
// an earlier engine's catalog; otherwise why not ("The folder ... holds
// files of its own and is not a catalog; nothing was written into it."),
// and nothing is written.
std::string claimCatalogFolder(const std::string& folder);

// In a folder of the engine's, removes everything but the run logs, the
// mark and the lock's file, which goes with the lock.
void removeAllButRunLogs(const std::string& folder);

}  // namespace orlix
