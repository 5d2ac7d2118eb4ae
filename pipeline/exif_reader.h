// EXIF metadata of JPEG files: a marker scan that finds the APP1 "Exif"
// segment (and the first comment), a walk of the TIFF directories inside it
// that keeps every entry as (tag number text, value text), the summary of
// labelled values built from those raw pairs, and the rows one catalogued
// file gets in the metadata, camera and flash tables. Free functions over
// caller-owned records: thread-safe as long as each thread uses its own
// record (writeExifLabels appends to shared files: callers hold their lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tables/name_value_pair_array.h"

namespace orlix {

class CatalogSchema;

// The raw pairs of one file (values: tag number text such as "271" and the
// value text, in reading order; dictionary: the EXIF tag dictionary), the
// text of the last error met while reading, and the segment's byte order.
struct ExifRecord : MetadataPairs {
  ExifRecord() = default;
  // Reads the file at path with readExif.
  explicit ExifRecord(const char* path);

  std::string errorText;  // kept, never printed
  int32_t bigEndian = 0;  // 1 for "MM", 0 for "II"
};

// The raw pairs of path when it is an existing regular file whose first
// bytes say JPEG; otherwise no values (the dictionary is always filled).
MetadataPairs exifPairsOf(const char* path);
// The same pairs from the bytes of a regular file already read whole (size
// of them), so that a caller holding them need not open the file again.
MetadataPairs exifPairsOfBytes(const unsigned char* bytes, size_t size);

// Opens path for binary reading and scans it; the scan's result, 0 when the
// file does not open.
int readExif(const char* path, ExifRecord& record);

// Reads JPEG markers from the file's current position up to the start of
// scan: parses every APP1 "Exif" segment and stores the first comment.
// 1 when an Exif segment was parsed whole; 0 with errorText set otherwise
// (the pairs read before the failure stay).
int scanJpegMarkers(ExifRecord& record, std::FILE* file);

// The data of one APP1 segment after its length field ("Exif", two zero
// bytes, then the TIFF header and directories), size bytes of it. 1 when the
// first directory was walked whole, else 0 with errorText set.
int parseExifSegment(const unsigned char* data, int64_t size, ExifRecord& record);

// Stores a JPEG comment segment (segment[0..1] is its length field, length
// its value) as tag 37510: at most the first 1024 bytes, control bytes other
// than tab and line ends shown as '?', line ends as blanks.
void storeJpegComment(int length, const unsigned char* segment, MetadataPairs& record);

// About twenty-five (label, value text) pairs such as ("Camera Make",
// "Canon") and ("Flash", "Flash fired"), coded values turned into the texts
// of the EXIF standard.
NameValuePairArray exifSummary(const MetadataPairs& record);

// Appends the summary rows of file id to the schema's open metadata table
// file (one NameValueTuple record each), the "Camera Model" value to the
// camera label table file and the "Flash" value to the flash label table
// file (LabelTuple records, score 1), flushing each file; a table file that
// is not open is skipped, its counter still grows. Returns the number of
// summary pairs, 0 (nothing written) when the record has no values.
int writeExifLabels(int& metadataCount, int& cameraCount, const MetadataPairs& record, CatalogSchema& schema, int id,
                    int& flashCount);

}  // namespace orlix
