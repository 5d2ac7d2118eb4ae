/*
 * Does the bounded text copying, name list ownership, preview drawing and icon page arithmetic
 * behind the parameter record. Fixed text fields are filled through copyField, with the status
 * text additionally guarded by one lock shared by all records. A new preview travels through
 * pushImage, which scrolls the older pictures on, and putImage, which fits the picture to the
 * slot, writes it under the pixel lock and then raises the dirty flag. A reader polls slotDirty
 * and fetches the pixels with copySlot under that same lock.
 */
#include "pipeline/orlix_parms.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "image/image.h"

namespace orlix {

namespace {

// The three tables are read with one index, so an entry changed here needs its partners checked:
// index 6 is 284 pixels in 4 columns and 5 rows, 20 icons a page.
constexpr int kIconSides[kSizeIndexCount] = {64, 96, 128, 160, 192, 256, 284, 320};
constexpr int kPageColumns[kSizeIndexCount] = {7, 6, 5, 4, 3, 3, 4, 2};
constexpr int kPageRows[kSizeIndexCount] = {8, 7, 7, 9, 9, 8, 5, 7};
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Status texts change a few times a second at most; one lock for every
// record keeps writers that only hold the text field (the folder walk) safe.
std::mutex& statusTextLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

bool copyField(char* field, int size, const char* text) {
  if (field == nullptr || size <= 0) return false;
  // Zeroing the whole field first supplies the terminator and leaves no tail of a longer earlier
  // text. A null text therefore gives an empty field and counts as success.
  std::memset(field, 0, static_cast<size_t>(size));
  if (text == nullptr) return true;
  const size_t length = std::strlen(text);
  // One byte stays reserved for the terminator: 800 characters into a 768-byte field keep 767, and
  // the result is false.
  const size_t kept = std::min(length, static_cast<size_t>(size - 1));
  std::memcpy(field, text, kept);
  return kept == length;
}

// ---- StageSelection ----

void StageSelection::clear() {
  texts_.clear();
  pointers_.clear();
  names = nullptr;
  count = 0;
}

void StageSelection::setNames(const std::vector<std::string>& texts) {
  clear();
  try {
    texts_.reserve(texts.size());
    pointers_.reserve(texts.size());
    for (const std::string& text : texts) {
      auto block = std::make_unique<char[]>(kParmTextSize);
      copyField(block.get(), kParmTextSize, text.c_str());
      // The raw pointer stays valid after the move below, because moving a unique_ptr does not
      // move its block.
      pointers_.push_back(block.get());
      texts_.push_back(std::move(block));
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory leaves an empty selection rather than a partial list; the caller gets
    // no error.
    clear();
    return;
  }
  count = static_cast<int32_t>(pointers_.size());
  names = pointers_.empty() ? nullptr : pointers_.data();
}

const char* StageSelection::name(int i) const {
  return names != nullptr && i >= 0 && i < count ? names[i] : nullptr;
}

// ---- Progress ----

Progress::~Progress() = default;

void Progress::setCurrent(int value) {
  // Relaxed order is enough because the counter stands alone and publishes no other data.
  if (currentItem != nullptr) currentItem->store(value, std::memory_order_relaxed);
}

void Progress::setTotal(int value) {
  if (totalItems != nullptr) totalItems->store(value, std::memory_order_relaxed);
}

bool Progress::cancelled() const {
  return cancelFlag != nullptr && cancelFlag->load(std::memory_order_relaxed) != 0;
}

// ---- ThumbnailsProgress ----

ThumbnailsProgress::~ThumbnailsProgress() { releaseOwned(); }

void ThumbnailsProgress::releaseOwned() {
  // Slots the caller supplied itself (ownsBuffers 0) are neither freed nor detached here.
  if (ownsBuffers == 0) return;
  slots = nullptr;
  count = 0;
  ownedSlots_.reset();
  ownedPixels_.reset();
  ownsBuffers = 0;
}

void ThumbnailsProgress::allocate() { allocate(kDefaultCount, kDefaultWidth, kDefaultHeight); }

void ThumbnailsProgress::allocate(int slotCount, int slotWidth, int slotHeight) {
  releaseOwned();
  // Also detaches a caller's own array, which releaseOwned leaves in place. Any early return below
  // thus leaves a ring without slots.
  slots = nullptr;
  count = 0;
  if (slotCount <= 0 || slotWidth <= 0 || slotHeight <= 0) return;
  const size_t pixels = static_cast<size_t>(slotWidth) * static_cast<size_t>(slotHeight);
  std::unique_ptr<PreviewSlot[]> newSlots(new (std::nothrow) PreviewSlot[static_cast<size_t>(slotCount)]);
  std::unique_ptr<uint32_t[]> newPixels(new (std::nothrow) uint32_t[pixels * static_cast<size_t>(slotCount)]);
  if (!newSlots || !newPixels) return;
  std::fill(newPixels.get(), newPixels.get() + pixels * static_cast<size_t>(slotCount), kOpaqueBlack);
  // All slots share one pixel block: with 160 x 120 slots each takes 19200 words, so slot 2 starts
  // at word 38400.
  for (int i = 0; i < slotCount; ++i) newSlots[i].rgba = newPixels.get() + pixels * static_cast<size_t>(i);
  ownedSlots_ = std::move(newSlots);
  ownedPixels_ = std::move(newPixels);
  slots = ownedSlots_.get();
  width = slotWidth;
  height = slotHeight;
  count = slotCount;
  ownsBuffers = 1;
}

uint32_t* ThumbnailsProgress::slotPixels(int i) const {
  return slots != nullptr && i >= 0 && i < count ? slots[i].rgba : nullptr;
}

int ThumbnailsProgress::slotDirty(int i) const {
  // Acquire pairs with the release stores of the flag, so a reader that sees 1 also sees the
  // pixels written before it.
  return slots != nullptr && i >= 0 && i < count ? slots[i].dirty.load(std::memory_order_acquire) : 0;
}

bool ThumbnailsProgress::copySlot(int i, uint32_t* out) const {
  if (out == nullptr || slots == nullptr || i < 0 || i >= count || slots[i].rgba == nullptr) return false;
  const size_t pixels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  std::lock_guard<std::mutex> guard(pixelLock_);
  std::memcpy(out, slots[i].rgba, pixels * sizeof(uint32_t));
  return true;
}

void ThumbnailsProgress::setSlotDirty(int i, int value) {
  if (slots != nullptr && i >= 0 && i < count) slots[i].dirty.store(value, std::memory_order_release);
}

void ThumbnailsProgress::setAllDirty(int value) {
  for (int i = 0; slots != nullptr && i < count; ++i) slots[i].dirty.store(value, std::memory_order_release);
}

int ThumbnailsProgress::scroll() {
  if (slots == nullptr || count <= 0) return 0;
  setAllDirty(0);
  const size_t pixels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  std::lock_guard<std::mutex> guard(pixelLock_);
  // Runs from the last slot down so that each picture is copied before it is overwritten: with 4
  // slots, 2 to 3, 1 to 2, 0 to 1. Counting up would spread slot 0 over the whole ring.
  for (int i = count - 1; i >= 1; --i) {
    if (slots[i].rgba != nullptr && slots[i - 1].rgba != nullptr) {
      std::memcpy(slots[i].rgba, slots[i - 1].rgba, pixels * sizeof(uint32_t));
    }
  }
  setAllDirty(1);
  return count - 1;
}

int ThumbnailsProgress::putImage(Image& image) {
  if (image.empty() || image.size() <= 0 || slots == nullptr || count <= 0 || slots[0].rgba == nullptr ||
      width <= 0 || height <= 0) {
    return 0;
  }
  image.scaleToSize(width);
  image.convert(kKindColor);
  // In a 160 x 120 slot, a square picture scaled to 160 x 160 loses 20 rows at the top and 20 at
  // the bottom.
  if (image.height() > height) image.crop(0, (image.height() - height) / 2, image.width(), height);
  if (image.size() <= 0) return 0;
  slots[0].dirty.store(0, std::memory_order_release);
  int written = 0;
  if (image.width() == width && image.height() == height) {
    std::lock_guard<std::mutex> guard(pixelLock_);
    written = image.displayInto(slots[0].rgba);
  } else {
    // Composed outside the lock so that readers wait only for the final write. An 80 x 120 picture
    // lands at x = 40 in a 160 x 120 slot.
    Image canvas(kKindColor, width, height, true);
    if (canvas.size() <= 0) return 0;
    canvas.paste(image, (width - image.width()) / 2, (height - image.height()) / 2, 1.0f);
    std::lock_guard<std::mutex> guard(pixelLock_);
    written = canvas.displayInto(slots[0].rgba);
  }
  if (written > 0) slots[0].dirty.store(1, std::memory_order_release);
  return written;
}

int ThumbnailsProgress::putImageConverted(const Image& image) {
  if (image.empty() || image.size() <= 0 || slots == nullptr || count <= 0) return 0;
  Image copy(image);
  return putImage(copy);
}

int ThumbnailsProgress::pushImage(Image& image) {
  // Scrolling comes first, so the old slot 0 survives in slot 1. If the drawing then fails, both
  // slots show that old picture.
  scroll();
  return putImage(image);
}

int ThumbnailsProgress::pushImageConverted(const Image& image) {
  scroll();
  return putImageConverted(image);
}

// ---- The record ----

int setStatusText(VOrlixParms& parms, const char* message) {
  if (parms.showStatus != 0 && message != nullptr) writeStatusField(parms.statusText, message);
  return 1;
}

void writeStatusField(char* field, const char* text) {
  // The field must hold kStatusTextSize bytes, since copyField zeroes that many.
  std::lock_guard<std::mutex> guard(statusTextLock());
  copyField(field, kStatusTextSize, text);
}

std::string readStatusText(const VOrlixParms& parms) {
  std::lock_guard<std::mutex> guard(statusTextLock());
  return std::string(parms.statusText, strnlen(parms.statusText, kStatusTextSize));
}

int clampSizeIndex(int index) { return std::clamp(index, 0, kSizeIndexCount - 1); }

int iconSideForIndex(int index) { return kIconSides[clampSizeIndex(index)]; }

IconPageLayout IconPageLayout::fromParms(VOrlixParms& parms) {
  // The index is clamped only for the layout; the option itself is not changed. The default 4
  // gives 192-pixel icons, 3 x 9 = 27 a page and a strip 1536 wide.
  const int index = clampSizeIndex(parms.options.iconSize);
  IconPageLayout layout;
  layout.iconSize = kIconSides[index];
  layout.columns = kPageColumns[index];
  layout.rows = kPageRows[index];
  layout.perPage = layout.columns * layout.rows;
  layout.stripWidth = 8 * layout.iconSize;
  // Only the address is kept, so the record must outlive the layout.
  layout.parms = &parms;
  return layout;
}

}  // namespace orlix
