#include "platform/prefault.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace orlix {
namespace {

// The hint maps pages only: every byte of the block and of its neighbours
// keeps its value, whatever the block's alignment and size.
TEST(Prefault, LeavesEveryByteAsItWas) {
  std::vector<unsigned char> bytes(5 * 4096 + 123);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 31 + 7);
  const std::vector<unsigned char> before = bytes;
  const struct {
    size_t offset, size;
  } blocks[] = {{0, bytes.size()}, {1, 3 * 4096}, {4095, 2}, {100, 0}};
  for (const auto& b : blocks) prefaultForWriting(bytes.data() + b.offset, b.size);
  prefaultForWriting(nullptr, 4096);
  EXPECT_EQ(bytes, before);

  // A fresh zeroed block stays zeroed and writable.
  const size_t size = size_t{1} << 20;
  unsigned char* fresh = static_cast<unsigned char*>(std::calloc(size, 1));
  ASSERT_NE(fresh, nullptr);
  prefaultForWriting(fresh, size);
  size_t nonZero = 0;
  for (size_t i = 0; i < size; ++i) nonZero += fresh[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  fresh[size - 1] = 1;
  EXPECT_EQ(fresh[size - 1], 1);
  std::free(fresh);
}

}  // namespace
}  // namespace orlix
