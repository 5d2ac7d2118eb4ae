// Random retrieval, the first page a visitor sees: draws a random sample of
// the catalog's items from the icon table (reading its header and seeking
// only the drawn records), stores it as a new numbered result list and shows
// its first page; with X = 1 it shows the current list again instead.
// Single-threaded; once per request.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "search/front/catalog_globals.h"
#include "search/front/web_env.h"

namespace orlix {

// count -1: 12 x H items (OP 3); otherwise count items (20 for OP 2 with M
// set and for every code without an operation of its own).
void randomRetrieval(const SearchCatalog& catalog, WebEnv& env, int count);

// How a sample is drawn from a catalog of catalogSize items. The requested
// sample is count, or 12 x H for -1 (in 64 bits). When it is at least the
// catalog, the whole catalog is shuffled, each item once, whatever U is;
// a smaller one is drawn with repetition, U = 1 raising it to the catalog
// size.
struct SamplePlan {
  int64_t size = 0;
  bool shuffleAll = false;
};
SamplePlan planSample(int count, int hitsPerPage, int64_t catalogSize, int u);

// The record positions of a sample of `size` from a table of n records: with
// size < n, `size` positions drawn independently (repeats possible); with
// size >= n, every position once in random order.
std::vector<int64_t> drawPositions(int64_t size, int64_t n, bool shuffleAll, std::mt19937_64& generator);

}  // namespace orlix
