/*
 * Checks a store of named text values whose $(NAME) references are replaced while a value is being
 * set, not when it is read. The order of setVar calls therefore decides the result, and the tests
 * feed settings as ordered pairs. Names match without regard to case. The later tests pin the
 * limits on the number of names, the expanded size and the expansion passes, which keep
 * self-multiplying or very long input finite.
 */
#include "shotserve/web_var_array.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orlix {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Sets the pairs in the given order, since a value sees only what was set before it. setVar's
// result is not checked here.
WebVarArray filled(const Settings& settings) {
  WebVarArray vars;
  for (const auto& [name, value] : settings) vars.setVar(name, value);
  return vars;
}

struct ExpansionCase {
  const char* what;
  Settings settings;  // set in this order
  const char* name;
  const char* expected;
};

// Expansion looks again at text it has just produced: with D as "$", "$(D)(A)" becomes "$(A)" and
// then "v". A repeated name is expanded before it is overwritten, so "$(B)2" with B at "1" gives
// "12".
TEST(WebVarArray, ReferencesExpandAgainstEarlierVariables) {
  const ExpansionCase cases[] = {
      {"earlier variable, name case ignored", {{"A", "x"}, {"B", "$(a)y"}}, "B", "xy"},
      {"later variable is still unset", {{"B", "$(C)y"}, {"C", "x"}}, "B", "y"},
      {"itself is unset while first set", {{"B", "<$(B)>"}}, "B", "<>"},
      {"missing ')' takes the rest as the name", {{"A", "x"}, {"B", "pre$(A"}}, "B", "prex"},
      {"two references, left to right", {{"A", "1"}, {"B", "2"}, {"C", "$(A)$(B)"}}, "C", "12"},
      {"a value completes a reference", {{"D", "$"}, {"A", "v"}, {"B", "$(D)(A)"}}, "B", "v"},
      {"a repeated name sees its old value", {{"B", "1"}, {"b", "$(B)2"}}, "B", "12"},
      {"no reference stays as it is", {{"A", "$ ( ) (x)"}}, "A", "$ ( ) (x)"},
      {"empty name", {{"", "e"}, {"A", "[$()]"}}, "A", "[e]"},
      {"line feeds are dropped", {{"A", "l\ni\nne\n"}}, "A", "line"},
      {"trailing blanks are cut, leading kept", {{"A", "  v  "}}, "A", "  v"},
  };
  for (const ExpansionCase& c : cases) {
    SCOPED_TRACE(c.what);
    WebVarArray vars;
    for (const auto& [name, value] : c.settings) ASSERT_EQ(vars.setVar(name, value), 1);
    EXPECT_EQ(vars.getVar(c.name), c.expected);
  }
}

TEST(WebVarArray, OneVariablePerNameKeepsTheFirstSpelling) {
  WebVarArray vars = filled({{"shotid", "5"}, {"SHOTID", "7"}, {"LinkType", "2"}});
  // SHOTID replaced the value of shotid without taking a new slot, so LinkType stands at position
  // 1.
  ASSERT_EQ(vars.count(), 2);
  EXPECT_EQ(vars.at(0).name, "shotid");
  EXPECT_EQ(vars.getVar("SHOTID"), "7");
  EXPECT_EQ(vars.findVar("linktype"), 1);
  EXPECT_EQ(vars.findVar("LINK"), -1);
  EXPECT_EQ(vars.getVar("absent"), "");
}

TEST(WebVarArray, HoldsAtMost256Names) {
  WebVarArray vars;
  for (int i = 0; i < WebVarArray::kMaxVars; ++i) ASSERT_EQ(vars.setVar("V" + std::to_string(i), "x"), 1);
  EXPECT_EQ(vars.setVar("ONE_MORE", "x"), 0);
  EXPECT_EQ(vars.findVar("ONE_MORE"), -1);
  EXPECT_EQ(vars.setVar("v0", "replaced"), 1);  // an existing name still takes a value
  EXPECT_EQ(vars.getVar("V0"), "replaced");
  EXPECT_EQ(vars.count(), WebVarArray::kMaxVars);
}

TEST(WebVarArray, DoublingChainsStopAtTheSizeBound) {
  // Each variable names the previous one twice: unbounded, the last would
  // hold 2^200 characters.
  WebVarArray vars;
  vars.setVar("V0", "ab");
  for (int i = 1; i < 200; ++i) {
    const std::string previous = "$(V" + std::to_string(i - 1) + ")";
    vars.setVar("V" + std::to_string(i), previous + previous);
  }
  // V0 has 2 characters and each step doubles that, so V10 has 2 * 2^10 = 2048, still under the
  // bound.
  EXPECT_EQ(vars.getVar("V10").size(), 2u << 10);
  const std::string& last = vars.getVar("V199");
  EXPECT_EQ(last.size(), WebVarArray::kMaxExpandedSize);
  // Only letters from V0 remain, so the cut at the bound leaves no piece of a "$(V...)" reference
  // behind.
  EXPECT_EQ(last.find_first_not_of("ab"), std::string::npos);
  // V199 already fills the bound, so the four characters of "tail" must not lengthen the result.
  EXPECT_EQ(vars.expandVars("$(V199)tail").size(), WebVarArray::kMaxExpandedSize);
  // The bound is on what expansion makes: a long value without references
  // is kept whole.
  const std::string plain(3 * WebVarArray::kMaxExpandedSize, 'p');
  EXPECT_EQ(vars.expandVars(plain), plain);
}

TEST(WebVarArray, ManyReferencesEndAfterTheirPassBound) {
  WebVarArray vars;
  std::string text;
  // X is never set, so each resolved reference vanishes and shortens the text by its 4 characters;
  // half of them remain.
  for (int i = 0; i < 2 * WebVarArray::kMaxExpansionPasses; ++i) text += "$(X)";
  const std::string expanded = vars.expandVars(text);
  // One reference is resolved per pass; what is left after the bound stays.
  EXPECT_EQ(expanded.size(), text.size() - 4 * WebVarArray::kMaxExpansionPasses);
}

TEST(WebVarArray, PrintsNameColonValueLines) {
  WebVarArray vars = filled({{"SHOTID", "3"}, {"EMPTY", ""}});
  std::ostringstream out;
  vars.printVars(out);
  // Variables print in the order they were set, and an empty value still leaves the blank after
  // its colon.
  EXPECT_EQ(out.str(), "SHOTID : 3\nEMPTY : \n");
}

}  // namespace
}  // namespace orlix
