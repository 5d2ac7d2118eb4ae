/*
 * Prints the messages gathered in ConsoleLog as a read-only text area. The first printConsole call
 * fixes the text for later calls, even when the box is hidden, and resetProgramGlobals lets a new
 * text be taken.
 */
#include "search/front/console_box.h"

#include <gtest/gtest.h>

#include <sstream>

#include "page_test_env.h"

namespace orlix {
namespace {

TEST(ConsoleBox, TheLogIsFixedAtTheFirstCallAndShownOnlyWhenSet) {
  WebEnv env;
  test::freshPageState(env);
  ConsoleLog << "Searching for cats\n";
  displaySettings.SHOW_CONSOLE = 0;
  std::ostringstream hidden;
  printConsole(hidden);
  EXPECT_EQ(hidden.str(), "");
  // This comes after the hidden call, so it must be missing from the box shown below.
  ConsoleLog << "later\n";
  displaySettings.SHOW_CONSOLE = 1;
  std::ostringstream shown;
  printConsole(shown);
  EXPECT_EQ(shown.str(),
            "<div class=\"clearing\"></div><div class=\"console\"><textarea cols=\"72\" rows=\"5\" readonly>"
            "Searching for cats\n</textarea></div>");
}

TEST(ConsoleBox, AnEmptyLogShowsAnEmptyAreaAndNoMessageEndsTheArea) {
  WebEnv env;
  test::freshPageState(env);
  displaySettings.SHOW_CONSOLE = -1;  // a missing key counts as set
  std::ostringstream empty;
  printConsole(empty);
  EXPECT_NE(empty.str().find("readonly></textarea>"), std::string::npos);
  // Without this the empty text fixed above would be printed again.
  resetProgramGlobals();
  ConsoleLog << "x</textarea><script>alert(1)</script>";
  std::ostringstream out;
  printConsole(out);
  EXPECT_EQ(out.str().find("</textarea><script>"), std::string::npos);
  // Escaping the slash is enough to keep the message from closing the text area.
  EXPECT_NE(out.str().find("x<&#47;textarea>"), std::string::npos);
}

}  // namespace
}  // namespace orlix
