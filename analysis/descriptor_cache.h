// DescriptorCache: where the per-image descriptor store keeps one picture's
// files. The store holds, for every picture content, a folder named after
// the content's MD5 digest, root/h0/h1/<digest>/, with the master descriptor
// file, the prepared feature image and the picture's sizes, so that a later
// collection over the same files reads them instead of computing them.
// Store paths are built from the 32 hexadecimal digest characters only, and
// a root that does not fit the store's 255-character field is refused rather
// than cut into another folder. Every file is written under a temporary name
// in its folder and renamed into place, so two catalogs sharing one store
// never read a half-written file. One cache belongs to one thread (each
// descriptor set holds its own).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "image/image.h"

namespace orlix {

class DescriptorCache {
 public:
  static constexpr int kTextSize = 256;    // root field: at most 255 characters
  static constexpr int kDigestLength = 32;  // hexadecimal characters of an MD5 digest

  DescriptorCache() = default;
  // readMode 0: the store is not read, 1: it is read. writeMode 0: nothing
  // written, 1: files written only when missing, 2: always written.
  DescriptorCache(int readMode, int writeMode, const char* root);

  // The root, or none for null or empty text. False, with the root left
  // empty (the store then reads and writes nothing), for a text longer than
  // 255 characters.
  bool setRoot(const char* text);
  // The digest of the current picture: the first 32 characters when they are
  // all hexadecimal digits, otherwise none (false): the picture then has no
  // store folder.
  bool setHash(const char* text);
  // As setHash; kept for callers that hand over a longer text.
  bool assignHash(const char* text) { return setHash(text); }

  // root/h0/h1/<digest>; empty without a root or a digest. With create the
  // folder and its parents are made (false result through the return of
  // the writers, not here).
  std::string directory(bool create) const;
  // directory + "/" + base + extension; empty without a root or a digest.
  std::string filePath(bool create, const char* base, const char* extension) const;
  // 1 when there is a digest and its folder exists.
  int exists() const;

  // readMode 1 only: feature_image.jpg read into image (emptied when reading
  // fails); the image's size, 0 otherwise.
  int readFeatureImage(Image& image) const;
  // writeMode 1 when the file is missing, or writeMode 2: the image as a
  // JPEG of default quality. 1 when written, 0 when not asked or failed.
  int writeFeatureImage(const Image& image) const;
  // The same rules for image_properties.txt: "sw sh fw fh" without a line
  // break. 1 when written.
  int writeProperties(int sourceWidth, int sourceHeight, int featureWidth, int featureHeight) const;
  // readMode set, the folder and image_properties.txt exist.
  int hasProperties() const;
  // readMode set, the folder and feature_image.vec exist (no part of the
  // system writes that file).
  int hasFeatureVec() const;

  // True when writeMode asks for the file at path: 2 always, 1 when missing.
  bool wantsWrite(const std::string& path) const;

  const std::string& root() const { return root_; }
  const std::string& hash() const { return hash_; }

  int32_t readMode = 0;
  int32_t writeMode = 0;

 private:
  std::string root_;
  std::string hash_;
};

// Writes a store file: bytes go to a temporary file in the target's folder
// (made with its parents), which is renamed over the target once complete.
// write gets the open file and returns false on failure. True when the
// target holds the new content.
bool writeStoreFile(const std::string& target, const std::function<bool(std::FILE*)>& write);

}  // namespace orlix
