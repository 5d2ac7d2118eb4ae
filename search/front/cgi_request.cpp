#include "search/front/cgi_request.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/no_follow_path.h"
#include "search/front/cgi_words.h"
#include "search/front/text_helpers.h"
#include "search/front/upload_cleanup.h"

namespace orlix {

namespace {

std::unique_ptr<CgiRequest>& processRequest() {
  static std::unique_ptr<CgiRequest> request;
  return request;
}

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Where the headers of a multipart part begin: the text that the line must
// start with, and the column after it and one blank where "name=" stands.
constexpr char kDisposition[] = "Content-Disposition: form-data;";
constexpr size_t kNameColumn = sizeof kDisposition;  // 31 characters and a blank

bool isDirectory(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Reads up to `length` bytes; a body that ends early keeps what arrived.
std::string readBody(FILE* body, int64_t length) {
  std::string buffer(static_cast<size_t>(length), '\0');
  size_t got = 0;
  while (got < buffer.size()) {
    const size_t n = std::fread(buffer.data() + got, 1, buffer.size() - got, body);
    if (n == 0) break;
    got += n;
  }
  buffer.resize(got);
  return buffer;
}

// The bounded view of the body that the multipart scan walks.
class BodyScanner {
 public:
  explicit BodyScanner(const std::string& body) : body_(body), n_(body.size()) {}

  size_t size() const { return n_; }
  char at(size_t p) const { return body_[p]; }

  bool startsAt(size_t p, std::string_view text) const {
    return p <= n_ && n_ - p >= text.size() && body_.compare(p, text.size(), text) == 0;
  }
  // Start of the line after the one holding p (n when there is none).
  size_t nextLine(size_t p) const {
    const size_t lf = body_.find('\n', p);
    return lf == std::string::npos ? n_ : lf + 1;
  }
  // End of the line holding p: its first carriage return or line feed.
  size_t lineEnd(size_t p) const { return std::min(body_.find_first_of("\r\n", p), n_); }
  size_t find(char c, size_t from, size_t limit) const {
    const size_t at = body_.find(c, from);
    return at < limit ? at : std::string::npos;
  }
  size_t find(std::string_view text, size_t from) const {
    const size_t at = body_.find(text, from);
    return at == std::string::npos ? n_ : at;
  }
  bool isEmptyLine(size_t p) const { return p < n_ && (body_[p] == '\r' || body_[p] == '\n'); }
  // Text between the next two double quotes after p on the line ending at
  // `end`; false when the line does not hold both. `p` moves to the closing one.
  bool quoted(size_t& p, size_t end, std::string& out) const {
    const size_t open = find('"', p, end);
    if (open == std::string::npos) return false;
    const size_t close = find('"', open + 1, end);
    if (close == std::string::npos) return false;
    out = body_.substr(open + 1, close - open - 1);
    p = close;
    return true;
  }
  std::string text(size_t from, size_t to) const { return body_.substr(from, to - from); }

 private:
  const std::string& body_;
  size_t n_;
};

}  // namespace

CgiEnvironment CgiEnvironment::fromProcess() {
  CgiEnvironment environment;
  environment.requestMethod = environmentValue("REQUEST_METHOD");
  environment.serverProtocol = environmentValue("SERVER_PROTOCOL");
  environment.cookie = environmentValue("HTTP_COOKIE");
  environment.contentType = environmentValue("CONTENT_TYPE");
  environment.contentLength = environmentValue("CONTENT_LENGTH");
  environment.queryString = environmentValue("QUERY_STRING");
  return environment;
}

CgiRequest* CgiRequest::instance() {
  auto& request = processRequest();
  if (!request) {
    request = std::make_unique<CgiRequest>(CgiEnvironment::fromProcess(), stdin, kUploadDir);
  }
  return request.get();
}

void CgiRequest::release() { processRequest().reset(); }

CgiRequest::CgiRequest(const CgiEnvironment& environment, FILE* body, const std::string& uploadDir)
    : uploadDir_(uploadDir) {
  parseCgiInput(environment, body);
}

CgiRequest::~CgiRequest() {
  for (const std::string& path : uploads_) {
    removeNoFollow(path);
    forgetUpload(path);
  }
}

bool CgiRequest::takeUpload(const std::string& path) {
  const auto it = std::find(uploads_.begin(), uploads_.end(), path);
  if (it == uploads_.end()) return false;
  uploads_.erase(it);
  forgetUpload(path);
  return true;
}

void CgiRequest::add(std::string name, std::string value) {
  // Names and values are texts: a NUL byte would end them wherever they are
  // read as C strings, so that a page would show more than was searched.
  std::replace(name.begin(), name.end(), '\0', ' ');
  if (tooManyFields_) return;
  if (variables_.size() >= kMaxFields) {
    // Past the bound the request is refused whole, not read in part.
    refusal_ = "Request refused: one request may carry at most " + std::to_string(kMaxFields) + " fields.";
    tooManyFields_ = true;
    variables_.clear();
    sentWithNul_.clear();
    return;
  }
  if (value.find('\0') != std::string::npos) {
    sentWithNul_.push_back({name, variables_.count(name), value});
    std::replace(value.begin(), value.end(), '\0', ' ');
  }
  variables_.emplace(std::move(name), std::move(value));
}

std::string CgiRequest::get(const std::string& name) const {
  const auto it = variables_.find(name);
  return it == variables_.end() ? std::string() : it->second;
}

std::vector<std::string>& CgiRequest::getAll(const std::string& name,
                                             std::vector<std::string>& out) const {
  out.clear();
  const auto [first, last] = variables_.equal_range(name);
  for (auto it = first; it != last; ++it) out.push_back(it->second);
  return out;
}

std::vector<std::string>& CgiRequest::getAllAsSent(const std::string& name, std::vector<std::string>& out) const {
  getAll(name, out);
  for (const SentWithNul& sent : sentWithNul_) {
    if (sent.name == name && sent.rank < out.size()) out[sent.rank] = sent.value;
  }
  return out;
}

std::vector<int>& CgiRequest::getAllInts(const std::string& name, std::vector<int>& out) const {
  out.clear();
  const auto [first, last] = variables_.equal_range(name);
  for (auto it = first; it != last; ++it) out.push_back(parseDecimalInt(it->second));
  return out;
}

void CgiRequest::parseCgiInput(const CgiEnvironment& environment, FILE* body) {
  if (!environment.requestMethod) {
    protocol_ = "shell";
    return;
  }
  protocol_ = environment.serverProtocol.value_or(std::string());
  cookieText_ = environment.cookie.value_or(std::string());
  if (*environment.requestMethod == "POST" && body != nullptr) {
    const std::string contentType = environment.contentType.value_or(std::string());
    const int64_t length = parseDecimalLong(environment.contentLength.value_or(std::string()));
    if (contentType.compare(0, 19, "multipart/form-data") == 0) {
      parseMultipartBody(contentType, body, length);
    } else if (contentType == "application/x-www-form-urlencoded") {
      parseUrlEncodedBody(body, length);
    }
  }
  queryText_ = environment.queryString.value_or(std::string());
  parseQueryString();
}

// Split first, then decode the name and the value once each, so that an
// escaped "&", "=" or "%" stays part of the value it belongs to.
void CgiRequest::addUrlEncodedPair(std::string word) {
  if (word.empty()) return;
  std::string name = extractName(word);
  add(decodeFormText(std::move(name)), decodeFormText(std::move(word)));
}

void CgiRequest::parseUrlEncodedBody(FILE* body, int64_t length) {
  if (length > kMaxBodySize) {
    refusal_ = "Request refused: one request may carry at most " + std::to_string(kMaxBodySize) + " bytes.";
    return;
  }
  int64_t remaining = length;
  while (remaining > 0 && !tooManyFields_ && !std::feof(body) && !std::ferror(body)) {
    addUrlEncodedPair(readPostWord(body, remaining));
  }
}

void CgiRequest::parseQueryString() {
  std::string rest = queryText_;
  while (!rest.empty() && !tooManyFields_) addUrlEncodedPair(extractWord(rest, '&'));
}

namespace {

// A part of a multipart body as the scan finds it: a field with its value,
// or a file with the name the browser sent, its content type and where its
// bytes lie in the body.
struct MultipartPart {
  bool isFile = false;
  bool hasName = false;
  std::string name;
  std::string text;  // the field's value or the file's name
  std::string fileType;
  size_t dataStart = 0;
  size_t dataEnd = 0;
};

std::vector<MultipartPart> scanMultipart(const std::string& data, const std::string& boundary) {
  std::vector<MultipartPart> parts;
  const std::string delimiter = "--" + boundary;
  const std::string finalDelimiter = delimiter + "--";
  const BodyScanner scan(data);
  const size_t n = scan.size();
  size_t pos = 0;
  while (pos < n) {
    if (!scan.startsAt(pos, delimiter)) {
      const size_t dash = data.find('-', pos + 1);
      pos = dash == std::string::npos ? n : dash;
      continue;
    }
    if (scan.startsAt(pos, finalDelimiter)) break;
    const size_t header = scan.nextLine(pos);
    if (!scan.startsAt(header, kDisposition)) {
      pos = header;
      continue;
    }
    const size_t headerEnd = scan.lineEnd(header);
    size_t p = header + kNameColumn;
    MultipartPart part;
    if (p < headerEnd && scan.startsAt(p, "name=")) part.hasName = scan.quoted(p, headerEnd, part.name);
    p = std::min(p, headerEnd);
    const size_t semi = scan.find(';', p, headerEnd);
    part.isFile = semi != std::string::npos && scan.startsAt(semi + 2, "filename=") && semi + 2 < headerEnd;

    if (!part.isFile) {
      size_t line = scan.nextLine(header);
      if (line < n && !scan.isEmptyLine(line)) line = scan.nextLine(line);  // one further header
      if (!scan.isEmptyLine(line)) {
        pos = line;
        continue;
      }
      const size_t valueStart = scan.nextLine(line);
      part.text = scan.text(valueStart, scan.lineEnd(valueStart));
      if (part.hasName) parts.push_back(std::move(part));
      pos = scan.nextLine(valueStart);
      continue;
    }

    size_t q = semi + 2;
    scan.quoted(q, headerEnd, part.text);
    const size_t typeLine = scan.nextLine(header);
    const size_t typeLineEnd = scan.lineEnd(typeLine);
    const size_t blank = scan.find(' ', typeLine, typeLineEnd);
    if (blank != std::string::npos) {
      size_t typeEnd = blank + 1;
      while (typeEnd < typeLineEnd && scan.at(typeEnd) != ';') ++typeEnd;
      part.fileType = scan.text(blank + 1, typeEnd);
    }
    const size_t dataStart = std::min(scan.nextLine(scan.nextLine(typeLine)), n);
    const size_t next = scan.find(delimiter, dataStart);
    size_t dataEnd = next;
    if (next < n && dataEnd > dataStart && scan.at(dataEnd - 1) == '\n') {
      --dataEnd;
      if (dataEnd > dataStart && scan.at(dataEnd - 1) == '\r') --dataEnd;
    }
    part.dataStart = dataStart;
    part.dataEnd = dataEnd;
    parts.push_back(std::move(part));
    pos = next;
    if (scan.startsAt(pos, finalDelimiter)) break;
  }
  return parts;
}

}  // namespace

void CgiRequest::parseMultipartBody(const std::string& contentType, FILE* body, int64_t length) {
  std::string boundary;
  const size_t semicolon = contentType.find(';');
  if (semicolon != std::string::npos) {
    size_t p = semicolon + 1;
    while (p < contentType.size() && (contentType[p] == ' ' || contentType[p] == '\t')) ++p;
    if (contentType.compare(p, 9, "boundary=") == 0) {
      const size_t start = p + 9;
      const size_t end = contentType.find_first_of(" \t\r\n", start);
      boundary = contentType.substr(start, end == std::string::npos ? end : end - start);
    }
  }
  if (length > kMaxBodySize) {
    refusal_ = "Upload refused: one request may carry at most " + std::to_string(kMaxBodySize) + " bytes.";
    return;
  }
  if (length <= 0) return;
  const std::string data = readBody(body, length);
  if (boundary.empty()) return;

  // The whole body is looked at before anything is stored, so that a
  // refused request leaves no file behind.
  const std::vector<MultipartPart> parts = scanMultipart(data, boundary);
  const auto files = static_cast<size_t>(
      std::count_if(parts.begin(), parts.end(), [](const MultipartPart& part) { return part.isFile; }));
  if (files > kMaxUploadFiles) {
    refusal_ = "Upload refused: one request may carry at most " + std::to_string(kMaxUploadFiles) + " files.";
    return;
  }
  for (const MultipartPart& part : parts) {
    if (!part.isFile) {
      add(part.name, part.text);
      continue;
    }
    add("file", part.text);
    add("__fileType", part.fileType);
    add("__tmpFileName", storeUpload(data.data() + part.dataStart, part.dataEnd - part.dataStart));
  }
}

// Uploads are private to the program: a fresh name that no other request can
// get (mkstemp), created readable by the owner only, in a folder that only
// the owner can enter. An upload that cannot be stored gives an empty path.
std::string CgiRequest::storeUpload(const char* data, size_t size) {
  if (!isDirectory(uploadDir_) && ::mkdir(uploadDir_.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::string();
  }
  std::string path = uploadDir_ + "/uploadXXXXXX";
  // Also removed when a signal ends the request half-way.
  const int fd = createRegisteredUpload(path);
  if (fd < 0) return std::string();
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  uploads_.push_back(path);
  return path;
}

}  // namespace orlix
