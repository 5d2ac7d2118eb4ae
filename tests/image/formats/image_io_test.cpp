// The file framework: type codes and extensions, detection by the first two
// bytes, the reader and writer factories, the stream functions with their
// holders, the error messages, and the Image handle reading and writing
// through them.
#include "image/formats/image_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "image/color_image.h"
#include "image/float_gray_image.h"
#include "image/formats/pnm.h"
#include "image/gray_image.h"
#include "image/image.h"
#include "image/lut_image.h"
#include "tests/image/formats/format_fixtures.h"

namespace orlix {
namespace {

using namespace format_test;

// Stands in a holder to show that the factory replaces what was there.
class PlaceholderReader : public ImageReader {
 public:
  // The bodies are mere stubs; the tests only look at whether this object is still in the holder.
  std::unique_ptr<BaseImage> read(std::FILE*) override { return nullptr; }
  bool checkMagic(const uint8_t*, int) const override { return false; }
  int readSize(std::FILE*, int&, int&) override { return 0; }
};

TEST(ImageFileTypes, ExtensionsByCode) {
  // The position in the list is the type code, so the order matters. Several codes share an
  // extension, such as 8, 9 and 10 with gif, so an extension does not lead back to a single code.
  const char* expected[kImageFileTypeCount] = {"bad", "raw",  "pbm", "pgm",  "ppm", "pnm",
                                               "jpg", "jpg",  "gif", "gif",  "gif", "tiff",
                                               "p2b", "efrm", "bmp", "wbmp", "png", "hmz"};
  for (int type = 0; type < kImageFileTypeCount; ++type) {
    EXPECT_STREQ(imageFileExtension(type), expected[type]) << type;
  }
  // The nearest codes outside the table on either side give a null pointer, not the text "bad"
  // that belongs to code 0.
  EXPECT_EQ(imageFileExtension(-1), nullptr);
  EXPECT_EQ(imageFileExtension(kImageFileTypeCount), nullptr);
}

TEST(ImageFileTypes, DetectionByTheFirstTwoBytes) {
  struct Case {
    const char* bytes;
    int type;
  };
  // H alone settles HMZ, whatever follows it, whereas TIFF needs the same letter twice: II and MM
  // count, IM does not.
  const Case cases[] = {
      {"P5", kFileTypePgm},        {"P6", kFileTypePpm},    {"GI", kFileTypeGif},
      {"\xFF\xD8", kFileTypeJpeg}, {"II", kFileTypeTiff},   {"MM", kFileTypeTiff},
      {"\x89P", kFileTypePng},     {"\x0A", kFileTypeEfrm},  // 0A 00
      {"BM", kFileTypeBmp},        {"", kFileTypeWbmp},      // 00 00
      {"HM", kFileTypeHmz},        {"Hx", kFileTypeHmz},    {"P3", kFileTypeBad},
      {"P4", kFileTypeBad},        {"IM", kFileTypeBad},    {"\xFF\xD9", kFileTypeBad},
      {"G8", kFileTypeBad},        {"\x89Q", kFileTypeBad}, {"xH", kFileTypeBad},
  };
  for (const Case& c : cases) {
    // An empty literal holds only its terminator, so the second byte is not read there and the
    // pair becomes 00 00. For the one-character literal 0A the terminator itself serves as the
    // second byte.
    const uint8_t bytes[2] = {static_cast<uint8_t>(c.bytes[0]),
                              static_cast<uint8_t>(c.bytes[0] ? c.bytes[1] : 0)};
    EXPECT_EQ(imageTypeFromMagic(bytes), c.type) << c.bytes;
  }
}

TEST(ImageFileTypes, StreamDetectionLeavesThePositionWhereItWas) {
  MemoryStream stream("junkP5rest");
  std::FILE* file = stream.file.get();
  // Puts the stream on P5, behind four bytes that match no type, so detection that rewound to the
  // start would give the wrong answer.
  ASSERT_EQ(std::fseek(file, 4, SEEK_SET), 0);
  EXPECT_EQ(imageTypeOfStream(file), kFileTypePgm);
  EXPECT_EQ(std::ftell(file), 4);
  ASSERT_EQ(std::fseek(file, 9, SEEK_SET), 0);  // one byte left
  // Two bytes are needed, and with one left the type is bad, not a guess from half the magic.
  EXPECT_EQ(imageTypeOfStream(file), kFileTypeBad);
  EXPECT_EQ(std::ftell(file), 9);
  // The last byte can still be fetched, so the failed detection leaves no end-of-file state behind
  // that would block later reads.
  EXPECT_EQ(std::fgetc(file), 't');
  EXPECT_EQ(imageTypeOfStream(nullptr), kFileTypeBad);
}

TEST(ImageFileTypes, FileDetection) {
  ScratchFolder dir;
  writeFile(dir.file("a.png"), "\x89PNG....");
  writeFile(dir.file("one"), "P");
  // Cleared beforehand, so the P found in the second byte must have come from the file.
  uint8_t bytes[2] = {0, 0};
  EXPECT_TRUE(readMagic(dir.file("a.png").c_str(), bytes));
  EXPECT_EQ(bytes[1], 'P');
  EXPECT_EQ(imageTypeOfFile(dir.file("a.png").c_str()), kFileTypePng);
  // A file of a single byte and a missing file both end as the bad type; callers cannot tell the
  // two apart by this result.
  EXPECT_EQ(imageTypeOfFile(dir.file("one").c_str()), kFileTypeBad);
  EXPECT_EQ(imageTypeOfFile(dir.file("missing").c_str()), kFileTypeBad);
  EXPECT_FALSE(readMagic(dir.file("missing").c_str(), bytes));
}

// The GIF, BMP, EFRM and HMZ codecs plug into their type codes separately:
// until they do, those codes have neither reader nor writer.
TEST(ImageFactories, ReadersByDetectedType) {
  struct Case {
    std::string bytes;
    const char* reader;  // null: none
    bool pluggable;      // a codec of its own may be there or not yet
  };
  // The entries with zero bytes are built with an explicit length, because a plain literal would
  // end at its first zero and lose it.
  const Case cases[] = {
      {"P5", "PgmReader", false},
      {"P6", "PpmReader", false},
      {"\xFF\xD8", "JpegReader", false},
      {"II", "TiffReader", false},
      {"MM", "TiffReader", false},
      {"\x89P", "PngReader", false},
      {std::string(2, '\0'), "WbmpReader", false},
      {"P3", nullptr, false},
      {"?", nullptr, false},
      {"Hello", "HmzReader", true},
      {"GIF89a", "GifReader", true},
      {"BM", "BmpReader", true},
      {std::string("\x0A\0", 2), "EfrmReader", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    MemoryStream stream(c.bytes);
    // The holder starts occupied so that a failed creation has to empty it. If the placeholder
    // stayed, the holder would be non-null while created is false, and the next check would fail.
    ImageReaderHolder holder = std::make_unique<PlaceholderReader>();
    const bool created = createReader(stream.file.get(), holder);
    EXPECT_EQ(created, holder != nullptr);
    if (created) {
      EXPECT_STREQ(holder->name(), c.reader);
    } else {
      // Having no reader is accepted only where none is expected or where the codec may be absent.
      // A reader that turns up for an entry with a null name fails the name comparison above
      // instead.
      EXPECT_TRUE(c.reader == nullptr || c.pluggable);
    }
    // Creation looks at the magic but must put the stream back, since the chosen reader begins
    // with those same bytes.
    EXPECT_EQ(std::ftell(stream.file.get()), 0);
  }
}

TEST(ImageFactories, WritersByTypeCode) {
  struct Entry {
    const char* writer;  // null: none
    bool pluggable;
  };
  // Indexed by type code. Codes 0, 2, 7, 9 and 12 have no writer, although the extension table has
  // an entry for them.
  const Entry expected[kImageFileTypeCount] = {{nullptr, false},
                                               {"PnmWriter", false},
                                               {nullptr, false},
                                               {"PgmWriter", false},
                                               {"PpmWriter", false},
                                               {"PnmWriter", false},
                                               {"JpegWriter", false},
                                               {nullptr, false},
                                               {"GifWriter", true},
                                               {nullptr, false},
                                               {"AnimatedGifWriter", true},
                                               {"TiffWriter", false},
                                               {nullptr, false},
                                               {"EfrmWriter", true},
                                               {"BmpWriter", true},
                                               {"WbmpWriter", false},
                                               {"PngWriter", false},
                                               {"HmzWriter", true}};
  // Runs one code past each end of the table, so 0 and the last valid code are tested together
  // with their invalid neighbours.
  for (int type = -1; type <= kImageFileTypeCount; ++type) {
    SCOPED_TRACE(type);
    const bool valid = type >= 0 && type < kImageFileTypeCount;
    // The table is indexed only for valid codes; the two outside it are expected to have no
    // writer.
    const Entry entry = valid ? expected[type] : Entry{nullptr, false};
    ImageWriterHolder holder;
    // Fills the holder with a JPEG writer first. A later request that fails must clear it, or a
    // caller would go on writing JPEG under another type.
    createWriter(holder, kFileTypeJpeg);
    const bool created = createWriter(holder, type);
    EXPECT_EQ(created, holder != nullptr);
    if (created) {
      EXPECT_STREQ(holder->name(), entry.writer);
    } else {
      EXPECT_TRUE(entry.writer == nullptr || entry.pluggable);
    }
  }
}

TEST(ImageFactories, TypesWithoutAWriterWriteNothing) {
  ScratchFolder dir;
  const auto gray = patternGray(4, 4);
  // The first five are the codes with a null writer in the table of the previous test; -3 and 99
  // lie outside the range.
  for (const int type : {0, 2, 7, 9, 12, -3, 99}) {
    SCOPED_TRACE(type);
    const std::string path = dir.file("none");
    EXPECT_EQ(writeImageFile(path, type, *gray), 0);
    EXPECT_EQ(readFile(path), "");
  }
}

TEST(ImageFactories, AHeldWriterIsUsedWhateverTheType) {
  ScratchFolder dir;
  const auto gray = patternGray(4, 3);
  const std::string path = dir.file("held");
  File file = openFile(path, "wb");
  ImageWriterHolder holder;
  ASSERT_TRUE(createWriter(holder, kFileTypePgm));
  // The type says JPEG, but the holder already has a PGM writer and that one is used. Its result
  // is the number of samples, 4 * 3 = 12, where other writers return 1.
  EXPECT_EQ(writeImageStream(kFileTypeJpeg, 0, gray.get(), holder, file.get(), -1), 12);
  // A null picture gives 0 even with a writer in the holder and an open stream.
  EXPECT_EQ(writeImageStream(kFileTypeJpeg, 0, nullptr, holder, file.get(), -1), 0);
  // Closes the file, which flushes the buffer, so that the bytes are on disk when it is opened
  // again by name.
  file.reset();
  EXPECT_EQ(readFile(path).substr(0, 2), "P5");
  releaseWriter(holder);
  EXPECT_EQ(holder, nullptr);
}

TEST(ImageFactories, ReadingFromTheStreamsPosition) {
  // A picture inside a larger file is read from where the stream stands.
  ScratchFolder dir;
  const auto gray = patternGray(5, 4);
  const std::string path = dir.file("inner.pgm");
  ASSERT_GT(writeImageFile(path, kFileTypePgm, *gray), 0);
  MemoryStream stream("prefix" + readFile(path));
  // Skips the six letters of the prefix. Detection starts here as well, which is why the empty
  // holder ends up with the PGM reader.
  ASSERT_EQ(std::fseek(stream.file.get(), 6, SEEK_SET), 0);
  ImageReaderHolder holder;
  const auto image = readImageStream(stream.file.get(), holder);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(samePixels(*image, *gray));
  EXPECT_STREQ(holder->name(), "PgmReader");
  releaseReader(holder);
  EXPECT_EQ(holder, nullptr);
}

TEST(ImageFactories, EveryWriterWritesAtTheStreamsPosition) {
  // Behind 0 or 8 bytes of other data: the data stays, the picture follows
  // it and reads back from there.
  struct Case {
    int type;
    bool colour;
    bool lossless;  // the same pixels, of the same kind, come back
  };
  // Formats that lose detail or may return another kind are marked as not lossless; for them only
  // the size is compared.
  const Case cases[] = {{kFileTypePgm, false, true},   {kFileTypePpm, true, true},    {kFileTypeJpeg, true, false},
                        {kFileTypeGif, false, false},   {kFileTypeTiff, false, true},  {kFileTypeTiff, true, true},
                        {kFileTypeEfrm, true, false},  {kFileTypeBmp, true, true},    {kFileTypeWbmp, false, false},
                        {kFileTypePng, true, true},    {kFileTypeHmz, true, false}};
  // Both are held as BaseImage pointers so that the two arms of the conditional in the loop have
  // one type.
  const std::unique_ptr<BaseImage> gray = patternGray(24, 18);
  const std::unique_ptr<BaseImage> colour = patternColor(24, 18);
  ScratchFolder dir;
  for (const Case& c : cases) {
    for (const size_t offset : {size_t{0}, size_t{8}}) {
      SCOPED_TRACE(std::to_string(c.type) + (c.colour ? " colour" : " grey") + " at " + std::to_string(offset));
      const BaseImage& image = c.colour ? *colour : *gray;
      const std::string path = dir.file("at" + std::to_string(offset));
      const std::string junk = std::string("JUNKJUNK").substr(0, offset);
      // Opened for writing and reading, because the picture is read back through the same stream.
      // The mode also empties the file left by the previous round under that name.
      File file = openFile(path, "w+b");
      ASSERT_TRUE(file);
      ASSERT_EQ(std::fwrite(junk.data(), 1, junk.size(), file.get()), junk.size());
      ImageWriterHolder writer;
      ASSERT_GT(writeImageStream(c.type, 0, &image, writer, file.get(), 90), 0);
      const long end = std::ftell(file.get());
      // The flush serves two purposes: readFile opens the path separately and must see all the
      // bytes, and C requires a flush or a seek between writing to a stream and reading from it.
      ASSERT_EQ(std::fflush(file.get()), 0);
      const std::string bytes = readFile(path);
      // The position after writing must be the end of the file, so a writer that seeks back to
      // fill in its header has to return behind the picture. Otherwise data appended next would
      // overwrite it.
      EXPECT_EQ(static_cast<size_t>(end), bytes.size()) << "the stream is left after the picture";
      EXPECT_EQ(bytes.substr(0, offset), junk);

      // Returns to the first byte of the picture. At offset 8 a reader that measured from the
      // start of the file would land in the junk.
      ASSERT_EQ(std::fseek(file.get(), static_cast<long>(offset), SEEK_SET), 0);
      ImageReaderHolder reader;
      const auto back = readImageStream(file.get(), reader);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->width(), image.width());
      EXPECT_EQ(back->height(), image.height());
      if (c.lossless) EXPECT_TRUE(samePixels(*back, image));
    }
  }
}

TEST(ImageFactories, FloatImagesAreWrittenAsBytes) {
  // Float samples 10 and -20.5: plain conversion clamps, the centred one maps
  // f to 128 + 2 f.
  FloatGrayImage image(2, 1);
  // With the centred mapping 10 becomes 148, hex 94, and -20.5 becomes 87, hex 57. Plain
  // conversion keeps 10 as 0A and raises the negative sample to 0.
  image.floatData()[0] = 10.0f;
  image.floatData()[1] = -20.5f;
  ScratchFolder dir;
  struct Case {
    int extra;
    std::string samples;
  };
  // The explicit lengths keep the zero sample of the first case, at which a plain literal would
  // end.
  const Case cases[] = {{0, std::string("\x0A\x00", 2)}, {1, std::string("\x94\x57", 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const std::string path = dir.file("float.pgm");
    // The result 2 is the sample count of the 2 x 1 picture. The last argument selects the
    // conversion: 0 is plain and 1 is centred.
    EXPECT_EQ(writeImageFile(path, kFileTypePgm, image, -1, c.extra), 2);
    EXPECT_EQ(readFile(path), "P5\n2 1 255\n" + c.samples);
  }
  const std::string jpeg = dir.file("float.jpg");
  // JPEG returns 1 instead of a sample count. Only the kind is checked afterwards, as lossy coding
  // may alter the two samples.
  EXPECT_EQ(writeImageFile(jpeg, kFileTypeJpeg, image, -1, 1), 1);
  const auto back = readImageFile(jpeg);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind(), kKindGray);
}

TEST(ImageFactories, MessagesNameTheClassAndThePath) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(PgmReader().readFile("/nonexistent/x.pgm"), nullptr);
  ImageWriterHolder holder;
  ASSERT_TRUE(createWriter(holder, kFileTypePng));
  // Called directly, without a failed write before it, to check the text alone. The order of the
  // two calls fixes the order of the lines in the captured output.
  holder->reportWriteError("out.png");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PgmReader can't read /nonexistent/x.pgm\nPngWriter can't write out.png\n");
}

TEST(ImageFactories, TheHandleReadsAndWritesThroughTheFactories) {
  // Runs before the handle reads or writes anything. The earlier tests call the factories and
  // stream functions directly and do without it.
  installImageCodecs();
  ScratchFolder dir;
  const auto color = patternColor(12, 9);
  // The handle gets a clone, so the original colour picture remains available for the pixel
  // comparison at the end.
  const Image picture(color->clone());
  struct Case {
    int type;
    int kind;  // read back
    bool exact;
  };
  // The colour picture returns as grey from PGM and WBMP, so its pixels cannot match there. JPEG
  // keeps the kind but not the exact values.
  const Case cases[] = {{kFileTypePng, kKindColor, true},   {kFileTypeTiff, kKindColor, true},
                        {kFileTypePpm, kKindColor, true},   {kFileTypePgm, kKindGray, false},
                        {kFileTypeJpeg, kKindColor, false}, {kFileTypeWbmp, kKindGray, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string path = dir.file(std::string("picture.") + imageFileExtension(c.type));
    // Success is tested as non-zero because the value depends on the writer: some return 1, the
    // PGM writer a sample count. Reading through the handle gives 1.
    ASSERT_NE(picture.write(path.c_str(), c.type, -1, 0), 0);
    // A fresh handle for each type, so a failed read cannot pass on the picture of the round
    // before.
    Image back;
    ASSERT_EQ(back.read(path.c_str()), 1);
    EXPECT_EQ(back.kind(), c.kind);
    EXPECT_EQ(back.width(), 12);
    if (c.exact) {
      EXPECT_TRUE(samePixels(*back.implementation(), *color));
    }
  }
}

}  // namespace
}  // namespace orlix
