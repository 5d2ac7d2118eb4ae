// The road from the Start button to a filled engine record: the checks of
// the folders and the catalog name with their messages, the overwrite or
// append question, the web aliases, the taxonomy choices written back to
// their tables, the last-used preferences and the record itself. Also the
// message and address shown when a run ends. Runs on the thread that owns
// the dialog (or the run without a window), while no collection runs.
#pragma once

#include <string>
#include <vector>

#include "collector/app_settings.h"
#include "collector/check_tree.h"
#include "collector/collect_settings.h"
#include "collector/dialog_services.h"
#include "collector/engine_parms.h"
#include "pipeline/orlix_parms.h"
#include "platform/catalog_lock.h"

namespace orlix {

// The four taxonomy trees of the pages; null where a page has no tree.
struct TaxonomyTrees {
  const CheckTree* features = nullptr;
  const CheckTree* concepts = nullptr;
  const CheckTree* classifiers = nullptr;
  const CheckTree* clusters = nullptr;
};

// What a Start that went through made, so that a run that catalogues
// nothing can take it away again.
struct MadeByStart {
  // The folders made for the repository and the catalog, each after the
  // folder it lies in.
  std::vector<std::string> folders;
  // The catalog folder when the Start made it or found it unused (empty, or
  // holding only what runs that made no catalog leave: their logs, empty
  // catalog folders), else empty.
  std::string catalog;
};

struct StartContext {
  CollectSettings& settings;
  const AppSettings& app;
  TaxonomyTrees trees;
  Prompts& prompts;
  FolderPicker& picker;
  // The folder relative search and repository folders are taken from (the
  // folder the program was started in); empty: taken as they stand.
  std::string userFolder;
  // False for the run without a window: no preview slots are made.
  bool previews = true;
  // Set by a Start that goes through: what it made.
  MadeByStart made = {};
  // How the run is named to a second Start on the same catalog ("in the
  // dialog", "without a window").
  std::string runner = "in the dialog";
  // Set by a Start that goes through: the catalog's lock, to be held until
  // the run ends.
  CatalogLock lock = {};
};

// Runs the Start sequence on the gathered settings. The catalog's lock is
// taken before the overwrite or append question, and what a run killed
// while changing the catalog left is finished or undone under it (each
// note shown as a message), so that the question is about the catalog
// recovered. True when the record
// is filled and the collection may start; false after a message (nothing
// was written unless the message says a write failed).
bool prepareStart(StartContext& context, VOrlixParms& parms, EngineTexts& texts);

// After a run that catalogued no file: removes what the run wrote into a
// catalog folder that the Start made or found unused, but for the logs,
// lets go of the run's lock, then removes the folders the Start made that
// are empty, so that the next run starts a new catalog rather than asking
// about an empty one. The run's log stays where the final message names it
// (the catalog folder then holds only logs, which a Start takes as unused).
// A catalog that was there before stays as it is.
void removeUnusedCatalog(const MadeByStart& made, CatalogLock& lock);


// "folder/part" + "/" + name, or "last part/name", or the name alone.
std::string aliasForCatalog(const std::string& alias, const std::string& catalogName);

// The message at the end of a run (or of a click on the first preview)
// and the catalog address to open; nothing at all unless the run finished.
// The address is the static start page when static pages were asked for
// and the page exists, else the catalog under the local web server at the
// documents alias the run used (the record's docAlias after the run).
struct ResultsMessage {
  bool show = false;
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::kInformation;
  std::string address;  // empty: nothing to open
  bool isFile = false;  // address is a local file path
};
// What a finished run catalogued. The count a message gives is the
// engine's result: the items of the catalog the run leaves in place, after
// an append the whole catalog's, not only the files it added.
struct CatalogedItems {
  int result = 0;    // the engine's result
  int found = 0;     // the record's imagesFound: the items the run itself catalogued, 0 when it made
                     // no catalog to show (none found or none catalogued, or the catalog kept as it was)
  bool appended = false;  // the run appended to a catalog (the record's mode after the run)
};
// Of the record after a run that ended with the engine's result.
CatalogedItems catalogedItems(const VOrlixParms& parms, int result);

// skippedFiles: the run's record's text of the files it found but skipped,
// said after the catalog's address; with no file catalogued it is what the
// message says instead of "no new files found". foundLeftOut: the files and
// videos the run found and left out (foundAndLeftOut); with no file
// catalogued the message says that none could be, not that none were found. entriesLeftOut: the
// sentence of entriesLeftOutText, said in every case but a missing prior
// catalog. An append's message names the files it added beside the
// catalog's count ("Cataloged 346 files (6 new) at").
ResultsMessage resultsMessage(const CollectSettings& settings, const std::string& docAlias,
                              const CatalogedItems& items, bool fromPreviewClick, const std::string& skippedFiles = {},
                              int foundLeftOut = 0, const std::string& entriesLeftOut = {});

// The final message of a run that finished with the engine's result (0 or
// more), from its record as the run left it: what the dialog and its run
// without a window say (resultsMessage with the record's skipped files,
// foundAndLeftOut and entriesLeftOutText).
ResultsMessage finishedRunMessage(const CollectSettings& settings, const VOrlixParms& parms, int result,
                                  bool fromPreviewClick);

// The run's log file: the record's log name (else "log.txt") in its
// catalog folder unless it is absolute.
std::string runLogPath(const VOrlixParms& parms);

// What a finished run left out, from the record's counts, with its log
// (leftOutText): "Left out 2 files and 1 folder of the search folder, ...;
// the run's log says which and why: <log>"; "The run's log: <log>" when it
// left nothing out and catalogued nothing; else empty.
std::string entriesLeftOutText(const VOrlixParms& parms);

// After a run the engine refused or could not finish (its result below 0):
// the message that says why, from the end of the run's log, and names the
// log, which stays, when there is one.
ResultsMessage failedRunMessage(const VOrlixParms& parms);

// After a stop that stopped the run (the engine's status begins "Stopped: "):
// that status, then where the run's log is (stoppedLogText). Not shown
// (show false) when the stop came once the run had finished: such a run ends
// as a finished one.
ResultsMessage stoppedRunMessage(const VOrlixParms& parms);

}  // namespace orlix
