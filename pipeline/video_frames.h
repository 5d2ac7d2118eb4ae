// Video frame extraction: FileProcessorVideoExtractor runs the external frame
// extractor "ffmpeg" once per video, writing the frames as numbered JPEG files
// into one folder per video below the key-frame folder, with a frame list
// ("files.tdb") and a one-frame-per-shot list ("shots.tdb") in each folder,
// merged at the end into "dirs.tdb", "files.tdb" and "shots.tdb" of the
// key-frame folder. ffmpeg runs from an argument vector, never a shell.
//
// Thread safety: as every FileProcessor: the workers share the extractor, each
// video has its own folder (decided in prepare), and the merge runs on the
// calling thread after the workers have ended.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pipeline/processor.h"
#include "tables/file_name_table.h"
#include "tables/id_table.h"
#include "tables/segment_table.h"

namespace orlix {

// The program that runs as the frame extractor: "./ffmpeg" when an ffmpeg in
// the working folder can be run, else "ffmpeg" from the search path when that
// can be run, else empty. When it is empty and an ffmpeg was found but
// cannot run (crashed as it started, is no program the system can execute,
// ended as one that cannot be run does), *trouble (when given) says so in
// the words of a video left out for it: "ffmpeg failed to run (killed by a
// signal)"; it is empty when no ffmpeg was found.
std::string frameExtractorProgram(std::string* trouble = nullptr);
// 1 when frameExtractorProgram finds one, else 0.
int hasFrameExtractor();

// The one rule that names a video's key-frame folder, which every step of
// the video stage uses as it stands: the video's file name (after its last
// '/'; a '\' is part of the name) with '/', '\', control characters, '#'
// and '"' made '_', and a leading '.' too, so that no later step reads a
// character of it as something else. A name that an earlier video of the
// run holds gets its numbered form (FileProcessorVideoExtractor::videoFolder),
// so distinct videos have distinct folders.
std::string keyFrameFolderName(const char* video);

// The arguments that make `program` write the video's frames as
// folder/000001.jpg, 000002.jpg ... at `rate` frames per second (the rate in
// the C locale with six decimals), at most maxFrames of them when maxFrames
// is positive. The video and the folder pass as file names whatever
// characters they hold.
std::vector<std::string> frameExtractionArgs(const std::string& program, const char* video, float rate,
                                             int maxFrames, const char* folder);

// The frame rate named by the extractor's report on a video (the first
// stream line, "Stream #...: Video: ..."): the number before " tb(", else
// before " fps", else before " tbr"; -1 when there is none or it is not
// above 0. Other lines, which can hold the file name, are not read.
double frameRateFromReport(const std::string& report);
// The base rate of the same line, the number before " tbr": the rate whose
// frames hold every time stamp of the stream, which differs from the
// average rate of a variable-rate video (12 fps, 30 tbr); -1 when none.
double baseFrameRateFromReport(const std::string& report);

// The arguments that make `program` write every frame of the video, each
// once, as folder/000001.jpg, 000002.jpg ... (at most maxFrames when
// positive), and print each frame's own presentation time on the standard
// output as it goes (frameTimesFromOutput), so the times come from the one
// decoding that writes the frames. At a limit the time of the frame after
// the last one written is printed too, when the video has one; the
// decoding ends there.
std::vector<std::string> everyFrameExtractionArgs(const std::string& program, const char* video, int maxFrames,
                                                  const char* folder);
// The frames' times in seconds, in the order the frames were written, from
// the output of everyFrameExtractionArgs; empty when a frame has none.
std::vector<double> frameTimesFromOutput(const std::string& output);

// The rate whose frames the times fall on (within 20 microseconds, as
// containers and ffmpeg's printing keep them):
// the first of the candidates above 1 (rates kept to two decimals, NTSC
// ones read as exactFrameRateOf says; a time code at 1 or less holds whole
// seconds only) that holds them all, else 100 (time codes in hundredths of
// a second) if it does. When none does, the first candidate above 1 if each
// time rounded up to its frames (frameNumbersAt) still begins before the
// next time and at most a hundredth of a second after its own, else 100,
// the finest grid: it keeps apart all but frames closer than a hundredth,
// which then start a hundredth apart. -1 without a positive candidate
// below 100 (a time code holds two digits of frames).
double gridRateOf(const std::vector<double>& times, const std::vector<double>& candidates);
// Each time as the number of the first frame at rate (exactFrameRateOf)
// that does not begin before it, so that a player told to start there shows
// that frame and not the one before (within those 20 microseconds); always
// after the frame before's, so that no shot has zero length: a time that
// falls in the same frame as the one before takes the frame after.
std::vector<int> frameNumbersAt(const std::vector<double>& times, double rate);

// The rate that shot times are computed at for frames extracted at `rate`:
// a rate of one frame every whole number of seconds exactly, or a rate of
// whole hundredths of a frame a second exactly (the extractor keeps its rate
// in single precision: 1.2 as 1.20000005), any other rate as it is.
double frameTimeRate(double rate);

// The rate whose frames a shot's time codes count, for frames extracted at
// `rate`: that rate (frameTimeRate) when it is above one frame a second, as
// for a video cut at its own rate; at one frame every whole number of
// seconds every frame starts a whole second, and 29.97 keeps the end of a
// video between two frames to 1/29.97 second.
double timeCodeRate(double rate);

// The text form of a shot list holds no frame rates, and the extraction
// rate is each shot's value: the times of every shot get timeCodeRate of it,
// so that they are read back at the rate they were written at.
void setShotTimeRates(SegmentTable& shots);

// Where the video's pictures end, in seconds from the file's start, from
// the prober's flat report of the first video stream's and the file's
// start_time and duration: the stream's duration after its own start
// (sound that runs on longer, a file whose times start late, change
// nothing), else the end its DURATION tag gives (Matroska, WebM), else the
// file's duration; -1 when none is a positive number.
double durationFromReport(const std::string& report);

// The ".jpg" files of one folder level, sorted by path ignoring case; their
// ids count them in listing order.
FileNameTable listFrameFiles(const std::string& folder);

// One line to the error stream in a single write, so that lines of several
// workers do not interleave.
void errorLine(const std::string& line);

// Saves a table as a text table through a temporary file and a rename, so a
// reader never meets a half-written file. 1 on success, else 0.
int saveTextTable(const IdTable& table, const char* path);

// The merge of the per-folder frame and shot tables that ends a frame
// extraction or a frame logging: for every accepted input, in table order,
// the folder folderOf gives (an empty text leaves the input out silently);
// its "files.tdb" and "shots.tdb" are appended when both hold the same,
// positive number of entries. Writes "dirs.tdb", "files.tdb" and "shots.tdb"
// (renumbered from 0) into the processor's output folder. Nothing unless the
// processor has a non-empty input table, its outputRoot and output folder
// exist and writeTables is set. The processor's numThreads.
int mergeFrameTables(FileProcessor& processor, int writeTables,
                     const std::function<std::string(int index, const char* input)>& folderOf);

// Moves "dirs.tdb", "files.tdb" and "shots.tdb" of folder out of the way
// before a run that rewrites them: deleted in CLOBBER mode, moved to their
// next free numbered name otherwise.
void clearMergedTables(const char* folder, int collisionMode);

class FileProcessorVideoExtractor : public FileProcessor {
 public:
  // A FileProcessor (outputRoot, CLOBBER, no preserved paths, no strip
  // prefix, no removal) whose outputs are folders.
  explicit FileProcessorVideoExtractor(const char* outputRoot);
  ~FileProcessorVideoExtractor() override;

  // Refuses the run (0) without a runnable extractor (each video is then
  // reported as skipped) and in RENAME mode; otherwise decides every video's
  // folder and clears the merged tables of an earlier run.
  int prepare() override;
  // Video i goes to worker i mod numThreads and into its own folder.
  void process(int threadIndex, int isFirst) override;
  // Extracts one video's frames and writes its tables in a temporary folder
  // (createTemporaryFolderFor), renamed to folder once they are complete: 1
  // when at least one frame was written, else 0 (nothing is left then).
  int processItem(const char* video, const char* folder, int verbose, int extra) override;
  // The merge of the per-video tables (mergeFrameTables).
  int finish() override;
  // The video's own frame rate in frames per second, or -1.
  virtual float frameRateOf(const char* video);
  // frameRateOf, with the base rate of the same report (-1 when none) in
  // baseRate, and in *killed (when given) whether ffmpeg was killed by a
  // signal as it read the video.
  float frameRatesOf(const char* video, double* baseRate, bool* killed = nullptr);
  // The video's duration in seconds as ffprobe reports it, or -1.
  virtual double durationOf(const char* video);

  // rate >= 0: frameRate = rate, frameStep = trunc(30 / rate) (0 for rate
  // 0); a negative rate gives frameStep 30 and frameRate 1.
  void setFrameRate(float rate);

  // The folder decided for input i (after prepare): below the key-frame
  // folder, named by keyFrameFolderName; a name taken by an
  // earlier video of the run gets the next free numbered form. So does, in
  // CLOBBER mode, a name taken on disk in an append run (the earlier
  // catalog's frames stay) or by anything but a folder; in a new catalog the
  // folder an earlier run left is emptied before the video's frames go in.
  // Empty for an input that is left out.
  std::string videoFolder(int index);

  int32_t maxFrames = -1;     // positive: at most this many frames per video
  int32_t frameStep = 30;     // 30 / frameRate, kept for callers
  // Frames per second to extract. Outside (0, 30]: the video's own rate,
  // every frame once at its own time, when that (its average rate, or else
  // its base rate) is at most 30; else 1 (the
  // video is then named by slowCutReason).
  float frameRate = 1.0f;
  int32_t writeTables = 1;    // write the per-video tables and merge them
  int32_t catalogMode = 0;    // the run: 0 a new catalog, 1 an append to an earlier one
  int32_t extractorMissing = 0;  // set by prepare when no extractor was found

  // The reason of a video left out because the run was stopped.
  static constexpr const char* kStopped = "Stopped";

  // Why the extractor left out a video of its inputs (the text after
  // "SKIPPING <video>: "), or empty when it did not. Thread-safe.
  std::string leftOutReason(const std::string& video);
  // True when the video was left out because ffmpeg itself could not run
  // (not started, ended with status 126 or 127, or crashed as it started),
  // not because of the video. Thread-safe.
  bool extractorFailedOn(const std::string& video);
  // Why a video was cut at one frame a second instead of at its own rate:
  // "its own rate is 59.94 frames a second, above 30" or "its own rate could
  // not be read"; empty when it was not. Thread-safe.
  std::string slowCutReason(const std::string& video);

 private:
  // Says on the error stream that the video is left out and keeps why.
  void leaveOut(const std::string& video, const std::string& reason, bool extractorFailed = false);
  // Decides every input's folder once per run.
  void assignFolders();
  // The extractor program of this run (found once).
  const std::string& program();

  std::vector<std::string> folders_;
  bool foldersAssigned_ = false;
  std::string program_;
  std::string programTrouble_;  // why an ffmpeg that was found cannot run
  bool programFound_ = false;
  std::mutex leftOutMutex_;
  std::map<std::string, std::string> leftOut_;  // video -> why it was left out
  std::set<std::string> extractorFailed_;       // those left out as ffmpeg failed
  std::map<std::string, std::string> slowCut_;  // video -> why it was cut at 1 fps
};

}  // namespace orlix
