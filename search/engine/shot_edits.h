// Shot-based edits of the visitor's current result list in a video catalog,
// where every key frame of a shot is an item and the shot table tells which
// video each shot comes from: the complement of the list over all shots, and
// the spreading of the list's marks to the neighbouring shots of the same
// video. Functions on caller-owned tables; not thread-safe per table.
#pragma once

#include <string>

#include "tables/dist_table.h"
#include "tables/segment_table.h"

namespace orlix {

// Edit codes (ED) that editListByShots acts on.
enum ShotEditMode : int {
  kShotEditComplement = 1,
  kShotEditNone = 2,
  kShotEditSpread = 7,
};

// Writes the edited list to the file of the list number in listsDir
// ("<listsDir><listNumber>.bdb"). A list at least as long as the shot table
// is written back unchanged (except in mode 2). Mode 1 writes, in random
// order, every shot the list does not hold, each with score. Mode 7 gives
// each marked entry's score (any score but exactly 1.0) to its shot and to
// the shots just before and after it that come from the same video file
// (a still picture, whose row names no video, has no neighbours),
// the first mark reaching a shot winning, and writes the marked shots by
// ascending score. Other modes write nothing. The list is the request's new
// one and kept only while the lists folder has room for it
// (writeResultList); a file that cannot be written is reported on standard
// error ("Cannot open " and the path).
void editListByShots(int mode, const DistTable& list, const std::string& listsDir, int listNumber,
                     const SegmentTable& shots, float score);

}  // namespace orlix
