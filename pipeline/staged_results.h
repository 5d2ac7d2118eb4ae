// StagedResults: the results of a stage that take the place of an earlier
// run's (the classifier result folders, the group folders and tables) are
// written in a folder of the catalog's temporary folder and put in place
// together when the stage completes. Until then the earlier results stay
// where the search program and a later run read them; a stage that is
// stopped leaves them; a stage that is killed leaves them too, with its
// unfinished results, which the next run removes (recoverStagedResults).
//
// Putting in place: a list of the results is written first, then each
// earlier result is moved aside and the new one renamed into its place, and
// the list is removed once all are in: a run killed while the list exists
// is undone by the next one, which moves the earlier results back. A result
// the stage did not make (a taxonomy without categories, a table of no
// groups) takes away the earlier one.
//
// On disk, below root + ".orlix-temp/stage-" + the stage's name + "/": the
// new results at "new/" + target, the earlier ones moved aside at "old/" +
// target, and the list "putting-in-place", one line per target in the order
// they are put in place: '1' when a new result was staged (else '0'), a tab,
// the target.
//
// Not thread-safe: the run's thread owns it (workers may write below the
// staged paths meanwhile).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orlix {

class StagedResults {
 public:
  struct Target {
    std::string path;  // below the catalog root, without a trailing '/'
    bool folder;
  };

  // root: the catalog folder; stage: the folder name of the stage's results
  // in the temporary folder.
  StagedResults(std::string root, const std::string& stage, std::vector<Target> targets);
  // Not put in place: the staged results go.
  ~StagedResults();
  StagedResults(const StagedResults&) = delete;
  StagedResults& operator=(const StagedResults&) = delete;

  // Makes the staged folders (empty) and the parents of the staged files.
  // False when they cannot be made.
  bool open();
  // Where the new result of a target (as given) is written.
  std::string staged(const std::string& target) const;
  // The staged results are complete (stagedResultsHook is called): the
  // caller looks at its stop request before commit.
  void complete() const;
  // Puts every staged result in the place of the earlier one. False when
  // that failed: the earlier results are then back in place.
  bool commit();
  // Removes the staged results; the earlier ones stay.
  void discard();

 private:
  std::string root_;
  std::string stage_;
  std::string folder_;  // root + temporary folder + "/" + stage + "/"
  std::vector<Target> targets_;
  bool open_ = false;
};

// Called with the stage's name when its results are complete, before they
// are put in place; tests stand a stop or a kill there. Empty by default.
std::function<void(const std::string& stage)>& stagedResultsHook();

// What a killed stage left in the catalog's temporary folder: staged results
// are removed, and results half put in place go back to the earlier ones.
// One message per stage left (empty when none): the caller logs them.
std::vector<std::string> recoverStagedResults(const std::string& root);

}  // namespace orlix
