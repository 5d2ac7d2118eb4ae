// Opening, appending to and finishing the catalog's feature tables.
#include "pipeline/feature_tables.h"

#include <memory>

#include "tables/file_utils.h"
#include "tables/flex_vector_table.h"

namespace orlix {

// The directories must exist before writeTable opens files in them, so they are made ahead of the
// loop. Catalog slots of disabled descriptors keep whatever table they had.
void openFeatureTables(DescriptorSet& set, CatalogSchema& schema) {
  if (set.tableMode == 1) schema.makeDirectories();
  for (int i = 0; i < kDescriptorSlotCount; ++i) {
    if (set.slot(i).enabled == 0) continue;
    CatalogTableSlot& slot = schema.featureSlot(i);
    slot.setTable(std::make_unique<FlexVectorTable>(0, set.tableMode > 1 ? 1 : 0, slotDimension(i)));
    if (set.tableMode == 1) schema.writeTable(slot, 0);
  }
}

namespace {

// The row of slot i: its values when they are this picture's and of the
// slot's dimension, else null (zeros are written).
const float* rowValues(const DescriptorSlot& s, int dimension) {
  // A vector of the wrong length counts as missing, since a row of another size would shift every
  // later row in the file.
  const Vector& v = s.vector;
  return s.present != 0 && v.values != nullptr && v.length == dimension ? v.values : nullptr;
}

}  // namespace

// Works in two passes over the enabled slots: the first only checks and logs, the second writes.
int writeToFeatureTables(DescriptorSet& set, CatalogSchema& schema, std::ostream& log, int position) {
  if (set.tableMode == 0) return 0;
  const int id = set.imageId;
  // Every check before the first row, so that the tables stay aligned.
  for (int i = 0; i < kDescriptorSlotCount; ++i) {
    const DescriptorSlot& s = set.slot(i);
    if (s.enabled == 0) continue;
    const int dimension = slotDimension(i);
    if (rowValues(s, dimension) == nullptr) {
      log << "Empty " << s.key.name << " descriptor for ID=" << id << ", written as " << dimension << " zeros\n";
    }
    // Below mode 2 rows go only to the files, so there is no in-memory table to check.
    if (set.tableMode < 2) continue;
    const IdTable* table = schema.featureSlot(i).table();
    const auto* vectors = dynamic_cast<const FlexVectorTable*>(table);
    if (vectors == nullptr) {
      log << "Invalid vector table type " << (table != nullptr ? table->typeName() : "NULL") << "\n";
      return 0;
    }
    // The id is used as a row index: a table of 100 rows accepts 0 to 99.
    if (id < 0 || id >= vectors->length()) {
      log << "Invalid ID " << id << " (must be between 0 and " << vectors->length() << ").\n";
      return 0;
    }
    if (vectors->dimension() != dimension) {
      log << "Invalid vector length " << vectors->dimension() << " (must be " << dimension << ").\n";
      return 0;
    }
  }
  int result = 1;
  for (int i = 0; i < kDescriptorSlotCount; ++i) {
    DescriptorSlot& s = set.slot(i);
    if (s.enabled == 0) continue;
    const int dimension = slotDimension(i);
    // Declared outside the branch because rowVector may point to it until the end of this
    // iteration.
    Vector zeros;
    const Vector* rowVector = &s.vector;
    if (rowValues(s, dimension) != nullptr) {
      // The vector may still carry another id; the written row must have the catalogue's.
      s.vector.id = id;
    } else {
      zeros = Vector(dimension, id, nullptr);
      if (zeros.length != dimension) return 0;
      rowVector = &zeros;
    }
    const Vector& row = *rowVector;
    const float* values = row.values;
    CatalogTableSlot& slot = schema.featureSlot(i);
    if (slot.file() != nullptr) {
      // The seek comes first and, if it fails, skips the write, so no row lands at a wrong place.
      // A failure only clears result: the loop goes on so that the other tables still get their
      // row for this item.
      if ((position >= 0 && slot.seekRecord(position) == 0) || row.writeBinary(slot.file()) != dimension) result = 0;
    }
    if (set.tableMode >= 2) {
      auto* vectors = slot.tableAs<FlexVectorTable>();
      FlexVectorTuple* tuple = vectors != nullptr ? vectors->tupleAt(id) : nullptr;
      // The row must have room for all dimension values before the copy below.
      if (tuple == nullptr || tuple->resize(dimension, 0) != dimension) {
        result = 0;
        continue;
      }
      tuple->id = id;
      for (int k = 0; k < dimension; ++k) tuple->values[k] = values[k];
    }
  }
  return result;
}

// length becomes the row count of every enabled table, so it must match the number of items
// catalogued.
void registerFeatureTables(DescriptorSet& set, int length, CatalogSchema& schema) {
  for (int i = 0; i < kDescriptorSlotCount; ++i) {
    if (set.slot(i).enabled == 0) continue;
    schema.finishTable(schema.featureSlot(i), length, set.tableMode < 2 ? 1 : 0);
  }
}

}  // namespace orlix
