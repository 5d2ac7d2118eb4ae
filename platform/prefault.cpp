#include "platform/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace orlix {

void prefaultForWriting(void* block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // Whole pages inside the block only: the pages at its ends may hold
  // other objects, which the call must not touch.
  const long page = ::sysconf(_SC_PAGESIZE);
  if (block == nullptr || page <= 0) return;
  const uintptr_t size = static_cast<uintptr_t>(page);
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + size - 1) / size * size;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) / size * size;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace orlix
