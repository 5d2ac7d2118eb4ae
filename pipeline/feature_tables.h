// The catalog's feature tables: one FlexVectorTable file per enabled
// descriptor slot (color_histogram_global.bdb, ...), one row per catalogued
// item at the position of its id. The per-file jobs append a picture's rows
// under the lock that gives it its id; every enabled slot gets a row for
// every item, its values or, when the picture could not give them, zeros
// of the slot's dimension (logged). Called on the run's thread (open,
// register) and under the extractor's lock (append).
#pragma once

#include <ostream>

#include "analysis/descriptor_set.h"
#include "pipeline/catalog_schema.h"

namespace orlix {

// For every enabled slot: a new FlexVectorTable of 0 rows and the slot's
// dimension replaces the catalog slot's table (held in memory when
// tableMode > 1); with tableMode 1 its file is opened and the empty table's
// header written.
void openFeatureTables(DescriptorSet& set, CatalogSchema& schema);

// Appends the set's enabled slots as rows with the set's imageId. Every
// slot is checked before any row is written, so a picture adds a row to
// every table or to none: a slot that is not present or whose length is not
// its dimension is written as zeros (and logged). With tableMode 2 or more
// the rows are also stored at index imageId of the in-memory tables, whose
// type, range and row length are checked first (a failure is logged and
// nothing written). With a position (>= 0) each file's row is written at
// that record instead of after the last one. 1 on success; 0 with
// tableMode 0, a failed check or a failed write.
int writeToFeatureTables(DescriptorSet& set, CatalogSchema& schema, std::ostream& log, int position = -1);

// Finishes every enabled slot's table with length rows (the table deleted
// when tableMode < 2).
void registerFeatureTables(DescriptorSet& set, int length, CatalogSchema& schema);

}  // namespace orlix
