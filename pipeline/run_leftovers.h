// What runs that catalogue nothing leave in a catalog folder: their logs
// ("log.txt", earlier ones moved aside as "log-N.txt", holding what a run
// writes), the run lock's file, and the catalog's folders and its temporary
// folder with no file in them. Such a folder is no catalog: a Start makes a
// new one there without asking about it, and a run that catalogues nothing
// clears it again but for the logs, which say why.
#pragma once

#include <string>

namespace orlix {

// "log.txt", or "log-N.txt" for a number N.
bool isRunLogName(const std::string& name);

// A file with a run log's name whose content a run wrote: empty (a run
// stopped as it began) or beginning as the engine's log begins. A user's
// "log.txt" is no run's log.
bool isRunLogFile(const std::string& path);

// True for a folder that carries the engine's own marks of a catalog: a
// table in cgi-bin/db/, cgi-bin/skelda.txt, the run lock's file (a run
// worked there, such as a first collection that was killed), or the kept
// catalog or build folder an overwrite leaves. A folder with pages alone is
// no catalog.
bool isCatalogFolder(const std::string& folder);

// True for an existing folder that holds nothing but what runs that
// catalogued nothing leave.
bool holdsOnlyRunLeftovers(const std::string& folder);

// Removes everything in the folder but the run logs and the lock's file,
// which goes with the lock.
void removeAllButRunLogs(const std::string& folder);

}  // namespace orlix
