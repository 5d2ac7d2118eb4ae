// A new descriptor of each kind of the descriptor set (0..14: Color
// Histogram ... Size Vector) with its class defaults. Thread-safe: every
// call makes a new object.
#pragma once

#include <memory>

#include "analysis/descriptor.h"

namespace orlix {

// Null outside 0..14 or when memory runs out.
std::unique_ptr<Descriptor> createDescriptor(int kind);

}  // namespace orlix
