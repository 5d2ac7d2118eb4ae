// Feeds query strings, url-encoded bodies and multipart bodies (with their
// content-type parameters) to the search program's request decoder.
// Input layout: byte 0 picks the kind (low two bits) and whether the stated
// CONTENT_LENGTH overstates the body (bit 7); the text up to the first line
// feed is the query string (url-encoded, GET) or the content-type parameters
// (multipart); the rest is the body. Uploads land in a private temporary
// folder and are removed after each input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "search/front/cgi_request.h"
#include "search/front/cgi_words.h"

namespace {

std::string& scratchFolder() {
  static std::string folder;
  return folder;
}

void removeScratchFolder() {
  ::rmdir((scratchFolder() + "/tmp").c_str());
  ::rmdir(scratchFolder().c_str());
}

const std::string& uploadFolder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/orlix_request_fuzz_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    scratchFolder() = pattern;
    std::atexit(removeScratchFolder);
    return pattern + "/tmp";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] & 3;
  const bool overstated = (data[0] & 0x80) != 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t lineEnd = rest.find('\n');
  const std::string head = lineEnd == std::string::npos ? rest : rest.substr(0, lineEnd);
  std::string body = lineEnd == std::string::npos ? std::string() : rest.substr(lineEnd + 1);

  orlix::CgiEnvironment environment;
  environment.requestMethod = kind == 0 ? "GET" : "POST";
  environment.serverProtocol = "HTTP/1.1";
  environment.contentLength = std::to_string(body.size() + (overstated ? 17 : 0));
  if (kind == 2) {
    environment.contentType = "multipart/form-data" + head;
    environment.queryString = "OP=1";
  } else {
    environment.contentType = "application/x-www-form-urlencoded";
    environment.queryString = head;
  }

  FILE* in = body.empty() ? std::fopen("/dev/null", "rb") : fmemopen(body.data(), body.size(), "rb");
  if (in == nullptr) return 0;
  {
    orlix::CgiRequest request(environment, in, uploadFolder());
    std::vector<std::string> values;
    for (const auto& [name, value] : request.variables()) {
      if (request.get(name) != request.getAll(name, values).front()) std::abort();
    }
    request.getAll("__tmpFileName", values);
    for (const auto& path : values) {
      if (!path.empty()) ::unlink(path.c_str());
    }
  }
  std::fclose(in);

  std::string text = head;
  orlix::decodeUrlEscapes(text);
  if (text.size() > head.size()) std::abort();
  return 0;
}
