#include "search/front/video_player.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "platform/compiler_warnings.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/text_helpers.h"
#include "search/front/video_address.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"
#include "tables/item_path.h"
#include "tables/table_header.h"

namespace orlix {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The record at position index, whatever id it carries.
bool readShotRecord(std::FILE* file, int index, SegmentTuple& shot) {
  SegmentTable table;
  return index >= 0 && table.readRecordAt(file, &shot, index) != 0;
}

// The record carrying id and its position: the record at position id when
// it carries the id (every catalog the collector writes), else the first
// record that does, found by reading the table through once.
bool findShot(std::FILE* file, int id, SegmentTuple& shot, int& index) {
  if (readShotRecord(file, id, shot) && shot.id == id) {
    index = id;
    return true;
  }
  if (fseeko(file, TableHeader::kRecordSize, SEEK_SET) != 0) return false;
  for (int i = 0; shot.readBinary(file) != 0; ++i) {
    if (shot.id == id) {
      index = i;
      return true;
    }
  }
  return false;
}

// Last path component, cut before its first ".".
std::string itemName(const char* path) {
  std::string name(nameOfPath(path));
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// The content type of a video file by its extension (as the catalog's
// mime.txt names it for the video program), for the browser's canPlayType;
// empty for an extension not listed.
std::string videoContentType(std::string extension) {
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {"mpg", "video/mpeg"},  {"mpeg", "video/mpeg"},     {"mpe", "video/mpeg"},     {"m1v", "video/mpeg"},
      {"m2v", "video/mpeg"},  {"vob", "video/mpeg"},      {"mp4", "video/mp4"},      {"m4v", "video/mp4"},
      {"webm", "video/webm"}, {"ogv", "video/ogg"},       {"mov", "video/quicktime"}, {"avi", "video/x-msvideo"},
      {"wmv", "video/x-ms-wmv"}, {"asf", "video/x-ms-asf"}, {"flv", "video/x-flv"},  {"mkv", "video/x-matroska"}};
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, type] : kTypes) {
    if (extension == name) return type;
  }
  return std::string();
}

// Stands in for the player when the browser cannot play the file (the page
// script swaps them): a sentence and the item page's download link.
void printPlayerFallback(const WebEnv& env, int shotId, const char* videoPath, std::ostream& out) {
  const std::string extension = videoExtension(videoPath);
  const int64_t sizeKB = fileExists(videoPath) ? fileSize(videoPath) / 1024 : 0;
  const std::string download = sizeKB > 0 ? videoDownloadLink(env, shotId, extension, sizeKB) : std::string();
  out << "<div id=\"videoFallback\" class=\"videoFallback\" hidden>This browser cannot play this video";
  if (!extension.empty()) out << " (." << text(extension) << ")";
  out << ".";
  if (!download.empty()) out << " " << download;
  out << "</div>\n";
}

}  // namespace

std::string videoExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find(kItemPathSeparator, dot) != std::string::npos) return std::string();
  return path.substr(dot + 1);
}

std::string videoDownloadLink(const WebEnv& env, int shotId, const std::string& extension, int64_t sizeKB) {
  const DisplaySettings& s = displaySettings;
  if (s.DOWNLOAD_VIDEO == 0 || sizeKB >= s.VIDEO_MAX_SIZE_KB || s.WEBEV.empty()) return std::string();
  const std::optional<std::string> address = formatVideoAddress(s.WEBEV, env.cgiPath, shotId, 1);
  if (!address) return std::string();
  return "<a href=\"" + attr(*address) + "\">  Download Video</a> (." + text(extension) + ", " +
         std::to_string(sizeKB / 1024) + "MB)";
}

bool readShotById(const std::string& tablePath, int id, SegmentTuple& shot) {
  if (!fileExists(tablePath.c_str())) return false;
  File file(std::fopen(tablePath.c_str(), "rb"));
  if (!file) return false;
  int index = -1;
  return findShot(file.get(), id, shot, index);
}

std::ostream& printVideoPlayer(const IconTuple& item, const SearchCatalog& schema, const WebEnv& env,
                               std::ostream& out) {
  if (displaySettings.ALLOW_VIDEO == 0 || displaySettings.PLAY_VIDEO_FILE == 0) return out;
  const std::string path = schema.shotTablePath();
  if (!fileExists(path.c_str())) return out;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return out;
  // The shot and the records just before and after it: three records read
  // when the shot sits at the position of its id. A still picture's row
  // names no video: nothing to play and no neighbours.
  SegmentTuple shot;
  int index = -1;
  if (!findShot(file.get(), item.id, shot, index) || shot.path()[0] == '\0') return out;
  SegmentTuple previous;
  SegmentTuple next;
  const bool hasPrevious = index > 0 && readShotRecord(file.get(), index - 1, previous) && sameVideo(previous, shot);
  const bool hasNext = index < INT32_MAX && readShotRecord(file.get(), index + 1, next) && sameVideo(next, shot);
  file.reset();

  const char* rawHost = std::getenv("HTTP_HOST");
  const std::string host = requestHostName();
  if (rawHost != nullptr) std::cerr << "hostname: " << host << " \n" << std::endl;
  const std::string base = "http://" + host + env.cgiPath;
  const std::optional<std::string> address = formatVideoAddress(displaySettings.WEBEV, base, item.id, 1);
  if (!address) return out;

  // The start on the shot's first frame; the end as it falls.
  const double start = static_cast<double>(shot.start.startMilliseconds()) / 1000.0;
  const double end = shot.end.exactSeconds();
  std::string source = *address + "#t=" + secondsText(start);
  ORLIX_STRING_RESTRICT_BEGIN
  if (end > start) source += "," + secondsText(end);
  ORLIX_STRING_RESTRICT_END
  const RequestParams& p = requestParams;
  const std::string selfBase = selfLinkAttr(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS);
  const int64_t width = static_cast<int64_t>(item.imageWidth) + 96;
  const int64_t height = static_cast<int64_t>(item.imageHeight) + 128;
  // The player of the page: starts at once, shows its controls, plays once.
  // A file the browser cannot play (its type unknown to it, or an error
  // while loading or decoding) makes the page script put the fallback in
  // its place.
  const std::string contentType = videoContentType(videoExtension(shot.path()));
  out << "<video style=\"margin-bottom: 5px; margin-right: 10px;\" id=\"MediaPlayer\" width=\"" << width
      << "\" height=\"" << height << "\" controls autoplay muted preload=\"auto\" data-start=\""
      << secondsText(start) << "\" data-end=\"" << secondsText(end) << "\"";
  if (!contentType.empty()) out << " data-type=\"" << attr(contentType) << "\"";
  out << " onerror=\"replaceVideoPlayer(this)\"\n"
      << " src=\"" << htmlAttributeEscape(source) << "\">\n"
      << "<a href=\"" << htmlAttributeEscape(*address) << "\">Download the video</a>\n"
      << "</video>\n";
  printPlayerFallback(env, item.id, shot.path(), out);
  out << "<script type=\"text/javascript\">checkVideoPlayer(document.getElementById(\"MediaPlayer\"));</script>\n";
  out << "<div style=\"text-align: center; margin-right: 10px;\"><a href=\"" << selfBase << "&OP=50&ID=" << item.id
      << "&TOEND=1\" title=\"show corresponding Keyframe\">Keyframe</a></div>\n";
  out << "<div class=\"nav\">";
  if (hasPrevious) out << "<a href=\"" << selfBase << "&OP=19&ID=" << previous.id << "\">&lt;&lt;Previous</a>";
  if (hasNext) out << "&nbsp;|&nbsp;<a href=\"" << selfBase << "&OP=19&ID=" << next.id << "\">Next&gt;&gt;</a>";
  out << "</div>\n";
  return out;
}

void printShotInfo(const SearchCatalog& schema, const IconTuple& item, std::string title, std::ostream& out) {
  const std::string name = itemName(item.fourthPath);
  std::string start;
  std::string end;
  SegmentTuple shot;
  const std::string path = schema.shotTablePath();
  if (fileExists(path.c_str())) {
    File file(std::fopen(path.c_str(), "rb"));
    if (file) {
      // A table without the item's record leaves the zero times.
      int index = -1;
      if (!findShot(file.get(), item.id, shot, index)) shot = SegmentTuple();
      start = mediaTimeText(shot.start.hours, shot.start.minutes, shot.start.seconds, shot.start.frames);
      end = mediaTimeText(shot.end.hours, shot.end.minutes, shot.end.seconds, shot.end.frames);
    }
  }
  constexpr const char* kCaption = "<div><span style=\"font-weight: bold\">";
  out << "<div class=\"box1\">\n<h3>" << htmlEscape(title) << " Info</h3>\n";
  out << kCaption << "Name:</span>&nbsp;" << htmlEscape(name) << "</div>\n";
  out << kCaption << "Shot ID:</span>&nbsp;" << item.id << "</div>\n";
  if (!start.empty() && !end.empty()) {
    out << kCaption << "Shot span:</span>&nbsp;\t\t" << start << " ~ " << end << "</div>\n";
  }
  const size_t underscore = name.find('_');
  if (title == "Video" && underscore != std::string::npos) {
    out << kCaption << "Keyframe #:</span>&nbsp;" << htmlEscape(name.substr(underscore + 1)) << "</div>\n";
  }
  out << "</div>\n";
}

}  // namespace orlix
