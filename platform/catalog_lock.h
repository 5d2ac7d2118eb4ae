// One run per catalog. A run holds an advisory lock (flock) on a file in
// the catalog folder from its Start until it ends, so that a second run on
// the same catalog, from another dialog, a run without a window or the
// engine's command line, is refused instead of writing into the same
// tables. The kernel lets go of the lock when the process ends in any way,
// so a killed run leaves no lock held; the file itself, when left behind,
// holds no lock.
#pragma once

#include <string>

namespace orlix {

class CatalogLock {
 public:
  // The lock file's name inside the catalog folder.
  static constexpr const char* kFileName = ".orsin-run.lock";

  CatalogLock() = default;
  CatalogLock(const CatalogLock&) = delete;
  CatalogLock& operator=(const CatalogLock&) = delete;
  CatalogLock(CatalogLock&& other) noexcept;
  CatalogLock& operator=(CatalogLock&& other) noexcept;
  ~CatalogLock() { release(); }

  enum class Taken { kTaken, kHeld, kFailed };
  // Takes the lock of an existing catalog folder and writes the run's
  // description (runner) into the lock file. kHeld: another run holds it
  // (text: that run's description); kFailed: the file cannot be made or
  // locked (text: why).
  Taken take(const std::string& catalogDir, const std::string& runner, std::string& text);
  // Removes the lock file and lets go of the lock; nothing when none is held.
  void release();
  bool held() const { return descriptor_ >= 0; }

  // The description of the run that holds the catalog's lock, or empty when
  // no run does.
  static std::string holder(const std::string& catalogDir);
  // "<who>, process <id>, started <time>": what a lock names.
  static std::string describeRunner(const std::string& who);
  // Why a run does not start when take() gave `taken` (kHeld or kFailed)
  // with `text`: the catalog and the run that holds it, or why it cannot be
  // locked.
  static std::string refusal(Taken taken, const std::string& catalogDir, const std::string& text);

 private:
  int descriptor_ = -1;
  std::string path_;
};

}  // namespace orlix
