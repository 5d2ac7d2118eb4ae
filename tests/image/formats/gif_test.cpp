// GIF reading and writing, checked against giflib's own dump of the same
// files (`gifbuild -d` from giflib-tools) on pictures made by ImageMagick and
// by gifbuild, plus exact layouts, decoder edge cases and damaged files.
#include "image/formats/gif.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "allocation_probe.h"
#include "format_fixtures.h"
#include "image/color_image.h"
#include "image/gif_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"

namespace orlix {
namespace {

using namespace format_test;
using Rgb = std::array<int, 3>;

// Builds GIF files in memory or with the peer programs, decodes them with GifReader or with
// giflib's text dump, and compares the two views pixel by pixel. Pictures usually start as a
// palette and an index list, pass through GifWriter to a byte string, and are then read back,
// patched at offsets that the layout helper finds, or saved to a scratch folder for gifbuild.
// Written files are compared by shown colour and not by index, because the writer may reorder the
// palette. The offset helpers fit files with one global colour table, so they must not be used on
// what AnimatedGifWriter writes. Damaged files are made by cutting or patching a valid one, and
// the reader has to return null or a picture of the declared size.
constexpr const char* kGifbuild = "/usr/bin/gifbuild";
constexpr const char* kConvert = "/usr/bin/convert";

// ---- giflib's view of a file ----

struct GiflibControl {
  // The defaults describe an image without a graphics control block. The -1 is outside the index
  // range, so it cannot be confused with a transparent index 0.
  int disposal = 0;
  int userInput = 0;
  int delay = 0;
  int transparent = -1;
};

struct GiflibImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  // Empty when the image has no map of its own. Its pixels then index the screen map, and the
  // users of this struct choose the map by that test.
  std::vector<Rgb> localMap;
  // Consult this before reading control. An image without a block of its own still receives the
  // values of the last block parsed before it.
  bool hasControl = false;
  GiflibControl control;
  // Row by row in the order the dump prints them, width * height entries when the dump is
  // complete. An entry is -1 when its character is not in the map.
  std::vector<int> indices;
};

struct GiflibDump {
  int width = 0;
  int height = 0;
  int background = 0;
  bool sorted = false;
  std::vector<Rgb> screenMap;
  std::vector<std::string> comments;
  std::vector<GiflibImage> images;
};

// Parses the text of `gifbuild -d`: screen, maps ("rgb R G B is C"),
// graphics control blocks, comments and images with their rows (one
// character per pixel as the map names it, or two hex digits with "hex").
GiflibDump dumpWithGiflib(const std::string& path) {
  // A line-driven parser: the first two words of a line choose the branch, and a branch that owns
  // a nested section reads on from the same stream until that section's end line. If gifbuild
  // fails, its text is empty and the result has no images, so callers check the image count or use
  // at().
  GiflibDump dump;
  std::istringstream in(peerOutput({kGifbuild, "-d", path}));
  std::string line;
  // A control block is printed before the image it belongs to, so its values wait here until the
  // next "image #" line takes them.
  GiflibControl pending;
  bool havePending = false;
  // The character naming each map entry, in map order, so that a position in the vector is a
  // colour index. The two vectors are separate because a local map has its own naming.
  std::vector<char> screenChars;
  std::vector<char> imageChars;

  // Leaves the stream after the map's "end" line. It shares the variable line with the outer loop,
  // which is harmless because the outer loop reads a new line before it looks at it again. The
  // sort flag is dropped for local maps, where sorted is null.
  auto readMap = [&](std::vector<Rgb>& map, std::vector<char>& chars, bool* sorted) {
    while (std::getline(in, line) && line != "end") {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word == "sort") {
        std::string flag, value;
        words >> flag >> value;
        if (sorted) *sorted = value == "on";
      } else if (word == "rgb") {
        Rgb c;
        std::string is, name;
        words >> c[0] >> c[1] >> c[2] >> is >> name;
        map.push_back(c);
        // The name may be missing. The '\0' keeps chars the same length as map, so later positions
        // still match their colours.
        chars.push_back(name.empty() ? '\0' : name[0]);
      }
    }
  };

  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string a, b;
    words >> a >> b;
    if (a == "screen" && b == "width") {
      words >> dump.width;
    } else if (a == "screen" && b == "height") {
      words >> dump.height;
    } else if (a == "screen" && b == "background") {
      words >> dump.background;
    } else if (a == "screen" && b == "map") {
      readMap(dump.screenMap, screenChars, &dump.sorted);
    } else if (a == "graphics" && b == "control") {
      // Reset first, so a field that this block does not print keeps its default and not the value
      // of the previous block.
      pending = GiflibControl{};
      havePending = true;
      while (std::getline(in, line) && line.find("end") != 0) {
        std::istringstream f(line);
        std::string k1, k2, k3;
        f >> k1;
        if (k1 == "disposal") {
          f >> k2 >> pending.disposal;
        } else if (k1 == "user") {
          // The line reads "user input flag on". After "user", k2 takes "input" and k3 takes
          // "flag", then is overwritten with "on".
          f >> k2 >> k3 >> k3;
          pending.userInput = k3 == "on" ? 1 : 0;
        } else if (k1 == "delay") {
          f >> pending.delay;
        } else if (k1 == "transparent") {
          // The line has a filler word before the number: for "transparent index 5", k2 takes
          // "index" and the field becomes 5.
          f >> k2 >> pending.transparent;
        }
      }
    } else if (a == "comment") {
      std::string text;
      while (std::getline(in, line) && line != "end") text += line;
      dump.comments.push_back(text);
    } else if (a == "image" && b == "#") {
      // This branch must come before the general "image" branch, since it creates the entry that
      // the left, top, map and bits lines fill in.
      dump.images.emplace_back();
      dump.images.back().hasControl = havePending;
      dump.images.back().control = pending;
      // A control block applies to one image. Without this reset the next image would also claim
      // to have one.
      havePending = false;
      imageChars.clear();
    } else if (a == "image" && !dump.images.empty()) {
      GiflibImage& image = dump.images.back();
      if (b == "left") {
        words >> image.left;
      } else if (b == "top") {
        words >> image.top;
      } else if (b == "interlaced") {
        image.interlaced = true;
      } else if (b == "map") {
        readMap(image.localMap, imageChars, nullptr);
      } else if (b == "bits") {
        std::string by, hex;
        // The line is "image bits 5 by 4", with a trailing "hex" in the two-digit form. If that
        // word is absent the extraction fails and hex stays empty, which selects the character
        // form.
        words >> image.width >> by >> image.height >> hex;
        // This depends on the map line coming before the bits line in the dump, because localMap
        // has to be filled by now.
        const std::vector<char>& chars = image.localMap.empty() ? screenChars : imageChars;
        for (int y = 0; y < image.height && std::getline(in, line); ++y) {
          for (int x = 0; x < image.width; ++x) {
            if (hex == "hex") {
              // Two digits a pixel, so pixel x starts at character 2x: in the row "0a1f", pixel 1
              // is "1f", index 31.
              image.indices.push_back(std::stoi(line.substr(2 * static_cast<size_t>(x), 2), nullptr, 16));
            } else {
              int index = -1;
              // The scan does not stop at a match, so if a character names two entries the later
              // one wins. A character that names none leaves -1, which giflibColours turns into a
              // value that no picture colour can equal.
              for (size_t k = 0; k < chars.size(); ++k) {
                if (chars[k] == line[static_cast<size_t>(x)]) index = static_cast<int>(k);
              }
              image.indices.push_back(index);
            }
          }
        }
      }
    }
  }
  return dump;
}

// ---- helpers ----

std::string gifBytesOf(const BaseImage& image, int quality = -1) {
  // Goes through the single-picture writer, whose result must be 1. A quality of -1 asks for the
  // writer's default, which may reduce the colours of a colour picture, so tests that need each
  // colour kept pass 100.
  GifWriter writer;
  int result = 0;
  std::string bytes = writtenBy(writer, image, quality, &result);
  EXPECT_EQ(result, 1);
  return bytes;
}

// Returns null when the reader refuses the bytes, which is what the damage tests look for.
// Ownership moves from the base pointer to the GifImage pointer through release(), so the picture
// is freed once.
std::unique_ptr<GifImage> readGifBytes(const std::string& bytes) {
  MemoryStream stream(bytes);
  std::unique_ptr<BaseImage> image = GifReader().read(stream.file.get());
  if (!image) return nullptr;
  EXPECT_EQ(image->kind(), kKindGif);
  return std::unique_ptr<GifImage>(static_cast<GifImage*>(image.release()));
}

// The height follows from the list: 12 indices at width 4 make 3 rows. The count should be a
// multiple of the width, and indices and colour parts must lie in 0..255 because they are narrowed
// to bytes.
std::unique_ptr<LutImage> paletteImage(const std::vector<Rgb>& colours, const std::vector<int>& indices,
                                       int width) {
  std::vector<uint8_t> rgb;
  for (const Rgb& c : colours) {
    for (int v : c) rgb.push_back(static_cast<uint8_t>(v));
  }
  std::vector<uint8_t> samples(indices.begin(), indices.end());
  GrayImage grey(width, static_cast<int>(indices.size()) / width, samples.data());
  return std::make_unique<LutImage>(std::move(grey), ColorTable(rgb.data(), static_cast<int>(colours.size())));
}

// The colour a picture shows at every pixel, as 0xRRGGBB.
std::vector<uint32_t> coloursOf(const BaseImage& image) {
  std::vector<uint32_t> out(static_cast<size_t>(image.size()));
  image.displayInto(out.data());
  // Clears the top byte, so that pictures can be compared with packed(), which leaves it zero.
  for (uint32_t& c : out) c &= 0xFFFFFF;
  return out;
}

// Red goes in the high byte: {10, 20, 250} becomes 0x0A14FA. Parts must already be in 0..255, or
// they would spill into their neighbours.
uint32_t packed(const Rgb& c) {
  return (static_cast<uint32_t>(c[0]) << 16) | (static_cast<uint32_t>(c[1]) << 8) | static_cast<uint32_t>(c[2]);
}

// The colours giflib shows for its first image.
std::vector<uint32_t> giflibColours(const GiflibDump& dump, size_t image = 0) {
  // at() throws when the dump has no such image, so a failed gifbuild run ends the test here and
  // does not read past the vector.
  const GiflibImage& first = dump.images.at(image);
  const std::vector<Rgb>& map = first.localMap.empty() ? dump.screenMap : first.localMap;
  std::vector<uint32_t> out;
  for (int index : first.indices) {
    // Indices outside the map, including the parser's -1, become 0xFFFFFFFF. coloursOf clears the
    // top byte, so this value can never match a real pixel and the comparison fails as it should.
    out.push_back(index >= 0 && index < static_cast<int>(map.size()) ? packed(map[static_cast<size_t>(index)]) : 0xFFFFFFFF);
  }
  return out;
}

// Offsets in a file written by GifWriter.
struct Layout {
  size_t descriptor;  // the 0x2C byte
  size_t lzw;         // the minimum code size byte
};

// Byte 10 packs the table size in its low three bits as n, for 2 << n entries. With 0x99, n is 1,
// giving 4 entries of 3 bytes, so the table ends at 13 + 12 = 25. The global table is taken for
// granted, and the file needs at least one byte after it.
Layout layoutOf(const std::string& bytes) {
  const int tableEntries = 2 << (static_cast<uint8_t>(bytes[10]) & 7);
  size_t at = 13 + 3 * static_cast<size_t>(tableEntries);
  // A graphics control extension takes 8 bytes: the introducer, the label, the length 4, four
  // bytes of data and the terminator. This steps over one such block. A comment block, whose
  // length varies, would give a wrong offset.
  if (static_cast<uint8_t>(bytes[at]) == 0x21) at += 8;
  // The descriptor is 10 bytes long (the separator, four 16-bit numbers and a packed byte), and
  // with no local table the code size byte follows it directly.
  return {at, at + 10};
}

// The same file with its LZW data in sub-blocks of `size` bytes.
std::string reblocked(const std::string& bytes, size_t size) {
  // Joins the payload of the old sub-blocks, then cuts it anew. With size 1 the data "02 84 51 00"
  // becomes "01 84 01 51 00". The size must be 1 to 255: 0 would never advance the loop, and a
  // larger part would not fit its length byte.
  const Layout layout = layoutOf(bytes);
  std::string data;
  size_t at = layout.lzw + 1;
  while (static_cast<uint8_t>(bytes[at]) != 0) {
    const size_t n = static_cast<uint8_t>(bytes[at]);
    data += bytes.substr(at + 1, n);
    at += n + 1;
  }
  std::string out = bytes.substr(0, layout.lzw + 1);
  for (size_t i = 0; i < data.size(); i += size) {
    const std::string part = data.substr(i, size);
    out += static_cast<char>(part.size());
    out += part;
  }
  // The loop above stopped on the zero-length block, so this tail brings the terminator and
  // everything after it.
  return out + bytes.substr(at);
}

// Two digits make one byte, and a single digit left at the end is ignored. Text that is not
// hexadecimal makes std::stoi throw.
std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// ---- reading, against giflib ----

struct CorpusCase {
  const char* name;
  std::vector<std::string> convertArgs;  // ImageMagick arguments before the output; empty: gifbuild text
  // Null when ImageMagick makes the file. It is read only if convertArgs is empty, and then it
  // must be set.
  const char* gifbuildText;
  bool interlaced;
  bool localMap;
  bool comment;
  // The number of images giflib must list. The reader still returns the first one.
  size_t images;
  bool smallerThanScreen;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages.
// Without it the struct would be shown as raw bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }

// The local map has 8 entries and the screen map 2, so a reader that took the wrong map would fail
// on the palette size. Pixels are named by letter: "fghab" is 5 6 7 0 1. The transparent index 5
// is cyan and the background 3 is yellow, both in the local map; the round trip test relies on
// these two entries.
const char* kLocalMapText =
    "screen width 12\nscreen height 9\nscreen colors 256\nscreen background 3\n"
    "pixel aspect byte 0\n\nscreen map\n\trgb 010 020 030 is 0\n\trgb 040 050 060 is 1\nend\n\n"
    "graphics control\n\tdisposal mode 3\n\tuser input flag on\n\tdelay 400\n\ttransparent index 5\nend\n\n"
    "image # 1\nimage left 2\nimage top 3\nimage interlaced\nimage map\n"
    "\trgb 255 000 000 is a\n\trgb 000 255 000 is b\n\trgb 000 000 255 is c\n\trgb 255 255 000 is d\n"
    "\trgb 255 000 255 is e\n\trgb 000 255 255 is f\n\trgb 255 255 255 is g\n\trgb 007 007 007 is h\nend\n"
    "image bits 5 by 4\nabcde\nfghab\nccccc\nhgfed\n";

// Each round adds 8 characters and a number of one or two digits, 40 * 8 + 10 + 60 = 390 in all. A
// sub-block holds at most 255 bytes, so the comment needs more than one. The comma, semicolon and
// exclamation mark are also the bytes that introduce an image, the trailer and an extension.
std::string longComment() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word, ;!" + std::to_string(i);
  return text;
}

class GiflibCorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(GiflibCorpusTest, FirstImageAgreesWithGiflib) {
  const CorpusCase& c = GetParam();
  ScratchFolder folder;
  const std::string path = folder.file("corpus.gif");
  if (c.convertArgs.empty()) {
    writeFile(folder.file("corpus.txt"), c.gifbuildText);
    // gifbuild without -d turns the text into a GIF on its standard output. That output is binary
    // and is kept as a byte string before it goes into the file.
    writeFile(path, peerOutput({kGifbuild, folder.file("corpus.txt")}));
  } else {
    std::vector<std::string> args{kConvert};
    args.insert(args.end(), c.convertArgs.begin(), c.convertArgs.end());
    args.push_back(path);
    ASSERT_TRUE(peerSucceeds(args));
  }
  const GiflibDump dump = dumpWithGiflib(path);
  // Must stop the test on a mismatch, because the next line takes the first image without a check.
  ASSERT_EQ(dump.images.size(), c.images);
  const GiflibImage& first = dump.images[0];
  // The corpus has what the case is about.
  EXPECT_EQ(first.interlaced, c.interlaced);
  EXPECT_EQ(!first.localMap.empty(), c.localMap);
  EXPECT_EQ(!dump.comments.empty(), c.comment);
  // The strict comparison in either direction is enough: 7x5 on a 20x15 screen counts as smaller,
  // while an image that fills the screen does not.
  EXPECT_EQ(first.width < dump.width || first.height < dump.height, c.smallerThanScreen);

  const std::unique_ptr<GifImage> image = readGifBytes(readFile(path));
  ASSERT_NE(image, nullptr);
  const GifDescription& d = image->description();
  EXPECT_EQ(image->width(), first.width);
  EXPECT_EQ(image->height(), first.height);
  EXPECT_EQ(d.width, first.width);
  EXPECT_EQ(d.height, first.height);
  EXPECT_EQ(d.interlaced, first.interlaced ? 1 : 0);
  EXPECT_EQ(d.background, dump.background);

  const std::vector<Rgb>& map = first.localMap.empty() ? dump.screenMap : first.localMap;
  // The counts have to agree before the loop below, which uses the giflib map's size to index the
  // reader's palette.
  ASSERT_EQ(image->palette().count(), static_cast<int>(map.size()));
  EXPECT_EQ(d.paletteSize, static_cast<int>(map.size()));
  for (size_t k = 0; k < map.size(); ++k) {
    EXPECT_EQ(image->palette().argb(static_cast<int>(k)) & 0xFFFFFF, packed(map[k])) << "entry " << k;
  }

  // Without a control block the control fields are defaults or left over from an earlier image, so
  // they are compared only under this flag.
  if (first.hasControl) {
    EXPECT_EQ(d.version, 89);
    EXPECT_EQ(d.disposal, first.control.disposal);
    EXPECT_EQ(d.inputFlag, first.control.userInput);
    EXPECT_EQ(d.delay, first.control.delay);
    EXPECT_EQ(d.transparentIndex, first.control.transparent);
  } else {
    EXPECT_EQ(d.transparentIndex, -1);
  }
  // Indices are compared here, not just colours: reading must keep the palette in the file's
  // order, so that the background and transparent indices still point at the right entries.
  std::vector<int> indices(image->constData(), image->constData() + image->size());
  EXPECT_EQ(indices, first.indices);
}

// The last argument makes the case name part of the test name, so names must be unique and consist
// of letters, digits and underscores. For cases with arguments, the output path is added by the
// test as the last one.
INSTANTIATE_TEST_SUITE_P(
    Corpus, GiflibCorpusTest,
    ::testing::Values(
        CorpusCase{"Interlaced", {"-size", "23x17", "plasma:red-blue", "-colors", "16", "-interlace", "GIF"}, nullptr,
                   true, false, false, 1, false},
        CorpusCase{"CommentOfSeveralSubBlocks",
                   {"-size", "12x7", "plasma:", "-colors", "7", "-set", "comment", longComment()},
                   nullptr, false, false, true, 1, false},
        CorpusCase{"AnimatedReadsItsFirstFrame",
                   {"-delay", "40", "-dispose", "Background", "-size", "9x6", "gradient:red-blue", "-size", "9x6",
                    "gradient:green-white", "-size", "9x6", "xc:orange"},
                   nullptr, false, false, false, 3, false},
        CorpusCase{"SmallerThanTheScreen", {"-size", "7x5", "gradient:white-purple", "-colors", "9", "-repage", "20x15+4+3"},
                   nullptr, false, false, false, 1, true},
        CorpusCase{"Transparent", {"-size", "11x8", "gradient:white-black", "-colors", "6", "-transparent", "white"},
                   nullptr, false, false, false, 1, false},
        CorpusCase{"TwoHundredFiftySixColours", {"-size", "160x120", "xc:", "+noise", "Random", "-colors", "256"},
                   nullptr, false, false, false, 1, false},
        CorpusCase{"LocalMapSmallerThanScreen", {}, kLocalMapText, true, true, false, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifReaderTest, ReadsAGif87aFileAsVersion87) {
  ScratchFolder folder;
  const std::string path = folder.file("old.gif");
  ASSERT_TRUE(peerSucceeds({kConvert, "-size", "5x3", "gradient:red-blue", "-colors", "4", "GIF87:" + path}));
  // Checks the peer's output first. If ImageMagick wrote the 89a signature, the version check
  // below would say nothing about the older format.
  ASSERT_EQ(readFile(path).substr(0, 6), "GIF87a");
  const std::unique_ptr<GifImage> image = readGifBytes(readFile(path));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->description().version, 87);
  EXPECT_EQ(giflibColours(dumpWithGiflib(path)), coloursOf(*image));
}

// ---- writing: exact layout ----

TEST(GifWriterTest, RunOfOneIndexHasTheExpectedBytes) {
  // Four pixels of index 0 on a black and white palette: one colour in use,
  // so 2 bits (never fewer), a 4-entry table and packed byte 0x99. LZW with
  // code size 2: clear 4, then 0, then the new code 6 for "0 0", then 0 and
  // end 5 at the widened 4 bits: 100 000 110 000 0101, low bits first.
  const auto image = paletteImage({{0, 0, 0}, {255, 255, 255}}, {0, 0, 0, 0}, 4);
  // In order: signature, width 4 and height 1 with the low byte first, packed byte, background,
  // aspect, a 12-byte table, descriptor, code size 2, a 2-byte sub-block, terminator and trailer.
  // White is missing from the table because no pixel uses it. The codes fill 4 * 3 + 4 = 16 bits:
  // 4 at bit 0 and 6 at bit 6 make 0x84 with one bit carried over, and that bit with the 5 at bit
  // 12 makes 0x51.
  const std::string expected =
      "474946383761" "0400" "0100" "99" "00" "00" "000000000000000000000000"
      "2c" "0000" "0000" "0400" "0100" "00" "02" "028451" "00" "3b";
  EXPECT_EQ(hex(gifBytesOf(*image)), expected);
  // giflib decodes it, including the code that is defined by its own use.
  ScratchFolder folder;
  writeFile(folder.file("run.gif"), unhex(expected));
  EXPECT_EQ(dumpWithGiflib(folder.file("run.gif")).images.at(0).indices, (std::vector<int>{0, 0, 0, 0}));
}

struct PackedCase {
  const char* name;
  int colours;
  // Built as 0x80 for a global table, the bit count less one in bits 4 to 6, 0x08 for a sorted
  // table, and the bit count less one again in bits 0 to 2. Five colours need 3 bits: 0x80 + 0x20
  // + 0x08 + 0x02 = 0xAA.
  int packedByte;
  size_t tableBytes;
};

void PrintTo(const PackedCase& c, std::ostream* os) { *os << c.name; }

class GifScreenTest : public ::testing::TestWithParam<PackedCase> {};

TEST_P(GifScreenTest, PackedByteAndTableFollowTheColoursUsed) {
  const PackedCase& c = GetParam();
  std::vector<Rgb> colours;
  std::vector<int> indices;
  // A one-row picture in which each colour is used by exactly one pixel. The table size follows
  // the colours in use, so an unused entry would spoil the expected sizes.
  for (int i = 0; i < c.colours; ++i) {
    colours.push_back({i, 255 - i, (i * 7) & 255});
    indices.push_back(i);
  }
  const std::string bytes = gifBytesOf(*paletteImage(colours, indices, c.colours));
  EXPECT_EQ(static_cast<uint8_t>(bytes[10]), c.packedByte);
  EXPECT_EQ(layoutOf(bytes).descriptor, 13 + c.tableBytes);
  EXPECT_EQ(static_cast<uint8_t>(bytes[13 + c.tableBytes]), 0x2C);
  // LZW in GIF has no code size below 2, so two colours, which need 1 bit, are still written with
  // 2.
  EXPECT_EQ(static_cast<uint8_t>(bytes[13 + c.tableBytes + 10]), std::max(gifBitsFor(c.colours), 2));
}

INSTANTIATE_TEST_SUITE_P(Cases, GifScreenTest,
                         ::testing::Values(PackedCase{"TwoColours", 2, 0x99, 12},
                                           PackedCase{"FiveColours", 5, 0xAA, 24},
                                           PackedCase{"TwoHundredFiftySixColours", 256, 0xFF, 768}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifWriterTest, GraphicControlOnlyForVersion89) {
  GifImage gif(*paletteImage({{0, 0, 0}, {255, 255, 255}, {9, 9, 9}}, {0, 1, 2, 1}, 2));
  gif.description().transparentIndex = 2;
  gif.description().transparentColor[0] = gif.description().transparentColor[1] =
      gif.description().transparentColor[2] = 9;
  std::string bytes = gifBytesOf(gif);
  EXPECT_EQ(bytes.substr(0, 6), "GIF87a");
  // Three colours take 2 bits and so a 4-entry table of 12 bytes. The block after the table starts
  // at 13 + 12 = 25, where the descriptor must stand although a transparent index is set.
  EXPECT_EQ(static_cast<uint8_t>(bytes[13 + 12]), 0x2C) << "no extension for version 87";

  gif.description().version = 89;
  gif.description().transparentIndex = -1;
  gif.description().disposal = 2;
  gif.description().inputFlag = 1;
  bytes = gifBytesOf(gif);
  EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
  // The flags byte 0x0A is disposal 2 shifted left by two (8) plus the user input bit (2). The
  // transparency bit is clear because the index is -1, and the index byte itself is then 0xFF.
  EXPECT_EQ(hex(bytes.substr(13 + 12, 8)), "21f904" "0a" "0000" "ff" "00");
}

// ---- writing, against giflib ----

TEST(GifWriterTest, GiflibShowsThePaletteImageWritten) {
  // Random indices over 256 colours fill the code table many times over.
  std::vector<Rgb> colours;
  // The red part is i itself, so all 256 colours differ and a wrong index cannot hide behind a
  // repeated colour.
  for (int i = 0; i < 256; ++i) colours.push_back({i, (i * 37) & 255, (i * 101) & 255});
  std::vector<int> indices;
  uint32_t state = 5;
  for (int i = 0; i < 200 * 150; ++i) {
    // A linear congruential step with a fixed seed gives the same picture on every run. The top
    // byte is taken as the index, which always lies in 0..255.
    state = state * 1664525u + 1013904223u;
    indices.push_back(static_cast<int>(state >> 24));
  }
  const auto image = paletteImage(colours, indices, 200);
  ScratchFolder folder;
  writeFile(folder.file("noise.gif"), gifBytesOf(*image));
  const GiflibDump dump = dumpWithGiflib(folder.file("noise.gif"));
  ASSERT_EQ(dump.images.size(), 1u);
  EXPECT_EQ(dump.screenMap.size(), 256u);
  EXPECT_TRUE(dump.sorted);
  EXPECT_EQ(giflibColours(dump), coloursOf(*image));
}

struct WrittenCase {
  const char* name;
  // A function and not a finished picture, so the image is built when the test runs and the case
  // itself stays cheap to copy.
  std::unique_ptr<BaseImage> (*make)();
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<BaseImage> greySixteenLevels() {
  auto grey = std::make_unique<GrayImage>(37, 23);
  // Levels are multiples of 17 from 0 to 255. The i / 37 term shifts the pattern by one on each
  // row: pixel 40 gives (280 + 1) % 16 = 9, level 153.
  for (int i = 0; i < grey->size(); ++i) grey->data()[i] = static_cast<uint8_t>(17 * ((i * 7 + i / 37) % 16));
  return grey;
}

std::unique_ptr<BaseImage> colourFewColours() {
  // 16 x 16, so the palette construction sees every pixel.
  auto colour = std::make_unique<ColorImage>(16, 16);
  const uint8_t levels[5][3] = {{255, 0, 0}, {0, 128, 0}, {10, 20, 250}, {255, 255, 255}, {30, 30, 30}};
  for (int i = 0; i < 256; ++i) {
    // Pixel 17 gives (51 + 1) % 5 = 2, the colour {10, 20, 250}. Five colours are few enough to be
    // kept exactly at quality 100.
    const uint8_t* c = levels[(i * 3 + i / 16) % 5];
    for (int k = 0; k < 3; ++k) colour->plane(k).data()[i] = c[k];
  }
  return colour;
}

std::unique_ptr<BaseImage> twoLevelGrey() {
  auto grey = std::make_unique<GrayImage>(16, 3);
  for (int i = 0; i < grey->size(); ++i) grey->data()[i] = (i % 3 == 0) ? 255 : 0;
  return grey;
}

class GifWrittenKindsTest : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(GifWrittenKindsTest, GiflibShowsTheSameColoursAndOurReaderToo) {
  const std::unique_ptr<BaseImage> image = GetParam().make();
  // Quality 100 keeps every colour of these pictures, which an exact comparison needs. The default
  // may merge colours, as the default quality test shows.
  const std::string bytes = gifBytesOf(*image, 100);
  ScratchFolder folder;
  writeFile(folder.file("kind.gif"), bytes);
  EXPECT_EQ(giflibColours(dumpWithGiflib(folder.file("kind.gif"))), coloursOf(*image));
  const std::unique_ptr<GifImage> back = readGifBytes(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(coloursOf(*back), coloursOf(*image));
}

INSTANTIATE_TEST_SUITE_P(Kinds, GifWrittenKindsTest,
                         ::testing::Values(WrittenCase{"GreySixteenLevels", &greySixteenLevels},
                                           WrittenCase{"ColourFewColours", &colourFewColours},
                                           WrittenCase{"TwoLevelGrey", &twoLevelGrey}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifWriterTest, DefaultQualityReducesAColourPicture) {
  // 32 colours, one of them on 225 of the 256 pixels: the default 90 %
  // share keeps that one and the next six (the seventh passes the share),
  // rounded up to 8; quality 100 keeps all 32.
  auto colour = std::make_unique<ColorImage>(16, 16);
  for (int i = 0; i < 256; ++i) {
    // Pixels 0 to 224 get colour 0, and pixels 225 to 255 get colours 1 to 31 once each. The
    // largest part is 8 * 31 = 248, so nothing wraps.
    const int c = i < 225 ? 0 : i - 224;
    colour->plane(0).data()[i] = static_cast<uint8_t>(8 * c);
    colour->plane(1).data()[i] = static_cast<uint8_t>(255 - 8 * c);
    colour->plane(2).data()[i] = 77;
  }
  const std::unique_ptr<GifImage> reduced = readGifBytes(gifBytesOf(*colour));
  const std::unique_ptr<GifImage> full = readGifBytes(gifBytesOf(*colour, 100));
  ASSERT_NE(reduced, nullptr);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(coloursOf(*full), coloursOf(*colour));
  // 90 % of 256 pixels is 230.4. The main colour and five others cover 230, still below it, and
  // the sixth other brings 231. That makes seven colours, which need 3 bits and therefore an
  // 8-entry table.
  EXPECT_EQ(reduced->palette().count(), 8);
  EXPECT_EQ(full->palette().count(), 32);
}

// Walks the code stream of a file written by GifWriter the way a decoder
// sizes its codes, and counts the clear codes after the first.
struct CodeWalk {
  // Counts clear codes met when the table holds all 4096 codes. A clear at any other fill level
  // goes into the second counter.
  int clearsAfterFull = 0;
  int clearsElsewhere = 0;
  bool endedWithEndCode = false;
};

// Keeps just the number of the next free code, not the strings, since that alone decides the code
// width. It has to follow the decoder's rule exactly: one wrong width shifts the codes after it
// and makes the counts meaningless.
CodeWalk walkCodes(const std::string& bytes) {
  const Layout layout = layoutOf(bytes);
  const int codeSize = static_cast<uint8_t>(bytes[layout.lzw]);
  std::string data;
  for (size_t at = layout.lzw + 1; static_cast<uint8_t>(bytes[at]) != 0; at += static_cast<uint8_t>(bytes[at]) + 1) {
    data += bytes.substr(at + 1, static_cast<uint8_t>(bytes[at]));
  }
  // For 8-bit pixels the clear code is 256, the end code 257 and the first free code 258, with
  // codes starting at 9 bits.
  const int clear = 1 << codeSize;
  int width = codeSize + 1;
  int next = clear + 2;
  bool first = true;
  bool started = false;
  size_t bit = 0;
  CodeWalk walk;
  // Reads only while a whole code is left, so data without an end code still ends the loop, with
  // endedWithEndCode false.
  while (bit + width <= data.size() * 8) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) {
      // GIF packs codes from the low bit of each byte upward, so the first bit read is the lowest
      // bit of the code.
      if (static_cast<uint8_t>(data[bit / 8]) & (1 << (bit % 8))) code |= 1 << i;
    }
    if (code == clear) {
      // The clear that opens the stream is not counted. The conditional expression selects one of
      // the two counters, and the increment applies to the selected one.
      if (started) (next == 4096 ? walk.clearsAfterFull : walk.clearsElsewhere)++;
      started = true;
      width = codeSize + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (code == clear + 1) {
      walk.endedWithEndCode = true;
      break;
    }
    // The first code after a clear has no predecessor to extend and adds no entry. Each later code
    // adds one until the table is full at 4096.
    if (!first && next < 4096) ++next;
    first = false;
    // Width grows as soon as the next free code no longer fits. From 258 it takes 254 entries to
    // reach 512, so the first 255 codes after the clear have 9 bits and the next has 10. Codes
    // stay at 12 bits even when the table is full.
    if (next == (1 << width) && width < 12) ++width;
  }
  return walk;
}

TEST(GifWriterTest, ClearCodeFollowsTheLastTableCodeAndWidthRestarts) {
  std::vector<Rgb> colours;
  for (int i = 0; i < 256; ++i) colours.push_back({i, i, 255 - i});
  std::vector<int> indices;
  uint32_t state = 77;
  // Filling the table takes 1 + (4096 - 258) = 3839 codes. Random pixels seldom repeat a string,
  // so 16384 of them are enough for the two or more refills expected below.
  for (int i = 0; i < 256 * 64; ++i) {
    state = state * 1664525u + 1013904223u;
    indices.push_back(static_cast<int>(state >> 24));
  }
  const auto image = paletteImage(colours, indices, 256);
  const std::string bytes = gifBytesOf(*image);
  const CodeWalk walk = walkCodes(bytes);
  EXPECT_GE(walk.clearsAfterFull, 2);
  EXPECT_EQ(walk.clearsElsewhere, 0);
  EXPECT_TRUE(walk.endedWithEndCode);
  EXPECT_EQ(coloursOf(*readGifBytes(bytes)), coloursOf(*image));
}

// ---- round trips and the description ----

TEST(GifRoundTripTest, GifReadAndWrittenKeepsItsAttributes) {
  ScratchFolder folder;
  writeFile(folder.file("local.txt"), kLocalMapText);
  const std::string original = peerOutput({kGifbuild, folder.file("local.txt")});
  const std::unique_ptr<GifImage> first = readGifBytes(original);
  ASSERT_NE(first, nullptr);
  const std::unique_ptr<GifImage> again = readGifBytes(gifBytesOf(*first));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(coloursOf(*again), coloursOf(*first));
  const GifDescription& d = again->description();
  EXPECT_EQ(d.version, 89);
  EXPECT_EQ(d.disposal, 3);
  EXPECT_EQ(d.inputFlag, 1);
  EXPECT_EQ(d.delay, 0) << "the writer writes no delay";
  EXPECT_EQ(d.interlaced, 0) << "the writer writes rows in order";
  // The writer may move entries, so the colours behind the indices are compared and not the
  // indices. Entry 5 of the first palette is cyan and entry 3 is yellow.
  EXPECT_EQ(again->palette().argb(d.transparentIndex), first->palette().argb(5));
  EXPECT_EQ(again->palette().argb(d.background), first->palette().argb(3));
}

TEST(GifRoundTripTest, TransparencyStaysWithItsEntryWhenAColourRepeats) {
  // Entries 0 and 2 are both black; 2 is the transparent one and fewer
  // pixels use it, so it moves behind entry 0 when the palette is reordered.
  GifImage gif(*paletteImage({{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 0, 0}},
                             {0, 0, 0, 0, 1, 1, 2, 3, 0, 2, 1, 0}, 4));
  gif.description().version = 89;
  gif.description().transparentIndex = 2;
  const std::unique_ptr<GifImage> back = readGifBytes(gifBytesOf(gif));
  ASSERT_NE(back, nullptr);
  const int t = back->description().transparentIndex;
  // A colour comparison could not tell the two black entries apart. The test checks instead that
  // exactly the pixels which had index 2 now carry the transparent index.
  for (int i = 0; i < gif.size(); ++i) {
    EXPECT_EQ(back->constData()[i] == t, gif.constData()[i] == 2) << "pixel " << i;
  }
}

// ---- decoding edge cases ----

// Rows whose colour tells their place in the data.
std::unique_ptr<LutImage> numberedRows(int width, int height) {
  // Row y gets the colour {10y + 5, 200 - 10y, y}, so row 1 is {15, 190, 1}. The parts stay within
  // a byte up to row 20, which limits the height to 21.
  std::vector<Rgb> colours;
  std::vector<int> indices;
  for (int y = 0; y < height; ++y) {
    colours.push_back({10 * y + 5, 200 - 10 * y, y});
    indices.insert(indices.end(), static_cast<size_t>(width), y);
  }
  return paletteImage(colours, indices, width);
}

struct InterlaceCase {
  const char* name;
  int height;
  // Entry k is the display row on which the k-th row of the data must appear. It needs one entry
  // for each row of the height.
  std::vector<int> displayRowOfDataRow;
};

void PrintTo(const InterlaceCase& c, std::ostream* os) { *os << c.name; }

class GifInterlaceTest : public ::testing::TestWithParam<InterlaceCase> {};

TEST_P(GifInterlaceTest, DataRowsLandInDisplayOrder) {
  const InterlaceCase& c = GetParam();
  const auto image = numberedRows(3, c.height);
  std::string bytes = gifBytesOf(*image);
  // Sets the interlace bit in the descriptor's packed byte. The writer stored the rows in plain
  // order, so the reader now spreads those rows over the four passes, and each row's colour tells
  // where it came from.
  bytes[layoutOf(bytes).descriptor + 9] |= 0x40;
  const std::unique_ptr<GifImage> back = readGifBytes(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->description().interlaced, 1);
  const std::vector<uint32_t> source = coloursOf(*image);
  const std::vector<uint32_t> shown = coloursOf(*back);
  for (int k = 0; k < c.height; ++k) {
    const int row = c.displayRowOfDataRow[static_cast<size_t>(k)];
    // The picture is 3 pixels wide, so 3 * row is the first pixel of a row. Comparing that one is
    // enough, as a row has a single colour.
    EXPECT_EQ(shown[static_cast<size_t>(3 * row)], source[static_cast<size_t>(3 * k)]) << "data row " << k;
  }
}

// The passes take rows 0, 8, ... then 4, 12, ... then 2, 6, ... then 1, 3, .... With ten rows this
// gives 0 8, then 4, then 2 6, then 1 3 5 7 9. The small heights leave some passes empty: three
// rows have no second pass and go 0, 2, 1.
INSTANTIATE_TEST_SUITE_P(Heights, GifInterlaceTest,
                         ::testing::Values(InterlaceCase{"TenRows", 10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
                                           InterlaceCase{"OneRow", 1, {0}},
                                           InterlaceCase{"TwoRows", 2, {0, 1}},
                                           InterlaceCase{"ThreeRows", 3, {0, 2, 1}},
                                           InterlaceCase{"FourRows", 4, {0, 2, 1, 3}},
                                           InterlaceCase{"FiveRows", 5, {0, 4, 2, 1, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifReaderTest, SubBlocksOfAnySizeDecodeAlike) {
  std::vector<Rgb> colours;
  for (int i = 0; i < 256; ++i) colours.push_back({i, 0, 255 - i});
  std::vector<int> indices;
  for (int i = 0; i < 64 * 40; ++i) indices.push_back((i * i / 7 + i / 64) & 255);
  const std::string bytes = gifBytesOf(*paletteImage(colours, indices, 64));
  const std::vector<uint32_t> expected = coloursOf(*readGifBytes(bytes));
  // With 256 colours the codes have at least 9 bits, so in one-byte sub-blocks every code crosses
  // a boundary. 255 is the largest length a sub-block can state.
  for (size_t size : {1, 2, 3, 255}) {
    const std::unique_ptr<GifImage> back = readGifBytes(reblocked(bytes, size));
    ASSERT_NE(back, nullptr) << size;
    EXPECT_EQ(coloursOf(*back), expected) << "sub-blocks of " << size;
  }
}

TEST(GifReaderTest, CommentWithCommasInALaterSubBlockIsSkippedWhole) {
  const auto image = numberedRows(4, 3);
  const std::string bytes = gifBytesOf(*image);
  const size_t at = layoutOf(bytes).descriptor;
  // A comment extension with the sub-blocks "a,b" and ",,". A comma is the byte that introduces an
  // image, so a reader that searched for it and did not follow the sub-block lengths would start
  // an image inside the comment.
  const std::string comment = unhex("21fe" "03" "612c62" "02" "2c2c" "00");
  const std::unique_ptr<GifImage> back = readGifBytes(bytes.substr(0, at) + comment + bytes.substr(at));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(coloursOf(*back), coloursOf(*image));
}

TEST(GifReaderTest, GraphicControlValues) {
  const std::string bytes = gifBytesOf(*numberedRows(2, 2));
  const size_t at = layoutOf(bytes).descriptor;
  // Disposal 2, user input, transparent index 1, delay 0x0190.
  const std::string control = unhex("21f904" "0b" "9001" "01" "00");
  const std::unique_ptr<GifImage> back = readGifBytes(bytes.substr(0, at) + control + bytes.substr(at));
  ASSERT_NE(back, nullptr);
  const GifDescription& d = back->description();
  // A plain palette picture is written with the GIF87a signature, as the exact layout test shows,
  // so the 89 here comes from the control block.
  EXPECT_EQ(d.version, 89);
  EXPECT_EQ(d.delay, 400);
  EXPECT_EQ(d.disposal, 2);
  EXPECT_EQ(d.inputFlag, 1);
  EXPECT_EQ(d.transparentIndex, 1);
  // Kept red, blue, green.
  EXPECT_EQ(d.transparentColor[0], 15);
  EXPECT_EQ(d.transparentColor[1], 1);
  EXPECT_EQ(d.transparentColor[2], 190);
}

TEST(GifReaderTest, ScreenSizeQuery) {
  const std::string bytes = gifBytesOf(*numberedRows(7, 5));
  struct SizeCase {
    std::string data;
    int result, width, height;
  };
  // After the valid file come a wrong signature, a header one byte short of its 13, and an empty
  // stream. Width and height start at -1 to show that a refused query sets them to 0.
  const SizeCase cases[] = {{bytes, 1, 7, 5},
                            {"GIX" + bytes.substr(3), 0, 0, 0},
                            {bytes.substr(0, 12), 0, 0, 0},
                            {"", 0, 0, 0}};
  for (const SizeCase& c : cases) {
    MemoryStream stream(c.data);
    int width = -1, height = -1;
    EXPECT_EQ(GifReader().readSize(stream.file.get(), width, height), c.result);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

// The size is the picture's a read gives: the first image's, which may be
// larger than the logical screen, found past the colour table and any
// extension before it.
TEST(GifReaderTest, SizeQueryGivesTheFirstImagesSize) {
  const std::string bytes = gifBytesOf(*numberedRows(7, 5));
  const int packed = static_cast<unsigned char>(bytes[10]);
  const size_t image = 13 + ((packed & 0x80) != 0 ? 3 * (2 << (packed & 7)) : 0);
  ASSERT_EQ(bytes[image], ',');
  std::string smallScreen = bytes;
  // Patches the low bytes of the logical screen size, making it 3 x 2. The high bytes are already
  // 0, and the image descriptor keeps 7 x 5.
  smallScreen[6] = 3;
  smallScreen[8] = 2;
  // The literal is split because "\x03abc" would be read as one long hexadecimal escape. The
  // explicit length 7 keeps the zero terminator, which a plain C string would lose.
  const std::string comment = std::string("!\xFE\x03" "abc" "\x00", 7);
  struct SizeCase {
    std::string data;
    int width, height;
  };
  // The last two cases have no complete image descriptor, one ending with the trailer and one cut
  // after 5 of its 10 bytes. The query then falls back to the screen size, 3 x 2.
  const SizeCase cases[] = {{smallScreen, 7, 5},
                            {smallScreen.substr(0, image) + comment + smallScreen.substr(image), 7, 5},
                            {smallScreen.substr(0, image) + ";", 3, 2},
                            {smallScreen.substr(0, image + 5), 3, 2}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(&c - cases);
    MemoryStream stream(c.data);
    int width = -1, height = -1;
    EXPECT_EQ(GifReader().readSize(stream.file.get(), width, height), 1);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
  MemoryStream whole(smallScreen);
  const std::unique_ptr<BaseImage> read = GifReader().read(whole.file.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->width(), 7);
  EXPECT_EQ(read->height(), 5);
}

TEST(GifHelpersTest, BitsAndTableSizes) {
  // Pairs of colour count and bits: 16 colours fit in 4 bits and 17 need 5. A count of 0 still
  // gives 1 bit, and a count above 256 gives 0, meaning no valid size.
  const int bits[][2] = {{0, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}, {64, 6}, {128, 7}, {129, 8}, {256, 8}, {257, 0}};
  for (const auto& c : bits) EXPECT_EQ(gifBitsFor(c[0]), c[1]) << c[0];
  // Pairs of bits and entries, two to the power of the bits up to 8. Nine bits is beyond a GIF
  // table and gives 0.
  const int sizes[][2] = {{0, 1}, {1, 2}, {2, 4}, {8, 256}, {9, 0}};
  for (const auto& c : sizes) EXPECT_EQ(gifTableSize(c[0]), c[1]) << c[0];
}

TEST(GifHelpersTest, SubBlockReads) {
  struct BlockCase {
    std::string data;
    int result;
  };
  // The result is the number of bytes read, 0 for the terminator and -1 when the data runs out.
  // The last case promises five bytes and has one, which counts as a failure and not as a short
  // block.
  const BlockCase cases[] = {{unhex("03616263"), 3}, {unhex("00"), 0}, {"", -1}, {unhex("0561"), -1}};
  for (const BlockCase& c : cases) {
    MemoryStream stream(c.data);
    // A length byte can state at most 255, so this buffer holds any sub-block.
    uint8_t buffer[256];
    EXPECT_EQ(readSubBlock(stream.file.get(), buffer), c.result) << hex(c.data);
  }
}

// ---- damaged data ----

struct DamageCase {
  const char* name;
  std::string (*make)(const std::string& valid);
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Works on its own copy, so the valid file can be used for further cases. The offset must lie
// inside the bytes.
std::string withByte(std::string bytes, size_t at, uint8_t value) {
  bytes[at] = static_cast<char>(value);
  return bytes;
}

class GifDamageTest : public ::testing::TestWithParam<DamageCase> {};

// Refused without allocating for what the file claims: no buffer larger
// than a small file's.
TEST_P(GifDamageTest, RefusedQuickly) {
  // The valid file is made before the clock and the allocation probe start, so the writer's work
  // is not measured.
  const std::string valid = gifBytesOf(*numberedRows(6, 4));
  const auto start = std::chrono::steady_clock::now();
  test::LargestAllocation allocation;
  EXPECT_EQ(readGifBytes(GetParam().make(valid)), nullptr);
  // The limit is 65536 bytes. The 4000 x 4000 case would need 16,000,000 bytes for its indices, so
  // a reader that allocates the declared size first fails here even if it returns null later.
  EXPECT_LT(allocation.bytes(), size_t{1} << 16);
  // A hang check only.
  EXPECT_LT(std::chrono::steady_clock::now() - start, test::kHangBound);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifDamageTest,
    ::testing::Values(
        DamageCase{"UnknownVersion", [](const std::string& v) { return withByte(v, 4, '8'); }},
        DamageCase{"SignatureCut", [](const std::string& v) { return v.substr(0, 5); }},
        DamageCase{"ScreenCut", [](const std::string& v) { return v.substr(0, 10); }},
        DamageCase{"ColourTableCut", [](const std::string& v) { return v.substr(0, 20); }},
        DamageCase{"TrailerBeforeAnyImage",
                   [](const std::string& v) { return v.substr(0, layoutOf(v).descriptor) + ";"; }},
        DamageCase{"EndBeforeAnyImage", [](const std::string& v) { return v.substr(0, layoutOf(v).descriptor); }},
        DamageCase{"EndInsideAnExtension",
                   [](const std::string& v) { return v.substr(0, layoutOf(v).descriptor) + unhex("21fe056162"); }},
        DamageCase{"EndInsideAnExtensionLabel",
                   [](const std::string& v) { return v.substr(0, layoutOf(v).descriptor) + "!"; }},
        DamageCase{"DescriptorCut", [](const std::string& v) { return v.substr(0, layoutOf(v).descriptor + 6); }},
        DamageCase{"CodeSizeMissing", [](const std::string& v) { return v.substr(0, layoutOf(v).lzw); }},
        DamageCase{"ZeroWidth",
                   [](const std::string& v) {
                     // Width is the 16-bit number at bytes 5 and 6 of the descriptor, after the
                     // separator, left and top. Both bytes are cleared, so the width is 0 whatever
                     // it was.
                     return withByte(withByte(v, layoutOf(v).descriptor + 5, 0), layoutOf(v).descriptor + 6, 0);
                   }},
        DamageCase{"ZeroHeight",
                   [](const std::string& v) {
                     return withByte(withByte(v, layoutOf(v).descriptor + 7, 0), layoutOf(v).descriptor + 8, 0);
                   }},
        DamageCase{"SizeBeyondTheImageLimit",
                   [](const std::string& v) {
                     std::string d = v;
                     // Fills both bytes of width and height, so each becomes 65535.
                     for (size_t i = 5; i <= 8; ++i) d[layoutOf(v).descriptor + i] = static_cast<char>(0xFF);
                     return d;
                   }},
        DamageCase{"SizeTheDataCannotFill",
                   [](const std::string& v) {
                     // 4000 x 4000 from a few bytes of codes.
                     std::string d = v;
                     const size_t at = layoutOf(v).descriptor;
                     // 0xA0 followed by 0x0F is 0x0FA0 = 4000 with the low byte first.
                     d[at + 5] = static_cast<char>(0xA0);
                     d[at + 6] = 0x0F;
                     d[at + 7] = static_cast<char>(0xA0);
                     d[at + 8] = 0x0F;
                     return d;
                   }},
        DamageCase{"LocalTableCut",
                   [](const std::string& v) {
                     // 0x87 announces a local table with 2 << 7 = 256 entries, 768 bytes, while at
                     // most 100 bytes are left after the descriptor.
                     std::string d = withByte(v, layoutOf(v).descriptor + 9, 0x87);
                     return d.substr(0, layoutOf(v).descriptor + 10 + 100);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifDamageTest, DamagedCodesKeepThePixelsDecodedSoFar) {
  const auto image = numberedRows(8, 8);
  const std::string valid = gifBytesOf(*image);
  const Layout layout = layoutOf(valid);
  // A data sub-block whose codes all name entries far beyond the table.
  const std::string garbage = valid.substr(0, layout.lzw + 1) + unhex("04ffffffff00") + ";";
  const std::unique_ptr<GifImage> back = readGifBytes(garbage);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width(), 8);
  // The image data cut in the middle: rows decoded before the cut stay.
  const std::string cut = valid.substr(0, layout.lzw + 6);
  const std::unique_ptr<GifImage> partial = readGifBytes(cut);
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(coloursOf(*partial)[0], coloursOf(*image)[0]);
}

TEST(GifDamageTest, EveryTruncationEndsWithoutHarm) {
  std::vector<Rgb> colours;
  for (int i = 0; i < 16; ++i) colours.push_back({i * 16, 255 - i * 16, i});
  std::vector<int> indices;
  for (int i = 0; i < 30 * 20; ++i) indices.push_back((i / 3 + i / 30) % 16);
  GifImage gif(*paletteImage(colours, indices, 30));
  // Version 89 puts a control block into the file, so the cuts also fall inside an extension.
  gif.description().version = 89;
  gif.description().transparentIndex = 4;
  const std::string valid = gifBytesOf(gif);
  for (size_t n = 0; n < valid.size(); ++n) {
    const std::unique_ptr<GifImage> back = readGifBytes(valid.substr(0, n));
    if (back) {
      EXPECT_EQ(back->width(), 30);
      EXPECT_EQ(back->height(), 20);
    }
    // A cut at or before this offset loses the code size byte, so there is nothing to decode and
    // the result must be null. Later cuts may give null or a picture, but a picture must have the
    // full size.
    if (n <= layoutOf(valid).lzw) {
      EXPECT_EQ(back, nullptr) << n;
    }
  }
}

// ---- animation ----

// A frame list as the animated writer sees it.
class FrameList : public GrayImage, public GifFrameSource {
 public:
  FrameList(int width, int height) : GrayImage(width, height, 0) {}
  int kind() const override { return kKindAnimatedGif; }
  int frameCount() const override { return static_cast<int>(frames.size()); }
  // The list keeps ownership and the pointer is valid as long as the frame stays in it. The index
  // is not checked, so it must be below frameCount().
  const BaseImage* frameAt(int i) const override { return frames[static_cast<size_t>(i)].get(); }
  std::vector<std::unique_ptr<BaseImage>> frames;
};

TEST(AnimatedGifWriterTest, GiflibShowsEveryFrameWithItsOwnPaletteAndDelay) {
  FrameList list(16, 16);
  std::vector<int> indices;
  for (int i = 0; i < 256; ++i) indices.push_back(i % 3);
  list.frames.push_back(paletteImage({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, indices, 16));
  list.frames.push_back(colourFewColours());
  list.frames.push_back(twoLevelGrey());
  AnimatedGifWriter writer(25);
  int result = 0;
  const std::string bytes = writtenBy(writer, list, 100, &result);
  // For an animation the writer's result is the number of frames written, not the 1 it gives for a
  // single picture.
  EXPECT_EQ(result, 3);
  // 16 x 16 with the low byte first, then the packed byte 0x77. Its top bit is clear, so no global
  // table follows and each frame has to bring its own palette.
  EXPECT_EQ(hex(bytes.substr(0, 13)), hex("GIF89a") + "1000" "1000" "77" "00" "00");
  ScratchFolder folder;
  writeFile(folder.file("anim.gif"), bytes);
  const GiflibDump dump = dumpWithGiflib(folder.file("anim.gif"));
  ASSERT_EQ(dump.images.size(), 3u);
  EXPECT_TRUE(dump.screenMap.empty());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(dump.images[i].localMap.empty());
    EXPECT_TRUE(dump.images[i].hasControl);
    EXPECT_EQ(dump.images[i].control.delay, 25);
    EXPECT_EQ(dump.images[i].control.transparent, -1);
    EXPECT_EQ(giflibColours(dump, i), coloursOf(*list.frames[i])) << "frame " << i;
  }
  // Our reader takes the first frame.
  const std::unique_ptr<GifImage> first = readGifBytes(bytes);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(coloursOf(*first), coloursOf(*list.frames[0]));
}

TEST(AnimatedGifWriterTest, PlainPictureIsWrittenAsGifWriterWritesIt) {
  const std::unique_ptr<BaseImage> image = colourFewColours();
  AnimatedGifWriter animated;
  int result = 0;
  const std::string bytes = writtenBy(animated, *image, -1, &result);
  EXPECT_EQ(result, 1);
  // Both calls use the default quality, so the bytes can be equal even though this picture has to
  // be turned into a palette first.
  EXPECT_EQ(bytes, gifBytesOf(*image));
}

TEST(GifFactoryTest, TypeCodesPickTheGifClasses) {
  ImageWriterHolder writer;
  ASSERT_TRUE(createWriter(writer, kFileTypeGif));
  EXPECT_STREQ(writer->name(), "GifWriter");
  // The same holder is used again, so this also checks that a second request replaces the first
  // writer.
  ASSERT_TRUE(createWriter(writer, kFileTypeAnimatedGif));
  EXPECT_STREQ(writer->name(), "AnimatedGifWriter");
  EXPECT_EQ(static_cast<AnimatedGifWriter&>(*writer).delay(), 0);
  MemoryStream stream(gifBytesOf(*numberedRows(2, 2)));
  ImageReaderHolder reader;
  // The reader is chosen from the first bytes of the stream, and the read below continues on the
  // same stream with no rewind here. It works only if choosing the reader leaves the stream usable
  // for a full read.
  ASSERT_TRUE(createReader(stream.file.get(), reader));
  EXPECT_STREQ(reader->name(), "GifReader");
  const std::unique_ptr<BaseImage> image = readImageStream(stream.file.get(), reader);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind(), kKindGif);
}

}  // namespace
}  // namespace orlix
