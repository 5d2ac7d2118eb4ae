// The page navigation of a result list shown H items at a time: first,
// previous, next and last buttons (or two arrows), a drop-down that jumps to
// any page, and the "Results 51 to 100 of 120" line. Two layouts by the
// setting DOREZIV; on the taxonomy page (OP 54) the buttons reload only the
// picture area through the page script's xmlHttpPost. Writes text only;
// single-threaded.
#pragma once

#include <cstdint>
#include <ostream>

#include "search/front/web_env.h"

namespace orlix {

// The bar for the page starting at `start` of a list of `count` items; nothing
// when ARROWS is 0, H is below 1 or start >= count. Page arithmetic is done in
// 64 bits, so no count or start overflows it.
void paginateResults(const WebEnv& env, int64_t start, int64_t count, std::ostream& out);

// The page numbers the bar shows (1-based), for H >= 1. A previous page
// exists whenever start is above 0; `previous` is never below 0.
struct PageNumbers {
  int64_t next = 0;
  int64_t end = 0;
  int64_t previous = 0;
  int64_t pageCount = 0;
  int64_t currentPage = 0;
  int64_t lastStart = 0;
};
PageNumbers pageNumbers(int64_t start, int64_t count, int64_t hitsPerPage);

}  // namespace orlix
