/*
 * Exercises the page buffer from template file to output: each test writes small templates into a
 * scratch folder, loads them, fills placeholders, and compares either the text held or the bytes a
 * flush puts on a stream. The tests work on buffers of their own, except the last, which goes
 * through the process-wide instance and releases it. Order matters: a placeholder can be filled
 * only between a load and the flush, because the flush empties the text and resets the loaded
 * state.
 */
#include "search/front/page_buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace orlix {
namespace {

using test::ScratchFolder;
using test::writeFile;

// Captures what flush() writes by giving it a memory stream. open_memstream brings data and size
// up to date only on a flush or close of the stream, so it is closed before they are read, and the
// block it allocated is the caller's to free once the text is copied. The call changes the buffer,
// which is empty afterwards.
std::string flushed(PageBuffer& buffer) {
  char* data = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&data, &size);
  buffer.flush(out);
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

// Loading normalises line ends: CR LF becomes one line feed, and a last line without a line feed
// gains one. An empty file adds no text but still counts as loaded, which tells it apart from a
// missing file.
TEST(PageBuffer, TemplateLinesEachEndWithALineFeed) {
  ScratchFolder dir;
  struct Case {
    std::string file, text;
  } cases[] = {
      {"<html>\n<body>\n", "<html>\n<body>\n"},
      {"<html>\n<body>", "<html>\n<body>\n"},
      {"<html>\r\n<body>\r\n", "<html>\n<body>\n"},
      {"", ""},
      {"a\n\nb\n", "a\n\nb\n"},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("head.html"), c.file);
    // A new buffer for each case, since a load appends to the text already held and would carry
    // the lines of one case into the next.
    PageBuffer buffer;
    buffer.loadHtmlTemplate(dir.file("head.html").c_str());
    EXPECT_TRUE(buffer.loaded());
    EXPECT_EQ(buffer.text(), c.text);
  }
}

TEST(PageBuffer, LongTemplateLinesAreKeptWhole) {
  ScratchFolder dir;
  // Reading in fixed pieces and ending each with a line feed would split this line; the expected
  // text has just one line feed after the 1500 characters.
  const std::string longLine(1500, 'x');
  writeFile(dir.file("head.html"), "<head>\n" + longLine + "\n</head>\n");
  PageBuffer buffer;
  buffer.loadHtmlTemplate(dir.file("head.html").c_str());
  EXPECT_EQ(buffer.text(), "<head>\n" + longLine + "\n</head>\n");
}

TEST(PageBuffer, AMissingTemplateLeavesOnlyTheErrorText) {
  ScratchFolder dir;
  const std::string name = dir.file("missing.html");
  PageBuffer buffer;
  buffer.loadHtmlTemplate(name.c_str());
  EXPECT_FALSE(buffer.loaded());
  buffer.fillPlaceholder("X", "never");
  // The error text is flushed although loaded() is false, and it ends without the line feed that
  // template lines get.
  EXPECT_EQ(flushed(buffer), "ioHTML ERROR: Could not load template file '" + name + "'!");
}

TEST(PageBuffer, AFailedLoadAfterAGoodOneKeepsTheLoadedState) {
  ScratchFolder dir;
  writeFile(dir.file("head.html"), "{X}\n");
  PageBuffer buffer;
  buffer.loadHtmlTemplate(dir.file("head.html").c_str());
  // The failed load neither clears the first template nor resets loaded(); its error text is
  // appended behind the line already held.
  buffer.loadHtmlTemplate(dir.file("missing.html").c_str());
  EXPECT_TRUE(buffer.loaded());
  EXPECT_EQ(buffer.text(), "{X}\nioHTML ERROR: Could not load template file '" + dir.file("missing.html") + "'!");
}

// The pages have no final line feed, so the one in each expected text comes from loading. Inserted
// text is not searched again: "[{A}]" filled with "{A}{A}" stops at "[{A}{A}]" instead of growing.
// A name the page lacks changes nothing, and the value goes in unescaped, so a ready-made link
// stays markup.
TEST(PageBuffer, FillPlaceholderReplacesEveryOccurrenceOnce) {
  ScratchFolder dir;
  struct Case {
    std::string page, name, value, filled;
  } cases[] = {
      {"{A} {A} {A}", "A", "x", "x x x\n"},
      {"[{A}]", "A", "{A}{A}", "[{A}{A}]\n"},
      {"{A}{A}", "A", "", "\n"},
      {"{A}{A}", "A", "z", "zz\n"},
      {"{B}", "A", "x", "{B}\n"},
      {"{HISTORY}", "HISTORY", "<a href=\"x\">y</a>", "<a href=\"x\">y</a>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    writeFile(dir.file("head.html"), c.page);
    PageBuffer buffer;
    buffer.loadHtmlTemplate(dir.file("head.html").c_str());
    buffer.fillPlaceholder(c.name, c.value);
    EXPECT_EQ(buffer.text(), c.filled);
  }
}

TEST(PageBuffer, OutsideValuesAreEscapedForTheirContext) {
  ScratchFolder dir;
  writeFile(dir.file("head.html"), "<p>{T}</p><a href=\"{U}\">\n");
  PageBuffer buffer;
  buffer.loadHtmlTemplate(dir.file("head.html").c_str());
  // The text variant turns angle brackets and the single quote into entities; the attribute
  // variant turns the double quote into &quot;, so the value cannot end the href around it.
  buffer.fillPlaceholderText("T", "<script>alert('x')</script>");
  buffer.fillPlaceholderAttribute("U", "\" onmouseover=\"evil()");
  EXPECT_EQ(buffer.text(),
            "<p>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</p>"
            "<a href=\"&quot; onmouseover=&quot;evil()\">\n");
}

TEST(PageBuffer, NothingIsFilledAfterFlush) {
  ScratchFolder dir;
  writeFile(dir.file("head.html"), "{A}\n");
  PageBuffer buffer;
  buffer.loadHtmlTemplate(dir.file("head.html").c_str());
  // The unfilled {A} goes out as it stands. The flush then drops both the text and the loaded
  // state, so the late fill has nothing to work on.
  EXPECT_EQ(flushed(buffer), "{A}\n");
  EXPECT_FALSE(buffer.loaded());
  EXPECT_EQ(buffer.text(), "");
  buffer.fillPlaceholder("A", "late");
  EXPECT_EQ(buffer.text(), "");
}

// The footer follows a head that never went out (an operation that wrote
// nothing), and a head that went out is not written again.
TEST(PageBuffer, AFooterIsAppendedToAHeadThatWasNotWritten) {
  ScratchFolder dir;
  writeFile(dir.file("head.html"), "<html><body>\n");
  writeFile(dir.file("foot.html"), "</body></html>\n");
  PageBuffer buffer;
  buffer.loadHtmlTemplate(dir.file("head.html").c_str());
  buffer.loadHtmlTemplate(dir.file("foot.html").c_str());
  EXPECT_TRUE(buffer.loaded());
  EXPECT_EQ(flushed(buffer), "<html><body>\n</body></html>\n");

  PageBuffer written;
  written.loadHtmlTemplate(dir.file("head.html").c_str());
  EXPECT_EQ(flushed(written), "<html><body>\n");
  written.loadHtmlTemplate(dir.file("foot.html").c_str());
  EXPECT_EQ(flushed(written), "</body></html>\n");
}

TEST(PageBuffer, HeldMessagesGoOutInsideTheBody) {
  ScratchFolder dir;
  writeFile(dir.file("head.html"), "<!DOCTYPE html>\n<body>{X}\n");
  writeFile(dir.file("foot.html"), "</body>\n");

  // Held before the head went out: right after the head, never filled.
  PageBuffer early;
  // The message is held before any template is loaded, yet the doctype must still be the first
  // line out. Filling works on the template text alone: the {X} of the head becomes x and the one
  // in the message stays.
  early.holdMessage("<p>tagged {X}</p>\n");
  early.loadHtmlTemplate(dir.file("head.html").c_str());
  early.fillPlaceholder("X", "x");
  EXPECT_EQ(flushed(early), "<!DOCTYPE html>\n<body>x\n<p>tagged {X}</p>\n");
  // The first flush has used up the message, so the footer goes out without repeating it.
  early.loadHtmlTemplate(dir.file("foot.html").c_str());
  EXPECT_EQ(flushed(early), "</body>\n");

  // Held after the head went out: before the footer.
  PageBuffer late;
  late.loadHtmlTemplate(dir.file("head.html").c_str());
  EXPECT_EQ(flushed(late), "<!DOCTYPE html>\n<body>{X}\n");
  late.holdMessage("<p>not stored</p>\n");
  // The place of a message depends on whether a head has gone out: behind the template text in the
  // first flush, in front of it in a later one.
  late.loadHtmlTemplate(dir.file("foot.html").c_str());
  EXPECT_EQ(flushed(late), "<p>not stored</p>\n</body>\n");
}

TEST(PageBuffer, FlushWithoutAStreamWritesToTheBuffersOutput) {
  ScratchFolder dir;
  writeFile(dir.file("head.html"), "<html>\n");
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  PageBuffer buffer;
  // stdout is the default until setOutput() names another stream, and a flush() without argument
  // then uses that one.
  EXPECT_EQ(buffer.output(), stdout);
  buffer.setOutput(out);
  buffer.loadHtmlTemplate(dir.file("head.html").c_str());
  buffer.flush();
  EXPECT_EQ(test::streamBytes(out), "<html>\n");
  std::fclose(out);
}

TEST(PageBuffer, TheProcessHasOneBuffer) {
  PageBuffer* buffer = PageBuffer::instance();
  EXPECT_EQ(PageBuffer::instance(), buffer);
  // Holds only as long as no earlier test in the process leaves a template loaded in the shared
  // instance.
  EXPECT_FALSE(buffer->loaded());
  ScratchFolder dir;
  writeFile(dir.file("foot.html"), "</html>\n");
  // The free function loads into the same instance, which is why its line shows up in
  // buffer->text().
  loadHtmlTemplate(dir.file("foot.html").c_str());
  EXPECT_EQ(buffer->text(), "</html>\n");
  // Without the release, the loaded footer would reach the next test that asks for the instance.
  PageBuffer::release();
}

}  // namespace
}  // namespace orlix
