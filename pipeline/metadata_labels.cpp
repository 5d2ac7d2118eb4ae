// Label tables and histograms from the file, video, shot, EXIF and hash tables.
#include "pipeline/metadata_labels.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pipeline/collection_driver.h"
#include "platform/utf8_text.h"
#include "tables/date_codes.h"
#include "tables/file_name_table.h"
#include "tables/file_utils.h"
#include "tables/hash_table.h"
#include "tables/item_index_file.h"
#include "tables/item_path.h"
#include "tables/label_table.h"
#include "tables/segment_table.h"
#include "tables/taxonomy_table.h"

namespace orlix {

namespace {

int lengthOf(const CatalogTableSlot& slot) { return slot.table() != nullptr ? slot.table()->length() : 0; }

// Places a label table and its histogram in a slot pair.
void placePair(CatalogSchema& schema, int labelSlot, int histogramSlot, LabelTable labels) {
  // Counted before labels is moved from. The table must arrive sorted by label: a histogram entry
  // stands for one run of equal labels, so an unsorted table would give the same label several
  // entries.
  LabelTable counts = labelCounts(labels);
  schema.slot(labelSlot).setTable(std::make_unique<LabelTable>(std::move(labels)));
  schema.slot(histogramSlot).setTable(std::make_unique<LabelTable>(std::move(counts)));
}

std::string folderOf(std::string_view path) { return std::string(folderOfPath(path)); }

std::string nameOf(std::string_view path) { return std::string(nameOfPath(path)); }

// Pairs row i of the shots table with row i of the files table and changes the file rows in place.
// The date and folder labels read those same rows, so they follow the video only when this has run
// before them.
int buildVideoLabels(std::ostream& log, CatalogSchema& schema) {
  auto* files = schema.slot(kSlotFiles).tableAs<FileNameTable>();
  const auto* videos = schema.slot(kSlotVideofiles).tableAs<FileNameTable>();
  const auto* shots = schema.slot(kSlotShots).tableAs<SegmentTable>();
  if (files == nullptr || videos == nullptr || shots == nullptr || files->length() == 0 || videos->length() == 0 ||
      shots->length() == 0) {
    if (echoSwitch()) log << "No video metadata found\n";
    return 0;
  }
  // The mismatch is only reported; the loop still labels the rows on which both tables agree.
  if (shots->length() != files->length()) {
    log << "Shots segment table length (" << shots->length() << ") does not match frames filename table length ("
        << files->length() << "): will not be able to extract some video metadata...\n";
  }
  const int n = files->length();
  // Sized for the case that every file is a key frame, and cut to the rows used after the loop.
  LabelTable labels(n);
  // The video's position in its table: the entry whose times a frame takes.
  std::unordered_map<std::string, int> videoIndex;
  // emplace keeps the first entry when a video path occurs twice.
  for (int v = 0; v < videos->length(); ++v) videoIndex.emplace(videos->stringAt(v), v);
  int rows = 0;
  for (int i = 0; i < n; ++i) {
    const SegmentTuple* shot = shots->tupleAt(i);
    FileNameTuple* frame = files->tupleAt(i);
    // A row counts only when both tables hold it under the same id and the shot names a video.
    // Skipped rows leave no gap in the labels, as rows advances only for those used.
    if (shot == nullptr || frame == nullptr || shot->id != frame->id || shot->path()[0] == '\0') continue;
    const std::string video(shot->path());
    labels.setEntry(rows++, frame->id, validUtf8(nameOf(video)).c_str(), 1.0f);
    // A frame /k/0001.jpg of the video /v/trip/a.mp4 becomes /v/trip/0001.jpg.
    const std::string moved = folderOf(video) + "/" + nameOf(frame->path());
    // A path that does not fit whole stays where it was.
    if (moved.size() <= static_cast<size_t>(kMaxPathLength)) frame->setPath(moved.c_str());
    // Looked up by full path, while the label is the bare file name: two videos called a.mp4 in
    // different folders share one label, yet their frames each take the times of their own video.
    const auto found = videoIndex.find(video);
    if (found != videoIndex.end() && videos->isValidIndex(found->second)) {
      frame->setCreated(videos->createdAt(found->second));
      frame->setModified(videos->modifiedAt(found->second));
    } else if (echoSwitch()) {
      log << "Cannot find full video name for " << frame->path() << " (frame is " << frame->path() << ")\n";
    }
  }
  // Unlike the early return above, this empties both slots, so that no table placed earlier passes
  // for this run's result.
  if (rows == 0) {
    schema.slot(kSlotVideonames).releaseTable();
    schema.slot(kSlotVideonamesHist).releaseTable();
    return 0;
  }
  // Must come before the sort: with 10 files and 4 frames, the 6 unfilled rows would otherwise be
  // sorted in among the labels and counted in the histogram.
  labels.header.length = rows;
  labels.sortByLabel();
  placePair(schema, kSlotVideonames, kSlotVideonamesHist, std::move(labels));
  return 1;
}

int buildDateLabels(CatalogSchema& schema) {
  const auto* files = schema.slot(kSlotFiles).tableAs<FileNameTable>();
  if (files == nullptr || files->length() == 0) return 0;
  // The forms of FileNameTable's date labels (yearLabels ... dateLabels).
  struct Form {
    const char* pattern;
    int slot;
    int histogram;
  };
  // Each row fills one label slot and one histogram slot from the same stored times.
  const Form forms[] = {
      {"%YY", kSlotYear, kSlotYearHist},
      {"%NN", kSlotMonthname, kSlotMonthnameHist},
      {"%WW", kSlotWeekday, kSlotWeekdayHist},
      {"%YY-%MM (%NN)", kSlotMonth, kSlotMonthHist},
      {"%YY-%MM-%DD", kSlotDate, kSlotDateHist},
  };
  // Each file's time is read from its texts once for the five forms: reading
  // one looks up the zone rules, which the C library checks on disk each time.
  const int n = files->length();
  std::vector<TimeValue> times(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const FileNameTuple* t = files->tupleAt(i);
    times[static_cast<size_t>(i)] = std::llabs(earlierTime(t->modified, t->created));
  }
  std::string label;
  for (const Form& form : forms) {
    LabelTable labels(n);
    // A table that did not get its n entries is replaced by an empty one: the loop below then does
    // nothing, and the form's slots receive empty tables.
    if (labels.length() != n) labels = LabelTable();
    for (int i = 0; i < labels.length(); ++i) {
      formatFileTime(times[static_cast<size_t>(i)], form.pattern, label);
      labels.setEntry(i, files->tupleAt(i)->id, label.c_str(), 1.0f);
    }
    labels.sortByLabel();
    placePair(schema, form.slot, form.histogram, std::move(labels));
  }
  return 1;
}

// The folder labels of the items an earlier run took from outside this
// run's search folder (an append or a re-processing run given another
// one): those the earlier run gave them, read from their index files. Their
// paths do not say where that run's search folder was, and every folder
// above it would become a label. An item without an index file is new, and
// keeps the labels of its path.
LabelTable withEarlierFolderLabels(const CatalogSchema& schema, const FileNameTable& files, const char* searchFolder,
                                   const LabelTable& computed) {
  // Only labels with this prefix are taken from an index file, and the prefix is cut off:
  // "Folders@trips" becomes "trips".
  constexpr std::string_view kFacet = "Folders@";
  const std::string db = std::string(schema.rootDir) + schema.dbDir;
  std::unordered_set<int> earlier;
  std::vector<LabelTuple> entries;
  for (int i = 0; i < files.length(); ++i) {
    const FileNameTuple* file = files.tupleAt(i);
    // Without a search folder every file is passed over here, so earlier stays empty and the
    // computed labels are returned unchanged.
    if (searchFolder == nullptr || liesBelowFolder(file->path(), searchFolder)) continue;
    const std::string index = db + itemIndexFileName(file->id);
    if (fileExists(index.c_str()) == 0) continue;
    // Noted before the labels are read: an item whose index file holds no folder label ends up
    // with none, and does not fall back to those of its path.
    earlier.insert(file->id);
    const LabelTable labels(index.c_str(), 1, 0);
    for (int k = 0; k < labels.length(); ++k) {
      const std::string_view label = labels.stringAt(k);
      if (label.starts_with(kFacet)) entries.emplace_back(file->id, std::string(label.substr(kFacet.size())).c_str(), 1.0f);
    }
  }
  if (earlier.empty()) return computed;
  // The computed labels of the items noted above are dropped, or those items would carry both
  // sets. The result is in no label order; the caller sorts it.
  for (int k = 0; k < computed.length(); ++k) {
    if (earlier.count(computed.tupleAt(k)->id) == 0) entries.push_back(*computed.tupleAt(k));
  }
  LabelTable kept;
  for (const LabelTuple& entry : entries) kept.catTuple(entry);
  return kept;
}

int buildFolderLabels(CatalogSchema& schema, const char* searchFolder) {
  const auto* files = schema.slot(kSlotFiles).tableAs<FileNameTable>();
  if (files == nullptr || files->length() == 0) return 0;
  TaxonomyTable taxonomy = folderTaxonomy(*files, false, false);
  const int m = taxonomy.length();
  LabelTable names(m);
  for (int i = 0; i < m; ++i) {
    const TaxonomyTuple* t = taxonomy.tupleAt(i);
    // The count is text in the taxonomy and becomes the score here. No labelCounts is needed, and
    // two folders of the same name in different places keep a row each.
    names.setEntry(i, t->id, validUtf8(nameOf(t->name())).c_str(), static_cast<float>(std::atof(t->value)));
  }
  // The names had to be filled first, as the taxonomy is moved away here.
  schema.slot(kSlotDirnames).setTable(std::make_unique<TaxonomyTable>(std::move(taxonomy)));
  schema.slot(kSlotDirnamesHist).setTable(std::make_unique<LabelTable>(std::move(names)));
  LabelTable folders = withEarlierFolderLabels(schema, *files, searchFolder, pathComponentLabels(*files, searchFolder));
  folders.sortByLabel();
  placePair(schema, kSlotFolders, kSlotFoldersHist, std::move(folders));
  return 1;
}

}  // namespace

LabelTable labelCounts(const LabelTable& sorted) { return LabelTable::labelHistogram(sorted, -1.0f, false); }

int extractVideoMetadata(std::ostream& log, CatalogSchema& schema) {
  try {
    return buildVideoLabels(log, schema);
  } catch (const std::bad_alloc&) {
    log << "Out of memory while labelling video frames\n";
    return 0;
  }
}

int extractDateMetadata(CatalogSchema& schema) {
  try {
    return buildDateLabels(schema);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int extractFolderMetadata(CatalogSchema& schema, const char* searchFolder) {
  try {
    return buildFolderLabels(schema, searchFolder);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int compileExifLabelTables(std::ostream& log, int labelSlot, int histogramSlot, CatalogSchema& schema) {
  CatalogTableSlot& slot = schema.slot(labelSlot);
  const char* path = slot.makePath(schema.dbDir, schema.rootDir);
  const std::string where = path != nullptr ? path : "";
  try {
    if (path != nullptr && fileExists(path) != 0) {
      auto labels = std::make_unique<LabelTable>(path, 1, 1);
      if (labels->length() > 0) {
        // Sorted first because labelCounts needs equal labels side by side; the histogram is then
        // made before the table is moved into its slot.
        labels->sortByLabelScore();
        schema.slot(histogramSlot).setTable(std::make_unique<LabelTable>(labelCounts(*labels)));
        slot.setTable(std::move(labels));
        return 1;
      }
      // An empty table still goes into its slot, but the histogram slot is left alone and the
      // result is 0, as for a file that is not there.
      slot.setTable(std::move(labels));
    }
  } catch (const std::bad_alloc&) {
    log << "Out of memory while reading " << where << "\n";
    return 0;
  }
  if (echoSwitch()) log << "Cannot read " << where << "\n";
  return 0;
}

void identifyDuplicates(VOrlixParms& parms, CatalogSchema& schema) {
  if (parms.identifyDuplicates == 0) return;
  if (parms.showStatus != 0) setStatusText(parms, "Identifying duplicates");
  CatalogTableSlot& hashSlot = schema.slot(kSlotHash);
  if (lengthOf(hashSlot) == 0) return;
  try {
    // The groups form a table of their own, so the hash table can be released before the histogram
    // is built, and both need not be in memory together.
    LabelTable groups = LabelTable::duplicateGroups(*hashSlot.table());
    hashSlot.releaseTable();
    // The groups come in label order already ("DUP-%06d" by group number).
    placePair(schema, kSlotDups, kSlotDupsHist, std::move(groups));
  } catch (const std::bad_alloc&) {
    // On failure the hash table goes as well; the later stages find it released whether or not the
    // grouping worked.
    hashSlot.releaseTable();
  }
}

namespace {

// Hands the driver these functions as pointers in CollectionStages. The object is constructed
// during static initialization, and a further stage function needs its own assignment here.
const StageRegistration kMetadataLabels([](CollectionStages& stages) {
  stages.extractVideoMetadata = &extractVideoMetadata;
  stages.extractDateMetadata = &extractDateMetadata;
  stages.extractFolderMetadata = &extractFolderMetadata;
  stages.compileExifLabelTables = &compileExifLabelTables;
  stages.identifyDuplicates = &identifyDuplicates;
});

}  // namespace

}  // namespace orlix
