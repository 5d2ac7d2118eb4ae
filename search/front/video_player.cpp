#include "search/front/video_player.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/compiler_warnings.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/text_helpers.h"
#include "search/front/video_address.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"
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

// Last path component ("/" or "\" separated), cut before its first ".".
std::string itemName(const char* path) {
  std::string name(path);
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace

double mediaSeconds(const MediaTime& time) {
  const double rate = time.frameRate > 0.0 ? time.frameRate : MediaTime::kDefaultFrameRate;
  return time.hours * 3600.0 + time.minutes * 60.0 + time.seconds + time.frames / rate;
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

  const double start = mediaSeconds(shot.start);
  const double end = mediaSeconds(shot.end);
  std::string source = *address + "#t=" + secondsText(start);
  ORLIX_STRING_RESTRICT_BEGIN
  if (end > start) source += "," + secondsText(end);
  ORLIX_STRING_RESTRICT_END
  const RequestParams& p = requestParams;
  const std::string selfBase = selfLinkAttr(env) + "&LIST=" + std::to_string(p.LIST) + "&HIS=" + std::to_string(p.HIS);
  const int64_t width = static_cast<int64_t>(item.imageWidth) + 96;
  const int64_t height = static_cast<int64_t>(item.imageHeight) + 128;
  // The player of the page: starts at once, shows its controls, plays once.
  out << "<video style=\"margin-bottom: 5px; margin-right: 10px;\" id=\"MediaPlayer\" width=\"" << width
      << "\" height=\"" << height << "\" controls autoplay muted preload=\"auto\" data-start=\""
      << secondsText(start) << "\" data-end=\"" << secondsText(end) << "\"\n"
      << " src=\"" << htmlAttributeEscape(source) << "\">\n"
      << "<a href=\"" << htmlAttributeEscape(*address) << "\">Download the video</a>\n"
      << "</video>\n";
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
