#include "collector/collect_settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/utf8_text.h"
#include "tables/name_value_pair_array.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

enum class Kind { kText, kFlag, kNumber, kFloat };

struct Field {
  const char* key;
  Kind kind;
  std::string CollectSettings::*text = nullptr;
  int32_t CollectSettings::*integer = nullptr;
  float CollectSettings::*real = nullptr;
};

constexpr Field text(const char* key, std::string CollectSettings::*member) { return {key, Kind::kText, member}; }
constexpr Field flag(const char* key, int32_t CollectSettings::*member) {
  return {key, Kind::kFlag, nullptr, member};
}
constexpr Field number(const char* key, int32_t CollectSettings::*member) {
  return {key, Kind::kNumber, nullptr, member};
}
constexpr Field real(const char* key, float CollectSettings::*member) {
  return {key, Kind::kFloat, nullptr, nullptr, member};
}

using S = CollectSettings;

// The files' order: the writer lists the keys in it, the reader takes each.
const Field kFields[] = {
    number("NUMTHREADS", &S::NUMTHREADS),
    text("SEARCHDIR", &S::SEARCHDIR),
    text("CATALOGDIR", &S::CATALOGDIR),
    text("CATALOGROOT", &S::CATALOGROOT),
    text("CATALOGNAME", &S::CATALOGNAME),
    flag("SUBDIRS", &S::SUBDIRS),
    flag("VERBOSE", &S::VERBOSE),
    flag("BATCH", &S::BATCH),
    flag("NOCRAWL", &S::NOCRAWL),
    flag("JPEG", &S::JPEG),
    flag("PNM", &S::PNM),
    flag("GIF", &S::GIF),
    flag("TIFF", &S::TIFF),
    flag("PNG", &S::PNG),
    flag("BMP", &S::BMP),
    flag("MPEG1", &S::MPEG1),
    flag("MPEG2", &S::MPEG2),
    flag("NONNATIVE", &S::NONNATIVE),
    flag("COPYSOURCE", &S::COPYSOURCE),
    flag("LINKSOURCE", &S::LINKSOURCE),
    flag("LINKICONS", &S::LINKICONS),
    number("LIMIT", &S::LIMIT),
    flag("APPEND", &S::APPEND),
    flag("RANDOMIZE", &S::RANDOMIZE),
    number("MAX", &S::MAX),
    number("SKIPBLANK", &S::SKIPBLANK),
    flag("NORMALIZE", &S::NORMALIZE),
    flag("EQUALIZE", &S::EQUALIZE),
    flag("BRIGHTEN", &S::BRIGHTEN),
    flag("CROP", &S::CROP),
    number("CROPSIZE", &S::CROPSIZE),
    flag("CREATEICONS", &S::CREATEICONS),
    number("ICONSIZE", &S::ICONSIZE),
    number("ICONQUALITY", &S::ICONQUALITY),
    flag("CREATEIMAGES", &S::CREATEIMAGES),
    number("IMAGESIZE", &S::IMAGESIZE),
    number("IMAGEQUALITY", &S::IMAGEQUALITY),
    number("VIDEOLIMIT", &S::VIDEOLIMIT),
    number("VIDEOFRAMELIMIT", &S::VIDEOFRAMELIMIT),
    number("VIDEOSKIPFACTOR", &S::VIDEOSKIPFACTOR),
    number("VIDEOFRAMETYPE", &S::VIDEOFRAMETYPE),
    number("VIDEOSAMPLING", &S::VIDEOSAMPLING),
    number("VIDEOFRAMEEXTRACTION", &S::VIDEOFRAMEEXTRACTION),
    flag("METADATAVIDEOS", &S::METADATAVIDEOS),
    flag("METADATAFILENAMES", &S::METADATAFILENAMES),
    flag("METADATADATES", &S::METADATADATES),
    flag("METADATACAMERA", &S::METADATACAMERA),
    flag("METADATAEXIF", &S::METADATAEXIF),
    flag("METADATAIPTC", &S::METADATAIPTC),
    flag("METADATAEXTERNAL", &S::METADATAEXTERNAL),
    flag("IDENTIFYDUPLICATES", &S::IDENTIFYDUPLICATES),
    flag("REMOVEDUPLICATES", &S::REMOVEDUPLICATES),
    flag("IDENTIFYNEARDUPLICATES", &S::IDENTIFYNEARDUPLICATES),
    flag("LABELNEARDUPLICATES", &S::LABELNEARDUPLICATES),
    flag("STATICPAGES", &S::STATICPAGES),
    flag("SIMILARITYPAGES", &S::SIMILARITYPAGES),
    flag("INFOPAGES", &S::INFOPAGES),
    flag("LINKCOLUMN", &S::LINKCOLUMN),
    flag("EXTRACTTYPES", &S::EXTRACTTYPES),
    flag("EXTRACTFEATURES", &S::EXTRACTFEATURES),
    flag("EXTRACTCONCEPTS", &S::EXTRACTCONCEPTS),
    flag("EXTRACTCLASSIFIERS", &S::EXTRACTCLASSIFIERS),
    flag("EXTRACTCLUSTERS", &S::EXTRACTCLUSTERS),
    flag("LABELCLUSTERS", &S::LABELCLUSTERS),
    number("NUMCLUSTERS", &S::NUMCLUSTERS),
    real("CLASSTHRESHOLD", &S::CLASSTHRESHOLD),
    number("CLASSSPEEDUP", &S::CLASSSPEEDUP),
    real("PROGRESSIVETHRESHOLD", &S::PROGRESSIVETHRESHOLD),
    number("TAXONOMYEXPAND", &S::TAXONOMYEXPAND),
    number("MINSIZE", &S::MINSIZE),
    number("MAXSIZE", &S::MAXSIZE),
    number("MAXASPECT", &S::MAXASPECT),
    text("ALIASFAKENAME", &S::ALIASFAKENAME),
    text("SCRIPTALIAS", &S::SCRIPTALIAS),
    text("STORELOCATION", &S::STORELOCATION),
    flag("STOREREADTYPE", &S::STOREREADTYPE),
    flag("STOREWRITETYPE", &S::STOREWRITETYPE),
    flag("USESTORE", &S::USESTORE),
    text("NONNATIVEVIDEO_EXTENSIONS", &S::NONNATIVEVIDEO_EXTENSIONS),
    text("NONNATIVEVIDEO_FRAME_EXTRACTION_EXECUTABLE", &S::NONNATIVEVIDEO_FRAME_EXTRACTION_EXECUTABLE),
    text("NONNATIVEVIDEO_FRAME_EXTRACTION_CALL", &S::NONNATIVEVIDEO_FRAME_EXTRACTION_CALL),
    text("NONNATIVEVIDEO_FRAME_SEQUENCE_EXTRACTION_CALL", &S::NONNATIVEVIDEO_FRAME_SEQUENCE_EXTRACTION_CALL),
};
static_assert(sizeof kFields / sizeof kFields[0] == kPreferenceKeyCount);

constexpr size_t kLongestLine = NameValuePairArray::kMaxLineLength;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

const Field* fieldNamed(const char* name) {
  for (const Field& field : kFields) {
    if (sameTextIgnoringCase(field.key, name)) return &field;
  }
  return nullptr;
}

// Why a value is not a whole number in 32 bits, blanks around it allowed
// ("5", " -3 "); empty when it is one. Not "", "ten", "5x" or "1.0".
std::string wholeNumber(const char* text, int32_t& value) {
  char* end = nullptr;
  const long long read = std::strtoll(text, &end, 10);
  if (end == text) return "not a number";
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return "not a number";
  // strtoll keeps a value beyond its own range at its far end (ERANGE).
  if (read > std::numeric_limits<int32_t>::max()) {
    return "more than " + std::to_string(std::numeric_limits<int32_t>::max());
  }
  if (read < std::numeric_limits<int32_t>::min()) {
    return "less than " + std::to_string(std::numeric_limits<int32_t>::min());
  }
  value = static_cast<int32_t>(read);
  return {};
}

// Why a value is not a finite number ("0.5", "-10.000000", "1e-2"); empty
// when it is one.
std::string finiteNumber(const char* text, float& value) {
  char* end = nullptr;
  errno = 0;
  const float read = std::strtof(text, &end);
  if (end == text) return "not a number";
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || std::isnan(read)) return "not a number";
  if (errno == ERANGE || !std::isfinite(read)) return "not a finite number";
  value = read;
  return {};
}

std::string heldValue(const Field& field, const CollectSettings& settings) {
  switch (field.kind) {
    case Kind::kText:
      return settings.*field.text;
    case Kind::kFloat: {
      char text[64];
      std::snprintf(text, sizeof text, "%g", static_cast<double>(settings.*field.real));
      return text;
    }
    default:
      return std::to_string(settings.*field.integer);
  }
}

// Takes the value of a number, flag or threshold into the settings; why
// not, leaving the value held, when it is no number.
std::string takeNumber(const Field& field, const char* value, CollectSettings& settings) {
  int32_t whole = 0;
  float real = 0.0f;
  std::string problem;
  switch (field.kind) {
    case Kind::kText:
      break;
    case Kind::kFlag:
      problem = wholeNumber(value, whole);
      if (problem.empty()) settings.*field.integer = whole > 0 ? 1 : 0;
      break;
    case Kind::kNumber:
      problem = wholeNumber(value, whole);
      if (problem.empty()) settings.*field.integer = whole;
      break;
    case Kind::kFloat:
      problem = finiteNumber(value, real);
      if (problem.empty()) settings.*field.real = real;
      break;
  }
  return problem;
}

// The lines up to the first one that ends the reading: longer than the
// pair reader's buffer, or holding a zero byte, which no text file has.
// True when the whole stream was taken; else why, when it is known.
bool readWholeLines(std::streambuf* source, std::string& accepted, std::string& why) {
  std::string line;
  bool atEnd = source == nullptr;
  while (!atEnd) {
    line.clear();
    int c = 0;
    // Never more than one character past the longest line is kept, so a
    // blob without line ends costs no more memory than a good line.
    // A line ends at LF, CR LF or a lone CR (old Mac editors).
    while ((c = source->sbumpc()) != std::char_traits<char>::eof() && c != '\n' && c != '\r') {
      if (line.size() <= kLongestLine + 1) line.push_back(static_cast<char>(c));
    }
    if (c == '\r' && source->sgetc() == '\n') source->sbumpc();
    atEnd = c == std::char_traits<char>::eof();
    if (atEnd && line.empty()) break;
    if (line.size() > kLongestLine || line.find('\0') != std::string::npos) {
      // Notepad's "Unicode" writes UTF-16, whose byte-order mark starts the
      // file; the reader takes UTF-8 only.
      if (accepted.empty() && (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF"))) {
        why = "is UTF-16 text; save it as UTF-8";
      }
      return false;
    }
    accepted += line;
    accepted += '\n';
  }
  return true;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] != '\0' ? std::string(home) : std::string(".");
}

// Blanks and tabs around a name or value are no part of it (an editor or a
// habit puts them there: "KEY = value", "value<TAB>").
std::string trimmedBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string();
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Why a text value cannot be taken at all, or "".
std::string unreadableValueProblem(const std::string& value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "holds a control character";
  }
  if (!isValidUtf8(value)) return "not UTF-8 text (save the file as UTF-8)";
  return std::string();
}

// Why a folder or name value is in a form a shell, an editor or Windows
// made that would otherwise become characters of a folder name: quotes
// around it, an inline " # " comment, a %NAME% variable; else "".
std::string habitProblem(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return "the quotes would be part of the folder name; write it without them";
  }
  if (value.find(" # ") != std::string::npos || value.ends_with(" #")) {
    return "\"#\" starts a comment only at the start of a line; put the comment on a line of its own";
  }
  const size_t percent = value.find('%');
  if (percent != std::string::npos) {
    const size_t close = value.find('%', percent + 1);
    const bool variable = close != std::string::npos && close > percent + 1 &&
                          std::all_of(value.begin() + static_cast<std::ptrdiff_t>(percent) + 1,
                                      value.begin() + static_cast<std::ptrdiff_t>(close), [](char c) {
                                        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                               (c >= '0' && c <= '9') || c == '_';
                                      });
    if (variable) return "a %NAME% variable is not expanded here; write it out in full";
  }
  return std::string();
}

// A folder value as a shell or an editor habit writes it. "~", "~/..." and
// "$HOME" or "${HOME}" at the start are expanded as a shell would; other
// habits the program cannot take as meant give the reason (the folder
// would otherwise be made with the characters in its name), else "".
std::string takeFolderValue(std::string& value) {
  for (const char* home : {"$HOME", "${HOME}", "~"}) {
    const std::string_view prefix(home);
    if (value.starts_with(prefix) && (value.size() == prefix.size() || value[prefix.size()] == '/')) {
      value = homeFolder() + value.substr(prefix.size());
      break;
    }
  }
  if (value.starts_with("~")) return "a \"~\" other than \"~/\" is not expanded; write the whole folder";
  if (value.starts_with("$")) return "only $HOME is expanded; write the whole folder";
  if (std::string problem = habitProblem(value); !problem.empty()) return problem;
  const bool letter = value.size() >= 2 && ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
  if (letter && value[1] == ':' && (value.size() == 2 || value[2] == '\\' || value[2] == '/')) {
    return "a drive letter names no folder here; write the folder from \"/\"";
  }
  if (value.starts_with("\\\\")) {
    return "a Windows network folder (\"\\\\server\\share\") names no folder here; write the folder from \"/\"";
  }
  return std::string();
}

bool isFolderKey(const Field& field) {
  return field.text == &CollectSettings::SEARCHDIR || field.text == &CollectSettings::CATALOGROOT;
}

}  // namespace

void setDefaultSettings(CollectSettings& settings) {
  settings = CollectSettings();
  const std::string home = homeFolder();
  settings.SEARCHDIR = home + "/images";
  settings.CATALOGROOT = home + "/orlix";
  settings.CATALOGNAME = "test";
  settings.CATALOGDIR = home + "/orlix/test";
}

PreferencesRead readPreferences(std::istream& in, CollectSettings& settings) {
  PreferencesRead result;
  std::string accepted;
  try {
    result.complete = readWholeLines(in.rdbuf(), accepted, result.reason);
  } catch (const std::ios_base::failure& failure) {
    // The file stream throws on a read error (a file that opens but cannot
    // be read); nothing is taken from it.
    result.reason = failure.code() ? failure.code().message() : std::string(failure.what());
    return result;
  }
  result.opened = true;
  // An editor's byte-order mark would hide the first name.
  if (accepted.rfind(kByteOrderMark, 0) == 0) accepted.erase(0, sizeof kByteOrderMark - 1);
  // A key the file lacks keeps the value already held (the built-in
  // default in every caller), so an older or hand-written file does not
  // switch off the image types or empty the folders; so does a value that
  // is no number, rather than turning into 0 or -1, which would lift a
  // limit or switch a stage off. The first pair of a name counts.
  bool taken[kPreferenceKeyCount] = {};
  std::optional<std::string> catalogDir;
  std::istringstream lines(accepted);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#' || line.find_first_not_of(" \t") == std::string::npos) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      PreferenceNote note{line, "", "not a NAME=VALUE line", ""};
      note.pair = false;
      result.notes.push_back(note);
      continue;
    }
    ++result.pairs;
    const std::string name = trimmedBlanks(std::string_view(line).substr(0, equals));
    std::string value = trimmedBlanks(std::string_view(line).substr(equals + 1));
    const Field* field = fieldNamed(name.c_str());
    if (field == nullptr) {
      result.notes.push_back({name, value, "unknown key", ""});
      continue;
    }
    bool& seen = taken[field - kFields];
    if (seen) {
      result.notes.push_back({name, value, "repeated key", ""});
      continue;
    }
    seen = true;
    if (field->kind == Kind::kText) {
      std::string problem = unreadableValueProblem(value);
      const std::string written = value;
      if (problem.empty() && isFolderKey(*field)) problem = takeFolderValue(value);
      if (problem.empty() && field->text == &CollectSettings::CATALOGNAME) problem = habitProblem(value);
      if (!problem.empty()) {
        PreferenceNote note{name, written, problem, ""};
        note.refused = true;
        result.notes.push_back(note);
      } else if (field->text == &CollectSettings::CATALOGDIR) {
        catalogDir = value;
      } else {
        settings.*field->text = value;
      }
    } else if (const std::string problem = takeNumber(*field, value.c_str(), settings); !problem.empty()) {
      result.notes.push_back({name, value, problem, heldValue(*field, settings)});
    }
  }
  // The program writes CATALOGDIR for information: the catalog is always
  // CATALOGROOT/CATALOGNAME. A value that says otherwise is named, not used.
  if (catalogDir && !catalogDir->empty()) {
    const std::string& root = settings.CATALOGROOT;
    const std::string asWritten = (root.ends_with('/') ? root : root + "/") + settings.CATALOGNAME;
    std::string given = *catalogDir;
    while (given.size() > 1 && given.back() == '/') given.pop_back();
    std::string rootOnly = root;
    while (rootOnly.size() > 1 && rootOnly.back() == '/') rootOnly.pop_back();
    // The reader's own form (the root and "/") also comes back from a file
    // saved before a Start.
    if (given != asWritten && given != rootOnly) {
      result.notes.push_back({"CATALOGDIR", *catalogDir, "written for information; set CATALOGROOT and CATALOGNAME", ""});
    }
  }
  if (!settings.CATALOGROOT.empty()) settings.CATALOGDIR = settings.CATALOGROOT + "/";
  return result;
}

PreferencesRead loadPreferences(const std::string& path, CollectSettings& settings) {
  PreferencesRead refused;
  if (path.empty()) {
    refused.reason = "no file is named";
    return refused;
  }
  // Looked at before opening: a fifo would wait for a writer, and reading a
  // folder fails only after the open.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) {
    refused.reason = error.message();
    return refused;
  }
  if (status.type() == std::filesystem::file_type::directory) {
    refused.reason = "it is a folder";
    return refused;
  }
  if (status.type() != std::filesystem::file_type::regular) {
    refused.reason = "it is not a regular file";
    return refused;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    refused.reason = std::strerror(errno);
    return refused;
  }
  return readPreferences(in, settings);
}

std::string describeNote(const PreferenceNote& note) {
  // A value in another encoding or holding a control is named by its bytes:
  // printed raw it would make the note itself unreadable.
  std::string line = shownText(note.pair ? note.key + "=" + note.value : note.key) + ": " + note.problem;
  if (note.refused) return line + ", the run is refused";
  if (note.used.empty()) return line + ", ignored";
  return line + ", " + note.used + " used instead";
}

std::string settingText(const CollectSettings& settings, const std::string& key) {
  const Field* field = fieldNamed(key.c_str());
  return field != nullptr ? heldValue(*field, settings) : std::string();
}

void writePreferences(const CollectSettings& settings, std::ostream& out) {
  char number[64];
  for (const Field& field : kFields) {
    out << field.key << '=';
    switch (field.kind) {
      case Kind::kText:
        out << settings.*field.text;
        break;
      case Kind::kFlag:
      case Kind::kNumber:
        std::snprintf(number, sizeof number, "%d", settings.*field.integer);
        out << number;
        break;
      case Kind::kFloat:
        std::snprintf(number, sizeof number, "%f", static_cast<double>(settings.*field.real));
        out << number;
        break;
    }
    out << '\n';
  }
  out.flush();
}

bool savePreferences(const CollectSettings& settings, const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no preferences file is named";
    return false;
  }
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot create " + temporary;
      return false;
    }
    writePreferences(settings, out);
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      error = "cannot write " + temporary;
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    error = "cannot replace " + path;
    return false;
  }
  return true;
}

}  // namespace orlix
