#include "search/front/result_lists.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <vector>

#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "tables/html_escape.h"

namespace orlix {

namespace {

// Draws before giving up: with a quarter of the numbers taken, 64 draws all
// hitting taken numbers happens once in 10^38.
constexpr int kClaimAttempts = 64;
constexpr size_t kMaxHistoryLine = WebEnv::kHistorySize - 1;

uint32_t randomWord() {
  uint32_t word = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&word);
  size_t got = 0;
  while (got < sizeof word) {
    const ssize_t n = ::getrandom(bytes + got, sizeof word - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      return 0;
    }
  }
  return word;
}

// Uniform in [0, range), without the bias of a plain modulo.
int drawBelow(int range) {
  const uint32_t bound = static_cast<uint32_t>(range);
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  uint32_t word = randomWord();
  while (word >= limit) word = randomWord();
  return static_cast<int>(word % bound);
}

std::string numberedFileName(const std::string& folder, int number, const char* extension) {
  return folder + std::to_string(number) + extension;
}

// Creates folder + n + extension exclusively for a drawn n; returns n with
// the open descriptor in fd, or -1 when no file could be created.
int claimNumberedFile(const std::string& folder, const char* extension, int range, int& fd) {
  fd = -1;
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    const int number = kFirstDrawnNumber + drawBelow(range);
    const std::string path = numberedFileName(folder, number, extension);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) return number;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// One link of a history line and the operator written before it ("" for
// the first link).
struct HistoryLink {
  std::string op;
  std::string href;
  std::string label;
};

std::string renderLink(const HistoryLink& link) {
  return "<a href=\"" + htmlAttributeEscape(link.href) + "\">" + htmlEscape(link.label) + "</a>";
}

std::string renderLine(const std::vector<HistoryLink>& links) {
  std::string line;
  for (const HistoryLink& link : links) {
    if (!link.op.empty()) line += " " + link.op + " ";
    line += renderLink(link);
  }
  return line;
}

// Undoes the entities the escaping module writes; anything else stays.
std::string unescapeEntities(std::string_view text) {
  static constexpr struct {
    std::string_view entity;
    char c;
  } kEntities[] = {{"&amp;", '&'},  {"&lt;", '<'},    {"&gt;", '>'},   {"&quot;", '"'},
                   {"&#39;", '\''}, {"&#x27;", '\''}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& e : kEntities) {
        if (text.substr(i, e.entity.size()) == e.entity) {
          out += e.c;
          i += e.entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Self links are relative or plain web addresses; a "javascript:" or other
// scheme in a stored line did not come from this program.
bool isWebAddress(std::string_view href) {
  const size_t stop = href.find_first_of(":/?#");
  if (stop == std::string_view::npos || href[stop] != ':') return true;
  const std::string_view scheme = href.substr(0, stop);
  return equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https");
}

bool hasAnyOf(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

// Takes a line apart into its links: link ((" AND " | " OR ") link)*, each
// link exactly as renderLink writes it.
bool parseHistoryLine(std::string_view line, std::vector<HistoryLink>& links) {
  static constexpr std::string_view kOpen = "<a href=\"";
  static constexpr std::string_view kMiddle = "\">";
  static constexpr std::string_view kClose = "</a>";
  links.clear();
  size_t p = 0;
  while (p < line.size()) {
    HistoryLink link;
    if (!links.empty()) {
      if (line.substr(p, 5) == " AND ") {
        link.op = "AND";
        p += 5;
      } else if (line.substr(p, 4) == " OR ") {
        link.op = "OR";
        p += 4;
      } else {
        return false;
      }
    }
    if (line.substr(p, kOpen.size()) != kOpen) return false;
    p += kOpen.size();
    const size_t hrefEnd = line.find(kMiddle, p);
    if (hrefEnd == std::string_view::npos) return false;
    const std::string_view href = line.substr(p, hrefEnd - p);
    p = hrefEnd + kMiddle.size();
    const size_t labelEnd = line.find(kClose, p);
    if (labelEnd == std::string_view::npos) return false;
    const std::string_view label = line.substr(p, labelEnd - p);
    p = labelEnd + kClose.size();
    if (hasAnyOf(href, "<>\"'") || hasAnyOf(label, "<>")) return false;
    link.href = unescapeEntities(href);
    link.label = unescapeEntities(label);
    if (!isWebAddress(link.href)) return false;
    links.push_back(std::move(link));
  }
  return true;
}

}  // namespace

int newListNumber(int& number, const std::string& listsDir) {
  int fd = -1;
  const int drawn = claimNumberedFile(listsDir, ".bdb", kListNumberRange, fd);
  if (drawn < 0) return -1;
  ::close(fd);
  number = drawn;
  return drawn;
}

int newHistoryNumber(WebEnv& env, const std::string& folder) {
  int fd = -1;
  const int drawn = claimNumberedFile(folder, ".html", kHistoryNumberRange, fd);
  if (fd >= 0) ::close(fd);
  env.historyNumber = drawn < 0 ? 0 : drawn;
  return env.historyNumber;
}

std::string sanitizeHistoryLine(std::string_view line) {
  std::vector<HistoryLink> links;
  if (parseHistoryLine(line, links)) return renderLine(links);
  return htmlEscape(line);
}

int addHistoryLink(WebEnv& env, const char* href, const char* folder, const char* label) {
  int fd = -1;
  const int drawn =
      claimNumberedFile(folder == nullptr ? std::string() : std::string(folder), ".html", kHistoryNumberRange, fd);
  env.historyNumber = drawn < 0 ? 0 : drawn;

  HistoryLink link;
  link.href = href == nullptr ? "" : href;
  link.label = label == nullptr ? "" : label;
  const int comb = requestParams.COMB;
  std::vector<HistoryLink> links;
  if (comb > 1 && env.historyLine[0] != '\0' && parseHistoryLine(env.historyLine, links)) {
    link.op = comb == 2 ? "AND" : "OR";
  } else {
    links.clear();
  }
  links.push_back(std::move(link));
  std::string line = renderLine(links);
  // Whole links go, oldest first: a line cut inside a tag would break the page.
  while (line.size() > kMaxHistoryLine && links.size() > 1) {
    links.erase(links.begin());
    links.front().op.clear();
    line = renderLine(links);
  }

  copyBounded(env.historyLine, sizeof env.historyLine, line.c_str());
  PageBuffer::instance()->fillPlaceholder("HISTORY", env.historyLine);
  if (fd >= 0) {
    writeAll(fd, env.historyLine);
    ::close(fd);
  }
  return env.historyNumber;
}

WebEnv& loadHistoryLine(WebEnv& env, const char* folder) {
  const std::string path =
      numberedFileName(folder == nullptr ? std::string() : std::string(folder), env.historyNumber, ".html");
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return env;
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxHistoryLine) line.resize(kMaxHistoryLine);
  copyBounded(env.historyLine, sizeof env.historyLine, sanitizeHistoryLine(line).c_str());
  return env;
}

CompiledListEntry& findCompiledEntry(CompiledList& list, int number) {
  const int count = std::min(list.count, static_cast<int>(list.entries.size()));
  for (int i = 0; i < count; ++i) {
    if (list.entries[i].number == number) return list.entries[i];
  }
  if (count > 0) return list.entries[0];
  // An empty list has no first entry to fall back on: an empty one stands in.
  static CompiledListEntry none;
  none = CompiledListEntry();
  return none;
}

}  // namespace orlix
