/*
 * Text sent to std::cout and std::cerr gathers per thread in take(), and emit() forwards a line to
 * the real buffer once its line end arrives. Both cut echoes from the front of the text and note
 * this in echoSinceLine_, which the threads writing to one buffer share. The two buffers lock the
 * same recursive mutex, so a thread that already holds it can still write. WholeLines installs
 * them and restores the old ones before the leftovers are finished.
 */
#include "collector/whole_lines.h"

#include <iostream>

namespace orlix {

// "[12*] x" gives 6, the blank included; an incomplete "[12" gives 0 and so stays pending until
// the rest arrives.
size_t echoFragmentLength(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size() || text[at] != '[') return 0;
  const size_t digits = ++at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at == digits) return 0;
  if (at < text.size() && text[at] == '*') ++at;
  if (at >= text.size() || text[at] != ']') return 0;
  ++at;
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

WholeLineBuffer::WholeLineBuffer(std::streambuf* target, std::recursive_mutex& lock,
                                 std::function<void(const std::string&)> onLine)
    : target_(target), lock_(lock), onLine_(std::move(onLine)) {}

WholeLineBuffer::~WholeLineBuffer() { finish(); }

void WholeLineBuffer::finish() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto& [thread, line] : pending_) {
    if (!line.text.empty()) emit(line);
  }
  pending_.clear();
  if (target_ != nullptr) target_->pubsync();
}

WholeLineBuffer::int_type WholeLineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  take(&ch, 1);
  return c;
}

std::streamsize WholeLineBuffer::xsputn(const char* text, std::streamsize n) {
  if (n > 0) take(text, n);
  return n;
}

// Held text stays held here: a flush in the middle of a line must not send out half of it.
int WholeLineBuffer::sync() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return target_ != nullptr ? target_->pubsync() : 0;
}

void WholeLineBuffer::take(const char* text, std::streamsize n) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Pending& mine = pending_[std::this_thread::get_id()];
  for (std::streamsize i = 0; i < n; ++i) {
    if (text[i] == '\n') {
      emit(mine);
      mine = Pending();
    } else {
      mine.text.push_back(text[i]);
    }
  }
  // Echoes are dropped as they complete: a thread may echo items for a long
  // time and never end a line.
  while (const size_t cut = echoFragmentLength(mine.text)) {
    mine.text.erase(0, cut);
    echoSinceLine_ = true;
  }
}

void WholeLineBuffer::emit(Pending& line) {
  while (const size_t cut = echoFragmentLength(line.text)) {
    line.text.erase(0, cut);
    echoSinceLine_ = true;
  }
  // The line end that closes a run of echoes (of any thread) ends no line
  // of its own; an empty line written as such is passed on.
  const bool blank = line.text.find_first_not_of(" \t\r") == std::string::npos;
  // After "[1] [2] " a line end is swallowed and clears the flag, so a second one goes out as an
  // empty line.
  if (blank && echoSinceLine_) {
    echoSinceLine_ = false;
    return;
  }
  echoSinceLine_ = false;
  if (onLine_) onLine_(line.text);
  if (target_ == nullptr) return;
  line.text.push_back('\n');
  target_->sputn(line.text.data(), static_cast<std::streamsize>(line.text.size()));
  target_->pubsync();
}

WholeLines::WholeLines(std::function<void(const std::string&)> onLine)
    : savedOut_(std::cout.rdbuf()),
      savedErr_(std::cerr.rdbuf()),
      out_(savedOut_, lock_, onLine),
      err_(savedErr_, lock_, onLine) {
  std::cout.flush();
  std::cout.rdbuf(&out_);
  std::cerr.rdbuf(&err_);
}

WholeLines::~WholeLines() {
  // The streams are detached first, so that no later write lands in a buffer about to be
  // destroyed.
  std::cout.rdbuf(savedOut_);
  std::cerr.rdbuf(savedErr_);
  out_.finish();
  err_.finish();
}

}  // namespace orlix
