// CatalogSchema: the catalog's folder tree and its table slots. Each slot
// names one table file of the database folder and holds, while a run works
// on it, the table and the open file. A table file opened through the schema
// is written to a temporary file beside it that replaces the table only when
// the file is closed, with its header count set to the records it holds, so
// an interrupted run never leaves a table whose header disagrees with its
// records. Not thread-safe: the run's thread owns the schema; workers append
// to a slot's open file only under their processor's lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "tables/catalog_build_note.h"
#include "tables/id_table.h"
#include "tables/table_header.h"

namespace orlix {

// The 52 fixed slots, in their order.
enum CatalogSlot : int {
  kSlotIcon, kSlotFiles, kSlotName, kSlotAnnote, kSlotShots, kSlotTaxonomy, kSlotMetadata,
  kSlotFeaturesCS, kSlotClustersCS, kSlotConceptsCS, kSlotClassifiersCS, kSlotNeardupCS,
  kSlotConcepts, kSlotConceptsHist, kSlotClassifiers, kSlotClassifiersHist, kSlotClusters,
  kSlotClustersHist, kSlotTypes, kSlotTypesHist, kSlotCamera, kSlotCameraHist, kSlotFlash,
  kSlotFlashHist, kSlotDirnames, kSlotDirnamesHist, kSlotFolders, kSlotFoldersHist, kSlotYear,
  kSlotYearHist, kSlotMonth, kSlotMonthHist, kSlotMonthname, kSlotMonthnameHist, kSlotWeekday,
  kSlotWeekdayHist, kSlotDate, kSlotDateHist, kSlotTime, kSlotTimeHist, kSlotTextVector,
  kSlotModelVector, kSlotHash, kSlotHashHist, kSlotDups, kSlotDupsHist, kSlotNeardups,
  kSlotNeardupsHist, kSlotVideofiles, kSlotVideonames, kSlotVideonamesHist, kSlotDummyTable,
  kFixedSlotCount
};
static_assert(kFixedSlotCount == 52);

// Feature slot kind x 8 + layout for the 15 descriptor kinds and 8 layouts.
constexpr int kFeatureSlotCount = 120;
// Text fields of the schema and its slots: at most 255 characters.
constexpr int kSchemaTextSize = 256;

// The database folder of a catalog, relative to its root.
constexpr const char* kDefaultDbDir = "cgi-bin/db/";

class CatalogTableSlot {
 public:
  CatalogTableSlot() = default;
  CatalogTableSlot(const CatalogTableSlot&) = delete;
  CatalogTableSlot& operator=(const CatalogTableSlot&) = delete;
  ~CatalogTableSlot();

  // name (at most 255 characters), fileName = name + ".bdb", path = folder +
  // fileName. 0 (fileName and path empty) when a text does not fit its field.
  int setName(const char* text, const char* folder);
  // path = root + folder + fileName (folder + fileName without a root). The
  // path, or null (path empty) when it does not fit.
  const char* makePath(const char* folder, const char* root);

  // Replaces the table (the old one is deleted).
  void setTable(std::unique_ptr<IdTable> newTable);
  // Hands the table to the caller; the slot is left without one.
  std::unique_ptr<IdTable> takeTable();
  IdTable* table() const { return table_.get(); }
  template <class T>
  T* tableAs() const {
    return dynamic_cast<T*>(table_.get());
  }
  // Deletes the table; the file stays as it was.
  void releaseTable();
  // Deletes the table and closes the file (which then replaces the table file).
  void close();
  // Deletes the table and drops the open file: the table file stays as it
  // was before the file was opened.
  void discard();

  std::FILE* file() const { return file_; }
  // The open file's helpers. 1 when done; 0 when no file is open or the
  // stream fails (a row that did not reach the file is not a success).
  int flushFile();
  int rewindFile();
  // The table writes its header at the file's position
  // (IdTable::writeHeaderBinary): the table's result, 0 without a table or
  // an open file.
  int writeHeader();
  // Puts the open file at the record of position `position` (after the
  // header, records of the table's size), so that a row can be written at
  // its item's place whatever order the rows come in. 1 when done; 0
  // without a table, an open file or a valid position.
  int seekRecord(int position);
  // Copies the record at `position` of the table file this slot's open file
  // will replace (the catalog's table as it was) to the same position of the
  // open file, when that file is of the same table type, holds the position
  // and its record there carries `id`. 1 when copied, else 0 (nothing
  // written).
  int copyPriorRecord(int position, int32_t id);

  char fileName[kSchemaTextSize] = {};
  char path[kSchemaTextSize] = {};
  char name[kSchemaTextSize] = {};
  int32_t group = 0;
  int32_t layout = 0;
  int32_t kind = 0;
  char keyName[kSchemaTextSize] = {};

 private:
  friend class CatalogSchema;
  // Closes the open file: its header count becomes the whole records it
  // holds (at most `length` when length >= 0, the rest cut off), then it
  // replaces the table file. A file without a header is dropped and the old
  // table file stays. 1 when the table file was replaced.
  int closeFile(int length);

  std::unique_ptr<IdTable> table_;
  std::FILE* file_ = nullptr;
  std::string pendingPath_;  // the temporary file behind file_
  std::string targetPath_;   // the table file it replaces (fixed when opened)
};

class CatalogSchema {
 public:
  // The nine document folders and the four folders of the search program.
  static constexpr const char* kDocFolders[9] = {
      "docs/html/", "docs/icons/", "docs/images/", "docs/keyframes/", "docs/over/",
      "docs/speech/", "docs/html/info/", "docs/html/frames/", "docs/clips/"};
  static constexpr const char* kCgiFolders[4] = {"cgi-bin/history/", "cgi-bin/lib/", "cgi-bin/lists/",
                                                 "cgi-bin/queries/"};
  static constexpr int kHtmlDir = 0, kIconsDir = 1, kImagesDir = 2, kKeyframesDir = 3, kOverDir = 4;

  // Root ".".
  CatalogSchema();
  explicit CatalogSchema(const char* root);
  CatalogSchema(const CatalogSchema&) = delete;
  CatalogSchema& operator=(const CatalogSchema&) = delete;
  ~CatalogSchema();

  // rootDir from root ('\' to '/', a '/' appended, "/" when empty), dbDir
  // from dbFolder, the database subfolders and every slot's name and path.
  // Tables and open files are not touched. 0 when the root or the database
  // folder is too long for every table path to fit its 255-character field:
  // the schema is then invalid and touches no file.
  int setLayout(const char* root, const char* dbFolder);
  // The four database subfolders from dbDir.
  void setDbDir();
  bool valid() const { return valid_; }
  // The longest catalog folder (without its trailing '/'): setLayout
  // accepts its build folder with the dated database folder of an append.
  static int maxRootLength();

  // Creates the root, the database folder and its subfolders, the document
  // folders and the search program's folders. 1 when all exist afterwards.
  int makeDirectories() const;

  // path = rootDir + dbDir + fileName; opens a new file for it (read and
  // write) that replaces the table file when closed. The file, or null.
  std::FILE* openTableFile(CatalogTableSlot& slot);
  // Without a table 0. Opens the file when none is open. With close the
  // header and all records are written and the file closed; otherwise only
  // the header, and the file stays open for appended rows. The write's result.
  int writeTable(CatalogTableSlot& slot, int close);
  // Flushes and closes the open file; with length >= 0 the table's length and
  // the file's header count become length (records past it are cut). With
  // deleteTable the table is deleted. 1 when the file replaced the table file.
  int finishTable(CatalogTableSlot& slot, int length, int deleteTable);
  // Sets the table's length and writes its header again at the file's start.
  int rewriteTable(CatalogTableSlot& slot, int length);
  // Every slot: file closed, table deleted, fileName and name emptied (the
  // path stays). Harmless when repeated.
  void closeTables();
  void closeFeatureTables();
  // Every slot with an open file, fixed and feature: the file is dropped
  // (the table files stay as they were before it was opened) and the table
  // deleted. For a run that must leave the catalog's tables untouched.
  void discardOpenTables();
  // Appends the records of each feature table file of this catalog to the
  // same file of the other (created when missing); each file of the other is
  // replaced only once its appended copy is complete. Returns 120.
  int appendFeatureTables(CatalogSchema& other);

  // root + dbDir + the slot's fileName.
  std::string tablePath(const CatalogTableSlot& slot) const;

  // Removes the unfinished table files a run that was killed left behind:
  // the temporary files (table name + ".part", or its numbered form) that
  // tables are written through, anywhere below the catalog's database
  // folder (the dated folders of append runs included). Nothing else, and
  // no link is followed. The number removed.
  int removeLeftoverTableFiles() const;
  // Removes what a killed run left of the files it wrote through the
  // catalog's temporary folder (kTemporaryFolderName): that folder's files,
  // and the hidden files an older version wrote beside their final names
  // in the documents. The number removed.
  int removeLeftoverTemporaryFiles() const;

  CatalogTableSlot& slot(int i) { return slots[i]; }
  CatalogTableSlot& featureSlot(int i) { return featureSlots[i]; }

  TableHeader header;
  char rootDir[kSchemaTextSize] = {};
  const char* cgiBinDir = "cgi-bin/";
  char dbDir[kSchemaTextSize] = {};
  char indexDir[kSchemaTextSize] = {};
  char labelsDir[kSchemaTextSize] = {};
  char labelTablesDir[kSchemaTextSize] = {};
  char textDir[kSchemaTextSize] = {};
  CatalogTableSlot slots[kFixedSlotCount];
  CatalogTableSlot featureSlots[kFeatureSlotCount];

 private:
  bool valid_ = false;
};

// The name of fixed slot i ("icon", "files", ...); null outside 0..51.
const char* catalogSlotName(int i);

// Writes a table whole (format 1 binary, 0 text) to a temporary file beside
// path and renames it over path once complete. 1 on success; on failure the
// old file is untouched and the temporary file removed.
int saveTableReplacing(const IdTable& table, const char* path, int format);

// STEP 3b of an append run: appends the run's new tables (schema A) to the
// main catalog's (schema B) and writes them there; afterwards A's `files`
// table holds the whole catalog.
void appendNewTables(CatalogSchema& a, CatalogSchema& b, std::ostream& log);

}  // namespace orlix
