/*
 * Cuts, joins, compares and cleans path text, asks the file system about paths and makes folders.
 * The text half works on string views into the caller's path, and storePath copies the pieces out,
 * at most kMaxPathLength characters plus a terminator, so path buffers need that much room. The
 * disk half sends paths through nativePath, which settles whether a backslash belongs to a name or
 * separates folders. Splitting accepts both '/' and '\', while samePathKey and makeDirectories
 * heed '/' alone. No state is kept between calls.
 */
#include "tables/file_utils.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"

namespace orlix {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Stores at most kMaxPathLength characters of text and a terminating zero.
void storePath(char* out, const char* text, size_t length) {
  // A null output is skipped, so callers of the split functions can pass null for a part they
  // don't want.
  if (out == nullptr) return;
  length = std::min(length, static_cast<size_t>(kMaxPathLength));
  // memmove, because out may overlap text, as when stripTrailingSlashes gets one buffer for both.
  // The length test keeps the null data of an empty view away from it.
  if (length > 0) std::memmove(out, text, length);
  out[length] = '\0';
}

void storePath(char* out, const std::string& text) { storePath(out, text.data(), text.size()); }

// Position of the last separator, or npos.
size_t lastSeparator(std::string_view path) {
  // i is one past the position looked at, so the unsigned counter can stop at 0 without wrapping.
  for (size_t i = path.size(); i > 0; --i) {
    if (isSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

std::string_view withoutTrailingSeparators(std::string_view text) {
  while (!text.empty() && isSeparator(text.back())) text.remove_suffix(1);
  return text;
}

// For the file system: a trailing backslash is the last character of a name.
std::string_view withoutTrailingSlashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// name and folder parts as splitPath defines them.
void splitPathView(std::string_view path, std::string_view* name, std::string_view* folder) {
  // "a/b//c.jpg" gives the name "c.jpg" and the folder "a/b". "/c.jpg" gives an empty folder, the
  // same as a path with no separator.
  size_t sep = lastSeparator(path);
  if (sep == std::string_view::npos) {
    *name = path;
    *folder = {};
    return;
  }
  *name = path.substr(sep + 1);
  *folder = withoutTrailingSeparators(path.substr(0, sep));
}

// A '.' counts as the extension mark only inside the last path component:
// a dot in a folder name ("my.photos/readme") is not an extension.
void splitExtensionView(std::string_view path, std::string_view* base, std::string_view* ext) {
  // The last dot decides: "a.tar.gz" gives "a.tar" and "gz", and ".profile" gives an empty base
  // with the extension "profile".
  size_t dot = path.rfind('.');
  size_t sep = lastSeparator(path);
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) {
    *base = path;
    *ext = {};
    return;
  }
  *base = path.substr(0, dot);
  *ext = path.substr(dot + 1);
}

}  // namespace

// With a null source the text already in out is stripped in place, so out must then hold a
// terminated string. A text of separators alone ends up empty.
void stripTrailingSlashes(const char* source, char* out) {
  if (out == nullptr) return;
  if (source != nullptr) storePath(out, source, std::strlen(source));
  size_t n = std::strlen(out);
  while (n > 0 && isSeparator(out[n - 1])) out[--n] = '\0';
}

// Takes the last run of digits in the file name before its extension, passing over other
// characters behind it. For "frame_0042.jpg" end is 10, the digits span 6 to 10 and the result is
// 42; "clip12b.avi" gives 12. Digits in folder names don't count, and -1 means no usable number.
int trailingNumber(const char* name) {
  if (name == nullptr || name[0] == '\0') return -1;
  std::string_view path(name);
  size_t sep = lastSeparator(path);
  size_t start = sep == std::string_view::npos ? 0 : sep + 1;
  size_t end = path.size();
  size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && dot >= start) end = dot;
  size_t last = end;
  while (last > start && !(path[last - 1] >= '0' && path[last - 1] <= '9')) --last;
  if (last == start) return -1;
  size_t first = last;
  while (first > start && path[first - 1] >= '0' && path[first - 1] <= '9') --first;
  long long value = 0;
  for (size_t i = first; i < last; ++i) {
    value = value * 10 + (path[i] - '0');
    // Checked after every digit, so value is at most INT_MAX before the next multiplication and
    // can't overflow long long. A number too big for int yields -1.
    if (value > INT_MAX) return -1;
  }
  return static_cast<int>(value);
}

// Both views still point into path while the name is stored, so folder may share path's buffer but
// name must not. A null path empties both outputs.
void splitPath(const char* path, char* name, char* folder) {
  std::string_view nameView, folderView;
  if (path != nullptr) splitPathView(path, &nameView, &folderView);
  storePath(name, nameView.data(), nameView.size());
  storePath(folder, folderView.data(), folderView.size());
}

// "C:/photos/a.jpg" gives the drive "C" without its colon, the name "a.jpg" and the folder
// "photos". Without a colon in second place the drive becomes empty and the whole path is split.
void splitDrive(const char* path, char* drive, char* name, char* folder) {
  std::string_view rest = path != nullptr ? std::string_view(path) : std::string_view();
  if (rest.size() >= 2 && rest[1] == ':') {
    storePath(drive, rest.data(), 1);
    rest.remove_prefix(std::min<size_t>(3, rest.size()));
  } else {
    storePath(drive, "", 0);
  }
  std::string_view nameView, folderView;
  splitPathView(rest, &nameView, &folderView);
  storePath(name, nameView.data(), nameView.size());
  storePath(folder, folderView.data(), folderView.size());
}

void splitExtension(char* base, const char* path, char* extension) {
  std::string_view baseView, extView;
  if (path != nullptr) {
    std::string_view whole(path);
    // The path is cut to kMaxPathLength before the dot is looked for, so an extension beyond that
    // limit isn't found.
    splitExtensionView(whole.substr(0, std::min<size_t>(whole.size(), kMaxPathLength)), &baseView,
                       &extView);
  }
  // Copy both before writing: base may be the same buffer as path.
  std::string baseText(baseView), extText(extView);
  storePath(base, baseText);
  storePath(extension, extText);
}

// "a/b/c.jpg" gives "a/b", "c" and "jpg". The pieces are copied to strings before the first write,
// so an output may be path's own buffer.
void splitPathParts(char* folder, char* base, char* extension, const char* path) {
  std::string_view nameView, folderView, baseView, extView;
  if (path != nullptr) {
    splitPathView(path, &nameView, &folderView);
    splitExtensionView(nameView, &baseView, &extView);
  }
  std::string folderText(folderView), baseText(baseView), extText(extView);
  storePath(folder, folderText);
  storePath(base, baseText);
  storePath(extension, extText);
}

// Returns a string of its own, so the result isn't cut at kMaxPathLength as in splitPathParts.
std::string baseNameOf(const char* path) {
  if (path == nullptr) return {};
  std::string_view name, folder, base, ext;
  splitPathView(path, &name, &folder);
  splitExtensionView(name, &base, &ext);
  return std::string(base);
}

std::string fileNameOf(const char* path) {
  if (path == nullptr) return {};
  std::string_view name, folder;
  splitPathView(path, &name, &folder);
  return std::string(name);
}

std::string directoryOf(const char* path) {
  if (path == nullptr) return {};
  std::string_view name, folder;
  splitPathView(path, &name, &folder);
  return std::string(folder);
}

// Builds the text two spellings of a path share: "a//b/" and "a/b" both give "a/b". Once runs of
// '/' are collapsed at most one can end the key, so a single pop is enough, and the size test
// keeps "/" itself. Backslashes and letter case stay as they are, and the disk isn't asked.
std::string samePathKey(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  for (const char c : path) {
    if (c == '/' && !key.empty() && key.back() == '/') continue;
    key.push_back(c);
  }
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

int samePath(const char* first, const char* second) {
  // A null path matches nothing, not even another null.
  if (first == nullptr || second == nullptr) return 0;
  return samePathKey(first) == samePathKey(second) ? 1 : 0;
}

// Each mark is replaced by one character, so the length stays the same: "C:/a/b.jpg" becomes
// "C__a_b.jpg". Different paths can give the same result, such as "a/b" and "a_b".
void flattenPath(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') *p = '_';
  }
}

void normalizePath(char* text) {
  if (text == nullptr) return;
  // w can't get ahead of r, so the text is compacted in place without overwriting unread
  // characters. A trailing '/' stays, unlike in samePathKey.
  size_t w = 0;
  for (size_t r = 0; text[r] != '\0'; ++r) {
    if (text[r] == '/' && w > 0 && text[w - 1] == '/') continue;
    text[w++] = text[r];
  }
  text[w] = '\0';
}

// Returns the number of characters stored, which is 0 for an empty source too. With a null source
// out is left untouched.
int copyPath(const char* source, char* out) {
  if (source == nullptr || out == nullptr) return 0;
  size_t n = std::min(std::strlen(source), static_cast<size_t>(kMaxPathLength));
  storePath(out, source, n);
  return static_cast<int>(n);
}

void abbreviatePath(char* out, const char* path) {
  if (out == nullptr) return;
  if (path == nullptr) {
    out[0] = '\0';
    return;
  }
  std::string_view text(path);
  constexpr size_t kShortEnough = 100;
  constexpr size_t kPart = 50;
  if (text.size() < kShortEnough) {
    storePath(out, text.data(), text.size());
    return;
  }
  size_t leadEnd = text.size();
  // Looks back from index 50 for the last separator of the lead; the loop below looks forward
  // through the last 50 characters for the first one of the tail. With 120 characters and
  // separators at 40 and 90 as the ones found, the result is 40 characters, "/..." and the last
  // 30, 74 in all.
  for (size_t i = kPart + 1; i > 0; --i) {
    if (isSeparator(text[i - 1])) {
      leadEnd = i - 1;
      break;
    }
  }
  size_t tailStart = text.size() - 1;
  for (size_t i = text.size() - kPart; i < text.size(); ++i) {
    if (isSeparator(text[i])) {
      tailStart = i;
      break;
    }
  }
  std::string result(text.substr(0, leadEnd));
  result += "/...";
  result += text.substr(tailStart);
  storePath(out, result);
}

void joinPath(const char* name, char* out, const char* folder) {
  // A refused call leaves out as it was, so out must be a buffer separate from both inputs.
  if (out == nullptr || folder == nullptr || out == name || out == folder) return;
  std::string joined(folder);
  if (name != nullptr) {
    joined += '/';
    joined += name;
  }
  storePath(out, joined);
  // Removes the doubled slashes of the join: "a/" and "/b" become "a/b". The limit was applied
  // before this, so the extra slashes count towards it.
  normalizePath(out);
}

std::string nativePath(const char* path) {
  if (path == nullptr) return {};
  std::string text(path);
  // Paths without a backslash have one reading and return here without touching the disk.
  if (text.find('\\') == std::string::npos) return text;
  FileStatus status;
  if (statPath(path, &status, LinkMode::kNoFollow)) return text;
  // A path to be made is made as it is named: only an entry that is there
  // under the other reading is read through it.
  std::string separated = text;
  // All backslashes are turned at once; a path mixing both meanings isn't tried in other
  // combinations.
  std::replace(separated.begin(), separated.end(), '\\', '/');
  return statPath(separated.c_str(), &status, LinkMode::kNoFollow) ? separated : text;
}

int fileExists(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  FileStatus status;
  // Folders and other entries that aren't regular files give 0.
  return statPath(nativePath(path).c_str(), &status) && status.kind == FileKind::kRegular ? 1 : 0;
}

// 0 stands for a missing file as well as an empty one; fileExists tells them apart.
int64_t fileSize(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  FileStatus status;
  return statPath(nativePath(path).c_str(), &status) ? status.size : 0;
}

namespace {

// Status for pathExists and isDirectory: lengths 1 to 767 only, and a path
// ending with '/' is tried again without it.
bool statBounded(const char* path, FileStatus* status) {
  if (path == nullptr) return false;
  size_t n = std::strlen(path);
  if (n < 1 || n > static_cast<size_t>(kMaxPathLength)) return false;
  if (statPath(nativePath(path).c_str(), status)) return true;
  if (path[n - 1] != '/') return false;
  std::string stripped(withoutTrailingSlashes(path));
  // A path of slashes alone leaves nothing to retry, hence the test for empty.
  return !stripped.empty() && statPath(nativePath(stripped.c_str()).c_str(), status);
}

}  // namespace

int pathExists(const char* path) {
  FileStatus status;
  return statBounded(path, &status) ? 1 : 0;
}

int isDirectory(const char* path) {
  FileStatus status;
  return statBounded(path, &status) && status.kind == FileKind::kDirectory ? 1 : 0;
}

// Tries the full path first and climbs to the parent if that fails. For "a/b/c" with just "a"
// present, "c" fails, the call for "a/b" makes "b", and then "c" is made. Each recursive call gets
// a shorter text and an empty one returns 0, so the recursion ends.
int makeDirectories(const char* path) {
  if (path == nullptr) return 0;
  size_t n = std::strlen(path);
  if (n < 1 || n > static_cast<size_t>(kMaxPathLength)) return 0;
  // Another worker may make the folder between the look and the mkdir: a
  // folder that is there when mkdir fails is as good as one made.
  if (isDirectory(path) || makeDirectory(nativePath(path).c_str()) || isDirectory(path)) return 1;
  // Only '/' separates the folders to make: a backslash belongs to a name.
  if (path[n - 1] == '/') {
    std::string stripped(withoutTrailingSlashes(path));
    return makeDirectories(stripped.c_str());
  }
  const std::string text(path);
  size_t slash = text.rfind('/');
  if (slash == std::string::npos) return 0;
  if (!makeDirectories(text.substr(0, slash).c_str())) return 0;
  // The result is ignored because another worker may have made the folder meanwhile; the check
  // that follows decides.
  makeDirectory(text.c_str());
  return isDirectory(text.c_str());
}

int makeParentDirectories(const char* path) {
  std::string folder = directoryOf(path);
  // A bare file name has no folder to make and gives 0 too, so 0 doesn't always mean that making a
  // folder failed.
  if (folder.empty()) return 0;
  return makeDirectories(folder.c_str());
}

int makeSubdirectory(const char* name, const char* parent) {
  if (name == nullptr || parent == nullptr) return 0;
  // An empty name leaves "parent/", for which makeDirectories makes the parent itself.
  std::string joined = std::string(parent) + "/" + name;
  if (joined.size() > static_cast<size_t>(kMaxPathLength)) joined.resize(kMaxPathLength);
  return makeDirectories(joined.c_str());
}

int makeNumberedSubdirectory(int number, const char* parent) {
  if (parent == nullptr) return 0;
  // The number is written without padding: 7 under "out" makes "out/7".
  std::string joined = std::string(parent) + "/" + std::to_string(number);
  if (joined.size() > static_cast<size_t>(kMaxPathLength)) joined.resize(kMaxPathLength);
  return makeDirectories(joined.c_str());
}

// The buffer must hold at least 256 bytes, since all of them are zeroed whatever the length of its
// text.
void clearText256(char* buffer) {
  if (buffer != nullptr) std::memset(buffer, 0, 256);
}

}  // namespace orlix
