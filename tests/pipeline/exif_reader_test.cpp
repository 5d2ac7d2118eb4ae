// EXIF reading: raw values checked against exiftool in both byte orders, every
// TIFF format code, the scan's and the walk's error texts, looping and
// damaged segments, the JPEG comment, the summary texts and the rows written
// into the catalog's metadata, camera and flash tables.
#include "pipeline/exif_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "image/color_image.h"
#include "image/formats/jpeg.h"
#include "pipeline/catalog_schema.h"
#include "pipeline/pipeline_test_util.h"
#include "platform/byte_coding.h"
#include "support/test_support.h"
#include "tables/label_table.h"
#include "tables/name_value_table.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// ---- Building JPEG files and Exif segments ----

std::string big16(uint16_t v) {
  // The bytes are written by encodeBig16 whatever the host's order. The string is built with an
  // explicit length of 2, because a zero byte, as in 00 10 for 16, would end a C string early.
  unsigned char b[2];
  encodeBig16(b, v);
  return std::string(reinterpret_cast<char*>(b), 2);
}

// One JPEG marker segment: 0xFF, the code, the big-endian length, the payload.
std::string segment(int code, const std::string& payload) {
  // The length field counts its own two bytes but not the marker, so a payload of 6 bytes is
  // written as 00 08. The field has 16 bits: a payload above 65533 bytes would wrap the length,
  // and callers must stay below that.
  return std::string{'\xFF', static_cast<char>(code)} + big16(static_cast<uint16_t>(payload.size() + 2)) + payload;
}

// Start of image, the segments, and a start of scan (where the reading ends).
std::string jpegWith(const std::string& segments) {
  // The start of scan carries six payload bytes, two of them zero in the middle, hence the
  // explicit lengths. Leaving this segment out makes the scan run into the end of the data, which
  // the error cases below use on purpose.
  return std::string("\xFF\xD8", 2) + segments + segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
}

// A small real JPEG made by the image library's writer.
std::string realJpeg(const ScratchFolder& dir) {
  // The file stays in the scratch folder after the call. The camera test relies on that: it hands
  // the same plain.jpg to exiftool as the thumbnail.
  const std::string path = dir / "plain.jpg";
  ColorImage image(16, 8, 200, 120, 40);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  // ASSERT_NE cannot be used in a function that returns a value, so the failed open is recorded
  // above and the function leaves here, before the writer gets a null stream.
  if (file == nullptr) return "";
  EXPECT_NE(JpegWriter().write(&image, file, 90, 0), 0);
  // Closing flushes the buffered bytes; reading the file back before this could give a shortened
  // JPEG.
  std::fclose(file);
  return readFile(path);
}

// A real JPEG with extra segments right after its start-of-image marker.
std::string realJpegWith(const ScratchFolder& dir, const std::string& segments) {
  const std::string plain = realJpeg(dir);
  // The first 2 bytes are the start-of-image marker. With an Exif segment inserted here, its TIFF
  // header starts at offset 12 of the file: 2 for this marker, 4 for the segment's marker and
  // length, 6 for the Exif prefix.
  return plain.substr(0, 2) + segments + plain.substr(2);
}

// The TIFF structure of an Exif segment: directories of 12-byte entries laid
// out one after another from offset 8, then the values longer than 4 bytes.
class TiffBuilder {
 public:
  // Directory 0 exists from the start, so callers can add entries to it without calling addIfd
  // first.
  explicit TiffBuilder(bool bigEndian) : big_(bigEndian) { ifds_.emplace_back(); }

  // Returns the index that entry, link and next take. Directories are laid out in the order of
  // these indexes, not in the order in which they are linked.
  int addIfd() {
    ifds_.emplace_back();
    return static_cast<int>(ifds_.size()) - 1;
  }
  // An entry whose value bytes are given in the file's byte order.
  TiffBuilder& entry(int ifd, uint16_t tag, uint16_t format, uint32_t count, const std::string& bytes) {
    // The count is stored as given and not checked against the bytes, so a test can describe a
    // value of zero items or a wrong size. Target -1 marks an entry that holds a value and not a
    // link.
    ifds_[ifd].entries.push_back({tag, format, count, bytes, -1});
    return *this;
  }
  // A LONG entry holding the offset of directory target.
  TiffBuilder& link(int ifd, uint16_t tag, int target) {
    // Only the index is kept here. The offset is worked out in tiff(), because entries added later
    // to earlier directories still move the target.
    ifds_[ifd].entries.push_back({tag, 4, 1, "", target});
    return *this;
  }
  TiffBuilder& next(int ifd, int target) {
    // A directory may follow itself or an earlier one, which is how the loop tests are built.
    // Without this call the link is written as 0, the end of the chain.
    ifds_[ifd].next = target;
    return *this;
  }

  std::string u16(uint16_t v) const {
    unsigned char b[2];
    if (big_)
      encodeBig16(b, v);
    else
      encodeFixed16(b, v);
    return std::string(reinterpret_cast<char*>(b), 2);
  }
  std::string u32(uint32_t v) const {
    unsigned char b[4];
    if (big_)
      encodeBig32(b, v);
    else
      encodeFixed32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
  }
  std::string rational(uint32_t num, uint32_t den) const { return u32(num) + u32(den); }
  // The float's bit pattern is kept and goes through u32, so it gets the same byte order as a
  // LONG.
  std::string f32(float v) const { return u32(std::bit_cast<uint32_t>(v)); }
  // The 8 bytes are made from two 32-bit halves. u32 orders the bytes inside a half, but the
  // halves must be ordered too: high half first in a big-endian file, low half first in a
  // little-endian one.
  std::string f64(double v) const {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const std::string high = u32(static_cast<uint32_t>(bits >> 32));
    const std::string low = u32(static_cast<uint32_t>(bits));
    return big_ ? high + low : low + high;
  }
  // A text with its terminating zero, as an ASCII entry holds it.
  TiffBuilder& text(int ifd, uint16_t tag, const std::string& value) {
    // The count includes the terminating zero: "Canon" gets count 6, and its 6 bytes no longer fit
    // in the entry and go to the data area.
    return entry(ifd, tag, 2, static_cast<uint32_t>(value.size() + 1), value + '\0');
  }

  // A directory takes 2 bytes for the entry count, 12 per entry and 4 for the next link. With
  // three entries in directory 0, directory 1 starts at 8 + 6 + 36 = 50. Passing the number of
  // directories gives the offset just after the last one.
  uint32_t ifdOffset(int i) const {
    uint32_t offset = 8;
    for (int k = 0; k < i; ++k) offset += 6 + 12 * static_cast<uint32_t>(ifds_[k].entries.size());
    return offset;
  }

  // Builds two strings side by side: out gets the header and the directories, data gets the long
  // values. Their offsets are known in advance from ifdOffset, so one pass over the entries is
  // enough. It changes nothing in the builder, so it can be called repeatedly.
  std::string tiff() const {
    std::string out = big_ ? "MM" : "II";
    // The header is the byte order mark, the number 42 and the offset of the first directory, 8
    // bytes in total.
    out += u16(42) + u32(8);
    // Values that do not fit in an entry start right behind the last directory.
    uint32_t dataOffset = ifdOffset(static_cast<int>(ifds_.size()));
    std::string data;
    for (const Ifd& ifd : ifds_) {
      out += u16(static_cast<uint16_t>(ifd.entries.size()));
      for (const Entry& e : ifd.entries) {
        out += u16(e.tag) + u16(e.format) + u32(e.count);
        if (e.target >= 0) {
          // A link is tested first: its bytes are empty, so the branch for short values would
          // write it as offset 0.
          out += u32(ifdOffset(e.target));
        } else if (e.bytes.size() <= 4) {
          // Short values sit at the left of the 4-byte field in both byte orders. A big-endian
          // SHORT of 6 becomes 00 06 00 00, not 00 00 00 06.
          out += e.bytes + std::string(4 - e.bytes.size(), '\0');
        } else {
          // The offset must be taken before the bytes are appended, while data.size() is still the
          // place where this value will start.
          out += u32(dataOffset + static_cast<uint32_t>(data.size()));
          data += e.bytes;
          // A zero after a value of odd length keeps the next one at an even offset. The entry's
          // count does not include this filler.
          if (data.size() % 2 != 0) data += '\0';
        }
      }
      out += u32(ifd.next >= 0 ? ifdOffset(ifd.next) : 0);
    }
    return out + data;
  }

  // The prefix contains two zero bytes, so its length of 6 is given. Offsets inside the TIFF part
  // count from the byte after this prefix.
  std::string exifPayload() const { return std::string("Exif\0\0", 6) + tiff(); }
  std::string app1() const { return segment(0xE1, exifPayload()); }

 private:
  struct Entry {
    uint16_t tag;
    uint16_t format;
    uint32_t count;
    std::string bytes;
    // Index of the linked directory, or -1 for an entry whose value is in bytes.
    int target;
  };
  struct Ifd {
    std::vector<Entry> entries;
    int next = -1;
  };
  bool big_;
  std::vector<Ifd> ifds_;
};

struct ScanResult {
  // Stays -1 if the stream could not be opened, which differs from the 0 and 1 that the tests
  // expect of a scan.
  int result = -1;
  ExifRecord record;
};

// Scans the bytes as a JPEG file through a memory stream.
std::unique_ptr<ScanResult> scanBytes(const std::string& bytes) {
  auto scan = std::make_unique<ScanResult>();
  // fmemopen wants a writable buffer and does not copy it, so this copy has to live until the
  // stream is closed.
  std::string copy = bytes;
  // An empty buffer may be refused by fmemopen. /dev/null gives a stream that is at its end on the
  // first read, so the empty file can be tested too.
  std::FILE* file = copy.empty() ? std::fopen("/dev/null", "rb") : fmemopen(copy.data(), copy.size(), "rb");
  if (file == nullptr) return scan;
  scan->result = scanJpegMarkers(scan->record, file);
  std::fclose(file);
  return scan;
}

// The value stored for a tag number, or "<none>".
std::string valueOf(const MetadataPairs& record, int tag) {
  // The record names its values by the tag number in decimal, so tag 271 is looked up as "271".
  const std::string name = std::to_string(tag);
  // The lookup by index comes first so that a tag stored with an empty text stays distinct from an
  // absent one. A directory link such as 34665 is stored with "", and the tests check for exactly
  // that.
  return record.values.findByName(name.c_str()) >= 0 ? record.values.getString(name.c_str()) : "<none>";
}

// Counts repeated names, which valueOf cannot show. The loop tests use it to prove that a
// directory was not read a second time.
int occurrences(const MetadataPairs& record, int tag) {
  const std::string name = std::to_string(tag);
  int n = 0;
  for (int i = 0; i < record.values.count(); ++i) n += name == record.values.nameAt(i);
  return n;
}

// Copies the pairs in their stored order, so that comparing two results also compares the order
// and repeated names, and a mismatch prints readable texts.
std::vector<std::pair<std::string, std::string>> pairsOf(const NameValuePairArray& array) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < array.count(); ++i) out.emplace_back(array.nameAt(i), array.valueAt(i));
  return out;
}

// ---- The peer: exiftool ----

// "exiftool -n -D -a -S" lines "271 Make: Canon" as (tag, value) in order.
std::vector<std::pair<unsigned, std::string>> exiftoolValues(const std::string& path) {
  // Runs exiftool on the file and turns its output into numbers and texts. If the run fails, the
  // error is recorded and whatever was printed is still parsed; the caller checks for an empty
  // list.
  std::string out;
  // -n gives raw numbers and not descriptions, -D puts the decimal tag number in front, -a keeps
  // repeated tags. -u also lists tags that exiftool has no name for, which the 50001 to 50017
  // entries of the format test need.
  const int status = test::runPeer({"exiftool", "-n", "-u", "-D", "-a", "-S", "-exif:all", path}, &out);
  EXPECT_EQ(status, 0) << "exiftool (Debian package libimage-exiftool-perl) must be installed";
  std::vector<std::pair<unsigned, std::string>> values;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    char* end = nullptr;
    const unsigned long tag = std::strtoul(line.c_str(), &end, 10);
    const size_t colon = line.find(": ");
    // A line is used only if it starts with a number followed by a blank and has a ": " after it.
    // Other lines are passed over without an error.
    if (end == line.c_str() || *end != ' ' || colon == std::string::npos) continue;
    // The line is cut at the first ": ", so a value that contains the same two characters stays
    // whole.
    values.emplace_back(static_cast<unsigned>(tag), line.substr(colon + 2));
  }
  return values;
}

void runExiftool(std::vector<std::string> args) {
  // -overwrite_original keeps exiftool from leaving a backup copy beside the file, and the doubled
  // -q silences its messages and warnings.
  args.insert(args.begin(), {"exiftool", "-q", "-q", "-overwrite_original"});
  // The assertion returns from this helper only. The calling test goes on and then fails in its
  // own checks.
  ASSERT_EQ(test::runPeer(args), 0) << "exiftool (Debian package libimage-exiftool-perl) must be installed";
}

// Accepts a number that ends the text or is followed by a blank, so "0.3127 0.329" gives its first
// value 0.3127. A date such as "2020:01:02" stops at the colon and is refused, which sends it to
// the text comparison.
bool parseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && (*end == '\0' || *end == ' ');
}

// Tags whose UNDEFINED bytes the reader does not decode (their value is 0).
const std::set<unsigned> kUndecodedTags = {2 /* InteropVersion */, 37121 /* ComponentsConfiguration */,
                                           40960 /* FlashpixVersion */};

// Every tag exiftool reports has the same first value in the record, and the
// record holds no tag that exiftool does not report (directory links aside).
// `alsoSkipped`: tags the caller checks itself.
void expectSameAsExiftool(const ExifRecord& record, const std::string& path, int64_t tiffStart,
                          const std::set<unsigned>& alsoSkipped = {}) {
  // The comparison runs both ways: first from exiftool's list to the record, then from the record
  // back to the list. The second pass needs the tags collected by the first.
  const auto peer = exiftoolValues(path);
  ASSERT_FALSE(peer.empty());
  std::set<unsigned> seen;
  for (const auto& [tag, peerText] : peer) {
    // The insert has to stand first in the condition. It marks the tag as seen even when the tag
    // is then skipped, and it drops repeats: a resolution tag found again in the thumbnail's
    // directory is not compared, only the first one.
    if (!seen.insert(tag).second || kUndecodedTags.count(tag) != 0 || alsoSkipped.count(tag) != 0) continue;
    const std::string mine = valueOf(record, static_cast<int>(tag));
    ASSERT_NE(mine, "<none>") << "tag " << tag;
    double peerNumber = 0, myNumber = 0;
    if (parseNumber(peerText, peerNumber) && parseNumber(mine, myNumber) && mine.find(':') == std::string::npos) {
      // exiftool gives these two converted back from their stored APEX
      // value, and the thumbnail offset counted from the file's start.
      if (tag == 37377) peerNumber = -std::log2(peerNumber);
      // For an aperture of 2.8 the stored value is 2 * log2(2.8), about 2.97085.
      if (tag == 37378) peerNumber = 2 * std::log2(peerNumber);
      // The record keeps the offset as stored, counted from the TIFF header, so the header's
      // position in the file is taken off exiftool's number.
      if (tag == 513) peerNumber -= static_cast<double>(tiffStart);
      // The tolerance is relative above 1 and absolute below. It leaves room for the rounded texts
      // of the record: 0.3333333333 differs from 1/3 by about 3e-11.
      EXPECT_NEAR(myNumber, peerNumber, 1e-9 * std::max(1.0, std::fabs(peerNumber)))
          << "tag " << tag << ": " << mine << " vs " << peerText;
    } else {
      EXPECT_EQ(mine, peerText) << "tag " << tag;
    }
  }
  for (int i = 0; i < record.values.count(); ++i) {
    const unsigned tag = static_cast<unsigned>(std::atoi(record.values.nameAt(i)));
    // The links to the Exif and interoperability directories are stored in the record as entries,
    // but exiftool follows them without listing them.
    if (tag == 34665 || tag == 40965) continue;
    // Skipped tags get no exception here: a tag in alsoSkipped must still appear in exiftool's
    // list, only its value is left to the caller.
    EXPECT_EQ(seen.count(tag), 1u) << "tag " << tag << " not reported by exiftool";
  }
}

int64_t tiffStartOf(const std::string& file) {
  // Finds the first Exif prefix in the file and returns the offset behind its 6 bytes, where the
  // TIFF header begins, or -1 if there is none. For an Exif segment placed right after the
  // start-of-image marker this is 12.
  const size_t exif = file.find(std::string("Exif\0\0", 6));
  return exif == std::string::npos ? -1 : static_cast<int64_t>(exif + 6);
}

// ---- Raw values against exiftool ----

class ExifByteOrderTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ExifByteOrderTest, CameraFileMatchesExiftoolAndSummarises) {
  ScratchFolder dir;
  const std::string path = dir / "camera.jpg";
  // The starting file is a plain JPEG, and exiftool builds the Exif segment in it. The reader is
  // thus tested on a layout that TiffBuilder did not produce.
  writeFile(path, realJpeg(dir));
  const std::string order = GetParam();
  // The byte order must be given when the segment is first created. A # after a tag name passes
  // the raw number and not its description, and <= takes the value from a file, here the plain.jpg
  // that realJpeg left in the folder.
  runExiftool({"-ExifByteOrder=" + order,
               "-Make=Canon",
               "-Model=EOS 5D Mark II",
               "-Orientation#=6",
               "-XResolution=300",
               "-YResolution=300",
               "-ResolutionUnit#=3",
               "-Software=GIMP 2.10",
               "-ModifyDate=2019:05:06 07:08:09",
               "-Artist=A. Person",
               "-ExposureTime=1/250",
               "-FNumber=2.8",
               "-ExposureProgram#=2",
               "-ISO=200",
               "-ExifVersion=0230",
               "-DateTimeOriginal=2020:01:02 03:04:05",
               "-ShutterSpeedValue=1/250",
               "-ApertureValue=2.8",
               "-BrightnessValue=-2",
               "-ExposureCompensation=-1/3",
               "-MeteringMode#=5",
               "-ExifIFD:Flash#=24",
               "-FocalLength=4.375",
               "-UserComment=hello there",
               "-ColorSpace#=1",
               "-ExifImageWidth=4000",
               "-ExifImageHeight=3000",
               "-FocalPlaneXResolution=4000",
               "-FocalPlaneResolutionUnit#=2",
               "-SensingMethod#=2",
               "-WhitePoint=0.3127 0.329",
               "-FocalLengthIn35mmFormat=24",
               "-InteropIndex=R98",
               "-ThumbnailImage<=" + dir / "plain.jpg",
               path});

  ExifRecord record;
  EXPECT_EQ(readExif(path.c_str(), record), 1) << record.errorText;
  EXPECT_EQ(record.errorText, "");
  // Proves that exiftool really wrote the requested order; otherwise both runs of this test could
  // exercise the same one.
  EXPECT_EQ(record.bigEndian, order == "MM" ? 1 : 0);
  EXPECT_EQ(valueOf(record, 271), "Canon");
  EXPECT_EQ(valueOf(record, 34665), "");  // a link has no value of its own
  expectSameAsExiftool(record, path, tiffStartOf(readFile(path)));

  // The whole summary is compared, order and spelling of the labels included. 300 pixels per
  // centimetre (unit 3) become 300 * 2.54 = 762 dpi, and brightness -2 becomes 2 to the power -2,
  // or 1/4. "Compresion" and "Compression" are two labels: the first has a text, the second the
  // stored number.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Camera Make", "Canon"},
      {"Camera Model", "EOS 5D Mark II"},
      {"Width", "4000"},
      {"Height", "3000"},
      {"X Resolution (dpi)", "762"},
      {"Y Resolution (dpi)", "762"},
      {"ResolutionUnit", "3.00"},
      {"Date/Time", "2020:01:02 03:04:05"},
      {"EXIF Version", "0230"},
      {"Software", "GIMP 2.10"},
      {"Orientation", "0th row: right-hand side; 0th column: top"},
      {"Metering Mode", "pattern"},
      {"Brightness", "-2.00 (APEX);  1/4 (foot lambert)"},
      {"Exposure Program", "normal"},
      {"Exposure time (s)", "0.004  1/250"},
      {"Shutter Speed", "7.96578"},
      {"F-Number", "2.8"},
      {"Aperture", "2.97085"},
      {"Compresion", "JPG"},
      {"Sensing Method", "One-chip color area sensor"},
      {"Color Space", "sRGB"},
      {"Flash", "Flash did not fire, auto mode"},
      {"Focal Length (mm)", "4.375"},
      {"Focal Length (35mm equivalent)", "24"},
      {"ISO Speed Rating", "200.00"},
      {"White point", "0.3127"},
      {"Compression", "6.00"},
  };
  EXPECT_EQ(pairsOf(exifSummary(record)), expected);

  // The short form that returns only the pairs must give the same values in the same order as
  // reading into an ExifRecord.
  const MetadataPairs pairs = exifPairsOf(path.c_str());
  EXPECT_EQ(pairsOf(pairs.values), pairsOf(record.values));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifByteOrderTest, ::testing::Values("II", "MM"));

// ---- Every format code, both byte orders ----

struct FormatCase {
  uint16_t tag;
  uint16_t format;
  uint32_t count;
  // Makes the value's bytes with the builder it is given, because the byte order is not known
  // until the test runs. The lambdas capture nothing, which lets them convert to this plain
  // function pointer.
  std::string (*bytes)(const TiffBuilder&);
  // One text for both byte orders.
  const char* expected;
};

// Signed formats must keep their sign: the byte FB is 251 unsigned and -5 in format 6. A rational
// with denominator 0 gives 0.00, and 3000000000/1 shows that the numerator is read as unsigned. A
// number that needs more than two decimals is shown with up to ten significant digits, as in
// 0.1000000015 for the float 0.1. UNDEFINED bytes read as 0.00, except in tag 36864, which is kept
// as text.
const FormatCase kFormatCases[] = {
    {50001, 1, 1, [](const TiffBuilder&) { return std::string("\xC8", 1); }, "200.00"},
    {50002, 3, 1, [](const TiffBuilder& b) { return b.u16(65535); }, "65535.00"},
    {50003, 4, 1, [](const TiffBuilder& b) { return b.u32(4294967295u); }, "4294967295.00"},
    {50004, 5, 1, [](const TiffBuilder& b) { return b.rational(1, 250); }, "0.004"},
    {50005, 5, 1, [](const TiffBuilder& b) { return b.rational(3, 0); }, "0.00"},
    {50006, 5, 1, [](const TiffBuilder& b) { return b.rational(3000000000u, 1); }, "3000000000.00"},
    {50007, 6, 1, [](const TiffBuilder&) { return std::string("\xFB", 1); }, "-5.00"},
    {50008, 7, 4, [](const TiffBuilder&) { return std::string("\x01\x02\x03\x04", 4); }, "0.00"},
    {50009, 8, 1, [](const TiffBuilder& b) { return b.u16(static_cast<uint16_t>(-300)); }, "-300.00"},
    {50010, 9, 1, [](const TiffBuilder& b) { return b.u32(static_cast<uint32_t>(-70000)); }, "-70000.00"},
    {50011, 10, 1, [](const TiffBuilder& b) { return b.u32(static_cast<uint32_t>(-1)) + b.u32(3); }, "-0.3333333333"},
    {50012, 11, 1, [](const TiffBuilder& b) { return b.f32(1.5f); }, "1.50"},
    {50013, 11, 2, [](const TiffBuilder& b) { return b.f32(0.1f) + b.f32(7.0f); }, "0.1000000015"},
    {50014, 12, 1, [](const TiffBuilder& b) { return b.f64(-2.25); }, "-2.25"},
    {50015, 12, 1, [](const TiffBuilder& b) { return b.f64(1.0 / 3.0); }, "0.3333333333"},
    {50016, 3, 0, [](const TiffBuilder&) { return std::string(); }, "0.00"},
    {50017, 12, 0, [](const TiffBuilder&) { return std::string(); }, "0.00"},
    {305, 2, 5, [](const TiffBuilder&) { return std::string("GIMP", 5); }, "GIMP"},
    {271, 2, 6, [](const TiffBuilder&) { return std::string("Canon", 6); }, "Canon"},
    {272, 2, 3, [](const TiffBuilder&) { return std::string("Z1", 3); }, "Z1"},
    {36864, 7, 4, [](const TiffBuilder&) { return std::string("0231"); }, "0231"},
};

TEST_P(ExifByteOrderTest, EveryFormatCodeGivesItsFirstValue) {
  const bool big = std::string(GetParam()) == "MM";
  TiffBuilder tiff(big);
  // All cases go into one directory, so a wrong size for one format would also show in its
  // neighbours' values. The tag numbers in the table must therefore stay distinct.
  for (const FormatCase& c : kFormatCases) tiff.entry(0, c.tag, c.format, c.count, c.bytes(tiff));
  ScratchFolder dir;
  const std::string path = dir / "formats.jpg";
  const std::string file = realJpegWith(dir, tiff.app1());
  writeFile(path, file);

  ExifRecord record;
  ASSERT_EQ(readExif(path.c_str(), record), 1) << record.errorText;
  EXPECT_EQ(record.bigEndian, big ? 1 : 0);
  for (const FormatCase& c : kFormatCases) EXPECT_EQ(valueOf(record, c.tag), c.expected) << "tag " << c.tag;
  // exiftool shows the UNDEFINED bytes, and nothing for the entries without
  // values (which read as 0 here).
  expectSameAsExiftool(record, path, tiffStartOf(file), {50008, 50016, 50017});
}

// ---- Errors of the marker scan and of the segment header ----

struct ScanCase {
  const char* name;
  std::string bytes;
  // The result tells whether Exif data was read. It is independent of the error text: 0 comes with
  // an empty text when a file has no Exif segment, and 1 can come with a text left by a later
  // segment.
  int result;
  const char* errorText;
};

std::string exifSegmentWith(const std::string& tiffBytes) {
  // Unlike TiffBuilder::app1, this takes the TIFF bytes as they are, so a test can pass a broken
  // or shortened header.
  return segment(0xE1, std::string("Exif\0\0", 6) + tiffBytes);
}

TEST(ExifScanTest, MarkerAndHeaderErrors) {
  // A minimal good structure, used whole or with its first bytes replaced, so that a failing case
  // differs from the good one in a single place.
  const std::string ok = TiffBuilder(false).text(0, 271, "Canon").tiff();
  // The padding limit is met exactly: five extra FF bytes and the FF of the comment marker make
  // six and pass, one more is refused. A good Exif segment without a start of scan gives 0, so the
  // scan must get that far to succeed. A foreign APP1 after a good one leaves its error text but
  // keeps the result 1. The literal before "abc" is split because the hex escape would otherwise
  // swallow those letters.
  const ScanCase cases[] = {
      {"empty file", "", 0, "No metadata exists"},
      {"not a JPEG", "\x89PNG\r\n", 0, "No metadata exists"},
      {"six padding bytes",
       std::string("\xFF\xD8", 2) + std::string(5, '\xFF') + segment(0xFE, "ab") + segment(0xDA, "x"), 0, ""},
      {"seven padding bytes", std::string("\xFF\xD8", 2) + std::string(6, '\xFF') + segment(0xFE, "ab"), 0,
       "too many padding unsigned chars!"},
      {"length below 2", std::string("\xFF\xD8\xFF\xE0\x00\x01", 6), 0, "invalid marker"},
      {"segment cut short",
       std::string("\xFF\xD8\xFF\xE0\x00\x10"
                   "abc",
                   9),
       0, "Premature end of file?"},
      {"length cut short", std::string("\xFF\xD8\xFF\xE0\x00", 5), 0, "Premature end of file?"},
      {"no start of scan", std::string("\xFF\xD8", 2) + exifSegmentWith(ok), 0, "Premature end of file?"},
      {"end of image", std::string("\xFF\xD8\xFF\xD9\x00\x02", 6), 0, "Could not allocate memory"},
      {"no APP1", jpegWith(segment(0xDB, std::string(65, '\x01'))), 0, ""},
      {"APP1 of XMP", jpegWith(segment(0xE1, "http://ns.adobe.com/xap/1.0/")), 0, "Not a valid EXIF segment"},
      {"Exif without two zeros", jpegWith(segment(0xE1, std::string("Exif\0\1", 6) + ok)), 0,
       "Not a valid EXIF segment"},
      {"bad alignment", jpegWith(exifSegmentWith("IX" + ok.substr(2))), 0, "Invalid Exif alignment marker."},
      {"alignment cut", jpegWith(exifSegmentWith("I")), 0, "Invalid Exif alignment marker."},
      {"not 42", jpegWith(exifSegmentWith(std::string("II\x2B\x00\x08\x00\x00\x00", 8))), 0,
       "Something is wrong with EXIF start"},
      {"first offset 20", jpegWith(exifSegmentWith(std::string("II\x2A\x00\x14\x00\x00\x00", 8))), 0,
       "Suspicious offset of first IFD value"},
      {"first offset 7", jpegWith(exifSegmentWith(std::string("II\x2A\x00\x07\x00\x00\x00", 8))), 0,
       "Suspicious offset of first IFD value"},
      {"header cut", jpegWith(exifSegmentWith(std::string("MM\x00\x2A\x00", 5))), 0,
       "Suspicious offset of first IFD value"},
      {"good segment", jpegWith(exifSegmentWith(ok)), 1, ""},
      {"good segment, then XMP", jpegWith(exifSegmentWith(ok) + segment(0xE1, "http://ns.adobe.com/xap/1.0/")), 1,
       "Not a valid EXIF segment"},
  };
  for (const ScanCase& c : cases) {
    const auto scan = scanBytes(c.bytes);
    EXPECT_EQ(scan->result, c.result) << c.name;
    EXPECT_EQ(scan->record.errorText, c.errorText) << c.name;
  }
}

TEST(ExifScanTest, FirstDirectoryIsReadWhereTheHeaderSays) {
  // Four spare bytes between the header and the directory: offset 12.
  TiffBuilder tiff(true);
  tiff.text(0, 271, "Nikon");
  std::string bytes = tiff.tiff();
  // The header is 8 bytes long, so this is the directory together with its value data.
  const std::string directory = bytes.substr(8);
  // Keeps the byte order mark and the 42, writes 12 as the offset of the first directory and puts
  // four filler bytes before it. A reader that assumed offset 8 would take the filler 77 77 as the
  // entry count.
  std::string moved = bytes.substr(0, 4) + tiff.u32(12) + std::string(4, '\x77') + directory;
  // The value offset of "Nikon" moves with the directory.
  const uint32_t valueOffset = decodeBig32(reinterpret_cast<const unsigned char*>(moved.data()) + 12 + 2 + 8);
  const std::string newOffset = tiff.u32(valueOffset + 4);
  moved.replace(12 + 2 + 8, 4, newOffset);
  const auto scan = scanBytes(jpegWith(exifSegmentWith(moved)));
  EXPECT_EQ(scan->result, 1) << scan->record.errorText;
  EXPECT_EQ(valueOf(scan->record, 271), "Nikon");
  // One pair and no more: the filler bytes were not read as entries.
  EXPECT_EQ(scan->record.values.count(), 1);
}

// ---- Errors inside the directories ----

struct WalkCase {
  const char* name;
  std::string tiff;
  int result;
  const char* errorText;
  std::vector<std::pair<int, std::string>> kept;  // values read before the error
};

// Overwrites 4 bytes at offset with v in the builder's byte order.
std::string patched32(const TiffBuilder& b, std::string tiff, size_t offset, uint32_t v) {
  // The structure is taken by value, so the caller's good copy stays unchanged for the next case.
  // Replacing 4 bytes with 4 keeps the other offsets right.
  return tiff.replace(offset, 4, b.u32(v));
}
std::string patched16(const TiffBuilder& b, std::string tiff, size_t offset, uint16_t v) {
  return tiff.replace(offset, 2, b.u16(v));
}

TEST(ExifWalkTest, DirectoryErrorsKeepTheValuesReadBefore) {
  TiffBuilder b(false);
  // The three entries cover a text stored outside the entry, a short value stored inside it and a
  // rational stored outside. The cases below damage one of them and check that the ones before it
  // survive.
  b.text(0, 271, "Canon").entry(0, 274, 3, 1, b.u16(6)).entry(0, 282, 5, 1, b.rational(72, 1));
  const std::string base = b.tiff();
  // The offsets come to 10, 22 and 34 for the entries and 46 for the next link. Inside an entry
  // the format is at +2, the count at +4 and the value or its offset at +8.
  const size_t entry1 = 8 + 2;  // first entry of IFD0
  const size_t entry2 = entry1 + 12;
  const size_t entry3 = entry2 + 12;
  const size_t nextLink = entry3 + 12;

  TiffBuilder inField(false);
  // A value of 2 bytes stays in the entry, so there is no data area and the next link is the last
  // 4 bytes of the structure. Cutting 2 bytes off its end thus cuts that link.
  inField.entry(0, 274, 3, 1, inField.u16(6));
  const std::string small = inField.tiff();

  TiffBuilder withExif(true);
  const int exif = withExif.addIfd();
  // The link stands between two texts. With a good link, tag 305 shows that the walk returns to
  // the outer directory; with a bad one, its absence shows that the walk stopped there. The link
  // is the second entry, so the offset entry2 from above fits this structure as well.
  withExif.text(0, 271, "Canon")
      .link(0, 34665, exif)
      .text(0, 305, "after")
      .entry(exif, 33434, 5, 1, withExif.rational(1, 60));
  const std::string linked = withExif.tiff();

  TiffBuilder chained(false);
  const int ifd1 = chained.addIfd();
  // The error is in the first entry of the second directory, so its second entry must not be read
  // either.
  chained.text(0, 271, "Canon")
      .next(0, ifd1)
      .entry(ifd1, 259, 13, 1, chained.u16(6))
      .entry(ifd1, 282, 3, 1, chained.u16(1));
  const std::string chain = chained.tiff();

  // An error in the first directory or in a sub-directory link turns the result to 0, while one in
  // a directory reached by a next link leaves it at 1 and only sets the text. The link entry
  // itself is stored before its target is checked, which is why 34665 is there with an empty value
  // although the link is bad.
  const WalkCase cases[] = {
      {"entry count beyond the data", patched16(b, base, 8, 1000), 0, "Illegally sized directory", {}},
      {"format 13",
       patched16(b, base, entry2 + 2, 13),
       0,
       "Illegal format code in EXIF dir",
       {{271, "Canon"}, {274, "<none>"}, {282, "<none>"}}},
      {"value pointer beyond the data",
       patched32(b, base, entry3 + 8, 60000),
       0,
       "Illegal pointer offset value in EXIF.",
       {{271, "Canon"}, {274, "6.00"}, {282, "<none>"}}},
      // 0x40000001 LONGs are 2^32 + 4 bytes: the size must not wrap.
      {"count times size wraps",
       patched32(b, patched16(b, base, entry3 + 2, 4), entry3 + 4, 0x40000001u),
       0,
       "Illegal pointer offset value in EXIF.",
       {{274, "6.00"}, {282, "<none>"}}},
      {"next directory beyond the data",
       patched32(b, base, nextLink, 50000),
       0,
       "Illegal subdirectory link",
       {{271, "Canon"}, {282, "72.00"}}},
      {"next link cut off", small.substr(0, small.size() - 2), 0, "Illegally sized directory", {{274, "6.00"}}},
      {"sub-directory link beyond the data",
       patched32(withExif, linked, entry2 + 8, 9000),
       0,
       "Illegal subdirectory link",
       {{271, "Canon"}, {34665, ""}, {305, "<none>"}, {33434, "<none>"}}},
      {"sub-directory read", linked, 1, "", {{271, "Canon"}, {305, "after"}, {33434, "0.01666666667"}}},
      {"error in a chained directory",
       chain,
       1,
       "Illegal format code in EXIF dir",
       {{271, "Canon"}, {259, "<none>"}, {282, "<none>"}}},
  };
  for (const WalkCase& c : cases) {
    const auto scan = scanBytes(jpegWith(exifSegmentWith(c.tiff)));
    EXPECT_EQ(scan->result, c.result) << c.name;
    EXPECT_EQ(scan->record.errorText, c.errorText) << c.name;
    for (const auto& [tag, value] : c.kept) EXPECT_EQ(valueOf(scan->record, tag), value) << c.name << " " << tag;
  }
}

// ---- Loops, deep chains and damaged segments ----

TEST(ExifWalkTest, LoopingDirectoriesAreWalkedOnce) {
  struct LoopCase {
    const char* name;
    std::string tiff;
  };
  std::vector<LoopCase> cases;
  // Both byte orders are built, so the links that loop are decoded by either path.
  for (bool big : {false, true}) {
    TiffBuilder selfNext(big);
    // The next link holds 8, the offset of the directory it stands in.
    selfNext.text(0, 271, "Canon").next(0, 0);
    cases.push_back({"IFD0 follows itself", selfNext.tiff()});

    TiffBuilder backLink(big);
    const int exif = backLink.addIfd();
    backLink.text(0, 271, "Canon").link(0, 34665, exif).entry(exif, 37385, 3, 1, backLink.u16(24));
    // Three ways back from one directory: a sub-directory link to the first directory, another to
    // itself, and a next link to the first directory.
    backLink.link(exif, 34665, 0).link(exif, 40965, exif).next(exif, 0);
    cases.push_back({"Exif directory links back", backLink.tiff()});

    TiffBuilder pair(big);
    const int ifd1 = pair.addIfd();
    pair.text(0, 271, "Canon").next(0, ifd1).entry(ifd1, 37385, 3, 1, pair.u16(24)).next(ifd1, 0);
    cases.push_back({"IFD1 follows back to IFD0", pair.tiff()});
  }
  for (const LoopCase& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const auto scan = scanBytes(jpegWith(exifSegmentWith(c.tiff)));
    // A hang check only: the counts below show each directory was read once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::kHangBound) << c.name;
    EXPECT_EQ(scan->result, 1) << c.name << ": " << scan->record.errorText;
    // Tag 271 is in the first directory of all three layouts, so a second visit would show up as a
    // second pair.
    EXPECT_EQ(occurrences(scan->record, 271), 1) << c.name;
    // At most one and not exactly one, because the layout with a single directory has no such tag.
    EXPECT_LE(occurrences(scan->record, 37385), 1) << c.name;
  }
}

TEST(ExifWalkTest, OverlappingDirectoryIsNotFollowed) {
  // The next link points two bytes into IFD0: a directory sharing its bytes.
  TiffBuilder b(false);
  b.text(0, 271, "Canon").entry(0, 274, 3, 1, b.u16(1));
  // The next link is at 8 + 2 + 24 = 34, behind two entries of 12 bytes. It gets the value 10,
  // while the directory itself starts at 8.
  const std::string tiff = patched32(b, b.tiff(), 8 + 2 + 24, 10);
  const auto scan = scanBytes(jpegWith(exifSegmentWith(tiff)));
  EXPECT_EQ(scan->result, 1);
  // Just the two real entries. The result above stays 1, so ignoring such a link does not count as
  // an error.
  EXPECT_EQ(scan->record.values.count(), 2);
}

TEST(ExifWalkTest, LongChainsStayBounded) {
  // 3000 directories of one entry: chained by next links (walked in a loop,
  // the 512 pairs an array holds), and nested by sub-directory links (depth
  // bounded, no stack exhaustion).
  constexpr int kDirectories = 3000;
  TiffBuilder chain(true);
  TiffBuilder nest(true);
  // Starts at 1 because directory 0 is made by the constructor.
  for (int i = 1; i < kDirectories; ++i) {
    chain.addIfd();
    nest.addIfd();
  }
  for (int i = 0; i < kDirectories; ++i) {
    // The tags run from 1000 to 3999 without repeats, and the values fit in the entries, so no
    // data area is added to the size.
    chain.entry(i, static_cast<uint16_t>(1000 + i), 3, 1, chain.u16(static_cast<uint16_t>(i)));
    if (i + 1 < kDirectories) chain.next(i, i + 1);
    // The innermost directory holds a plain value and no link, so the nesting ends there.
    if (i + 1 < kDirectories)
      nest.link(i, 34665, i + 1);
    else
      nest.entry(i, 1, 3, 1, nest.u16(1));
  }
  const auto chained = scanBytes(jpegWith(exifSegmentWith(chain.tiff())));
  EXPECT_EQ(chained->result, 1);
  // The walk meets more pairs than fit, and the array is filled exactly to its limit without
  // making the result 0.
  EXPECT_EQ(chained->record.values.count(), NameValuePairArray::kMaxPairs);
  const auto nested = scanBytes(jpegWith(exifSegmentWith(nest.tiff())));
  EXPECT_EQ(nested->result, 1);
  // More than one pair shows that at least one link was followed. The exact depth at which the
  // walk stops is deliberately left open by these two checks.
  EXPECT_GT(nested->record.values.count(), 1);
  EXPECT_LE(nested->record.values.count(), NameValuePairArray::kMaxPairs);
}

TEST(ExifWalkTest, TruncatedAndDamagedSegmentsEndCleanly) {
  ScratchFolder dir;
  TiffBuilder b(true);
  const int exif = b.addIfd();
  const int interop = b.addIfd();
  const int ifd1 = b.addIfd();
  // Four directories joined by the different kinds of link, with texts, rationals, a double and a
  // user comment, so that the damage below hits many sorts of field.
  b.text(0, 271, "Canon").text(0, 272, "EOS").link(0, 34665, exif).next(0, ifd1);
  b.entry(exif, 33434, 5, 1, b.rational(1, 250)).entry(exif, 37510, 7, 16, std::string("ASCII\0\0\0hi there", 16));
  b.entry(exif, 37386, 12, 1, b.f64(5.8)).link(exif, 40965, interop).text(interop, 1, "R98");
  b.entry(ifd1, 259, 3, 1, b.u16(6)).entry(ifd1, 282, 5, 1, b.rational(72, 1));
  const std::string good = realJpegWith(dir, b.app1());
  // Offset of the first byte after the Exif segment: the 2 bytes of the start-of-image marker and
  // the segment itself.
  const size_t app1End = 2 + b.app1().size();

  const auto start = std::chrono::steady_clock::now();
  // The cuts run from the empty file to 4 bytes past the segment, into the marker and length that
  // follow. None of them reaches the start of scan, so the result must be 0 even where the Exif
  // data is complete.
  for (size_t cut = 0; cut <= app1End + 4; ++cut) {
    const auto scan = scanBytes(good.substr(0, cut));
    EXPECT_EQ(scan->result, 0) << "cut at " << cut;
  }
  // Every byte of the segment set to each of a few values, and the segment's
  // length field made shorter, so that the walk meets cut directories.
  for (size_t i = 4; i < app1End; ++i) {
    for (unsigned char v : {0x00, 0x01, 0x7F, 0xFF}) {
      std::string damaged = good;
      damaged[i] = static_cast<char>(v);
      const auto scan = scanBytes(damaged);
      // Only the bound on the pairs is checked, because some changes leave a readable segment and
      // others do not.
      EXPECT_LE(scan->record.values.count(), NameValuePairArray::kMaxPairs);
    }
  }
  // The true length is the segment's size minus 2, as the marker is not counted. The smaller
  // values cut the payload and move the rest of the file up behind it; the last one claims one
  // byte too many, which is then taken from what follows.
  for (size_t length = 2; length < b.app1().size(); ++length) {
    std::string shortened = std::string("\xFF\xD8", 2) + b.app1().substr(0, 2) + big16(static_cast<uint16_t>(length)) +
                            b.app1().substr(4, length - 2) + good.substr(app1End);
    // The result is not looked at: the test is that the call returns.
    scanBytes(shortened);
  }
  // A hang check only.
  EXPECT_LT(std::chrono::steady_clock::now() - start, test::kHangBound);

  // The undamaged file has to read well, otherwise the rounds above would have tested nothing. The
  // four values come from three directories, so the links between them were followed.
  const auto whole = scanBytes(good);
  EXPECT_EQ(whole->result, 1) << whole->record.errorText;
  EXPECT_EQ(valueOf(whole->record, 37510), "hi there");
  EXPECT_EQ(valueOf(whole->record, 37386), "5.80");
  EXPECT_EQ(valueOf(whole->record, 1), "R98");
  EXPECT_EQ(valueOf(whole->record, 259), "6.00");
}

// ---- Texts: comments, user comments, line ends ----

TEST(ExifTextTest, JpegCommentKeepsPrintableBytes) {
  struct CommentCase {
    const char* name;
    std::string comment;
    std::string expected;
  };
  // A CR LF pair becomes a single blank, while a CR without LF, a control byte and a zero byte
  // become question marks. The zero in the middle needs the explicit length of 7, and the literal
  // is split so that the hex escape does not take in the letter c.
  const CommentCase cases[] = {
      {"plain", "A day at the sea", "A day at the sea"},
      {"line ends become blanks", "one\r\ntwo\nthree", "one two three"},
      {"lone CR and control bytes",
       std::string("a\rb\x01"
                   "c\0d",
                   7),
       "a?b?c?d"},
      {"tab and high bytes kept", "x\ty \xC3\xA9", "x\ty \xC3\xA9"},
      {"trailing blanks cut", "end   ", "end"},
      {"only the first 1022 bytes", std::string(2000, 'q'), std::string(1022, 'q')},
  };
  for (const CommentCase& c : cases) {
    // Two comment segments are written, and the first must win and be stored once.
    const auto scan = scanBytes(jpegWith(segment(0xFE, c.comment) + segment(0xFE, "second comment")));
    // A comment alone does not count as Exif data, so the result is 0 although a value is stored.
    // It is kept under 37510, the tag of the Exif user comment.
    EXPECT_EQ(scan->result, 0) << c.name;
    EXPECT_EQ(valueOf(scan->record, 37510), c.expected) << c.name;
    EXPECT_EQ(occurrences(scan->record, 37510), 1) << c.name;
  }
}

TEST(ExifTextTest, TextValuesCarryNoLineEnds) {
  TiffBuilder b(false);
  // Here CR and LF are replaced one by one, so "EOS\r\n5D" gets two blanks. That differs from the
  // JPEG comment above, where the pair gives one.
  b.text(0, 271, "Ca\rnon").text(0, 272, "EOS\r\n5D").text(0, 305, "line\none");
  b.entry(0, 36867, 2, 20, std::string("2020:01:02\n03:04:05", 20));
  // The first 8 bytes name the character code and are not part of the value. The count of 24 takes
  // in the literal's own terminating zero, so the text is followed by two blanks and four zeros,
  // which must be cut off.
  b.entry(0, 37510, 7, 24, std::string("ASCII\0\0\0two\r\nlines  \0\0\0", 24));
  b.entry(0, 50000, 7, 12, std::string("ASCII   hi  ", 12));
  b.entry(0, 50001, 2, 3, std::string("ab", 3));
  const auto scan = scanBytes(jpegWith(b.app1()));
  ASSERT_EQ(scan->result, 1) << scan->record.errorText;
  EXPECT_EQ(valueOf(scan->record, 271), "Ca non");
  EXPECT_EQ(valueOf(scan->record, 272), "EOS  5D");
  EXPECT_EQ(valueOf(scan->record, 305), "line one");
  EXPECT_EQ(valueOf(scan->record, 36867), "2020:01:02 03:04:05");
  EXPECT_EQ(valueOf(scan->record, 37510), "two  lines");
  EXPECT_EQ(valueOf(scan->record, 50000), "0.00");  // only tag 37510 is a user comment
  EXPECT_EQ(valueOf(scan->record, 50001), "ab");
}

// ---- Which files are read ----

TEST(ExifPairsTest, OnlyRegularJpegFilesAreRead) {
  ScratchFolder dir;
  const std::string exif = jpegWith(TiffBuilder(false).text(0, 271, "Canon").app1());
  writeFile(dir / "photo.jpg", exif);
  // Real Exif bytes behind a foreign signature, under a foreign file ending.
  writeFile(dir / "photo.png", "\x89PNG" + exif);
  writeFile(dir / "empty.jpg", "");
  // Gives a directory whose name ends in .jpg, to show that the name alone does not make a file
  // readable.
  writeFile(dir / "folder.jpg/inside", "x");
  const std::pair<std::string, int> cases[] = {
      {dir / "photo.jpg", 1},  {dir / "photo.png", 0},   {dir / "empty.jpg", 0},
      {dir / "folder.jpg", 0}, {dir / "missing.jpg", 0},
  };
  for (const auto& [path, values] : cases) {
    const MetadataPairs pairs = exifPairsOf(path.c_str());
    EXPECT_EQ(pairs.values.count(), values) << path;
    // The dictionary, which maps names to tag numbers, is filled even if the file gives no values.
    // Callers can thus look up names on an empty result.
    EXPECT_EQ(pairs.dictionary.count(), 100) << path;
    EXPECT_STREQ(pairs.dictionary.getString("MAKE"), "271");
  }
  EXPECT_EQ(exifPairsOf(nullptr).values.count(), 0);
  // The constructor that takes a path reads the file at once.
  ExifRecord record((dir / "photo.jpg").c_str());
  EXPECT_EQ(valueOf(record, 271), "Canon");
}

// ---- The summary ----

struct SummaryCase {
  // Names are those of the dictionary, such as MAKE for tag 271. The values are texts in the form
  // the reader stores, numbers with their decimals included.
  std::vector<std::pair<const char*, const char*>> raw;  // dictionary name, value text
  const char* label;
  const char* expected;  // null: no pair with that label
};

// The cases hold little more than the pairs a label depends on, so they also show what stands in
// for a missing value. The shutter speed is derived from the exposure time, the aperture from the
// F-number by 2 * log2(2.8) = 2.97085, and back: aperture 4 gives 2 to the power 4/2 = 4. A stored
// width of 0 falls back to XDIMENSION.
TEST(ExifSummaryTest, LabelledValues) {
  // Flash 95 is 1 (fired) + 6 (return light detected) + 24 (auto) + 64 (red-eye). The later of the
  // two dates is shown, but DATETIME without DATETIMEORIGINAL gives no pair, while an empty
  // original lets it through. The 35 mm focal length is scaled by 36 mm over the sensor width: 50
  // * 36 / 30 = 60, and 3600 pixels at 100 per millimetre are 36 mm, so 50 stays 50.
  const SummaryCase cases[] = {
      {{{"MAKE", "Canon"}}, "Camera Make", "Canon"},
      {{{"FLASH", "24.00"}}, "Flash", "Flash did not fire, auto mode"},
      {{{"FLASH", "3.00"}}, "Flash", "unknown"},
      {{{"FLASH", "95.00"}}, "Flash", "Flash fired, auto mode, red-eye reduction mode, return light detected"},
      {{{"FLASH", "0.00"}}, "Flash", "Flash did not fire"},
      {{{"MAKE", "Canon"}}, "Flash", nullptr},
      {{{"ORIENTATION", "1.00"}}, "Orientation", "0th row: top; 0th column: left-hand side"},
      {{{"ORIENTATION", ""}}, "Orientation", "0th row: top; 0th column: left-hand side"},
      {{{"ORIENTATION", "8.00"}}, "Orientation", "0th row: left-hand side; 0th column: bottom"},
      {{{"MAKE", "Canon"}}, "Orientation", nullptr},
      {{{"EXPOSURETIME", "0.004"}}, "Exposure time (s)", "0.004  1/250"},
      {{{"EXPOSURETIME", "1.5"}}, "Exposure time (s)", "1.5"},
      {{{"EXPOSURETIME", "0.5"}}, "Exposure time (s)", "0.5  1/2"},
      {{{"EXPOSURETIME", "0.3"}}, "Exposure time (s)", "0.3  1/4"},
      {{{"EXPOSURETIME", "0.01666666667"}}, "Exposure time (s)", "0.0166667  1/60"},
      {{{"SHUTTERSPEED", "7.965784285"}}, "Exposure time (s)", "  1/250"},
      {{{"EXPOSURETIME", "0.004"}}, "Shutter Speed", "7.96578"},
      {{{"SHUTTERSPEED", "5.00"}, {"EXPOSURETIME", "0.004"}}, "Shutter Speed", "5"},
      {{{"BRIGHTNESS", "3.25"}}, "Brightness", "3.25 (APEX); 8 (foot lambert)"},
      {{{"BRIGHTNESS", "-2.00"}}, "Brightness", "-2.00 (APEX);  1/4 (foot lambert)"},
      {{{"BRIGHTNESS", "0.00"}}, "Brightness", "0.00 (APEX); 1 (foot lambert)"},
      {{{"FNUMBER", "2.80"}}, "F-Number", "2.8"},
      {{{"FNUMBER", "2.80"}}, "Aperture", "2.97085"},
      {{{"APERTURE", "4.00"}}, "F-Number", "4"},
      {{{"APERTURE", "4.00"}}, "Aperture", "4"},
      {{{"METERINGMODE", "2.00"}}, "Metering Mode", "center weighted average"},
      {{{"METERINGMODE", "255.00"}}, "Metering Mode", "unknown"},
      {{{"EXPOSUREPROGRAM", "3.00"}}, "Exposure Program", "aperture priority(semi-auto)"},
      {{{"EXPOSUREPROGRAM", "0.00"}}, "Exposure Program", "not defined"},
      {{{"COMPRESSION", "7.00"}}, "Compresion", "JPG"},
      {{{"COMPRESSION", "34713.00"}}, "Compresion", "Nikon NEF Compressed"},
      {{{"COMPRESSION", "3.00"}}, "Compresion", "unknown"},
      {{{"COMPRESSION", "7.00"}}, "Compression", "7.00"},
      {{{"SENSINGMETHOD", "7.00"}}, "Sensing Method", "Trilinear sensor"},
      {{{"SENSINGMETHOD", "6.00"}}, "Sensing Method", "none"},
      {{{"EXIFCOLORSPACE", "65535.00"}}, "Color Space", "uncalibrated"},
      {{{"EXIFCOLORSPACE", "2.00"}}, "Color Space", "reserved"},
      {{{"PHOTOMETRIC", "3.00"}}, "PhotoMetric Interpretation", "Palatte Color"},
      {{{"PHOTOMETRIC", "5.00"}}, "PhotoMetric Interpretation", "none"},
      {{{"WIDTH", "640.00"}}, "Width", "640"},
      {{{"WIDTH", "0.00"}, {"XDIMENSION", "800.00"}}, "Width", "800"},
      {{{"XDIMENSION", "0.00"}}, "Width", "0"},
      {{{"MAKE", "Canon"}}, "Width", nullptr},
      {{{"YDIMENSION", "480.00"}}, "Height", "480"},
      {{{"DATETIMEORIGINAL", "2020:01:02 03:04:05"}, {"DATETIME", "2019:01:01 00:00:00"}},
       "Date/Time",
       "2020:01:02 03:04:05"},
      {{{"DATETIMEORIGINAL", "2019:01:01 00:00:00"}, {"DATETIME", "2021:06:07 08:09:10"}},
       "Date/Time",
       "2021:06:07 08:09:10"},
      {{{"DATETIMEORIGINAL", ""}, {"DATETIME", "2021:06:07 08:09:10"}}, "Date/Time", "2021:06:07 08:09:10"},
      {{{"DATETIME", "2021:06:07 08:09:10"}}, "Date/Time", nullptr},
      {{{"XRESOLUTION", "300.00"}, {"RESOLUTIONUNIT", "2.00"}}, "X Resolution (dpi)", "300"},
      {{{"XRESOLUTION", "300.00"}, {"RESOLUTIONUNIT", "3.00"}}, "X Resolution (dpi)", "762"},
      {{{"YRESOLUTION", "72.00"}}, "Y Resolution (dpi)", "72"},
      {{{"RESOLUTIONUNIT", "2.00"}}, "ResolutionUnit", "2.00"},
      {{{"FOCALLENGTH", "50.00"}, {"FOCALLENGTH35mm", "75.00"}}, "Focal Length (35mm equivalent)", "75"},
      // A sensor 30 mm wide: 3000 pixels at 1000 pixels per centimetre.
      {{{"FOCALLENGTH", "50.00"}, {"WIDTH", "3000.00"}, {"FOCALPLANEXRES", "1000.00"}, {"FOCALPLANERESUNIT", "3.00"}},
       "Focal Length (35mm equivalent)",
       "60"},
      {{{"FOCALLENGTH", "50.00"},
        {"XDIMENSION", "3600.00"},
        {"FOCALPLANEXRES", "100.00"},
        {"FOCALPLANERESUNIT", "4.00"}},
       "Focal Length (35mm equivalent)",
       "50"},
      {{{"FOCALLENGTH", "50.00"}, {"WIDTH", "3000.00"}}, "Focal Length (35mm equivalent)", nullptr},
      {{{"FOCALLENGTH", "50.00"}, {"WIDTH", "3000.00"}}, "Focal Length (mm)", "50.00"},
      {{{"ISOSPEEDRATING", "100.00"}}, "ISO Speed Rating", "100.00"},
      {{{"WHITEPOINT", "0.3127"}}, "White point", "0.3127"},
      {{{"EXIFVERSION", "0230"}}, "EXIF Version", "0230"},
      {{{"SOFTWARE", "GIMP"}}, "Software", "GIMP"},
  };
  for (const SummaryCase& c : cases) {
    // A fresh record per case, so values from one case cannot fill a label in the next.
    MetadataPairs record;
    for (const auto& [name, value] : c.raw) recordValue(record, name, value);
    const NameValuePairArray summary = exifSummary(record);
    const int at = summary.findByName(c.label);
    // The cases have no names, so the raw pairs are joined into a text such as "FLASH=24.00 " that
    // identifies the failing one.
    std::string context;
    for (const auto& [name, value] : c.raw) context += std::string(name) + "=" + value + " ";
    if (c.expected == nullptr) {
      // The label must be absent altogether; a pair with an empty value would fail here.
      EXPECT_EQ(at, -1) << context << c.label;
    } else {
      // Ends the test if the label is missing, since the next line would otherwise read at index
      // -1.
      ASSERT_GE(at, 0) << context << c.label;
      EXPECT_STREQ(summary.valueAt(at), c.expected) << context << c.label;
    }
  }
  EXPECT_EQ(exifSummary(MetadataPairs()).count(), 0);
}

// ---- Rows in the catalog tables ----

TEST(ExifLabelsTest, RowsGoToTheOpenTableFilesWithTheirRealCounts) {
  ScratchFolder dir;
  CatalogSchema schema;
  ASSERT_EQ(schema.setLayout(dir.path().c_str(), kDefaultDbDir), 1);
  ASSERT_EQ(schema.makeDirectories(), 1);
  schema.slot(kSlotMetadata).setTable(std::make_unique<NameValueTable>());
  schema.slot(kSlotCamera).setTable(std::make_unique<LabelTable>());
  schema.slot(kSlotFlash).setTable(std::make_unique<LabelTable>());
  // The table files have to be started before rows are written. The next test leaves this step
  // out, and there the rows are skipped.
  for (int slot : {kSlotMetadata, kSlotCamera, kSlotFlash}) ASSERT_NE(schema.writeTable(schema.slot(slot), 0), 0);

  MetadataPairs first;
  recordValue(first, "MAKE", "Canon");
  // The CR must come out as a blank in the stored rows, as the rows below check.
  recordValue(first, "MODEL", "EOS\r5D");
  recordValue(first, "FLASH", "24.00");
  MetadataPairs second;
  recordValue(second, "FLASH", "1.00");
  int metadataCount = 0, cameraCount = 0, flashCount = 0;
  // The return value is the number of metadata rows of this call, while the three counters add up
  // over the calls. The first record gives three rows: make, model and flash.
  EXPECT_EQ(writeExifLabels(metadataCount, cameraCount, first, schema, 5, flashCount), 3);
  EXPECT_EQ(writeExifLabels(metadataCount, cameraCount, second, schema, 9, flashCount), 1);
  // A record without values writes no row, returns 0 and leaves the counters alone, so id 11 must
  // not appear in the tables.
  EXPECT_EQ(writeExifLabels(metadataCount, cameraCount, MetadataPairs(), schema, 11, flashCount), 0);
  EXPECT_EQ(metadataCount, 4);
  // One and not two: the camera table takes the model, not the make, and the second record has no
  // model.
  EXPECT_EQ(cameraCount, 1);
  EXPECT_EQ(flashCount, 2);

  const std::string metadataPath = schema.tablePath(schema.slot(kSlotMetadata));
  const std::string cameraPath = schema.tablePath(schema.slot(kSlotCamera));
  const std::string flashPath = schema.tablePath(schema.slot(kSlotFlash));
  // The files are finished before their headers and rows are read back below.
  for (int slot : {kSlotMetadata, kSlotCamera, kSlotFlash}) schema.finishTable(schema.slot(slot), -1, 1);
  EXPECT_EQ(TableHeader::rowCountOf(metadataPath), 4);
  EXPECT_EQ(TableHeader::rowCountOf(cameraPath), 1);
  EXPECT_EQ(TableHeader::rowCountOf(flashPath), 2);

  NameValueTable metadata(metadataPath.c_str(), 1, 1);
  ASSERT_EQ(metadata.length(), 4);
  // The rows keep the order of the calls and, within a call, the order of the summary labels. The
  // id is the one passed to writeExifLabels.
  const std::vector<std::tuple<int, std::string, std::string>> rows = {{5, "Camera Make", "Canon"},
                                                                       {5, "Camera Model", "EOS 5D"},
                                                                       {5, "Flash", "Flash did not fire, auto mode"},
                                                                       {9, "Flash", "Flash fired"}};
  for (int i = 0; i < 4; ++i) {
    const NameValueTuple* row = metadata.tupleAt(i);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::make_tuple(static_cast<int>(row->id), std::string(row->name()), std::string(row->value)), rows[i]);
  }
  LabelTable camera(cameraPath.c_str(), 1, 1);
  ASSERT_EQ(camera.length(), 1);
  EXPECT_EQ(camera.tupleAt(0)->id, 5);
  EXPECT_STREQ(camera.tupleAt(0)->label(), "EOS 5D");
  // Compared exactly, which is sound for 1.0 because a float holds it without rounding.
  EXPECT_EQ(camera.tupleAt(0)->score, 1.0f);
  LabelTable flash(flashPath.c_str(), 1, 1);
  ASSERT_EQ(flash.length(), 2);
  EXPECT_STREQ(flash.tupleAt(1)->label(), "Flash fired");
  EXPECT_EQ(flash.tupleAt(1)->id, 9);
}

TEST(ExifLabelsTest, ClosedTableFilesAreSkippedButCounted) {
  // No layout is set and no table is started, so the slots have no open files.
  CatalogSchema schema;
  MetadataPairs record;
  recordValue(record, "MODEL", "Z1");
  recordValue(record, "FLASH", "0.00");
  int metadataCount = 0, cameraCount = 0, flashCount = 0;
  // The return value and the counters are those of a normal call, so they cannot be taken as proof
  // that rows reached a file.
  EXPECT_EQ(writeExifLabels(metadataCount, cameraCount, record, schema, 1, flashCount), 2);
  EXPECT_EQ(metadataCount, 2);
  EXPECT_EQ(cameraCount, 1);
  EXPECT_EQ(flashCount, 1);
}

// ---- The same pairs from bytes already read ----

TEST(ExifBytesTest, BytesGiveThePairsOfTheFile) {
  ScratchFolder dir;
  const std::string ok = TiffBuilder(false).text(0, 271, "Canon").text(0, 272, "EOS").tiff();
  const std::string big = TiffBuilder(true).text(0, 271, "Nikon").tiff();
  // Covers both byte orders, a comment without Exif data, a plain file and four damaged or foreign
  // inputs. The shortened case keeps the first 9 bytes of the segment, so it ends inside the Exif
  // prefix.
  const std::pair<const char*, std::string> cases[] = {
      {"camera", realJpegWith(dir, exifSegmentWith(ok))},
      {"big-endian camera", realJpegWith(dir, exifSegmentWith(big))},
      {"comment", realJpegWith(dir, segment(0xFE, "a comment\r\nline"))},
      {"plain", realJpeg(dir)},
      {"bad alignment", jpegWith(exifSegmentWith("IX" + ok.substr(2)))},
      {"cut short", std::string("\xFF\xD8", 2) + exifSegmentWith(ok).substr(0, 9)},
      {"not a JPEG", "\x89PNG\r\n"},
      {"one byte", "\xFF"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // The same name is used for all cases, and the file is rewritten before it is read.
    const std::string path = dir / "file.jpg";
    writeFile(path, bytes);
    const MetadataPairs fromPath = exifPairsOf(path.c_str());
    const MetadataPairs fromBytes =
        exifPairsOfBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Equality is also asked of the bad inputs: both ways of reading must keep the same values, or
    // none.
    EXPECT_EQ(pairsOf(fromBytes.values), pairsOf(fromPath.values));
    EXPECT_EQ(pairsOf(fromBytes.dictionary), pairsOf(fromPath.dictionary));
    // Two empty results would also be equal, so one case checks that a value was really read.
    if (std::string(name) == "camera") {
      EXPECT_EQ(valueOf(fromBytes, 272), "EOS");
    }
  }
  // A null pointer gives an empty result even when the length passed with it is not 0.
  EXPECT_EQ(exifPairsOfBytes(nullptr, 10).values.count(), 0);
}

}  // namespace
}  // namespace orlix
