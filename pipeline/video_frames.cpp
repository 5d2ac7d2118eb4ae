// FileProcessorVideoExtractor: ffmpeg runs, frame-rate probes, the per-video
// frame and shot tables and the merge shared with the frame logger.
#include "pipeline/video_frames.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <locale>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/replacing_file.h"
#include "tables/file_utils.h"
#include "tables/media_time.h"
#include "tables/segment_table.h"
#include "tables/string_table.h"

namespace orlix {

namespace {

// The availability probe only has to start and end; a program that is
// still busy after this long is not usable as the extractor.
constexpr int kProbeTimeoutMs = 30000;
// Reading a video's report takes ffmpeg a moment even for long files.
constexpr int kRateProbeTimeoutMs = 60000;
// The one rate that every video can be extracted at when its own is unknown.
constexpr float kFallbackRate = 1.0f;
constexpr float kHighestRate = 30.0f;

std::string textOrNull(const char* text) { return text != nullptr ? text : "NULL"; }

// Why ffmpeg itself could not run, from how its run ended: not started, or
// the status a program ends with when it cannot be run at all (126: cannot
// be executed, 127: not found, as the shell and the loader say it). Empty
// for any other end, which is the video's (ffmpeg's own errors, a crash
// on what it read).
std::string extractorFailure(int status) {
  if (status == 126 || status == 127) return "ffmpeg failed to run (exit status " + std::to_string(status) + ")";
  if (status == kProcessNotStarted) return "ffmpeg could not be started";
  return {};
}

// Why an ffmpeg that is there did not start, from the error of the start
// (runProcess's startError); empty when none was found at all.
std::string startFailure(int startError) {
  if (startError == ENOENT) return {};
  if (startError == ENOEXEC) return "ffmpeg failed to run (not a program this system can execute)";
  if (startError == EACCES) return "ffmpeg failed to run (no permission to execute it)";
  if (startError == ELOOP) return "ffmpeg failed to run (a link that leads back to itself)";
  return "ffmpeg could not be started";
}

// How the availability probe of program ended: its exit status does not
// matter (ffmpeg without an output reports a usage error). Why it did not
// start, when it did not, in *startError.
int probeStatus(const std::string& program, int* startError) {
  ProcessOptions options;
  options.timeoutMs = kProbeTimeoutMs;
  return runProcess({program, "-v", "0"}, options, nullptr, startError);
}

// A program that crashed as it started is there but broken: no video can be
// cut with it, whatever the video.
constexpr const char* kExtractorCrashed = "ffmpeg failed to run (killed by a signal)";

// "%f" of the C locale, whatever locale the process runs in.
std::string fixedSix(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return "0.000000";
  return std::string(text, result.ptr);
}

// The longest number at the start of text after blanks, as the C library's
// conversion reads it ("25.00" gives 25, "29.97 " 29.97); 0 when none. A
// trailing 'k' (as in "30k") scales by 1000.
double leadingNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc()) return 0.0;
  if (result.ptr < text.data() + text.size() && *result.ptr == 'k') value *= 1000.0;
  return value;
}

// The number that ends just before position `end` of line: the run of
// digits, '.' and 'k' before it.
double numberBefore(const std::string& line, size_t end) {
  size_t start = end;
  while (start > 0) {
    const char c = line[start - 1];
    if ((c >= '0' && c <= '9') || c == '.' || c == 'k') {
      --start;
    } else {
      break;
    }
  }
  if (start == end) return 0.0;
  return leadingNumber(std::string_view(line).substr(start, end - start));
}

// The folder text of an image2 output pattern: ffmpeg reads '%' there as the
// start of a frame-number field, so a literal one is doubled.
std::string patternText(const std::string& folder) {
  std::string out;
  out.reserve(folder.size() + 16);
  for (char c : folder) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// A folder itself, not a link to one.
bool isRealFolder(const std::string& path) {
  FileStatus status;
  return statPath(nativePath(path.c_str()).c_str(), &status, LinkMode::kNoFollow) &&
         status.kind == FileKind::kDirectory;
}

// "clip.avi" -> "clip-1.avi" (the numbered form of the free-name rule).
std::string numberedName(const std::string& name, int n) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "-" + std::to_string(n);
  return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

std::string joinedCommand(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    if (!text.empty()) text += ' ';
    text += arg;
  }
  return text;
}

// The program that reports a video's duration: the prober beside the
// extractor.
std::string proberFor(const std::string& extractor) {
  if (extractor == "./ffmpeg" && fileExists("ffprobe") != 0) return "./ffprobe";
  return "ffprobe";
}

}  // namespace

std::string keyFrameFolderName(const char* video) {
  const std::string path = video != nullptr ? video : "";
  const size_t slash = path.rfind('/');
  std::string name = safeFileComponent(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
  // '#' ends a field of the text tables that list the folder and its
  // frames; catalogs already made name a video's folder with '_' for its '"'.
  std::replace(name.begin(), name.end(), '#', '_');
  std::replace(name.begin(), name.end(), '"', '_');
  return name;
}

double frameTimeRate(double rate) {
  // The extractor keeps its rate in single precision: one frame every 7
  // seconds is 0.142857149, whose frame 2 falls at 13.99999 seconds.
  if (rate > 0.0 && rate < 1.0) {
    const double period = std::round(1.0 / rate);
    if (std::fabs(period * rate - 1.0) < 1e-6) return 1.0 / period;
  }
  // So is a grid of hundredths of a frame a second (1.2 for a slide show
  // timed on it, kept as 1.20000005): frame 36 is 30 seconds, not 29.99999.
  if (rate > 1.0) {
    const double hundredths = std::round(rate * 100.0) / 100.0;
    if (std::fabs(hundredths - rate) < 1e-6 * rate) return hundredths;
  }
  return rate;
}

double timeCodeRate(double rate) { return rate > 1.0 ? frameTimeRate(rate) : MediaTime::kDefaultFrameRate; }

void setShotTimeRates(SegmentTable& shots) {
  for (int i = 0; i < shots.length(); ++i) {
    SegmentTuple* shot = shots.tupleAt(i);
    if (shot == nullptr) continue;
    const double rate = timeCodeRate(shot->value);
    shot->start.frameRate = rate;
    shot->end.frameRate = rate;
    shot->keyFrame.frameRate = rate;
  }
}

namespace {

// The number of a "key=\"value\"" line of the prober's flat report, NaN
// when the line is missing or holds no number ("N/A").
// The value of a "key=\"value\"" line of the prober's flat report; empty
// when the line is missing.
std::string_view flatReportText(const std::string& report, std::string_view key) {
  const std::string start = std::string(key) + "=\"";
  for (size_t at = 0; at < report.size();) {
    const size_t end = std::min(report.find('\n', at), report.size());
    std::string_view row(report.data() + at, end - at);
    if (row.starts_with(start)) {
      row.remove_prefix(start.size());
      if (row.ends_with('"')) row.remove_suffix(1);
      return row;
    }
    at = end + 1;
  }
  return {};
}

// The number of a line of the flat report, NaN when the line is missing or
// holds no number ("N/A").
double flatReportValue(const std::string& report, std::string_view key) {
  const std::string_view text = flatReportText(report, key);
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && std::isfinite(value) ? value : std::nan("");
}

// Seconds of a "HH:MM:SS.fraction" text (a Matroska stream's DURATION
// tag), NaN when it is not one.
double clockSeconds(std::string_view text) {
  double seconds = 0.0;
  for (int field = 0; field < 3; ++field) {
    const size_t colon = field < 2 ? text.find(':') : text.size();
    if (colon == std::string_view::npos) return std::nan("");
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + colon, value);
    if (result.ec != std::errc() || result.ptr != text.data() + colon || !(value >= 0.0)) return std::nan("");
    seconds = seconds * 60.0 + value;
    text.remove_prefix(std::min(colon + 1, text.size()));
  }
  return seconds;
}

}  // namespace

double durationFromReport(const std::string& report) {
  // The frames' times count from the file's start: the video stream ends
  // its own start after that, plus its own duration. Sound that runs on
  // after the pictures, or a file that starts late, does not lengthen it.
  const double streamDuration = flatReportValue(report, "streams.stream.0.duration");
  const double fileStart = flatReportValue(report, "format.start_time");
  // Matroska and WebM keep no stream duration: the stream's DURATION tag
  // holds where it ends, on the file's clock.
  const double taggedEnd = clockSeconds(flatReportText(report, "streams.stream.0.tags.DURATION"));
  double end = flatReportValue(report, "format.duration");
  if (streamDuration > 0.0) {
    const double streamStart = flatReportValue(report, "streams.stream.0.start_time");
    const double offset = streamStart - fileStart;
    end = streamDuration + (offset > 0.0 ? offset : 0.0);
  } else if (taggedEnd > 0.0) {
    end = taggedEnd - (std::isfinite(fileStart) ? fileStart : 0.0);
  }
  return end > 0.0 ? end : -1.0;
}

void errorLine(const std::string& line) { std::cerr << (line + "\n") << std::flush; }

FileNameTable listFrameFiles(const std::string& folder) {
  std::vector<std::string> names;
  listDirectory(nativePath(folder.c_str()).c_str(), ".jpg", &names);
  FileNameTable frames(static_cast<int>(names.size()));
  int n = 0;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (path.size() > static_cast<size_t>(kMaxPathLength) || fileExists(path.c_str()) == 0) continue;
    FileNameTuple* t = frames.tupleAt(n);
    t->id = n;
    t->setPath(path.c_str());
    ++n;
  }
  frames.header.length = n;
  frames.sortByString(false);
  return frames;
}

// ---- The extractor program ----

std::string frameExtractorProgram(std::string* trouble) {
  if (trouble != nullptr) trouble->clear();
  // A program in the working folder comes first, as it would for a shell
  // that looks there before the search path.
  // One that cannot run (killed as it starts, a file the system cannot
  // execute, or ending as a program that cannot be executed or found does:
  // a stale wrapper) gives way to the next; the first such is the trouble
  // when none runs. Only no file of that name at all is a missing ffmpeg.
  std::string failure;
  for (const char* program : {"./ffmpeg", "ffmpeg"}) {
    if (program[0] == '.' && fileExists("ffmpeg") == 0) continue;
    int startError = 0;
    const int status = probeStatus(program, &startError);
    if (status == kProcessKilledBySignal) {
      if (failure.empty()) failure = kExtractorCrashed;
    } else if (status == kProcessNotStarted) {
      if (failure.empty()) failure = startFailure(startError);
    } else if (const std::string cannotRun = extractorFailure(status); !cannotRun.empty()) {
      if (failure.empty()) failure = cannotRun;
    } else if (status >= 0) {
      return program;
    }
  }
  if (trouble != nullptr) *trouble = failure;
  return "";
}

int hasFrameExtractor() { return frameExtractorProgram().empty() ? 0 : 1; }

namespace {

// The filter's rate: one near an NTSC rate is given as that rate exactly
// ("24000/1001"), so that the filter's frames fall on the video's own; at
// 23.98 a second they would run ahead of a 24000/1001 video and take the
// frame before each cut's.
std::string filterRateText(float rate) {
  const double exact = exactFrameRateOf(rate);
  if (exact == static_cast<double>(rate)) return fixedSix(rate);
  return std::to_string(std::lround(exact * 1001.0)) + "/1001";
}

// The command that writes the frames `choice` picks of the video as
// folder/000001.jpg, ..., at most maxFrames when positive. "file:" keeps a
// name that looks like a protocol ("concat:...", "http:...") a plain file
// name.
std::vector<std::string> extractionArgs(const std::string& program, const char* video,
                                        std::initializer_list<std::string> choice, int maxFrames,
                                        const char* folder) {
  std::vector<std::string> args = {program, "-v", "-1", "-i", "file:" + nativePath(video), "-y", "-f", "image2"};
  args.insert(args.end(), choice);
  if (maxFrames >= 1) {
    args.push_back("-vframes");
    args.push_back(std::to_string(maxFrames));
  }
  args.push_back("-an");
  args.push_back("file:" + patternText(nativePath(folder)) + "/%6d.jpg");
  return args;
}

}  // namespace

std::vector<std::string> frameExtractionArgs(const std::string& program, const char* video, float rate,
                                             int maxFrames, const char* folder) {
  // The frame-rate filter puts frame n (from 1) at time (n - 1) / rate, as
  // the shot tables assume (an output "-r" of current ffmpeg repeats the
  // first frames); rounding up keeps the first frame of a video shorter than
  // one period.
  return extractionArgs(program, video, {"-vf", "fps=" + filterRateText(rate) + ":round=up"}, maxFrames, folder);
}

namespace {

// The first stream line of a video report, "Stream #0:0: Video: ...", and
// the position of its ": Video: "; empty when there is none. Only a
// stream's own line counts: the input's line and its metadata hold the file
// name and tags, which may read "Video: 0.05 fps".
std::string videoStreamLine(const std::string& report, size_t* video) {
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 8, "Stream #") != 0) continue;
    *video = line.find(": Video: ", first);
    if (*video != std::string::npos) return line;
  }
  return {};
}

}  // namespace

double frameRateFromReport(const std::string& report) {
  size_t video = 0;
  const std::string line = videoStreamLine(report, &video);
  if (line.empty()) return -1.0;
  double rate = 0.0;
  const size_t tb = line.find(" tb(");
  if (tb != std::string::npos && tb > video + 5) {
    rate = leadingNumber(std::string_view(line).substr(tb - 5, 5));
  } else {
    // Current ffmpeg reports "25 fps, 25 tbr" where older ones wrote
    // "25.00 tb(r)".
    const size_t fps = line.find(" fps", video);
    const size_t tbr = line.find(" tbr", video);
    if (fps != std::string::npos) {
      rate = numberBefore(line, fps);
    } else if (tbr != std::string::npos) {
      rate = numberBefore(line, tbr);
    }
  }
  return rate > 0.0 ? rate : -1.0;
}

double baseFrameRateFromReport(const std::string& report) {
  size_t video = 0;
  const std::string line = videoStreamLine(report, &video);
  const size_t tbr = line.empty() ? std::string::npos : line.find(" tbr", video);
  const double rate = tbr != std::string::npos ? numberBefore(line, tbr) : 0.0;
  return rate > 0.0 ? rate : -1.0;
}

std::vector<std::string> everyFrameExtractionArgs(const std::string& program, const char* video, int maxFrames,
                                                  const char* folder) {
  // Each decoded frame goes out once with its own time stamp (no frame is
  // repeated or dropped to keep a fixed rate); the filters tag every frame
  // and print its time, in microseconds, to the standard output as it
  // passes. At a limit, one frame more passes the printing and is dropped
  // after it: the time of the frame after the last one cut is where the
  // last shot ends. The first trim ends the decoding there.
  std::string filters = "settb=1/1000000,";
  if (maxFrames >= 1) filters += "trim=end_frame=" + std::to_string(static_cast<long long>(maxFrames) + 1) + ",";
  filters += "metadata=mode=add:key=orlix.frame:value=1,metadata=mode=print:key=orlix.frame:file='pipe\\:1'";
  if (maxFrames >= 1) filters += ",trim=end_frame=" + std::to_string(maxFrames);
  return extractionArgs(program, video,
                        {"-fps_mode", "passthrough", "-vf", filters,
                         // The encoder keeps the filter's time base: at the
                         // stream's (1/15 for a video that starts at 15 fps)
                         // two frames 1/25 s apart would share a time, which
                         // the encoder refuses.
                         "-enc_time_base", "1/1000000"},
                        0, folder);
}

std::vector<double> frameTimesFromOutput(const std::string& output) {
  std::vector<double> times;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // "frame:12   pts:400000  pts_time:0.4"
    if (line.rfind("frame:", 0) != 0) continue;
    const size_t pts = line.find(" pts:");
    if (pts == std::string::npos) return {};
    const char* begin = line.data() + pts + 5;
    long long micro = 0;
    const auto result = std::from_chars(begin, line.data() + line.size(), micro);
    // A frame without a time ("NOPTS") leaves the times unknown.
    if (result.ec != std::errc()) return {};
    times.push_back(static_cast<double>(micro) / 1e6);
  }
  return times;
}

namespace {

// Two digits of frames in a time code: rates below 100, and 100 itself,
// whose frames count 0 to 99 in every second.
constexpr double kTimeCodeRates = 100.0;
constexpr double kFinestGrid = 100.0;
// How far a frame's printed time may stand from its place on the video's
// own grid, in seconds: containers keep times in their own units, and
// ffmpeg prints them to the microsecond (1/3 s comes back as 0.333322). A
// time this close to a frame of a grid is on it. Any looser, and a start
// rounded to a rate near the video's (a rate the report rounds, 30/7 as
// 4.29) would come before its frame.
constexpr double kPrintedTime = 20e-6;

}  // namespace

namespace {

// True when each time's frame at rate (frameNumbersAt) begins before the
// next time, and at most `late` seconds after its own: every frame keeps a
// start of its own, inside itself.
bool keepsEachFrameApart(const std::vector<double>& times, double rate, double late) {
  const std::vector<int> numbers = frameNumbersAt(times, rate);
  const double exact = exactFrameRateOf(rate);
  for (size_t i = 0; i < times.size(); ++i) {
    if (numbers[i] / exact - times[i] > late + kPrintedTime) return false;
    if (i + 1 == times.size()) break;
    if (numbers[i + 1] <= numbers[i] || numbers[i] / exact >= times[i + 1] - kPrintedTime) return false;
  }
  return true;
}

// True when every time falls on a frame of the rate.
bool holdsEveryTime(const std::vector<double>& times, double rate) {
  const double exact = exactFrameRateOf(rate);
  return std::all_of(times.begin(), times.end(), [exact](double t) {
    const double frames = t * exact;
    return std::fabs(frames - std::round(frames)) <= kPrintedTime * exact;
  });
}

}  // namespace

double gridRateOf(const std::vector<double>& times, const std::vector<double>& candidates) {
  // A time code at one frame a second or less holds whole seconds only (and
  // is read back at 29.97): such a rate counts no times.
  std::vector<double> rates;
  bool anyRate = false;
  for (const double candidate : candidates) {
    if (!(candidate > 0.0 && candidate < kTimeCodeRates)) continue;
    anyRate = true;
    if (candidate > 1.0) rates.push_back(candidate);
  }
  if (!anyRate) return -1.0;
  for (const double rate : rates) {
    if (holdsEveryTime(times, rate)) return rate;
  }
  if (holdsEveryTime(times, kFinestGrid)) return kFinestGrid;
  // Times that fit no rate (a phone's jittered ones, a rate the report
  // rounds, 30/7 as 4.29): the first rate when each time rounded up to its
  // frames still starts inside its own frame, no later than a hundredth of
  // a second would; else hundredths of a second, the finest grid a time
  // code holds. Frames closer than that share none of its steps: each
  // takes the step after the one before's, a hundredth late, where at a
  // coarser rate every frame after would be pushed a frame late.
  const double hundredth = 1.0 / kFinestGrid;
  if (!rates.empty() && keepsEachFrameApart(times, rates.front(), hundredth)) return rates.front();
  return kFinestGrid;
}

std::vector<int> frameNumbersAt(const std::vector<double>& times, double rate) {
  const double exact = exactFrameRateOf(rate);
  // A printed time may stand that little off its frame.
  const double onGrid = kPrintedTime * exact;
  std::vector<int> numbers;
  numbers.reserve(times.size());
  for (const double t : times) {
    double frame = std::ceil(t * exact - onGrid);
    if (!(frame >= 0.0)) frame = 0.0;
    if (frame > 2147483647.0) frame = 2147483647.0;
    int k = static_cast<int>(frame);
    if (!numbers.empty() && k <= numbers.back() && numbers.back() < 2147483647) k = numbers.back() + 1;
    numbers.push_back(k);
  }
  return numbers;
}

// ---- Table files ----

int saveTextTable(const IdTable& table, const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  // The table writer itself writes beside (in the catalog's temporary
  // folder) and renames.
  return table.save(nativePath(path).c_str(), 0) != 0 ? 1 : 0;
}

void clearMergedTables(const char* folder, int collisionMode) {
  for (const char* name : {"dirs.tdb", "files.tdb", "shots.tdb"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (fileExists(path.c_str()) == 0) continue;
    if (collisionMode == kCollisionClobber) {
      removeFile(nativePath(path.c_str()).c_str());
    } else {
      backupExistingFile(path.c_str());
    }
  }
}

int mergeFrameTables(FileProcessor& processor, int writeTables,
                     const std::function<std::string(int index, const char* input)>& folderOf) {
  const FileNameTable* inputs = processor.inputTable;
  char output[kPathBufferSize];
  processor.outputFolder(output);
  if (inputs == nullptr || inputs->length() == 0 || isDirectory(processor.outputRoot) == 0 || writeTables == 0 ||
      isDirectory(output) == 0) {
    return processor.numThreads;
  }
  try {
    FileNameTable allFrames;
    SegmentTable allShots;
    FileNameTable folders(inputs->length());
    int t = 0;
    for (int i = 0; i < inputs->length(); ++i) {
      const char* input = inputs->stringAt(i);
      if (processor.acceptInput(input) == 0) continue;
      const std::string folder = folderOf(i, input);
      if (folder.empty()) continue;
      if (isDirectory(folder.c_str()) == 0) {
        errorLine("SKIPPING output " + folder + ": Empty output folder");
        continue;
      }
      const std::string framesPath = folder + "/files.tdb";
      const std::string shotsPath = folder + "/shots.tdb";
      FileNameTable frames;
      SegmentTable shots;
      if (fileExists(framesPath.c_str()) != 0) frames.loadText(framesPath.c_str());
      if (fileExists(shotsPath.c_str()) != 0) shots.loadText(shotsPath.c_str());
      if (frames.length() > 0 && frames.length() == shots.length()) {
        allFrames.cat(frames);
        allShots.cat(shots);
        FileNameTuple* entry = folders.tupleAt(t);
        entry->id = t;
        entry->setPath(folder.c_str());
        ++t;
      } else {
        errorLine("SKIPPING output " + folder + ": Empty or invalid data tables");
      }
    }
    folders.header.length = t;
    allFrames.renumberIds(0);
    allShots.renumberIds(0);
    const std::string root(output);
    saveTextTable(folders, (root + "/dirs.tdb").c_str());
    saveTextTable(allFrames, (root + "/files.tdb").c_str());
    saveTextTable(allShots, (root + "/shots.tdb").c_str());
  } catch (const std::bad_alloc&) {
    errorLine("Out of memory merging frame tables in " + std::string(output));
  }
  return processor.numThreads;
}

// ---- FileProcessorVideoExtractor ----

FileProcessorVideoExtractor::FileProcessorVideoExtractor(const char* root)
    : FileProcessor(root, kCollisionClobber, 0, nullptr, 0) {
  outputMode = kOutputFolder;
}

FileProcessorVideoExtractor::~FileProcessorVideoExtractor() = default;

void FileProcessorVideoExtractor::setFrameRate(float rate) {
  if (rate >= 0.0f) {
    frameRate = rate;
    frameStep = rate > 0.0f ? static_cast<int32_t>(30.0f / rate) : 0;
  } else {
    frameStep = 30;
    frameRate = 1.0f;
  }
}

const std::string& FileProcessorVideoExtractor::program() {
  if (!programFound_) {
    program_ = frameExtractorProgram(&programTrouble_);
    programFound_ = true;
  }
  return program_;
}

int FileProcessorVideoExtractor::prepare() {
  programFound_ = false;
  extractorMissing = 0;
  {
    std::lock_guard<std::mutex> hold(leftOutMutex_);
    leftOut_.clear();
    extractorFailed_.clear();
    slowCut_.clear();
  }
  if (program().empty()) {
    // Found but not running is a failed ffmpeg, not a missing one.
    const bool crashed = !programTrouble_.empty();
    errorLine(crashed ? programTrouble_ : "Do not have ffmpeg (needed)");
    extractorMissing = crashed ? 0 : 1;
    // Every video is named, so the log shows what was not catalogued.
    if (inputTable != nullptr) {
      for (int i = 0; i < inputTable->length(); ++i) {
        const char* video = inputTable->stringAt(i);
        if (acceptInput(video) == 0) continue;
        leaveOut(textOrNull(video), crashed ? programTrouble_ : "Cannot run ffmpeg", crashed);
      }
    }
    return 0;
  }
  if (collisionMode == kCollisionRename) {
    errorLine(
        "File/folder collision handling mode of RENAME is not supported for video loggers. Please use either "
        "CLOBBER or SKIP.");
    collisionMode = kCollisionSkip;
    return 0;
  }
  const int result = FileProcessor::prepare();
  if (result == 0) return 0;
  char folder[kPathBufferSize];
  outputFolder(folder);
  if (writeTables != 0) clearMergedTables(folder, collisionMode);
  // The frames of a video killed half-way, when they could not be written
  // in the catalog's temporary folder (another file system).
  std::vector<std::string> names;
  listDirectory(nativePath(folder).c_str(), "", &names);
  for (const std::string& name : names) {
    if (name.rfind(kBesideTemporaryPrefix, 0) == 0) removeDirectoryTree((nativePath(folder) + "/" + name).c_str());
  }
  foldersAssigned_ = false;
  assignFolders();
  return result;
}

void FileProcessorVideoExtractor::assignFolders() {
  foldersAssigned_ = true;
  folders_.clear();
  if (inputTable == nullptr) return;
  const int n = inputTable->length();
  folders_.assign(static_cast<size_t>(n), std::string());
  char rootBuffer[kPathBufferSize];
  outputFolder(rootBuffer);
  std::string root(rootBuffer);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::set<std::string> seenVideos;
  std::set<std::string> taken;
  for (int i = 0; i < n; ++i) {
    const char* video = inputTable->stringAt(i);
    if (acceptInput(video) == 0) continue;
    if (!seenVideos.insert(video).second) {
      leaveOut(video, "Listed more than once");
      continue;
    }
    const std::string name = keyFrameFolderName(video);
    std::string candidate = name;
    for (int k = 1;; ++k) {
      const std::string path = root + "/" + candidate;
      // In CLOBBER mode an append run keeps the earlier catalog's frames: a
      // fresh folder is taken so that nothing is overwritten. A new catalog
      // replaces the earlier one, whose folder is emptied (stale frames would
      // be listed with the new ones); only a file or a link there makes way
      // for a fresh name. SKIP mode keeps the plain name so that a finished
      // video is skipped.
      const bool onDisk = collisionMode == kCollisionClobber && pathExists(path.c_str()) != 0 &&
                          (catalogMode != 0 || !isRealFolder(path));
      if (taken.count(candidate) == 0 && !onDisk) break;
      candidate = numberedName(name, k);
    }
    taken.insert(candidate);
    const std::string folder = root + "/" + candidate;
    if (folder.size() > static_cast<size_t>(kMaxPathLength) || !pathIsUnder(folder, root)) {
      leaveOut(video, "Output path too long");
      continue;
    }
    folders_[static_cast<size_t>(i)] = folder;
  }
}

std::string FileProcessorVideoExtractor::videoFolder(int index) {
  if (!foldersAssigned_) assignFolders();
  if (index < 0 || static_cast<size_t>(index) >= folders_.size()) return std::string();
  return folders_[static_cast<size_t>(index)];
}

void FileProcessorVideoExtractor::process(int threadIndex, int isFirst) {
  const bool first = isFirst != 0 && verbose == 1;
  if (inputTable == nullptr || inputTable->length() == 0) {
    if (first) errorLine("Problem empty FileNameTable");
    return;
  }
  forEachInput(threadIndex, first, std::cerr, "", [&](int i, const char* video) {
    const std::string folder = videoFolder(i);
    if (folder.empty()) return;
    if (collisionMode == kCollisionSkip && pathExists(folder.c_str()) != 0) {
      if (first) errorLine("SKIPPING " + std::string(video) + ": Output already exists");
      return;
    }
    // Only a new catalog's run reaches a folder left on disk (see assignFolders).
    if (collisionMode == kCollisionClobber && catalogMode == 0 && isRealFolder(folder) &&
        (removeDirectoryTree(folder.c_str()) == 0 || pathExists(folder.c_str()) != 0)) {
      leaveOut(video, "Cannot empty output folder " + folder);
      return;
    }
    processItem(video, folder.c_str(), first ? 1 : 0, 0);
  });
}

float FileProcessorVideoExtractor::frameRateOf(const char* video) { return frameRatesOf(video, nullptr); }

float FileProcessorVideoExtractor::frameRatesOf(const char* video, double* baseRate, bool* killed) {
  if (baseRate != nullptr) *baseRate = -1.0;
  if (killed != nullptr) *killed = false;
  if (video == nullptr) {
    errorLine("Cannot get framerate (invalid video): NULL");
    return -1.0f;
  }
  if (video[0] == '\0' || fileExists(video) == 0) {
    errorLine("Cannot get framerate (invalid video): " + std::string(video));
    return -1.0f;
  }
  const std::string& extractor = program();
  const std::vector<std::string> args = {extractor.empty() ? std::string("ffmpeg") : extractor, "-i",
                                         "file:" + nativePath(video)};
  ProcessOptions options;
  options.capture = OutputCapture::kStdoutAndStderr;
  options.timeoutMs = kRateProbeTimeoutMs;
  if (progress != nullptr) options.cancel = progress->cancelFlag;
  std::string report;
  // ffmpeg ends with a non-zero status here (no output was named); only a
  // program that did not run at all leaves no report.
  const int status = runProcess(args, options, &report);
  if (status == kProcessNotStarted) {
    errorLine("Cannot open pipe for command: " + joinedCommand(args));
    return -1.0f;
  }
  if (status == kProcessKilledBySignal) {
    errorLine("ffmpeg was killed by a signal while reading the frame rate of video: " + std::string(video));
    if (killed != nullptr) *killed = true;
    return -1.0f;
  }
  const double rate = frameRateFromReport(report);
  if (baseRate != nullptr) *baseRate = baseFrameRateFromReport(report);
  if (rate > 0.0) return static_cast<float>(rate);
  errorLine("Cannot parse framerate info for video: " + std::string(video));
  return -1.0f;
}

double FileProcessorVideoExtractor::durationOf(const char* video) {
  const std::string& extractor = program();
  const std::vector<std::string> args = {proberFor(extractor),
                                         "-v",
                                         "error",
                                         "-select_streams",
                                         "v:0",
                                         "-show_entries",
                                         "stream=start_time,duration:stream_tags=DURATION:format=start_time,duration",
                                         "-of",
                                         "flat",
                                         "file:" + nativePath(video)};
  ProcessOptions options;
  options.capture = OutputCapture::kStdout;
  options.timeoutMs = kRateProbeTimeoutMs;
  if (progress != nullptr) options.cancel = progress->cancelFlag;
  std::string report;
  if (runProcess(args, options, &report) != 0) return -1.0;
  return durationFromReport(report);
}

int FileProcessorVideoExtractor::processItem(const char* video, const char* folder, int verboseItem, int extra) {
  // ffmpeg writes the frames one by one: they go into a temporary folder
  // (on the catalog's file system, never served) that takes the video's
  // folder name only when the frames and their tables are complete, so a
  // visitor or a run killed half-way never meets a part of them.
  std::string work;
  if (createTemporaryFolderFor(nativePath(folder), work) != 0) {
    leaveOut(video, "Cannot make a folder for the frames of " + std::string(folder));
    return 0;
  }
  struct RemoveUnlessPlaced {
    std::string& path;
    ~RemoveUnlessPlaced() {
      if (!path.empty()) removeDirectoryTree(path.c_str());
    }
  } const removeUnlessPlaced{work};
  if (FileProcessor::processItem(video, work.c_str(), verboseItem, extra) == 0) return 0;
  try {
    float rate = frameRate;
    // A video cut at its own rate: every frame once, at its own time.
    bool everyFrame = false;
    double baseRate = -1.0;
    if (!(rate > 0.0f && rate <= kHighestRate)) {
      bool probeKilled = false;
      float probed = frameRatesOf(video, &baseRate, &probeKilled);
      // The average counts the frames over a duration that may end at the
      // last frame's start (30 frames then 60 at 29.97 read as 30.32): a
      // base rate of 30 or less says that no part of the video runs faster.
      if (probed > kHighestRate && baseRate > 0.0 && baseRate <= kHighestRate) probed = static_cast<float>(baseRate);
      if (probed > 0.0f && probed <= kHighestRate) {
        // Kept to two decimals, as the tables keep rates; a slide show
        // slower than one picture in 200 seconds keeps its own.
        const double kept = std::floor(probed * 100.0 + 0.5) / 100.0;
        rate = kept > 0.0 ? static_cast<float>(kept) : probed;
        everyFrame = true;
      } else {
        std::ostringstream line;
        line.imbue(std::locale::classic());
        line << "WARNING: Could not determine valid frame rate (" << probed << "fps) of source video " << video
             << "...  Defaulting to output frame rate of 1fps.";
        if (verboseItem != 0) errorLine(line.str());
        std::ostringstream why;
        why.imbue(std::locale::classic());
        if (probed > 0.0f) {
          why << "its own rate is " << probed << " frames a second, above " << kHighestRate;
        } else {
          why << "its own rate could not be read";
          if (probeKilled) why << " (ffmpeg was killed by a signal while reading it)";
        }
        {
          std::lock_guard<std::mutex> hold(leftOutMutex_);
          slowCut_[video] = why.str();
        }
        rate = kFallbackRate;
      }
    }
    const std::string& extractor = program();
    ProcessOptions options;
    if (progress != nullptr) options.cancel = progress->cancelFlag;
    std::string printed;
    if (everyFrame) options.capture = OutputCapture::kStdout;
    const int status =
        extractor.empty()
            ? kProcessNotStarted
            : runProcess(everyFrame ? everyFrameExtractionArgs(extractor, video, maxFrames, work.c_str())
                                    : frameExtractionArgs(extractor, video, rate, maxFrames, work.c_str()),
                         options, everyFrame ? &printed : nullptr);
    if (status == kProcessCancelled) {
      leaveOut(video, kStopped);
      return 0;
    }
    FileNameTable frames;
    if (status == 0) {
      // Listed where they are written, named where they will be.
      frames = listFrameFiles(work);
      for (int i = 0; i < frames.length(); ++i) {
        const std::string path = frames.stringAt(i);
        frames.tupleAt(i)->setPath((std::string(folder) + path.substr(work.size())).c_str());
      }
      frames.renumberIds(0);
    }
    // A run that ends well but leaves no frame has not extracted the video;
    // one where ffmpeg could not run says nothing of the video.
    if (const std::string failure = extractorFailure(status); !failure.empty()) {
      leaveOut(video, failure, true);
      return 0;
    }
    if (status == kProcessKilledBySignal) {
      // Taken to be this video's doing (ffmpeg ran for the others), but
      // said as it happened.
      leaveOut(video, "Cannot decode video (ffmpeg was killed by a signal while cutting it)");
      return 0;
    }
    if (status != 0 || frames.length() == 0) {
      leaveOut(video, "Cannot decode video");
      return 0;
    }
    if (writeTables != 0) {
      const int n = frames.length();
      // Frame i's number at the rate of the time codes: i for frames taken
      // at a fixed rate; for every frame of a video, the one its own time
      // falls on, at the rate whose frames hold all the times (the base
      // rate of a variable-rate video) when one does.
      std::vector<int> numbers(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) numbers[static_cast<size_t>(i)] = i;
      // The rate of the frames taken: the video's own, or the cut's.
      const double framePeriod = 1.0 / exactFrameRateOf(frameTimeRate(rate));
      const bool reachedLimit = maxFrames >= 1 && n >= maxFrames;
      bool timesPrinted = false;
      // The own time of the frame after the last one cut, printed when the
      // limit stopped the cut before it; -1 when the video has none.
      double nextTime = -1.0;
      // The last frame cut's own time, and its distance from the one
      // before (-1 for none).
      double lastTime = -1.0;
      double lastGap = -1.0;
      if (everyFrame) {
        std::vector<double> times = frameTimesFromOutput(printed);
        if (times.size() >= static_cast<size_t>(n)) {
          timesPrinted = true;
          if (reachedLimit && times.size() > static_cast<size_t>(n)) nextTime = times[static_cast<size_t>(n)];
          lastTime = times[static_cast<size_t>(n) - 1];
          if (n >= 2) lastGap = lastTime - times[static_cast<size_t>(n) - 2];
          // The next frame's time counts in the choice of grid, so that
          // the last shot ends where that frame's shot would start, even
          // when the video's timing changes at the limit.
          times.resize(static_cast<size_t>(n) + (nextTime >= 0.0 ? 1 : 0));
          // A video whose rate changes (15 then 25 frames a second) has
          // its times on the grid of a multiple of its base rate (75).
          const double base = std::floor(baseRate * 100.0 + 0.5) / 100.0;
          std::vector<double> candidates = {rate, base};
          for (int k = 2; base > 0.0 && k * base < kTimeCodeRates; ++k) candidates.push_back(k * base);
          const double grid = gridRateOf(times, candidates);
          if (grid > 0.0) {
            rate = static_cast<float>(grid);
            numbers = frameNumbersAt(times, grid);
            numbers.resize(static_cast<size_t>(n));
          }
        }
      }
      const double timeRate = frameTimeRate(rate);
      // Frames fall at the NTSC rate a 29.97 or 14.99 stands for.
      const double exactRate = exactFrameRateOf(timeRate);
      // A shot ends where the next frame starts; the last one where the
      // video ends (its duration, unless the frame limit stopped the cut
      // before), and one frame after its start when that is unknown or would
      // leave it no length. Time codes count frames of timeCodeRate(rate)
      // (29.97 for one frame a second or less): the end is the one of their
      // frames nearest the video's.
      const double duration = durationOf(video);
      // A cut that reached the frame limit stopped early only when a frame
      // after its last starts before the video ends; its last shot then
      // ends where that frame starts. Every frame of the video printed its
      // own time, or none after the last one cut did; a cut at a fixed
      // rate has its next frame one period after its last.
      double nextStart = timesPrinted ? nextTime : numbers.back() / exactRate + framePeriod;
      const bool cutWhole = !reachedLimit || nextStart < 0.0 || (duration > 0.0 && nextStart >= duration - 1e-6);
      // A video of no known length (a raw stream, or no working ffprobe)
      // whose last frame has none after it: that frame lasts as the one
      // before it did, or a frame of the video's own rate, not one step of
      // the time codes' grid.
      if (timesPrinted && nextStart < 0.0 && duration <= 0.0) {
        nextStart = lastTime + (lastGap > 0.0 ? lastGap : framePeriod);
      }
      const int nextNumber =
          std::max(numbers.back() + 1, static_cast<int>(std::ceil((nextStart - kPrintedTime) * exactRate)));
      const double codeRate = timeCodeRate(rate);
      MediaTime videoEnd;
      if (duration > 0.0) {
        // The time code at or before the duration (a whole second reads as
        // itself), or the one frame after it, whichever is nearer.
        videoEnd.setFromSeconds(duration, codeRate);
        MediaTime after;
        after.setFromFrame(videoEnd.frameNumber + 1, codeRate);
        if (after.exactSeconds() - duration < duration - videoEnd.exactSeconds()) videoEnd = after;
      }
      SegmentTable shots(n);
      MediaTime start;
      MediaTime end;
      for (int i = 0; i < n; ++i) {
        const int number = numbers[static_cast<size_t>(i)];
        const int next = i + 1 < n ? numbers[static_cast<size_t>(i) + 1] : nextNumber;
        start.setFromFrame(number, timeRate);
        const bool endsWithVideo = i + 1 == n ? cutWhole : next / exactRate > duration + 1e-6;
        if (duration > 0.0 && endsWithVideo && videoEnd.exactSeconds() > number / exactRate + 1e-6) {
          end = videoEnd;
        } else {
          end.setFromFrame(next, timeRate);
        }
        shots.setShot(i, i, start, end, start, rate);
        if (SegmentTuple* shot = shots.tupleAt(i)) shot->setPath(video);
      }
      if (saveTextTable(frames, (work + "/files.tdb").c_str()) == 0 ||
          saveTextTable(shots, (work + "/shots.tdb").c_str()) == 0) {
        leaveOut(video, "Cannot write the frame tables of " + std::string(folder));
        return 0;
      }
    }
    // The folder is free (assignFolders): a rename puts the frames in place
    // whole, over at most an empty folder of that name.
    makeParentDirectories(nativePath(folder).c_str());
    if (renamePath(work.c_str(), nativePath(folder).c_str()) != 0) {
      leaveOut(video, "Cannot put the frames in place in " + std::string(folder));
      return 0;
    }
    work.clear();
    if (showPreviews != 0 && progress != nullptr) previewAllFiles(frames, 0, 1);
    return 1;
  } catch (const std::bad_alloc&) {
    leaveOut(video, "Out of memory");
    return 0;
  }
}

void FileProcessorVideoExtractor::leaveOut(const std::string& video, const std::string& reason, bool extractorFailed) {
  errorLine("SKIPPING " + video + ": " + reason);
  try {
    std::lock_guard<std::mutex> hold(leftOutMutex_);
    leftOut_.emplace(video, reason);
    if (extractorFailed) extractorFailed_.insert(video);
  } catch (const std::bad_alloc&) {
  }
}

std::string FileProcessorVideoExtractor::slowCutReason(const std::string& video) {
  std::lock_guard<std::mutex> hold(leftOutMutex_);
  const auto found = slowCut_.find(video);
  return found != slowCut_.end() ? found->second : std::string();
}

bool FileProcessorVideoExtractor::extractorFailedOn(const std::string& video) {
  std::lock_guard<std::mutex> hold(leftOutMutex_);
  return extractorFailed_.count(video) != 0;
}

std::string FileProcessorVideoExtractor::leftOutReason(const std::string& video) {
  std::lock_guard<std::mutex> hold(leftOutMutex_);
  const auto found = leftOut_.find(video);
  return found != leftOut_.end() ? found->second : std::string();
}

int FileProcessorVideoExtractor::finish() {
  return mergeFrameTables(*this, writeTables, [this](int index, const char*) { return videoFolder(index); });
}

}  // namespace orlix
