// Serves a catalog through scripts/serve (lighttpd) on a free loopback port
// for end-to-end tests, and fetches from it with a minimal HTTP/1.0 client
// over a loopback socket. One harness per test; not thread-safe.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace orlix::testing_apps {

struct HttpResponse {
  bool complete = false;  // a status line arrived and the server closed the connection
  int status = 0;         // 200, 403 ...
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values without leading blanks
  std::string body;

  // The first header of that name (ASCII case ignored); "" when absent.
  std::string header(const std::string& name) const;
};

// A URL path as a browser sends it: every byte but the unreserved ones and
// "/" percent-encoded.
std::string percentEncodedPath(const std::string& path);

class ServeHarness {
 public:
  // True when lighttpd can be run (tests skip otherwise).
  static bool lighttpdInstalled();

  // Starts ORLIX_SOURCE_DIR/scripts/serve for the catalog folder on a free
  // port of 127.0.0.1 and waits until it answers (see running()).
  explicit ServeHarness(const std::string& catalogRoot);
  // Stops the server.
  ~ServeHarness();
  ServeHarness(const ServeHarness&) = delete;
  ServeHarness& operator=(const ServeHarness&) = delete;

  bool running() const { return running_; }
  // Why it is not running, with the script's output.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // The script's output so far (lighttpd's and the CGI programs' error lines).
  std::string log() const;

  // Requests the target ("/path?query") with HTTP/1.0 and reads the whole
  // answer. `extraHeaders` are whole header lines without their line end.
  HttpResponse get(const std::string& target, const std::vector<std::string>& extraHeaders = {}) const;
  HttpResponse post(const std::string& target, const std::string& contentType, const std::string& body) const;
  // Sends the bytes as they are (a whole request) and reads the answer.
  HttpResponse exchange(const std::string& request) const;
  // How long a request may wait for the next bytes of its answer (the
  // peer programs' hang check unless set); requests that queue behind many
  // others need longer.
  void setReadTimeout(int milliseconds) { readTimeoutMs_ = milliseconds; }

  // Stops the script (SIGTERM, which stops lighttpd), waits for it, and
  // kills its process group when it does not end in time.
  void stop();

 private:
  bool start(const std::string& catalogRoot);
  bool answers() const;

  test::ScratchFolder scratch_;  // the script's output
  pid_t pid_ = -1;
  int port_ = 0;
  int readTimeoutMs_ = test::kPeerTimeoutMs;
  bool running_ = false;
  std::string error_;
};

}  // namespace orlix::testing_apps
