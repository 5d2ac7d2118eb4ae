// A request body without end, as a client that announces and sends far more
// than a program should hold: it repeats one text for ever and counts the
// bytes that readers took from it, so a test shows what a decoder read
// without holding the body itself. One stream per test; not thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace orlix::test {

class CountingBody {
 public:
  explicit CountingBody(std::string pattern = "A=1&") : pattern_(std::move(pattern)) {
    cookie_io_functions_t functions{};
    functions.read = &CountingBody::read;
    file_ = fopencookie(this, "rb", functions);
  }
  ~CountingBody() {
    if (file_ != nullptr) std::fclose(file_);
  }
  CountingBody(const CountingBody&) = delete;
  CountingBody& operator=(const CountingBody&) = delete;

  std::FILE* file() const { return file_; }
  // Bytes handed to the stream's buffer so far (at least what was read).
  uint64_t bytesRead() const { return served_; }

 private:
  static ssize_t read(void* cookie, char* buffer, size_t size) {
    auto* self = static_cast<CountingBody*>(cookie);
    for (size_t i = 0; i < size; ++i) buffer[i] = self->pattern_[(self->served_ + i) % self->pattern_.size()];
    self->served_ += size;
    return static_cast<ssize_t>(size);
  }

  std::string pattern_;
  uint64_t served_ = 0;
  std::FILE* file_ = nullptr;
};

}  // namespace orlix::test
