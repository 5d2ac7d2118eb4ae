// Descriptor: the region crops. A rectangle that is not wholly inside the
// picture is padded, refused, passed on or clipped as its fit mode says.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "analysis/descriptor.h"

namespace orlix {

// Negative sizes become 0 here, so the fit modes in cropBase work on a width and height of at
// least 0.
CropBox cropBox(const RegionShape& shape, int W, int H) {
  CropBox box;
  box.w = W;
  box.h = H;
  if (shape.type == ImageRegion::kRectangle) {
    box.x = shape.x;
    box.y = shape.y;
    box.w = shape.width;
    box.h = shape.height;
  }
  if (box.w < 1) box.w = 0;
  if (box.h < 1) box.h = 0;
  // The position is tested first, so W - x and H - y cannot overflow, as x + w could. With W 100,
  // x 90 and w 20 the test 20 <= 10 fails and the box is not inside.
  box.inside = box.x >= 0 && box.y >= 0 && box.w <= W - box.x && box.h <= H - box.y;
  return box;
}

bool Descriptor::enlargeForFit(const Image& image, int padX, int padY, int fitMode, Image& out) {
  const int64_t w = int64_t{image.width()} + 2 * int64_t{padX};
  const int64_t h = int64_t{image.height()} + 2 * int64_t{padY};
  if (w > INT_MAX || h > INT_MAX) return false;
  Image enlarged;
  if (fitMode == kFitPad) {
    // The border is blank: 0 in every plane.
    enlarged = Image(image.kind(), static_cast<int>(w), static_cast<int>(h));
    if (!hasSamples(enlarged)) return false;
    enlarged.fill(0);
    enlarged.paste(image, padX, padY, 1.0f);
  } else {
    enlarged = image;
    enlarged.padMirror(padX, padY);
  }
  // out is assigned only after the padded size proves exact, so a false return leaves it
  // untouched.
  if (enlarged.width() != w || enlarged.height() != h) return false;
  out = std::move(enlarged);
  return true;
}

void Descriptor::cropBase(Image& out, const Image& image, const RegionShape& shape) {
  if (!hasSamples(image)) {
    out.reset();
    return;
  }
  if (shape.type == ImageRegion::kWhole) {
    out = image;
    return;
  }
  const int W = image.width();
  const int H = image.height();
  const CropBox box = cropBox(shape, W, H);
  int64_t x = box.x, y = box.y, w = box.w, h = box.h;
  const bool inside = box.inside;
  Image enlarged;
  const Image* working = &image;
  switch (shape.fitMode) {
    case kFitPad:
    case kFitMirror:
      if (!inside) {
        const int64_t left = x < 0 ? -x : 0;
        const int64_t top = y < 0 ? -y : 0;
        const int64_t padX = std::max(left, w + x - left - W);
        const int64_t padY = std::max(top, h + y - top - H);
        if (padX > INT_MAX || padY > INT_MAX) {
          out.reset();
          return;
        }
        // The padding goes on both sides, so the rectangle shifts with the picture. With W 100, x
        // 90 and w 20, padX is 10: the picture becomes 120 wide and x becomes 100.
        x += padX;
        y += padY;
        if (padX > 0 || padY > 0) {
          if (!enlargeForFit(image, static_cast<int>(padX), static_cast<int>(padY),
                             shape.fitMode, enlarged)) {
            out.reset();
            return;
          }
          working = &enlarged;
        }
      }
      break;
    case kFitStrict:
      if (!inside) {
        out.reset();
        return;
      }
      break;
    case kFitAsIs:
      break;
    default:
      // Clips to the picture. A start beyond the far edge gives a negative size, such as W 100 and
      // x 120 giving a w of -20, which the clamp at the cut turns into 0.
      if (x < 1) x = 0;
      if (y < 1) y = 0;
      w = std::min(w, W - x);
      h = std::min(h, H - y);
      break;
  }
  // The size is taken from working, not from W and H, because padding may have replaced the source
  // with a larger picture.
  if (x <= 0 && y <= 0 && w >= working->width() && h >= working->height()) {
    out = *working;
    return;
  }
  // Held to int; the cut clips to the picture in any case.
  out = Image(*working, static_cast<int>(std::clamp<int64_t>(x, INT_MIN, INT_MAX)),
              static_cast<int>(std::clamp<int64_t>(y, INT_MIN, INT_MAX)),
              static_cast<int>(std::clamp<int64_t>(w, 0, INT_MAX)),
              static_cast<int>(std::clamp<int64_t>(h, 0, INT_MAX)));
}

void Descriptor::cropRegion(Image& out, const Image& image, const RegionShape& shape) const {
  cropBase(out, image, shape);
}

}  // namespace orlix
