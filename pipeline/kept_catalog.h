// KeptCatalog: the record on disk of a run's change to a catalog, so that
// the change is whole or none, also across a kill.
//
// Every run builds its catalog in a folder beside the one visitors are
// served (kBuildFolder): a first collection or an overwrite from nothing,
// an append or a re-processing run from a copy of the catalog's result
// folders made of hard links. Once the built catalog is complete, the swap
// is written down in cgi-bin/kept/ (the folders it exchanges, each built one
// marked, copies of the pages and settings it rewrites, and the built
// catalog itself, moved there); then each of the database folder, the
// overview pictures, icons, pictures and key frames is exchanged for the
// built one in one step, the database folder whole under the tagging lock,
// and the pages and settings are moved in. A run killed during the swap is
// finished by the next, or undone when it cannot be; a run killed before it
// leaves only its build folder, which the next run removes.
// The folder is first filled under cgi-bin/kept.part/ and then renamed, so
// that cgi-bin/kept/ present means "the catalog is changing". A complete
// swap renames it to cgi-bin/kept.done/ before removing it, so that a run
// killed while removing it is not mistaken for one to undo. A kept folder
// of another kind, left by a run of an earlier engine that changed the
// catalog in place, is put back. Every step of finishing and putting back
// can be repeated: a run killed while doing either is finished by the next.
//
// Not thread-safe: the run's thread owns it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pipeline/catalog_schema.h"

namespace orlix {

class KeptCatalog {
 public:
  // root: the catalog folder, with its trailing '/'.
  explicit KeptCatalog(std::string root);

  // What an interrupted run left: the swap of a run killed while putting
  // its complete catalog in place is finished, a kept catalog of an earlier
  // engine's run is put back and the build folder of an unfinished run
  // removed (the message then says so), the folder of a complete swap is
  // removed (no message).
  std::string recoverInterruptedRun();

  // What a run builds beside the catalog: a first collection or an
  // overwrite starts from nothing; an append or a re-processing run starts
  // from a copy of the catalog's results made of hard links (every writer
  // puts a whole new file in place, so a linked file keeps the bytes
  // visitors are served), taken under the tagging lock. A catalog moved or
  // copied to this folder since its last run has its copy's paths made to
  // name this folder, so that the run reads its own key frames from here.
  enum class BuildKind { kNew, kAppend, kReprocess };
  // The build folder's root (with its '/'), made anew for the run, which
  // builds there and leaves the catalog served as it is until swapIn; ""
  // when the folder or the copy cannot be made. itemCount: for an append,
  // the items of the catalog before it (the visitors' tags of those are
  // carried into the built catalog when it is put in place).
  std::string startBuilding(BuildKind kind, int itemCount = -1);
  bool building() const { return building_; }
  // The built catalog is complete: its paths are made to name the catalog,
  // what else the database folder holds (files of the user's, folders of
  // earlier appends) is linked into the built one, which moves into the
  // kept folder; its folders take the places of the catalog's, which go to
  // the kept folder, its pages and settings follow, and the kept folder
  // goes. The tags visitors gave and took meanwhile on the items an append
  // or a re-processing run started from are carried into the built
  // database folder under both tagging locks, the served one held until
  // the built one is in its place. False when it could not be put in
  // place: the catalog is then as it was (or, when it could not even be
  // put back, the next run finishes the swap or puts it back).
  bool swapIn();
  // Removes the build folder: the catalog stays as it is. True when it is gone.
  bool discardBuild();
  bool active() const { return active_; }
  // Puts the kept catalog back in place of what the run wrote, with the
  // visitors' tags of its items as they are now. True when something was
  // kept and it is back.
  bool putBack();
  // The run is complete: what was kept goes.
  void release();

  // The folder below the catalog root, for messages and tests.
  static constexpr const char* kFolder = "cgi-bin/kept/";
  // The build folder below the catalog root: on the catalog's file system,
  // so that the swap renames.
  static constexpr const char* kBuildFolder = kBuildFolderName;
 private:
  // The tables of the build folder that name a folder the catalog was
  // moved or copied from name the catalog's instead. False when one could
  // not be rewritten.
  bool relocateFormerRoots(const std::string& build) const;

  std::string root_;
  // Where the catalog's tables say it was, when it was moved or copied
  // since its last run (see formerCatalogRoots).
  std::vector<std::string> formerRoots_;
  bool active_ = false;
  bool building_ = false;
  int carriedItems_ = -1;  // the items whose visitors' tags swapIn carries
};

// Called before each step of an overwrite's swap: with the folder about to
// be put in place, "rest" before the rest of the catalog, "" once all is in
// place. Tests stand a kill there. Empty by default.
std::function<void(const std::string& live)>& swapStepHook();

}  // namespace orlix
