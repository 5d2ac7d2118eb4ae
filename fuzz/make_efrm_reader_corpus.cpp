// Writes the seed corpus of efrm_reader_fuzz into the folder given as the
// only argument: EFRM files of 1 and 8 bits from grey, colour and palette
// pictures made by the system's writer, and one of 4 bits (which only the
// reader knows) laid out by hand.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "image/color_image.h"
#include "image/formats/efrm.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "platform/byte_coding.h"

namespace {

using orlix::fuzz::saveSeed;

std::string written(const orlix::BaseImage& image) {
  return orlix::fuzz::bytesWrittenBy([&](std::FILE* f) { orlix::EfrmWriter().write(&image, f, -1, 0); });
}

void putWord(std::string& bytes, uint32_t value) {
  unsigned char b[4];
  orlix::encodeFixed32(b, value);
  bytes.append(reinterpret_cast<const char*>(b), 4);
}

// 3 x 2 pixels of 4 bits: stride 4, 16 map entries.
std::string fourBitFile() {
  std::string bytes;
  for (uint32_t w : {10u, 5u, 7u, 5u, 9u, 28u, 44u, 7u, 8u}) putWord(bytes, w);
  bytes += std::string("\x01\x23\xFF\xFF\x45\x6F\xFF\xFF", 8);
  for (uint32_t w : {14u, 1u, 56u, 7u, 64u}) putWord(bytes, w);
  for (int k = 0; k < 16; ++k) putWord(bytes, static_cast<uint32_t>(k * 0x100F01));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = orlix::fuzz::corpusFolder(argc, argv, "make_efrm_reader_corpus");
  if (folder == nullptr) return 2;
  orlix::GrayImage twoLevel(11, 3);
  orlix::GrayImage grey(9, 6);
  for (int i = 0; i < twoLevel.size(); ++i) twoLevel.data()[i] = i % 3 ? 255 : 0;
  for (int i = 0; i < grey.size(); ++i) grey.data()[i] = static_cast<uint8_t>(i * 4);
  orlix::ColorImage colour(7, 5);
  for (int i = 0; i < colour.size(); ++i) {
    colour.plane(0).data()[i] = static_cast<uint8_t>(i * 9);
    colour.plane(1).data()[i] = static_cast<uint8_t>(255 - i);
    colour.plane(2).data()[i] = static_cast<uint8_t>(i % 4 * 60);
  }
  const uint8_t rgb[] = {0, 0, 0, 200, 10, 10, 10, 200, 10};
  std::vector<uint8_t> indices;
  for (int i = 0; i < 24; ++i) indices.push_back(static_cast<uint8_t>(i % 3));
  const orlix::LutImage palette(orlix::GrayImage(6, 4, indices.data()), orlix::ColorTable(rgb, 3));

  bool ok = saveSeed(folder, "onebit.efrm", written(twoLevel));
  ok = saveSeed(folder, "grey.efrm", written(grey)) && ok;
  ok = saveSeed(folder, "colour.efrm", written(colour)) && ok;
  ok = saveSeed(folder, "palette.efrm", written(palette)) && ok;
  ok = saveSeed(folder, "fourbit.efrm", fourBitFile()) && ok;
  if (!ok) {
    std::cerr << "make_efrm_reader_corpus: cannot write into " << folder << std::endl;
    return 1;
  }
  return 0;
}
