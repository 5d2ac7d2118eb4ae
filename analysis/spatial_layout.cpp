// computeLayoutVectors and the geometry of the eight layouts.
#include "analysis/spatial_layout.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace orlix {

int layoutPartCount(int layout) {
  static constexpr int kParts[kLayoutCount] = {1, 25, 5, 1, 1, 1, 2, 3};
  return layout >= 0 && layout < kLayoutCount ? kParts[layout] : 0;
}

// Pure integer geometry: on a 103 x 50 picture halfW is 51 and quarterW 25, so the centre covers
// columns 25 to 75.
LayoutPart layoutPart(int layout, int part, int width, int height) {
  const int W = width;
  const int H = height;
  const int halfW = W / 2, halfH = H / 2;
  const int quarterW = halfW / 2, quarterH = halfH / 2;
  const LayoutPart centre{quarterW, quarterH, halfW, halfH};
  const LayoutPart horizontalBand{0, quarterH, W, halfH};
  const LayoutPart verticalBand{quarterW, 0, halfW, H};
  switch (layout) {
    case kLayoutGlobal:
      return {0, 0, W, H};
    case kLayoutGrid: {
      // With 103 x 50 pixels the cells are 20 x 10, and part 7 (column 2, row 1) starts at x = 40,
      // y = 10. A side below 5 gives cells of zero size.
      const int cw = W / 5, ch = H / 5;
      return {(part % 5) * cw, (part / 5) * ch, cw, ch};
    }
    case kLayoutLayout:
      switch (part) {
        case 0:
          return centre;
        case 1:
          return {0, 0, halfW, halfH};
        case 2:
          return {halfW, 0, halfW, halfH};
        case 3:
          return {0, halfH, halfW, halfH};
        default:
          return {halfW, halfH, halfW, halfH};
      }
    case kLayoutCenter:
      return centre;
    case kLayoutHorizontalCenter:
      return horizontalBand;
    case kLayoutVerticalCenter:
      return verticalBand;
    case kLayoutCross:
      return part == 0 ? horizontalBand : verticalBand;
    case kLayoutHorizontalParts: {
      const int third = H / 3;
      return {0, part * third, W, third};
    }
    default:
      return {};
  }
}

namespace {

// One layout's parts computed and concatenated into result.
void computeLayout(const Image& image, Descriptor& descriptor, int layout, Vector& result,
                   int id, bool pictureHasSamples) {
  const int parts = layoutPartCount(layout);
  // Fixed before the first extract, so the spacing of the parts in the result holds even if an
  // extract changes the descriptor's length.
  const int dimension = std::max(descriptor.length, 0);
  // The whole picture needs no cutting or joining, so the result takes the descriptor as the
  // extract left it, including its length.
  if (layout == kLayoutGlobal) {
    descriptor.extract(image, id, kFitClip);
    result.assign(descriptor);
    result.id = id;
    return;
  }
  Vector joined(parts * dimension);
  joined.id = id;
  // The length is compared again because the copies below rely on the full buffer being there.
  if (pictureHasSamples && joined.length == parts * dimension) {
    const int W = image.width(), H = image.height();
    for (int p = 0; p < parts; ++p) {
      const LayoutPart r = layoutPart(layout, p, W, H);
      if (layout == kLayoutGrid) {
        // Grid cells are cut as they are (clipped), without a fit mode.
        Image cell(image, r.x, r.y, r.width, r.height);
        descriptor.extract(cell, id, kFitClip);
      } else {
        descriptor.extractRect(image, r.x, r.y, r.width, r.height, id, kFitClip);
      }
      // The smaller length keeps a longer vector from running into the next part's slot; a shorter
      // one leaves the rest of its slot at zero.
      const int n = std::min(descriptor.length, dimension);
      if (n > 0 && descriptor.values != nullptr) {
        // Part p starts at p x dimension: with dimension 4, part 7 fills values 28 to 31.
        std::memcpy(joined.values + static_cast<size_t>(p) * dimension, descriptor.values,
                    sizeof(float) * static_cast<size_t>(n));
      }
    }
  }
  result = std::move(joined);
}

}  // namespace

int computeLayoutVectors(const Image& image, Descriptor& descriptor, const int* flags,
                         Vector* results, int id) {
  if (flags == nullptr || results == nullptr) return 0;
  if (std::none_of(flags, flags + kLayoutCount, [](int f) { return f != 0; })) return 0;
  // Taken from the original picture, not the prepared one, so the parts are still extracted after
  // a preparation that ran out of memory.
  const bool pictureHasSamples = hasSamples(image);
  // SharedPreparation passes its own prepared picture with this switch at 0, and the picture is
  // then used as it stands.
  const bool prepare = descriptor.prepareOnExtract != 0;
  Image prepared;
  const Image* source = &image;
  if (prepare) {
    // Prepared once for every layout, so that thresholds and windows of the
    // preparation belong to the whole picture; the extracts inside do not
    // prepare again.
    descriptor.prepareOnExtract = 0;
    prepared = image;
    try {
      descriptor.prepareImage(prepared);
    } catch (const std::bad_alloc& error) {
      // Without a prepared picture every part gives the kind's empty values.
      reportAllocationFailure(error);
      prepared.reset();
    }
    source = &prepared;
  }
  for (int k = 0; k < kLayoutCount; ++k) {
    // Layouts whose flag is 0 keep their old result; both arrays are indexed by layout number, not
    // by the count of requested layouts.
    if (flags[k] != 0) computeLayout(*source, descriptor, k, results[k], id, pictureHasSamples);
  }
  if (prepare) descriptor.prepareOnExtract = 1;
  return 1;
}

}  // namespace orlix
