// STEP 5, first half: the facets' per-label files and summaries, the
// Compiled facet lists, the label lists of ingestion and buttons.txt.
#include "pipeline/ingest_results.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pipeline/collection_driver.h"
#include "pipeline/overview_pictures.h"
#include "platform/file_system.h"
#include "platform/utf8_text.h"
#include "tables/file_utils.h"
#include "tables/label_file_name.h"

namespace orlix {

namespace {

constexpr size_t kCompiledTextMax = 255;

std::string cut(const char* text, size_t max) {
  std::string s = text != nullptr ? text : "";
  if (s.size() > max) s.resize(cutToByteBudget(s, max).size());
  return s;
}

// A folder path as the listing and the label file writer take it: without
// its trailing separators.
std::string withoutTrailingSlash(const std::string& folder) {
  std::string s = folder;
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

std::string rootOf(const CatalogSchema& schema) { return schema.rootDir; }

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Appends from's entries to `to`, growing its array by at least half again,
// so that many small appends do not copy the whole table each time.
void appendLabels(LabelTable& to, const LabelTable& from) {
  const int used = to.length();
  const int64_t need = static_cast<int64_t>(used) + from.length();
  if (from.length() == 0 || need > INT32_MAX) return;
  if (need > to.capacity()) {
    const int64_t grown = std::min<int64_t>(std::max<int64_t>(need, to.capacity() + to.capacity() / 2), INT32_MAX);
    if (to.resize(static_cast<int>(grown), 1) != grown) return;
    to.header.length = used;
  }
  to.cat(from);
}

// One entry per distinct label with its number of entries (labels compared
// without regard to case).
LabelTable histogramOf(const LabelTable& labels) {
  LabelTable sorted(labels);
  sorted.sortByLabelScore();
  return LabelTable::labelHistogram(sorted, -1.0f, false);
}

// A histogram whose labels were cleaned: labels that cleaning made one
// (case ignored, as they share their file) become one entry, in the place
// of the first, holding the sum of their counts, so that the list shows
// each label once with the items its link finds.
LabelTable mergedCounts(const LabelTable& counts) {
  std::unordered_map<std::string, int> entryOf;
  std::vector<int> kept;
  std::vector<float> sums;
  for (int i = 0; i < counts.length(); ++i) {
    const auto [at, added] = entryOf.emplace(lowered(counts.stringAt(i)), static_cast<int>(kept.size()));
    if (added) {
      kept.push_back(i);
      sums.push_back(counts.scoreAt(i));
    } else {
      sums[static_cast<size_t>(at->second)] += counts.scoreAt(i);
    }
  }
  if (static_cast<int>(kept.size()) == counts.length()) return counts;
  LabelTable merged(static_cast<int>(kept.size()));
  for (size_t k = 0; k < kept.size(); ++k) {
    merged.setEntry(static_cast<int>(k), static_cast<int>(k), counts.stringAt(kept[k]), sums[k]);
  }
  return merged;
}

// The label table of a slot file, or null when the file is missing or not a
// readable table.
std::unique_ptr<LabelTable> loadSlotTable(const CatalogSchema& schema, const CatalogTableSlot& slot) {
  const std::string path = schema.tablePath(slot);
  if (fileExists(path.c_str()) == 0) return nullptr;
  auto table = std::make_unique<LabelTable>(path.c_str(), 1, 1);
  if (table->header.name[0] == '\0') return nullptr;
  return table;
}

// The labels (facet + "@" + label) whose files the ingestion in progress on
// this thread has written, as their file stems (fileKey); null outside one.
thread_local std::unordered_set<std::string>* writtenLabels = nullptr;

// A label's file stem below the labels and overview folders, lower-cased:
// labels equal but for case share their files.
std::string fileKey(const char* label) { return lowered(labelFileStem(label)); }

// Records the labels written while it lives.
class WrittenLabels {
 public:
  WrittenLabels() { writtenLabels = &labels_; }
  ~WrittenLabels() { writtenLabels = nullptr; }
  WrittenLabels(const WrittenLabels&) = delete;
  WrittenLabels& operator=(const WrittenLabels&) = delete;
  const std::unordered_set<std::string>& labels() const { return labels_; }

 private:
  std::unordered_set<std::string> labels_;
};

// The overview pictures of a facet's labels that are not among `written`
// (pictures of an earlier run's labels) are removed, so that neither the
// facet's sheet nor the overall one shows them. The number removed.
int removeStalePictures(const CatalogSchema& schema, const std::unordered_set<std::string>& written,
                        const char* facet, std::ostream& log) {
  const std::string over = std::string(schema.rootDir) + CatalogSchema::kDocFolders[CatalogSchema::kOverDir];
  const std::string folder = over + overviewKindFolder(facet);
  if (isDirectory(folder.c_str()) == 0) return 0;
  // A label's picture has its file stem.
  const std::string prefix = lowered(overviewKindFolder(facet) + "/");
  std::unordered_set<std::string> current;
  for (const std::string& key : written) {
    if (key.compare(0, prefix.size(), prefix) == 0) current.insert(lowered(over) + key + ".jpg");
  }
  const std::string picturePrefix = lowered(overviewKindFolder(facet) + "@");
  std::ostringstream listing;
  listFolderFiles(withoutTrailingSlash(folder).c_str(), ".jpg", listing, 0, 5);
  std::istringstream lines(listing.str());
  int removed = 0;
  std::string path;
  while (std::getline(lines, path)) {
    const std::string key = lowered(overviewKeyFromPath(path.c_str()));
    if (key.compare(0, picturePrefix.size(), picturePrefix) != 0) continue;
    if (current.count(lowered(path)) != 0) continue;
    if (removeFile(path.c_str())) ++removed;
  }
  if (removed > 0) log << "Removed " << removed << " overview pictures of " << facet << " labels of an earlier run\n";
  return removed;
}

// removeStaleFacetLabels with the labels written, as fileKey gives them. A
// file of a label written now under another name (one an earlier rule gave
// it) is an earlier run's too.
int removeStaleLabels(CatalogSchema& schema, const std::unordered_set<std::string>& written, const char* facet,
                      std::ostream& log) {
  removeStalePictures(schema, written, facet, log);
  const std::string labelsFolder = rootOf(schema) + schema.labelsDir;
  const std::string prefix = std::string(facet) + "@";
  const std::string facetFolder = labelsFolder + labelFileComponent(facet);
  if (isDirectory(facetFolder.c_str()) == 0) return 0;
  std::ostringstream listing;
  listFolderFiles(facetFolder.c_str(), ".bdb", listing, 0, 5);
  std::istringstream lines(listing.str());
  int removed = 0;
  std::string path;
  while (std::getline(lines, path)) {
    const std::string label = labelNameFromPath(path);
    if (label.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t stemEnd = path.size() - std::strlen(".bdb");
    if (path.size() > labelsFolder.size() + std::strlen(".bdb") &&
        written.count(lowered(path.substr(labelsFolder.size(), stemEnd - labelsFolder.size()))) != 0) {
      continue;
    }
    // The items' index files follow: the label index is made from the
    // per-label files alone.
    removeFile(path.c_str());
    log << "Removed the label " << label << " of an earlier run\n";
    ++removed;
  }
  return removed;
}

std::string format(const char* pattern, const char* a, const char* b) {
  const int size = std::snprintf(nullptr, 0, pattern, a, b);
  std::string out(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern, a, b);
  out.pop_back();
  return out;
}

}  // namespace

// ---- Compiled facet lists ----

void addCompiledEntry(const char* keyName, int number, CompiledList& list, int type, const char* description) {
  if (static_cast<int>(list.entries.size()) >= CompiledList::kMaxEntries) return;
  CompiledEntry entry;
  entry.number = number == -1 ? static_cast<int>(list.entries.size()) : number;
  entry.type = type;
  entry.keyName = cut(keyName, kCompiledTextMax);
  entry.description = cut(description, kCompiledTextMax);
  entry.summaryTable = entry.keyName + "_summ.tdb";
  // The name of the facet's overview picture as the search program looks it up.
  entry.overviewPicture = entry.keyName + "_over.jpg";
  list.entries.push_back(std::move(entry));
}

void printCompiledList(std::ostream& out, const CompiledList& list) {
  out << "#NUM \tTYPE \tKEYNAME\t\tDESCRIPTION\n";
  for (const CompiledEntry& e : list.entries) {
    out << e.number << " \t" << e.type << " \t" << e.keyName << " \t" << e.description << "\n";
  }
}

int writeCompiledList(const CompiledList& list, const char* path) {
  if (path == nullptr) return 0;
  std::ostringstream out;
  printCompiledList(out, list);
  return replaceFileContents(nativePath(path).c_str(), out.str()) == 0 ? 1 : 0;
}

// ---- Overview pictures ----

OverviewPictureHooks& overviewPictureHooks() {
  static OverviewPictureHooks hooks;
  return hooks;
}

// ---- Ingestion ----

void makeLabelsFileSafe(StringTableBase& table) {
  // The label lists are text, and a label they cannot hold would have no
  // list entry to find its file by.
  for (int i = 0; i < table.length(); ++i) table.setStringAt(i, keptLabelValue(table.stringAt(i)).c_str());
}

int writeLabelSummary(std::ostream& log, LabelTable& summary, VOrlixParms& parms, CatalogSchema& schema,
                      const LabelTable& labels, const LabelTable& histogram, const char* facet, int writeSummary) {
  if (labels.length() == 0 || facet == nullptr) return 0;
  const bool echo = echoSwitch();
  const std::string labelsFolder = rootOf(schema) + schema.labelsDir;

  LabelTable named(labels);
  makeLabelsFileSafe(named);
  named.prependString(facet, "@");
  named.writeLabelFiles(withoutTrailingSlash(labelsFolder).c_str());
  if (writtenLabels != nullptr) {
    const char* last = "";
    for (int i = 0; i < named.length(); ++i) {
      const char* label = named.stringAt(i);
      if (std::strcmp(label, last) != 0) writtenLabels->insert(fileKey(label));
      last = label;
    }
  }

  LabelTable counts;
  if (histogram.length() > 0) {
    counts = histogram;
    makeLabelsFileSafe(counts);
    counts.prependString(facet, "@");
    counts = mergedCounts(counts);
  } else {
    counts = histogramOf(named);
  }
  appendLabels(summary, counts);

  if (writeSummary != 0) {
    reportStatus(parms, format("Ingesting %s", facet, ""), log);
    const std::string path = labelsFolder + facet + "_summ.tdb";
    saveTableReplacing(counts, path.c_str(), 0);
    if (echo) log << "Writing summary = " << path << "\n";
  }
  const OverviewPictureHooks& hooks = overviewPictureHooks();
  if (parms.options.createImages != 0 && hooks.createLabelTableOverPix) {
    hooks.createLabelTableOverPix(facet, counts, parms, schema, log, named);
  }
  if (echo) log << "DONE ingesting " << facet << "\n";
  log.flush();
  return labels.length();
}

int ingestLabelFolder(LabelTable& summary, CatalogSchema& schema, VOrlixParms& parms, std::ostream& log,
                      const char* folder, const char* facet) {
  if (parms.cancelRequested() || folder == nullptr || facet == nullptr) return 0;
  if (isDirectory(folder) == 0) {
    log << "TRYING TO READ " << folder << " FOR SHREDDING AND SUMMARIZING, DIRECTORY DOES NOT EXIST\n";
    log.flush();
    return 0;
  }
  log << "Ingesting " << facet << " from " << folder << "\n";
  std::ostringstream listing;
  listFolderFiles(withoutTrailingSlash(folder).c_str(), ".tdb", listing, 0, 20);
  std::istringstream lines(listing.str());
  // The tables together: two that hold one label (two configurations'
  // groups named alike) give it one file and one entry.
  LabelTable labels;
  std::string path;
  while (std::getline(lines, path)) {
    if (fileExists(path.c_str()) == 0) continue;
    reportStatus(parms, format("Ingesting %s (%s)", facet, baseNameOf(path.c_str()).c_str()), log);
    appendLabels(labels, LabelTable(path.c_str(), 1, 0));
  }
  LabelTable facetSummary;
  writeLabelSummary(log, facetSummary, parms, schema, labels, LabelTable(), facet, 0);
  const std::string summaryPath = rootOf(schema) + schema.labelsDir + facet + "_summ.tdb";
  saveTableReplacing(facetSummary, summaryPath.c_str(), 0);
  if (echoSwitch()) log << "Writing summary = " << summaryPath << "\n";
  appendLabels(summary, facetSummary);
  log.flush();
  return facetSummary.length();
}

int removeStaleFacetLabels(CatalogSchema& schema, const LabelTable& summary, const char* facet, std::ostream& log) {
  std::unordered_set<std::string> written;
  for (int i = 0; i < summary.length(); ++i) written.insert(fileKey(summary.stringAt(i)));
  return removeStaleLabels(schema, written, facet, log);
}


int ingestLabelTablePair(CatalogSchema& schema, VOrlixParms& parms, std::ostream& log, int labelSlot,
                         int histogramSlot, const char* facet, const char* folder, LabelTable& summary) {
  CatalogTableSlot& labelsAt = schema.slot(labelSlot);
  CatalogTableSlot& countsAt = schema.slot(histogramSlot);
  LabelTable* labels = labelsAt.tableAs<LabelTable>();
  LabelTable* counts = countsAt.tableAs<LabelTable>();

  // The tables the run made: kept in the catalog, then shredded.
  if (labels != nullptr && labels->length() > 0 && counts != nullptr) {
    if (counts->length() == 0) *counts = histogramOf(*labels);
    schema.writeTable(labelsAt, 1);
    schema.writeTable(countsAt, 1);
    const int n = writeLabelSummary(log, summary, parms, schema, *labels, *counts, facet, 1);
    if (n != 0) return n;
  }
  if (folder != nullptr && isDirectory(folder) != 0) {
    const int n = ingestLabelFolder(summary, schema, parms, log, folder, facet);
    if (n != 0) return n;
  }
  // Tables of an earlier run, from their files.
  if (labels == nullptr || labels->length() == 0) {
    std::unique_ptr<LabelTable> loaded = loadSlotTable(schema, labelsAt);
    labels = loaded.get();
    labelsAt.setTable(std::move(loaded));
  }
  if (counts == nullptr || counts->length() == 0) {
    std::unique_ptr<LabelTable> loaded = loadSlotTable(schema, countsAt);
    if (loaded) {
      counts = loaded.get();
      countsAt.setTable(std::move(loaded));
    }
  }
  if (labels == nullptr || labels->length() == 0 || counts == nullptr) return 0;
  if (counts->length() == 0) {
    *counts = histogramOf(*labels);
    schema.writeTable(countsAt, 1);
  }
  return writeLabelSummary(log, summary, parms, schema, *labels, *counts, facet, 1);
}

namespace {

// Draws the kinds' pictures left waiting, at the latest when the ingestion
// ends (also when it runs out of memory), so none waits into another run.
class KindPictures {
 public:
  KindPictures(VOrlixParms& parms, std::ostream& log) : parms_(parms), log_(log) {}
  KindPictures(const KindPictures&) = delete;
  KindPictures& operator=(const KindPictures&) = delete;
  ~KindPictures() {
    try {
      finish();
    } catch (const std::bad_alloc&) {
      log_ << "Ingesting results: out of memory\n";
    }
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    const OverviewPictureHooks& hooks = overviewPictureHooks();
    if (hooks.finishKindPictures) hooks.finishKindPictures(parms_, log_);
  }

 private:
  VOrlixParms& parms_;
  std::ostream& log_;
  bool finished_ = false;
};

// ingestResults; `alongside` (may be empty) runs on another thread while the
// overview pictures are drawn, the ingestion's last step.
int ingestResultsWith(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log,
                      const std::function<void()>& alongside) {
  KindPictures kindPictures(parms, log);
  WrittenLabels written;
  try {
    const std::string root = rootOf(schema);
    const std::string labelTables = root + schema.labelTablesDir;
    const int d = parms.options.createImages != 0 ? 1 : 4;
    CompiledList classifiers, clusters, duplicates, nearDuplicates, metadata, groups, tags;
    LabelTable summary;

    reportStatus(parms, "Ingesting and Saving Labels", log);

    reportStatus(parms, "INGESTING CLASSIFIER RESULTS", log);
    const std::string classifierFolder = labelTables + "Classifiers" + "/threshold/";
    if (ingestLabelFolder(summary, schema, parms, log, classifierFolder.c_str(), "Classifiers") > 0) {
      addCompiledEntry("Classifiers", 2, classifiers, d, "Classifiers");
      addCompiledEntry("Classifiers", -1, groups, d, "Classifiers");
    }
    // The facets whose labels this ingestion wrote. The classifier results
    // are the run's own (a re-processing run writes them afresh), also when
    // none is above the threshold any more.
    std::vector<const char*> ingested;
    if (isDirectory(classifierFolder.c_str()) != 0) ingested.push_back("Classifiers");

    // Groups with names of their own come first; unnamed ones otherwise. A
    // stage that grouped in this run (its slot holds a table) left only its
    // own groups, also when it found none: the facet holds those alone.
    auto ingestGroups = [&](int labelSlot, int histogramSlot, const char* facet) {
      const bool grouped = schema.slot(labelSlot).table() != nullptr;
      const std::string labeled = labelTables + facet + "/labeled/";
      int n = ingestLabelTablePair(schema, parms, log, labelSlot, histogramSlot, facet, labeled.c_str(), summary);
      if (n == 0) {
        const std::string unlabeled = labelTables + facet + "/unlabeled/";
        n = ingestLabelTablePair(schema, parms, log, labelSlot, histogramSlot, facet, unlabeled.c_str(), summary);
      }
      if (n > 0 || grouped) ingested.push_back(facet);
      return n;
    };
    reportStatus(parms, "INGESTING CLUSTERS", log);
    if (ingestGroups(kSlotClusters, kSlotClustersHist, "Clusters") > 0) {
      addCompiledEntry("Clusters", 3, clusters, d, "Clusters");
      addCompiledEntry("Clusters", -1, groups, d, "Clusters");
    }
    reportStatus(parms, "INGESTING NEAR-DUPLICATES", log);
    if (ingestGroups(kSlotNeardups, kSlotNeardupsHist, "Near-Duplicates") > 0) {
      addCompiledEntry("Near-Duplicates", 21, nearDuplicates, d, "Near-duplicates");
    }
    reportStatus(parms, "INGESTING DUPLICATES", log);
    if (ingestLabelTablePair(schema, parms, log, kSlotDups, kSlotDupsHist, "Duplicates", nullptr, summary) > 0) {
      ingested.push_back("Duplicates");
      addCompiledEntry("Duplicates", 20, duplicates, d, "Duplicates");
    }

    struct MetadataFacet {
      int labelSlot;
      int histogramSlot;
      const char* facet;
      int number;
      int type;
      const char* description;
      bool grouped;
    };
    const MetadataFacet facets[] = {
        {kSlotVideonames, kSlotVideonamesHist, "Videos", 18, d, "Videos", true},
        {kSlotCamera, kSlotCameraHist, "Cameras", 14, 0, "Camera Model", true},
        {kSlotFlash, kSlotFlashHist, "CameraFlash", 15, 0, "Camera Flash", true},
        {kSlotFolders, kSlotFoldersHist, "Folders", 5, 0, "Folders", true},
        {kSlotYear, kSlotYearHist, "Years", 8, 0, "Year", true},
        {kSlotMonth, kSlotMonthHist, "Months", 10, 0, "Year and Month", true},
        {kSlotDate, kSlotDateHist, "Dates", 12, 4, "Full Date", true},
        {kSlotMonthname, kSlotMonthnameHist, "MonthNames", 9, 0, "Calendar Month", false},
        {kSlotWeekday, kSlotWeekdayHist, "Weekdays", 11, 0, "Day of Week", false},
    };
    for (const MetadataFacet& f : facets) {
      if (ingestLabelTablePair(schema, parms, log, f.labelSlot, f.histogramSlot, f.facet, nullptr, summary) == 0) {
        continue;
      }
      ingested.push_back(f.facet);
      addCompiledEntry(f.facet, f.number, metadata, f.type, f.description);
      if (f.grouped) addCompiledEntry(f.facet, f.number, groups, f.type, f.description);
    }

    // Each facet ingested holds only the labels written now: label files
    // (with their items' index entries) and pictures of its other labels are
    // an earlier run's (a re-processing run's clusters, near-duplicate
    // groups or classifier labels under another threshold). Facets not
    // ingested, and visitors' tags, keep theirs.
    if (!parms.cancelRequested()) {
      for (const char* facet : ingested) removeStaleLabels(schema, written.labels(), facet, log);
    }

    addCompiledEntry("Tags", -1, tags, 4, "User tags");
    addCompiledEntry("Tags", -1, groups, 4, "User tags");
    addCompiledEntry("***", -1, groups, 0, "Current result page");

    const std::string db = root + schema.dbDir;
    const std::pair<const char*, const CompiledList*> lists[] = {
        {"Compiled_Classifiers", &classifiers}, {"Compiled_Clusters", &clusters},
        {"Compiled_Duplicates", &duplicates},   {"Compiled_NearDuplicates", &nearDuplicates},
        {"Compiled_Metadata", &metadata},       {"Compiled_Groups", &groups},
        {"Compiled_Tags", &tags}};
    for (const auto& [name, list] : lists) writeCompiledList(*list, (db + name + ".txt").c_str());

    if (summary.length() > 0) {
      const std::string labelsFolder = root + schema.labelsDir;
      summary.sortByLabel();
      summary.renumberIds(0);
      saveTableReplacing(summary, (labelsFolder + "labellist.tdb").c_str(), 0);
      // Group and date labels make poor completion words.
      for (const char* facet : {"Clusters@", "Near-Duplicates@", "Duplicates@", "Dates@", "Times@"}) {
        summary.filterByString(facet, 5, false, true);
      }
      saveTableReplacing(summary, (labelsFolder + "suggestlist.tdb").c_str(), 0);
    }

    const std::string buttons = root + schema.cgiBinDir + "buttons.txt";
    log << "WRITING " << buttons << "\n";
    std::ostringstream out;
    auto flag = [](const CompiledList& list) { return list.entries.empty() ? "0" : "1"; };
    out << "CLASSIFIERS_BUT=" << flag(classifiers) << "\n"
        << "QUILLORY_BUT=0\n"
        << "CLUSTERS_BUT=" << flag(clusters) << "\n"
        << "METADATA_BUT=" << flag(metadata) << "\n"
        << "DUPS_BUT=" << flag(duplicates) << "\n"
        << "NEAR_DUPS_BUT=" << flag(nearDuplicates) << "\n";
    // Every search request reads it: replaced whole.
    if (replaceFileContents(nativePath(buttons.c_str()).c_str(), out.str()) != 0) log << "Cannot write " << buttons << "\n";

    // The pictures last: they read none of the files above, and nothing
    // above or alongside reads them.
    std::future<void> side;
    if (alongside) {
      try {
        side = std::async(std::launch::async, alongside);
      } catch (const std::system_error&) {
        alongside();  // no thread to be had: one after the other
      }
    }
    kindPictures.finish();
    const OverviewPictureHooks& hooks = overviewPictureHooks();
    if (hooks.writeOverviewPictures) hooks.writeOverviewPictures(schema, "", parms, log);
    if (side.valid()) side.get();
    log.flush();
  } catch (const std::bad_alloc&) {
    log << "Ingesting results: out of memory\n";
    log.flush();
  }
  return 0;
}

// The label index made during the collection's ingestion (its schema and
// mode), so that the index step that follows need not make it again.
struct IndexMade {
  const CatalogSchema* schema = nullptr;
  int mode = -1;
};
thread_local IndexMade indexMade;

}  // namespace

int ingestResults(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
  return ingestResultsWith(parms, schema, log, nullptr);
}

namespace {

// In a collection of several threads the label index, which reads only the
// per-label files, is made alongside the overview pictures, after the
// ingestion's label lists that it replaces; the mode is the one the index
// step passes.
const StageRegistration kIngestResults([](CollectionStages& stages) {
  stages.ingestResults = [](VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
    indexMade = IndexMade();
    if (parms.options.numThreads <= 1) {  // one thread: one after the other
      ingestResultsWith(parms, schema, log, nullptr);
      return;
    }
    const int mode = parms.mode == 0 ? 0 : 2;
    bool made = false;
    ingestResultsWith(parms, schema, log, [&schema, mode, &made] {
      buildLabelIndex(schema, mode);
      made = true;
    });
    if (made) indexMade = IndexMade{&schema, mode};
  };
  stages.buildLabelIndex = [](CatalogSchema& schema, int mode) {
    const bool made = indexMade.schema == &schema && indexMade.mode == mode;
    indexMade = IndexMade();
    if (!made) buildLabelIndex(schema, mode);
  };
});

}  // namespace

}  // namespace orlix
