// Shows what a reader allocated: while a probe is open, the largest single
// request made through operator new on the probe's thread is recorded (the
// picture buffers of every image class come from it). The test program
// replaces the global operator new and delete for this (allocation_probe.cpp).
#pragma once

#include <cstddef>

namespace orlix::test {

class LargestAllocation {
 public:
  LargestAllocation();
  ~LargestAllocation();
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;

  // The largest request in bytes since the probe opened.
  size_t bytes() const { return largest_; }

 private:
  size_t largest_ = 0;
  size_t* previous_ = nullptr;
};

}  // namespace orlix::test
