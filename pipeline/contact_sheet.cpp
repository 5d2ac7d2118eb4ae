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
// sizes, an icon on label sheets of several layouts. A kind's sheet
// (640 x 480) is read once, by the overall sheet: too large to be kept.
PictureCache& readCache() {
  static PictureCache cache(size_t{96} << 20, size_t{3} << 20);
  return cache;
}

}  // namespace

void releaseContactSheetCells() {
  cellCache().clear();
  readCache().clear();
}

namespace {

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
  auto picture = std::make_shared<Image>();
  if (std::shared_ptr<const Image> read = readCache().find(path, file.data(), file.size())) {
    *picture = *read;
  } else {
    // Decoded from the bytes compared above, as a read of the file decodes.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(
        fmemopen(const_cast<unsigned char*>(file.data()), file.size(), "rb"), &std::fclose);
    if (!stream || picture->readStream(stream.get()) == 0) return nullptr;
    const std::string name = path;
    if (readCache().takes(PictureCache::costOf(name, file.size(), *picture))) {
      readCache().keep(name, file.data(), file.size(), std::make_shared<const Image>(*picture));
    }
  }
  if (!fitCell(*picture, layout, cw, ch, threads)) return nullptr;
  cellCache().keep(key, file.data(), file.size(), picture);
  return picture;
}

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

    Image sheet(kKindColor, grid.columns * cw, grid.rows * ch, true);
    if (sheet.empty()) {
      out = Image();
      return;
    }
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
          sheet.paste(*picture, c * cw, r * ch, 1.0f);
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
