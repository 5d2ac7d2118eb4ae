#include "collector/collect_settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tables/name_value_pair_array.h"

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

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] != '\0' ? std::string(home) : std::string(".");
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
  result.opened = true;
  // The lines up to the first one that ends the reading: longer than the
  // pair reader's buffer, or holding a zero byte, which no text file has.
  std::string accepted;
  std::string line;
  result.complete = true;
  std::streambuf* source = in.rdbuf();
  bool atEnd = source == nullptr;
  while (!atEnd) {
    line.clear();
    int c = 0;
    // Never more than one character past the longest line is kept, so a
    // blob without line ends costs no more memory than a good line.
    while ((c = source->sbumpc()) != std::char_traits<char>::eof() && c != '\n') {
      if (line.size() <= kLongestLine + 1) line.push_back(static_cast<char>(c));
    }
    atEnd = c == std::char_traits<char>::eof();
    if (atEnd && line.empty()) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kLongestLine || line.find('\0') != std::string::npos) {
      result.complete = false;
      break;
    }
    accepted += line;
    accepted += '\n';
  }
  NameValuePairArray pairs;
  std::istringstream lines(accepted);
  pairs.read(lines);
  result.pairs = pairs.count();
  for (const Field& field : kFields) {
    // A key the file lacks keeps the value already held (the built-in
    // default in every caller), so an older or hand-written file does not
    // switch off the image types or empty the folders.
    if (pairs.findByName(field.key) < 0) continue;
    switch (field.kind) {
      case Kind::kText:
        settings.*field.text = pairs.getString(field.key);
        break;
      case Kind::kFlag:
        settings.*field.integer = pairs.getInt(field.key) > 0 ? 1 : 0;
        break;
      case Kind::kNumber:
        settings.*field.integer = pairs.getInt(field.key);
        break;
      case Kind::kFloat:
        settings.*field.real = pairs.getFloat(field.key);
        break;
    }
  }
  if (!settings.CATALOGROOT.empty()) settings.CATALOGDIR = settings.CATALOGROOT + "/";
  return result;
}

PreferencesRead loadPreferences(const std::string& path, CollectSettings& settings) {
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) return {};
  return readPreferences(in, settings);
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
