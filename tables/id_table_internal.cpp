/*
 * Turns stored table paths into open stdio handles or streams, and answers questions about files
 * by size, identity and name. Paths go through nativePath before each open or stat made here.
 * Failures come back as null, false, -1 or a stream left closed, without a message, so callers
 * must test the result. The size queries leave the read position where it was, so a loader can
 * size its arrays and then read on.
 */
#include "tables/id_table_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <locale>
#include <string>

#include "tables/file_utils.h"

namespace orlix::table_files {

FilePtr openFile(const char* path, const char* mode) {
  if (path == nullptr || path[0] == '\0' || mode == nullptr) return nullptr;
  return FilePtr(std::fopen(nativePath(path).c_str(), mode));
}

// temporary is filled only together with an open handle and is empty on every failure. The caller
// then has to move or delete that file.
FilePtr openFileBeside(const char* path, std::string& temporary) {
  temporary.clear();
  if (path == nullptr || path[0] == '\0') return nullptr;
  const std::string wanted = nativePath(path) + ".part";
  if (wanted.size() >= static_cast<size_t>(kPathBufferSize)) return nullptr;
  char unique[kPathBufferSize];
  // Another writer may take the free name first: a few more tries.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (uniqueFileName(wanted.c_str(), unique) < 0 || unique[0] == '\0') return nullptr;
    // The "x" makes fopen fail on an existing file, so a name taken in the meantime is never
    // overwritten.
    if (std::FILE* file = std::fopen(unique, "wbx")) {
      temporary = unique;
      return FilePtr(file);
    }
  }
  return nullptr;
}

// Numbers are read the same way whatever the global locale. A null or empty path leaves the stream
// closed.
void openStream(std::ifstream& stream, const char* path) {
  stream.imbue(std::locale::classic());
  if (path != nullptr && path[0] != '\0') stream.open(nativePath(path), std::ios::in | std::ios::binary);
}

void openStream(std::ofstream& stream, const char* path) {
  stream.imbue(std::locale::classic());
  if (path != nullptr && path[0] != '\0') {
    stream.open(nativePath(path), std::ios::out | std::ios::trunc | std::ios::binary);
  }
}

void openStream(std::fstream& stream, const char* path, std::ios::openmode mode) {
  stream.imbue(std::locale::classic());
  if (path != nullptr && path[0] != '\0') stream.open(nativePath(path), mode | std::ios::binary);
}

bool isExistingFile(const char* path) { return fileExists(path) != 0; }

int64_t remainingBytes(std::FILE* file) {
  if (file == nullptr) return -1;
  struct stat st;
  // Only a regular file's st_size tells how much can be read.
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const off_t pos = ftello(file);
  if (pos < 0) return -1;
  // At position 40 of a 100-byte file this gives 60; a position past the end gives 0.
  return st.st_size > pos ? static_cast<int64_t>(st.st_size - pos) : 0;
}

int64_t remainingBytes(std::istream& in) {
  if (in.eof()) return 0;
  if (!in.good()) return -1;
  const std::istream::pos_type pos = in.tellg();
  if (pos == std::istream::pos_type(-1)) {
    in.clear();
    return -1;
  }
  in.seekg(0, std::ios::end);
  const std::istream::pos_type end = in.tellg();
  // A failed seek to the end would leave the stream failed, and seekg does nothing on a failed
  // stream, so the state is cleared before going back.
  in.clear();
  in.seekg(pos);
  if (end == std::istream::pos_type(-1) || !in) {
    in.clear();
    return -1;
  }
  return end > pos ? static_cast<int64_t>(end - pos) : 0;
}

// Two paths to a missing file are not the same file, even when the names are equal.
bool sameFile(const char* first, const char* second) {
  if (first == nullptr || second == nullptr) return false;
  struct stat a, b;
  if (stat(nativePath(first).c_str(), &a) != 0 || stat(nativePath(second).c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameFile(std::FILE* first, std::FILE* second) {
  if (first == nullptr || second == nullptr) return false;
  struct stat a, b;
  if (fstat(fileno(first), &a) != 0 || fstat(fileno(second), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void truncateAtPosition(std::FILE* file) {
  // Flushing first puts buffered writes into the file, so that the size compared below includes
  // them.
  if (file == nullptr || std::fflush(file) != 0) return;
  const off_t pos = ftello(file);
  struct stat st;
  if (pos < 0 || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= pos) return;
  if (ftruncate(fileno(file), pos) != 0) return;
}

// Looks at the last four characters only: "x.BDB" gives 1, and a bare ".tdb" gives 0. Only ASCII
// letters are folded.
int formatFromName(const char* path) {
  if (path == nullptr) return -1;
  const size_t n = std::strlen(path);
  if (n < 4) return -1;
  char ext[5];
  for (int i = 0; i < 4; ++i) {
    char c = path[n - 4 + i];
    ext[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  ext[4] = '\0';
  if (std::strcmp(ext, ".bdb") == 0) return 1;
  if (std::strcmp(ext, ".tdb") == 0) return 0;
  return -1;
}

}  // namespace orlix::table_files
