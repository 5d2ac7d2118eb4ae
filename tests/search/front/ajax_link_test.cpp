/*
 * Checks the link markup, where the script's arguments are escaped so a quote in a value cannot
 * end its string early.
 */
#include "search/front/ajax_link.h"

#include <gtest/gtest.h>

namespace orlix {
namespace {

TEST(AjaxLink, CallsTheScriptWithItsThreeStringsQuotedAndSafe) {
  EXPECT_EQ(ajaxLink("/cgi/Skelda06.exe", "OP=54", "images", "2"),
            "<a href=\"javascript:;\" onclick=\"xmlHttpPost('/cgi/Skelda06.exe', 'OP\\x3D54', 'images');\">2</a>\n");
  const std::string hostile = ajaxLink("u", "root=x');alert(1);('&page=1", "images\"", "&gt;");
  EXPECT_EQ(hostile.find("');alert"), std::string::npos);
  EXPECT_EQ(hostile.find("images\""), std::string::npos);
  // The label arrives as markup already, so it passes unescaped.
  EXPECT_NE(hostile.find(">&gt;</a>\n"), std::string::npos);
}

}  // namespace
}  // namespace orlix
