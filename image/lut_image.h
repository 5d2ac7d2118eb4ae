// LutImage: a GrayImage whose samples are indices into its own ColorTable
// palette. Every grey operation works on the indices and keeps the palette;
// display and conversion go through the palette. newImage and newEmpty give
// plain GrayImage objects. Not thread-safe; one image belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "image/color_table.h"
#include "image/gray_image.h"

namespace orlix {

class ColorImage;

class LutImage : public GrayImage {
 public:
  // No samples; 256 cleared entries (index = position), none in use.
  LutImage();
  // The samples copied, the grey ramp as palette.
  explicit LutImage(const GrayImage& gray);
  // Samples not set; palette as for the empty form.
  LutImage(int width, int height);
  // Every sample the index fill, on the grey ramp (fill 255 shows white).
  LutImage(int width, int height, int fill);
  // Takes over a grey image's buffer and a palette (the grey image is left empty).
  LutImage(GrayImage&& indices, ColorTable&& palette);
  // Any image reduced to a palette of at most 256 colours: a palette image is
  // copied, a grey image keeps its levels on the grey ramp, a colour image
  // gets the distinct colours of its 16 x 16 shrink (paletteFromColours).
  explicit LutImage(const BaseImage& image);
  LutImage(const LutImage& other);
  // Takes over samples and palette; the source keeps neither. (Freedata
  // alone keeps the palette, so operations that rebuild the indices keep it.)
  LutImage(LutImage&& other) noexcept;
  ~LutImage() override;

  LutImage& operator=(const LutImage& other);
  LutImage& operator=(LutImage&& other) noexcept;

  ColorTable& palette() { return palette_; }
  const ColorTable& palette() const { return palette_; }
  void setPalette(ColorTable palette) { palette_ = std::move(palette); }

  std::unique_ptr<BaseImage> clone() const override;
  std::unique_ptr<BaseImage> detach() override;
  int kind() const override;
  const char* kindName() const override;
  // Palette colours; an index without a colour shows opaque black.
  int displayInto(uint32_t* argb) const override;
  std::unique_ptr<uint32_t[]> display(int& width, int& height) const override;

  // Grey expansion: a grey-ramp palette copies the indices; otherwise the
  // level when red = green = blue, else clampToByte(0.3 R + 0.6 G + 0.1 B);
  // indices without a colour give 0.
  GrayImage toGray() const;
  // Colour expansion: each index replaced by its colour, (0, 0, 0) without one.
  ColorImage toColor() const;
  // Sets every entry's pixels to the number of samples holding its position.
  void countPixels();

 protected:
  ColorTable palette_;
};

// --- Palette building ---
// Maps every pixel of a colour image to the table (anchor colour first, then an
// exact entry, then the anchor within distance 34, else the nearest entry with
// the last of equals winning); the new palette image takes the table over.
std::unique_ptr<LutImage> mapToPalette(const ColorImage& image, ColorTable table);
// ops/colour_space.cpp: fills the table with the image's distinct colours in
// order of first appearance and their pixel counts; limit is raised to 256
// when below 1, capped at 256, and on return holds the number recorded.
ColorTable& countColors(ColorTable& table, const ColorImage& image, int& limit);
// ops/colour_space.cpp: out becomes the palette image of a colour image (the
// colours of its 16 x 16 nearest-neighbour shrink, then mapToPalette).
void paletteFromColours(const ColorImage& image, LutImage& out);

}  // namespace orlix
