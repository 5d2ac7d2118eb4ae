// CollectSettings: every collection parameter the dialog shows or the
// preference files carry ("prefdflt.txt", "preflast.txt"), with the
// built-in defaults, the reader and the writer of the files. Texts are kept
// whole (the start checks refuse paths the engine record cannot hold). Plain
// data; not shared between threads.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace orlix {

struct CollectSettings {
  int32_t NUMTHREADS = 1;
  std::string SEARCHDIR;
  std::string CATALOGROOT;
  std::string CATALOGNAME;
  std::string CATALOGDIR;
  int32_t SUBDIRS = 1;
  int32_t VERBOSE = 0;
  int32_t BATCH = 0;
  int32_t NOCRAWL = 0;
  int32_t runMode = 0;  // set by Start: 0 new or overwrite, 1 append
  int32_t JPEG = 1;
  int32_t PNM = 1;
  int32_t GIF = 0;
  int32_t TIFF = 1;
  int32_t PNG = 1;
  int32_t BMP = 0;
  int32_t MPEG1 = 1;
  int32_t MPEG2 = 1;
  int32_t NONNATIVE = 1;
  int32_t linkNone = 0;  // the "None" choice of static image linking
  int32_t COPYSOURCE = 1;
  int32_t LINKSOURCE = 0;
  int32_t LINKICONS = 0;
  int32_t LIMIT = 6;
  int32_t APPEND = 0;
  int32_t RANDOMIZE = 1;
  int32_t MAX = 30000;
  int32_t SKIPBLANK = 1;
  int32_t NORMALIZE = 0;
  int32_t EQUALIZE = 0;
  int32_t BRIGHTEN = 0;
  int32_t CROP = 0;
  int32_t CROPSIZE = 0;
  int32_t CREATEICONS = 1;
  int32_t ICONSIZE = 3;
  int32_t ICONQUALITY = 90;
  int32_t CREATEIMAGES = 1;
  int32_t IMAGESIZE = 3;
  int32_t IMAGEQUALITY = 90;
  int32_t VIDEOLIMIT = 6;
  int32_t VIDEOFRAMELIMIT = 5;
  int32_t VIDEOSKIPFACTOR = 7;
  int32_t VIDEOFRAMETYPE = 0;
  int32_t VIDEOSAMPLING = 0;
  int32_t VIDEOFRAMEEXTRACTION = 1;
  int32_t METADATAEXTERNAL = 0;
  int32_t METADATAVIDEOS = 1;
  int32_t METADATAFILENAMES = 1;
  int32_t METADATADATES = 1;
  int32_t METADATACAMERA = 1;
  int32_t METADATAEXIF = 0;
  int32_t METADATAIPTC = 0;
  int32_t IDENTIFYDUPLICATES = 1;
  int32_t REMOVEDUPLICATES = 0;
  int32_t IDENTIFYNEARDUPLICATES = 1;
  int32_t LABELNEARDUPLICATES = 1;
  int32_t LABELCLUSTERS = 0;
  int32_t STATICPAGES = 1;
  int32_t SIMILARITYPAGES = 0;
  int32_t INFOPAGES = 1;
  int32_t LINKCOLUMN = 1;
  int32_t EXTRACTCONCEPTS = 1;
  int32_t EXTRACTCLASSIFIERS = 1;
  int32_t EXTRACTCLUSTERS = 1;
  int32_t EXTRACTFEATURES = 1;
  int32_t EXTRACTTYPES = 1;
  int32_t NUMCLUSTERS = -1;  // -1: automatic
  float CLASSTHRESHOLD = 0.5f;
  int32_t CLASSSPEEDUP = 0;
  float PROGRESSIVETHRESHOLD = -10.0f;
  int32_t TAXONOMYEXPAND = 1;
  int32_t MINSIZE = 0;
  int32_t MAXSIZE = 4096;
  int32_t MAXASPECT = 10;
  std::string ALIASFAKENAME = "kodran/test";
  std::string SCRIPTALIAS = "cgi-kodran-bin/test";
  std::string STORELOCATION = "STORE";
  int32_t STOREREADTYPE = 1;
  int32_t STOREWRITETYPE = 1;
  int32_t USESTORE = 1;
  std::string NONNATIVEVIDEO_EXTENSIONS =
      "wmv,avi,asf,flv,f4v,mjpeg,h261,h263,h264,mp4,m4v,mov,qt,divx,xvid,mpg,mpeg,mp2,mpeg2,mod,vob";
  std::string NONNATIVEVIDEO_FRAME_EXTRACTION_EXECUTABLE = "ffmpeg.exe";
  std::string NONNATIVEVIDEO_FRAME_EXTRACTION_CALL = "ffmpeg.exe -i \"%s\" -y -intra -f image2 -vframes 1 -an \"%s%%6d.jpg\"";
  std::string NONNATIVEVIDEO_FRAME_SEQUENCE_EXTRACTION_CALL = "ffmpeg.exe -i \"%s\" -y -intra -f image2 -r %f -an \"%s%%6d.jpg\"";

  bool operator==(const CollectSettings&) const = default;
};

// The built-in defaults. The folders are below the home folder (or the
// current folder when HOME is not set): ~/images searched, ~/orlix the
// catalog repository, ~/orlix/test the catalog.
void setDefaultSettings(CollectSettings& settings);

// A line of a preference file that was not taken as written: a line that
// is no NAME=VALUE pair, a name unknown or repeated, or a value that is no
// number (or, found by the caller, not one the controls can show). Names
// the line and what is used instead.
struct PreferenceNote {
  std::string key;    // as the file writes it (the whole line when it has no "=")
  std::string value;  // as the file writes it
  std::string problem;  // "unknown key", "not a number", "not between 0 and 10" ...
  std::string used;     // what the run uses instead; empty: the line is ignored
  // The value would make the run mean something else than the file asks
  // (a negative limit would lift the limit): the run is not started.
  bool refused = false;
  bool pair = true;  // false: a line without "=", named as it stands
};
// "KEY=VALUE: problem, USED used instead" (or ", ignored", or ", the run
// is refused"), one line without its line end.
std::string describeNote(const PreferenceNote& note);

// The value a number, flag or threshold key holds, as a note shows it
// ("6", "0.5"); the text itself for a text key; empty for an unknown key.
std::string settingText(const CollectSettings& settings, const std::string& key);

// How far a preference read got.
struct PreferencesRead {
  bool opened = false;
  // Why the file could not be read at all (opened false): a folder, a fifo
  // or device, no read permission, a read error. With complete false, why
  // the reading ended early when that is known ("is UTF-16 text; save it
  // as UTF-8"), else empty.
  std::string reason;
  // False when the reading ended early: a line longer than 4,095
  // characters or a line holding a zero byte (a binary file).
  bool complete = false;
  int pairs = 0;
  // Every line not taken as written, once, in the file's order.
  std::vector<PreferenceNote> notes;
};

// Reads NAME=VALUE pairs into the settings, every pair however many: texts
// as they stand, flags 1 for a value above 0 else 0, numbers as read, the
// thresholds as floats. A key the file lacks keeps the value held, and so
// does a number or flag whose value is not a whole number in 32 bits
// (empty, "ten", "5x", "2147483648") and a threshold that is not a finite
// number, each with a note. Unknown names, the later pairs of a repeated
// name and lines without "=" are skipped with a note; comments ("#") and
// blank lines without. A byte-order mark before the first line is skipped.
// A line ends at LF, CR LF or a lone CR; blanks and tabs around a name or
// value are cut. A text value holding a control character or bytes that are
// not UTF-8 is refused with a note naming its key; so is a folder value
// (SEARCHDIR, CATALOGROOT) in a form a shell, editor or Windows habit made
// that the program cannot take as meant (quotes around it, an inline " # ",
// a %NAME% variable, a drive letter, a leading "\\" network folder, a "~"
// or "$" other than "~", "~/", "$HOME" and "${HOME}" at its start, which
// are expanded), and a CATALOGNAME in quotes, with an inline " # " or a
// %NAME% variable. CATALOGDIR is never read: a value other than
// CATALOGROOT/CATALOGNAME is noted. CATALOGDIR becomes CATALOGROOT + "/"
// when the root is not empty. runMode and linkNone stay.
PreferencesRead readPreferences(std::istream& in, CollectSettings& settings);
// readPreferences of a file; nothing changes when it cannot be read. Only
// a regular file is opened: a folder, a fifo (which would wait for a
// writer) or a device is refused with its reason.
PreferencesRead loadPreferences(const std::string& path, CollectSettings& settings);
// The 82 keys, one NAME=VALUE line each, in the files' order; integers as
// "%d", the thresholds as "%f".
void writePreferences(const CollectSettings& settings, std::ostream& out);
// writePreferences into a temporary file beside path, then renamed over it,
// so that a failed write leaves the earlier file whole. False with the
// reason in error.
bool savePreferences(const CollectSettings& settings, const std::string& path, std::string& error);

// The number of keys written.
constexpr int kPreferenceKeyCount = 82;

}  // namespace orlix
