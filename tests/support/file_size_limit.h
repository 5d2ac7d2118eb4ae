// A file-size limit for the test's process, lifted when the object goes:
// the kernel then refuses a write past `bytes`, so a writer's failure path
// can be shown on a real file. SIGXFSZ is ignored meanwhile, so the refused
// write fails with EFBIG instead of ending the test.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace orlix::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    set_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0 && ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    struct rlimit small = saved_;
    small.rlim_cur = bytes;
    set_ = set_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &previous_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // False when the limit could not be set.
  bool set() const { return set_; }

 private:
  struct sigaction previous_ {};
  struct rlimit saved_ {};
  bool set_ = false;
};

}  // namespace orlix::test
