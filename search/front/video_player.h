// The video pieces of the item pages: the player of a shot (an HTML5 video
// element playing the shot's video as the video program delivers it, with
// the shot's start and end), the key frame link and the links to the
// neighbouring shots of the same video; and the information box of an item
// (name, id, shot span, key frame number). They read three records of the
// catalog's shots table when a shot sits at the position of its id, and
// read the table through once to find one that does not. Single-threaded.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"
#include "tables/icon_table.h"
#include "tables/segment_table.h"

namespace orlix {

// Writes the player when ALLOW_VIDEO and PLAY_VIDEO_FILE are on, the shots
// table holds the item's shot (found by id), the shot names a video (a still
// picture has none) and WEBEV is a usable link format; otherwise nothing.
// Previous and Next link the shots just before and after it in the table
// when they come from the same video.
std::ostream& printVideoPlayer(const IconTuple& item, const SearchCatalog& schema, const WebEnv& env,
                               std::ostream& out);

// The box titled title + " Info". Always written.
void printShotInfo(const SearchCatalog& schema, const IconTuple& item, std::string title, std::ostream& out);

// The record carrying id in a binary segment table file: the record at
// position id when it carries the id, else the first that does (the file is
// then read through once). True when found.
bool readShotById(const std::string& tablePath, int id, SegmentTuple& shot);

// The text after the last "." of a video file's name ("" without one).
std::string videoExtension(const std::string& path);

// The item page's download link for a shot's video of sizeKB kilobytes
// ("<a href=...>  Download Video</a> (.mpg, 3MB)"); "" when DOWNLOAD_VIDEO
// is off, the file reaches VIDEO_MAX_SIZE_KB or WEBEV is not usable.
std::string videoDownloadLink(const WebEnv& env, int shotId, const std::string& extension, int64_t sizeKB);

}  // namespace orlix
