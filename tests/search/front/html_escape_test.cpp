#include "tables/html_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace orlix {
namespace {

struct EscapeCase {
  std::string input;
  std::string html;
  std::string url;
  std::string script;
  std::string xml;
};

TEST(HtmlEscape, EveryContextTurnsHostileCharactersIntoItsOwnForm) {
  const EscapeCase cases[] = {
      {"sunset", "sunset", "sunset", "sunset", "sunset"},
      {"Blue sky 2008", "Blue sky 2008", "Blue%20sky%202008", "Blue sky 2008", "Blue sky 2008"},
      {"<script>", "&lt;script&gt;", "%3Cscript%3E", "\\x3Cscript\\x3E", "&lt;script&gt;"},
      {"a&b", "a&amp;b", "a%26b", "a\\x26b", "a&amp;b"},
      {"O'Neil \"x\"", "O&#39;Neil &quot;x&quot;", "O%27Neil%20%22x%22",
       "O\\x27Neil \\x22x\\x22", "O&apos;Neil &quot;x&quot;"},
      {"a=1&b=%", "a=1&amp;b=%", "a%3D1%26b%3D%25", "a\\x3D1\\x26b\\x3D\\x25", "a=1&amp;b=%"},
      {"back\\slash", "back\\slash", "back%5Cslash", "back\\x5Cslash", "back\\slash"},
      {"line\nbreak\x01", "line\nbreak", "line%0Abreak%01", "line\\x0Abreak\\x01", "line\nbreak"},
      {std::string("nul\0\x1B[2J\x7F\t\f\r", 12), "nul[2J\t\f\r", "nul%00%1B%5B2J%7F%09%0C%0D",
       "nul\\x00\\x1B\\x5B2J\\x7F\\x09\\x0C\\x0D", std::string("nul[2J\x7F\t\r")},
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf%C3%A9", "caf\xC3\xA9", "caf\xC3\xA9"},
      // A Latin-1 name from an old disk: its text forms show the character,
      // its URL forms keep the stored byte.
      {"caf\xE9 <", "caf\xC3\xA9 &lt;", "caf%E9%20%3C", "caf\xC3\xA9 \\x3C", "caf\xC3\xA9 &lt;"},
      {"half \xE6\x97", "half \xC3\xA6\xC2\x97", "half%20%E6%97", "half \xC3\xA6\xC2\x97",
       "half \xC3\xA6\xC2\x97"},
      {"\xF0\x9F\x8C\xB8\xE8\x8A\xB1", "\xF0\x9F\x8C\xB8\xE8\x8A\xB1", "%F0%9F%8C%B8%E8%8A%B1",
       "\xF0\x9F\x8C\xB8\xE8\x8A\xB1", "\xF0\x9F\x8C\xB8\xE8\x8A\xB1"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(htmlEscape(c.input), c.html);
    EXPECT_EQ(htmlAttributeEscape(c.input), c.html);
    EXPECT_EQ(urlArgumentEscape(c.input), c.url);
    EXPECT_EQ(javaScriptAttributeEscape(c.input), c.script);
    EXPECT_EQ(xmlEscape(c.input), c.xml);
  }
}

// A picture's path keeps its folders and the marks a path may hold; bytes
// beyond ASCII are sent as stored, also a first byte alone.
TEST(HtmlEscape, UrlPathsKeepTheirFoldersAndEscapeTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"Clusters/b/Clusters@big_sky.jpg", "Clusters/b/Clusters@big_sky.jpg"},
      {"Folders/\xC3\x9C/Folders@\xC3\x9C" "ber.jpg", "Folders/%C3%9C/Folders@%C3%9Cber.jpg"},
      {"Folders/\xE6/Folders@\xE6\x9D\xB1.jpg", "Folders/%E6/Folders@%E6%9D%B1.jpg"},
      {"a b#c?d%e&f'g\"h<i>", "a%20b%23c%3Fd%25e%26f%27g%22h%3Ci%3E"},
      {"x:(1)+y,z;w=!$*", "x:(1)+y,z;w=!$*"},
  };
  for (const auto& [path, escaped] : cases) EXPECT_EQ(urlPathEscape(path), escaped) << path;
}

TEST(HtmlEscape, ScriptAndUrlFormsNeedNoFurtherAttributeEscaping) {
  const std::string hostile = "');alert(1);//\"><b>&amp;";
  for (const std::string& out :
       {javaScriptAttributeEscape(hostile), urlArgumentEscape(hostile), urlPathEscape(hostile)}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(out.find_first_of("'\"<>&"), std::string::npos);
    EXPECT_EQ(htmlAttributeEscape(out), out);
  }
}

TEST(HtmlEscape, EveryByteInsideARunOfPlainTextTakesItsOwnForm) {
  // Plain runs are copied whole: a byte before, between and after them must
  // still be escaped or dropped exactly as alone.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    std::string form(1, c);
    if (c == '&') form = "&amp;";
    if (c == '<') form = "&lt;";
    if (c == '>') form = "&gt;";
    if (c == '"') form = "&quot;";
    if (c == '\'') form = "&#39;";
    if ((b < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || b == 0x7F) form.clear();
    // A byte above ASCII alone starts no character: it is its Latin-1 one.
    if (b >= 0x80) form = {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
    SCOPED_TRACE(b);
    const std::string run = "plain text run ";
    EXPECT_EQ(htmlEscape(std::string(1, c) + run + c + c + run + c), form + run + form + form + run + form);
    EXPECT_EQ(htmlAttributeEscape(run + c), run + form);
  }
}

TEST(HtmlEscape, EscapedTextIsNotEscapedTwiceInOnePass) {
  EXPECT_EQ(htmlEscape("&lt;"), "&amp;lt;");
  EXPECT_EQ(xmlEscape("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace orlix
