/*
 * Pins the whole markup of the saved-results box, whose four links are built from the request
 * globals and linkR, so a changed order or parameter fails the comparison.
 */
#include "search/front/cart_box.h"

#include <gtest/gtest.h>

#include <sstream>

#include "page_test_env.h"

namespace orlix {
namespace {

TEST(CartBox, FourCommandsOnlyClearKeepsTheSubCatalogAndTextIsAnArgument) {
  WebEnv env;
  test::freshPageState(env);
  requestParams.LIST = 3;
  requestParams.HIS = 4;
  requestParams.T = 2;
  linkR = 2;
  requestParams.TEXT = "a&b\"<";
  std::ostringstream out;
  printCartBox(env, out);
  const std::string base = "<a href=\"/cgi/Skelda06.exe&LIST=3&HIS=4&OP=51&LM=";
  // The text is percent-encoded: its ampersand travels as %26 and starts no new parameter.
  EXPECT_EQ(out.str(), "<div class=\"cart\">Saved&nbsp;Results:&nbsp;&nbsp;" + base +
                           "2&R=2&T=0&TEXT=a%26b%22%3C\">View</a>&nbsp;|&nbsp;" + base +
                           "1&R=2&T=0&TEXT=a%26b%22%3C\">Save</a>&nbsp;|&nbsp;" + base +
                           "3&R=2&T=0&TEXT=a%26b%22%3C\">Aggregate</a>&nbsp;|&nbsp;" + base +
                           "4&R=2&T=2&TEXT=a%26b%22%3C\">Clear</a></div>");
}

}  // namespace
}  // namespace orlix
