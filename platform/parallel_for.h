// parallelFor: runs one body over a range of indices on a few threads, for
// work that a collection step has in many independent pieces (the pictures
// of a contact sheet, the sheets of a kind of labels).
//
// Thread safety: the body runs on several threads at once; it must only
// touch what belongs to its index, or guard what it shares.
#pragma once

#include <functional>

namespace orlix {

// Calls body(i) once for every i in [0, count), on at most `threads` threads,
// the calling one among them; indices go out one at a time in rising order,
// so pieces of uneven cost spread over the threads. Returns when every call
// has returned. With threads <= 1 or count <= 1 everything runs on the
// calling thread, in order. The other threads come from a pool that waits
// between calls (started as needed, kept until the process ends); a call
// made from inside a body is fine: what no idle thread takes, the calling
// thread runs. A thread that cannot be started leaves its share to the
// others. The body must not throw.
void parallelFor(int count, int threads, const std::function<void(int)>& body);

// Ends the pool's waiting threads and returns when they are gone; a later
// parallelFor starts new ones. A thread that ends hands its part of the
// heap back to the allocator, so what a step's helpers kept can be returned
// to the system with the rest. For the thread that makes the calls, between
// calls (never from inside a body).
void endParallelForThreads();

}  // namespace orlix
