// Removes the upload files of the running request, and the other private
// work files registered the same way (the output of an outside search when
// no list number is free), when a signal ends the
// process before the request could remove them itself: SIGTERM from a
// server that gives up on the request, SIGINT, SIGPIPE when the visitor's
// connection went away. Each upload's path is copied into a fixed slot when
// the file is made, so the handler only unlinks prepared paths and then
// raises the signal again with its default action (both async-signal-safe).
// A signal the process already handles or ignores is left alone. Process-wide;
// the functions below are not for use inside a signal handler.
#pragma once

#include <cstddef>
#include <string>

namespace orlix {

// Uploads remembered at once: one request stores at most 16; the rest is
// room for a second request object in the same process.
constexpr size_t kUploadCleanupSlots = 64;

// Makes a unique file from the mkstemp template `path` (its XXXXXX replaced)
// and remembers it for the signal handlers, which are installed on first
// use. No signal of the three can end the process between the file's
// creation and its registration. Returns the open descriptor, or -1 when no
// file could be made (also when the path's folders are reached only through
// a link, no_follow_path.h). A path too long for a slot, or no free slot,
// leaves the file to the request's own removal.
int createRegisteredUpload(std::string& path);

// The same for a private work file whose mkstemps template `path` ends in
// suffixLength characters after its XXXXXX (an extension).
int createRegisteredWorkFile(std::string& path, int suffixLength);

// Forgets an upload or work file: the request removed it, or an operation
// took it over and keeps it past the request.
void forgetUpload(const std::string& path);

// Whether the path is remembered for removal on a signal.
bool isRegisteredUpload(const std::string& path);

}  // namespace orlix
