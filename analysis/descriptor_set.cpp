// The slots of a descriptor set, the master descriptor file, the feature
// list and the per-picture driver over the store.
#include "analysis/descriptor_set.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include "analysis/descriptor.h"
#include "image/base_image.h"
#include "image/color_image.h"
#include "image/ops/resample_plan.h"
#include "image/ops/scaled_axis_plan.h"
#include "platform/byte_coding.h"
#include "tables/file_utils.h"

namespace orlix {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool readExactly(std::FILE* file, unsigned char* data, size_t n) { return std::fread(data, 1, n, file) == n; }

}  // namespace

namespace {

// The feature picture's size for a full-size picture of width x height, as
// prepareFeatureImage gives it.
void featureSizeOf(int width, int height, int& outWidth, int& outHeight) {
  // Gives the size only and touches no picture, so a picture decoded smaller can be measured by
  // its full size.
  outWidth = width;
  outHeight = height;
  if (width <= kFeatureImageMaxSide && height <= kFeatureImageMaxSide) return;
  // The shorter side after the longer one becomes 320, rounded down and multiplied in 64 bits. 640
  // x 480 gives 240 and goes on to scaledSize; 1000 x 3 gives 0 and takes the branch that returns
  // 320 x 1.
  const int64_t across = static_cast<int64_t>(std::min(width, height)) * kFeatureImageMaxSide / std::max(width, height);
  if (across < 1) {
    outWidth = width > height ? kFeatureImageMaxSide : 1;
    outHeight = width > height ? 1 : kFeatureImageMaxSide;
    return;
  }
  scaledSize(width, height, kFeatureImageMaxSide, outWidth, outHeight);
}

// prepareFeatureImage of a picture decoded smaller than its full size: the
// border found on it, the size and the shrink's windows from the full one.
void prepareScaledFeatureImage(Image& image, FullSize full) {
  if (image.empty()) return;
  const int width = image.width();
  const int height = image.height();
  int x = 0, y = 0, w = 0, h = 0;
  image.cropDarkBorder(x, y, w, h);
  int fullWidth = full.width;
  int fullHeight = full.height;
  if (image.width() != width || image.height() != height) {
    // Scales the cut width back to full size, with half the divisor added to round to nearest. A
    // picture decoded 400 wide for a full 1600 and cut to 380 gives (380 * 1600 + 200) / 400 =
    // 1520.
    fullWidth = std::max(1, static_cast<int>((static_cast<int64_t>(image.width()) * full.width + width / 2) / width));
    fullHeight =
        std::max(1, static_cast<int>((static_cast<int64_t>(image.height()) * full.height + height / 2) / height));
  }
  if (image.kind() != kKindColor) image.toKind(kKindColor);
  int toWidth = 0, toHeight = 0;
  featureSizeOf(fullWidth, fullHeight, toWidth, toHeight);
  // The target comes from the full size, so the decoded picture may already have it and then needs
  // no resampling.
  if (toWidth == image.width() && toHeight == image.height()) return;
  // When resizeAsFullSize returns false, an ordinary resize still brings the picture to the same
  // target size.
  if (!resizeAsFullSize(image, fullWidth, fullHeight, toWidth, toHeight)) image.resize(toWidth, toHeight);
}

}  // namespace

void prepareFeatureImage(Image& image) {
  if (image.empty()) return;
  // The border goes first because the target size is worked out from what remains after the cut.
  image.autoCropDarkBorder();
  if (image.kind() != kKindColor) image.toKind(kKindColor);
  const int width = image.width();
  const int height = image.height();
  int toWidth = 0, toHeight = 0;
  featureSizeOf(width, height, toWidth, toHeight);
  if (toWidth == width && toHeight == height) return;
  // A strip so thin that scaling would leave no pixel across keeps one.
  if (toWidth == 1 || toHeight == 1) {
    image.resize(toWidth, toHeight);
    return;
  }
  image.shrinkToSize(kFeatureImageMaxSide);
}

// Takes one of three ways: a copy prepared by its full size, a direct shrink from the source's
// planes, or a plain copy given to prepareFeatureImage. A full size equal to the source's own
// counts as none.
void prepareFeatureImageFrom(const Image& source, Image& out, FullSize full) {
  if (full.width > 0 && full.height > 0 && (full.width != source.width() || full.height != source.height())) {
    out = source;
    prepareScaledFeatureImage(out, full);
    return;
  }
  const BaseImage* picture = source.implementation();
  const int width = source.width();
  const int height = source.height();
  // The direct shrink needs a colour picture with samples, a side over 320 and a shorter side that
  // keeps at least one pixel. Everything else takes the plain way at the end.
  if (picture != nullptr && source.kind() == kKindColor && hasSamples(source) &&
      (width > kFeatureImageMaxSide || height > kFeatureImageMaxSide) &&
      static_cast<int64_t>(std::min(width, height)) * kFeatureImageMaxSide / std::max(width, height) >= 1) {
    // The cast relies on the kind test above: kKindColor must mean that the implementation is a
    // ColorImage.
    const auto& rgb = static_cast<const ColorImage&>(*picture);
    // The three planes are resized together, so each must have pixels and the picture's own size.
    bool alike = true;
    for (int k = 0; k < 3; ++k) {
      const GrayImage& plane = rgb.plane(k);
      alike = alike && plane.hasPixels() && plane.width() == width && plane.height() == height;
    }
    int x = 0, y = 0, w = 0, h = 0;
    // The source is const and is only measured here. If there is a border to cut, the plain way
    // cuts it from the copy.
    if (alike) source.findDarkBorder(x, y, w, h);
    // No border to cut: the shrink of ColorImage::scaleToSize from the
    // source's planes.
    if (alike && !(w > 1 && h > 1 && (x != 0 || y != 0 || w != width || h != height))) {
      int toWidth = 0, toHeight = 0;
      scaledSize(width, height, kFeatureImageMaxSide, toWidth, toHeight);
      if (toWidth >= 1 && toHeight >= 1) {
        try {
          // The planes are built in a separate object and handed over when complete, so a failed
          // allocation leaves nothing half made in out.
          auto shrunk = std::make_unique<ColorImage>();
          const GrayImage* from[3] = {&rgb.plane(0), &rgb.plane(1), &rgb.plane(2)};
          GrayImage* to[3] = {&shrunk->plane(0), &shrunk->plane(1), &shrunk->plane(2)};
          resizeAlike(from, to, 3, toWidth, toHeight);
          out.setImplementation(std::move(shrunk));
          return;
        } catch (const std::bad_alloc& error) {
          // The plain way below meets the same shortage in its own way.
          reportAllocationFailure(error);
        }
      }
    }
  }
  out = source;
  prepareFeatureImage(out);
}

DescriptorSet::DescriptorSet() { initKeys(); }

void DescriptorSet::initKeys() {
  // The keys are the same in every set: their names are formatted once.
  static const std::array<FeatureKey, kDescriptorSlotCount> keys = [] {
    std::array<FeatureKey, kDescriptorSlotCount> made;
    for (int kind = 0; kind < kDescriptorKindCount; ++kind) {
      for (int layout = 0; layout < kSpatialLayoutCount; ++layout) {
        // The index must agree with slotKind and slotLayout: kind 2 with layout 3 is slot 19, and
        // 19 / 8 and 19 % 8 give them back.
        made[static_cast<size_t>(kind * kSpatialLayoutCount + layout)] =
            FeatureKey(kind, layout, kDescriptorKindGroups[kind]);
      }
    }
    return made;
  }();
  for (int i = 0; i < kDescriptorSlotCount; ++i) {
    slots_[i].key = keys[static_cast<size_t>(i)];
    // Only the key and the enabled flag are set again; a slot's vector and present flag stay as
    // they were.
    slots_[i].enabled = 0;
  }
}

void DescriptorSet::setCache(const DescriptorCache& other) { cache = other; }

// The kept descriptors and the results of the last extract are not copied. Each set makes its own
// descriptors, so copies used by different threads do not share those objects.
void DescriptorSet::copyFrom(const DescriptorSet& other) {
  if (&other == this) return;
  cache = other.cache;
  tableMode = other.tableMode;
  workingImage = other.workingImage;
  imageId = other.imageId;
  sourceWidth = other.sourceWidth;
  sourceHeight = other.sourceHeight;
  featureWidth = other.featureWidth;
  featureHeight = other.featureHeight;
  for (int i = 0; i < kDescriptorSlotCount; ++i) {
    slots_[i].vector = other.slots_[i].vector;
    slots_[i].key = other.slots_[i].key;
    slots_[i].enabled = other.slots_[i].enabled;
    slots_[i].present = other.slots_[i].present;
  }
}

// Counts every match, including a slot that was enabled already, whereas mergeEnabled counts only
// the slots it changes.
int DescriptorSet::enableByName(const char* name) {
  if (name == nullptr) return 0;
  int n = 0;
  for (DescriptorSlot& s : slots_) {
    if (std::strcmp(s.key.name, name) == 0) {
      s.enabled = 1;
      ++n;
    }
  }
  return n;
}

int DescriptorSet::mergeEnabled(const DescriptorSet& other) {
  int added = 0;
  for (int i = 0; i < kDescriptorSlotCount; ++i) {
    if (other.slots_[i].enabled != 0 && slots_[i].enabled == 0) {
      slots_[i].enabled = 1;
      ++added;
    }
  }
  return added;
}

// Drops the flags but keeps the vectors, whose storage readMaster can then fill again.
void DescriptorSet::clearPresent() {
  for (DescriptorSlot& s : slots_) s.present = 0;
}

// Looks at enabled slots only, so a set with nothing enabled has nothing missing and extract
// returns 1 for it without computing.
int DescriptorSet::hasMissing() const {
  for (const DescriptorSlot& s : slots_) {
    if (s.enabled != 0 && s.present == 0) return 1;
  }
  return 0;
}

int DescriptorSet::enabledCount() const {
  int n = 0;
  for (const DescriptorSlot& s : slots_) n += s.enabled != 0 ? 1 : 0;
  return n;
}

void DescriptorSet::printEnabled(std::ostream& out) const {
  for (const DescriptorSlot& s : slots_) {
    if (s.enabled != 0) out << s.key.name << ";";
  }
}

void DescriptorSet::writeFeatureList(std::ostream& out) const {
  out << "# Lists the features for Kodran Web app\n";
  out << "#ID\tBUTTON\tVECTORFILE\t\tTYPE\tDESCRIPTION#\t\tICONS\n";
  int n = 0;
  for (const DescriptorSlot& s : slots_) {
    if (s.enabled == 0) continue;
    std::string spaced = s.key.name;
    for (char& c : spaced) {
      if (c == '_') c = ' ';
    }
    // n counts the lines written, so the ids run from 0 without gaps and are not slot numbers.
    out << n++ << " 1 " << s.key.name << ".bdb " << s.key.name << " " << spaced << "# i5.gif\n";
  }
}

// A result of 1 means the name was found. The present flag is not consulted, so a caller who needs
// this picture's values must check it separately.
int DescriptorSet::vectorByName(const char* name, Vector& out) const {
  if (name == nullptr) return 0;
  for (const DescriptorSlot& s : slots_) {
    if (std::strcmp(s.key.name, name) == 0) {
      out = s.vector;
      return 1;
    }
  }
  return 0;
}

// Works through the file in slot order and keeps whatever was taken before a stop. Present flags
// are cleared before the first early return, so a failed read cannot leave the previous picture's
// slots marked.
int DescriptorSet::readMaster() {
  clearPresent();
  if (cache.readMode == 0) return 0;
  const std::string path = cache.filePath(false, kMasterBase, kMasterExtension);
  if (path.empty()) return 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return 0;
  struct stat status;
  if (::fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  // left holds the bytes not yet consumed. Every read or skip must lower it, since the length
  // check below depends on it.
  int64_t left = status.st_size;
  unsigned char presence[kPresenceBytes];
  if (left < kPresenceBytes || !readExactly(file.get(), presence, sizeof presence)) return 0;
  left -= kPresenceBytes;
  int count = 0;
  std::vector<unsigned char> bytes;
  for (int i = 0; i < kDescriptorSlotCount; ++i) {
    unsigned char head[Vector::kHeaderSize];
    if (left < Vector::kHeaderSize || !readExactly(file.get(), head, sizeof head)) break;
    left -= Vector::kHeaderSize;
    const int32_t id = decodeInt32(head);
    const int32_t length = decodeInt32(head + 4);
    // A length the file cannot hold ends the reading before anything is allocated.
    if (length < 0 || static_cast<int64_t>(length) * Vector::kValueSize > left) break;
    const int64_t size = static_cast<int64_t>(length) * Vector::kValueSize;
    // The length must match the slot exactly: slot 25 is kind 3 on layout 1 and takes only 9 * 25
    // = 225 values. This also bounds the buffer resized below.
    const bool wanted = decodeInt32(presence + 4 * i) != 0 && length > 0 && length == slotDimension(i);
    if (!wanted) {
      // An unwanted vector is stepped over, not treated as an error, so the slots after it can
      // still be read.
      if (size > 0 && fseeko(file.get(), static_cast<off_t>(size), SEEK_CUR) != 0) break;
      left -= size;
      continue;
    }
    bytes.resize(static_cast<size_t>(size));
    if (!readExactly(file.get(), bytes.data(), bytes.size())) break;
    left -= size;
    Vector& v = slots_[i].vector;
    // Storage of the right length is reused from picture to picture. A vector that does not own
    // its values is replaced, not written into.
    if (v.length != length || v.values == nullptr || v.owns == 0) {
      Vector fresh(length);
      if (fresh.length != length) break;
      v = std::move(fresh);
    }
    for (int k = 0; k < length; ++k) v.values[k] = decodeFloat(bytes.data() + 4 * static_cast<size_t>(k));
    v.id = id;
    // Set only after all values are decoded, so a read that breaks off leaves the slot missing.
    slots_[i].present = 1;
    ++count;
  }
  return count;
}

int DescriptorSet::writeMaster() const {
  if (cache.writeMode == 0) return 0;
  const std::string path = cache.filePath(false, kMasterBase, kMasterExtension);
  if (path.empty()) return 0;
  // This sum must match what the loops below write. The condition for storing values appears in
  // all three loops and has to stay the same, or at would run past the buffer.
  size_t total = kPresenceBytes;
  for (const DescriptorSlot& s : slots_) {
    total += Vector::kHeaderSize;
    if (s.present != 0 && s.vector.values != nullptr && s.vector.length > 0) {
      total += static_cast<size_t>(s.vector.length) * Vector::kValueSize;
    }
  }
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(total);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  unsigned char* at = bytes.data();
  for (const DescriptorSlot& s : slots_) {
    const bool stored = s.present != 0 && s.vector.values != nullptr && s.vector.length > 0;
    encodeInt32(at, stored ? 1 : 0);
    at += 4;
  }
  for (const DescriptorSlot& s : slots_) {
    const bool stored = s.present != 0 && s.vector.values != nullptr && s.vector.length > 0;
    const int32_t length = stored ? s.vector.length : 0;
    encodeInt32(at, s.vector.id);
    encodeInt32(at + 4, length);
    at += Vector::kHeaderSize;
    for (int k = 0; k < length; ++k, at += Vector::kValueSize) encodeFloat(at, s.vector.values[k]);
  }
  return writeStoreFile(path, [&](std::FILE* file) { return writeBytes(file, bytes.data(), bytes.size()); }) ? 1
                                                                                                              : 0;
}

// Both ways clear the present flags, since readMaster does so itself.
int DescriptorSet::loadCached() {
  if (cache.readMode != 0) return readMaster();
  clearPresent();
  return 0;
}

// Runs in a fixed order: forget the last picture, try the store, compute if anything is missing,
// then write back. Computing covers every enabled slot, including those just read from the store.
int DescriptorSet::extract(const Image& image, const char* hash, int reload, FullSize full) {
  clearPresent();
  // Must be empty before the store is tried, because a filled working image is later taken as
  // proof that the store supplied it.
  workingImage = Image();
  lastRead = 0;
  lastComputed = false;
  lastStoreWriteFailed = false;
  const bool storeAsked = cache.readMode != 0 || cache.writeMode != 0;
  // When this is false the store is neither read nor written for this picture, but computing goes
  // ahead.
  const bool stored = storeAsked && !cache.root().empty() && cache.setHash(hash);
  if (storeAsked && !stored) cache.setHash(nullptr);
  // The digest may come from a 32-byte field without a terminator.
  const std::string shown =
      hash != nullptr ? std::string(hash, strnlen(hash, DescriptorCache::kDigestLength)) : std::string("NULL");
  if (stored && cache.readMode != 0 && cache.exists() != 0) {
    lastRead = readMaster();
    // The stored picture is needed only as input for computing, so it is not read when the master
    // file supplied every enabled slot.
    if (hasMissing() != 0) cache.readFeatureImage(workingImage);
  }
  if (hasMissing() == 0) {
    // Every descriptor came from the store. The picture the caller makes
    // its icon from is prepared from the given picture as a computing run
    // prepares it, not read from the store's lossy copy: the same picture
    // then gives the same icon whether its descriptors were stored or not,
    // and a run over an unchanged catalog rewrites none.
    if (reload != 0 && !image.empty() && image.size() > 0) prepareFeatureImageFrom(image, workingImage, full);
    return 1;
  }

  // The store's feature picture is prepared again; the given picture is
  // prepared from itself.
  const bool fromStore = !workingImage.empty() && workingImage.size() > 0;
  // With no picture from either side nothing is computed, the slots stay missing and the check
  // further down returns 0.
  if (!fromStore && (image.empty() || image.size() <= 0)) {
    std::cout << "Empty image (hash=" << shown << ")" << std::endl;
  } else {
    const bool scaled = full.width > 0 && full.height > 0;
    sourceWidth = scaled ? full.width : image.width();
    sourceHeight = scaled ? full.height : image.height();
    if (fromStore) {
      computeAll();
    } else {
      prepareFeatureImageFrom(image, workingImage, full);
      computePrepared();
    }
    lastComputed = true;
    featureWidth = workingImage.width();
    featureHeight = workingImage.height();
  }
  // Comes before the writes, so a set with an enabled slot still missing is never stored.
  if (hasMissing() != 0) {
    std::cout << "Unable to fully process descriptors for image (hash=" << shown << ")" << std::endl;
    return 0;
  }
  if (!stored || cache.writeMode == 0 || !lastComputed || workingImage.empty()) return 1;
  // The properties and the feature picture are written only where the store lacks them, while the
  // master file is rewritten after every computing run that gets this far.
  if (cache.hasProperties() == 0) cache.writeProperties(sourceWidth, sourceHeight, featureWidth, featureHeight);
  if (cache.hasFeatureVec() == 0) cache.writeFeatureImage(workingImage);
  // A failed write only sets the flag. The result stays 1 because the vectors are complete in
  // memory.
  if (writeMaster() == 0) lastStoreWriteFailed = true;
  return 1;
}

}  // namespace orlix
