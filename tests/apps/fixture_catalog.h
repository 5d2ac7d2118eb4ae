// A small catalog laid out by test code in a fresh temporary folder, as the
// collection leaves one for the CGI programs: the template trees, the
// catalog descriptor, the folder layout, an icon table and a file label table
// of a few items, a shot table and a small video file. It also runs a CGI
// program of its cgi-bin folder the way an HTTP server does. One catalog per
// test; not thread-safe.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/media_time.h"

namespace orlix::testing_apps {

// One shot of the shot table "db/shots.bdb".
struct FixtureShot {
  int id = 0;
  std::string videoPath;  // stored as given: relative to cgi-bin, absolute, or with "\"
  MediaTime start;
};

// Hours, minutes, seconds and frames of a shot start.
MediaTime fixtureTime(int hours, int minutes, int seconds, int frames);

// The ASX playlist the video program sends for shot shotId of clip.mpg when
// asked through host, the shot starting at start ("HH:MM:SS:FF"); the body
// only, without the header lines.
std::string fixturePlaylist(const std::string& host, int shotId, const std::string& start);

// What a CGI program did: its exit status (0 to 255; negative when it could
// not be run or was killed), standard output as bytes, standard error.
struct CgiResult {
  int status = -1;
  std::string out;
  std::string err;
};

class FixtureCatalog {
 public:
  // The URL paths written to "skelda.txt".
  static constexpr const char* kDocsUrlPath = "/Quillory/";
  static constexpr const char* kCgiUrlPath = "/cgi-Quillory-bin/";
  // Items of the icon table and the file label table (ids 0 to kItemCount - 1).
  static constexpr int kItemCount = 4;
  // The video: docs/clips/clip.mpg, a little over two chunks of 1 MB of
  // repeatable bytes; docs/clips/upper.MPG is a short one with an
  // upper-case extension.
  static constexpr const char* kVideoFile = "docs/clips/clip.mpg";
  static constexpr const char* kUpperCaseVideoFile = "docs/clips/upper.MPG";
  static constexpr size_t kVideoSize = 2 * 1048576 + 4321;
  // The video settings of "vars.txt" (added when the template lacks them).
  static constexpr const char* kLinkFormat = "%sShotServe.exe?SHOTID=%d&LINKTYPE=%d";

  // Lays the catalog out (see ok()): copies ORLIX_SOURCE_DIR/templates/docs
  // and templates/cgi-bin, writes skelda.txt, fills in docs/index.html,
  // makes the folder named by SESSION_DIR, and writes the tables, the videos
  // and the default shots (defaultShots()).
  FixtureCatalog();
  FixtureCatalog(const FixtureCatalog&) = delete;
  FixtureCatalog& operator=(const FixtureCatalog&) = delete;

  // False when any step failed; error() then says which.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The catalog folder, absolute, without a trailing "/".
  const std::string& root() const { return root_; }
  std::string cgiDir() const { return root_ + "/cgi-bin"; }
  std::string docsDir() const { return root_ + "/docs"; }
  // root() + "/" + relative.
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // The default shots, by record position: 0 and 1 clip.mpg by a path
  // relative to cgi-bin (shot 1 starts at 00:01:02:03), 2 clip.mpg by its
  // absolute path written with "\", then id 7 at position 3 (found only by
  // scanning), 4 upper.MPG, 5 an empty path.
  static std::vector<FixtureShot> defaultShots(const std::string& root);
  const std::vector<FixtureShot>& shots() const { return shots_; }
  const std::string& videoBytes() const { return videoBytes_; }

  // Writes db/icon.bdb and db/files_2.bdb anew for one item per original
  // path (ids in order), each a 640x480 picture with a 320x240 icon.
  bool writeItemTables(const std::vector<std::string>& originals);
  // Writes db/shots.bdb anew with these shots in this order.
  bool writeShots(const std::vector<FixtureShot>& shots);
  // Creates or replaces a file under the catalog, making its folders.
  bool writeFile(const std::string& relative, const std::string& content);
  std::string readFile(const std::string& relative) const;
  // Sets a setting of cgi-bin/vars.txt: every line of that name is removed
  // and NAME=VALUE becomes the first line, so it wins the merge.
  bool setVar(const std::string& name, const std::string& value);
  // The value of a setting in cgi-bin/vars.txt as the programs merge it
  // (first line wins, "#" lines skipped); "" when absent.
  std::string var(const std::string& name) const;

  // The files of the session folder SESSION_DIR names, in no set order.
  std::vector<std::filesystem::path> sessionFiles() const;
  // The NAME=value lines of the only session file; empty unless there is
  // exactly one.
  std::map<std::string, std::string> sessionValues() const;

  // Symbolic links cgi-bin/Skelda06.exe and cgi-bin/ShotServe.exe to the
  // built programs of binDir (those that exist); false when none exists.
  bool linkPrograms(const std::string& binDir);

  // Runs cgi-bin/<program> with cgi-bin as the working folder, exactly the
  // given environment ("NAME=value" entries) and `body` on standard input;
  // argv holds the program's path only. Gives up after timeoutMs.
  CgiResult runCgi(const std::string& program, const std::vector<std::string>& environment,
                   const std::string& body = std::string(), int timeoutMs = test::kPeerTimeoutMs) const;

 private:
  bool layOut();
  bool fail(const std::string& what);

  // The temporary folder, removed at the end (symbolic links are removed,
  // not followed): the catalog and the streams of runCgi().
  test::ScratchFolder base_;
  std::string root_;
  std::string error_;
  std::string videoBytes_;
  std::vector<FixtureShot> shots_;
};

}  // namespace orlix::testing_apps
