#include "search/front/result_lists.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <vector>

#include "platform/file_system.h"
#include "platform/no_follow_path.h"
#include "search/front/abandoned_files.h"
#include "search/front/folder_budget.h"
#include "search/front/page_buffer.h"
#include "search/front/page_links.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "search/front/text_helpers.h"
#include "tables/html_escape.h"
#include "tables/md5.h"
#include "tables/string_utils.h"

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

// Files whose last change or use is older than this are out of every live
// session's reach: the hour on top of the session lifetime covers a request
// that resumed its session just inside the lifetime and has not yet marked
// its files in use.
constexpr int64_t kReclaimAge = kSessionListLifetime + 3600;
// Numbers looked at before each draw, their files removed when stale: the
// folder sheds what long use left behind a few files a request at a time.
constexpr int kSweepProbes = 4;

// Takes over a stale file for a new entry: emptied and marked new.
int reclaimStale(const std::string& path, time_t now) {
  const int fd = openStaleFile(path, now, kReclaimAge);
  if (fd < 0) return -1;
  if (::ftruncate(fd, 0) != 0 || ::futimens(fd, nullptr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The extension of a list's mark file (listOwnerPath).
constexpr const char* kOwnerExtension = ".owner";

// Removes the stale files among a few drawn numbers; with `markExtension`
// (a list's mark) the number's mark goes first, so that no mark outlives
// its file.
void sweepStale(const std::string& folder, const char* extension, int range, time_t now,
                const char* markExtension) {
  for (int probe = 0; probe < kSweepProbes; ++probe) {
    const int number = kFirstDrawnNumber + drawBelow(range);
    const std::string path = numberedFileName(folder, number, extension);
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !isStaleFile(status, now, kReclaimAge)) continue;
    const int fd = openStaleFile(path, now, kReclaimAge);
    if (fd < 0) continue;
    if (markExtension != nullptr) removeNoFollow(numberedFileName(folder, number, markExtension));
    removeNoFollow(path);
    ::close(fd);
  }
}

// Creates folder + n + extension exclusively for a drawn n, or takes over
// that file when it is stale; returns n with the open descriptor in fd, or
// -1 when no file could be had. A mark (markExtension) that a file of the
// number left behind is removed: the new file is no one's until its maker
// marks it.
int claimNumberedFile(const std::string& folder, const char* extension, int range, int& fd,
                      const char* markExtension = nullptr) {
  fd = -1;
  const time_t now = std::time(nullptr);
  sweepStale(folder, extension, range, now, markExtension);
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    const int number = kFirstDrawnNumber + drawBelow(range);
    const std::string path = numberedFileName(folder, number, extension);
    fd = openNoFollow(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno != EEXIST) return -1;
    if (fd < 0) fd = reclaimStale(path, now);
    if (fd >= 0) {
      if (markExtension != nullptr) removeNoFollow(numberedFileName(folder, number, markExtension));
      return number;
    }
  }
  return -1;
}

// One request may fail to store more than once; its page says it once.
void holdMessageOnce(const char* message) {
  PageBuffer& page = *PageBuffer::instance();
  if (page.heldMessages().find(message) == std::string::npos) page.holdMessage(message);
}

}  // namespace

std::string historyOwnerMark(const std::string& sessionId) {
  // The text stays as history entries were first marked with it, so that
  // entries kept before lists were marked too are still their session's.
  const std::string text = "history of session " + sessionId;
  Md5Digest digest;
  digest.update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  digest.final();
  return digest.hexDigest();
}

namespace {

std::string currentSessionId() {
  const SearchSession* session = SearchSession::current();
  return session == nullptr ? std::string() : session->sessionId();
}

}  // namespace

bool isMarkOfThisSession(std::string_view mark) { return mark == historyOwnerMark(currentSessionId()); }

namespace {

// The address without its session parameter: what a history file keeps.
std::string withoutSession(const std::string& href) {
  const size_t question = href.find('?');
  if (question == std::string::npos) return href;
  const std::string key = std::string(SearchSession::kIdName) + "=";
  std::string kept;
  size_t p = question + 1;
  while (p <= href.size()) {
    size_t end = href.find('&', p);
    if (end == std::string::npos) end = href.size();
    const std::string parameter = href.substr(p, end - p);
    if (parameter.compare(0, key.size(), key) != 0) {
      if (!kept.empty()) kept += '&';
      kept += parameter;
    }
    p = end + 1;
  }
  return href.substr(0, question) + (kept.empty() ? "" : "?" + kept);
}

// The address with the viewer's session as its first parameter (none
// without a session): a recalled link keeps the visitor in the own session.
std::string withSession(const std::string& href, const std::string& sessionId) {
  const std::string bare = withoutSession(href);
  if (sessionId.empty()) return bare;
  const std::string parameter = std::string(SearchSession::kIdName) + "=" + sessionId;
  const size_t question = bare.find('?');
  if (question != std::string::npos) {
    std::string out = bare.substr(0, question + 1) + parameter;
    if (question + 1 < bare.size()) out.append("&").append(bare, question + 1);
    return out;
  }
  const size_t amp = bare.find('&');
  if (amp == std::string::npos) return bare + "?" + parameter;
  return bare.substr(0, amp) + "?" + parameter + bare.substr(amp);
}

// Marks a file in use now, so that it is not reclaimed.
// Reached without following a link, as every file the program writes.
void markInUse(const std::string& path) {
  const int fd = openNoFollow(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return;
  ::futimens(fd, nullptr);
  ::close(fd);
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

void holdUnstoredListMessage() { holdMessageOnce(kUnstoredListMessage); }

int newListNumber(int& number, const std::string& listsDir) {
  // The lists folder also holds the private work files of requests.
  sweepAbandonedFilesNowAndThen(listsDir, WorkFolder::kLists, std::time(nullptr));
  int fd = -1;
  const int drawn = claimNumberedFile(listsDir, ".bdb", kListNumberRange, fd, kOwnerExtension);
  if (drawn < 0) {
    holdUnstoredListMessage();
    return -1;
  }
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

  // The page shows the links with the viewer's session; the file keeps them
  // without, under the owner's mark.
  const std::string sessionId = currentSessionId();
  std::vector<HistoryLink> stored = links;
  for (HistoryLink& each : links) each.href = withSession(each.href, sessionId);
  for (HistoryLink& each : stored) each.href = withoutSession(each.href);
  copyBounded(env.historyLine, sizeof env.historyLine, renderLine(links).c_str());
  PageBuffer::instance()->fillPlaceholder("HISTORY", env.historyLine);
  // The entry is kept only while the history folder has room for it: a
  // flood then never takes the folder past its budget.
  const std::string historyDir = folder == nullptr ? std::string() : std::string(folder);
  const std::string entry = renderLine(stored) + "\n" + historyOwnerMark(sessionId);
  int fd = -1;
  const int drawn = takeFolderRoom(historyDir, static_cast<int64_t>(entry.size()))
                        ? claimNumberedFile(historyDir, ".html", kHistoryNumberRange, fd)
                        : -1;
  env.historyNumber = drawn < 0 ? 0 : drawn;
  bool kept = false;
  if (fd >= 0) {
    kept = writeAllBytes(fd, entry);
    ::close(fd);
  }
  if (!kept) {
    env.historyNumber = 0;
    holdMessageOnce(kUnkeptHistoryMessage);
  }
  return env.historyNumber;
}

WebEnv& loadHistoryLine(WebEnv& env, const char* folder) {
  const std::string path =
      numberedFileName(folder == nullptr ? std::string() : std::string(folder), env.historyNumber, ".html");
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return env;
  std::string line;
  std::string owner;
  std::getline(in, line);
  std::getline(in, owner);
  const std::string sessionId = currentSessionId();
  // Another session's entry (or one without a mark) is as good as missing.
  if (!isMarkOfThisSession(owner)) return env;
  markInUse(path);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxHistoryLine) line.resize(kMaxHistoryLine);
  std::vector<HistoryLink> links;
  if (!parseHistoryLine(line, links)) {
    copyBounded(env.historyLine, sizeof env.historyLine, htmlEscape(line).c_str());
    return env;
  }
  for (HistoryLink& each : links) each.href = withSession(each.href, sessionId);
  std::string shown = renderLine(links);
  while (shown.size() > kMaxHistoryLine && links.size() > 1) {
    links.erase(links.begin());
    links.front().op.clear();
    shown = renderLine(links);
  }
  copyBounded(env.historyLine, sizeof env.historyLine, shown.c_str());
  return env;
}

void markListInUse(const std::string& listsDir, int number) {
  if (isDrawnListNumber(number)) markInUse(numberedFileName(listsDir, number, ".bdb"));
}

std::string listOwnerPath(const std::string& listsDir, int number) {
  return numberedFileName(listsDir, number, kOwnerExtension);
}

bool markListOwner(const std::string& listsDir, int number) {
  if (!isDrawnListNumber(number)) return false;
  // Written in place: the list's file is newly claimed and still empty, so
  // a reader meeting a part of the mark has nothing to be shown anyway.
  const int fd = openNoFollow(listOwnerPath(listsDir, number), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool written = writeAllBytes(fd, historyOwnerMark(currentSessionId()));
  return ::close(fd) == 0 && written;
}

void removeListOwner(const std::string& listsDir, int number) {
  if (isDrawnListNumber(number)) removeNoFollow(listOwnerPath(listsDir, number));
}

namespace {

// The mark kept beside the list of a drawn number; "" when it has none.
std::string listMark(const std::string& listsDir, int number) {
  const int fd = openNoFollow(listOwnerPath(listsDir, number), O_RDONLY);
  if (fd < 0) return std::string();
  std::string mark = readOpenFile(fd);
  ::close(fd);
  return mark;
}

}  // namespace

bool isListOfThisSession(const std::string& listsDir, int number) {
  return isDrawnListNumber(number) && isMarkOfThisSession(listMark(listsDir, number));
}

std::string otherSessionListMessage(std::string_view named) {
  return "<p class=\"fontNOK\">List " + htmlEscape(named) + " is not this session's, so nothing of it is shown.</p>\n";
}

std::string otherSessionListMessage(int number) { return otherSessionListMessage(std::to_string(number)); }

std::string unkeptListMessage(const WebEnv& env, std::string_view named, int list, ListUse use) {
  const RequestParams& p = requestParams;
  std::string message = "<p class=\"fontNOK\">List " + htmlEscape(named) + " is no longer kept, so nothing of it is shown.";
  // Only a page of the list itself, or an edit of it, carries the list's
  // query in TEXT and runs nothing in its place: a save or finalisation
  // names the list there.
  if (use == ListUse::kPageOfList && !p.TEXT.empty()) {
    // The search the list came from, as the search bar sends it.
    const std::string search = selfLink(env) + "&LIST=" + std::to_string(list) + "&HIS=" + std::to_string(p.HIS) +
                               "&OP=47&X=1&R=0&T=0&TEXT=" + urlArgumentEscape(p.TEXT);
    message += " <a href=\"" + htmlAttributeEscape(search) + "\">" + htmlEscape("Search for \"" + p.TEXT + "\" again") +
               "</a>.";
  }
  return message + "</p>\n";
}

namespace {

// A number may be used by the session when no list file holds it (it names
// nothing) or the session made the list that does. An empty file counts:
// a list just claimed by another request.
bool isUsableListNumber(const std::string& listsDir, int number) {
  if (!isDrawnListNumber(number)) return true;
  struct stat status;
  if (::lstat(numberedFileName(listsDir, number, ".bdb").c_str(), &status) != 0) {
    return errno == ENOENT || errno == ENOTDIR;
  }
  return isListOfThisSession(listsDir, number);
}

// How a list number the request gave stands with the current session.
enum class ListStanding { kUsable, kAnothers, kNoLongerKept };

// The session made in place of the one the request named, whose file is
// gone (trimmed while the visitor was away): its id, else "".
std::string idOfSessionReplaced(const SearchSession& session) {
  if (!session.isNew() || session.request() == nullptr) return std::string();
  const std::string named = session.request()->get(SearchSession::kIdName);
  return isValidSessionId(named) && named != session.sessionId() ? named : std::string();
}

// A list the session had is no longer kept when the session forgot it (a
// pause longer than lists are kept, or a trim took it), when its file is
// gone, or when the session was made anew in place of the one that made
// it. Another session's list, or one that is no one's, stays refused as not
// this session's.
ListStanding standingOf(const std::string& listsDir, int number) {
  if (!isDrawnListNumber(number)) return ListStanding::kUsable;
  const SearchSession* session = SearchSession::current();
  if (session != nullptr && session->forgot("LIST", number)) return ListStanding::kNoLongerKept;
  struct stat status;
  if (::lstat(numberedFileName(listsDir, number, ".bdb").c_str(), &status) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? ListStanding::kNoLongerKept : ListStanding::kAnothers;
  }
  const std::string mark = listMark(listsDir, number);
  if (isMarkOfThisSession(mark)) {
    return session != nullptr && session->forgotListAndHistory() ? ListStanding::kNoLongerKept : ListStanding::kUsable;
  }
  const std::string replaced = session == nullptr ? std::string() : idOfSessionReplaced(*session);
  return !replaced.empty() && mark == historyOwnerMark(replaced) ? ListStanding::kNoLongerKept : ListStanding::kAnothers;
}

// Of two lists refused, another session's is the one the page names: that
// one is refused whatever the request, while a list no longer kept is
// mentioned only to a request that would have used it.
bool namesAnothersFirst(ListStanding named, ListStanding other) {
  return named == ListStanding::kNoLongerKept && other == ListStanding::kAnothers;
}

// Whether this request's LIST was refused (keepListOfThisSession), and the
// list it goes on with in its place.
bool listRefused = false;
int listInPlaceOfNamed = kNoListNumber;

}  // namespace

bool requestListRefused() { return listRefused; }

bool standsInForRefusedList(int number) { return listRefused && number == listInPlaceOfNamed; }

int keepListOfThisSession(const WebEnv& env, const std::string& listsDir, int remembered, ListUse use) {
  RequestParams& p = requestParams;
  listRefused = false;
  // A LIST the request gave but does not go on with was not taken: a text
  // that is no plain number ("+5", "5.0", " 5", "-1", "abc", one past the
  // largest int), a number of another session's list, one no longer kept,
  // or a second LIST naming another list than the first. The session's own
  // list would stand in for it, and an operation would work on a list the
  // request did not name, so the request is refused, naming what it gave:
  // the value refused for itself before the list the request goes on with,
  // and that one before a value refused only for differing from it. Only a
  // plain number that names no list, while the session has no list to
  // stand in for it, passes: nothing is done on another list.
  std::vector<std::string> given;
  if (const SearchSession* session = SearchSession::current(); session != nullptr && session->request() != nullptr) {
    session->request()->getAll("LIST", given);
  }
  // A request that reads nothing of its list (a new search from an old
  // page) would only be told of a list it did not ask to see: a LIST no
  // longer kept counts as not given. Unless the request also names the list
  // it would go on with, it goes on with no list, not with the session's
  // own in place of the one it named.
  if (!isToldOfUnkeptList(use)) {
    const size_t named = given.size();
    std::erase_if(given, [&listsDir](const std::string& value) {
      const std::optional<int> number = parseIntInRange(value, 0, INT_MAX);
      return number && standingOf(listsDir, *number) == ListStanding::kNoLongerKept;
    });
    const bool namesItsList = std::any_of(given.begin(), given.end(), [&p](const std::string& value) {
      return parseIntInRange(value, 0, INT_MAX) == p.LIST;
    });
    if (given.size() < named && !namesItsList) {
      p.LIST = kNoListNumber;
      if (SearchSession* session = SearchSession::current()) setSessionInt(*session, "LIST", p.LIST, false);
    }
  }
  std::string refused;  // the first LIST value refused for itself, as given
  ListStanding why = ListStanding::kUsable;
  std::string differing;  // the first one refused only for naming another list
  std::string asGiven;    // how the request wrote the number it goes on with
  for (const std::string& value : given) {
    if (value.empty()) continue;
    const std::optional<int> named = parseIntInRange(value, 0, INT_MAX);
    if (named && *named == p.LIST) {
      if (asGiven.empty()) asGiven = value;
      continue;
    }
    const ListStanding standing = named ? standingOf(listsDir, *named) : ListStanding::kAnothers;
    if (standing != ListStanding::kUsable) {
      if (refused.empty() || namesAnothersFirst(why, standing)) {
        refused = value;
        why = standing;
      }
    } else if (p.LIST != kNoListNumber && differing.empty()) {
      differing = value;
    }
  }
  // The list the request goes on with: named by the request, or remembered
  // from before another session drew its number.
  ListStanding current = !asGiven.empty()                       ? standingOf(listsDir, p.LIST)
                         : isUsableListNumber(listsDir, p.LIST) ? ListStanding::kUsable
                                                                : ListStanding::kAnothers;
  // A first LIST that names no list, given before the session's own list,
  // is the one refused: the session's own is no less its own for coming
  // second, and goes on.
  if (current == ListStanding::kUsable && !differing.empty() && !isListOfThisSession(listsDir, p.LIST)) {
    const std::optional<int> second = parseIntInRange(differing, 0, INT_MAX);
    if (second && isListOfThisSession(listsDir, *second)) {
      current = ListStanding::kAnothers;
      differing.clear();
    }
  }
  if (current != ListStanding::kUsable && (refused.empty() || namesAnothersFirst(why, current))) {
    refused = asGiven.empty() ? std::to_string(p.LIST) : asGiven;
    why = current;
  }
  if (refused.empty() && !differing.empty()) {
    refused = differing;
    why = ListStanding::kAnothers;
  }
  if (current != ListStanding::kUsable) {
    // A remembered number whose list is gone would carry the links of the
    // page on to a list no longer kept.
    p.LIST = remembered != p.LIST && standingOf(listsDir, remembered) == ListStanding::kUsable ? remembered
                                                                                                : kNoListNumber;
    if (SearchSession* session = SearchSession::current()) setSessionInt(*session, "LIST", p.LIST, false);
  }
  listInPlaceOfNamed = p.LIST;
  if (!refused.empty()) {
    listRefused = true;
    PageBuffer::instance()->holdMessage(why == ListStanding::kNoLongerKept
                                            ? unkeptListMessage(env, refused, p.LIST, use)
                                            : otherSessionListMessage(refused));
  }
  return p.LIST;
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
