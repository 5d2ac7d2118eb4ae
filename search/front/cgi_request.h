// The decoded input of the one CGI request a search program process serves:
// protocol, query string, cookie header and the request variables taken from
// a url-encoded or multipart POST body and from the query string (a name may
// hold several values; a NUL byte in a name or value is kept as a blank).
// Uploaded files land in private temporary files that last as long as the
// request unless an operation takes them over; a SIGTERM, SIGINT or SIGPIPE
// that ends the request removes them too (upload_cleanup.h).
// One instance per process, decoded once; not thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlix {

// The CGI variables the decoder reads; an unset variable is nullopt.
struct CgiEnvironment {
  std::optional<std::string> requestMethod;
  std::optional<std::string> serverProtocol;
  std::optional<std::string> cookie;
  std::optional<std::string> contentType;
  std::optional<std::string> contentLength;
  std::optional<std::string> queryString;

  static CgiEnvironment fromProcess();
};

class CgiRequest {
 public:
  // Bodies above this size are not read at all (url-encoded and multipart);
  // it also bounds the bytes one request can store as uploads.
  static constexpr int64_t kMaxBodySize = 5242880;
  // File parts one multipart request may store; each becomes a file in the
  // upload folder, so their number is bounded apart from their bytes.
  static constexpr size_t kMaxUploadFiles = 16;
  // Names with their values one request may carry (query string and body
  // together); each costs a map entry beside its bytes, so their number is
  // bounded apart from the body's size. Room for every relevance mark
  // (SID0 to SID999) and the items of the largest page.
  static constexpr size_t kMaxFields = 20000;
  // The upload folder of the process's request, in the working directory.
  static constexpr const char* kUploadDir = "./tmp";

  // The process's one request, decoded from the environment and standard
  // input on first use; uploads go to kUploadDir.
  static CgiRequest* instance();
  // Destroys the process's instance (the session that owns it calls this).
  static void release();

  // Decodes one request: `body` is read only for a POST of a known content
  // type; uploads are written under `uploadDir` (created when missing).
  CgiRequest(const CgiEnvironment& environment, FILE* body, const std::string& uploadDir);
  ~CgiRequest();

  CgiRequest(const CgiRequest&) = delete;
  CgiRequest& operator=(const CgiRequest&) = delete;

  // "shell" when the environment has no REQUEST_METHOD, else SERVER_PROTOCOL.
  const std::string& protocol() const { return protocol_; }
  const std::string& queryText() const { return queryText_; }
  const std::string& cookieText() const { return cookieText_; }
  const std::multimap<std::string, std::string>& variables() const { return variables_; }

  // The first value of the name (body values come before query values); ""
  // when absent.
  std::string get(const std::string& name) const;
  std::vector<std::string>& getAll(const std::string& name, std::vector<std::string>& out) const;
  // getAll with every NUL byte as it was sent, for a reader that refuses
  // such a value rather than read it with a blank in its place (a tag).
  std::vector<std::string>& getAllAsSent(const std::string& name, std::vector<std::string>& out) const;
  // Every value as a decimal integer (0 when it does not begin with one).
  std::vector<int>& getAllInts(const std::string& name, std::vector<int>& out) const;
  // Why the request was refused (a body above kMaxBodySize, more than
  // kMaxUploadFiles files or more than kMaxFields fields): nothing of the
  // body was added or stored. "" for a request that was not refused.
  const std::string& refusal() const { return refusal_; }

  // The request's uploads are removed when the request ends (its
  // destructor): an operation that keeps one takes it over here and then
  // owns the file. False for a path that is not a pending upload.
  bool takeUpload(const std::string& path);
  // The upload files still to be removed at the end, in the order stored.
  const std::vector<std::string>& pendingUploads() const { return uploads_; }

 private:
  void parseCgiInput(const CgiEnvironment& environment, FILE* body);
  void add(std::string name, std::string value);
  void addUrlEncodedPair(std::string word);
  void parseUrlEncodedBody(FILE* body, int64_t length);
  void parseQueryString();
  void parseMultipartBody(const std::string& contentType, FILE* body, int64_t length);
  std::string storeUpload(const char* data, size_t size);

  std::string uploadDir_;
  std::string protocol_;
  std::string queryText_;
  std::string cookieText_;
  std::multimap<std::string, std::string> variables_;
  // The values that held a NUL byte as sent: name, its rank among the
  // values of that name, the value.
  struct SentWithNul {
    std::string name;
    size_t rank;
    std::string value;
  };
  std::vector<SentWithNul> sentWithNul_;
  std::string refusal_;
  bool tooManyFields_ = false;
  std::vector<std::string> uploads_;
};

}  // namespace orlix
