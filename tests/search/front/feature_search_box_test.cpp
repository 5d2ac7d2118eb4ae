/*
 * Prints a box with one search link for each feature of the catalog's list, built from the current
 * request, the global linkR and the item's id. The list is looked for in the working directory,
 * and without one nothing is printed, not even the frame.
 */
#include "search/front/feature_search_box.h"

#include <gtest/gtest.h>

#include <sstream>

#include "page_test_env.h"
#include "support/test_support.h"

namespace orlix {
namespace {

TEST(FeatureSearchBox, OneLinkPerFeatureIconOnlyWhenNotNoneAndNothingWithoutAList) {
  test::ScratchFolder folder;
  test::WorkingDirectory cwd(folder.path());
  WebEnv env;
  test::freshPageState(env);
  requestParams.LIST = 3;
  requestParams.HIS = 4;
  requestParams.S = 50;
  requestParams.T = 1;
  linkR = 1;
  IdTuple item(12);
  std::ostringstream none;
  printFeatureSearchBox(item, env, none);
  EXPECT_EQ(none.str(), "");

  // A list that appears later in the request is read then.
  ASSERT_TRUE(test::writeFile(folder.file("db/featurelist.txt"),
                              "# id button vector type description # icons\n"
                              "4 1 db/color.bdb COLOR Colour <b>#none\n"
                              "9 1 db/edge.bdb EDGE Edges#None\n"));
  std::ostringstream out;
  printFeatureSearchBox(item, env, out);
  // LIST and HIS are carried over from the request, while S and T go back to 0 although the
  // request holds 50 and 1.
  const std::string base = "<div><a href=\"/cgi/Skelda06.exe&LIST=3&HIS=4&OP=2&S=0&CBQ=";
  // Only the exact word "none" means no icon, so "None" is taken as a picture name. The
  // description is escaped before it is printed.
  EXPECT_EQ(out.str(), "<div class=\"box1\">\n<h3>Feature Search</h3>\n" + base +
                           "4&R=1&T=0&ID=12\">Colour &lt;b&gt;</a></div>\n" + base +
                           "9&R=1&T=0&ID=12\"><img src=\"/docs/None\" title=\"Edges\" width=\"24\" height=\"16\">"
                           "&nbsp;Edges</a></div>\n</div>\n");
}

}  // namespace
}  // namespace orlix
