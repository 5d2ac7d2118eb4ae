#include "search/front/icon_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/byte_coding.h"
#include "tables/table_header.h"

namespace orlix {

namespace {

// Up to `size` bytes at `offset`; the rest of the buffer zero-filled, as a
// short read of a record leaves it. Returns the bytes got.
size_t readBytesAt(int fd, unsigned char* buffer, size_t size, int64_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (got < size) std::memset(buffer + got, 0, size - got);
  return got;
}

// A header that is not a table's is reported by the table library's own
// reader, word for word; the rare path, so it reads the file again.
void reportInvalidHeader(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  TableHeader header;
  if (file) TableHeader::readBinary(file.get(), header);
}

}  // namespace

IconTableFile::IconTableFile(const std::string& path) {
  if (path.empty()) return;
  // Non-blocking, so that a FIFO put in the table's place does not hold the
  // request; only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  fd_ = fd;
  struct stat info{};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return;
  unsigned char block[TableHeader::kRecordSize];
  TableHeader header;
  const size_t got = readBytesAt(fd_, block, sizeof block, 0);
  header.decode(block);
  if (got != sizeof block || !header.hasValidMagic()) {
    reportInvalidHeader(path);
    return;
  }
  const int64_t bytes = static_cast<int64_t>(info.st_size) - TableHeader::kRecordSize;
  const int64_t held = bytes > 0 ? bytes / IconTuple::kRecordSize : 0;
  count_ = header.length < 0 ? 0 : (header.length < held ? header.length : held);
}

IconTableFile::~IconTableFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool IconTableFile::readAt(int64_t position, IconTuple& icon) const {
  if (position < 0 || position >= count_) return false;
  unsigned char record[IconTuple::kRecordSize];
  const int64_t offset = TableHeader::kRecordSize + position * IconTuple::kRecordSize;
  icon = IconTuple();
  return icon.decodeRecord(record, readBytesAt(fd_, record, sizeof record, offset)) != 0;
}

int IconTableFile::idAt(int64_t position) const {
  if (position < 0 || position >= count_) return -1;
  unsigned char bytes[4];
  const int64_t offset = TableHeader::kRecordSize + position * IconTuple::kRecordSize;
  return readBytesAt(fd_, bytes, sizeof bytes, offset) == sizeof bytes ? decodeInt32(bytes) : -1;
}

int64_t iconTableCount(const std::string& path) { return IconTableFile(path).count(); }

int readIconRecords(const std::string& path, const IdTable& ids, IconTable& icons) {
  icons.resize(0, 0);
  const IconTableFile file(path);
  const int wanted = ids.length();
  if (file.count() < 1 || wanted < 1) return 0;
  if (icons.resize(wanted, 0) != wanted) return 0;
  int found = 0;
  IconTuple icon;
  for (int i = 0; i < wanted; ++i) {
    const int id = ids.idAt(i);
    if (!file.readAt(id, icon) || icon.id != id) continue;
    *static_cast<IconTuple*>(icons.tupleAt(found)) = icon;
    ++found;
  }
  icons.header.length = found;
  return found;
}

bool readIconRecord(const std::string& path, int id, IconTuple& icon) {
  const IconTableFile file(path);
  return file.readAt(id, icon) && icon.id == id;
}

}  // namespace orlix
