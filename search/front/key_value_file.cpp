#include "search/front/key_value_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
  std::string text;
  for (const auto& [name, value] : values_) {
    text.append(name).append(1, '=').append(value).append(1, '\n');
  }
  // Overwritten in place and cut to the new length rather than opened with
  // O_TRUNC: ext4 flushes a file that was truncated to zero and rewritten
  // when it is closed, which cost milliseconds on every request that
  // touched its session.
  const int fd = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  // After a failed write the file ends where the new text stopped, as a
  // truncating rewrite would leave it: never old lines behind new ones.
  if (::ftruncate(fd, static_cast<off_t>(written)) != 0) {
    // Nothing more to do: session and configuration writes fail silently.
  }
  ::close(fd);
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
  // Setting the value a name already holds changes nothing to write.
  const auto [it, inserted] = values_.try_emplace(name, value);
  if (!inserted) {
    if (it->second == value) return;
    it->second = value;
  }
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
