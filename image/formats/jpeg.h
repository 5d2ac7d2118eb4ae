// JPEG through libjpeg: the reader gives a grey image for one component and
// a colour image for three, the row reader hands out the same rows one at a
// time; the writer encodes grey and colour images (other kinds as colour)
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

class JpegReader : public ImageReader {
 public:
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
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
  // The picture's size and components (1 grey, 3 colour); 0 unless open
  // and its rows not yet read.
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
  // Starts decoding from the stream, or from the bytes when it is null.
  int start(std::FILE* file, const uint8_t* bytes, size_t size);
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
