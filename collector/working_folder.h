// The dialog program's working folder: the engine and the dialog read and
// write their configuration (stage tables, taxonomy tables, "mconfig.txt",
// the preference files) in the current folder, so the program works in a
// folder of the user's own, seeded from the installed resource folder.
#pragma once

#include <string>

namespace orlix {

// $XDG_CONFIG_HOME/orsin, else $HOME/.config/orsin; empty when neither is set.
std::string userWorkingFolder();
// <prefix>/share/orlix for the program at <prefix>/bin/<name>.
std::string installedResourceFolder();
// The descriptor store's folder, relative to the working folder, as the
// shipped preferences name it (STORELOCATION).
inline constexpr const char* kStoreFolderName = "STORE";
// Creates the folder when missing, then copies every file of the resource
// folder that the folder lacks and links every sub-folder it lacks (the
// template tree, the classifiers), so that files the user changed stay and
// resources added later arrive. The store is never linked: each user's run
// writes its own (a link to the install's store, left by an older version,
// is replaced with an empty folder). False with the reason in error.
bool seedWorkingFolder(const std::string& folder, const std::string& resources, std::string& error);

}  // namespace orlix
