/*
 * Compares the whole markup of the Back and Start arrows, whose links share the list, history and
 * query text of the global requestParams.
 */
#include "search/front/nav_arrows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "page_test_env.h"

namespace orlix {
namespace {

TEST(NavArrows, BackKeepsTheRememberedPageAndStartGoesToTheFirstHit) {
  WebEnv env;
  test::freshPageState(env);
  requestParams.LIST = 5;
  requestParams.HIS = 6;
  requestParams.TEXT = "red car";
  std::ostringstream out;
  printNavArrows(env, out);
  // Both links use OP=4, with the blank in the text as %20. Only Start adds S=0; Back names no
  // position.
  const std::string link = "/cgi/Skelda06.exe&LIST=5&HIS=6&TEXT=red%20car&OP=4";
  EXPECT_EQ(out.str(), "<table class=\"navarrows\"><td class=\"navarrows\"><a href=\"" + link +
                           "\"><img src=\"/docs/left.png\" width=\"12\" height=\"25\" border=\"0\" title=\"Back\">"
                           "</a></td><td class=\"navarrows\"><a href=\"" + link +
                           "&S=0\"><img src=\"/docs/home.png\" width=\"25\" height=\"12\" border=\"0\" "
                           "title=\"Start\"></a></td></table><hr>\n");
}

}  // namespace
}  // namespace orlix
