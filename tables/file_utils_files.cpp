// Free names, copies, moves and backups of single files.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_system.h"
#include "tables/file_utils.h"

namespace orlix {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Anything of that name, a dangling symbolic link included, makes it taken.
bool nameTaken(const std::string& path) {
  FileStatus status;
  return statPath(nativePath(path.c_str()).c_str(), &status, LinkMode::kNoFollow);
}

bool isRegularFile(const char* path, FileStatus* status) {
  return statPath(nativePath(path).c_str(), status) && status->kind == FileKind::kRegular;
}

std::string cutToPathLength(std::string text) {
  if (text.size() > static_cast<size_t>(kMaxPathLength)) text.resize(kMaxPathLength);
  return text;
}

}  // namespace

int uniqueFileName(const char* path, char* out) {
  if (out == nullptr) return 0;
  out[0] = '\0';
  if (path == nullptr) return 0;
  if (!nameTaken(path)) {
    copyPath(path, out);
    return 0;
  }
  char base[kPathBufferSize];
  char extension[kPathBufferSize];
  splitExtension(base, path, extension);
  for (int n = 0; n < 2147483647; ++n) {
    std::string candidate = std::string(base) + "-" + std::to_string(n);
    if (extension[0] != '\0') candidate += std::string(".") + extension;
    // A name cut to the path length would be the same name on every try.
    if (candidate.size() > static_cast<size_t>(kMaxPathLength)) return -1;
    if (!nameTaken(candidate)) {
      copyPath(candidate.c_str(), out);
      return n + 1;
    }
  }
  return -1;
}

int copyFile(const char* destination, const char* source, int overwrite, int rename) {
  if (destination == nullptr || source == nullptr || destination[0] == '\0') return 0;
  FileStatus sourceStatus;
  if (!isRegularFile(source, &sourceStatus) || sourceStatus.size <= 0) return 0;
  if (isDirectory(destination)) return 0;
  if (samePath(destination, source)) return 1;
  if (!overwrite && !rename && fileExists(destination)) return 0;

  std::string target;
  if (rename && !overwrite) {
    char unique[kPathBufferSize];
    if (uniqueFileName(destination, unique) < 0) return 0;
    target = unique;
  } else {
    target = destination;
  }
  // Written beside the target and then put in its place: a reader of the
  // target (a visitor of a served catalog, a program running from it) never
  // meets a half-written file, and an unchanged file is not written at all.
  CopyResult result = replaceWithCopy(nativePath(source).c_str(), nativePath(target.c_str()).c_str());
  return result == CopyResult::kOk || result == CopyResult::kSameFile ? 1 : 0;
}

int copyFileTo(const char* source, const char* destination, int overwrite, int rename) {
  return copyFile(destination, source, overwrite, rename);
}

int copyFileToTree(const char* prefix, const char* source, const char* destinationRoot,
                   int overwrite, int rename) {
  if (source == nullptr || destinationRoot == nullptr || !fileExists(source)) return 0;
  std::string_view rest(source);
  if (prefix != nullptr) {
    size_t n = std::strlen(prefix);
    if (rest.size() > n && rest.compare(0, n, prefix) == 0) {
      rest.remove_prefix(n);
      if (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
    }
  }
  if (rest.size() >= 3 && rest[1] == ':' && isSeparator(rest[2])) rest.remove_prefix(3);

  // Only the part below the root is normalized: the root is the caller's
  // folder as it stands.
  char below[kPathBufferSize];
  copyPath(std::string(rest).c_str(), below);
  normalizePath(below);
  std::string root(destinationRoot);
  if (!root.empty() && root.back() != '/') root += '/';
  const std::string target = cutToPathLength(root + (below[0] == '/' ? below + 1 : below));
  if (!makeDirectories(directoryOf(target.c_str()).c_str())) return 0;
  return copyFile(target.c_str(), source, overwrite, rename);
}

int copyFileIntoDirectory(const char* destinationFolder, const char* source, int overwrite,
                          int rename) {
  if (destinationFolder == nullptr || source == nullptr || !fileExists(source)) return 0;
  makeDirectories(destinationFolder);
  std::string target =
      cutToPathLength(std::string(destinationFolder) + "/" + fileNameOf(source));
  return copyFile(target.c_str(), source, overwrite, rename);
}

int moveFile(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr || destination[0] == '\0') return 0;
  FileStatus status;
  if (!isRegularFile(source, &status)) return 0;
  if (samePath(source, destination)) return 1;
  // rename replaces an existing destination in one step, so the old file is
  // not deleted up front: a failed move leaves it in place.
  return movePath(nativePath(source).c_str(), nativePath(destination).c_str()) ? 1 : 0;
}

int backupExistingFile(const char* path) {
  if (path == nullptr || !fileExists(path)) return 0;
  char backup[kPathBufferSize];
  if (uniqueFileName(path, backup) <= 0) return 0;
  return moveFile(path, backup);
}

}  // namespace orlix
