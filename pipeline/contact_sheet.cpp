// Contact sheets: the grid, the padding of short lists and the sheets of
// files and of icons.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "pipeline/overview_pictures.h"
#include "platform/msvc_random.h"

namespace orlix {

namespace {

// Sheets and cells of this size or less are not worth drawing.
constexpr int kSmallestSide = 8;
// Pictures this wide or high or less are not placed.
constexpr int kSmallestPicture = 5;

bool cancelled(const SharedCounter* cancel) { return cancel != nullptr && cancel->load() != 0; }

}  // namespace

ContactSheetGrid contactSheetGrid(int n, int width, int height) {
  ContactSheetGrid grid;
  int rows = 1;
  if (n > 1 && width > 0 && height > 0) {
    // Single precision, as stored layouts were computed; the product in 64
    // bits so that no count overflows it.
    const float ratio = static_cast<float>(static_cast<int64_t>(n) * height) / static_cast<float>(width);
    const float root = std::sqrt(ratio);
    rows = root >= static_cast<float>(n) ? n : static_cast<int>(root);
  } else if (n > 1 && width <= 0 && height > 0) {
    rows = n;  // an endless ratio: one column
  }
  if (rows < 1) rows = 1;
  if (n >= 1 && rows > n) rows = n;
  int columns = n / rows;
  if (columns < 1) columns = 1;
  grid.rows = rows;
  grid.columns = columns;
  grid.cellWidth = width / columns;
  grid.cellHeight = height / rows;
  return grid;
}

FileNameTable padFileList(const FileNameTable& list, int count) {
  const int n = list.length();
  if (n > count || n == 0) return list;
  FileNameTable padded;
  if (padded.resize(count, 0) != count) return list;
  for (int i = 0; i < n; ++i) padded.tupleAt(i)->assign(list.tupleAt(i));
  for (int i = n; i < count; ++i) padded.tupleAt(i)->assign(list.tupleAt(drawRandom() % n));
  return padded;
}

void makeContactSheet(const ContactSheetSpec& layout, Image& out, const FileNameTable& list, SharedCounter* percentDone,
                      const SharedCounter* cancel) {
  try {
    const int length = list.length();
    if (layout.width <= kSmallestSide || layout.height <= kSmallestSide || layout.count <= 0 || length == 0) {
      out = Image(kKindColor, 640, 480, true);
      return;
    }
    if (layout.pad != 0 && layout.count > length) {
      makeContactSheet(layout, out, padFileList(list, layout.count), percentDone, cancel);
      return;
    }
    const int n = std::min(layout.count, length);
    const ContactSheetGrid grid = contactSheetGrid(n, layout.width, layout.height);
    const int cw = grid.cellWidth;
    const int ch = grid.cellHeight;
    if (cw < kSmallestSide || ch < kSmallestSide) {
      out = Image(list.tupleAt(0)->path());
      return;
    }

    Image sheet(kKindColor, grid.columns * cw, grid.rows * ch, true);
    if (sheet.empty()) {
      out = Image();
      return;
    }
    int k = 0;
    for (int r = 0; r < grid.rows && k < n; ++r) {
      for (int c = 0; c < grid.columns && k < n; ++c) {
        bool filled = false;
        do {
          Image picture;
          if (picture.read(list.tupleAt(k)->path()) != 0 && picture.width() > kSmallestPicture &&
              picture.height() > kSmallestPicture && picture.toKind(kKindColor) != nullptr) {
            if (layout.circle != 0) picture.circleCrop(255);
            picture.resize(cw, ch);
            const int w = picture.width();
            const int h = picture.height();
            if (w > 0 && h > 0 && w <= cw && h <= ch) {
              if (layout.stretch != 0) picture.stretch();
              if (layout.frame != 0) picture.drawRect(0, 0, -1, -1, 255);
              sheet.paste(picture, c * cw, r * ch, 1.0f);
              filled = true;
            }
          }
          ++k;
          if (cancelled(cancel)) {
            out = Image();
            return;
          }
          if (percentDone != nullptr) percentDone->store(static_cast<int>(k * 100.0 / layout.count));
        } while (!filled && k < length);
      }
    }
    sheet.resize(layout.width, layout.height);
    out = std::move(sheet);
  } catch (const std::bad_alloc&) {
    out = Image();
  }
}

void makeIconContactSheet(const ContactSheetSpec& layout, const IconTable& icons, Image& out,
                          const SharedCounter* cancel, SharedCounter* percentDone) {
  try {
    const int n = std::max(0, std::min(layout.count, icons.length()));
    FileNameTable list;
    if (n > 0 && list.resize(n, 0) != n) {
      out = Image();
      return;
    }
    for (int i = 0; i < n; ++i) list.setEntry(i, i, icons.tupleAt(i)->secondPath);
    if (layout.shuffle != 0) list.shuffle(0, -1, 0);
    makeContactSheet(layout, out, list, percentDone, cancel);
  } catch (const std::bad_alloc&) {
    out = Image();
  }
}

}  // namespace orlix
