#include "analysis/models/model_locator.h"

#include <cstring>
#include <iostream>

#include "platform/byte_coding.h"
#include "tables/string_table.h"

namespace orlix {
namespace {

std::string joined(const char* dir, const char* name) {
  if (!dir || !*dir) return name;
  return std::string(dir) + "/" + name;
}

bool endsWithUmf(const char* name) {
  const size_t n = std::strlen(name);
  return n >= 4 && compareTextIgnoringCase(name + n - 4, ".umf") == 0;
}

// Where a mode 2 member lives: the stored name with ".umf" when it lacks
// it, so that saving writes the file that loading reads.
std::string memberPath(const char* dir, const char* fileName) {
  std::string name = fileName;
  if (!endsWithUmf(fileName)) name += ".umf";
  return joined(dir, name.c_str());
}

}  // namespace

void ModelLocator::setFileName(const char* name) {
  std::memset(fileName, 0, sizeof fileName);
  if (name) std::memcpy(fileName, name, strnlen(name, kNameSize - 1));
}

void ModelLocator::setTypeName(const char* name) {
  std::memset(typeName, 0, sizeof typeName);
  if (name) std::memcpy(typeName, name, strnlen(name, kNameSize - 1));
}

bool ModelLocator::checkNames() {
  // Mode 2 members are files next to the fusion model: never a path.
  if ((mode == 0 || mode == 1) || fileName[0] == '\0' || isPlainName(fileName)) return true;
  // The name stays, so that the refusal to classify names the member as
  // written; loadModel never opens such a name.
  std::cerr << "Refusing fusion member file name " << fileName << "\n";
  return false;
}

int ModelLocator::save(std::FILE* file, const char* dir, int level) const {
  if (!file || level < 2) return 0;
  unsigned char head[4 + 2 * kNameSize];
  encodeInt32(head, mode);
  encodeText(head + 4, fileName, kNameSize);
  encodeText(head + 4 + kNameSize, typeName, kNameSize);
  int items = writeBytes(file, head, sizeof head) ? 3 : 0;
  if (level < 3) return items;
  if (mode == 0 || mode == 1) {
    items += model.save(file, level);
  } else if (model.model() && isPlainName(fileName)) {
    items += model.saveFile(memberPath(dir, fileName).c_str(), level, "wb");
  }
  return items;
}

int ModelLocator::get(std::FILE* file, const char* dir, int level) {
  if (!file || level < 2) return 0;
  unsigned char head[4 + 2 * kNameSize];
  if (!readBytes(file, head, sizeof head)) return 0;
  mode = decodeInt32(head);
  decodeText(fileName, head + 4, kNameSize);
  decodeText(typeName, head + 4 + kNameSize, kNameSize);
  int items = 3;
  if (!checkNames()) return items;
  if (mode == 0 || mode == 1) {
    if (model.createModel(typeName) && level >= 3) items += model.model()->get(file, level);
  } else {
    loadModel(dir, level);
  }
  return items;
}

std::ostream& ModelLocator::write(std::ostream& out, const char* dir, int level) const {
  if (level < 2) return out;
  out << mode << ' ';
  writeTextField(out, fileName);
  out << ' ';
  writeTextField(out, typeName);
  out << ' ';
  if (level < 3) return out;
  if (mode == 0 || mode == 1) {
    model.write(out, level);
  } else if (model.model() && isPlainName(fileName)) {
    // A member's own file is in the binary form, whatever the form of the
    // file that names it: loading reads that form, and the prototype and
    // support-vector models have no other (their text forms hold nothing).
    model.saveFile(memberPath(dir, fileName).c_str(), level, "wb");
  }
  return out;
}

std::istream& ModelLocator::read(std::istream& in, const char* dir, int level) {
  if (level < 2) return in;
  in >> mode;
  readTextField(in, fileName, kNameSize);
  readTextField(in, typeName, kNameSize);
  if (!in || !checkNames()) return in;
  if (mode == 0 || mode == 1) {
    if (model.createModel(typeName) && level >= 3) model.model()->read(in, level);
  } else {
    loadModel(dir, level);
  }
  return in;
}

int ModelLocator::loadModel(const char* dir, int level) {
  if (model.model() && model.isTrained()) return model.isTrained();
  if (fileName[0] == '\0' || !isPlainName(fileName)) return 0;
  model.load(memberPath(dir, fileName).c_str(), level);
  return model.model() ? model.isTrained() : 0;
}

}  // namespace orlix
