/*
 * Turns one request into an answer by narrowing it step by step: decoded variables give a shot id,
 * the id gives a record of the segment table named in vars.txt, and the record gives a video path
 * and a start time. serveRequest drives these steps in order, and a step that fails writes its own
 * page and chooses the exit status. The path is split once, and its parts feed the MIME lookup,
 * the header lines and the playlist titles. The video is opened before any header goes out,
 * because an error status can no longer be sent after that.
 */
#include "shotserve/shot_serve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/key_value_file.h"
#include "search/front/text_helpers.h"
#include "search/front/web_env.h"
#include "shotserve/cgi_vars.h"
#include "tables/html_escape.h"
#include "tables/item_path.h"

namespace orlix {

namespace {

// SHOTID and LINKTYPE are read as at most 15 characters; longer texts are
// cut, not refused.
constexpr size_t kRequestTextSize = 15;

// Shared by a GET without a query string and by a request with an empty SHOTID; the two differ in
// their exit status, not in the page.
constexpr const char* kNoShotIdMessage = "<h3> No shot ID given</h3>";

// unique_ptr skips its deleter for a null pointer, so fclose is not called with null here.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Owns one descriptor, with -1 meaning none. Don't copy it: both copies would close the same
// number.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file for reading; a FIFO, device or folder is refused
// without waiting for a writer. -1 when it does not open (errno tells why)
// or is no regular file (errno EINVAL).
int openRegularFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  // Opening a folder for reading succeeds, so the kind of file has to be checked on the open
  // descriptor.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    // Set after the close, which may itself change errno. A failed fstat is reported as EINVAL
    // too.
    errno = EINVAL;
    return -1;
  }
  // Non-blocking mode was wanted for the open alone, so it is taken off again before the
  // descriptor is handed to the caller.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool isTokenChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so a zero byte would pass as a token
  // character without the first test.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Takes an unsigned char so that bytes from 0x80 up, as in UTF-8 names, compare above 0x20; as
// negative chars they would count as controls.
bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

void writeText(std::FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

// An absent variable and an empty one both come back as "", so callers can't tell them apart.
std::string requestText(const CgiVars& vars, const char* name) {
  return vars.getVar(name).substr(0, kRequestTextSize);
}

void writeUsage(std::FILE* out, const char* programName) {
  writeText(out, "\n\nUsage: ");
  writeText(out, programName);
  writeText(out, " \n  retrieves content of video and send to CGI/standard output \n");
  std::fflush(out);
}

// Opens the shot's video and reads its first byte. When it is missing, empty
// or cannot be read the answer is an error status with a page naming the file
// (a download of no bytes would read as a success), and -1 is returned.
// An emptied file holds no video, as a removed one: both are "not found";
// "cannot be read" (403) stays for a file the server may not read.
int openVideoOrAnswer(std::FILE* out, const std::string& path, const VideoPathParts& parts) {
  const int fd = openRegularFile(path.c_str());
  int error = fd < 0 ? errno : 0;
  char first = 0;
  if (fd >= 0) {
    // pread leaves the file position at 0, so sendVideoFile still copies the video from its first
    // byte.
    const ssize_t got = ::pread(fd, &first, 1, 0);
    if (got > 0) return fd;
    error = got < 0 ? errno : 0;
    ::close(fd);
  }
  // fd is already closed here and serves just as a sign that the open succeeded. A read of 0 bytes
  // leaves error at 0 and means empty, giving 404; ENOENT also gives 404, while EACCES, or EINVAL
  // for a folder, gives 403.
  const bool empty = fd >= 0 && error == 0;
  const bool missing = empty || error == ENOENT || error == ENOTDIR;
  const char* what = empty ? "is empty: " : missing ? "not found: " : "cannot be read: ";
  showErrorPage(out, "<h3> Video file " + std::string(what) + htmlEscape(parts.fileName) + "</h3>",
                missing ? "404 Not Found" : "403 Forbidden");
  return -1;
}

// Takes over fd and closes it on each way out. The headers have been sent by now, so a failure
// can't become an error page; the copy just ends.
void sendVideoFile(std::FILE* out, int fd) {
  FdCloser video{fd};
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kVideoChunkSize]);
  if (!buffer) return;
  while (true) {
    const ssize_t got = ::read(video.fd, buffer.get(), kVideoChunkSize);
    // A signal that interrupts the read before any data arrives is no error, so the same read is
    // tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const size_t written = std::fwrite(buffer.get(), 1, static_cast<size_t>(got), out);
    std::fflush(out);
    if (written != static_cast<size_t>(got)) break;  // the client went away
  }
}

void sendDownload(std::FILE* out, const VideoPathParts& parts, const KeyValueFile& mimeTypes, int video) {
  // The key is the extension without its dot, "mpg" for "clip.mpg". A name without an extension,
  // or with one the table lacks, goes out as plain bytes.
  std::string contentType = mimeTypes.getValue(parts.extension);
  if (contentType.empty()) contentType = "application/octet-stream";
  writeText(out, "Content-type: " + headerSafeText(contentType) + "\n");
  writeText(out, "Content-Disposition: attachment; filename=" + dispositionFileName(parts.fileName) + "\n");
  writeText(out, "Content-Description: download and play the video\n");
  writeText(out, "\n");
  std::fflush(out);
  sendVideoFile(out, video);
}

void sendPlaylist(std::FILE* out, const VideoPathParts& parts, const std::string& address,
                  const std::string& startText) {
  // The same file name needs a different form in each place: XML escaping in the titles, token or
  // quoted form in the disposition, and control characters replaced in the description.
  const std::string title = xmlEscape(parts.fileName);
  std::string text;
  text += "Content-type: video/x-ms-asf\n";
  // The suffix is added to the whole name, so "clip.mpg" is offered as "clip.mpg.asx".
  text += "Content-Disposition: attachment; filename=" + dispositionFileName(parts.fileName + ".asx") + "\n";
  text += "Content-Description: ASX playlist for video " + headerSafeText(parts.fileName) + "\n";
  text += "\n";
  text += "<ASX VERSION=\"3.0\"> \n";
  text += "\t<Author>orsin</Author>\n";
  text += "\t<Title>" + title + "</Title>\n";
  text += "\t <Entry>\n";
  text += "\t\t<Author>orsin</Author>\n";
  text += "\t\t<Title>" + title + "</Title>\n";
  text += "\t\t<ref href=" + address + "/>\n";
  text += "\t\t<STARTTIME Value = \"" + startText + "\"/>\n";
  text += "\t </Entry>\n";
  text += "</ASX>\n";
  writeText(out, text);
  std::fflush(out);
}

int serveRequest(int argc, const char* const* argv, const CgiEnvironment& environment, std::FILE* body,
                 std::FILE* out) {
  if (argc < 1) {
    writeUsage(out, argv != nullptr && argv[0] != nullptr ? argv[0] : "ShotServe.exe");
    return kShotServeAnswered;
  }
  WebEnv env;
  // Must come before the playlist branch, which builds its link from env.cgiPath.
  loadCatalogDescriptor(env);

  const CgiVars vars(environment, body);
  switch (vars.outcome()) {
    case CgiVarsOutcome::kIncorrectType:
    case CgiVarsOutcome::kUnknownMethod:
      CgiVars::writeOutcomePage(vars.outcome(), out);
      return kShotServeEnded;
    case CgiVarsOutcome::kMissingQueryString:
      // The server answers a program that printed nothing with an error of
      // its own and no word of why.
      showErrorPage(out, kNoShotIdMessage, "400 Bad Request");
      return kShotServeEnded;
    case CgiVarsOutcome::kParsed:
    // A shell run goes on without variables, so it ends at the page for a missing shot id with
    // status kShotServeAnswered.
    case CgiVarsOutcome::kShell:
      break;
  }
  const std::string shotIdText = requestText(vars, "SHOTID");
  const std::string linkTypeText = requestText(vars, "LINKTYPE");
  // The -1 is a mere placeholder: an empty SHOTID is answered below before the table is read.
  const int shotId = shotIdText.empty() ? -1 : parseDecimalInt(shotIdText);

  KeyValueFile config;
  config.mergeFile("vars.txt");
  const std::string linkFormat = config.getValue("WEBEV");
  const std::string videoTable = config.getValue("VIDEOTABLE");
  const std::string mimeTable = config.getValue("MIMETABLE");
  KeyValueFile mimeTypes;
  mimeTypes.mergeFile(mimeTable.c_str());

  // A negative id is looked up as any other and is not found.
  if (shotIdText.empty()) {
    showErrorPage(out, kNoShotIdMessage, "400 Bad Request");
    return kShotServeAnswered;
  }
  if (videoTable.empty()) {
    showErrorPage(out, "<h3> No segment table is set (VIDEOTABLE in vars.txt)</h3>", "500 Internal Server Error");
    return kShotServeAnswered;
  }

  SegmentTuple shot;
  int tableLength = 0;
  if (!readShot(videoTable.c_str(), shotId, &shot, &tableLength)) {
    // A length of 0 in this page can mean that the table did not open or is of another type, since
    // readShot sets the length after those checks. No status is passed, so the page carries no
    // Status line.
    showErrorPage(out, "<h3> Shot ID " + std::to_string(shotId) + " not found in table of length " +
                           std::to_string(tableLength) + " (" + htmlEscape(videoTable) + ")</h3>");
    return kShotServeShotMissing;
  }
  const std::string startText = playlistStartTime(shot.start);
  const std::string path = shot.path();
  if (path.empty()) {
    writeText(out, "Content-type: text/html\n\n" + barePageHead + "video file not found " + htmlEscape(path) +
                       barePageTail);
    std::fflush(out);
    return kShotServeEnded;
  }
  const VideoPathParts parts = splitVideoPath(path);

  const int linkType = parseDecimalInt(linkTypeText);
  int video = -1;
  // Both link types need a readable video, so a playlist is not handed out for a file that its
  // download would then refuse. From here on the open descriptor belongs to the branch taken.
  if (linkType == 1 || linkType == 2) {
    video = openVideoOrAnswer(out, path, parts);
    if (video < 0) return kShotServeAnswered;
  }
  switch (linkType) {
    case 1:
      sendDownload(out, parts, mimeTypes, video);
      break;
    case 2: {
      // The player fetches the video with a download request of its own.
      ::close(video);
      const char* hostVariable = std::getenv("HTTP_HOST");
      const std::string host = requestHostName();
      // The variable decides just whether to log; the host logged and used is the checked one from
      // requestHostName.
      if (hostVariable != nullptr) std::cerr << "hostname: " << host << " \n" << std::endl;
      const std::string base = "http://" + host + env.cgiPath;
      // The final 1 is the download link type, so the player's own request reaches case 1 instead
      // of fetching another playlist.
      const std::optional<std::string> address = formatVideoAddress(linkFormat, base, shotId, 1);
      if (!address) {
        // The percent signs appear as written, because showErrorPage copies bytes and formats
        // nothing.
        showErrorPage(out, "<h3> WEBEV is not a video link format (%s, %d, %d)</h3>");
        break;
      }
      sendPlaylist(out, parts, *address, startText);
      break;
    }
    default:
      showErrorPage(out, "<h3> unknown LINKTYPE=" + htmlEscape(linkTypeText) + "</h3>");
      break;
  }
  return kShotServeAnswered;
}

}  // namespace

// Integer division cuts each part: 3723456 ms gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3
// seconds and 456 ms, so "01:02:03.456". Hours are not wrapped and may take more than two digits.
std::string playlistStartTime(const MediaTime& start) {
  const long long ms = start.startMilliseconds();
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                ms % 1000);
  return text;
}

VideoPathParts splitVideoPath(std::string_view path) {
  VideoPathParts parts;
  const size_t slash = lastSeparator(path);
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  parts.directory = std::string(path.substr(0, nameStart));
  parts.fileName = std::string(path.substr(nameStart));
  // Searched in the file name, not the path, so a dot in a folder name makes no extension:
  // "a.b/clip" has none, while "a.b/clip.mpg" gives "mpg".
  const size_t dot = parts.fileName.rfind('.');
  if (dot != std::string::npos) parts.extension = parts.fileName.substr(dot + 1);
  return parts;
}

std::string dispositionFileName(std::string_view name) {
  const std::string safe = headerSafeText(name);
  // An empty name is no token and so comes out as a pair of quotes. Controls are replaced before
  // the test, and "_" is a token character, so a name "a", line feed, "b" becomes a_b without
  // quotes, while "my clip.mpg" is quoted for its space.
  bool token = !safe.empty();
  for (unsigned char c : safe) token = token && isTokenChar(c);
  if (token) return safe;
  std::string quoted = "\"";
  for (char c : safe) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string headerSafeText(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    if (isControl(static_cast<unsigned char>(c))) c = '_';
  }
  return safe;
}

bool readShot(const char* tablePath, int shotId, SegmentTuple* shot, int* tableLength) {
  *tableLength = 0;
  const int fd = openRegularFile(tablePath);
  if (fd < 0) return false;
  // Once fdopen succeeds the stream owns the descriptor and closes it on each return below; when
  // it fails the descriptor is still ours to close.
  FilePtr file(::fdopen(fd, "rb"));
  if (!file) {
    ::close(fd);
    return false;
  }
  SegmentTable table;
  if (table.readHeaderBinary(file.get()) == 0) return false;
  // The type name in the header is compared so that records of another kind of table are not read
  // as shots.
  if (std::strcmp(table.header.name, table.typeName()) != 0) {
    std::cerr << tablePath << " is not a " << table.typeName() << " (" << table.header.name << ")" << std::endl;
    return false;
  }
  *tableLength = table.header.length;
  return table.readRecordById(file.get(), shot, shotId) != 0;
}

// Must be the first output of the answer: the Status line counts only among the headers, which the
// empty line after Content-type ends.
void showErrorPage(std::FILE* out, std::string_view message, std::string_view status) {
  if (!status.empty()) {
    writeText(out, "Status: ");
    writeText(out, status);
    writeText(out, "\n");
  }
  writeText(out, "Content-type: text/html\n\n");
  writeText(out, barePageHead);
  writeText(out, message);
  writeText(out, "\n<p><a href= javascript:history.back() >go back to the last page</a>");
  writeText(out, barePageTail);
  std::fflush(out);
}

int runShotServe(int argc, const char* const* argv, const CgiEnvironment& environment, std::FILE* body,
                 std::FILE* out) {
  // Part of an answer may already be written when memory runs out, so the failure goes to the
  // error log and no page is added.
  try {
    return serveRequest(argc, argv, environment, body, out);
  } catch (const std::bad_alloc&) {
    std::cerr << "ShotServe: out of memory" << std::endl;
    return kShotServeAnswered;
  }
}

}  // namespace orlix
