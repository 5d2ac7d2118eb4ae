#include "search/front/key_value_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include "search/front/text_helpers.h"

namespace orlix {

namespace {

// Configuration lines are read into fixed 1024-byte buffers by the programs
// that write and share these files; a longer line is where reading stops.
constexpr size_t kMaxMergedLine = 1023;

void stripCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

KeyValueFile::KeyValueFile(std::string fileName) : fileName_(std::move(fileName)) {
  if (!fileName_.empty() && fileExists()) load();
}

KeyValueFile::~KeyValueFile() {
  if (!fileName_.empty() && dirty_) save();
}

bool KeyValueFile::fileExists() const {
  if (fileName_.empty()) return false;
  std::ifstream in(fileName_);
  return in.is_open();
}

void KeyValueFile::insertIfAbsent(std::string name, std::string value) {
  values_.emplace(std::move(name), std::move(value));
}

void KeyValueFile::load() {
  if (fileName_.empty()) return;
  std::ifstream in(fileName_, std::ios::binary);
  if (!in.is_open()) return;
  std::string line;
  while (std::getline(in, line)) {
    stripCarriageReturn(line);
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    insertIfAbsent(line.substr(0, eq), line.substr(eq + 1));
  }
}

bool KeyValueFile::reload() {
  if (fileName_.empty()) return false;
  values_.clear();
  load();
  dirty_ = false;
  return true;
}

void KeyValueFile::mergeFile(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return;
  std::ifstream in(fileName, std::ios::binary);
  if (!in.is_open()) return;
  std::string line;
  while (std::getline(in, line)) {
    stripCarriageReturn(line);
    if (line.size() > kMaxMergedLine) break;
    if (!line.empty() && line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    insertIfAbsent(line.substr(0, eq), line.substr(eq + 1));
  }
}

void KeyValueFile::save() {
  if (fileName_.empty()) return;
  const int fd = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  FILE* out = ::fdopen(fd, "wb");
  if (out == nullptr) {
    ::close(fd);
    return;
  }
  for (const auto& [name, value] : values_) {
    std::fwrite(name.data(), 1, name.size(), out);
    std::fputc('=', out);
    std::fwrite(value.data(), 1, value.size(), out);
    std::fputc('\n', out);
  }
  std::fclose(out);
}

bool KeyValueFile::saveIfDirty() {
  if (fileName_.empty() || !dirty_) return false;
  save();
  dirty_ = false;
  return true;
}

void KeyValueFile::getString(const std::string& name, std::string& out) const {
  out = getValue(name);
}

std::string KeyValueFile::getValue(const std::string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

int KeyValueFile::getInt(const std::string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? -1 : parseDecimalInt(it->second);
}

int64_t KeyValueFile::getLong(const std::string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? -1 : parseDecimalLong(it->second);
}

double KeyValueFile::getDouble(const std::string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? -1.0 : parseDecimalDouble(it->second);
}

bool KeyValueFile::contains(const std::string& name) const { return values_.count(name) != 0; }

void KeyValueFile::setString(const std::string& name, const std::string& value) {
  values_[name] = value;
  dirty_ = true;
}

void KeyValueFile::setInt(const std::string& name, int value) {
  setString(name, std::to_string(value));
}

void KeyValueFile::remove(const std::string& name) {
  if (name.empty()) {
    values_.clear();
  } else {
    values_.erase(name);
  }
  dirty_ = true;
}

}  // namespace orlix
