// The video program: answers one request for a shot of the catalog's segment
// table with the shot's video file as a download, or with an ASX 3.0
// playlist that makes the browser's player fetch that download and start at
// the shot. Runs once per process in the catalog's CGI folder; not
// thread-safe (it reads the process's environment and working folder).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "search/front/cgi_request.h"
#include "search/front/video_address.h"
#include "tables/segment_table.h"

namespace orlix {

// Exit statuses of the program.
constexpr int kShotServeAnswered = 1;     // download, playlist, error page, usage, nothing to look up
constexpr int kShotServeEnded = 0;        // request refused by the decoder, empty video path
constexpr int kShotServeShotMissing = -1;  // no such shot (or no segment table)

// The chunk in which a video is copied to the answer.
constexpr size_t kVideoChunkSize = 1048576;

// A stored video path taken apart at its last "/": on this system "\" is a
// character of a file name like any other, so the file served is the one
// the path names, byte for byte.
struct VideoPathParts {
  std::string directory;  // up to and with the last separator
  std::string fileName;   // the last component, extension included
  std::string extension;  // after the file name's last ".", without it
};
VideoPathParts splitVideoPath(std::string_view path);

// The filename parameter of a Content-Disposition header: the name as it
// stands when it is a non-empty token, else a quoted string with '"' and '\'
// escaped. Control characters other than tab (CR and LF among them) become
// "_", so a stored name can never end the header line.
std::string dispositionFileName(std::string_view name);

// A header value with control characters other than tab replaced by "_".
std::string headerSafeText(std::string_view text);

// The playlist's start time of a shot: "hh:mm:ss.fff", the time code read
// at its own frame rate, cut to the millisecond so the player never starts
// after the shot.
std::string playlistStartTime(const MediaTime& start);

// Reads the shot with the id from the binary segment table at `tablePath`:
// the record at the id's position when it carries the id, else the first
// record that does. `tableLength` receives the header's tuple count (0 when
// the file is no segment table). False when the file does not open, is not a
// regular file, does not start with a SegmentTable header, or holds no such
// shot.
bool readShot(const char* tablePath, int shotId, SegmentTuple* shot, int* tableLength);

// The HTML error page: the message is written as given (callers escape
// what they put in it); a non-empty status ("404 Not Found") is sent as
// the answer's status.
void showErrorPage(std::FILE* out, std::string_view message, std::string_view status = {});

// The whole program for one request: arguments, the CGI environment and body,
// and the answer's stream. Reads "skelda.txt", "vars.txt" and the MIME table
// of the working folder, and HTTP_HOST. Returns the exit status.
int runShotServe(int argc, const char* const* argv, const CgiEnvironment& environment, std::FILE* body,
                 std::FILE* out);

}  // namespace orlix
