// ModelLocator: one member of a fusion model: its storage mode (0 or 1:
// stored inline in the fusion model's file; 2: a file of its own, named
// relative to the fusion model's directory), the member's type and file
// names and a ModelMgr that holds it while it is loaded. A member file name
// read from a file that is not a plain name (a folder, "..") is refused: it
// is kept to be named, never opened. One thread per locator.
#pragma once

#include <cstdio>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/models/model_mgr.h"

namespace orlix {

class ModelLocator {
 public:
  static constexpr int kNameSize = 256;

  ModelLocator() = default;
  ModelLocator(const ModelLocator&) = delete;
  ModelLocator& operator=(const ModelLocator&) = delete;
  virtual ~ModelLocator() = default;

  // Binary: level >= 2 the mode, file name[256] and type name[256]; level
  // >= 3 the member inline (mode 0 or 1) or in its own file (mode 2).
  virtual int get(std::FILE* file, const char* dir, int level);
  virtual int save(std::FILE* file, const char* dir, int level) const;
  // Text: "mode name# type# ", then the member as above (inline in the
  // text form; a file of its own in the binary form, which loading reads).
  virtual std::istream& read(std::istream& in, const char* dir, int level);
  virtual std::ostream& write(std::ostream& out, const char* dir, int level) const;
  // Loads the member from dir/<file name>[.umf] unless one is held and
  // trained: the held model's isTrained, 0 when none.
  int loadModel(const char* dir, int level);
  // Deletes the held model; the names stay, so a later pass loads it again.
  void release() { model.clear(); }

  void setFileName(const char* name);
  void setTypeName(const char* name);

  int32_t mode = 2;
  ModelMgr model;
  char typeName[kNameSize] = {};
  char fileName[kNameSize] = {};

 private:
  // A member read from a file: its names checked; false after a message
  // when the file name is not a plain name.
  bool checkNames();
};

}  // namespace orlix
