// HMZ: the system's own multi-resolution format. One file holds a picture as
// a pyramid of JPEG tiles: the full-resolution level cut into the most tiles,
// each coarser level at half the size into a quarter as many, up to a single
// tile; a node table gives every tile's rectangle, offset and length, so a
// tile can be found without decoding the others. The reader assembles the
// picture from the finest level. No shared state: a pyramid, reader or
// writer object serves one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/formats/image_io.h"
#include "image/image.h"

namespace orlix {

// One tile of the pyramid: where its data lies in the file and which
// rectangle of the full-resolution picture it covers.
struct HmzNode {
  std::string name;    // "tile-<column>-<row>-<level>.jpg", in memory only
  int64_t offset = 0;  // stream position of the node's data block
  int64_t length = 0;  // bytes of the block: the 2-byte number and the JPEG
  int column = 0;
  int row = 0;
  int level = 0;   // 0 full resolution, levels - 1 the single coarsest tile
  int number = 0;  // 1 .. nodeCount, the position in the node table
  int x = 0;       // rectangle in full-resolution pixels
  int y = 0;
  int tileWidth = 0;
  int tileHeight = 0;
  int pixelWidth = 0;  // the tile picture's own size
  int pixelHeight = 0;
  float left = 0.0f;  // the rectangle as fractions of the picture
  float top = 0.0f;
  float fracWidth = 0.0f;
  float fracHeight = 0.0f;
  Image image;
};

class HmzPyramid {
 public:
  static constexpr int kMaxLevels = 8;
  static constexpr int kHeaderSize = 11;
  static constexpr int kNodeRecordSize = 19;
  // Largest side the 2-byte size fields hold.
  static constexpr int kMaxSide = 65535;

  // An empty pyramid, to be filled by readFrom.
  HmzPyramid() = default;
  // A pyramid of the given level count (1 to 8) over the picture, which it
  // takes over. Palette and other kinds are cut from their colour form.
  HmzPyramid(Image source, int levels);

  // The writer's level count: halve both sides while one is above 128, both
  // are above 8 and fewer than 8 levels are counted.
  static int levelsFor(int width, int height);
  // 1, 5, 21, ... : the sum of the powers of 4 below the level count.
  static int nodeCountFor(int levels);

  // Fills the nodes from the source: the coarsest tile first, the finest
  // level last. The last tile of every row and column takes the pixels left
  // over when the side does not divide evenly, so every pixel is covered.
  // False when the source is empty or its kind has no colour form.
  bool cut();
  // Header, node table and every tile as JPEG at the quality; the node table
  // is rewritten with the final offsets. 1, or 0 when the picture does not
  // fit the format or the stream refuses the bytes.
  int writeTo(std::FILE* file, int quality);
  // Header, node table and every tile; false for anything that does not fit
  // together (sizes, counts, rectangles, offsets, tile data).
  bool readFrom(std::FILE* file);
  // Header and node table only, checked as readFrom checks them; the tiles
  // are not decoded.
  bool readLayout(std::FILE* file);
  // The finest level pasted on a white canvas of the stored size, cropped to
  // width x height from the top left; empty for a non-positive side.
  Image assembleView(int width, int height) const;

  int levels() const { return levels_; }
  int nodeCount() const { return static_cast<int>(nodes_.size()); }
  int width() const { return width_; }
  int height() const { return height_; }
  int kind() const { return kind_; }
  const std::vector<HmzNode>& nodes() const { return nodes_; }

 private:
  std::vector<HmzNode> nodes_;
  int levels_ = 0;
  int spare_ = 0;
  int width_ = 0;
  int height_ = 0;
  int kind_ = 0;
  Image source_;
};

class HmzReader : public ImageReader {
 public:
  std::unique_ptr<BaseImage> read(std::FILE* file) override;
  // The first byte alone is tested.
  bool checkMagic(const uint8_t* bytes, int count) const override;
  // Header and node table; 1 with the size set, 0 when they do not fit.
  int readSize(std::FILE* file, int& width, int& height) override;
  const char* name() const override { return "HmzReader"; }
};

class HmzWriter : public ImageWriter {
 public:
  // Every tile at the JPEG quality; extra is not used. The stream must seek.
  int write(const BaseImage* image, std::FILE* file, int quality, int extra) override;
  const char* name() const override { return "HmzWriter"; }
};

}  // namespace orlix
