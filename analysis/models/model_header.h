// ModelHeader: the 48 bytes at the front of every model file: the magic
// "_QOR_VCLASS_06_" with its terminating zero, then the model's class name
// (zero-terminated, at most 31 characters). ModelMgr reads it to learn which
// class to create. A plain record; one thread per object.
#pragma once

#include <cstdio>
#include <istream>
#include <ostream>

namespace orlix {

struct ModelHeader {
  static constexpr int kMagicSize = 16;
  static constexpr int kTypeNameSize = 32;
  static constexpr int kRecordSize = kMagicSize + kTypeNameSize;
  static constexpr const char* kMagic = "_QOR_VCLASS_06_";

  // The magic and an empty type name.
  ModelHeader();
  explicit ModelHeader(const char* typeName);

  // At most 31 characters kept; null gives an empty name.
  void setTypeName(const char* name);
  bool hasValidMagic() const;
  void encode(unsigned char* dst) const;
  void decode(const unsigned char* src);

  char magic[kMagicSize] = {};
  char typeName[kTypeNameSize] = {};
};

// The header alone. 1 for a good header; 0 for a short read or a wrong
// magic, after "Read invalid ModelHeader..." and the bytes read on the
// error stream, with the header reset to the magic and an empty type name.
int readModelHeader(std::FILE* file, ModelHeader& header);
// Opens the file ("rb"); "Cannot open " and the path when it cannot. With
// `text`, a file in the text form (written by writeFile) is taken too and
// *text says which form the file holds.
int readModelHeaderFile(const char* path, ModelHeader& header, bool* text = nullptr);
// The text form: one line, the magic, a blank and the type name.
int readModelHeaderText(ModelHeader& header, std::istream& in);
std::ostream& writeModelHeaderText(const ModelHeader& header, std::ostream& out);

}  // namespace orlix
