#include "search/front/page_buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace orlix {
namespace {

using test::ScratchFolder;
using test::writeFile;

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
    PageBuffer buffer;
    buffer.loadHtmlTemplate(dir.file("head.html").c_str());
    EXPECT_TRUE(buffer.loaded());
    EXPECT_EQ(buffer.text(), c.text);
  }
}

TEST(PageBuffer, LongTemplateLinesAreKeptWhole) {
  ScratchFolder dir;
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
  EXPECT_EQ(flushed(buffer), "ioHTML ERROR: Could not load template file '" + name + "'!");
}

TEST(PageBuffer, AFailedLoadAfterAGoodOneKeepsTheLoadedState) {
  ScratchFolder dir;
  writeFile(dir.file("head.html"), "{X}\n");
  PageBuffer buffer;
  buffer.loadHtmlTemplate(dir.file("head.html").c_str());
  buffer.loadHtmlTemplate(dir.file("missing.html").c_str());
  EXPECT_TRUE(buffer.loaded());
  EXPECT_EQ(buffer.text().rfind("ioHTML ERROR: ", 0), 0u);
}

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
  EXPECT_EQ(flushed(buffer), "{A}\n");
  EXPECT_FALSE(buffer.loaded());
  buffer.fillPlaceholder("A", "late");
  EXPECT_EQ(buffer.text(), "{A}\n");
}

TEST(PageBuffer, TheProcessHasOneBuffer) {
  PageBuffer* buffer = PageBuffer::instance();
  EXPECT_EQ(PageBuffer::instance(), buffer);
  EXPECT_FALSE(buffer->loaded());
  ScratchFolder dir;
  writeFile(dir.file("foot.html"), "</html>\n");
  loadHtmlTemplate(dir.file("foot.html").c_str());
  EXPECT_EQ(buffer->text(), "</html>\n");
  PageBuffer::release();
}

}  // namespace
}  // namespace orlix
