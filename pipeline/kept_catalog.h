// KeptCatalog: the catalog as it was before a run that changes it, kept in
// cgi-bin/kept/ until the run is complete, so that a run stopped, killed or
// finding nothing leaves the catalog as it was and never half new.
//
// An overwrite builds its catalog in a folder beside the results it
// replaces (the database folder with its tables, labels, label tables and
// index, the icons, pictures, key frames and overview pictures), so that
// visitors meet the old catalog until the new one is complete. Then it
// exchanges each of those folders for its own in one step, the database
// folder whole, and moves its pages and settings in. The swap is written
// down first and the built catalog moved into the kept folder, so that a
// run killed during the swap is finished by the next, or undone when it
// cannot be. (An overwrite whose build folder's paths would not fit its
// tables moves the results to the kept folder before it writes anything,
// and builds in place.)
// An append or a re-processing run, which reads and extends the catalog,
// keeps a copy of the database folder and of the overview pictures (an
// append also the names its key frame folder held before its crawl, and
// that folder's lists: its new icons, pictures and key frames are removed
// when the catalog is put back); the pictures a re-processing run replaces
// are linked there before they are replaced. Visitors tag the catalog
// meanwhile: putting back such a copy first carries the tags given and
// taken on its items into it, under the tagging locks of both database
// folders.
// The folder is first filled under cgi-bin/kept.part/ and then renamed, so
// that cgi-bin/kept/ present means "the catalog is changing": a run that
// finds it puts the catalog back (or finishes a swap) before anything else.
// A complete run renames it to cgi-bin/kept.done/ before removing it, so that
// a run killed while removing it is not mistaken for one to undo. Every step
// of putting back can be repeated: a run killed while putting back is
// finished by the next.
//
// Not thread-safe: the run's thread owns it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orlix {

class KeptCatalog {
 public:
  // root: the catalog folder, with its trailing '/'.
  explicit KeptCatalog(std::string root);

  // What an interrupted run left: the swap of an overwrite killed while
  // putting its complete catalog in place is finished, any other kept
  // catalog is put back and the build folder of an unfinished overwrite
  // removed (the message then says so), the folder of a complete run or of
  // one killed before it changed anything is removed (no message).
  std::string recoverInterruptedRun();

  // Before an overwrite writes anything: moves the results a new catalog
  // replaces into the kept folder (nothing when the catalog has none). False
  // when they could not be moved: the catalog is then as it was. For an
  // overwrite that cannot build beside the catalog.
  bool keepForOverwrite();

  // An overwrite of a catalog that holds results builds the new catalog in
  // the build folder, leaving the catalog served as it is, and swaps it in
  // once complete. The build folder's root (with its '/'), made empty; ""
  // when the catalog holds no results (the run builds in place) or the
  // folder cannot be made.
  std::string startBuilding();
  bool building() const { return building_; }
  // The built catalog is complete: its paths are made to name the catalog,
  // what else the database folder holds (files of the user's, folders of
  // earlier appends) is linked into the built one, which moves into the
  // kept folder; its folders take the places of the catalog's, which go to
  // the kept folder, its pages and settings follow, and the kept folder
  // goes. False when it could not be put in place: the catalog is then as
  // it was (or, when it could not even be put back, the next run finishes
  // the swap or puts it back).
  bool swapIn();
  // Removes the build folder: the catalog stays as it is. True when it is gone.
  bool discardBuild();
  // Before an append's crawl, which writes the key frames of its new videos
  // and rewrites the key frame folder's merged lists for them: notes what the
  // folder holds and links its lists, for keepCopy to keep, and on disk
  // (cgi-bin/kept.frames, cgi-bin/kept.lists/), so that the folders of a run
  // killed in its crawl are removed by the next and its lists put back.
  // False when the note could not be written.
  bool noteKeyFrames();
  // An append that ends before keepCopy (stopped in its crawl, or finding
  // nothing to catalogue): removes the key frame folders its crawl added,
  // puts the lists back and removes the note. The number of folders removed;
  // listsRestored, when given, the number of lists put back in place of
  // ones the crawl rewrote or removed.
  int removeNewKeyFrames(int* listsRestored = nullptr);
  // Before an append or a re-processing run writes anything: copies the
  // database folder and the overview pictures. itemCount: the items of the
  // catalog before an append (its new icons and pictures are removed when it
  // is put back); -1 for re-processing. False when the copy could not be made.
  bool keepCopy(int itemCount);

  bool active() const { return active_; }
  // Puts the kept catalog back in place of what the run wrote, with the
  // visitors' tags of its items as they are now. True when something was
  // kept and it is back.
  bool putBack();
  // The run is complete: what was kept goes.
  void release();

  // Before a run puts new pictures in place of the catalog's (a
  // re-processing run's, once its tables are in place): every picture it
  // replaces is linked into the kept folder and the targets listed, so that
  // putting back restores them with the tables, and removes those the
  // catalog did not have. Nothing without a kept catalog. False when they
  // could not be kept.
  static bool keepReplacedFiles(const std::string& root, const std::vector<std::string>& targets);

  // The folder below the catalog root, for messages and tests.
  static constexpr const char* kFolder = "cgi-bin/kept/";
  // The build folder below the catalog root: on the catalog's file system,
  // so that the swap renames, and never answered by the web server, which
  // serves only docs/ and cgi-bin/.
  static constexpr const char* kBuildFolder = ".orlix-new/";

 private:
  std::string root_;
  bool active_ = false;
  bool building_ = false;
  bool framesNoted_ = false;
  std::vector<std::string> frames_;  // noteKeyFrames
};

// Called before each step of an overwrite's swap: with the folder about to
// be put in place, "rest" before the rest of the catalog, "" once all is in
// place. Tests stand a kill there. Empty by default.
std::function<void(const std::string& live)>& swapStepHook();

}  // namespace orlix
