// Asks the kernel to map, in one call, the pages of a block that is about
// to be written whole: on a virtual machine a page fault taken one page at
// a time costs tens of microseconds, a page mapped in a batch a fraction of
// that. A hint: without kernel support (before Linux 5.14) nothing happens
// and the pages fault in as they are written. Thread-safe.
#pragma once

#include <cstddef>

namespace orlix {

void prefaultForWriting(void* block, size_t bytes);

}  // namespace orlix
