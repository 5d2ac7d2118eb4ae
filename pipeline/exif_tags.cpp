// The EXIF summary (labelled values, coded values turned into the texts of the
// EXIF standard) and the rows a catalogued file gets in the metadata, camera
// and flash tables.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "pipeline/catalog_schema.h"
#include "pipeline/exif_reader.h"
#include "tables/label_table.h"
#include "tables/name_value_table.h"

namespace orlix {

namespace {

// Each table below maps an EXIF code to its text. A code missing from a table gets the fallback
// that exifSummary passes to textOf, so leaving an entry out is a choice of text too.
struct CodeText {
  int code;
  const char* text;
};

// N is deduced from the table's array type, so a table can gain or lose rows without a size to
// keep in step. The scan is linear and the first matching code wins. The returned pointer is a
// table literal or the caller's own fallback, so nothing has to be freed.
template <size_t N>
const char* textOf(const CodeText (&table)[N], int code, const char* otherwise) {
  for (const CodeText& entry : table) {
    if (entry.code == code) return entry.text;
  }
  return otherwise;
}

// Code 1 has no row because its text is the fallback given in exifSummary, which therefore also
// stands for codes outside 1 to 8.
const CodeText kOrientation[] = {
    {2, "0th row: top; 0th column: right-hand side"},   {3, "0th row: bottom; 0th column: right-hand side"},
    {4, "0th row: bottom; 0th column: left-hand side"}, {5, "0th row: left-hand side; 0th column: top"},
    {6, "0th row: right-hand side; 0th column: top"},   {7, "0th row: right-hand side; 0th column: bottom"},
    {8, "0th row: left-hand side; 0th column: bottom"},
};
const CodeText kMeteringMode[] = {
    {1, "average"}, {2, "center weighted average"}, {3, "spot"}, {4, "multispot"}, {5, "pattern"}, {6, "partial"},
};
// Code 0 is left to the fallback "not defined".
const CodeText kExposureProgram[] = {
    {1, "manual"},
    {2, "normal"},
    {3, "aperture priority(semi-auto)"},
    {4, "shutter priority (semi-auto)"},
    {5, "creative program (biased toward depth of field)"},
    {6, "action program (biased toward fast shutter speed)"},
    {7, "portrait mode"},
    {8, "landscape mode"},
};
const CodeText kCompression[] = {
    {1, "uncompressed"},  {2, "normal"},        {4, "fine"},
    {5, "LZW"},           {6, "JPG"},           {7, "JPG"},
    {8, "Adobe Deflate"}, {34712, "JPEG 2000"}, {34713, "Nikon NEF Compressed"},
};
const CodeText kSensingMethod[] = {
    {1, "not defined"},
    {2, "One-chip color area sensor"},
    {3, "Two-chip color area sensor"},
    {4, "Three-chip color area sensor"},
    {5, "Color sequential area sensor"},
    {7, "Trilinear sensor"},
    {8, "Color sequential linear sensor"},
};
const CodeText kPhotometric[] = {
    {0, "Monochrome"}, {1, "Monochrome"}, {2, "RGB"}, {3, "Palatte Color"}, {4, "Transparency Mask"}, {6, "YCbCr"},
};
const CodeText kColorSpace[] = {{1, "sRGB"}, {65535, "uncalibrated"}};
// The codes are sums of flag bits, but only the listed sums have a text. For example 89 = 64 + 16
// + 8 + 1 reads as red-eye reduction, auto mode and fired. A sum without a row, such as 80,
// becomes "unknown" and is not put together from its bits.
const CodeText kFlash[] = {
    {0, "Flash did not fire"},
    {1, "Flash fired"},
    {5, "Strobe return light not detected"},
    {7, "Strobe return light detected"},
    {9, "Flash fired, compulsory flash mode"},
    {13, "Flash fired, compulsory flash mode, return light not detected"},
    {15, "Flash fired, compulsory flash mode, return light detected"},
    {16, "Flash did not fire, compulsory flash mode"},
    {24, "Flash did not fire, auto mode"},
    {25, "Flash fired, auto mode"},
    {29, "Flash fired, auto mode, return light not detected"},
    {31, "Flash fired, auto mode, return light detected"},
    {32, "No flash function"},
    {65, "Flash fired, red-eye reduction mode"},
    {69, "Flash fired, red-eye reduction mode, return light not detected"},
    {71, "Flash fired, red-eye reduction mode, return light detected"},
    {73, "Flash fired, compulsory flash mode, red-eye reduction mode"},
    {77, "Flash fired, compulsory flash mode, red-eye reduction mode, return light not detected"},
    {79, "Flash fired, compulsory flash mode, red-eye reduction mode, return light detected"},
    {89, "Flash fired, auto mode, red-eye reduction mode"},
    {93, "Flash fired, auto mode, red-eye reduction mode, return light not detected"},
    {95, "Flash fired, auto mode, red-eye reduction mode, return light detected"},
};

// The format must take exactly one double. The buffer holds the longest case used here: "%.0f" of
// the largest double has 309 digits, and snprintf would cut anything longer instead of
// overrunning.
std::string printed(const char* format, double value) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}
std::string significant6(double value) { return printed("%.6g", value); }
std::string significant8(double value) { return printed("%.8g", value); }
// A whole number of any size ("inf" past the range of a double).
std::string wholeNumber(double value) { return printed("%.0f", value); }

// The next whole number up. The values arrive through 32-bit floats, so a
// quotient meant to be whole (1 / 0.004) may lie a few millionths above it.
double ceilOfFloatQuotient(double value) { return std::ceil(value * (1.0 - 1e-6)); }

// Length of one unit of the focal-plane resolution in millimetres; 0 for a
// unit without a length.
double focalPlaneUnitMm(int unit) {
  switch (unit) {
    case 2:
      return 25.4;
    case 3:
      return 10.0;
    case 4:
      return 1.0;
    case 5:
      return 0.001;
    default:
      return 0.0;
  }
}

// Raw values looked up by dictionary name (MAKE, FLASH, ...).
class RawValues {
 public:
  // Only a reference is kept, so the record must outlive this object.
  explicit RawValues(const MetadataPairs& record) : record_(record) {}

  // A lookup takes two steps: the dictionary turns a name such as MAKE into tag number text such
  // as "271", and that text is then searched among the file's values. The test for an empty tag
  // keeps a name the dictionary does not know from being searched for as an empty name.
  bool present(const char* name) const {
    const char* tag = tagOf(name);
    return tag[0] != '\0' && record_.values.findByName(tag) >= 0;
  }
  std::string text(const char* name) const { return record_.values.getString(tagOf(name)); }
  // exifSummary takes -1 from this and from real() as "tag missing". Where -1 must not be mistaken
  // for a value, ask present() first.
  int integer(const char* name) const { return record_.values.getInt(tagOf(name)); }
  float real(const char* name) const { return record_.values.getFloat(tagOf(name)); }

 private:
  const char* tagOf(const char* name) const { return record_.dictionary.getString(name); }
  const MetadataPairs& record_;
};

// Gives dots per inch whatever the file's unit: 118 dots per centimetre become 118 * 2.54 =
// "299.72". With any unit other than 3 the number passes through unchanged.
std::string resolutionDpi(const RawValues& raw, const char* name) {
  double resolution = raw.real(name);
  // Resolution unit 3 counts dots per centimetre.
  if (raw.integer("RESOLUTIONUNIT") == 3) resolution *= 2.54;
  return significant8(resolution);
}

// The 35 mm equivalent of the focal length from the sensor width that the
// image width and the focal-plane resolution give; empty when a term is
// missing or zero.
std::string focalLength35mm(const RawValues& raw, int width) {
  // A 35 mm value recorded by the camera wins over the calculation, and none of the other terms is
  // then needed.
  if (raw.present("FOCALLENGTH35mm")) return std::to_string(raw.integer("FOCALLENGTH35mm"));
  const double focal = raw.real("FOCALLENGTH");
  const double planeResolution = raw.real("FOCALPLANEXRES");
  // Without a unit tag the resolution counts as per inch (code 2).
  const int unit = raw.present("FOCALPLANERESUNIT") ? raw.integer("FOCALPLANERESUNIT") : 2;
  const double unitMm = focalPlaneUnitMm(unit);
  // The comparisons are written as !(x > 0) so that NaN is refused along with zero and negative
  // values. This also rules out a division by zero below.
  if (!(focal > 0) || width <= 0 || !(planeResolution > 0) || unitMm <= 0) return "";
  // Pixels divided by pixels per unit give units, then millimetres: 3000 / 12700 * 25.4 is a
  // sensor 6 mm wide. A 10 mm lens then gives 10 * 36 / 6 + 0.5 = 60.5, cut to "60"; the added 0.5
  // makes the cast round to nearest.
  const double sensorWidthMm = width / planeResolution * unitMm;
  const double equivalent = focal * 36.0 / sensorWidthMm + 0.5;
  // Converting a double beyond the range of int is undefined, so such a result is dropped before
  // the cast.
  if (!std::isfinite(equivalent) || equivalent >= INT_MAX) return "";
  return std::to_string(static_cast<int>(equivalent));
}

// Shows the raw value and two to its whole-number power: 3 gives "3 (APEX); 8 (foot lambert)",
// while -2 takes the fraction branch and ends in "1/4 (foot lambert)". Clamping to 4000 either way
// keeps the exponent and its negation inside int for ldexp.
std::string brightnessText(const RawValues& raw) {
  // Power of two of a whole exponent; past a double's range "inf".
  const long long exponent = std::clamp<long long>(raw.integer("BRIGHTNESS"), -4000, 4000);
  std::string text = raw.text("BRIGHTNESS") + " (APEX); ";
  if (exponent >= 0) {
    text += wholeNumber(std::ldexp(1.0, static_cast<int>(exponent)));
  } else {
    text += " 1/" + wholeNumber(std::ldexp(1.0, static_cast<int>(-exponent)));
  }
  return text + " (foot lambert)";
}

// Replaces line ends so that a text stays one field of one record.
std::string lineSafe(const char* text) {
  // A null text becomes an empty one, because building a std::string from null is undefined.
  std::string copy = text != nullptr ? text : "";
  std::replace(copy.begin(), copy.end(), '\r', ' ');
  std::replace(copy.begin(), copy.end(), '\n', ' ');
  return copy;
}

}  // namespace

// The pairs come out in the fixed order of the code, and most labels appear only when their tag is
// present. The labels are also keys: writeExifLabels finds "Camera Model" and "Flash" by their
// exact text, so renaming either here stops its label rows.
NameValuePairArray exifSummary(const MetadataPairs& record) {
  NameValuePairArray summary;
  const RawValues raw(record);
  auto add = [&summary](const char* label, const std::string& value) { summary.add(label, value.c_str()); };

  if (raw.present("MAKE")) add("Camera Make", raw.text("MAKE"));
  if (raw.present("MODEL")) add("Camera Model", raw.text("MODEL"));

  int width = raw.integer("WIDTH");
  // A missing, zero or negative WIDTH falls back to XDIMENSION. If that is missing too, width
  // stays -1 and no row is added. The chosen width is used again below for the 35 mm equivalent.
  if (width <= 0) width = raw.integer("XDIMENSION");
  if (width != -1) add("Width", std::to_string(width));
  int height = raw.integer("HEIGHT");
  if (height <= 0) height = raw.integer("YDIMENSION");
  if (height != -1) add("Height", std::to_string(height));

  if (raw.present("XRESOLUTION")) add("X Resolution (dpi)", resolutionDpi(raw, "XRESOLUTION"));
  if (raw.present("YRESOLUTION")) add("Y Resolution (dpi)", resolutionDpi(raw, "YRESOLUTION"));
  if (raw.present("RESOLUTIONUNIT")) add("ResolutionUnit", raw.text("RESOLUTIONUNIT"));

  if (raw.present("DATETIMEORIGINAL")) {
    const std::string original = raw.text("DATETIMEORIGINAL");
    const std::string modified = raw.text("DATETIME");
    // EXIF dates run from year down to second in fixed-width fields, so comparing them as text
    // compares them in time. The later of the two is shown, and DATETIME is used when the original
    // is empty or not later.
    add("Date/Time", !original.empty() && original.compare(modified) > 0 ? original : modified);
  }
  if (raw.present("EXIFVERSION")) add("EXIF Version", raw.text("EXIFVERSION"));
  if (raw.present("SOFTWARE")) add("Software", raw.text("SOFTWARE"));
  if (raw.present("ORIENTATION")) {
    add("Orientation", textOf(kOrientation, raw.integer("ORIENTATION"), "0th row: top; 0th column: left-hand side"));
  }
  if (raw.present("METERINGMODE")) add("Metering Mode", textOf(kMeteringMode, raw.integer("METERINGMODE"), "unknown"));
  if (raw.present("BRIGHTNESS")) add("Brightness", brightnessText(raw));
  if (raw.present("EXPOSUREPROGRAM")) {
    add("Exposure Program", textOf(kExposureProgram, raw.integer("EXPOSUREPROGRAM"), "not defined"));
  }

  if (raw.present("EXPOSURETIME") || raw.present("SHUTTERSPEED")) {
    const float exposure = raw.real("EXPOSURETIME");
    const float shutter = raw.real("SHUTTERSPEED");
    std::string exposureText;
    // A positive exposure time is shown directly, with a fraction added up to half a second: 0.004
    // gives "0.004  1/250", while 2 gives only "2". Otherwise the time comes from the APEX shutter
    // value, where the time is 1 / 2^value: 8 gives "  1/256".
    if (exposure > 0) {
      exposureText = significant6(exposure);
      if (exposure <= 0.5f) exposureText += "  1/" + wholeNumber(ceilOfFloatQuotient(1.0 / exposure));
    } else if (exposure <= 0) {
      exposureText = "  1/" + wholeNumber(ceilOfFloatQuotient(std::exp2(static_cast<double>(shutter))));
    }
    double shutterSpeed = shutter;
    // This is the reverse conversion, for a file that has only the exposure time: 0.004 s gives
    // -log2(0.004) = 7.96578.
    if (shutter == -1) shutterSpeed = exposure == -1 ? 0.0 : -std::log2(static_cast<double>(exposure));
    add("Exposure time (s)", exposureText);
    add("Shutter Speed", significant6(shutterSpeed));
  }

  if (raw.present("FNUMBER") || raw.present("APERTURE")) {
    const float fNumber = raw.real("FNUMBER");
    const float aperture = raw.real("APERTURE");
    // APEX: aperture value = 2 log2(f-number).
    const double fNumberValue = fNumber == -1 ? std::exp2(static_cast<double>(aperture) / 2.0) : fNumber;
    // Each of the two values is derived from the other when its own tag is missing: f-number 8
    // gives aperture 2 * log2(8) = 6, and aperture 4 gives f-number 2^(4 / 2) = 4.
    const double apertureValue = aperture == -1 ? 2.0 * std::log2(static_cast<double>(fNumber)) : aperture;
    add("F-Number", significant6(fNumberValue));
    add("Aperture", significant6(apertureValue));
  }

  if (raw.present("COMPRESSION")) add("Compresion", textOf(kCompression, raw.integer("COMPRESSION"), "unknown"));
  if (raw.present("SENSINGMETHOD")) add("Sensing Method", textOf(kSensingMethod, raw.integer("SENSINGMETHOD"), "none"));
  if (raw.present("EXIFCOLORSPACE")) add("Color Space", textOf(kColorSpace, raw.integer("EXIFCOLORSPACE"), "reserved"));
  if (raw.present("FLASH")) add("Flash", textOf(kFlash, raw.integer("FLASH"), "unknown"));
  if (raw.present("FOCALLENGTH")) {
    add("Focal Length (mm)", raw.text("FOCALLENGTH"));
    const std::string equivalent = focalLength35mm(raw, width);
    if (!equivalent.empty()) add("Focal Length (35mm equivalent)", equivalent);
  }
  if (raw.present("PHOTOMETRIC")) {
    add("PhotoMetric Interpretation", textOf(kPhotometric, raw.integer("PHOTOMETRIC"), "none"));
  }
  if (raw.present("ISOSPEEDRATING")) add("ISO Speed Rating", raw.text("ISOSPEEDRATING"));
  if (raw.present("WHITEPOINT")) add("White point", raw.text("WHITEPOINT"));
  // This row holds the tag's raw text; its decoded text was added earlier under a different label.
  if (raw.present("COMPRESSION")) add("Compression", raw.text("COMPRESSION"));
  return summary;
}

// The per-file job calls this while it holds the extractor's output lock, which is what keeps the
// shared files and the three counters consistent between workers.
int writeExifLabels(int& metadataCount, int& cameraCount, const MetadataPairs& record, CatalogSchema& schema, int id,
                    int& flashCount) {
  if (record.values.count() == 0) return 0;
  try {
    // The whole summary is built before the first row is written, so running out of memory while
    // building it leaves the files and counters untouched.
    const NameValuePairArray summary = exifSummary(record);
    std::FILE* metadata = schema.slot(kSlotMetadata).file();
    std::FILE* camera = schema.slot(kSlotCamera).file();
    std::FILE* flash = schema.slot(kSlotFlash).file();
    const int n = std::min(summary.count(), NameValuePairArray::kMaxPairs);
    for (int i = 0; i < n; ++i) {
      const std::string label = lineSafe(summary.nameAt(i));
      const std::string value = lineSafe(summary.valueAt(i));
      if (metadata != nullptr) {
        NameValueTuple(id, label.c_str(), value.c_str()).writeBinary(metadata);
        std::fflush(metadata);
      }
      ++metadataCount;
      std::FILE* labelFile = nullptr;
      int* labelCount = nullptr;
      // These two values are written twice: as a metadata row above and as a row in their own
      // label table. Every other label leaves labelCount null and goes on to the next pair.
      if (label == "Camera Model") {
        labelFile = camera;
        labelCount = &cameraCount;
      } else if (label == "Flash") {
        labelFile = flash;
        labelCount = &flashCount;
      }
      if (labelCount == nullptr) continue;
      if (labelFile != nullptr) {
        LabelTuple(id, value.c_str(), 1.0f).writeBinary(labelFile);
        std::fflush(labelFile);
      }
      ++*labelCount;
    }
    return summary.count();
  } catch (const std::bad_alloc&) {
    // Rows appended and counts raised before the allocation failed stay as they are.
    return 0;
  }
}

}  // namespace orlix
