// STEP 1 of a new or appending run: the crawl of the search folder for
// images and videos (or a prepared list file), the removal of files the
// catalog already holds or that repeat another file's content, the key
// frames of the videos, and the joining and numbering of frames and images.
// Runs on the driver's thread; the frame stage runs its own workers and
// returns after they ended.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "pipeline/collection_driver.h"
#include "pipeline/orlix_parms.h"
#include "tables/file_name_table.h"
#include "tables/hash_table.h"
#include "tables/segment_table.h"

namespace orlix {

// Folders below the search folder are searched this deep with searchSubdirs.
constexpr int kCrawlDepth = 12;
// Files per kind when neither the limit nor maxFiles gives a number.
constexpr int kDefaultCrawlLimit = 20000;

// The images (videos) of the search folder, or none: no extensions, a limit
// of 0 (which also empties the record's extension list), nothing found or a
// cancelled run. A negative limit in the record becomes maxFiles (20000 when
// that is not positive). leftOut (may be null) receives the number of files
// of the kind that the limit left out, folders (may be null) the folders
// searched and left out (see crawlFiles).
std::unique_ptr<FileNameTable> crawlImages(VOrlixParms& parms, std::ostream& log, int* leftOut = nullptr,
                                           FolderCounts* folders = nullptr);
std::unique_ptr<FileNameTable> crawlVideos(VOrlixParms& parms, std::ostream& log, int* leftOut = nullptr,
                                           FolderCounts* folders = nullptr);

// The files of the search folder with one of the extensions, at most limit:
// a ".tdb"/".bdb" list file (any letter case) is read as a file-name table
// and sorted by id; a folder is walked (12 levels with searchSubdirs, else
// its own files only). The walk never enters the catalog folder, another
// catalog below the catalog root (the record's, else the folder that holds
// the catalog folder) nor follows a link; it leaves out names holding '#'
// or a control character and paths too long for a path field. None when
// cancelled. With leftOut (may be null) a walk that reaches the limit goes
// on counting the files it leaves out (so a run can say how many there
// were); a list file is cut without a count. With folders (may be null) a
// walk of the subfolders counts the folders it searched and those the
// depth limit left out. A walk adds the files it gave a "Skipping" line to
// the record's filesLeftOut and the folders to its foldersLeftOut; only the
// first walk of a run (the record's foldersSaid) says the folders, which
// both kinds' walks meet.
std::unique_ptr<FileNameTable> crawlFiles(VOrlixParms& parms, std::ostream& log, const char* kind, int limit,
                                          int extensionCount, char** extensions, int* leftOut = nullptr,
                                          FolderCounts* folders = nullptr);

// The folder walk behind crawlFiles: regular non-empty files whose name ends
// with one of the extensions (ASCII case folded, as a folder listing's
// "*<extension>" pattern matches), taken per
// folder extension by extension in name order, then the subfolders in name
// order; at most limit files (below 0: no limit) and maxDepth levels. A
// folder at or below excludedFolder (null: none) is not entered, nor one
// below root that is at or below catalogRoot (null: none) and holds a
// catalog (the folders "cgi-bin" and "docs"). Entry i has id i and the
// file's time texts. Those catalog folders, links, and entries with a
// wanted ending that are empty or whose name or path cannot be kept, are
// left out with a "Skipping <path>: <reason>" line in log (control
// characters shown as \xHH). cancel, statusText and log may be null; the
// status receives "Searching <folder>" while the walk goes on. With
// beyondLimit the walk does not stop at the limit: it walks the rest of the
// tree and counts the wanted files past the limit there (none of them is
// taken). With folders the folders searched are counted, and every folder
// below maxDepth is counted as left out (listed, never searched; links not
// followed). With leftOut the files and folders given a "Skipping" line are
// counted (links as what they lead to; the catalog folders not at all).
// Only what the walk would have taken is left out: a folder below maxDepth,
// a link to one or a folder there with an unusable name, and a link to what
// no extension wants, get no line. Without sayFolders no folder (nor link
// to one) gets a line or a count, only files.
FileNameTable walkFolderTree(const char* root, int extensionCount, const char* const* extensions, int limit,
                             int maxDepth, const char* excludedFolder, const SharedCounter* cancel, char* statusText,
                             std::ostream* log = nullptr, int* beyondLimit = nullptr,
                             FolderCounts* folders = nullptr, const char* catalogRoot = nullptr,
                             LeftOutEntries* leftOut = nullptr, bool sayFolders = true);

// Drops from files, in place and keeping order and ids, the entries without
// a content digest (missing, empty or unreadable files), every repeat of an
// earlier content and, with a prior hash table, every content the catalog
// already holds. Nothing unless removeDuplicates is set.
void removeDuplicateFiles(VOrlixParms& parms, FileNameTable* files, std::ostream& log, const HashTable* prior);

// The key frames of the videos below the catalog's key-frame folder, read
// back from the frame stage's files.tdb; shots receives the matching shot
// table when metadataVideos is set and it lines up with the frames. None
// when nothing was extracted. Every video left out (no frame, or no key
// frame) is named in the log with why; videosWithFrames (when not null)
// receives the number of videos that gave frames. A run without ffmpeg
// counts in the record every video it left out, with ffmpeg's own failures.
std::unique_ptr<FileNameTable> extractVideoFrames(CatalogSchema& schema, const FileNameTable* videos,
                                                  VOrlixParms& parms, std::ostream& log,
                                                  std::unique_ptr<SegmentTable>& shots,
                                                  int* videosWithFrames = nullptr);

// What the frame stage left in folder: the frame table of folder/files.tdb
// (none when missing) and, with metadataVideos, the shot table of
// folder/shots.tdb when it has one shot per frame with the frame's id
// (otherwise a warning is logged and shots stays empty).
std::unique_ptr<FileNameTable> readExtractedFrames(const std::string& folder, VOrlixParms& parms, std::ostream& log,
                                                   std::unique_ptr<SegmentTable>& shots);

// STEP 1 for modes 0 and 1: crawl, duplicate removal, frames, joining and
// the ids of the run (filled into out).
void collectFiles(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema, CollectedFiles& out);

}  // namespace orlix
