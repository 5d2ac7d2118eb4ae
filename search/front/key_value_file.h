// NAME=VALUE store of the CGI programs: the merged configuration ("vars.txt",
// "buttons.txt", "buttons-def.txt"), the video program's MIME table, and the
// session variables bound to their session file. Names and values are kept
// exactly as read. Processes that share a bound file take turns through
// lock(); a save replaces the file whole, so a reader never sees half of
// it. One owner per store; not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace orlix {

class KeyValueFile {
 public:
  // Loads the bound file when the name is not empty and the file opens.
  explicit KeyValueFile(std::string fileName = std::string());
  // Writes the bound file when the name is not empty and the store changed,
  // then releases the lock.
  ~KeyValueFile();

  KeyValueFile(const KeyValueFile&) = delete;
  KeyValueFile& operator=(const KeyValueFile&) = delete;

  const std::string& fileName() const { return fileName_; }
  bool dirty() const { return dirty_; }
  const std::map<std::string, std::string>& values() const { return values_; }

  // Binds the store to another file (empty: no file); the pairs stay and the
  // lock of the previous file is released.
  void bind(std::string fileName);

  // Waits for an exclusive lock on the bound file and holds it until
  // unlock(), the next bind or the end of the store, also across saves,
  // which hand it on to the file that replaces the old one. Every process
  // that locks the file before it loads therefore reads what the previous
  // holder saved last. False when the bound file does not open; where the
  // file system has no locks it is opened and used unlocked.
  bool lock();
  // lock() that waits at most waitMs for another holder to let go; false
  // when it did not, with *busy (when given) set, and nothing locked.
  bool lockWithin(int waitMs, bool* busy);
  void unlock();
  bool locked() const { return lockFd_ >= 0; }
  // The permissions a save gives the file (0600 unless set).
  void setFileMode(unsigned mode) { fileMode_ = mode; }

  // The bound file opens for reading.
  bool fileExists() const;
  // Adds the pairs of the bound file (lines of any length, no comments); a
  // name already present keeps its value.
  void load();
  // With a bound file: empties the store, loads, clears the changed flag and
  // returns true; without one returns false and changes nothing.
  bool reload();
  // Adds the pairs of a configuration file: "#" lines are comments and lines
  // hold at most 1023 characters (a longer line ends the file's reading). A
  // name already present keeps its earlier value; a missing file adds nothing.
  void mergeFile(const char* fileName);
  // Rewrites the bound file whole, one NAME=VALUE line per pair in byte order
  // of the names: the text goes to a new file beside it, which is then
  // renamed over the old one, so the bound file is always one whole save.
  // The file is readable by its owner only, since session files carry a
  // visitor's state. Failures are silent and leave the previous file.
  void save();
  // With a bound file and the changed flag set: save, clear the flag, true.
  bool saveIfDirty();

  void getString(const std::string& name, std::string& out) const;
  std::string getValue(const std::string& name) const;
  // atoi of the value; -1 when the name is absent.
  int getInt(const std::string& name) const;
  // The value as a 64-bit integer; -1 when the name is absent.
  int64_t getLong(const std::string& name) const;
  // The value as a real; -1 when the name is absent, like getInt, so that a
  // missing threshold reads as "no threshold".
  double getDouble(const std::string& name) const;
  bool contains(const std::string& name) const;

  void setString(const std::string& name, const std::string& value);
  void setInt(const std::string& name, int value);
  // Removes one pair, or every pair when the name is empty.
  void remove(const std::string& name);

 private:
  void insertIfAbsent(std::string name, std::string value);
  void addBoundText(const std::string& text);

  std::string fileName_;
  unsigned fileMode_ = 0600;
  int lockFd_ = -1;  // open on the locked file while the lock is held
  std::map<std::string, std::string> values_;
  bool dirty_ = false;
};

}  // namespace orlix
