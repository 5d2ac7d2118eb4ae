// Path texts, folders and files for every part of the engine: splitting and
// joining paths, creating folder chains, listing folder trees (the crawl list
// read back into file-name tables), free names, copies, moves, backups and
// tree removal. Free functions on caller-provided buffers; thread-safe except
// that the listing's sampling reseeds the calling thread's random generator.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace orlix {

// Paths hold at most 767 characters in 768-character buffers. The path-text
// functions take both '/' and '\' as separators on input; functions that
// build paths write '/'. What names a file or folder to make or normalise
// separates only at '/': there a backslash or a quote is a character of a
// name. Every `char* out` below that receives a path must hold
// kPathBufferSize bytes.
constexpr int kMaxPathLength = 767;
constexpr int kPathBufferSize = 768;

// ---- Path texts (no file-system access) ----

// Copies source (when not null) into out and drops trailing '/' and '\'.
void stripTrailingSlashes(const char* source, char* out);
// Last run of digits in the file name before its extension ("frame_00012.jpg"
// gives 12); -1 when there is none or it is out of range.
int trailingNumber(const char* name);
// name = after the last separator; folder = before it, trailing separators removed.
void splitPath(const char* path, char* name, char* folder);
// Like splitPath after taking off a "X:" drive (drive = "X").
void splitDrive(const char* path, char* drive, char* name, char* folder);
// extension = after the last '.' anywhere in the path; base = before it.
void splitExtension(char* base, const char* path, char* extension);
// splitPath, then splitExtension of the name.
void splitPathParts(char* folder, char* base, char* extension, const char* path);
std::string baseNameOf(const char* path);
std::string fileNameOf(const char* path);
std::string directoryOf(const char* path);
// The one rule by which the engine tells files apart, as the file system
// reads a path: byte for byte, letter case included (Summer/Herbst.jpg and
// Summer/herbst.jpg are two files), but for a run of '/', which is one
// separator, and a trailing '/', which adds nothing. samePathKey is the text
// two paths share exactly when samePath holds; samePath is 1 or 0 (0 also
// for a null path).
std::string samePathKey(std::string_view path);
int samePath(const char* first, const char* second);
// Turns a path into one file name: '/', '\' and ':' become '_', in place.
void flattenPath(char* text);
// In place: runs of '/' collapsed; every other character, '\' and '"'
// included, kept.
void normalizePath(char* text);
// Copies at most 767 characters; returns the length copied.
int copyPath(const char* source, char* out);
// Shortens a path of 100 characters or more to "lead/...tail" for status texts.
void abbreviatePath(char* out, const char* path);
// out = folder "/" name (or folder alone for a null name), normalised.
void joinPath(const char* name, char* out, const char* folder);

// ---- File-system queries ----

// The path to hand to the file system: the path as named, unless nothing of
// that name exists and an entry is there when its '\' are read as '/' (a
// path stored with '\' separators).
std::string nativePath(const char* path);

int fileExists(const char* path);
int64_t fileSize(const char* path);
int pathExists(const char* path);
int isDirectory(const char* path);

// ---- Creating folders (1 when the folder exists afterwards) ----
// The folders named are made as named, separated at '/' only.

int makeDirectories(const char* path);
int makeParentDirectories(const char* path);
int makeSubdirectory(const char* name, const char* parent);
int makeNumberedSubdirectory(int number, const char* parent);

// ---- Listing folder trees ----

// The crawl list: one line "path# created# accessed# modified# " per file of
// size above 0 or subfolder whose name has one of the extensions
// (nameHasExtension: after a dot, ASCII case-insensitive; "" or "*" takes
// every entry) and holds no '#'
// and no line end, then the same for every subfolder. Names are taken in
// byte order; symbolic links are neither listed nor followed. `listedCount` is shared by the whole
// walk and stops it at `maxCount`; a `sampleFraction` strictly between 0 and 1
// keeps each entry with that probability. `cancel` and `statusText` may be null.
// Returns the number of lines written.
int listFilesToStream(const char* folder, int extensionCount, const char* const* extensions,
                      std::ostream& out, const std::atomic<int>* cancel, std::string* statusText,
                      int* listedCount, int maxCount, int depth, int maxDepth,
                      float sampleFraction);
// listFilesToStream from depth 0 without a cancel flag or status text.
int listFiles(const char* folder, int extensionCount, const char* const* extensions,
              std::ostream& out, int* listedCount, int maxCount, int maxDepth,
              float sampleFraction);
// Writes folder "/" name for every entry whose name ends with the pattern,
// then descends into the subfolders (not through links); names holding a
// line end are skipped. Returns the number of lines written.
int listFolderFiles(const char* folder, const char* pattern, std::ostream& out, int depth,
                    int maxDepth);
// Writes every subfolder (no '#' in its name) depth first; returns the count.
// A positive maxCount bounds the entries examined in each folder.
int listSubfolders(const char* folder, std::ostream& out, int depth, int maxDepth, int maxCount);

// ---- Files ----

// out = path when nothing of that name exists, else the first free
// "base-n.ext" (or "base-n"); returns the number of names tried, or -1 with
// out empty when a numbered name would not fit in a path.
int uniqueFileName(const char* path, char* out);
// Copies a non-empty regular file. An existing destination is kept (0) unless
// overwrite (replace it) or rename (write the next free numbered name) is
// set. The copy is written beside the target and takes its name when whole
// (replaceWithCopy): the file a destination named is never written, and one
// that already holds the source's bytes is left as it is. 1 on success or
// when both name the same file; 0 on failure, and then no partial target is
// left behind.
int copyFile(const char* destination, const char* source, int overwrite, int rename);
// copyFile with the source first.
int copyFileTo(const char* source, const char* destination, int overwrite, int rename);
// Copies source below destinationRoot keeping its folder path after prefix.
int copyFileToTree(const char* prefix, const char* source, const char* destinationRoot,
                   int overwrite, int rename);
// Copies source into destinationFolder (created when missing) under its own name.
int copyFileIntoDirectory(const char* destinationFolder, const char* source, int overwrite,
                          int rename);
// Renames, or across file systems copies then deletes the source once the
// copy is complete. 1 on success.
int moveFile(const char* source, const char* destination);
// Moves an existing regular file aside to its next free numbered name.
int backupExistingFile(const char* path);
// Deletes a folder and everything in it without following symbolic links;
// refuses "", "/", "." and "..". Returns the number of entries removed,
// the folder itself included.
int removeDirectoryTree(const char* folder);
// Removes what is at path, a folder with everything in it; true when
// nothing is left there.
bool removeEntry(const std::string& path);
// Zeroes 256 characters.
void clearText256(char* buffer);

}  // namespace orlix
