/*
 * Caps the skip lines a limit can write: name() counts an entry even without a log, and finish(),
 * called last, reports those past kNamed.
 */
#include "pipeline/left_out_log.h"

#include <cstdio>
#include <utility>

namespace orlix {

std::string printablePath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    // Without the cast, UTF-8 bytes above 127 would count as control characters where char is
    // signed.
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", u);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

LeftOutLog::LeftOutLog(std::ostream* log, std::string why, const char* one, const char* many)
    : log_(log), why_(std::move(why)), one_(one), many_(many) {}

void LeftOutLog::name(const std::string& path) {
  ++count_;
  if (log_ != nullptr && count_ <= kNamed) *log_ << "Skipping " << printablePath(path) << ": " << why_ << "\n";
}

void LeftOutLog::finish() const {
  // 53 entries give a rest of 3.
  const int rest = count_ - kNamed;
  if (log_ == nullptr || rest <= 0) return;
  *log_ << "Skipping " << rest << " more " << (rest == 1 ? one_ : many_) << " " << why_ << "\n";
}

}  // namespace orlix
