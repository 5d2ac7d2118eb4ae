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
  const std::string& text() const { return text_; }

  // Replaces the text by the template's lines, each followed by "\n" and
  // kept whole whatever its length, and marks the buffer loaded. A file that
  // does not open leaves the error text "ioHTML ERROR: Could not load
  // template file '<name>'!" and the loaded state unchanged.
  void loadHtmlTemplate(const char* fileName);

  // Replaces every "{name}" by markup that the program built; inserted text
  // is never searched again. Nothing happens unless a template is loaded.
  void fillPlaceholder(const std::string& name, const std::string& value);
  // The same for a value from outside (request, session, label, tag) that
  // lands in HTML text or in a quoted attribute: it is escaped first.
  void fillPlaceholderText(const std::string& name, const std::string& text);
  void fillPlaceholderAttribute(const std::string& name, const std::string& value);

  // Writes the text, flushes the stream and clears the loaded state.
  void flush(FILE* out = stdout);

 private:
  bool loaded_ = false;
  std::string text_;
};

// Reads a template into the process's page buffer.
void loadHtmlTemplate(const char* fileName);

}  // namespace orlix
