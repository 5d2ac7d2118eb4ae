// Paths whose folders are opened one name at a time without following a
// symbolic link, for the programs that write below a served catalog: one
// who can write in the catalog's folders could replace a folder the program
// writes (saved lists, sessions, tags) by a link to elsewhere, and every
// write through that path would land there. Each folder of the path is
// opened with O_NOFOLLOW | O_DIRECTORY relative to the one before, so a
// link anywhere on the path is refused (ELOOP or ENOTDIR), and the file
// itself is made, renamed or removed relative to the folder so opened.
// A relative path starts at the working directory, an absolute one at "/";
// "." and ".." are taken as they are (neither is ever a link). Stateless
// and thread-safe; failures are -1 (or an errno value) with errno set.
#pragma once

#include <string>

namespace orlix {

// Opens the folder (for use with the *at calls). The descriptor or -1.
int openFolderNoFollow(const std::string& folder);

// Opens the folder that holds path's last name, which goes into *name
// ("" for a path ending in "/"). The descriptor or -1.
int openParentNoFollow(const std::string& path, std::string* name);

// open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode) with path's folders
// opened as above. The descriptor or -1.
int openNoFollow(const std::string& path, int flags, unsigned mode = 0);

// Makes the missing folders of `folder` (0777 less the umask), none through
// a link. True when the whole path is a folder reached so.
bool makeFoldersNoFollow(const std::string& folder);

// Renames from over to, both reached as above. 0 or the errno value.
int renameNoFollow(const std::string& from, const std::string& to);

// Removes the file at path, reached as above. True when it was removed.
bool removeNoFollow(const std::string& path);

}  // namespace orlix
