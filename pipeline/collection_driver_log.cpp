// The run log: opening it, status messages, step frames and the start
// previews.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

#include "pipeline/collection_driver.h"
#include "tables/file_utils.h"

namespace orlix {

namespace {

std::atomic<bool> gEchoSwitch{false};

constexpr const char* kStepRule = "------------";

// Of the logs of earlier runs, moved aside as "<name>-N<extension>" beside
// the log at path, the newest kKeptLogs stay: every run adds one, and a
// catalog collected daily would gather them without end.
void removeOldLogs(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path log(path);
  const std::string stem = log.stem().string() + "-";
  const std::string extension = log.extension().string();
  std::vector<std::pair<fs::file_time_type, fs::path>> older;
  std::error_code error;
  for (fs::directory_iterator entry(log.parent_path().empty() ? fs::path(".") : log.parent_path(), error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.size() <= stem.size() + extension.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0 ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()),
                     name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        !entry->is_regular_file(error)) {
      continue;
    }
    older.emplace_back(entry->last_write_time(error), entry->path());
  }
  if (older.size() <= static_cast<size_t>(kKeptLogs)) return;
  std::sort(older.begin(), older.end());
  for (size_t i = 0; i + kKeptLogs < older.size(); ++i) fs::remove(older[i].second, error);
}

}  // namespace

void setEchoSwitch(bool on) { gEchoSwitch.store(on); }

bool echoSwitch() { return gEchoSwitch.load(); }

std::string logFilePath(const VOrlixParms& parms) {
  std::string path = parms.logFile[0] != '\0' ? parms.logFile : "log.txt";
  if (path.front() != '/') path = std::string(parms.catalogDir) + "/" + path;
  return path;
}

bool openLogFile(VOrlixParms& parms, std::ofstream& log) {
  if (parms.logFile[0] == '\0') copyField(parms.logFile, kParmTextSize, "log.txt");
  const std::string path = logFilePath(parms);
  if (path.size() > static_cast<size_t>(kMaxPathLength)) return false;
  const std::string folder = directoryOf(path.c_str());
  if (!folder.empty()) makeDirectories(folder.c_str());
  // The log of an earlier run is kept under a free numbered name; if it
  // cannot be moved aside it is not overwritten either.
  if (fileExists(path.c_str()) != 0 && (backupExistingFile(path.c_str()) == 0 || fileExists(path.c_str()) != 0)) {
    return false;
  }
  removeOldLogs(path);
  log.open(nativePath(path.c_str()), std::ios::out | std::ios::trunc);
  return log.is_open() && log.good();
}

int reportStatus(VOrlixParms& parms, const char* message, std::ostream& log) {
  const char* text = message != nullptr ? message : "";
  if (echoSwitch()) log << text << "\n";
  std::cout << text << std::endl;
  setStatusText(parms, message);
  log.flush();
  return 1;
}

int reportStatus(VOrlixParms& parms, const std::string& message, std::ostream& log) {
  return reportStatus(parms, message.c_str(), log);
}

void logAndReport(VOrlixParms& parms, const std::string& message, std::ostream& log) {
  if (!echoSwitch()) log << message << "\n";
  reportStatus(parms, message, log);
}

void writeStepStart(std::ostream& log, const std::string& line) {
  log << "\n" << kStepRule << "\n" << timeStampText(-1) << "\n" << line << "\n";
  log.flush();
}

void writeStepDone(std::ostream& log, const std::string& line) {
  log << line << "\n" << kStepRule << "\n\n";
  log.flush();
}

void showPreviewImage(Image& image, VOrlixParms& parms) {
  if (image.size() <= 0 || image.width() <= 0 || image.height() <= 0) return;
  parms.progress.scroll();
  parms.progress.putImage(image);
}

}  // namespace orlix
