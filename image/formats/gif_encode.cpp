// The GIF writers and their LZW coder. The coder is of the classic open-hash
// compress lineage: a 5003-slot table probed by a fixed displacement, codes
// widened as the table grows, and a clear code once code 4095 is taken. Its
// table size, probe and clear rule decide the bytes written, so they are
// kept exactly.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "image/formats/gif.h"
#include "image/palette_reduction.h"
#include "platform/byte_coding.h"

namespace orlix {

namespace {

constexpr int kHashSize = 5003;  // prime, about 80 % occupancy at 4096 codes
constexpr int kHashShift = 4;    // doublings of 5003 to reach 65536, taken from 8
constexpr int kMaxCode = 4096;   // codes are at most 12 bits wide
constexpr int kMaxBits = 12;
constexpr int kBlockLimit = 254;  // bytes per written sub-block
constexpr int kMaxSide = 65535;   // sides are 16-bit fields

class LzwEncoder {
 public:
  explicit LzwEncoder(std::FILE* file) : file_(file), keys_(kHashSize), codes_(kHashSize) {}

  // Writes the LZW data of the indices (each below 2^codeSize) as sub-blocks,
  // without the minimum code size byte and without the terminator.
  void compress(const uint8_t* indices, size_t count, int codeSize) {
    initBits_ = codeSize + 1;
    clearCode_ = 1 << codeSize;
    endCode_ = clearCode_ + 1;
    freeCode_ = clearCode_ + 2;
    width_ = initBits_;
    maxCode_ = (1 << width_) - 1;
    clearFlag_ = false;
    accumulator_ = 0;
    bitCount_ = 0;
    blockCount_ = 0;
    std::fill(keys_.begin(), keys_.end(), -1);

    output(clearCode_);
    if (count == 0) {
      output(endCode_);
      return;
    }
    int prefix = indices[0];
    for (size_t i = 1; i < count; ++i) {
      const int c = indices[i];
      const int32_t key = (c << 12) + prefix;
      int h = (c << kHashShift) ^ prefix;
      if (keys_[h] == key) {
        prefix = codes_[h];
        continue;
      }
      if (keys_[h] >= 0) {
        const int displacement = h == 0 ? 1 : kHashSize - h;
        bool found = false;
        do {
          h -= displacement;
          if (h < 0) h += kHashSize;
          if (keys_[h] == key) {
            found = true;
            break;
          }
        } while (keys_[h] > 0);
        if (found) {
          prefix = codes_[h];
          continue;
        }
      }
      output(prefix);
      prefix = c;
      if (freeCode_ < kMaxCode) {
        codes_[h] = static_cast<uint16_t>(freeCode_++);
        keys_[h] = key;
      } else {
        std::fill(keys_.begin(), keys_.end(), -1);
        freeCode_ = clearCode_ + 2;
        clearFlag_ = true;
        output(clearCode_);
      }
    }
    output(prefix);
    output(endCode_);
  }

 private:
  void output(int code) {
    accumulator_ &= (1u << bitCount_) - 1;
    accumulator_ |= static_cast<uint32_t>(code) << bitCount_;
    bitCount_ += width_;
    while (bitCount_ >= 8) {
      putByte(static_cast<uint8_t>(accumulator_ & 0xFF));
      accumulator_ >>= 8;
      bitCount_ -= 8;
    }
    if (freeCode_ > maxCode_ || clearFlag_) {
      if (clearFlag_) {
        width_ = initBits_;
        maxCode_ = (1 << width_) - 1;
        clearFlag_ = false;
      } else {
        ++width_;
        maxCode_ = width_ == kMaxBits ? kMaxCode : (1 << width_) - 1;
      }
    }
    if (code == endCode_) {
      while (bitCount_ > 0) {
        putByte(static_cast<uint8_t>(accumulator_ & 0xFF));
        accumulator_ >>= 8;
        bitCount_ -= 8;
      }
      flushBlock();
    }
  }

  void putByte(uint8_t b) {
    block_[blockCount_++] = b;
    if (blockCount_ >= kBlockLimit) flushBlock();
  }

  void flushBlock() {
    if (blockCount_ == 0) return;
    std::fputc(blockCount_, file_);
    std::fwrite(block_, 1, static_cast<size_t>(blockCount_), file_);
    blockCount_ = 0;
  }

  std::FILE* file_;
  std::vector<int32_t> keys_;
  std::vector<uint16_t> codes_;
  uint8_t block_[256] = {};
  int blockCount_ = 0;
  uint32_t accumulator_ = 0;
  int bitCount_ = 0;
  int width_ = 0;
  int maxCode_ = 0;
  int freeCode_ = 0;
  bool clearFlag_ = false;
  int initBits_ = 0;
  int clearCode_ = 0;
  int endCode_ = 0;
};

void put16(std::FILE* file, int value) {
  unsigned char bytes[2];
  encodeFixed16(bytes, static_cast<uint16_t>(value));
  std::fwrite(bytes, 1, 2, file);
}

// The image descriptor at the screen's origin: separator, left, top, size, flags.
void putImageDescriptor(std::FILE* file, int width, int height, int packed) {
  std::fputc(0x2C, file);
  put16(file, 0);
  put16(file, 0);
  put16(file, width);
  put16(file, height);
  std::fputc(packed, file);
}

void putLzwImage(std::FILE* file, const LutImage& image, int bits) {
  std::fputc(bits, file);
  LzwEncoder(file).compress(image.constData(), static_cast<size_t>(image.size()), bits);
  std::fputc(0x00, file);
}

bool finished(std::FILE* file) { return std::fflush(file) == 0 && !std::ferror(file); }

bool sidesFit(const BaseImage& image) {
  return image.width() <= kMaxSide && image.height() <= kMaxSide;
}

// A prepared GifImage as one GIF file: header, global colour table, the
// graphic control extension for version 89, one image and the trailer.
void putGifFile(std::FILE* file, const GifImage& gif) {
  const GifDescription& d = gif.description();
  const int bits = d.bitsPerPixel;
  std::fputs(d.version == 87 ? "GIF87a" : "GIF89a", file);
  put16(file, gif.width());
  put16(file, gif.height());
  std::fputc(0x80 | ((bits - 1) << 4) | (d.sortFlag << 3) | (bits - 1), file);
  std::fputc(d.background & 0xFF, file);
  std::fputc(0, file);
  std::fwrite(d.palette, 1, static_cast<size_t>(3 * gifTableSize(bits)), file);
  if (d.version != 87) {
    const int packed = (d.disposal << 2) | (d.inputFlag << 1) | (d.transparentIndex >= 0 ? 1 : 0);
    const unsigned char extension[8] = {0x21, 0xF9, 0x04, static_cast<unsigned char>(packed & 0xFF),
                                        0x00, 0x00,
                                        static_cast<unsigned char>(d.transparentIndex & 0xFF), 0x00};
    std::fwrite(extension, 1, sizeof extension, file);
  }
  putImageDescriptor(file, gif.width(), gif.height(), d.interlaced ? 0x40 : 0x00);
  putLzwImage(file, gif, bits);
  std::fputc(0x3B, file);
}

int writeOneGif(const BaseImage& image, std::FILE* file, int quality) {
  const int kind = image.kind();
  if (quality == -1) quality = (kind == kKindGif || kind == kKindLut) ? 100 : 90;
  if (!sidesFit(image)) return 0;
  std::unique_ptr<BaseImage> converted = convertImage(kKindGif, image);
  if (!converted || converted->kind() != kKindGif || !converted->hasPixels()) return 0;
  auto& gif = static_cast<GifImage&>(*converted);
  GifDescription& d = gif.description();

  // The transparent and background indices follow their own entries through
  // the reduction, so that two entries of one colour are not confused.
  const int oldTransparent = d.transparentIndex;
  const bool transparentHasEntry = oldTransparent >= 0 && gif.palette().isValid(oldTransparent);
  const bool backgroundHasEntry = gif.palette().isValid(d.background);
  const std::array<uint8_t, 256> map = reducePalette(gif, quality / 100.0);
  // Recounted so that every index in use is exported, also those that the
  // reduction sent to a kept entry without pixels of its own.
  gif.countPixels();

  d.width = gif.width();
  d.height = gif.height();
  const int exported = gif.palette().exportColours(-1, d.palette);
  d.bitsPerPixel = std::max(gifBitsFor(exported), 2);
  if (oldTransparent >= 0) {
    if (transparentHasEntry) {
      d.transparentIndex = map[static_cast<size_t>(oldTransparent)];
    } else {
      // Stored red, blue, green.
      const int red = d.transparentColor[0];
      const int blue = d.transparentColor[1];
      const int green = d.transparentColor[2];
      const int exact = gif.palette().findExact(red, green, blue);
      d.transparentIndex = exact >= 0 ? exact : gif.palette().findNearest(red, green, blue, 256);
    }
  }
  if (backgroundHasEntry) d.background = map[static_cast<size_t>(d.background)];
  d.sortFlag = 1;
  d.interlaced = 0;

  putGifFile(file, gif);
  return finished(file) ? 1 : 0;
}

// Bits for an animated frame's local table: 2 to 8.
int frameBits(int colours) {
  int bits = 2;
  while (bits < 8 && colours > (1 << bits)) ++bits;
  return bits;
}

// One frame: graphic control extension with the delay, descriptor, local
// colour table, LZW data. False when the frame cannot be brought to a palette.
bool putAnimatedFrame(std::FILE* file, const BaseImage& frame, int quality, int delay) {
  if (!frame.hasPixels() || !sidesFit(frame)) return false;
  std::unique_ptr<BaseImage> converted;
  const LutImage* lut = nullptr;
  if (frame.kind() == kKindLut || frame.kind() == kKindGif) {
    lut = static_cast<const LutImage*>(&frame);
  } else {
    converted = convertImage(kKindLut, frame);
    if (!converted || converted->kind() != kKindLut || !converted->hasPixels()) return false;
    reducePalette(static_cast<LutImage&>(*converted), quality / 100.0);
    lut = static_cast<const LutImage*>(converted.get());
  }

  int largest = 0;
  const uint8_t* indices = lut->constData();
  for (int i = 0; i < lut->size() && largest < 255; ++i) largest = std::max<int>(largest, indices[i]);
  const int bits = frameBits(largest + 1);
  uint8_t table[768];
  lut->palette().exportColours(gifTableSize(bits), table);

  const unsigned char extension[8] = {0x21, 0xF9, 0x04, 0x00, static_cast<unsigned char>(delay & 0xFF),
                                      static_cast<unsigned char>((delay >> 8) & 0xFF), 0x00, 0x00};
  std::fwrite(extension, 1, sizeof extension, file);
  putImageDescriptor(file, lut->width(), lut->height(), 0x80 | (bits - 1));
  std::fwrite(table, 1, static_cast<size_t>(3 * gifTableSize(bits)), file);
  putLzwImage(file, *lut, bits);
  return true;
}

int writeAnimated(const BaseImage& image, const GifFrameSource& frames, std::FILE* file,
                  int quality, int delay) {
  if (quality == -1) quality = 90;
  if (image.width() <= 0 || image.height() <= 0 || !sidesFit(image)) return 0;
  std::fputs("GIF89a", file);
  put16(file, image.width());
  put16(file, image.height());
  // No global colour table; every frame brings its own.
  const unsigned char screenRest[3] = {0x77, 0x00, 0x00};
  std::fwrite(screenRest, 1, sizeof screenRest, file);
  int written = 0;
  for (int i = 0; i < frames.frameCount(); ++i) {
    const BaseImage* frame = frames.frameAt(i);
    if (frame == nullptr || !putAnimatedFrame(file, *frame, quality, delay)) return 0;
    ++written;
  }
  std::fputc(0x3B, file);
  return finished(file) ? written : 0;
}

}  // namespace

int GifWriter::write(const BaseImage* image, std::FILE* file, int quality, int) {
  if (image == nullptr || file == nullptr || !image->hasPixels()) return 0;
  try {
    return writeOneGif(*image, file, quality);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

int AnimatedGifWriter::write(const BaseImage* image, std::FILE* file, int quality, int extra) {
  if (image == nullptr || file == nullptr) return 0;
  if (image->kind() != kKindAnimatedGif) return GifWriter::write(image, file, quality, extra);
  const auto* frames = dynamic_cast<const GifFrameSource*>(image);
  if (frames == nullptr) return 0;
  try {
    return writeAnimated(*image, *frames, file, quality, delay_);
  } catch (const std::bad_alloc& error) {
    reportAllocationFailure(error);
    return 0;
  }
}

}  // namespace orlix
