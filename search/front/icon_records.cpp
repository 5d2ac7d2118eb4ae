#include "search/front/icon_records.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "tables/table_header.h"

namespace orlix {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file and reads its header; the count is cut to what the
// file can hold.
File openIconTable(const std::string& path, int64_t& count) {
  count = -1;
  struct stat info{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  TableHeader header;
  if (TableHeader::readBinary(file.get(), header) != 1) return nullptr;
  const int64_t bytes = static_cast<int64_t>(info.st_size) - TableHeader::kRecordSize;
  const int64_t held = bytes > 0 ? bytes / IconTuple::kRecordSize : 0;
  count = header.length < 0 ? 0 : (header.length < held ? header.length : held);
  return file;
}

bool readAt(std::FILE* file, int64_t count, int id, IconTuple& icon) {
  if (id < 0 || id >= count) return false;
  const int64_t offset = TableHeader::kRecordSize + static_cast<int64_t>(id) * IconTuple::kRecordSize;
  if (fseeko(file, offset, SEEK_SET) != 0) return false;
  icon = IconTuple();
  return icon.readBinary(file) != 0 && icon.id == id;
}

}  // namespace

int64_t iconTableCount(const std::string& path) {
  int64_t count = -1;
  openIconTable(path, count);
  return count;
}

int readIconRecords(const std::string& path, const IdTable& ids, IconTable& icons) {
  icons.resize(0, 0);
  int64_t count = 0;
  File file = openIconTable(path, count);
  const int wanted = ids.length();
  if (!file || count < 1 || wanted < 1) return 0;
  if (icons.resize(wanted, 0) != wanted) return 0;
  int found = 0;
  IconTuple icon;
  for (int i = 0; i < wanted; ++i) {
    if (!readAt(file.get(), count, ids.idAt(i), icon)) continue;
    *static_cast<IconTuple*>(icons.tupleAt(found)) = icon;
    ++found;
  }
  icons.header.length = found;
  return found;
}

bool readIconRecord(const std::string& path, int id, IconTuple& icon) {
  int64_t count = 0;
  File file = openIconTable(path, count);
  return file && readAt(file.get(), count, id, icon);
}

}  // namespace orlix
