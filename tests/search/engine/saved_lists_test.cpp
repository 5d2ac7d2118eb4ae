#include "search/engine/saved_lists.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"

namespace orlix {
namespace {

class SavedListForms : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProgramGlobals();
    requestParams = RequestParams();
    programName = "Skelda06.exe";
    env.setPaths("/docs/", "/cgi/");
    requestParams.LIST = 7;
    requestParams.HIS = 9;
    requestParams.SEL = 1;
  }
  WebEnv env;
};

TEST_F(SavedListForms, SaveAndFinaliseFormsAreOneLineEach) {
  requestParams.T = 1;
  linkR = 1;
  std::ostringstream save;
  printSaveListForm(save, env);
  EXPECT_EQ(save.str(),
            "<div class=\"searchBar\"><form class=\"searchBar\" method=\"post\" ACTION=\"/cgi/Skelda06.exe&LIST=7&"
            "HIS=9&OP=32&X=1&SEL=1&LM=1&R=1&T=1\">&nbsp;&nbsp;Name:&nbsp;<input type=\"text\" name=\"TEXT\" "
            "size=\"36\">&nbsp;<input type=\"submit\" value=\"Save\"></form></div>");
  std::ostringstream finalize;
  printFinalizeForm(finalize, env);
  EXPECT_EQ(finalize.str(),
            "<div class=\"searchBar\"><form class=\"searchBar\" method=\"post\" ACTION=\"/cgi/Skelda06.exe&LIST=7&"
            "HIS=9&OP=43&X=1&SEL=1&QM=1&R=1&T=1\">&nbsp;&nbsp;Name&nbsp;(e.g.,&nbsp;\"Run-0/Run-0-125.tdb\"):&nbsp;"
            "&nbsp;<input type=\"text\" name=\"TEXT\" size=\"36\">&nbsp;<input type=\"submit\" value=\"Save\">"
            "</form></div>");
}

}  // namespace
}  // namespace orlix
