// The visitor's session of the search program: found from the request
// variable SessID or newly made, its variables kept in a session file (one
// NAME=VALUE line each) in the session folder, plus the request-value and
// session-variable getters and the saved-items cart that the pages use.
// One session per process, single-threaded; not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "search/front/cgi_request.h"
#include "search/front/key_value_file.h"

namespace orlix {

// How long a session keeps its result list and history entry (LIST, HIS)
// without a request: a session resumed after a longer pause starts them
// anew, and list and history files unused for longer may be reclaimed
// (result_lists.h). The session's other variables (the cart, preferences)
// stay.
constexpr int64_t kSessionListLifetime = 24 * 3600;
// The session variable a resumed session sets (seconds since 1970 of its
// first return); the file's permissions say the same to the budget's trim
// (folder_budget.h), which reads no session file.
constexpr const char* kSessionResumedVariable = "Resumed";
// How much a session was used, told by its file's permissions so that a
// trim knows it from the folder's listing without reading a file: used by
// one request (all that a request without a session id makes), back once
// (its last use no later than kOneReturnSeconds after its first return, as
// a flood that follows each new session's link once leaves them), or more.
// A file of earlier versions (0600) counts as used more.
constexpr unsigned kSessionUsedOnceMode = 0400;
constexpr unsigned kSessionBackOnceMode = 0500;
constexpr unsigned kSessionUsedMoreMode = 0600;
// A request runs for at most a minute: a session that came back no later
// than this after its first return was used for one request more (or a
// burst of them).
constexpr int64_t kOneReturnSeconds = 60;

class SearchSession {
 public:
  // Name of the request variable and link parameter that carries the id.
  static constexpr const char* kIdName = "SessID";
  // Longest id accepted from a request; made ids have at most 39 digits.
  static constexpr size_t kMaxIdLength = 40;
  // How long a request waits for another request of its session to end
  // before it answers that the session is busy.
  static constexpr int kSessionLockWaitMs = 15000;

  // The process's session, made on the first call: decodes the request,
  // resumes the session named by SessID when that is an id of 1 to 40
  // decimal digits whose file exists, else makes a new id and file holding
  // "Created". A resumed session marks its file used now; after a pause
  // longer than kSessionListLifetime it forgets LIST and HIS. Null when
  // `sessionDir` is null or empty. Later calls return
  // the same session. `scriptName` is the program's own file name, part of
  // every session file name. The session file stays locked until destroy,
  // so a second request of the session waits here for the first to end, at
  // most kSessionLockWaitMs: then the session is busy(), its variables are
  // not read, and destroy writes nothing.
  // A new session makes its file only when roomForNew (if given) says the
  // folder has room for it; else it lives for this request only, as when
  // its file cannot be made.
  static SearchSession* create(const char* sessionDir, const std::string& scriptName = "Skelda06.exe",
                               const std::function<bool()>& roomForNew = nullptr);
  // The process's session; null before create and after destroy.
  static SearchSession* current();
  // Ends the session: writes its variables when they changed, releases the
  // request input.
  static void destroy();
  // With true, the saves asked for during the request (create, setSession*
  // with saveNow, saveCartToSession) wait for destroy, which writes the
  // variables once: the file stays locked for the whole request, so no other
  // request of the session could read an earlier save anyway. A process that
  // runs one request (the search program) sets it; off by default.
  static void saveOnlyAtEnd(bool atEnd);

  ~SearchSession();
  SearchSession(const SearchSession&) = delete;
  SearchSession& operator=(const SearchSession&) = delete;

  CgiRequest* request() const { return request_; }
  KeyValueFile& variables() { return variables_; }
  const std::string& sessionDir() const { return sessionDir_; }
  const std::string& scriptName() const { return scriptName_; }
  const std::string& idName() const { return idName_; }
  const std::string& sessionId() const { return sessionId_; }
  const std::string& sessionFile() const { return sessionFile_; }
  bool isNew() const { return isNew_; }
  bool busy() const { return busy_; }
  // False when the session file cannot be made or reached (its folder is
  // unwritable, full or was replaced by a symbolic link): the session lives
  // for this request only, and the page says so (kUnkeptSessionMessage).
  bool kept() const { return kept_; }
  // When the session's previous request was, in seconds since 1970; 0 for a
  // new session.
  int64_t lastUsed() const { return lastUsed_; }
  // Drops LIST and HIS: the files they name may have been reclaimed for
  // other visitors. The request's own LIST and HIS, which links of pages
  // made before carry, are not taken either (readPersistentInt).
  void forgetListAndHistory();
  bool forgotListAndHistory() const { return forgot_; }
  // Whether the session forgot `number` as its LIST or HIS (`name`), now or
  // on an earlier return: links of pages made before still carry it.
  bool forgot(const std::string& name, int number) const;

 private:
  SearchSession(const std::string& sessionDir, const std::string& scriptName);

  friend std::string newSessionId(SearchSession& session);
  friend void sessionFileName(SearchSession& session);

  CgiRequest* request_ = nullptr;
  KeyValueFile variables_;
  std::string sessionDir_;
  std::string scriptName_;
  std::string idName_ = kIdName;
  std::string sessionId_;
  std::string sessionFile_;
  bool isNew_ = false;
  bool busy_ = false;
  bool forgot_ = false;
  bool kept_ = true;
  int64_t lastUsed_ = 0;
};

// The page's sentence for a session whose file could not be kept.
inline constexpr const char* kUnkeptSessionMessage =
    "<p class=\"fontNOK\">This session could not be kept, so the next page will not remember this one. Please "
    "try again later.</p>\n";

// True for a text of 1 to 40 decimal digits: the only ids that name a file.
bool isValidSessionId(const std::string& id);

// Makes a new id (128 random bits in decimal), sets the session's file name
// and creates that file exclusively, readable by its owner only
// (kSessionUsedOnceMode); sets isNew, and clears kept when no file is made.
std::string newSessionId(SearchSession& session);
// sessionDir + scriptName + "_S" + id + ".sess".
void sessionFileName(SearchSession& session);
// REMOTE_ADDR, or "UNKNOWN-IP".
std::string clientAddress();
// "?SessID=" and the current session's id; "" without a session.
std::string sessionQueryString();

// Request values of the current session's request.
std::string getRequestValue(const std::string& name);
int getRequestInt(SearchSession& session, const std::string& name, int dflt);
float getRequestFloat(const std::string& name, float dflt);
// getRequestInt; a result below 0 or above max gives dflt.
int getRequestIntInRange(const std::string& name, int dflt, int max);
std::vector<std::string> getAllRequestValues(const std::string& name);
// getAllRequestValues with NUL bytes as sent (CgiRequest::getAllAsSent).
std::vector<std::string> getAllRequestValuesAsSent(const std::string& name);
std::vector<int> getAllRequestInts(const std::string& name);
// The server protocol, or "shell" when the program runs without a web server.
std::string requestProtocol();

// Session variables of the current session.
int getSessionInt(SearchSession& session, const std::string& name, int dflt);
void getSessionString(const std::string& name, std::string& out);
// Set the variable; with saveNow write the session file at once when it changed.
void setSessionInt(SearchSession& session, const std::string& name, int value, bool saveNow);
void setSessionString(const std::string& name, const std::string& value, bool saveNow);

// A remembered request parameter: the request's value when it is a whole
// number in [min, max] (parseIntInRange), else the session's, else dflt.
// Only a value the request gave and the parameter can take changes the
// session variable: a request value that is no such number ("", "abc",
// "+5", "2147483648", min - 1) counts as absent. A new session stores dflt
// when it lies in the range; a dflt outside it stands for "none".
int readPersistentInt(const std::string& name, int min, int max, int dflt);

// The saved-items cart: item id to score (0 positive, 0.5 neutral, 1 negative).
extern std::map<int, float> Cart;
// Refills Cart from the session variables prefix_0, prefix_1, ... ("id:score").
std::map<int, float>* loadCartFromSession(const std::string& prefix);
// Writes Cart into prefix_0 ... prefix_{n-1}, removes every prefix_k with
// k >= n, saves at once
// (at the end with SearchSession::saveOnlyAtEnd).
void saveCartToSession(const std::string& prefix);

}  // namespace orlix
