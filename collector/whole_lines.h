// WholeLines: while it lives, the process's standard output and error
// streams (std::cout, std::cerr) pass on whole lines only. The engine runs
// on its own thread(s) and writes progress fragments without a line end
// (item echoes such as "[12*] " or "[12]"); written to a terminal they cut
// the collector's progress lines in two. Each thread's text is held until
// its line ends, the fragments are dropped, and every line goes out whole,
// one at a time, in the order lines end. Thread-safe; one object at a time.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

namespace orlix {

// A stream buffer that collects each writing thread's text and passes
// whole lines to the target buffer.
class WholeLineBuffer : public std::streambuf {
 public:
  // onLine (may be empty) sees each line passed on, without its line end,
  // under the buffer's lock.
  WholeLineBuffer(std::streambuf* target, std::recursive_mutex& lock, std::function<void(const std::string&)> onLine);
  ~WholeLineBuffer() override;
  WholeLineBuffer(const WholeLineBuffer&) = delete;
  WholeLineBuffer& operator=(const WholeLineBuffer&) = delete;

  // Passes on what each thread left without a line end (as a line), unless
  // it is only fragments.
  void finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize n) override;
  int sync() override;

 private:
  // A thread's line so far.
  struct Pending {
    std::string text;
  };
  void take(const char* text, std::streamsize n);
  void emit(Pending& line);

  std::streambuf* target_;
  std::recursive_mutex& lock_;
  std::function<void(const std::string&)> onLine_;
  std::map<std::thread::id, Pending> pending_;
  bool echoSinceLine_ = false;  // echoes were dropped since the last line went out
};

// An item echo of the engine: blanks, "[", digits, an optional "*", "]",
// and the blanks after it. The length of the one at the start of text, or 0.
size_t echoFragmentLength(const std::string& text);

class WholeLines {
 public:
  explicit WholeLines(std::function<void(const std::string&)> onLine = {});
  ~WholeLines();
  WholeLines(const WholeLines&) = delete;
  WholeLines& operator=(const WholeLines&) = delete;

  // Holds the lines back while the caller looks at something and writes
  // its own line (on this thread, through the streams or not): no line of
  // another thread comes between the look and the caller's line.
  std::unique_lock<std::recursive_mutex> hold() { return std::unique_lock<std::recursive_mutex>(lock_); }

 private:
  std::recursive_mutex lock_;  // one for both streams: their lines do not interleave either
  std::streambuf* savedOut_;
  std::streambuf* savedErr_;
  WholeLineBuffer out_;
  WholeLineBuffer err_;
};

}  // namespace orlix
