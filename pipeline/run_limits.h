// The limits a run's folders and names must keep, checked before anything is
// written, so that a refusal names the limit that applies rather than what
// fails later (a picture's path cut, a log that cannot be opened). Shared by
// the collector dialog, its run without a window and orlix-collect. Pure
// functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>

namespace orlix {

// The most bytes one folder or file name may have on the file systems the
// catalog lives on.
constexpr size_t kLongestName = 255;

// The longest search folder whose pictures the crawl can take whole: one
// that leaves room for a separator and the shortest picture name ("/a.jpg"),
// as a file's path may have at most kMaxPathLength bytes.
size_t longestSearchFolder();

// "<what> is too long for the engine (<n> bytes; at most <most>):", the
// text, and the advice, each in a paragraph of its own.
std::string tooLongMessage(const char* what, const std::string& text, size_t most, const char* advice);

// Empty when the search folder fits longestSearchFolder, else the message.
std::string searchFolderLimitMessage(const std::string& searchDir);

// The first folder name of path (between '/' separators: a backslash is a
// character of a name) longer than kLongestName, or empty.
std::string overlongName(const std::string& path);

// Empty when the catalog folder fits: its whole path within the longest
// catalog folder the tables' paths leave room for (CatalogSchema::
// maxRootLength), each of its folder names within kLongestName. Else the
// message; `nameWhat` names the last folder ("The catalog name").
std::string catalogFolderLimitMessage(const std::string& catalogDir, const char* nameWhat);

// True for a search folder a run can take: a folder, a file (a list of
// files), or a path that names a folder with "." added.
bool searchFolderExists(const std::string& folder);

// The refusal of a search folder that searchFolderExists does not take:
// "Invalid search directory:", the folder, and "Please specify a non-empty
// directory", each paragraph ending in pad (the dialog's padding); for a
// folder that is not there, a paragraph between says so, with the
// latin1TwinMessage when there is one.
std::string invalidSearchFolderMessage(const std::string& searchDir, const std::string& pad);

// Empty when the search folder is a folder whose entries can be listed,
// else why not: "It is a file, not a folder", "It is not a folder" (an
// empty text too), or the system's reason. The engine would find nothing
// there and say only that.
std::string whyNotReadableFolder(const std::string& folder);

// Empty for a search folder whose entries can be listed, else the refusal
// given before anything is written: "The search folder cannot be read:",
// the folder, whyNotReadableFolder and "The collection was not started",
// each paragraph but the last ending in pad (the dialog's padding).
std::string unreadableSearchFolderMessage(const std::string& searchDir, const std::string& pad);

// Empty for a search folder a run can take, else its refusal:
// invalidSearchFolderMessage for one that is not there,
// unreadableSearchFolderMessage for one that is not a folder it can list.
std::string searchFolderRefusal(const std::string& searchDir, const std::string& pad);

// For a search folder that does not exist: when a folder beside where it
// would be has the same name written in Latin-1 bytes (a name only a UTF-8
// text, such as a preference file, cannot hold), the sentence that says so;
// else empty.
std::string latin1TwinMessage(const std::string& searchDir);

}  // namespace orlix
