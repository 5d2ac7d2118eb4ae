// Visitors tag the catalog while a run that extends it (an append or a
// re-processing run) goes on. When that run is stopped or killed, the copy
// of the catalog kept before it is put back; the tags given and taken
// meanwhile are carried into that copy first, so that they are not lost
// with the run's catalog. Not thread-safe; the caller holds the tagging
// locks of both database folders.
#pragma once

#include <string>

namespace orlix {

// Makes the tag lists of toDb those of fromDb for the items below itemCount
// (tags added, tags taken, tags new to the catalog; a list left without an
// item goes) and each such item's index file agree with them, as tagging
// writes both. Both folders end in '/'. Every file is replaced whole, and a
// second call finishes what a killed one began. The number of files written
// or removed, or -1 when one could not be.
int carryVisitorTags(const std::string& fromDb, const std::string& toDb, int itemCount);

}  // namespace orlix
