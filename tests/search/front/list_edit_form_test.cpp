/*
 * Checks the HTML of the forms for editing a result list, marking selected items and weighting
 * relevance feedback. The fixture puts fixed values into the global requestParams, and the tests
 * vary those, displaySettings, linkR and the feature count before printing into a string. Expected
 * strings are compared literally, so option order, line ends and argument order all matter.
 */
#include "search/front/list_edit_form.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "page_test_env.h"

namespace orlix {
namespace {

class ListForms : public ::testing::Test {
 protected:
  void SetUp() override {
    test::freshPageState(env);
    requestParams.LIST = 7;
    requestParams.HIS = 9;
    requestParams.SEL = 1;
  }
  std::string editForm() {
    std::ostringstream out;
    printListEditForm(env, features, out);
    return out.str();
  }
  WebEnv env;
  FeatureList features;
};

// List operations and selection operations sit in two separate forms, the list form first.
TEST_F(ListForms, TheListFormOffersTheListOperationsInOrderAndTheSelectionFormStaysOpen) {
  features.count = 1;
  const std::string page = editForm();
  EXPECT_NE(page.find("<form class=\"editForm\" method=\"post\" action=\"/cgi/Skelda06.exe&LIST=7&HIS=9&OP=31&X=1&"
                      "SEL=1&R=0&T=0\">"),
            std::string::npos);
  EXPECT_NE(page.find("<OPTION VALUE=\"0\">None</OPTION>\n<option value=\"13\">Finalize query (save results)"),
            std::string::npos);
  EXPECT_NE(page.find("<option value=\"7\">Expand (add neighbor shots) </option>"), std::string::npos);
  EXPECT_NE(page.find("<option value=\"6\">Randomize list</option>\n</select>"), std::string::npos);
  // Without DADO2008_SEND the selection box starts with "Mark selected".
  EXPECT_NE(page.find("type=\"text\">\n<option value=\"0\">Mark selected"), std::string::npos);
  EXPECT_EQ(page.find("Send"), std::string::npos);
  EXPECT_NE(page.find("value=\"Find similar\""), std::string::npos);
  EXPECT_NE(page.find("class=\"buttonPOS\" type=\"submit\" name=\"SELOP\" value=\"All Positive\""),
            std::string::npos);
  // The selection form has no end tag here, so whatever a page prints after it still belongs to
  // that form and is sent with it.
  EXPECT_EQ(page.find("</form>", page.find("name=\"editForm\"")), std::string::npos);
}

TEST_F(ListForms, ASubCatalogGetsOnlyTheSelectionFormWithTZero) {
  // T is 2 in the request but 0 in the form's action, while R is taken from linkR.
  requestParams.T = 2;
  linkR = 2;
  features.count = 0;
  // With no features there is no "Find similar" button, and the opening form tag is the whole
  // output; three features bring the button back.
  EXPECT_EQ(editForm(),
            "<form class=\"editForm\" method=\"post\" name=\"editForm\" action=\"/cgi/Skelda06.exe&LIST=7&HIS=9&OP=31&"
            "X=1&SEL=1&R=2&T=0&RF=1&SELOP=\">\n");
  features.count = 3;
  EXPECT_NE(editForm().find("<div class=\"rightForm\"><input type=\"submit\" name=\"SELOP\" value=\"Find similar\">"),
            std::string::npos);
}

TEST_F(ListForms, SendComesFirstOnlyWhenEnabledAndSelopIsAnEscapedArgument) {
  displaySettings.DADO2008_SEND = 1;
  // Unescaped, the quote and bracket would end the action attribute and start a script element.
  requestParams.SELOP = "\"><script>";
  const std::string page = editForm();
  EXPECT_NE(page.find("type=\"text\">\n<option value=\"27\">Send</option>\n<option value=\"0\">Mark selected"),
            std::string::npos);
  EXPECT_NE(page.find("SELOP=%22%3E%3Cscript%3E\""), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(ListForms, FeedbackWeightsAreTheElevenTenthsEachOnce) {
  std::ostringstream out;
  printFeedbackForm(env, out);
  const std::string page = out.str();
  EXPECT_EQ(page.rfind("<center><table>\n<form method=\"post\" action=\"/cgi/Skelda06.exe&LIST=7&HIS=9&OP=35&RF=1&"
                       "X=1&R=0&T=0\">",
                       0),
            0u);
  // Numbers are padded to three characters, hence the two blanks before 0 and 1. Summing 0.1 in
  // binary floating point need not land exactly on 1, so a loop over the weights could lose or
  // repeat the last one; the full text rules out both.
  const std::string options =
      "<option>  0\n<option>0.1\n<option>0.2\n<option>0.3\n<option>0.4\n<option>0.5\n<option>0.6\n"
      "<option>0.7\n<option>0.8\n<option>0.9\n<option>  1\n</select>";
  for (const char* box : {"RFCOLOR", "RFEDGE", "RFMOTION"}) {
    EXPECT_NE(page.find(std::string("<select name=\"") + box + "\">\n" + options), std::string::npos) << box;
  }
  EXPECT_NE(page.find("value=\"RF Search\""), std::string::npos);
  // The closing table tag and its line end make nine characters.
  EXPECT_EQ(page.substr(page.size() - 9), "</table>\n");
}

}  // namespace
}  // namespace orlix
