// The store folder of one picture and the three files kept in it.
#include "analysis/descriptor_cache.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "image/formats/image_io.h"
#include "platform/file_system.h"
#include "tables/file_utils.h"

namespace orlix {

namespace {

// Maps a picture's digest to a folder under the store root and reads, writes or tests the files
// there. A root and a digest must both be set first: without either, directory and filePath return
// empty text, and the reads, writes and tests built on them answer 0. readMode and writeMode then
// decide whether a file is used. Writers hand their output to writeStoreFile, which fills a
// temporary file and renames it into place.
constexpr const char* kFeatureImageBase = "feature_image";
constexpr const char* kPropertiesBase = "image_properties";

// 65536 bytes.
constexpr size_t kStoreFileBuffer = size_t{64} << 10;

// Closes the stream when writeStoreFile is left early, for instance by an exception from write.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Both cases pass and setHash does not convert them, so the same digest in capitals names a
// different folder.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A name in the target's folder that no other writer (thread, process or
// catalog sharing the store) picks at the same time.
std::string temporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  // For example image_properties.txt.412.0.part: the process number separates processes, the
  // counter separates threads and calls. Staying in the target's folder keeps the later rename
  // within one directory.
  return target + "." + std::to_string(static_cast<long>(::getpid())) + "." + std::to_string(counter.fetch_add(1)) +
         ".part";
}

}  // namespace

bool writeStoreFile(const std::string& target, const std::function<bool(std::FILE*)>& write) {
  if (target.empty()) return false;
  // Because the folder is made here, the writers can ask filePath for a path without creating
  // anything. A failure shows up when the file cannot be opened.
  makeParentDirectories(target.c_str());
  const std::string temporary = temporaryName(target);
  // A buffer that holds a whole store file (master descriptors and feature
  // pictures are a few kilobytes): one write each, and no status call for
  // the stream to size a buffer of its own. Made before the stream, so that
  // the stream is closed first whatever happens.
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kStoreFileBuffer]);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temporary.c_str(), "wb"));
  if (!file) return false;
  // setvbuf has to come before any other operation on the stream. Without the buffer the stream
  // uses its own.
  if (buffer) std::setvbuf(file.get(), buffer.get(), _IOFBF, kStoreFileBuffer);
  bool written = write(file.get());
  // Closing flushes the buffer, so a full disk may be noticed only here. release gives up
  // ownership first, otherwise the file would be closed twice.
  if (std::fclose(file.release()) != 0) written = false;
  if (written && renamePath(temporary.c_str(), target.c_str()) == 0) return true;
  // After any failure the temporary file goes and the target keeps its earlier content, if it had
  // any.
  removeFile(temporary.c_str());
  return false;
}

DescriptorCache::DescriptorCache(int readMode, int writeMode, const char* root)
    : readMode(readMode), writeMode(writeMode) {
  // The result is dropped: a root that is too long leaves root_ empty, which turns the store off.
  setRoot(root);
}

bool DescriptorCache::setRoot(const char* text) {
  root_.clear();
  if (text == nullptr) return true;
  const size_t n = std::strlen(text);
  // 255 characters are accepted, 256 refused.
  if (n > static_cast<size_t>(kTextSize - 1)) return false;
  root_.assign(text, n);
  return true;
}

bool DescriptorCache::setHash(const char* text) {
  hash_.clear();
  if (text == nullptr) return false;
  for (int i = 0; i < kDigestLength; ++i) {
    // The terminating zero is no hex digit, so a text shorter than 32 characters stops the loop at
    // its end and is not read beyond it.
    if (!isHexDigit(text[i])) return false;
  }
  hash_.assign(text, kDigestLength);
  return true;
}

std::string DescriptorCache::directory(bool create) const {
  if (root_.empty() || hash_.empty()) return {};
  std::string folder = root_;
  folder += '/';
  // A digest starting with 3fa9 goes to root/3/f/3fa9..., which spreads the folders over two
  // levels.
  folder += hash_[0];
  folder += '/';
  folder += hash_[1];
  folder += '/';
  folder += hash_;
  // The result is not checked; the path is returned even if the folder could not be made.
  if (create) makeDirectories(folder.c_str());
  return folder;
}

std::string DescriptorCache::filePath(bool create, const char* base, const char* extension) const {
  const std::string folder = directory(create);
  if (folder.empty()) return {};
  return folder + "/" + base + extension;
}

int DescriptorCache::exists() const {
  const std::string folder = directory(false);
  return !folder.empty() && isDirectory(folder.c_str()) != 0 ? 1 : 0;
}

bool DescriptorCache::wantsWrite(const std::string& path) const {
  if (path.empty()) return false;
  // With mode 1 two writers may both find the file missing; each then writes its own temporary
  // file and the later rename stands.
  return writeMode == 2 || (writeMode == 1 && fileExists(path.c_str()) == 0);
}

int DescriptorCache::readFeatureImage(Image& image) const {
  // Only the value 1 reads here, whereas hasProperties and hasFeatureVec accept any value but 0.
  if (readMode != 1) return 0;
  const std::string path = filePath(false, kFeatureImageBase, ".jpg");
  if (path.empty() || image.read(path.c_str()) == 0) {
    // Drops whatever a failed read may have left in the caller's handle.
    image = Image();
    return 0;
  }
  return image.size();
}

int DescriptorCache::writeFeatureImage(const Image& image) const {
  const std::string path = filePath(false, kFeatureImageBase, ".jpg");
  if (image.empty() || !wantsWrite(path)) return 0;
  // A zero from writeStream counts as failure, so the target is not replaced.
  return writeStoreFile(path, [&](std::FILE* file) { return image.writeStream(file, kFileTypeJpeg, 0, 0) != 0; })
             ? 1
             : 0;
}

int DescriptorCache::writeProperties(int sourceWidth, int sourceHeight, int featureWidth, int featureHeight) const {
  const std::string path = filePath(false, kPropertiesBase, ".txt");
  if (!wantsWrite(path)) return 0;
  return writeStoreFile(path,
                        [&](std::FILE* file) {
                          // Gives text such as 640 480 320 240. fprintf returns a negative number
                          // on error; errors in buffered output appear at the close in
                          // writeStoreFile.
                          return std::fprintf(file, "%d %d %d %d", sourceWidth, sourceHeight, featureWidth,
                                              featureHeight) > 0;
                        })
             ? 1
             : 0;
}

int DescriptorCache::hasProperties() const {
  // exists also fails without a root or digest, so the path built below is not empty.
  if (readMode == 0 || exists() == 0) return 0;
  return fileExists(filePath(false, kPropertiesBase, ".txt").c_str()) != 0 ? 1 : 0;
}

int DescriptorCache::hasFeatureVec() const {
  if (readMode == 0 || exists() == 0) return 0;
  return fileExists(filePath(false, kFeatureImageBase, ".vec").c_str()) != 0 ? 1 : 0;
}

}  // namespace orlix
