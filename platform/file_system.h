// Thin POSIX layer under the path and file utilities: file status with the
// three times, sorted folder listings with a name-suffix match, folder and
// file creation/removal, rename, and a checked byte copy. Stateless and
// thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orlix {

enum class FileKind { kMissing, kRegular, kDirectory, kSymlink, kOther };

struct FileStatus {
  FileKind kind = FileKind::kMissing;
  int64_t size = 0;
  // Seconds since 1970 UTC. `created` is the birth time where the file
  // system records one, else the modification time.
  int64_t created = 0;
  int64_t accessed = 0;
  int64_t modified = 0;
  // The nanoseconds within the second of `modified`: two changes in the
  // same second are told apart where the file system keeps them.
  int64_t modifiedNanoseconds = 0;
};

enum class LinkMode { kFollow, kNoFollow };

// Status of path; false (kind kMissing) when it cannot be read. With
// kNoFollow a symbolic link reports kSymlink instead of its target.
bool statPath(const char* path, FileStatus* status, LinkMode mode = LinkMode::kFollow);
// What is at path itself (a symbolic link as a link); kMissing when nothing.
FileKind entryKind(const std::string& path);
// True when path names a regular file, links followed; false for "".
bool isRegularFile(const std::string& path);

// True when `name` matches the wildcard pattern "*" + `suffix` the way the
// folder enumeration does: '*' matches any run, '?' one character, letters
// compare with ASCII case folding. An empty suffix matches every name.
bool matchesNameSuffix(std::string_view name, std::string_view suffix);

// True when the file name has the extension (in any letter case): it ends
// with a "." and the extension, so that "jpeg" is not the end of
// "clip.mjpeg", nor "ts" of "charts". An extension given with its dot
// (".jpg"), with a wildcard ("*" or "?") or empty matches as
// matchesNameSuffix does.
bool nameHasExtension(std::string_view name, std::string_view extension);

// Names in folder (never "." or ".."), matching `suffix` as above, sorted by
// byte order so that every walk is repeatable. False when the folder cannot
// be opened.
bool listDirectory(const char* folder, std::string_view suffix, std::vector<std::string>* names);

// Removes the regular files below folder (ending in '/'), down to maxDepth
// folders below it, for which `chosen(name, status)` holds; links are not
// followed. The number removed.
int removeFilesBelow(const std::string& folder, int maxDepth,
                     const std::function<bool(const std::string&, const FileStatus&)>& chosen);

// The whole content of an open file from its start, whatever its offset;
// what arrived before a read error.
std::string readOpenFile(int fd);

// Single-level mkdir (mode 0777 before the umask); true when it was created.
bool makeDirectory(const char* path);
bool removeDirectory(const char* path);
// Removes a file or a symbolic link (never the link's target).
bool removeFile(const char* path);
// rename(2): 0 on success, else the errno value (EXDEV across file systems).
int renamePath(const char* from, const char* to);
// Puts the file `from` in the place of `to` in one step, as renamePath does,
// for files rewritten on every request: a reader of `to` sees the old or the
// new file whole. ext4 writes a file's data out before it is renamed over
// another (milliseconds each time), so an existing `to` is exchanged with
// `from` instead and the replaced file removed under the name `from`. Plain
// renamePath where exchanging is not supported or `to` does not exist; a
// `to` that is a folder is left as it was. 0 or the errno value.
int replaceFile(const char* from, const char* to);

// Exchanges the entries at `a` and `b` (files or folders) in one step: a
// reader finds either at each name, never neither. 0 or the errno value
// (EINVAL where the file system cannot exchange).
int exchangePaths(const char* a, const char* b);

enum class CopyResult { kOk, kSourceUnreadable, kSameFile, kTargetUnwritable, kReadFailed, kWriteFailed };

// Copies the bytes of source into target (created or truncated) in chunks of
// 16384. Every write and the close are checked; on failure a partial target
// is removed. A target that is the source itself (same device and inode) is
// left untouched (kSameFile). With `sync` the target is flushed to disk
// before success is reported.
CopyResult copyFileBytes(const char* source, const char* target, bool sync = false);

// Gives path the contents `bytes` without ever writing the file it names:
// they go into a new file beside it (created with `mode` less the umask),
// which then takes its place as with replaceFile, so that a reader of path,
// or a program running from it, meets the old file or the new one whole. A
// path that already holds exactly these bytes is left as it is (same file,
// same times). 0 or the errno value; on failure path is unchanged.
int replaceFileContents(const char* path, std::string_view bytes, unsigned mode = 0666);

// Copies source to target in the same way: written beside target, then put
// in its place; a target that already holds the source's bytes, runnable
// (or not) as the source is, is left as it is. The copy takes the source's
// permission bits less the umask. kSameFile when both name one file.
CopyResult replaceWithCopy(const char* source, const char* target);

// True when the two open regular files hold the same bytes.
bool sameFileBytes(int a, int b);

// True when path names a regular file holding exactly `bytes` (a pipe or
// device is opened without waiting and holds none).
bool fileHoldsBytes(const char* path, std::string_view bytes);

// Writes all of bytes to the descriptor, going on after short writes and
// interruptions. False on an error (errno says which).
bool writeAllBytes(int fd, std::string_view bytes);

// Moves a file: rename, or across file systems a synced copy followed by the
// removal of the source. The source is removed only after the copy is
// complete and its size checked.
bool movePath(const char* from, const char* to);

}  // namespace orlix
