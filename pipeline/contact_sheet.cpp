// Contact sheets: the grid, the padding of short lists and the sheets of
// files and of icons.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/ops/resample_plan.h"
#include "pipeline/overview_pictures.h"
#include "platform/msvc_random.h"
#include "platform/parallel_for.h"
#include "platform/whole_file_reader.h"

namespace orlix {

namespace {

// Sheets and cells of this size or less are not worth drawing.
constexpr int kSmallestSide = 8;
// Pictures this wide or high or less are not placed.
constexpr int kSmallestPicture = 5;

bool cancelled(const SharedCounter* cancel) { return cancel != nullptr && cancel->load() != 0; }

// picture.resize(width, height) with the three planes of a colour picture
// resized on up to `threads` threads: a colour resize is one plane after
// the other, each on its own samples, so the result is the same. Throws
// std::bad_alloc when a plane ran out of memory.
void resizeOnThreads(Image& picture, int width, int height, int threads) {
  auto* color = dynamic_cast<ColorImage*>(picture.implementation());
  if (threads <= 1 || color == nullptr || (width == picture.width() && height == picture.height())) {
    picture.resize(width, height);
    return;
  }
  std::atomic<bool> outOfMemory{false};
  parallelFor(3, std::min(threads, 3), [&](int k) {
    try {
      color->plane(k).resize(width, height);
    } catch (const std::bad_alloc&) {
      outOfMemory.store(true);
    }
  });
  if (outOfMemory.load()) throw std::bad_alloc();
}

// Samples x .. x + width - 1 of rows y .. y + height - 1 of every plane made
// white.
void whiten(ColorImage& sheet, int x, int y, int width, int height) {
  for (int k = 0; k < 3; ++k) {
    GrayImage& plane = sheet.plane(k);
    for (int row = y; row < y + height; ++row) std::memset(plane.pixel(x, row), 255, static_cast<size_t>(width));
  }
}

// One cell's picture as the sheet shows it, from the picture just read;
// false when it does not serve (too small, or larger than the cell after the
// resize).
// The resize may use `threads` threads.
bool fitCell(Image& picture, const ContactSheetSpec& layout, int cw, int ch, int threads) {
  if (picture.width() <= kSmallestPicture || picture.height() <= kSmallestPicture ||
      picture.toKind(kKindColor) == nullptr) {
    return false;
  }
  if (layout.circle != 0) picture.circleCrop(255);
  resizeOnThreads(picture, cw, ch, threads);
  const int w = picture.width();
  const int h = picture.height();
  if (w <= 0 || h <= 0 || w > cw || h > ch) return false;
  if (layout.stretch != 0) picture.stretch();
  if (layout.frame != 0) picture.drawRect(0, 0, -1, -1, 255);
  return true;
}

// Pictures made before from the bytes of a file, for the sheets that
// follow: an entry serves only a file of the very same bytes, so a file
// changed in between is read afresh. Shared by every thread.
class PictureCache {
 public:
  // At most mostBytes in all, none of an entry above mostEntryBytes.
  PictureCache(size_t mostBytes, size_t mostEntryBytes) : mostBytes_(mostBytes), mostEntryBytes_(mostEntryBytes) {}

  std::shared_ptr<const Image> find(const std::string& key, const unsigned char* bytes, size_t size) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.bytes.size() != size ||
        (size > 0 && std::memcmp(it->second.bytes.data(), bytes, size) != 0)) {
      return nullptr;
    }
    return it->second.picture;
  }

  void clear() {
    const std::lock_guard<std::mutex> hold(mutex_);
    entries_.clear();
    held_ = 0;
  }

  // Three floats a pixel at most: a bound on what an entry holds.
  static size_t costOf(const std::string& key, size_t size, const Image& picture) {
    return key.size() + size + static_cast<size_t>(picture.width()) * picture.height() * 12;
  }
  // Whether keep would keep an entry of that cost.
  bool takes(size_t cost) const { return cost <= mostEntryBytes_; }

  void keep(const std::string& key, const unsigned char* bytes, size_t size, std::shared_ptr<const Image> picture) {
    const size_t cost = costOf(key, size, *picture);
    if (!takes(cost)) return;
    const std::lock_guard<std::mutex> hold(mutex_);
    if (held_ + cost > mostBytes_) {
      entries_.clear();
      held_ = 0;
    }
    Entry& entry = entries_[key];
    if (entry.picture) held_ -= entry.cost;
    entry.bytes.assign(bytes, bytes + size);
    entry.picture = std::move(picture);
    entry.cost = cost;
    held_ += cost;
  }

 private:
  struct Entry {
    std::vector<unsigned char> bytes;
    std::shared_ptr<const Image> picture;
    size_t cost = 0;
  };
  const size_t mostBytes_;
  const size_t mostEntryBytes_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  size_t held_ = 0;
};

// Cells made before: a catalog's icons appear on the sheets of many labels
// in cells of one size.
PictureCache& cellCache() {
  static PictureCache cache(size_t{16} << 20, size_t{1} << 20);
  return cache;
}

// Pictures as read, before they are fitted: a label sheet (320 x 240)
// appears on its kind's sheet and on the overall sheet in cells of two
// sizes, an icon on label sheets of several layouts, a kind's sheet (640 x
// 480) on the overall sheet once, when it was read just after it was
// written (preparePictureRead).
PictureCache& readCache() {
  static PictureCache cache(size_t{96} << 20, size_t{4} << 20);
  return cache;
}

}  // namespace

void releaseContactSheetCells() {
  cellCache().clear();
  readCache().clear();
}

namespace {

// The picture the file's bytes hold, from the cache when these bytes were
// decoded before; null when they do not decode. Kept as decoded: the cells
// are made from it without changing it.
std::shared_ptr<const Image> readPicture(const std::string& path, const WholeFileReader& file) {
  if (std::shared_ptr<const Image> read = readCache().find(path, file.data(), file.size())) return read;
  auto picture = std::make_shared<Image>();
  // Decoded from the bytes compared above, as a read of the file decodes.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(
      fmemopen(const_cast<unsigned char*>(file.data()), file.size(), "rb"), &std::fclose);
  if (!stream || picture->readStream(stream.get()) == 0) return nullptr;
  std::shared_ptr<const Image> read = std::move(picture);
  readCache().keep(path, file.data(), file.size(), read);
  return read;
}

// Image::circleCrop of a copy of the colour picture, without the copy: the
// centred square's disc (dx * dx + dy * dy < r * r around the square's middle,
// r half its side) on `background`, each row written once.
Image discOf(const ColorImage& source, int background) {
  const int width = source.width();
  const int height = source.height();
  const int side = std::min(width, height);
  const int x0 = (width - side) / 2;
  const int y0 = (height - side) / 2;
  const int64_t c = side / 2;
  const int64_t radius = side / 2;
  const uint8_t fill = static_cast<uint8_t>(background & 0xFF);
  GrayImage planes[3];
  for (int k = 0; k < 3; ++k) {
    GrayImage plane(side, side);
    if (plane.constData() == nullptr) throw std::bad_alloc();
    const GrayImage& from = source.plane(k);
    for (int i = 0; i < side; ++i) {
      uint8_t* row = plane.pixel(0, i);
      const int64_t dy = i - c;
      const int64_t room = radius * radius - dy * dy;
      int64_t first = 0;
      int64_t last = -1;
      if (room > 0) {
        // The row's part of the disc is one run of columns around the middle.
        int64_t half = static_cast<int64_t>(std::sqrt(static_cast<double>(room)));
        while (half * half >= room) --half;
        while ((half + 1) * (half + 1) < room) ++half;
        first = std::max<int64_t>(0, c - half);
        last = std::min<int64_t>(side - 1, c + half);
      }
      if (first > last) {
        std::memset(row, fill, static_cast<size_t>(side));
        continue;
      }
      std::memset(row, fill, static_cast<size_t>(first));
      std::memcpy(row + first, from.constPixel(x0 + static_cast<int>(first), y0 + i),
                  static_cast<size_t>(last - first + 1));
      std::memset(row + last + 1, fill, static_cast<size_t>(side - 1 - last));
    }
    planes[k] = std::move(plane);
  }
  return Image(std::make_unique<ColorImage>(std::move(planes[0]), std::move(planes[1]), std::move(planes[2])));
}

// The three planes of source resized into a new picture of width x height,
// on up to `threads` threads, source unchanged: what a copy and its resize
// give.
Image resizedCopy(const ColorImage& source, int width, int height, int threads) {
  GrayImage planes[3];
  std::atomic<bool> outOfMemory{false};
  auto one = [&](int k) {
    try {
      const GrayImage* from = &source.plane(k);
      GrayImage* to = &planes[k];
      resizeAlike(&from, &to, 1, width, height);
    } catch (const std::bad_alloc&) {
      outOfMemory.store(true);
    }
  };
  if (threads > 1) {
    parallelFor(3, std::min(threads, 3), one);
  } else {
    const GrayImage* from[3] = {&source.plane(0), &source.plane(1), &source.plane(2)};
    GrayImage* to[3] = {&planes[0], &planes[1], &planes[2]};
    resizeAlike(from, to, 3, width, height);
  }
  if (outOfMemory.load()) throw std::bad_alloc();
  return Image(std::make_unique<ColorImage>(std::move(planes[0]), std::move(planes[1]), std::move(planes[2])));
}

// fitCell of a copy of the picture as read. A colour picture is fitted
// without the copy: its disc, or its planes resized, made anew from it.
std::shared_ptr<const Image> fittedCell(const Image& read, const ContactSheetSpec& layout, int cw, int ch,
                                        int threads) {
  const auto* color = dynamic_cast<const ColorImage*>(read.implementation());
  const bool resized = read.width() != cw || read.height() != ch;
  if (color == nullptr || read.kind() != kKindColor || read.width() <= kSmallestPicture ||
      read.height() <= kSmallestPicture || (layout.circle == 0 && !resized)) {
    auto picture = std::make_shared<Image>(read);
    if (!fitCell(*picture, layout, cw, ch, threads)) return nullptr;
    return picture;
  }
  auto picture = std::make_shared<Image>();
  if (layout.circle != 0) {
    *picture = discOf(*color, 255);
    resizeOnThreads(*picture, cw, ch, threads);
  } else {
    *picture = resizedCopy(*color, cw, ch, threads);
  }
  const int w = picture->width();
  const int h = picture->height();
  if (w <= 0 || h <= 0 || w > cw || h > ch) return nullptr;
  if (layout.stretch != 0) picture->stretch();
  if (layout.frame != 0) picture->drawRect(0, 0, -1, -1, 255);
  return picture;
}

// The cell of the picture at path, from the cache when its bytes were seen
// before in a cell of this size and layout; null when it does not serve. The
// fitting may use `threads` threads.
std::shared_ptr<const Image> cellPicture(const char* path, const ContactSheetSpec& layout, int cw, int ch,
                                         int threads) {
  WholeFileReader file;
  if (path == nullptr || !file.read(path) || file.size() == 0) return nullptr;
  const std::string key = std::string(path) + '\n' + std::to_string(cw) + 'x' + std::to_string(ch) + ' ' +
                          std::to_string(layout.circle) + std::to_string(layout.stretch) +
                          std::to_string(layout.frame);
  if (std::shared_ptr<const Image> kept = cellCache().find(key, file.data(), file.size())) return kept;
  const std::shared_ptr<const Image> read = readPicture(path, file);
  if (!read) return nullptr;
  std::shared_ptr<const Image> picture = fittedCell(*read, layout, cw, ch, threads);
  if (!picture) return nullptr;
  cellCache().keep(key, file.data(), file.size(), picture);
  return picture;
}

}  // namespace

void preparePictureRead(const char* path) {
  WholeFileReader file;
  if (path == nullptr || !file.read(path) || file.size() == 0) return;
  try {
    (void)readPicture(path, file);
  } catch (const std::bad_alloc&) {
    // read again when a sheet shows it
  }
}

namespace {

// The list's cell pictures, made ahead on several threads a batch at a time;
// the sheet takes them in list order, as if each were made when its turn came.
class CellPictures {
 public:
  CellPictures(const FileNameTable& list, const ContactSheetSpec& layout, int cw, int ch, int threads,
               const SharedCounter* cancel)
      : list_(list), layout_(layout), cw_(cw), ch_(ch), threads_(threads), cancel_(cancel),
        pictures_(static_cast<size_t>(list.length())) {}

  // Entry k's picture, or null when it does not serve; entries from k up to
  // k + wanted (at least `threads` of them) are made together when k is new.
  // Throws std::bad_alloc when one of them ran out of memory.
  const Image* at(int k, int wanted) {
    if (k >= made_) {
      const int end = std::min(list_.length(), k + std::max({wanted, threads_, 1}));
      const int from = made_;
      std::atomic<bool> outOfMemory{false};
      // Fewer pictures than threads: the threads left over share their resizes.
      const int inner = std::max(1, threads_ / std::max(1, end - from));
      parallelFor(end - from, threads_, [&](int i) {
        const size_t at = static_cast<size_t>(from + i);
        if (cancelled(cancel_)) return;  // the sheet is given up after this try anyway
        try {
          pictures_[at] = cellPicture(list_.tupleAt(from + i)->path(), layout_, cw_, ch_, inner);
        } catch (const std::bad_alloc&) {
          outOfMemory.store(true);
        }
      });
      made_ = end;
      if (outOfMemory.load()) throw std::bad_alloc();
    }
    return pictures_[static_cast<size_t>(k)].get();
  }

  // Lets go of entry k's picture once it is pasted.
  void release(int k) { pictures_[static_cast<size_t>(k)].reset(); }

 private:
  const FileNameTable& list_;
  const ContactSheetSpec& layout_;
  const int cw_;
  const int ch_;
  const int threads_;
  const SharedCounter* cancel_;
  std::vector<std::shared_ptr<const Image>> pictures_;
  int made_ = 0;
};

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
                      const SharedCounter* cancel, int threads) {
  try {
    const int length = list.length();
    if (layout.width <= kSmallestSide || layout.height <= kSmallestSide || layout.count <= 0 || length == 0) {
      out = Image(kKindColor, 640, 480, true);
      return;
    }
    if (layout.pad != 0 && layout.count > length) {
      // Padded here, on the calling thread: the draws keep their order.
      makeContactSheet(layout, out, padFileList(list, layout.count), percentDone, cancel, threads);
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

    // Left unset: the pictures cover their cells, and the cells left over
    // are made white at the end.
    Image sheet(kKindColor, grid.columns * cw, grid.rows * ch, false);
    auto* canvas = dynamic_cast<ColorImage*>(sheet.implementation());
    if (sheet.empty() || canvas == nullptr) {
      out = Image();
      return;
    }
    int filledCells = 0;
    CellPictures pictures(list, layout, cw, ch, threads, cancel);
    const int cells = grid.rows * grid.columns;
    int k = 0;
    for (int cell = 0; cell < cells && k < n; ++cell) {
      const int r = cell / grid.columns;
      const int c = cell % grid.columns;
      bool filled = false;
      do {
        // Every cell left wants one picture, while tries stay below n.
        const Image* picture = pictures.at(k, std::min(cells - cell, n - k));
        if (picture != nullptr) {
          if (picture->kind() != kKindColor || picture->width() < cw || picture->height() < ch) whiten(*canvas, c * cw, r * ch, cw, ch);
          sheet.paste(*picture, c * cw, r * ch, 1.0f);
          ++filledCells;
          pictures.release(k);
          filled = true;
        }
        ++k;
        if (cancelled(cancel)) {
          out = Image();
          return;
        }
        if (percentDone != nullptr) percentDone->store(static_cast<int>(k * 100.0 / layout.count));
      } while (!filled && k < length);
    }
    // The cells are filled in turn: those after the last picture stay white.
    for (int cell = filledCells; cell < cells; ++cell) {
      whiten(*canvas, (cell % grid.columns) * cw, (cell / grid.columns) * ch, cw, ch);
    }
    resizeOnThreads(sheet, layout.width, layout.height, threads);
    out = std::move(sheet);
  } catch (const std::bad_alloc&) {
    out = Image();
  }
}

void makeIconContactSheet(const ContactSheetSpec& layout, const IconTable& icons, Image& out,
                          const SharedCounter* cancel, SharedCounter* percentDone, int threads) {
  try {
    const int n = std::max(0, std::min(layout.count, icons.length()));
    FileNameTable list;
    if (n > 0 && list.resize(n, 0) != n) {
      out = Image();
      return;
    }
    for (int i = 0; i < n; ++i) list.setEntry(i, i, icons.tupleAt(i)->secondPath);
    if (layout.shuffle != 0) list.shuffle(0, -1, 0);
    makeContactSheet(layout, out, list, percentDone, cancel, threads);
  } catch (const std::bad_alloc&) {
    out = Image();
  }
}

}  // namespace orlix
