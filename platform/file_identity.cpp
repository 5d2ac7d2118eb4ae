/*
 * Compares an open file with a path by identity, not content.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace orlix {

bool openFileIsAt(int descriptor, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  // Inode numbers are unique only within one device, so both must match.
  return ::fstat(descriptor, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace orlix
