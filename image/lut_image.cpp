/*
 * Holds a picture as one byte per pixel that indexes a colour table, and converts it to and from
 * grey and colour. The samples live in the GrayImage base and the table in palette_, so copies,
 * moves and assignments must carry both or the indexes lose their meaning. Reading conversions
 * first flatten the palette into 256-entry arrays, which cover every byte value, then make one
 * pass over the pixels. Going the other way, mapToPalette fits a colour picture to a table that
 * the caller supplies.
 */
#include "image/lut_image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "image/color_image.h"

namespace orlix {

LutImage::LutImage() : palette_(ColorTable::cleared(256)) {}

LutImage::LutImage(const GrayImage& gray) : GrayImage(gray) {}

LutImage::LutImage(int width, int height)
    : GrayImage(width, height), palette_(ColorTable::cleared(256)) {}

LutImage::LutImage(int width, int height, int fill) : GrayImage(width, height, fill) {}

// Both parts are taken over as given, so the samples must already be indexes into this palette.
LutImage::LutImage(GrayImage&& indices, ColorTable&& palette)
    : GrayImage(std::move(indices)), palette_(std::move(palette)) {}

// Palette kinds are copied as they are, while other kinds need a palette made for them. If
// conversion to colour yields nothing, the picture stays empty with the cleared table.
LutImage::LutImage(const BaseImage& image) : palette_(ColorTable::cleared(256)) {
  const int kind = image.kind();
  if (kind == kKindLut || kind == kKindGif) {
    const auto& lut = static_cast<const LutImage&>(image);
    GrayImage::operator=(static_cast<const GrayImage&>(lut));
    palette_ = lut.palette_;
  } else if (kind == kKindGray || kind == kKindBitMap) {
    GrayImage::operator=(GrayImage(image));
    // Grey samples serve unchanged as indexes because the ramp gives each index its own grey
    // level.
    palette_.setGreyRamp();
  } else if (kind == kKindColor) {
    paletteFromColours(static_cast<const ColorImage&>(image), *this);
  } else if (std::unique_ptr<BaseImage> color = convertImage(kKindColor, image)) {
    if (color->kind() == kKindColor) paletteFromColours(static_cast<const ColorImage&>(*color), *this);
  }
}

LutImage::LutImage(const LutImage& other) : GrayImage(other), palette_(other.palette_) {}

// The base constructor moves only the GrayImage part, so other.palette_ is still intact when the
// next initialiser takes it.
LutImage::LutImage(LutImage&& other) noexcept
    : GrayImage(std::move(other)), palette_(std::move(other.palette_)) {
  other.palette_.clear();
}

LutImage::~LutImage() = default;

LutImage& LutImage::operator=(const LutImage& other) {
  if (&other != this) {
    assign(other);
    palette_ = other.palette_;
  }
  return *this;
}

LutImage& LutImage::operator=(LutImage&& other) noexcept {
  if (&other != this) {
    GrayImage::operator=(std::move(other));
    palette_ = std::move(other.palette_);
    other.palette_.clear();
  }
  return *this;
}

std::unique_ptr<BaseImage> LutImage::clone() const { return std::make_unique<LutImage>(*this); }

std::unique_ptr<BaseImage> LutImage::detach() {
  return std::make_unique<LutImage>(std::move(*this));
}

int LutImage::kind() const { return kKindLut; }
const char* LutImage::kindName() const { return "LUTIMAGE"; }

// The caller provides room for size() values. Returns the number written, or 0 when there is no
// target or no pixels.
int LutImage::displayInto(uint32_t* argb) const {
  if (argb == nullptr || !hasPixels() || constData() == nullptr) return 0;
  uint32_t colours[256];
  for (int v = 0; v < 256; ++v) colours[v] = palette_.argb(v);
  const uint8_t* src = constData();
  const int n = size();
  for (int i = 0; i < n; ++i) argb[i] = colours[src[i]];
  return n;
}

std::unique_ptr<uint32_t[]> LutImage::display(int& width, int& height) const {
  // Set before the pixel test, so the caller gets the dimensions even when the result is null.
  width = this->width();
  height = this->height();
  if (!hasPixels() || constData() == nullptr) return nullptr;
  std::unique_ptr<uint32_t[]> argb;
  try {
    argb = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(size()));
  } catch (const std::bad_alloc&) {
    throw ImageAllocError("new failed in LutImage::display\n");
  }
  displayInto(argb.get());
  return argb;
}

GrayImage LutImage::toGray() const {
  GrayImage gray(static_cast<const GrayImage&>(*this));
  // With a grey ramp the index already is the grey level, so the copied samples are the answer.
  if (palette_.origin() == ColorTable::kOriginGreyRamp || !gray.hasPixels()) return gray;
  uint8_t levels[256];
  for (int v = 0; v < 256; ++v) {
    levels[v] = 0;
    if (!palette_.isValid(v)) continue;
    const ColorEntry& e = palette_.entry(v);
    // Equal channels bypass the float weights, so a neutral entry keeps its exact level. Otherwise
    // red 200, green 100, blue 50 gives 60 + 60 + 5 = 125.
    levels[v] = (e.red == e.green && e.green == e.blue)
                    ? e.red
                    : clampToByte(0.3f * e.red + 0.6f * e.green + 0.1f * e.blue);
  }
  uint8_t* samples = gray.data();
  const int n = gray.size();
  for (int i = 0; i < n; ++i) samples[i] = levels[samples[i]];
  return gray;
}

ColorImage LutImage::toColor() const {
  if (!hasPixels() || constData() == nullptr) return ColorImage();
  ColorImage color(width(), height());
  if (!color.hasPixels()) return color;
  uint8_t red[256], green[256], blue[256];
  for (int v = 0; v < 256; ++v) {
    const bool valid = palette_.isValid(v);
    // Entries not marked valid come out black, matching the level 0 they get in toGray.
    red[v] = valid ? palette_.entry(v).red : 0;
    green[v] = valid ? palette_.entry(v).green : 0;
    blue[v] = valid ? palette_.entry(v).blue : 0;
  }
  const uint8_t* src = constData();
  uint8_t* p0 = color.plane(0).data();
  uint8_t* p1 = color.plane(1).data();
  uint8_t* p2 = color.plane(2).data();
  const int n = size();
  for (int i = 0; i < n; ++i) {
    p0[i] = red[src[i]];
    p1[i] = green[src[i]];
    p2[i] = blue[src[i]];
  }
  return color;
}

void LutImage::countPixels() {
  // Runs before the empty test, so counts from earlier pixels do not outlive them.
  palette_.clearPixels();
  if (!hasPixels() || constData() == nullptr) return;
  int64_t counts[256] = {};
  const uint8_t* src = constData();
  const int n = size();
  for (int i = 0; i < n; ++i) ++counts[src[i]];
  // The table may hold fewer than 256 entries; samples beyond its capacity are tallied but not
  // stored.
  const int entries = std::min(palette_.capacity(), 256);
  for (int v = 0; v < entries; ++v) palette_.entry(v).pixels = static_cast<int32_t>(counts[v]);
}

std::unique_ptr<LutImage> mapToPalette(const ColorImage& image, ColorTable table) {
  if (!image.hasPixels()) return std::make_unique<LutImage>(GrayImage(), std::move(table));
  GrayImage indices(image.width(), image.height());
  if (!indices.hasPixels()) return std::make_unique<LutImage>(GrayImage(), std::move(table));
  const uint8_t* p0 = image.plane(0).constData();
  const uint8_t* p1 = image.plane(1).constData();
  const uint8_t* p2 = image.plane(2).constData();
  uint8_t* out = indices.data();
  const int n = image.size();
  // Indexes are stored as bytes, so the table should have at most 256 entries in use.
  const int count = table.count();
  // The anchor is the last pixel that got its own lookup. Pixels that reuse its index do not move
  // it, so a slow gradient cannot drift step by step far from the colour actually matched. Results
  // therefore depend on scan order.
  bool haveAnchor = false;
  int anchorR = 0, anchorG = 0, anchorB = 0, anchorIndex = 0;
  for (int i = 0; i < n; ++i) {
    const int r = p0[i], g = p1[i], b = p2[i];
    if (haveAnchor && r == anchorR && g == anchorG && b == anchorB) {
      out[i] = static_cast<uint8_t>(anchorIndex);
      continue;
    }
    int index = table.findExact(r, g, b);
    if (index < 0) {
      // An exact entry takes precedence over this shortcut. Without one, a pixel at distance 34
      // from the anchor reuses its index, while 35 leads to the full search.
      if (haveAnchor &&
          ColorTable::distance(r, g, b, anchorR, anchorG, anchorB) <= 34) {
        out[i] = static_cast<uint8_t>(anchorIndex);
        continue;
      }
      // Nearest entry; the last of equal distances wins.
      index = 0;
      // Distances 50, 40, 40 for entries 0, 1, 2 end with index 2. An empty table leaves index 0.
      int best = -1;
      for (int k = 0; k < count; ++k) {
        const ColorEntry& e = table.entry(k);
        const int d = ColorTable::distance(r, g, b, e.red, e.green, e.blue);
        if (best < 0 || d <= best) {
          best = d;
          index = k;
          if (d == 0) break;
        }
      }
    }
    haveAnchor = true;
    anchorR = r;
    anchorG = g;
    anchorB = b;
    anchorIndex = index;
    out[i] = static_cast<uint8_t>(index);
  }
  return std::make_unique<LutImage>(std::move(indices), std::move(table));
}

}  // namespace orlix
