// CatalogChange: the one way every run changes a catalog. A first
// collection, an overwrite, an append and a re-processing run all build
// their catalog in a folder beside the one visitors are served (from
// nothing, or for an append or a re-processing run from a copy of the
// catalog made of hard links) and put it in place in one swap once it is
// complete. Until then a stop, a kill or a run that catalogues nothing
// leaves what is served as it was; what an interrupted run left is finished
// or undone by the next run before anything else (KeptCatalog keeps the
// record of a swap, StagedResults that of a stage's results).
//
// The driver says recover, begin, builds below root(), then putInPlace or
// abandon; nothing else of the run needs to know which kind of run it is in.
//
// Not thread-safe: the run's thread owns it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "pipeline/catalog_schema.h"
#include "pipeline/kept_catalog.h"
#include "pipeline/orlix_parms.h"

namespace orlix {

class CatalogChange {
 public:
  // The run's record (its mode decided by validation), its log and its
  // schema, laid out for the catalog folder; the schema is laid out for the
  // build folder by begin.
  CatalogChange(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema);
  ~CatalogChange();
  CatalogChange(const CatalogChange&) = delete;
  CatalogChange& operator=(const CatalogChange&) = delete;

  // What interrupted runs left in the catalog folder (with or without its
  // '/') is finished or undone: a stage's results put back, a swap
  // finished or the catalog put back, a build folder removed. The notes
  // say what was done; none when nothing was left. Every kind of run calls
  // it while it holds the catalog's lock, before it asks about the catalog
  // or checks it, so that both see the catalog recovered; repeating it
  // finds nothing to do.
  static std::vector<std::string> recoverInterrupted(const std::string& catalog);

  // What interrupted runs left is finished or undone (recoverInterrupted),
  // each said in the log and on the terminal. False when the catalog cannot take this run (an
  // unfinished catalog an append would build on): the reason is then said
  // and left in the record's skippedFiles.
  bool recover();
  // Makes the build folder and lays the schema out for it. False when it
  // cannot be made: said, and the catalog is as it was.
  bool begin();
  // Where the run writes its catalog (with its '/'): the build folder.
  const std::string& root() const { return building_; }
  // The catalog folder (with its '/').
  const std::string& catalog() const { return catalog_; }
  // The kind of run, as messages name it ("first collection", "overwrite",
  // "append", "re-processing run").
  const std::string& kind() const { return kind_; }
  bool firstCollection() const { return kind_ == "first collection"; }

  // The run ends without a new catalog: what it built goes, and the
  // catalog stays as it was.
  void abandon();
  // The run's catalog is complete and its tables closed: it takes the
  // place of the catalog's. "" when it is in place; otherwise why not
  // (said, and the catalog is then as it was, or the next run finishes or
  // undoes the swap).
  std::string putInPlace();

  // A swap that could not be finished nor undone waits for the next run.
  bool pending() const { return kept_.active(); }
  // The items of the catalog as visitors are served it, for messages.
  int servedItems() const;

 private:
  VOrlixParms& parms_;
  std::ostream& log_;
  CatalogSchema& schema_;
  std::string catalog_;
  std::string building_;
  std::string kind_;
  KeptCatalog kept_;
};

}  // namespace orlix
