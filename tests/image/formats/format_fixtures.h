// Helpers of the image file format tests, over the shared test support:
// file streams, the peer programs (djpeg, tiffcp, netpbm, ImageMagick) run by
// argument vector, an independent reader of the binary Netpbm they print, and
// synthetic pictures. Not thread-safe.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/base_image.h"
#include "image/color_image.h"
#include "image/formats/image_io.h"
#include "image/gray_image.h"
#include "support/test_support.h"

namespace orlix::format_test {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

inline File openFile(const std::string& path, const char* mode) {
  return File(std::fopen(path.c_str(), mode));
}

// A read stream over the bytes (an unnamed temporary file, so that empty
// data is really empty and the stream seeks like a file on disk).
struct MemoryStream {
  explicit MemoryStream(std::string bytes) : data(std::move(bytes)), file(std::tmpfile()) {
    if (file) {
      std::fwrite(data.data(), 1, data.size(), file.get());
      std::rewind(file.get());
    }
  }
  std::string data;
  File file;
};

// A peer program's standard output, or "" with a test failure when it does
// not exit 0.
inline std::string peerOutput(const std::vector<std::string>& args) {
  std::string out;
  const int status = test::runPeer(args, &out);
  EXPECT_EQ(status, 0) << args[0] << " " << (args.size() > 1 ? args.back() : "");
  return status == 0 ? out : std::string();
}

inline bool peerSucceeds(const std::vector<std::string>& args) { return test::runPeer(args) == 0; }

// Binary Netpbm as the peer programs print it ("P5" or "P6", maximum 255),
// read without the system's own reader.
struct Netpbm {
  int channels = 0;  // 1 or 3, 0 when the text was not binary Netpbm
  int width = 0;
  int height = 0;
  std::string samples;  // interleaved
};

inline Netpbm parseNetpbm(const std::string& text) {
  Netpbm out;
  std::istringstream in(text);
  std::string magic;
  int maxValue = 0;
  in >> magic;
  auto skipComments = [&] {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string line;
      std::getline(in, line);
      in >> std::ws;
    }
  };
  skipComments();
  in >> out.width;
  skipComments();
  in >> out.height;
  skipComments();
  in >> maxValue;
  in.get();
  if ((magic != "P5" && magic != "P6") || maxValue != 255 || !in) return out;
  const int channels = magic == "P5" ? 1 : 3;
  const size_t count = static_cast<size_t>(out.width) * out.height * channels;
  const size_t at = static_cast<size_t>(in.tellg());
  if (text.size() < at + count) return out;
  out.samples = text.substr(at, count);
  out.channels = channels;
  return out;
}

// The image's samples interleaved as a peer's Netpbm holds them (the indices
// of a palette image).
inline std::string interleaved(const BaseImage& image) {
  std::string out;
  if (image.kind() != kKindColor) {
    out.assign(reinterpret_cast<const char*>(image.constData()), static_cast<size_t>(image.size()));
    return out;
  }
  const auto& color = static_cast<const ColorImage&>(image);
  for (int i = 0; i < image.size(); ++i) {
    for (int k = 0; k < 3; ++k) out.push_back(static_cast<char>(color.plane(k).constData()[i]));
  }
  return out;
}

// A picture with smooth areas, edges and noise, the same on every run.
inline std::unique_ptr<GrayImage> patternGray(int width, int height, uint32_t seed = 1,
                                              bool noise = true) {
  auto image = std::make_unique<GrayImage>(width, height);
  uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      int v = (x * 255) / (width > 1 ? width - 1 : 1);
      if ((x / 16 + y / 16) % 2 == 0) v = 255 - v;
      if (noise) v += static_cast<int>((state >> 24) % 21) - 10;
      *image->pixel(x, y) = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return image;
}

inline std::unique_ptr<ColorImage> patternColor(int width, int height, bool noise = true) {
  auto r = patternGray(width, height, 1, noise);
  auto g = patternGray(width, height, 2, noise);
  auto b = patternGray(width, height, 3, noise);
  g->flipHorizontal();
  b->flipVertical();
  return std::make_unique<ColorImage>(std::move(*r), std::move(*g), std::move(*b));
}

inline bool samePixels(const BaseImage& a, const BaseImage& b) {
  return a.width() == b.width() && a.height() == b.height() && interleaved(a) == interleaved(b);
}

// Writes through the type's writer into a file; the writer's result.
inline int writeImageFile(const std::string& path, int type, const BaseImage& image,
                          int quality = -1, int extra = 0) {
  File file = openFile(path, "wb");
  ImageWriterHolder holder;
  return writeImageStream(type, extra, &image, holder, file.get(), quality);
}

// What the writer writes for the picture, as bytes; *result gets its result.
inline std::string writtenBy(ImageWriter& writer, const BaseImage& image, int quality, int* result) {
  std::FILE* f = std::tmpfile();
  *result = writer.write(&image, f, quality, 0);
  std::string bytes = test::streamBytes(f);
  std::fclose(f);
  return bytes;
}

// Lower-case hexadecimal digits of the bytes, two a byte.
inline std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reads through the reader the file's first bytes pick.
inline std::unique_ptr<BaseImage> readImageFile(const std::string& path) {
  File file = openFile(path, "rb");
  if (!file) return nullptr;
  ImageReaderHolder holder;
  return readImageStream(file.get(), holder);
}

}  // namespace orlix::format_test
