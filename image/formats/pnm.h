// Netpbm pictures: binary grey "P5", binary colour "P6" and plain colour "P3"
// readers (8-bit only) and the PGM, PPM and PNM writers, with the token
// helpers they share. No state: an object serves one thread at a time.
#pragma once

#include "image/formats/image_io.h"

namespace orlix {

class ColorImage;
class GrayImage;

// Longest header token kept; a longer one makes the header unreadable.
constexpr int kPnmTokenMax = 64;

// Skips spaces, carriage returns and line feeds, then reads up to the next
// of them (which is consumed). Tabs belong to the token. False when no
// character could be read or the token is longer than kPnmTokenMax - 1;
// buffer (kPnmTokenMax bytes) always ends with a zero.
bool readPnmToken(std::FILE* file, char* buffer);
// Skips "#" lines while the next byte starts one.
void skipPnmComments(std::FILE* file);

// "P5\n<w> <h> 255\n" then the samples; the number of sample bytes written.
int writePgm(const GrayImage& image, std::FILE* file);
// "P6\n<w> <h> 255\n" then red, green, blue per pixel; sample bytes written.
int writePpm(std::FILE* file, const ColorImage& image);

class PgmReader : public ImageReader {
 public:
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  bool checkMagic(const uint8_t* bytes, int count) const override;
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "PgmReader"; }
};

class PpmReader : public ImageReader {
 public:
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  bool checkMagic(const uint8_t* bytes, int count) const override;
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "PpmReader"; }
};

// Plain-text "P3"; never chosen by detection, only by readPnm.
class PpmRawReader : public ImageReader {
 public:
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  bool checkMagic(const uint8_t* bytes, int count) const override;
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "PpmRawReader"; }
};

// Type codes raw and pnm: grey pictures as "P5", everything else as "P6".
class PnmWriter : public ImageWriter {
 public:
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "PnmWriter"; }
};

class PgmWriter : public ImageWriter {
 public:
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "PgmWriter"; }
};

class PpmWriter : public ImageWriter {
 public:
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "PpmWriter"; }
};

}  // namespace orlix
