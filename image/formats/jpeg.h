// JPEG through libjpeg: the reader gives a grey image for one component and
// a colour image for three, the row reader hands out the same rows one at a
// time; both can decode at 1/2, 1/4 or 1/8 of the size in the DCT for a
// caller that only needs a smaller picture (a fraction of the work); the writer encodes grey and colour images (other kinds as colour)
// with optimised Huffman tables and the floating-point DCT. An object serves
// one thread at a time; separate objects may run on separate threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "image/formats/image_io.h"

namespace orlix {

// The denominator of the DCT scale that decodes a width x height JPEG
// fastest while its picture stays at least minWidth x minHeight: 8, 4 or 2
// (the smallest of 1/8, 1/4, 1/2 that is large enough), else 1 (full size);
// 1 too when a bound is below 1 (nothing smaller is asked for).
int jpegScaleDenominator(int width, int height, int minWidth, int minHeight);
// A side of the picture decoded at 1/denominator: the side divided, rounded up.
int jpegScaledSide(int side, int denominator);

class JpegReader : public ImageReader {
 public:
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  // read at the scale jpegScaleDenominator picks for the header's size and
  // the bounds: the same kinds and failures, a picture at least minWidth x
  // minHeight when the file's is (the file's own size when it is smaller).
  std::unique_ptr<BaseImage> readAtLeast(std::FILE* file, int minWidth, int minHeight);
  bool checkMagic(const uint8_t* bytes, int count) const override;
  // Header only; 1, or 0 when the header cannot be read.
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "JpegReader"; }
};

// Decodes a JPEG stream row by row for a caller that needs each full-size
// row only once (one that shrinks the picture as it arrives never holds it
// at full size). It accepts and refuses the streams JpegReader::read does
// and gives the same samples. One object per stream and thread.
class JpegRowReader {
 public:
  // The row number and its samples: width() pixels of stride() bytes, valid
  // during the call only.
  using RowSink = std::function<void(int y, const uint8_t* samples)>;

  JpegRowReader();
  JpegRowReader(const JpegRowReader&) = delete;
  JpegRowReader& operator=(const JpegRowReader&) = delete;
  ~JpegRowReader();

  // Reads the header and starts decoding: 1 when the rows can be read, 0
  // for a stream JpegReader::read refuses.
  int open(std::FILE* file);
  // The same for a whole file's bytes in memory, which must stay until the
  // rows are read: the same rows and failures as a stream over them, with
  // the library's fast path over the whole compressed data (a stream hands
  // it over in 4 KB blocks, and every block end takes the slow path).
  int open(const uint8_t* bytes, size_t size);
  // open in two steps, for a caller that picks the scale from the file's
  // size: readHeader takes the bytes (kept as for open) and reads the header
  // only, 1 when it is one open accepts (fileWidth, fileHeight and
  // components are then known); startAtLeast starts decoding at the scale
  // jpegScaleDenominator picks for the bounds, 1 when the rows can be read.
  // Between the two, width() and height() are 0.
  int readHeader(const uint8_t* bytes, size_t size);
  int startAtLeast(int minWidth, int minHeight);
  // The size of the picture in the file, whatever the scale; 0 unless the
  // header was read and the rows not yet.
  int fileWidth() const;
  int fileHeight() const;
  // The rows' size (the picture's, or its scaled size) and components (1
  // grey, 3 colour); 0 unless open and its rows not yet read.
  int width() const;
  int height() const;
  int components() const;
  // Bytes a pixel of the rows: 1 for grey; 3 or 4 for colour, red, green
  // and blue first (the fourth byte is unused).
  int stride() const;
  // Hands every row in turn to `row`: 1 when all were decoded, 0 on a
  // failure (where JpegReader::read gives no picture). Once only per open.
  int readRows(const RowSink& row);

 private:
  struct Decoder;
  // Reads the header from the stream, or from the bytes when it is null.
  int openHeader(std::FILE* file, const uint8_t* bytes, size_t size);
  bool started() const;
  std::unique_ptr<Decoder> decoder_;
};

class JpegWriter : public ImageWriter {
 public:
  // quality below 1 means 90. extra != 0 quantises every component with a
  // flat table (colour stored as RGB, no luminance transform).
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "JpegWriter"; }
};

}  // namespace orlix
