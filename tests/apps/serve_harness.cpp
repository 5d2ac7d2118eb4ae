/*
 * Runs the serve script as a child process and talks to it over loopback sockets, one connection
 * per request. Construction tries up to three times to pick a port, spawn the script and poll it
 * with a plain GET until a complete answer comes back. The request methods build HTTP/1.0 text and
 * pass it through one send-and-read routine, whose bytes are then parsed into a response. The
 * child's process id is the shared state that matters: it is positive only while there is a child
 * still to be reaped, and stopping relies on that.
 */
#include "apps/serve_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace orlix::testing_apps {

namespace {

using Clock = std::chrono::steady_clock;

// Hang checks, sized for a loaded 2-core machine under the sanitizers.
constexpr int kStartTimeoutMs = test::kPeerTimeoutMs;
constexpr int kStopTimeoutMs = 60000;

// Folds only A to Z and leaves other bytes alone, so the result does not depend on the locale.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

// A port the kernel just handed out on the loopback interface; it is free
// again once the socket is closed, and the start is retried if another
// process takes it first.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel to choose; getsockname then reads the choice back. If either call fails
  // the function returns 0, which start() reports as an error.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Parses what was read, even when the answer was cut short. Without the blank line that ends the
// headers the result stays empty; with it, status, headers and body are filled in, but `complete`
// also needs `closed` and a positive status. A timeout halfway through a body therefore gives
// status 200 with `complete` false.
HttpResponse parseResponse(const std::string& raw, bool closed) {
  HttpResponse response;
  size_t headerEnd = raw.find("\r\n\r\n");
  size_t bodyStart = headerEnd == std::string::npos ? std::string::npos : headerEnd + 4;
  if (headerEnd == std::string::npos) return response;
  std::istringstream lines(raw.substr(0, headerEnd));
  std::string line;
  std::getline(lines, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  response.statusLine = line;
  if (line.compare(0, 5, "HTTP/") != 0) return response;
  const size_t blank = line.find(' ');
  // For "HTTP/1.0 200 OK" the blank is at index 8, so atoi reads from index 9 and stops after 200.
  if (blank != std::string::npos) response.status = std::atoi(line.c_str() + blank + 1);
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t value = line.find_first_not_of(" \t", colon + 1);
    response.headers.emplace_back(line.substr(0, colon),
                                  value == std::string::npos ? std::string() : line.substr(value));
  }
  response.body = raw.substr(bodyStart);
  response.complete = closed && response.status > 0;
  return response;
}

}  // namespace

std::string percentEncodedPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // Unsigned, because a byte from 0x80 up could be negative as a char and would index kHex out
    // of range. Byte 0xC3 gives kHex[12] and kHex[3], so "%C3"; a space gives "%20".
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '.' || c == '_' ||
        c == '~' || c == '/' || c == '-') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string HttpResponse::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (sameIgnoringCase(key, name)) return value;
  }
  return std::string();
}

bool ServeHarness::lighttpdInstalled() {
  // Looked for by full path first, since /usr/sbin is often not in an ordinary user's PATH.
  if (::access("/usr/sbin/lighttpd", X_OK) == 0) return true;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && ::access((folder + "/lighttpd").c_str(), X_OK) == 0) return true;
  }
  return false;
}

ServeHarness::ServeHarness(const std::string& catalogRoot) {
  if (scratch_.path().empty()) {
    error_ = "no temporary folder";
    return;
  }
  for (int attempt = 0; attempt < 3 && !running_; ++attempt) running_ = start(catalogRoot);
}

ServeHarness::~ServeHarness() { stop(); }

std::string ServeHarness::log() const { return test::readFile(scratch_.file("serve.log")); }

bool ServeHarness::start(const std::string& catalogRoot) {
  port_ = freeLoopbackPort();
  if (port_ == 0) {
    error_ = "no free loopback port";
    return false;
  }
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/scripts/serve";
  const std::string logPath = scratch_.file("serve.log");
  std::string portText = std::to_string(port_);
  std::string scriptArg = script, catalogArg = catalogRoot;
  char* argv[] = {scriptArg.data(), catalogArg.data(), portText.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Opened for appending, so a retry keeps the output of the attempts before it. Standard error is
  // then joined to the same file.
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Its own process group, so that a script that does not stop can be
  // ended together with the server it started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose id equals its pid, which is what lets
  // stop() signal -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned = posix_spawn(&pid_, script.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself rather than setting errno.
  if (spawned != 0) {
    pid_ = -1;
    error_ = "cannot run " + script + ": error " + std::to_string(spawned);
    return false;
  }

  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child, so its number may be reused; forgetting it keeps stop() from
      // signalling a stranger.
      pid_ = -1;
      error_ = "scripts/serve ended before answering:\n" + log();
      return false;
    }
    if (answers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "scripts/serve did not answer in time:\n" + log();
  stop();
  return false;
}

bool ServeHarness::answers() const {
  // Any complete answer will do, whatever its status: an error page also shows that the server is
  // up.
  const HttpResponse response = exchange("GET / HTTP/1.0\r\n\r\n");
  return response.complete;
}

void ServeHarness::stop() {
  running_ = false;
  // Makes repeated calls harmless, and keeps kill() from getting 0 or -1, which would address the
  // caller's own group or every process it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
  int status = 0;
  // Zero means the child is still running; its pid (now reaped) or -1 ends the loop.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

HttpResponse ServeHarness::get(const std::string& target, const std::vector<std::string>& extraHeaders) const {
  std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  for (const std::string& line : extraHeaders) request += line + "\r\n";
  return exchange(request + "\r\n");
}

HttpResponse ServeHarness::post(const std::string& target, const std::string& contentType,
                                const std::string& body) const {
  const std::string request = "POST " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nContent-Type: " + contentType +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return exchange(request);
}

HttpResponse ServeHarness::exchange(const std::string& request) const {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return HttpResponse{};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return HttpResponse{};
  }
  for (size_t sent = 0; sent < request.size();) {
    // send() may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return HttpResponse{};
    }
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  bool closed = false;
  char buffer[65536];
  while (true) {
    pollfd waiting{fd, POLLIN, 0};
    // The timeout restarts with each chunk, so it bounds the silence between bytes and not the
    // whole answer.
    if (::poll(&waiting, 1, readTimeoutMs_) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero bytes means the server closed its side, which marks the end of the answer here;
    // Content-Length is not consulted. A timeout or read error leaves `closed` false, and what
    // arrived is still parsed.
    if (n == 0) {
      closed = true;
      break;
    }
    if (n < 0) break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return parseResponse(raw, closed);
}

}  // namespace orlix::testing_apps
