/*
 * Lays out the paths of a catalog's tables and replaces table files in one step: rows go to a
 * temporary file beside the final one, which takes the final name once it is complete. setLayout
 * names folders and slots for a root; a slot is then opened, filled and closed, and closeFile
 * trims the file, corrects its header and renames it. Closing puts an open file in place while
 * discarding deletes it, so unwanted files must be discarded before the schema is destroyed. The
 * append functions merge one schema's tables into another's, and the leftover functions clear
 * temporaries of a killed run.
 */
#include "pipeline/catalog_schema.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_coding.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "pipeline/orlix_parms.h"
#include "tables/feature_key.h"
#include "tables/file_name_table.h"
#include "tables/file_utils.h"
#include "tables/hash_table.h"
#include "tables/icon_table.h"
#include "tables/label_table.h"
#include "tables/name_value_table.h"
#include "tables/segment_table.h"
#include "tables/table_mgr.h"

namespace orlix {

namespace {

// One table with a fixed name. The name is also the stem of its file, so "icon" is kept in
// "icon.bdb".
struct FixedSlot {
  const char* name;
  bool inLabelTables;  // first laid out in dbDir + "labeltables/"
};

// The position in this list is the slot number: setLayout gives slots[i] the name of row i, so
// "icon" is slot 0 and "files" slot 1. Inserting or moving a row changes which file every later
// slot stands for, and must go together with the slot constants.
constexpr FixedSlot kFixedSlots[kFixedSlotCount] = {
    {"icon", false},           {"files", false},          {"name", false},
    {"annote", false},         {"shots", false},          {"taxonomy", false},
    {"metadata", false},       {"featuresCS", false},     {"clustersCS", false},
    {"conceptsCS", false},     {"classifiersCS", false},  {"neardupCS", false},
    {"concepts", true},        {"concepts_hist", false},  {"classifiers", true},
    {"classifiers_hist", false}, {"clusters", true},      {"clusters_hist", false},
    {"types", true},           {"types_hist", false},     {"camera", true},
    {"camera_hist", false},    {"flash", true},           {"flash_hist", false},
    {"dirnames", true},        {"dirnames_hist", false},  {"folders", true},
    {"folders_hist", false},   {"year", true},            {"year_hist", false},
    {"month", true},           {"month_hist", false},     {"monthname", true},
    {"monthname_hist", false}, {"weekday", true},         {"weekday_hist", false},
    {"date", true},            {"date_hist", false},      {"time", false},
    {"time_hist", false},      {"text_vector", false},    {"model_vector", false},
    {"hash", false},           {"hash_hist", false},      {"dups", false},
    {"dups_hist", false},      {"neardups", false},       {"neardups_hist", false},
    {"videofiles", false},     {"videonames", false},     {"videonames_hist", false},
    {"dummy_table", false}};

// The group of each descriptor kind, in kind order.
constexpr int kKindGroups[FeatureKey::kKindCount] = {1, 1, 1, 1, 2, 2, 1, 2, 3, 1, 5, 4, 4, 4, 6};

// The dated database folder of an append run: "cgi-bin/db/" and
// "Sun-Dec-13-05-41-59-2026/".
constexpr int kLongestDbDir = 11 + 25;

// The longest table file name of any slot.
int longestFileName() {
  // Worked out once, on the first call, because setLayout and maxRootLength both ask for it and
  // the names are fixed. The feature names are built through FeatureKey just as setLayout builds
  // them, so the bound holds for what it lays out.
  static const int longest = [] {
    size_t n = 0;
    for (const FixedSlot& s : kFixedSlots) n = std::max(n, std::strlen(s.name));
    for (int kind = 0; kind < FeatureKey::kKindCount; ++kind) {
      for (int layout = 0; layout < FeatureKey::kLayoutCount; ++layout) {
        n = std::max(n, std::strlen(FeatureKey(kind, layout, kKindGroups[kind]).name));
      }
    }
    return static_cast<int>(n + 4);  // ".bdb"
  }();
  return longest;
}

// A free name for a temporary file beside path; empty when none fits.
std::string temporaryPathFor(const char* path, const char* suffix) {
  // The suffix is part of the name before a free one is looked for, so the number of a second file
  // lands in front of it, as in "hash.bdb-2.part"; isTemporaryTableName relies on that form.
  const std::string wanted = std::string(path) + suffix;
  if (wanted.size() > static_cast<size_t>(kMaxPathLength)) return {};
  char unique[kPathBufferSize];
  if (uniqueFileName(wanted.c_str(), unique) < 0 || unique[0] == '\0') return {};
  return unique;
}

// Opens a new temporary file beside path, never an existing one.
std::FILE* openTemporary(const char* path, const char* suffix, std::string& temporary) {
  // Another process may take the free name between the lookup and the open. The "x" mode then
  // makes fopen fail instead of emptying that file, and a new name is looked for, up to eight
  // times.
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary = temporaryPathFor(path, suffix);
    if (temporary.empty()) return nullptr;
    if (std::FILE* file = std::fopen(temporary.c_str(), "w+bx")) return file;
  }
  temporary.clear();
  return nullptr;
}

// Leaves the file positioned at its end, so a caller must seek before it reads or writes again. -1
// when the length cannot be told.
int64_t fileLength(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(file);
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

}  // namespace

// The name comes from the fixed list, not from the slot, so it stays available after closeTables
// has blanked the slots; null for a number out of range.
const char* catalogSlotName(int i) { return i >= 0 && i < kFixedSlotCount ? kFixedSlots[i].name : nullptr; }

// ---- CatalogTableSlot ----

CatalogTableSlot::~CatalogTableSlot() { close(); }

// The path set here has no root in front; makePath adds it when the table is opened. When the file
// name or path does not fit, both are left empty rather than cut, and 0 is returned; openTableFile
// refuses a slot with an empty file name.
int CatalogTableSlot::setName(const char* text, const char* folder) {
  copyField(name, kSchemaTextSize, text);
  const std::string file = std::string(name) + ".bdb";
  const std::string full = std::string(folder != nullptr ? folder : "") + file;
  if (file.size() >= kSchemaTextSize || full.size() >= kSchemaTextSize) {
    fileName[0] = '\0';
    path[0] = '\0';
    std::memset(fileName, 0, sizeof fileName);
    std::memset(path, 0, sizeof path);
    return 0;
  }
  copyField(fileName, kSchemaTextSize, file.c_str());
  copyField(path, kSchemaTextSize, full.c_str());
  return 1;
}

// Builds root, folder and file name with nothing between them, so root and folder must bring their
// own '/'. A path that does not fit is cleared and null returned, so that no cut path is ever
// opened.
const char* CatalogTableSlot::makePath(const char* folder, const char* root) {
  std::string full = root != nullptr ? root : "";
  full += folder != nullptr ? folder : "";
  full += fileName;
  if (!copyField(path, kSchemaTextSize, full.c_str())) {
    std::memset(path, 0, sizeof path);
    return nullptr;
  }
  return path;
}

// The slot owns its table: the one it held before is destroyed here, so pointers to it must not be
// used afterwards.
void CatalogTableSlot::setTable(std::unique_ptr<IdTable> newTable) {
  if (newTable.get() != table_.get()) table_ = std::move(newTable);
}

// The caller becomes the owner and the slot has no table. A file still open should be closed
// first, since closeFile needs the table's record size to trim it.
std::unique_ptr<IdTable> CatalogTableSlot::takeTable() { return std::move(table_); }

void CatalogTableSlot::releaseTable() { table_.reset(); }

int CatalogTableSlot::flushFile() { return file_ != nullptr && std::fflush(file_) == 0 ? 1 : 0; }

int CatalogTableSlot::rewindFile() {
  if (file_ == nullptr) return 0;
  // An end-of-file or error mark left by earlier reading would otherwise outlast the seek.
  std::clearerr(file_);
  return fseeko(file_, 0, SEEK_SET) == 0 ? 1 : 0;
}

int CatalogTableSlot::writeHeader() { return table_ && file_ != nullptr ? table_->writeHeaderBinary(file_) : 0; }

void CatalogTableSlot::close() {
  closeFile(-1);  // while the table still tells the record size
  releaseTable();
}

// The opposite of close: the temporary file is deleted and the file under the final name is never
// touched. The file is closed before it is removed, and the in-memory table goes too.
void CatalogTableSlot::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
    removeFile(pendingPath_.c_str());
  }
  pendingPath_.clear();
  targetPath_.clear();
  releaseTable();
}

int CatalogTableSlot::seekRecord(int position) {
  if (file_ == nullptr || !table_ || position < 0) return 0;
  // Records follow the header at a fixed size: with records of 100 bytes, position 3 starts 300
  // bytes after the header. The product is taken in 64 bits because a large table would overflow
  // an int.
  const int64_t offset = TableHeader::kRecordSize + static_cast<int64_t>(position) * table_->tupleRecordSize();
  return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0 ? 1 : 0;
}

// Carries one record over from the table being replaced. This works while the slot is open because
// the new rows go to the temporary file and the earlier version still stands under targetPath_. It
// returns 0 without writing anything when that version is absent, belongs to another table, is too
// short, or holds a different id at this position.
int CatalogTableSlot::copyPriorRecord(int position, int32_t id) {
  if (file_ == nullptr || !table_ || position < 0 || fileExists(targetPath_.c_str()) == 0) return 0;
  const int size = table_->tupleRecordSize();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> prior(std::fopen(targetPath_.c_str(), "rb"), &std::fclose);
  // The id that is compared below takes the first 4 bytes, so a shorter record cannot be checked.
  if (!prior || size < 4) return 0;
  unsigned char head[TableHeader::kRecordSize];
  if (std::fread(head, 1, sizeof head, prior.get()) != sizeof head) return 0;
  TableHeader stored;
  stored.decode(head);
  if (!stored.hasValidMagic() || std::memcmp(stored.name, table_->header.name, TableHeader::kNameSize) != 0 ||
      position >= stored.length) {
    return 0;
  }
  // The record is copied as raw bytes, so its size must be the one this table uses; the name check
  // above guards against taking records of another table.
  std::vector<unsigned char> record(static_cast<size_t>(size));
  const int64_t offset = TableHeader::kRecordSize + static_cast<int64_t>(position) * size;
  if (fseeko(prior.get(), static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fread(record.data(), 1, record.size(), prior.get()) != record.size()) {
    return 0;
  }
  // Every record starts with its id.
  if (decodeInt32(record.data()) != id || seekRecord(position) == 0) return 0;
  return std::fwrite(record.data(), 1, record.size(), file_) == record.size() ? 1 : 0;
}

// Finishes the temporary file and renames it over the target. A length of -1 keeps every whole
// record; otherwise at most length records are kept. Returns 1 only when the new file is in place;
// on failure the temporary file is removed and the earlier table stays. Without a table in the
// slot the record size is unknown, so the file is put in place untrimmed.
int CatalogTableSlot::closeFile(int length) {
  if (file_ == nullptr) return 0;
  std::FILE* file = file_;
  // The slot is emptied before anything can fail, so it counts as closed whatever the outcome, and
  // a second call returns 0.
  file_ = nullptr;
  const std::string temporary = std::move(pendingPath_);
  const std::string target = std::move(targetPath_);
  pendingPath_.clear();
  targetPath_.clear();
  bool keep = std::fflush(file) == 0;
  const int64_t size = keep ? fileLength(file) : -1;
  // A file too short to hold even the header never replaces a table. A failed flush gives size -1
  // and ends here as well.
  keep = size >= TableHeader::kRecordSize;
  int64_t end = size;
  if (keep && table_) {
    // The header count is what the file holds: whole records only.
    const int recordSize = table_->tupleRecordSize();
    TableHeader stored;
    std::rewind(file);
    if (recordSize > 0 && TableHeader::readBinary(file, stored) != 0) {
      // The division drops a partial record: with records of 100 bytes and 250 bytes after the
      // header, records is 2 and end lies 200 bytes after the header. A length of 1 lowers that to
      // 1, while a length of 5 leaves it at 2, as rows that were not written cannot be counted.
      int64_t records = (size - TableHeader::kRecordSize) / recordSize;
      if (length >= 0) records = std::min<int64_t>(records, length);
      records = std::min<int64_t>(records, INT32_MAX);
      stored.length = static_cast<int32_t>(records);
      end = TableHeader::kRecordSize + records * recordSize;
      // Going from reading to writing on one stream needs a seek in between, and the header
      // belongs at the start.
      std::rewind(file);
      keep = TableHeader::writeBinary(file, stored) != 0 && std::fflush(file) == 0;
    }
  }
  // Buffered data may fail to reach the disk as late as the close, so its result decides too. The
  // close also comes before the resize and the rename, which work on the path.
  if (std::fclose(file) != 0) keep = false;
  if (keep && end < size) {
    // A partial last record (or rows past the count asked for) is cut off.
    std::error_code error;
    std::filesystem::resize_file(temporary, static_cast<std::uintmax_t>(end), error);
    keep = !error;
  }
  if (keep && renamePath(temporary.c_str(), target.c_str()) != 0) {
    std::cerr << "Cannot replace " << target << std::endl;
    keep = false;
  }
  if (!keep) removeFile(temporary.c_str());
  return keep ? 1 : 0;
}

// ---- CatalogSchema ----

CatalogSchema::CatalogSchema() : CatalogSchema(".") {}

// A new schema is laid out at once for the default database folder; valid() tells whether the root
// was short enough.
CatalogSchema::CatalogSchema(const char* root) {
  header.setMagic(TableHeader::kMagic);
  header.setName("PellSchema");
  header.length = 1;
  header.secondCount = 0;
  setLayout(root, kDefaultDbDir);
}

// Files still open are finished and put in place here, not dropped. A run that must not leave its
// rows calls discardOpenTables first.
CatalogSchema::~CatalogSchema() {
  closeTables();
  closeFeatureTables();
}

// The longest root that still leaves room for the build folder's name, the longest dated database
// folder and the longest table name. The two ones are for the ending zero and the '/' that
// setLayout adds.
int CatalogSchema::maxRootLength() {
  return kSchemaTextSize - 1 - 1 - kLongestDbDir - longestFileName() - static_cast<int>(std::strlen(kBuildFolderName));
}

// Can be called again to lay the same schema out for another folder. The root gets its '/' when it
// has none, but dbFolder must already end with one, because file names are joined straight to it.
// Returns 0 and leaves an empty layout when a path might not fit.
int CatalogSchema::setLayout(const char* root, const char* dbFolder) {
  std::string rootText = root != nullptr ? root : "";
  if (rootText.empty() || rootText.back() != '/') rootText += '/';
  std::string db = dbFolder != nullptr ? dbFolder : "";
  while (!db.empty() && (db.front() == '/' || db.front() == '\\')) db.erase(0, 1);
  // Room is kept for a dated folder even when this one is shorter: an 11-character folder counts
  // as 36. A root accepted for a first collection is thus not refused later by an append.
  const size_t longestDb = std::max<size_t>(db.size(), kLongestDbDir);
  valid_ = rootText.size() + longestDb + static_cast<size_t>(longestFileName()) < kSchemaTextSize &&
           db.size() + std::strlen("labeltables/") < kSchemaTextSize;
  if (!valid_) {
    // Nothing of the schema may point at a cut path: an empty layout.
    std::memset(rootDir, 0, sizeof rootDir);
    std::memset(dbDir, 0, sizeof dbDir);
    setDbDir();
    for (CatalogTableSlot* group : {slots, featureSlots}) {
      const int n = group == slots ? kFixedSlotCount : kFeatureSlotCount;
      for (int i = 0; i < n; ++i) {
        std::memset(group[i].fileName, 0, kSchemaTextSize);
        std::memset(group[i].path, 0, kSchemaTextSize);
        std::memset(group[i].name, 0, kSchemaTextSize);
      }
    }
    return 0;
  }
  copyField(rootDir, kSchemaTextSize, rootText.c_str());
  copyField(dbDir, kSchemaTextSize, db.c_str());
  setDbDir();
  const std::string labelFolder = std::string(dbDir) + "labeltables/";
  // The label tables point into "labeltables/" only until they are opened: openTableFile lays the
  // path out again directly in the database folder.
  for (int i = 0; i < kFixedSlotCount; ++i) {
    slots[i].setName(kFixedSlots[i].name, kFixedSlots[i].inLabelTables ? labelFolder.c_str() : dbDir);
  }
  for (int kind = 0; kind < FeatureKey::kKindCount; ++kind) {
    for (int layout = 0; layout < FeatureKey::kLayoutCount; ++layout) {
      const FeatureKey key(kind, layout, kKindGroups[kind]);
      // Slots are ordered by kind, then layout, so the layouts of one kind lie side by side. Code
      // that looks up a feature slot has to use the same formula.
      CatalogTableSlot& s = featureSlots[kind * FeatureKey::kLayoutCount + layout];
      s.group = key.group;
      s.layout = key.layout;
      s.kind = key.kind;
      copyField(s.keyName, kSchemaTextSize, key.name);
      s.setName(key.name, dbDir);
    }
  }
  return 1;
}

// Derives the folders below the database folder from dbDir, so it has to run after each change of
// dbDir. They carry no root; leading slashes are dropped because rootDir already ends with one.
void CatalogSchema::setDbDir() {
  const char* db = dbDir;
  while (*db == '/' || *db == '\\') ++db;
  const std::string base(db);
  copyField(indexDir, kSchemaTextSize, (base + "index/").c_str());
  copyField(labelsDir, kSchemaTextSize, (base + "labels/").c_str());
  copyField(labelTablesDir, kSchemaTextSize, (base + "labeltables/").c_str());
  copyField(textDir, kSchemaTextSize, (base + "text/").c_str());
}

int CatalogSchema::makeDirectories() const {
  if (!valid_) return 0;
  const std::string root(rootDir);
  int ok = orlix::makeDirectories(rootDir);
  // A failure does not stop the rest: each folder is tried, and the result is 0 if one of them
  // failed. The orlix:: is needed because this method hides the free function of the same name.
  auto make = [&](const char* folder) { ok &= orlix::makeDirectories((root + folder).c_str()); };
  make(dbDir);
  for (const char* folder : kDocFolders) make(folder);
  make(indexDir);
  make(labelsDir);
  make(labelTablesDir);
  make(textDir);
  for (const char* folder : kCgiFolders) make(folder);
  return ok != 0 ? 1 : 0;
}

// The place in the database folder itself, also for a label table whose slot path still names
// "labeltables/".
std::string CatalogSchema::tablePath(const CatalogTableSlot& slot) const {
  return std::string(rootDir) + dbDir + slot.fileName;
}

std::FILE* CatalogSchema::openTableFile(CatalogTableSlot& slot) {
  if (!valid_ || slot.fileName[0] == '\0') return nullptr;
  if (slot.makePath(dbDir, rootDir) == nullptr) return nullptr;
  // A file still open for this slot is finished first, so its rows are not lost.
  slot.closeFile(-1);
  // On failure file_ is null and targetPath_ stays empty, so later calls on the slot treat it as
  // not open.
  slot.file_ = openTemporary(slot.path, ".part", slot.pendingPath_);
  if (slot.file_ != nullptr) slot.targetPath_ = slot.path;
  return slot.file_;
}

// With close 0 only the header is written and the file stays open, for a caller that adds rows
// itself and ends with finishTable. Otherwise the whole table is written and the file closed. A
// file already open for the slot is used as it is.
int CatalogSchema::writeTable(CatalogTableSlot& slot, int close) {
  if (!slot.table_) return 0;
  if (slot.file_ == nullptr) openTableFile(slot);
  if (slot.file_ == nullptr) return 0;
  if (close == 0) return slot.table_->writeHeaderBinary(slot.file_);
  const int written = slot.table_->writeBinary(slot.file_, 1, 0);
  slot.closeFile(slot.table_->length());
  return written;
}

// A length of 0 or more sets the count in memory and limits the rows kept on disk; a negative one
// keeps all whole rows. The table is released last because closeFile needs its record size.
int CatalogSchema::finishTable(CatalogTableSlot& slot, int length, int deleteTable) {
  if (length >= 0 && slot.table_) slot.table_->header.length = length;
  const int replaced = slot.closeFile(length);
  if (deleteTable != 0) slot.releaseTable();
  return replaced;
}

// Updates the count in the header of a file that stays open; it is not put in place until the slot
// is closed.
int CatalogSchema::rewriteTable(CatalogTableSlot& slot, int length) {
  if (!slot.table_ || slot.file_ == nullptr) return 0;
  slot.table_->header.length = length;
  return slot.table_->rewriteHeaderBinary(slot.file_);
}

// Blanking the names retires the slots: openTableFile refuses them until setLayout names them
// again.
void CatalogSchema::closeTables() {
  for (CatalogTableSlot& s : slots) {
    s.close();
    std::memset(s.fileName, 0, sizeof s.fileName);
    std::memset(s.name, 0, sizeof s.name);
  }
}

void CatalogSchema::closeFeatureTables() {
  for (CatalogTableSlot& s : featureSlots) {
    s.close();
    std::memset(s.fileName, 0, sizeof s.fileName);
    std::memset(s.name, 0, sizeof s.name);
  }
}

// Touches only slots with an open file; a table held just in memory stays in its slot.
void CatalogSchema::discardOpenTables() {
  for (CatalogTableSlot* group : {slots, featureSlots}) {
    const int n = group == slots ? kFixedSlotCount : kFeatureSlotCount;
    for (int i = 0; i < n; ++i) {
      if (group[i].file() != nullptr) group[i].discard();
    }
  }
}

// Works on the files on disk, so this schema's feature tables must be finished first, but not
// through closeFeatureTables, which blanks the names and makes every slot be skipped. The result
// is the number of slots gone through, not of tables appended.
int CatalogSchema::appendFeatureTables(CatalogSchema& other) {
  for (int i = 0; i < kFeatureSlotCount; ++i) {
    const CatalogTableSlot& mine = featureSlots[i];
    if (!valid_ || !other.valid_ || mine.fileName[0] == '\0') continue;
    const std::string from = tablePath(mine);
    const std::string to = std::string(other.rootDir) + other.dbDir + mine.fileName;
    if (from.size() > static_cast<size_t>(kMaxPathLength) || to.size() > static_cast<size_t>(kMaxPathLength)) {
      continue;
    }
    if (fileExists(from.c_str()) == 0) continue;
    // Loaded to learn the class of the stored table, whose own append then knows the record
    // layout.
    TableMgr kindOf(from.c_str(), 0, 1);
    if (!kindOf.table) continue;
    std::string temporary;
    std::FILE* scratch = openTemporary(to.c_str(), ".part", temporary);
    if (scratch == nullptr) continue;
    // The file was opened only to claim a free name; the copy or the append opens it again by
    // path.
    std::fclose(scratch);
    bool ok = true;
    if (fileExists(to.c_str()) != 0) {
      ok = copyFileBytes(to.c_str(), temporary.c_str()) == CopyResult::kOk;
    } else {
      removeFile(temporary.c_str());  // the append creates it
    }
    int offset = 0;
    // The rows are added to the copy, so a failed append leaves the other schema's table as it
    // was.
    ok = ok && kindOf.table->appendBinaryFile(from.c_str(), temporary.c_str(), offset) > 0;
    if (ok && renamePath(temporary.c_str(), to.c_str()) == 0) continue;
    removeFile(temporary.c_str());
  }
  return kFeatureSlotCount;
}

// ---- Leftovers of a killed run ----

namespace {

// "files.bdb.part", "hash.bdb-2.part", "labellist.tdb.part": the names
// openTemporary gives beside a binary or text table.
bool isTemporaryTableName(const std::string& name) {
  constexpr std::string_view kSuffix = ".part";
  if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return false;
  }
  std::string stem = name.substr(0, name.size() - kSuffix.size());
  // "hash.bdb-2" loses its "-2" and is then judged as "hash.bdb". A dash followed by anything but
  // digits belongs to the table's own name and stays.
  const size_t dash = stem.rfind('-');
  if (dash != std::string::npos && dash + 1 < stem.size() &&
      stem.find_first_not_of("0123456789", dash + 1) == std::string::npos) {
    stem.erase(dash);
  }
  // Something must stand before the extension, so ".bdb.part" is not taken for a temporary table.
  return stem.size() > 4 && (stem.compare(stem.size() - 4, 4, ".bdb") == 0 || stem.compare(stem.size() - 4, 4, ".tdb") == 0);
}

// Label folders nest a few levels below the database folder.
constexpr int kLeftoverSearchDepth = 8;

// A file written beside its final name in the documents by an older
// version ("docs/.orlix-new-18789-4"); the current one writes there only
// when the catalog's temporary folder is on another file system.
bool isBesideTemporaryName(const std::string& name) { return name.rfind(kBesideTemporaryPrefix, 0) == 0; }

// Removes the regular files below folder whose names `isLeftover` accepts.
int removeLeftovers(const std::string& folder, bool (*isLeftover)(const std::string&)) {
  return removeFilesBelow(folder, kLeftoverSearchDepth,
                          [isLeftover](const std::string& name, const FileStatus&) { return isLeftover(name); });
}

}  // namespace

// Searches from the default database folder whatever folder the schema is laid out for, so dated
// folders below it are covered too. Call it before tables are opened: an open table's temporary
// file has the same kind of name and would be removed.
int CatalogSchema::removeLeftoverTableFiles() const {
  if (!valid_) return 0;
  return removeLeftovers(std::string(rootDir) + kDefaultDbDir, isTemporaryTableName);
}

int CatalogSchema::removeLeftoverTemporaryFiles() const {
  if (!valid_) return 0;
  return removeTemporaryLeftovers(rootDir) + removeLeftovers(std::string(rootDir) + "docs/", isBesideTemporaryName);
}

// ---- Whole-table replacement ----

int saveTableReplacing(const IdTable& table, const char* path, int format) {
  if (path == nullptr || path[0] == '\0') return 0;
  std::string temporary;
  std::FILE* scratch = openTemporary(path, ".part", temporary);
  if (scratch == nullptr) return 0;
  std::fclose(scratch);
  // The table is saved under the temporary name and renamed only when the save reports success, so
  // a failed save leaves the earlier file in place.
  const int written = table.save(temporary.c_str(), format);
  if (written > 0 && renamePath(temporary.c_str(), path) == 0) return 1;
  removeFile(temporary.c_str());
  return 0;
}

// ---- STEP 3b ----

namespace {

// An empty table of the class named by typeName loaded from path (binary);
// null for a class the append does not know.
std::unique_ptr<IdTable> loadSameClass(const char* typeName, const char* path) {
  // Without a file the result is an empty table of the class, which appendNewTables treats as
  // nothing to append to.
  const bool exists = fileExists(path) != 0;
  std::unique_ptr<IdTable> table;
  const std::string type(typeName);
  if (type == "FileNameTable") {
    table = exists ? std::make_unique<FileNameTable>(path, 1, 1) : std::make_unique<FileNameTable>();
  } else if (type == "IconTable") {
    table = exists ? std::make_unique<IconTable>(path, 1, 1) : std::make_unique<IconTable>();
  } else if (type == "HashTable") {
    table = exists ? std::make_unique<HashTable>(path, 1) : std::make_unique<HashTable>();
  } else if (type == "SegmentTable") {
    table = exists ? std::make_unique<SegmentTable>(path, 1, 1) : std::make_unique<SegmentTable>();
  } else if (type == "NameValueTable") {
    table = exists ? std::make_unique<NameValueTable>(path, 1, 1) : std::make_unique<NameValueTable>();
  } else if (type == "LabelTable") {
    table = exists ? std::make_unique<LabelTable>(path, 1, 1) : std::make_unique<LabelTable>();
  }
  return table;
}

struct AppendStep {
  int slot;
  const char* message;
};

// The tables an append merges, in the order they are saved and logged; other slots are not touched
// by appendNewTables.
constexpr AppendStep kAppendSteps[] = {
    {kSlotFiles, "Appending new FileNameTable to "},
    {kSlotIcon, "Appending new IconTable to "},
    {kSlotHash, "Append new HashTable to "},
    {kSlotVideofiles, "Appending new video FileNameTable to "},
    {kSlotShots, "Appending new video SegmentTable to "},
    {kSlotMetadata, "Appending new EXIF metadata table to "},
    {kSlotCamera, "Appending new camera model LabelTable to "},
    {kSlotFlash, "Appending new camera flash LabelTable to "},
};

}  // namespace

// Adds the tables a holds in memory to the files of b's folder. Slots of a without a table are
// skipped, so it must run before they are released.
void appendNewTables(CatalogSchema& a, CatalogSchema& b, std::ostream& log) {
  if (!a.valid() || !b.valid()) return;
  for (const AppendStep& step : kAppendSteps) {
    CatalogTableSlot& slot = a.slot(step.slot);
    if (slot.table() == nullptr) continue;
    CatalogTableSlot& target = b.slot(step.slot);
    const char* path = target.makePath(b.dbDir, b.rootDir);
    if (path == nullptr) continue;
    log << step.message << path << "\n";
    std::unique_ptr<IdTable> existing = loadSameClass(slot.table()->typeName(), path);
    if (existing && existing->length() > 0) {
      // The stored rows come first and the new ones after them: 100 stored and 5 new give 105,
      // with the stored rows keeping their positions. The slot of a then holds the merged table,
      // so a second call would add those rows again. cat must come before setTable, which destroys
      // the new rows' table.
      existing->cat(*slot.table());
      slot.setTable(std::move(existing));
    }
    saveTableReplacing(*slot.table(), path, 1);
  }
  log.flush();
}

}  // namespace orlix
