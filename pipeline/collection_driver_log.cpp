// The run log: opening it, status messages, step frames and the start
// previews.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <iostream>

#include "pipeline/collection_driver.h"
#include "tables/file_utils.h"

namespace orlix {

namespace {

std::atomic<bool> gEchoSwitch{false};

constexpr const char* kStepRule = "------------";

}  // namespace

void setEchoSwitch(bool on) { gEchoSwitch.store(on); }

bool echoSwitch() { return gEchoSwitch.load(); }

std::string logFilePath(const VOrlixParms& parms) {
  std::string path = parms.logFile[0] != '\0' ? parms.logFile : "log.txt";
  if (path.front() != '/' && path.front() != '\\') path = std::string(parms.catalogDir) + "/" + path;
  return path;
}

bool beginsAsRunLog(std::string_view firstLine) {
  // Kept with the texts they begin: the validation's refusals and notes,
  // then the lines runCollection writes before its steps.
  static constexpr std::string_view kBeginnings[] = {"Invalid search directory:",
                                                     "Please specify output directory for catalog repository",
                                                     "Input search directory ",
                                                     "Output catalog path is too long ",
                                                     "WARNING: ",
                                                     "Prior catalog instance detected in output folder ",
                                                     "Re-processing or appending to prior instance specified",
                                                     "Output catalog cannot be created:",
                                                     "Web alias too long for catalog ",
                                                     "Removed ",
                                                     "Building the new catalog in ",
                                                     "The catalog in ",
                                                     "INCREMENTAL PROCESSING IS SET TO "};
  return std::any_of(std::begin(kBeginnings), std::end(kBeginnings),
                     [firstLine](std::string_view start) { return firstLine.substr(0, start.size()) == start; });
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
