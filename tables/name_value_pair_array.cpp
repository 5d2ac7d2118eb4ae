/*
 * Keeps an ordered list of name and value texts, fills it from "name=value" lines or from a
 * built-in table of tag numbers, and writes it out as plain text or HTML cells. Pairs enter
 * through add(), which enforces the size limit, so the constructors, copying and read() inherit
 * that limit. Lookups scan from the front and ignore case, so the earliest of several equal names
 * wins. A metadata record joins two such lists: one holds the values, the other translates field
 * names into the tag numbers under which recordValue() files them.
 */
#include "tables/name_value_pair_array.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <new>

#include "tables/html_escape.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

struct TagEntry {
  const char* name;
  int tag;
};

// The TIFF and EXIF tag numbers by the field names the metadata code uses
// (USERCOMMMENT is spelled so on purpose: stored pages and tables use it).
constexpr TagEntry kExifTags[] = {
    {"WIDTH", 256},
    {"HEIGHT", 257},
    {"BITSPERSAMPLE", 258},
    {"COMPRESSION", 259},
    {"PHOTOMETRIC", 262},
    {"DESCRIPTION", 270},
    {"MAKE", 271},
    {"MODEL", 272},
    {"ORIENTATION", 274},
    {"XRESOLUTION", 282},
    {"YRESOLUTION", 283},
    {"RESOLUTIONUNIT", 296},
    {"SOFTWARE", 305},
    {"DATETIME", 306},
    {"ARTIST", 315},
    {"WHITEPOINT", 318},
    {"PrimaryChromaticities", 319},
    {"JPGBYTES", 514},
    {"YCbCrCOEFFICIENTS", 529},
    {"YCbCrPOSITIONING", 531},
    {"REFERENCEBLACKWHITE", 532},
    {"COPYRIGHT", 33432},
    {"EXPOSURETIME", 33434},
    {"FNUMBER", 33437},
    {"EXPOSUREPROGRAM", 34850},
    {"SPECTRALSENSITIVITY", 34852},
    {"ISOSPEEDRATING", 34855},
    {"EXIFVERSION", 36864},
    {"DATETIMEORIGINAL", 36867},
    {"DATETIMEDIGITIZED", 36868},
    {"COMPONENTSCONFIGURATION", 37121},
    {"COMPRESSEDBITSPERPIXEL", 37122},
    {"SHUTTERSPEED", 37377},
    {"APERTURE", 37378},
    {"BRIGHTNESS", 37379},
    {"EXPOSUREBIAS", 37380},
    {"MAXAPERTURE", 37381},
    {"SUBJECTDISTANCE", 37382},
    {"METERINGMODE", 37383},
    {"LIGHTSOURCE", 37384},
    {"FLASH", 37385},
    {"FOCALLENGTH", 37386},
    {"MARKERNOTE", 37500},
    {"USERCOMMMENT", 37510},
    {"FLASHPIXVERSION", 40960},
    {"EXIFCOLORSPACE", 40961},
    {"XDIMENSION", 40962},
    {"YDIMENSION", 40963},
    {"RelatedSoundFile", 40964},
    {"SpatialFrequencyResponse", 41484},
    {"FOCALPLANEXRES", 41486},
    {"FOCALPLANEYRES", 41487},
    {"FOCALPLANERESUNIT", 41488},
    {"EXPOSUREINDEX", 41493},
    {"SENSINGMETHOD", 41495},
    {"FILESOURCE", 41728},
    {"SCENETYPE", 41729},
    {"CUSTOMRENDERED", 41985},
    {"EXPOSUREMODE", 41986},
    {"WHITEBALANCE", 41987},
    {"DIGITALZOOMRATIO", 41988},
    {"FOCALLENGTH35mm", 41989},
    {"SCENECAPTURETYPE", 41990},
    {"GAINCONTROL", 41991},
    {"CONTRAST", 41992},
    {"SATURATION", 41993},
    {"SHARPNESS", 41994},
    {"DEVICESETTINGDESCRIPTION", 41995},
    {"SUBJECTDISTANCERANGE", 41996},
    {"PIM", 50341},
};
static_assert(sizeof kExifTags / sizeof kExifTags[0] == 70);
// The dictionary ends with this many pairs of empty texts.
constexpr int kEmptyDictionaryPairs = 30;

// A fixed set of blanks, because std::isspace depends on the process locale and is undefined for
// negative char values.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// atoi: leading blanks, optional sign, the digits up to the first other
// character; clamped to the int range.
int cInt(const char* text) {
  const char* p = text;
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Stops growing once past 2147483648, so a long digit string cannot overflow: for
    // "99999999999" the first ten digits give 9999999999, the eleventh is skipped, and the result
    // is clamped to INT_MAX. The bound is INT_MAX + 1 so that "-2147483648" still reads exactly.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// atof in the C locale whatever the process locale: leading blanks, an
// optional sign, then the longest number; nothing readable gives 0.
float cFloat(const char* text) {
  const char* p = text;
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double value = 0.0;
  const char* end = p + std::strlen(p);
  // from_chars ignores the locale but accepts neither leading blanks nor a plus sign, hence the
  // skipping above. It stops at the first character that does not fit, so "1.5 mm" gives 1.5 and
  // "1/60" gives 1.
  if (std::from_chars(p, end, value).ec != std::errc()) value = 0.0;
  return static_cast<float>(negative ? -value : value);
}

}  // namespace

// Indexes 0 to 69 hold the tags in table order, each number as decimal text ("MODEL" has the value
// "272"); the empty pairs follow and bring the count to 100 if the limit allows.
NameValuePairArray::NameValuePairArray(BuiltIn) {
  for (const TagEntry& entry : kExifTags) add(entry.name, std::to_string(entry.tag).c_str());
  for (int i = 0; i < kEmptyDictionaryPairs; ++i) add("", "");
}

NameValuePairArray::NameValuePairArray(const NameValuePairArray& other) { appendPairs(other); }

NameValuePairArray& NameValuePairArray::operator=(const NameValuePairArray& other) {
  // Without this test, self-assignment would clear the source before it is copied.
  if (&other != this) {
    clear();
    appendPairs(other);
  }
  return *this;
}

NameValuePairArray::~NameValuePairArray() { clear(); }

void NameValuePairArray::clear() { pairs_.clear(); }

// Appends without looking for an equal name, so duplicates are kept. Returns 1, or 0 with the list
// unchanged when it is full or memory runs out.
int NameValuePairArray::add(const char* name, const char* value) {
  if (count() >= kMaxPairs) return 0;
  auto pair = std::unique_ptr<Pair>(new (std::nothrow) Pair);
  if (!pair) return 0;
  // The nothrow new covers only the Pair itself; copying the texts and growing the list can still
  // throw. The unique_ptr then frees the unfinished pair.
  try {
    pair->name = newTrimmedCopy(name, false);
    pair->value = newTrimmedCopy(value, false);
    pairs_.push_back(std::move(pair));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// The pointer belongs to the pair, which stays put on the heap while the list grows; it is valid
// until the list is cleared, assigned to or destroyed.
const char* NameValuePairArray::nameAt(int i) const {
  return i >= 0 && i < count() ? pairs_[static_cast<size_t>(i)]->name.c_str() : nullptr;
}

const char* NameValuePairArray::valueAt(int i) const {
  return i >= 0 && i < count() ? pairs_[static_cast<size_t>(i)]->value.c_str() : nullptr;
}

int NameValuePairArray::findByName(const char* name) const {
  if (name == nullptr) return -1;
  for (int i = 0; i < count(); ++i) {
    if (sameTextIgnoringCase(pairs_[static_cast<size_t>(i)]->name.c_str(), name)) return i;
  }
  return -1;
}

// A null argument matches anything, so find(nullptr, "272") searches by value alone; two nulls
// find nothing.
int NameValuePairArray::find(const char* name, const char* value) const {
  if (name == nullptr && value == nullptr) return -1;
  for (int i = 0; i < count(); ++i) {
    const Pair& p = *pairs_[static_cast<size_t>(i)];
    if (name != nullptr && !sameTextIgnoringCase(p.name.c_str(), name)) continue;
    if (value != nullptr && !sameTextIgnoringCase(p.value.c_str(), value)) continue;
    return i;
  }
  return -1;
}

const char* NameValuePairArray::getString(const char* name) const {
  if (name == nullptr || name[0] == '\0') return "";
  const int i = findByName(name);
  return i < 0 ? "" : pairs_[static_cast<size_t>(i)]->value.c_str();
}

// Unlike getString(), passes over pairs with an empty value: with WIDTH="" before WIDTH="640",
// getString() gives "" and this gives 640. -1 means no filled value was found, while text without
// digits gives 0.
int NameValuePairArray::getInt(const char* name) const {
  if (name == nullptr || name[0] == '\0') return -1;
  for (const auto& p : pairs_) {
    if (!p->value.empty() && sameTextIgnoringCase(p->name.c_str(), name)) return cInt(p->value.c_str());
  }
  return -1;
}

float NameValuePairArray::getFloat(const char* name) const {
  if (name == nullptr || name[0] == '\0') return -1.0f;
  for (const auto& p : pairs_) {
    if (!p->value.empty() && sameTextIgnoringCase(p->name.c_str(), name)) return cFloat(p->value.c_str());
  }
  return -1.0f;
}

int NameValuePairArray::appendPairs(const NameValuePairArray& other) {
  for (const auto& p : other.pairs_) {
    if (add(p->name.c_str(), p->value.c_str()) == 0) break;
  }
  return other.count();
}

// Appends to the pairs already present. Lines without '=' are skipped, and '#' marks a comment
// only in the first column.
std::istream& NameValuePairArray::read(std::istream& in) {
  // Room for the longest line, its carriage return and one character more,
  // so that a longer line shows as a full buffer.
  char line[kMaxLineLength + 3];
  for (;;) {
    // Fails on a line too long for the buffer and at the end of the input.
    if (!in.getline(line, sizeof line)) break;
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
    // A line one or two characters over the limit still fits the buffer, so getline succeeds and
    // the length must be tested here.
    if (n > static_cast<size_t>(kMaxLineLength)) break;
    if (line[0] != '#') {
      char* equals = std::strchr(line, '=');
      if (equals != nullptr) {
        *equals = '\0';
        // Splits at the first '=' only: "A=b=c" gives the name "A" and the value "b=c".
        add(line, equals + 1);
      }
    }
    // A last line without a newline sets only eofbit; leaving here keeps another getline from
    // setting failbit as well.
    if (in.eof()) break;
  }
  return in;
}

std::ostream& NameValuePairArray::printNames(std::ostream& out) const {
  for (const auto& p : pairs_) out << p->name << std::endl;
  return out;
}

std::ostream& NameValuePairArray::printPairs(std::ostream& out, const char* separator) const {
  // A null separator becomes "", since streaming a null char pointer is undefined.
  for (const auto& p : pairs_) out << p->name << (separator != nullptr ? separator : "") << p->value << std::endl;
  return out;
}

std::ostream& NameValuePairArray::writeHtmlRows(std::ostream& out, const char* cls) const {
  const std::string c = htmlEscape(cls != nullptr ? cls : "");
  for (const auto& p : pairs_) {
    out << "<td class=" << c << ">" << htmlEscape(p->name) << ":</td><td class=" << c << ">" << htmlEscape(p->value)
        << "</td>\n<tr>" << std::endl;
  }
  return out;
}

MetadataPairs::MetadataPairs() : dictionary(NameValuePairArray::kExifTagDictionary) {}

// Does not start from the built-in dictionary: other's dictionary is appended whole, so its tags
// would appear twice.
MetadataPairs::MetadataPairs(const MetadataPairs& other) {
  values.appendPairs(other.values);
  dictionary.appendPairs(other.dictionary);
}

MetadataPairs& MetadataPairs::operator=(const MetadataPairs& other) {
  if (&other != this) {
    values = other.values;
    dictionary = other.dictionary;
  }
  return *this;
}

MetadataPairs::~MetadataPairs() {
  values.clear();
  dictionary.clear();
}

// Files a known name under its tag number, so "model" is stored as "272" and must be looked up
// that way in values; an unknown name is stored as given.
void recordValue(MetadataPairs& record, const char* name, const char* value) {
  const int at = name != nullptr && name[0] != '\0' ? record.dictionary.findByName(name) : -1;
  record.values.add(at >= 0 ? record.dictionary.valueAt(at) : name, value);
}

}  // namespace orlix
