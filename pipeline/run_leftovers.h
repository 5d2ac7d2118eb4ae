// What runs that catalogue nothing leave in a catalog folder: their logs
// ("log.txt", earlier ones moved aside as "log-N.txt"), the run lock's
// file, and the catalog's folders and its temporary folder with no file in
// them. Such a folder is no catalog: a Start makes a new one there without
// asking about it, and a run that catalogues nothing clears it again but
// for the logs, which its message may name.
#pragma once

#include <string>

namespace orlix {

// "log.txt", or "log-N.txt" for a number N.
bool isRunLogName(const std::string& name);

// True for an existing folder that holds nothing but what runs that
// catalogued nothing leave.
bool holdsOnlyRunLeftovers(const std::string& folder);

// Removes everything in the folder but the run logs and the lock's file,
// which goes with the lock.
void removeAllButRunLogs(const std::string& folder);

}  // namespace orlix
