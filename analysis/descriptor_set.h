// DescriptorSet: all descriptors of one picture, 120 slots (15 kinds on 8
// spatial layouts, slot = kind x 8 + layout), each named by its FeatureKey
// (color_histogram_global, ...). A collection enables the slots it needs,
// gives each worker thread its own copy (copyFrom) and asks it per picture
// to produce the enabled descriptors: read from the picture's store folder
// when they are there, computed and written back otherwise. The set also
// writes the master descriptor file and the feature list text.
//
// Master descriptor file (little-endian): 120 int32 presence words in slot
// order (1: the slot holds this picture's values), then for each of the 120
// slots its vector as int32 id, int32 length and length float32 values. A
// slot that is not present is written with length 0.
//
// Not thread-safe: one set per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "analysis/descriptor_cache.h"
#include "analysis/descriptor_kinds.h"
#include "analysis/models/descriptor_source.h"
#include "image/image.h"
#include "tables/feature_key.h"
#include "tables/vector.h"

namespace orlix {

class Descriptor;
class SharedPreparation;

struct DescriptorSlot {
  Vector vector;  // the values; the id is the picture's id
  FeatureKey key;
  int32_t enabled = 0;
  int32_t present = 0;  // 1: vector holds this picture's values
};

// The size of the picture that a smaller one stands for (a JPEG decoded at
// a DCT scale): the feature picture and the source size are the ones the
// full-size picture gives. 0 x 0: the picture is at its full size.
struct FullSize {
  int width = 0;
  int height = 0;
};

// The picture the descriptors are computed from: dark borders cut off,
// colour, longer side at most 320 pixels (smaller pictures keep their size).
void prepareFeatureImage(Image& image);
// out = source prepared so: where only a shrink is wanted, made straight
// from source's planes (no copy of the whole picture first). With a full
// size, out has the size the full-size picture's preparation gives (a cut
// border taken across in proportion).
void prepareFeatureImageFrom(const Image& source, Image& out, FullSize full = {});
constexpr int kFeatureImageMaxSide = 320;

class DescriptorSet : public DescriptorSource {
 public:
  // Base names and extension of the master file in a store folder.
  static constexpr const char* kMasterBase = "master_descriptors";
  static constexpr const char* kMasterExtension = ".mtb";
  static constexpr int kPresenceBytes = kDescriptorSlotCount * 4;

  // 120 empty slots with their keys, nothing enabled, store off, tableMode 1.
  DescriptorSet();
  ~DescriptorSet();
  DescriptorSet(const DescriptorSet&) = delete;
  DescriptorSet& operator=(const DescriptorSet&) = delete;

  // Every slot's key (kind i, layout j at i x 8 + j, group from the kind);
  // every enabled flag cleared.
  void initKeys();
  // The store settings: modes, root and digest.
  void setCache(const DescriptorCache& other);
  // Store settings, tableMode, a copy of the working image, id, sizes and
  // every slot.
  void copyFrom(const DescriptorSet& other);

  // Enables every slot whose key name equals name exactly; the number enabled.
  int enableByName(const char* name);
  // Enables every slot enabled in other; the number that were not enabled before.
  int mergeEnabled(const DescriptorSet& other);
  void clearPresent();
  // 1 when some enabled slot is not present.
  int hasMissing() const;
  int enabledCount() const;
  // Each enabled slot's name followed by ";".
  void printEnabled(std::ostream& out) const;
  // The two header lines and one line per enabled slot:
  // "<n> 1 <name>.bdb <name> <name with spaces>#  i5.gif".
  void writeFeatureList(std::ostream& out) const;
  // Copies the values of the first slot named name into out; 0 when none.
  int vectorByName(const char* name, Vector& out) const override;

  // Reads the picture's master file: the number of non-empty vectors taken.
  // A slot is taken when its presence word is set and its stored length is
  // the slot's dimension; lengths are checked against the bytes left in
  // the file before anything is read or allocated, and a stored vector that
  // runs past the end ends the reading (the rest stays missing).
  int readMaster();
  // Writes it (temporary name, then renamed). 1 when written; 0 when
  // writeMode is 0 or the file cannot be written.
  int writeMaster() const;
  // readMaster with a read mode, else clearPresent and 0.
  int loadCached();

  // The per-picture driver: store first, then computing what is missing,
  // then writing the store back. 1 when every enabled slot is present at
  // the end. A digest that is not 32 hexadecimal characters leaves the store
  // out for this picture; the descriptors are still computed.
  // full: the size image stands for when it was decoded smaller.
  int extract(const Image& image, const char* hash, int reload, FullSize full = {});
  // Prepares the working image and computes every enabled slot. Each kind's
  // descriptor is made once per set and, cleared and reset to its defaults
  // before every picture, kept for the next one, so that the tables and
  // buffers a kind keeps while its settings stay serve every picture.
  void computeAll();
  // Computes the enabled layouts of one kind with descriptor; 0 when there
  // is nothing to compute.
  int computeKind(Descriptor* descriptor, int kind);

  DescriptorSlot& slot(int i) { return slots_[i]; }
  const DescriptorSlot& slot(int i) const { return slots_[i]; }

  DescriptorCache cache;
  int32_t tableMode = 1;
  Image workingImage;
  int32_t imageId = 0;
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  int32_t featureWidth = 0;
  int32_t featureHeight = 0;

  // What the last extract did: slots read from the store, whether it
  // computed, and whether writing its store files failed.
  int lastRead = 0;
  bool lastComputed = false;
  bool lastStoreWriteFailed = false;

 private:
  // computeKind through shared, which keeps a prepared picture for the next
  // kind with the same quantisation (null: prepared here).
  int computeKind(Descriptor* descriptor, int kind, SharedPreparation* shared);
  // computeAll on a working image that is prepared already.
  void computePrepared();

  DescriptorSlot slots_[kDescriptorSlotCount];
  // computeAll's descriptor of each kind, made when first needed; not copied.
  std::unique_ptr<Descriptor> kindDescriptors_[kDescriptorKindCount];
};

}  // namespace orlix
