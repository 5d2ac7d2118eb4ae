#include "search/front/search_session.h"

#include "tables/date_codes.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <random>
#include <sstream>

#include "platform/no_follow_path.h"
#include "search/front/text_helpers.h"
#include "tables/string_utils.h"

namespace orlix {

std::map<int, float> Cart;

namespace {

std::unique_ptr<SearchSession>& processSession() {
  static std::unique_ptr<SearchSession> session;
  return session;
}

bool savesAtEndOnly = false;

// The list and history numbers a session forgot ("L12 H40 ..."),
// the latest kForgottenKept of them.
constexpr const char* kForgottenVariable = "FORGOTTEN";
constexpr size_t kForgottenKept = 16;

// A save asked for during the request: at once, unless the process saves
// only when the session ends.
void saveNowIfDirty(KeyValueFile& variables) {
  if (!savesAtEndOnly) variables.saveIfDirty();
}

// The permissions that tell how much a session resumed now was used
// (kSessionUsedOnceMode): firstReturn is its first return, 0 for none yet.
unsigned resumedSessionMode(int64_t firstReturn, int64_t now) {
  return firstReturn == 0 || now - firstReturn <= kOneReturnSeconds ? kSessionBackOnceMode : kSessionUsedMoreMode;
}

// 16 bytes from the kernel's generator; std::random_device (the same source
// on Linux) only when getrandom is unavailable.
void randomBytes(unsigned char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      break;
    }
  }
  if (got < size) {
    std::random_device device;
    for (; got < size; ++got) out[got] = static_cast<unsigned char>(device());
  }
}

std::string randomDecimalId() {
  unsigned char bytes[16];
  randomBytes(bytes, sizeof bytes);
  unsigned __int128 value = 0;
  for (unsigned char b : bytes) value = (value << 8) | b;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Score text of the cart: a float as a default-formatted stream writes it
// (six significant digits, no trailing zeros).
std::string floatText(float value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

std::string cartVariable(const std::string& prefix, size_t index) {
  return prefix + "_" + std::to_string(index);
}

}  // namespace

SearchSession::SearchSession(const std::string& sessionDir, const std::string& scriptName)
    : sessionDir_(sessionDir), scriptName_(scriptName) {
  if (sessionDir_.back() != '/') sessionDir_ += '/';
}

SearchSession::~SearchSession() {
  // The variables reach their file when they changed since the last save.
  variables_.saveIfDirty();
  if (request_ != nullptr) CgiRequest::release();
}

SearchSession* SearchSession::create(const char* sessionDir, const std::string& scriptName,
                                     const std::function<bool()>& roomForNew) {
  auto& session = processSession();
  if (session) return session.get();
  if (sessionDir == nullptr || *sessionDir == '\0') return nullptr;

  session.reset(new SearchSession(sessionDir, scriptName));
  SearchSession& s = *session;
  s.request_ = CgiRequest::instance();
  s.sessionId_ = s.request_->get(s.idName_);
  bool resumed = false;
  if (isValidSessionId(s.sessionId_)) {
    sessionFileName(s);
    // Reached without following a link: a session folder replaced by one
    // names no session, and nothing there is touched or written.
    const int file = openNoFollow(s.sessionFile_, O_RDONLY | O_NONBLOCK);
    struct stat status;
    const bool found = file >= 0 && ::fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    if (file < 0 && (errno == ELOOP || errno == ENOTDIR)) s.kept_ = false;
    if (found) {
      s.isNew_ = false;
      s.variables_.bind(s.sessionFile_);
      // Held until the session ends: the requests of one session run one
      // after the other, each from the state the previous one saved. A
      // request that holds it too long (its visitor stopped reading) does
      // not hold the next one without end: that one answers that the
      // session is busy, and changes nothing.
      bool busy = false;
      if (!s.variables_.lockWithin(kSessionLockWaitMs, &busy) && busy) {
        s.busy_ = true;
        ::close(file);
        return session.get();
      }
      s.variables_.load();
      // The time of the last request, kept whether or not a variable
      // changes: a session idle for longer than the lifetime may name list
      // and history files that were since reclaimed for other visitors. The
      // lock waited for any save, so the file is read again.
      if (::fstat(file, &status) == 0) {
        s.lastUsed_ = static_cast<int64_t>(status.st_mtime);
        if (s.lastUsed_ < currentTime() - kSessionListLifetime) s.forgetListAndHistory();
      }
      ::futimens(file, nullptr);
      const int64_t firstReturn =
          s.variables_.contains(kSessionResumedVariable)
              ? parseDecimalLong(s.variables_.getValue(kSessionResumedVariable))
              : 0;
      if (firstReturn == 0) s.variables_.setString(kSessionResumedVariable, std::to_string(currentTime()));
      const unsigned mode = resumedSessionMode(firstReturn, currentTime());
      s.variables_.setFileMode(mode);
      if ((status.st_mode & 07777) != mode) ::fchmod(file, mode);
      resumed = true;
    }
    if (file >= 0) ::close(file);
  }
  if (!resumed && roomForNew && !roomForNew()) {
    s.sessionId_ = randomDecimalId();
    sessionFileName(s);
    s.isNew_ = true;
    s.kept_ = false;
  } else if (!resumed) {
    newSessionId(s);
  }
  if (!resumed) {
    // A session without its file saves nothing at all.
    s.variables_.bind(s.kept_ ? s.sessionFile_ : std::string());
    s.variables_.setFileMode(kSessionUsedOnceMode);
    s.variables_.lock();
    s.variables_.setString("Created", std::to_string(currentTime()));
  }
  saveNowIfDirty(s.variables_);
  return session.get();
}

void SearchSession::forgetListAndHistory() {
  // The numbers forgotten are kept (the latest few), so that no later link
  // of a page made before names them again.
  std::vector<std::string> forgotten;
  splitString(variables_.getValue(kForgottenVariable), forgotten, " ", false);
  for (const char* name : {"LIST", "HIS"}) {
    if (variables_.contains(name)) forgotten.push_back(name[0] + variables_.getValue(name));
  }
  if (forgotten.size() > kForgottenKept) {
    forgotten.erase(forgotten.begin(), forgotten.end() - static_cast<std::ptrdiff_t>(kForgottenKept));
  }
  std::string kept;
  for (const std::string& entry : forgotten) {
    if (!kept.empty()) kept += ' ';
    kept += entry;
  }
  if (!kept.empty()) variables_.setString(kForgottenVariable, kept);
  variables_.remove("LIST");
  variables_.remove("HIS");
  forgot_ = true;
}

bool SearchSession::forgot(const std::string& name, int number) const {
  // Appended, not joined with +: GCC 12 warns of an overlap in a join that
  // starts from a literal.
  std::string entries = " ";
  entries.append(variables_.getValue(kForgottenVariable)).append(" ");
  std::string entry = " ";
  entry.append(name, 0, 1).append(std::to_string(number)).append(" ");
  return entries.find(entry) != std::string::npos;
}

SearchSession* SearchSession::current() { return processSession().get(); }

void SearchSession::destroy() { processSession().reset(); }

void SearchSession::saveOnlyAtEnd(bool atEnd) { savesAtEndOnly = atEnd; }

bool isValidSessionId(const std::string& id) {
  if (id.empty() || id.size() > SearchSession::kMaxIdLength) return false;
  for (char c : id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string newSessionId(SearchSession& session) {
  // A collision with an existing file is astronomically unlikely; the
  // exclusive create makes sure no visitor is ever handed another's session.
  for (int attempt = 0; attempt < 8; ++attempt) {
    session.sessionId_ = randomDecimalId();
    sessionFileName(session);
    const int fd = openNoFollow(session.sessionFile_, O_WRONLY | O_CREAT | O_EXCL, kSessionUsedOnceMode);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST) {
      // An unwritable folder, or one replaced by a link: the session lives
      // for this request only.
      session.kept_ = false;
      break;
    }
  }
  session.isNew_ = true;
  return session.sessionId_;
}

void sessionFileName(SearchSession& session) {
  session.sessionFile_ =
      session.sessionDir_ + session.scriptName_ + "_S" + session.sessionId_ + ".sess";
}

std::string clientAddress() {
  const char* address = std::getenv("REMOTE_ADDR");
  return address == nullptr ? std::string("UNKNOWN-IP") : std::string(address);
}

std::string sessionQueryString() {
  const SearchSession* session = SearchSession::current();
  if (session == nullptr) return std::string();
  return "?" + session->idName() + "=" + session->sessionId();
}

std::string getRequestValue(const std::string& name) {
  const SearchSession* session = SearchSession::current();
  if (session == nullptr || session->request() == nullptr) return std::string();
  return session->request()->get(name);
}

int getRequestInt(SearchSession& session, const std::string& name, int dflt) {
  if (session.request() == nullptr) return dflt;
  const std::string value = session.request()->get(name);
  return value.empty() ? dflt : parseDecimalInt(value);
}

float getRequestFloat(const std::string& name, float dflt) {
  const std::string value = getRequestValue(name);
  return value.empty() ? dflt : static_cast<float>(parseDecimalDouble(value));
}

int getRequestIntInRange(const std::string& name, int dflt, int max) {
  SearchSession* session = SearchSession::current();
  if (session == nullptr) return dflt;
  const int value = getRequestInt(*session, name, dflt);
  return (value < 0 || value > max) ? dflt : value;
}

std::vector<std::string> getAllRequestValues(const std::string& name) {
  std::vector<std::string> values;
  const SearchSession* session = SearchSession::current();
  if (session != nullptr && session->request() != nullptr) session->request()->getAll(name, values);
  return values;
}

std::vector<std::string> getAllRequestValuesAsSent(const std::string& name) {
  std::vector<std::string> values;
  const SearchSession* session = SearchSession::current();
  if (session != nullptr && session->request() != nullptr) session->request()->getAllAsSent(name, values);
  return values;
}

std::vector<int> getAllRequestInts(const std::string& name) {
  std::vector<int> values;
  const SearchSession* session = SearchSession::current();
  if (session != nullptr && session->request() != nullptr) {
    session->request()->getAllInts(name, values);
  }
  return values;
}

std::string requestProtocol() {
  const SearchSession* session = SearchSession::current();
  if (session == nullptr || session->request() == nullptr) return std::string();
  return session->request()->protocol();
}

int getSessionInt(SearchSession& session, const std::string& name, int dflt) {
  return session.variables().contains(name) ? parseDecimalInt(session.variables().getValue(name))
                                            : dflt;
}

void getSessionString(const std::string& name, std::string& out) {
  SearchSession* session = SearchSession::current();
  if (session == nullptr) {
    out.clear();
    return;
  }
  session->variables().getString(name, out);
}

void setSessionInt(SearchSession& session, const std::string& name, int value, bool saveNow) {
  session.variables().setInt(name, value);
  if (saveNow) saveNowIfDirty(session.variables());
}

void setSessionString(const std::string& name, const std::string& value, bool saveNow) {
  SearchSession* session = SearchSession::current();
  if (session == nullptr) return;
  session->variables().setString(name, value);
  if (saveNow) saveNowIfDirty(session->variables());
}

int readPersistentInt(const std::string& name, int min, int max, int dflt) {
  SearchSession* session = SearchSession::current();
  if (session == nullptr) return dflt;
  // A value the parameter cannot take ("abc", "+5", out of its range) is
  // not taken and leaves the remembered one as it was: read as some number,
  // or stored as the default, it would name something the visitor did not
  // ask for, on this request and on every later one.
  // A session that forgot its list and history takes neither from the
  // request: a link of a page made before would name them again. Nor does a
  // new one, which has none: a link that carries them belongs to a session
  // that is gone (trimmed, or never kept), whose numbers may be another
  // visitor's by now.
  const bool listOrHistory = name == "LIST" || name == "HIS";
  const bool forgotten = listOrHistory && (session->forgotListAndHistory() || session->isNew());
  const std::string text = session->request() && !forgotten ? session->request()->get(name) : std::string();
  std::optional<int> value = parseIntInRange(text, min, max);
  // Nor a number it forgot before, which later links of older pages carry.
  if (listOrHistory && value && session->forgot(name, *value)) value.reset();
  if (!value) {
    KeyValueFile& variables = session->variables();
    if (variables.contains(name)) return parseIntInRange(variables.getValue(name), min, max).value_or(dflt);
    // A default outside the range stands for "none" and is not remembered.
    if (dflt < min || dflt > max) return dflt;
    value = dflt;
  }
  setSessionInt(*session, name, *value, false);
  return *value;
}

std::map<int, float>* loadCartFromSession(const std::string& prefix) {
  Cart.clear();
  SearchSession* session = SearchSession::current();
  if (session == nullptr) return &Cart;
  for (size_t i = 0;; ++i) {
    const std::string name = cartVariable(prefix, i);
    if (!session->variables().contains(name)) break;
    std::string value = session->variables().getValue(name);
    const size_t colon = value.find(':');
    const std::string idText = colon == std::string::npos ? value : value.substr(0, colon);
    const std::string scoreText = colon == std::string::npos ? value : value.substr(colon + 1);
    Cart.emplace(parseDecimalInt(idText), static_cast<float>(parseDecimalDouble(scoreText)));
  }
  return &Cart;
}

void saveCartToSession(const std::string& prefix) {
  SearchSession* session = SearchSession::current();
  if (session == nullptr) return;
  KeyValueFile& variables = session->variables();
  size_t i = 0;
  for (const auto& [id, score] : Cart) {
    variables.setString(cartVariable(prefix, i), std::to_string(id) + ":" + floatText(score));
    ++i;
  }
  // Every entry past the new end goes, not only the next one: a cart that
  // shrank by several items (or was cleared) leaves none behind.
  std::vector<std::string> stale;
  const std::string stem = prefix + "_";
  for (auto it = variables.values().lower_bound(stem); it != variables.values().end(); ++it) {
    const std::string& name = it->first;
    if (name.compare(0, stem.size(), stem) != 0) break;
    const std::string index = name.substr(stem.size());
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) continue;
    if (index.size() > 1 && index[0] == '0') continue;
    if (index.size() > 9 || std::stoul(index) >= i) stale.push_back(name);
  }
  for (const std::string& name : stale) variables.remove(name);
  saveNowIfDirty(variables);
}

}  // namespace orlix
