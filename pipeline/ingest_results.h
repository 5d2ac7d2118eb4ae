// Ingestion of a catalog's label tables (STEP 5 of a run): every label table
// of the catalog (classifier results, clusters, near-duplicates, duplicates,
// the metadata tables) becomes one distance table per label under
// "db/labels/", a summary table per facet, the Compiled facet lists and the
// button switches of the search pages; then the label index: one label file
// per catalogued item under "db/index/" and the lists of all labels
// ("labellist.tdb") and of the completion words ("suggestlist.tdb").
//
// Thread safety: run on the collection's thread. The overview picture hooks
// are process-wide: set them before a run, not during one.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/catalog_schema.h"
#include "pipeline/orlix_parms.h"
#include "tables/label_table.h"

namespace orlix {

// ---- Compiled facet lists ("db/Compiled_<kind>.txt") ----

struct CompiledEntry {
  int number = 0;
  int type = 0;
  std::string keyName;          // at most 255 characters
  std::string description;      // at most 255 characters
  std::string summaryTable;     // keyName + "_summ.tdb"
  std::string overviewPicture;  // keyName + "_over.jpg"
};

struct CompiledList {
  static constexpr int kMaxEntries = 32;
  std::vector<CompiledEntry> entries;
};

// Adds an entry; number -1 stands for the entry's position in the list. A
// list that is full ignores it.
void addCompiledEntry(const char* keyName, int number, CompiledList& list, int type, const char* description);
// The header line and one line per entry. 1 when written, 0 when the file
// cannot be created.
int writeCompiledList(const CompiledList& list, const char* path);
void printCompiledList(std::ostream& out, const CompiledList& list);

// ---- Overview pictures ----

// The overview picture stage plugs in here; an empty member makes no pictures.
struct OverviewPictureHooks {
  // (kind, label histogram, record, schema, log, label table): one picture
  // per label of the kind and the kind's picture.
  std::function<int(const char*, LabelTable&, VOrlixParms&, CatalogSchema&, std::ostream&, LabelTable&)>
      createLabelTableOverPix;
  // (schema, kind, record, log); an empty kind makes the overall picture.
  std::function<int(CatalogSchema&, const char*, VOrlixParms&, std::ostream&)> writeOverviewPictures;
  // (record, log): the kinds' pictures that createLabelTableOverPix left
  // waiting (their contents chosen) are drawn; called once every kind is
  // ingested, before the overall picture.
  std::function<void(VOrlixParms&, std::ostream&)> finishKindPictures;
};
OverviewPictureHooks& overviewPictureHooks();

// ---- Ingestion ----

// Label texts become file-safe, each as keptLabelValue keeps it.
void makeLabelsFileSafe(StringTableBase& table);

// Shreds one facet's labels into per-label files under root + labels and
// appends the facet's histogram (made from the labels when the given one is
// empty) to summary; with writeSummary it is also saved as the facet's
// summary table. The number of label entries, 0 for no labels.
int writeLabelSummary(std::ostream& log, LabelTable& summary, VOrlixParms& parms, CatalogSchema& schema,
                      const LabelTable& labels, const LabelTable& histogram, const char* facet, int writeSummary);
// Every ".tdb" label table of a folder as labels of one facet. The number of
// entries of the facet's summary; 0 when the folder does not exist.
int ingestLabelFolder(LabelTable& summary, CatalogSchema& schema, VOrlixParms& parms, std::ostream& log,
                      const char* folder, const char* facet);
// The per-label files of a facet that the summary does not list (labels of
// an earlier run), removed with their overview pictures; the items' index
// files follow when the label index is made again (it is made from the
// per-label files alone). The number of labels removed.
int removeStaleFacetLabels(CatalogSchema& schema, const LabelTable& summary, const char* facet, std::ostream& log);
// The label table of a slot pair (from the schema, else its files), or the
// tables of a result folder. The number of entries ingested (0: nothing).
int ingestLabelTablePair(CatalogSchema& schema, VOrlixParms& parms, std::ostream& log, int labelSlot,
                         int histogramSlot, const char* facet, const char* folder, LabelTable& summary);
// Every facet, the Compiled lists, labellist.tdb, suggestlist.tdb and
// cgi-bin/buttons.txt. Returns 0.
int ingestResults(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log);

// ---- Label index ----

// Item labels held in memory before they are written out.
constexpr int kIndexPendingLimit = 4000000;

// The item files and the label lists from the per-label files under
// root + labels (visitors' tags among them), and from nothing else: an
// item keeps no label whose file does not hold it, and item files beyond
// the largest item go. Mode 0 builds a new index; mode 2 adds to an
// existing one, whose label list's item count it keeps when larger. 0 when
// the label list was written, -1 otherwise.
int buildLabelIndex(CatalogSchema& schema, int mode);
// The same, writing the pending item labels out whenever more than
// pendingLimit have gathered.
int buildLabelIndex(CatalogSchema& schema, int mode, int pendingLimit);

// The label name of a per-label file: its file name without the extension,
// the escapes of labelFileComponent undone, when that holds "@" (Years@2008
// for .../Years/2/Years@2008.bdb, Folders@x\y for .../Folders@x:5Cy.bdb),
// else "".
std::string labelNameFromPath(const std::string& path);

}  // namespace orlix
