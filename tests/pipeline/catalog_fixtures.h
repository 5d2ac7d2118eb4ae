// Fixtures of the collection-stage tests: pictures written with the image
// library (plain, patterned, with an EXIF block spliced in), a run record
// pointed at a search and a catalog folder, STEP 1 to 3c of a run through
// this engine's own stages, and the Python checker run with an argument
// vector.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/formats/image_io.h"
#include "image/image.h"
#include "pipeline/catalog_schema.h"
#include "pipeline/collect_files.h"
#include "pipeline/file_extraction.h"
#include "pipeline/metadata_labels.h"
#include "pipeline/orlix_parms.h"
#include "pipeline_test_util.h"
#include "tables/label_table.h"

namespace orlix::test {

// A colour picture whose samples depend on the seed, so that pictures of
// one size still differ in content.
inline Image patternPicture(int width, int height, int seed) {
  auto color = std::make_unique<ColorImage>(width, height);
  for (int k = 0; k < 3; ++k) {
    GrayImage& plane = color->plane(k);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = plane.pixel(0, y);
      for (int x = 0; x < width; ++x) {
        row[x] = static_cast<uint8_t>((x * (k + 1) + y * (3 - k) + seed * 37) & 0xFF);
      }
    }
  }
  return Image(std::unique_ptr<BaseImage>(std::move(color)));
}

inline void writePicture(const std::string& path, int width, int height, int seed, int type = kFileTypeJpeg) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_NE(patternPicture(width, height, seed).write(path.c_str(), type, 90, 0), 0) << path;
}

// A picture of one grey level (0: black, blank to the blank test).
inline void writeFlatPicture(const std::string& path, int width, int height, int level) {
  fs::create_directories(fs::path(path).parent_path());
  Image image(std::unique_ptr<BaseImage>(std::make_unique<ColorImage>(width, height, level, level, level)));
  ASSERT_NE(image.write(path.c_str(), kFileTypeJpeg, 90, 0), 0) << path;
}

// A PNG chunk: length and CRC big-endian around the type and data.
inline std::string pngChunk(const std::string& type, const std::string& data) {
  std::string chunk;
  auto putBig32 = [&chunk](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((value >> shift) & 0xFF);
  };
  putBig32(static_cast<uint32_t>(data.size()));
  const std::string body = type + data;
  chunk += body;
  putBig32(static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return chunk;
}

// A PNG of the header and data chunk given (colour type 0 grey, 2 RGB).
inline std::string pngFile(uint32_t width, uint32_t height, int colorType, const std::string& compressed) {
  std::string header;
  for (const uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((value >> shift) & 0xFF);
  }
  header += static_cast<char>(8);
  header += static_cast<char>(colorType);
  header += std::string(3, '\0');
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", compressed) +
         pngChunk("IEND", "");
}

// A whole black grey PNG of side x side pixels, compressed row by row: a
// few hundred kilobytes for a picture of hundreds of megabytes.
inline void writeHugePng(const std::string& path, uint32_t side) {
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
  std::string row(side + 1, '\0');  // filter byte 0, then the samples
  std::string packed;
  char buffer[1 << 16];
  for (uint32_t y = 0; y <= side; ++y) {
    const bool last = y == side;
    z.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      packed.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  fs::create_directories(fs::path(path).parent_path());
  writeFile(path, pngFile(side, side, 0, packed));
}

// A whole grey JPEG of side x side pixels of one level, written row by row.
inline void writeHugeJpeg(const std::string& path, int side) {
  fs::create_directories(fs::path(path).parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(side);
  info.image_height = static_cast<JDIMENSION>(side);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> samples(static_cast<size_t>(side), 128);
  JSAMPROW rows[1] = {samples.data()};
  while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

// Little-endian TIFF pieces of an EXIF block.
inline void put16(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
inline void put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An APP1 "Exif" segment (marker and length included): IFD0 with Make and
// Model, linked to an Exif directory holding Flash. With loop, IFD0's next
// directory link points back at IFD0 and the Exif directory links to IFD0.
inline std::string exifSegment(const std::string& make, const std::string& model, int flash, bool loop = false) {
  std::string tiff = "II";
  put16(tiff, 42);
  put32(tiff, 8);
  const uint32_t ifd0 = 8;
  const uint32_t ifd0Size = 2 + 3 * 12 + 4;
  const uint32_t exifIfd = ifd0 + ifd0Size;
  const uint32_t exifSize = 2 + (loop ? 2 : 1) * 12 + 4;
  const uint32_t makeAt = exifIfd + exifSize;
  const uint32_t modelAt = makeAt + static_cast<uint32_t>(make.size()) + 1;
  put16(tiff, 3);
  put16(tiff, 271);
  put16(tiff, 2);
  put32(tiff, static_cast<uint32_t>(make.size()) + 1);
  put32(tiff, makeAt);
  put16(tiff, 272);
  put16(tiff, 2);
  put32(tiff, static_cast<uint32_t>(model.size()) + 1);
  put32(tiff, modelAt);
  put16(tiff, 34665);
  put16(tiff, 4);
  put32(tiff, 1);
  put32(tiff, exifIfd);
  put32(tiff, loop ? ifd0 : 0);
  put16(tiff, loop ? 2 : 1);
  put16(tiff, 37385);
  put16(tiff, 3);
  put32(tiff, 1);
  put16(tiff, flash);
  put16(tiff, 0);
  if (loop) {
    put16(tiff, 34665);
    put16(tiff, 4);
    put32(tiff, 1);
    put32(tiff, ifd0);
  }
  put32(tiff, loop ? exifIfd : 0);
  tiff += make;
  tiff += '\0';
  tiff += model;
  tiff += '\0';
  const std::string data = std::string("Exif\0\0", 6) + tiff;
  std::string segment = "\xFF\xE1";
  const int length = static_cast<int>(data.size()) + 2;
  segment += static_cast<char>((length >> 8) & 0xFF);
  segment += static_cast<char>(length & 0xFF);
  return segment + data;
}

// A JPEG picture with the EXIF segment right after its start marker.
inline void writeExifPicture(const std::string& path, int width, int height, int seed, const std::string& segment) {
  writePicture(path, width, height, seed);
  const std::string jpeg = readFile(path);
  ASSERT_GE(jpeg.size(), 2u);
  writeFile(path, jpeg.substr(0, 2) + segment + jpeg.substr(2));
}

inline void setText(char* field, const std::string& text) { copyField(field, kParmTextSize, text.c_str()); }

// The extension texts a record points at, kept alive with it.
struct Extensions {
  explicit Extensions(std::vector<std::string> list) : texts(std::move(list)) {
    for (std::string& text : texts) pointers.push_back(text.data());
  }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

// A record for a quiet run over search into catalog with the extensions.
inline void prepareParms(VOrlixParms& parms, const std::string& search, const std::string& catalog,
                         Extensions& images) {
  setText(parms.searchDir, search);
  setText(parms.catalogDir, catalog);
  parms.imageExtCount = static_cast<int32_t>(images.pointers.size());
  parms.imageExts = images.pointers.data();
  parms.showPreviews = 0;
  parms.identifyNearDups = 0;
  parms.labelNearDups = 0;
  parms.labelClusters = 0;
}

// STEP 1, STEP 2 and the label stages of STEP 3c through this engine's
// stages, on a schema laid out at the catalog folder. Returns the number
// of files catalogued.
inline int collectAndProcess(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
  schema.makeDirectories();
  CollectedFiles collected;
  collectFiles(parms, log, schema, collected);
  schema.slot(kSlotFiles).setTable(std::move(collected.files));
  schema.slot(kSlotVideofiles).setTable(std::move(collected.videos));
  if (parms.metadataVideos != 0) schema.slot(kSlotShots).setTable(std::move(collected.shots));
  if (schema.slot(kSlotFiles).table() == nullptr) return 0;
  const int n = processFiles(log, parms, schema, collected.firstNewId);
  extractVideoMetadata(log, schema);
  extractDateMetadata(schema);
  extractFolderMetadata(schema);
  compileExifLabelTables(log, kSlotCamera, kSlotCameraHist, schema);
  compileExifLabelTables(log, kSlotFlash, kSlotFlashHist, schema);
  identifyDuplicates(parms, schema);
  return n;
}

// Saves the label slots (label table and histogram) that hold a table
// into the database folder under their slot names.
inline void saveLabelSlots(CatalogSchema& schema) {
  const int slots[] = {kSlotYear,          kSlotYearHist,    kSlotMonth,        kSlotMonthHist, kSlotMonthname,
                       kSlotMonthnameHist, kSlotWeekday,     kSlotWeekdayHist,  kSlotDate,      kSlotDateHist,
                       kSlotFolders,       kSlotFoldersHist, kSlotDirnamesHist, kSlotCamera,    kSlotCameraHist,
                       kSlotFlash,         kSlotFlashHist,   kSlotDups,         kSlotDupsHist};
  for (const int i : slots) {
    CatalogTableSlot& slot = schema.slot(i);
    if (slot.table() == nullptr) continue;
    const std::string path = std::string(schema.rootDir) + schema.dbDir + catalogSlotName(i) + ".bdb";
    ASSERT_EQ(saveTableReplacing(*slot.table(), path.c_str(), 1), 1) << path;
  }
}

// /usr/bin/python3 with the script and its arguments; the run's outputs.
inline ProgramRun runPythonScript(const std::string& script, const std::vector<std::string>& args,
                                  const std::string& scratch) {
  std::vector<std::string> argv = {"/usr/bin/python3", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, scratch);
}

}  // namespace orlix::test
