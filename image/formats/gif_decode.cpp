// The GIF decoder: signature and logical screen, extensions, the first
// image's descriptor and colour table, and the LZW codes of its data (1 to 12
// bits wide, least significant bit first), which arrive in sub-blocks of up
// to 255 bytes. Only the first image of a file is decoded.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/formats/gif.h"
#include "platform/byte_coding.h"

namespace orlix {

namespace {

constexpr int kMaxCodes = 4096;  // codes are at most 12 bits wide
// A string in a full table is at most 4096 - 4 indices long; the stack holds
// twice that, so only a damaged chain can fill it.
constexpr int kStackSize = 8192;
// The last two bytes of one sub-block, the next sub-block, and a margin so
// that three bytes can always be fetched at once.
constexpr int kCodeBufferSize = 280;
constexpr int kScreenDescriptorSize = 7;
constexpr int kImageDescriptorSize = 9;

constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

// The state of one image's decoding: the code reader's bytes and the string
// table with its output stack.
struct LzwState {
  uint8_t buffer[kCodeBufferSize] = {};
  int bitPos = 0;
  int bitsHeld = 0;
  bool dataEnded = false;
  int bytesHeld = 2;

  int codeSize = 0;
  int initCodeSize = 0;
  int clearCode = 0;
  int endCode = 0;
  int nextCode = 0;
  int codeLimit = 0;
  int firstCode = 0;
  int previousCode = 0;
  bool fresh = false;

  uint16_t prefix[kMaxCodes] = {};
  uint8_t suffix[kMaxCodes] = {};
  uint8_t stack[kStackSize] = {};
  int top = 0;
};

void resetTables(LzwState& s) {
  std::memset(s.prefix, 0, sizeof s.prefix);
  std::memset(s.suffix, 0, sizeof s.suffix);
  for (int i = 0; i < s.clearCode; ++i) s.suffix[i] = static_cast<uint8_t>(i);
}

// Passes over sub-blocks up to the terminator; false when the data ends first.
bool skipSubBlocks(std::FILE* file) {
  uint8_t buffer[256];
  int count;
  while ((count = readSubBlock(file, buffer)) > 0) {
  }
  return count == 0;
}

// The next code of n bits, or -1 when the data has ended. Sub-blocks are
// fetched as long as the code is not whole: the bits not yet used always lie
// in the last two bytes held, which move to the front of the buffer.
int readGifCode(LzwState& s, std::FILE* file, int n, bool initialise) {
  if (initialise) {
    s.bitPos = 0;
    s.bitsHeld = 0;
    s.dataEnded = false;
    s.bytesHeld = 2;
    s.buffer[0] = s.buffer[1] = 0;
    return 0;
  }
  while (s.bitPos + n > s.bitsHeld) {
    if (s.dataEnded) return -1;
    s.buffer[0] = s.buffer[s.bytesHeld - 2];
    s.buffer[1] = s.buffer[s.bytesHeld - 1];
    int count = readSubBlock(file, s.buffer + 2);
    if (count <= 0) {
      s.dataEnded = true;
      count = 0;
    }
    s.bytesHeld = 2 + count;
    s.bitPos -= s.bitsHeld - 16;
    s.bitsHeld = 16 + 8 * count;
  }
  const int at = s.bitPos >> 3;
  const uint32_t window = static_cast<uint32_t>(s.buffer[at]) |
                          (static_cast<uint32_t>(s.buffer[at + 1]) << 8) |
                          (static_cast<uint32_t>(s.buffer[at + 2]) << 16);
  s.bitPos += n;
  return static_cast<int>((window >> ((s.bitPos - n) & 7)) & ((1u << n) - 1));
}

// The first code of a string (after the start or a clear code) must be a
// literal index; the end code ends the image, anything else is damage.
int startString(LzwState& s, std::FILE* file, int code) {
  if (code < 0) return code;
  if (code == s.endCode) {
    if (!s.dataEnded) skipSubBlocks(file);
    return -2;
  }
  if (code >= s.clearCode) return -1;
  s.firstCode = s.previousCode = code;
  return code;
}

bool push(LzwState& s, int value) {
  if (s.top >= kStackSize) return false;
  s.stack[s.top++] = static_cast<uint8_t>(value);
  return true;
}

// The next decoded index, or a negative value at the end of the image data
// or on damaged data.
int lzwReadByte(LzwState& s, std::FILE* file, bool initialise, int inputCodeSize) {
  if (initialise) {
    s.initCodeSize = inputCodeSize;
    s.codeSize = inputCodeSize + 1;
    s.clearCode = 1 << inputCodeSize;
    s.endCode = s.clearCode + 1;
    s.codeLimit = 2 * s.clearCode;
    s.nextCode = s.clearCode + 2;
    readGifCode(s, file, 0, true);
    s.fresh = true;
    resetTables(s);
    s.top = 0;
    return 0;
  }
  if (s.fresh) {
    s.fresh = false;
    int code;
    do {
      code = readGifCode(s, file, s.codeSize, false);
    } while (code == s.clearCode);
    return startString(s, file, code);
  }
  if (s.top > 0) return s.stack[--s.top];

  int code;
  while ((code = readGifCode(s, file, s.codeSize, false)) >= 0) {
    if (code == s.clearCode) {
      resetTables(s);
      s.codeSize = s.initCodeSize + 1;
      s.codeLimit = 2 * s.clearCode;
      s.nextCode = s.clearCode + 2;
      s.top = 0;
      do {
        code = readGifCode(s, file, s.codeSize, false);
      } while (code == s.clearCode);
      return startString(s, file, code);
    }
    if (code == s.endCode) {
      if (s.dataEnded) return -1;
      skipSubBlocks(file);
      return -2;
    }
    const int incoming = code;
    // Only the code about to be defined may be used before its definition.
    if (code > s.nextCode) return -1;
    if (code == s.nextCode) {
      if (!push(s, s.firstCode)) return -1;
      code = s.previousCode;
    }
    while (code >= s.clearCode) {
      if (!push(s, s.suffix[code]) || s.prefix[code] == code) return -1;
      code = s.prefix[code];
    }
    s.firstCode = s.suffix[code];
    if (!push(s, s.firstCode)) return -1;
    if (s.nextCode < kMaxCodes) {
      s.prefix[s.nextCode] = static_cast<uint16_t>(s.previousCode);
      s.suffix[s.nextCode] = static_cast<uint8_t>(s.firstCode);
      ++s.nextCode;
      if (s.nextCode >= s.codeLimit && s.codeLimit < kMaxCodes) {
        s.codeLimit *= 2;
        ++s.codeSize;
      }
    }
    s.previousCode = incoming;
    if (s.top > 0) return s.stack[--s.top];
  }
  return code;
}

// One extension after its label: the graphic control values are kept, every
// extension is passed over up to its terminator. -1 when the data ends inside.
int readGifExtension(int label, std::FILE* file, GifInfo& info) {
  if (label == 0xF9) {
    info.version = 89;
    uint8_t block[256];
    const int count = readSubBlock(file, block);
    if (count < 0) return -1;
    if (count == 0) return 0;  // the terminator came first: nothing more to pass over
    if (count >= 4) {
      const int packed = block[0];
      info.disposal = (packed >> 2) & 7;
      info.inputFlag = (packed >> 1) & 1;
      info.delay = decodeFixed16(block + 1);
      if (packed & 1) {
        const int t = block[3];
        info.transparentIndex = t;
        info.transparentColor[0] = info.palette[3 * t];
        info.transparentColor[1] = info.palette[3 * t + 2];
        info.transparentColor[2] = info.palette[3 * t + 1];
      }
    }
  }
  return skipSubBlocks(file) ? 0 : -1;
}

// Most pixels that `bytes` bytes of LZW data can give: every code is at least
// codeSize + 1 bits and no string is longer than the table.
int64_t mostPixelsFrom(int64_t bytes, int codeSize) {
  return (bytes * 8 / (codeSize + 1) + 1) * kMaxCodes;
}

// Decodes one image's data into pixels (already described by info).
int readGifImage(GifInfo& info, std::FILE* file, GrayImage& pixels) {
  int codeSize = std::fgetc(file);
  if (codeSize == EOF) return 0;
  if (codeSize > 8) codeSize = 8;
  auto state = std::make_unique<LzwState>();
  lzwReadByte(*state, file, true, codeSize);

  const int width = info.width;
  const int height = info.height;
  if (!imageSizeFits(width, height)) return 0;
  // A size the rest of the data cannot fill is refused before allocating.
  const int64_t left = remainingStreamBytes(file);
  if (left >= 0 && static_cast<int64_t>(width) * height > mostPixelsFrom(left, codeSize)) return 0;
  if (!pixels.allocate(width, height)) return 0;
  pixels.fill(0);
  uint8_t* out = pixels.data();

  int x = 0;
  int y = 0;
  int pass = 0;
  for (;;) {
    const int v = lzwReadByte(*state, file, false, codeSize);
    if (v < 0) return 1;
    out[static_cast<int64_t>(y) * width + x] = static_cast<uint8_t>(v);
    if (++x < width) continue;
    x = 0;
    if (!info.interlaced) {
      if (++y >= height) return 1;
      continue;
    }
    y += kPassStep[pass];
    // Passes whose first row lies below a short image are empty.
    while (y >= height) {
      if (++pass > 3) {
        lzwReadByte(*state, file, false, codeSize);
        return 1;
      }
      y = kPassStart[pass];
    }
  }
}

bool readColourTable(std::FILE* file, GifInfo& info, int entries) {
  return readBytes(file, info.palette, static_cast<size_t>(3 * entries));
}

}  // namespace

int readSubBlock(std::FILE* file, uint8_t* buffer) {
  const int count = std::fgetc(file);
  if (count == EOF) return -1;
  if (count == 0) return 0;
  return std::fread(buffer, 1, static_cast<size_t>(count), file) == static_cast<size_t>(count)
             ? count
             : -1;
}

int readGifSize(std::FILE* file, int& width, int& height) {
  width = height = 0;
  uint8_t head[6 + kScreenDescriptorSize];
  if (file == nullptr || !readBytes(file, head, 6) || std::memcmp(head, "GIF", 3) != 0) return 0;
  if (!readBytes(file, head + 6, kScreenDescriptorSize)) return 0;
  width = decodeFixed16(head + 6);
  height = decodeFixed16(head + 8);
  // The picture a read gives has the first image's size, which may exceed
  // the screen's: it is looked for past the colour table and extensions, as
  // the reader goes.
  const int packed = head[10];
  if ((packed & 0x80) != 0 && fseeko(file, 3 * (2 << (packed & 7)), SEEK_CUR) != 0) return 1;
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF || c == ';') return 1;
    if (c == '!') {
      if (std::fgetc(file) == EOF || !skipSubBlocks(file)) return 1;
      continue;
    }
    if (c != ',') continue;
    uint8_t descriptor[kImageDescriptorSize];
    if (!readBytes(file, descriptor, sizeof descriptor)) return 1;
    const int imageWidth = decodeFixed16(descriptor + 4);
    const int imageHeight = decodeFixed16(descriptor + 6);
    if (imageWidth > 0 && imageHeight > 0) {
      width = imageWidth;
      height = imageHeight;
    }
    return 1;
  }
}

int readGif(GifInfo& info, std::FILE* file, GrayImage& pixels) {
  uint8_t signature[6];
  if (!readBytes(file, signature, 6) || std::memcmp(signature, "GIF", 3) != 0) return 0;
  if (std::memcmp(signature + 3, "87a", 3) != 0 && std::memcmp(signature + 3, "89a", 3) != 0) {
    return 0;
  }
  info.version = signature[4] == '9' ? 89 : 87;

  uint8_t screen[kScreenDescriptorSize];
  if (!readBytes(file, screen, sizeof screen)) return 0;
  info.width = decodeFixed16(screen);
  info.height = decodeFixed16(screen + 2);
  const int packed = screen[4];
  info.paletteSize = 2 << (packed & 7);
  info.colorResolution = ((packed & 0x70) >> 3) + 1;
  info.background = screen[5];
  info.aspect = screen[6];
  if ((packed & 0x80) && !readColourTable(file, info, info.paletteSize)) return 0;

  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF || c == ';') return 0;
    if (c == '!') {
      const int label = std::fgetc(file);
      if (label == EOF || readGifExtension(label, file, info) < 0) return 0;
      continue;
    }
    if (c != ',') continue;

    uint8_t descriptor[kImageDescriptorSize];
    if (!readBytes(file, descriptor, sizeof descriptor)) return 0;
    info.width = decodeFixed16(descriptor + 4);
    info.height = decodeFixed16(descriptor + 6);
    const int imagePacked = descriptor[8];
    info.interlaced = (imagePacked & 0x40) ? 1 : 0;
    if (info.width == 0 || info.height == 0) return 0;
    if (imagePacked & 0x80) {
      info.paletteSize = 2 << (imagePacked & 7);
      if (!readColourTable(file, info, info.paletteSize)) return 0;
      // The transparent colour is the one of the table the image uses.
      if (info.transparentIndex >= 0) {
        const int t = info.transparentIndex;
        info.transparentColor[0] = info.palette[3 * t];
        info.transparentColor[1] = info.palette[3 * t + 2];
        info.transparentColor[2] = info.palette[3 * t + 1];
      }
    }
    return readGifImage(info, file, pixels);
  }
}

}  // namespace orlix
