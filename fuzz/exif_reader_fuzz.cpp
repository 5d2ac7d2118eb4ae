// libFuzzer target for the EXIF reader: the input as a whole JPEG file
// through the marker scan, and as the data of one Exif segment (after
// "Exif" and two zero bytes); then the summary of whatever was read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pipeline/exif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A JPEG segment holds at most 65533 bytes; longer inputs add nothing.
  if (size > 200000) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.empty()) {
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (file != nullptr) {
      orlix::ExifRecord record;
      orlix::scanJpegMarkers(record, file);
      std::fclose(file);
      orlix::exifSummary(record);
    }
  }
  const std::string segment = std::string("Exif\0\0", 6) + bytes;
  orlix::ExifRecord record;
  orlix::parseExifSegment(reinterpret_cast<const unsigned char*>(segment.data()), static_cast<int64_t>(segment.size()),
                          record);
  orlix::exifSummary(record);
  return 0;
}
