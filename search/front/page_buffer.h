// The page head of the search program while it is being filled: the header
// template's text, whose placeholders ("{" NAME "}") receive the banner, tab
// bar, history line and option boxes before the text goes to standard
// output. One buffer per process; not thread-safe.
#pragma once

#include <cstdio>
#include <string>

namespace orlix {

class PageBuffer {
 public:
  // The process's one buffer, empty and not loaded on the first call.
  static PageBuffer* instance();
  // Destroys the process's buffer.
  static void release();

  PageBuffer() = default;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  bool loaded() const { return loaded_; }
  // Where flush() writes when it is given no stream; stdout unless set.
  void setOutput(FILE* out) { output_ = out; }
  FILE* output() const { return output_; }
  const std::string& text() const { return text_; }

  // Appends the template's lines, each followed by "\n" and kept whole
  // whatever its length, and marks the buffer loaded: a header that never
  // went out is followed by the footer, never replaced by it. A file that
  // does not open appends the error text "ioHTML ERROR: Could not load
  // template file '<name>'!" and leaves the loaded state unchanged.
  void loadHtmlTemplate(const char* fileName);

  // Replaces every "{name}" by markup that the program built; inserted text
  // is never searched again. Nothing happens unless a template is loaded.
  void fillPlaceholder(const std::string& name, const std::string& value);
  // The same for a value from outside (request, session, label, tag) that
  // lands in HTML text or in a quoted attribute: it is escaped first.
  void fillPlaceholderText(const std::string& name, const std::string& text);
  void fillPlaceholderAttribute(const std::string& name, const std::string& value);

  // A message of the request (HTML) written before the page head went out:
  // it is kept and goes out right after the head, at the start of the body,
  // so that nothing precedes the head's <!DOCTYPE>. Once the head is out, a
  // message waits for the next flush and goes out before that text (the
  // footer). Placeholders are never filled inside messages.
  void holdMessage(const std::string& html);
  const std::string& heldMessages() const { return held_; }

  // Writes the text (with the held messages after the head or before a
  // later text), flushes the stream, empties the buffer and clears the
  // loaded state.
  void flush(FILE* out = nullptr);

 private:
  FILE* output_ = stdout;
  bool loaded_ = false;
  bool headWritten_ = false;
  std::string text_;
  std::string held_;
};

// Reads a template into the process's page buffer.
void loadHtmlTemplate(const char* fileName);

}  // namespace orlix
