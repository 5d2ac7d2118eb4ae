/*
 * Keeps the process's page text through a cycle of loading a template, replacing its placeholders
 * and flushing the result. A successful load enables the fills and a flush disables them again, so
 * each later text needs its own load. The first flush also settles, for the life of the buffer, on
 * which side of the text held messages go.
 */
#include "search/front/page_buffer.h"

#include <fstream>
#include <memory>

#include "tables/html_escape.h"

namespace orlix {

namespace {

std::unique_ptr<PageBuffer>& processBuffer() {
  static std::unique_ptr<PageBuffer> buffer;
  return buffer;
}

}  // namespace

// After release() the next call creates a fresh buffer that counts the head as unwritten and
// writes to stdout; pointers obtained earlier are dangling by then.
PageBuffer* PageBuffer::instance() {
  auto& buffer = processBuffer();
  if (!buffer) buffer = std::make_unique<PageBuffer>();
  return buffer.get();
}

void PageBuffer::release() { processBuffer().reset(); }

void PageBuffer::loadHtmlTemplate(const char* fileName) {
  const std::string name = fileName == nullptr ? std::string() : std::string(fileName);
  std::ifstream in;
  if (!name.empty()) in.open(name, std::ios::binary);
  if (!in.is_open()) {
    text_ += "ioHTML ERROR: Could not load template file '" + name + "'!";
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Binary mode keeps the carriage return of a CRLF line, so it is dropped here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text_ += line;
    text_ += '\n';
  }
  loaded_ = true;
}

void PageBuffer::fillPlaceholder(const std::string& name, const std::string& value) {
  if (!loaded_) return;
  const std::string key = "{" + name + "}";
  size_t p = text_.find(key);
  while (p != std::string::npos) {
    text_.replace(p, key.size(), value);
    // Resuming behind the inserted value keeps a value that contains its own key from looping
    // forever. Other placeholders inside it remain open to later calls, which assemblePage depends
    // on.
    p = text_.find(key, p + value.size());
  }
}

void PageBuffer::fillPlaceholderText(const std::string& name, const std::string& text) {
  fillPlaceholder(name, htmlEscape(text));
}

void PageBuffer::fillPlaceholderAttribute(const std::string& name, const std::string& value) {
  fillPlaceholder(name, htmlAttributeEscape(value));
}

void PageBuffer::holdMessage(const std::string& html) { held_ += html; }

void PageBuffer::flush(FILE* out) {
  if (out == nullptr) out = output_;
  if (!headWritten_) {
    std::fwrite(text_.data(), 1, text_.size(), out);
    std::fwrite(held_.data(), 1, held_.size(), out);
  } else {
    std::fwrite(held_.data(), 1, held_.size(), out);
    std::fwrite(text_.data(), 1, text_.size(), out);
  }
  std::fflush(out);
  text_.clear();
  held_.clear();
  headWritten_ = true;
  loaded_ = false;
}

void loadHtmlTemplate(const char* fileName) { PageBuffer::instance()->loadHtmlTemplate(fileName); }

}  // namespace orlix
