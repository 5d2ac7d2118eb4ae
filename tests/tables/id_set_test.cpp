#include "tables/id_set.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

namespace orlix {
namespace {

// Across the table's growth and ids that share their low or high bits, the
// set says "new" exactly once for each distinct id and counts them.
TEST(IdSetTest, CountsEachDistinctIdOnceAcrossGrowth) {
  std::mt19937 random(7);
  struct Case {
    const char* name;
    int count;
    int (*idOf)(int i, std::mt19937& random);
  };
  const Case cases[] = {
      {"dense from 0", 5000, [](int i, std::mt19937&) { return i % 3000; }},
      {"multiples of 1024", 4000, [](int i, std::mt19937&) { return (i % 2500) * 1024; }},
      {"spread to the largest id", 20000,
       [](int, std::mt19937& r) { return static_cast<int>(r() % 50000u) * 42949; }},
      {"zero and the largest id", 4, [](int i, std::mt19937&) { return i % 2 == 0 ? 0 : 2147483647; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdSet set;
    std::unordered_set<int> expected;
    for (int i = 0; i < c.count; ++i) {
      const int id = c.idOf(i, random);
      EXPECT_EQ(set.insert(id), expected.insert(id).second) << id;
    }
    EXPECT_EQ(set.size(), expected.size());
  }
}

}  // namespace
}  // namespace orlix
