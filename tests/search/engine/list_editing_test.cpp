#include "search/engine/list_editing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "page_catalog.h"
#include "search/front/search_session.h"
#include "support/dist_list.h"
#include "tables/segment_table.h"

namespace orlix {
namespace {

using Entries = test::DistEntries;
using test::entriesOf;
using test::makeList;

IdTable idsOf(const std::vector<int>& ids) {
  IdTable table(static_cast<int>(ids.size()), 0, 1);
  for (size_t i = 0; i < ids.size(); ++i) table.setIdAt(static_cast<int>(i), ids[i]);
  return table;
}

// Shots 0-1 of a.mpg, 2-4 of b.mpg, 5-9 of c.mpg, 10-12 of d.mpg, 13-19 of e.mpg.
void writeShots(const std::string& path) {
  SegmentTable shots(20);
  for (int i = 0; i < 20; ++i) {
    shots.tupleAt(i)->id = i;
    shots.tupleAt(i)->setPath(i < 2 ? "a.mpg" : i < 5 ? "b.mpg" : i < 10 ? "c.mpg" : i < 13 ? "d.mpg" : "e.mpg");
  }
  ASSERT_GT(shots.saveBinary(path.c_str(), "wb", 0), 0);
}

class ListEditing : public test::PageCatalog {
 protected:
  void SetUp() override {
    PageCatalog::SetUp();
    withoutSuggestions();
    ASSERT_TRUE(test::writeIconTable(dir / "db/icon.bdb", 200));
    lastItemId = 199;
    requestParams.LIST = 7;
  }
  // Runs the edit on the list with the marks; the list written under the
  // new number, or nothing when no list file was left.
  std::optional<Entries> edit(int code, const Entries& list, const std::vector<int>& positive = {},
                              const std::vector<int>& negative = {}) {
    requestParams.LIST = 7;
    EXPECT_GT(makeList(list).saveBinary((dir / "lists/7.bdb").c_str(), "wb", 0), 0);
    requestParams.ED = code;
    positiveExamples = idsOf(positive);
    negativeExamples = idsOf(negative);
    shown = page([&] { editResultList(catalogT, env, std::cout); });
    const std::string path = dir / ("lists/" + std::to_string(requestParams.LIST) + ".bdb");
    if (!std::filesystem::exists(path)) return std::nullopt;
    DistTable written;
    written.loadBinary(path.c_str(), "rb");
    return entriesOf(written);
  }
  std::string shown;
};

TEST_F(ListEditing, ScoreEditsOfTheWholeList) {
  struct Case {
    int code;
    Entries list;
    Entries expected;
  };
  const Case cases[] = {
      {kEditInvert, {{1, 0.2f}, {2, 0.5f}, {3, 0.9f}}, {{3, 1.0f - 0.9f}, {2, 0.5f}, {1, 1.0f - 0.2f}}},
      {kEditRangeNormalize, {{1, 0.4f}, {2, 0.4f}}, {{1, 0.4f}, {2, 0.4f}}},
      {kEditRangeNormalize, {{1, 0.5f}, {2, 0.25f}, {3, 0.75f}}, {{2, 0.0f}, {1, 0.5f}, {3, 1.0f}}},
      {kEditRankNormalize, {{4, 0.3f}}, {{4, 0.3f}}},
      {kEditRankNormalize, {{4, 0.9f}, {5, 0.1f}, {6, 0.5f}}, {{4, 0.0f}, {5, 0.5f}, {6, 1.0f}}},
      {kEditStudentize, {{1, 0.7f}, {2, 0.7f}}, {{1, 0.7f}, {2, 0.7f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ED " + std::to_string(c.code));
    const auto written = edit(c.code, c.list);
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(written->size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      if (c.list.size() > 1 && c.expected[i].second == c.expected[(i + 1) % c.expected.size()].second) continue;
      EXPECT_EQ((*written)[i].first, c.expected[i].first) << i;
      EXPECT_NEAR((*written)[i].second, c.expected[i].second, 1e-6) << i;
    }
  }
}

TEST_F(ListEditing, EditsOfTheMarkedItems) {
  EXPECT_EQ(edit(kEditRerank, {{3, 0.1f}, {5, 0.2f}, {7, 0.3f}, {9, 0.4f}}, {7}, {3}),
            (Entries{{7, 0.0f}, {5, 0.2f}, {9, 0.4f}, {3, 1.0f}}));
  EXPECT_EQ(edit(kEditChop, {{5, 0.1f}, {40, 0.2f}, {12, 0.3f}, {8, 0.4f}}, {12, 40}),
            (Entries{{5, 0.1f}, {40, 0.2f}}));
  EXPECT_EQ(edit(kEditRemove, {{5, 0.1f}, {40, 0.2f}, {12, 0.3f}}, {40}), (Entries{{5, 0.1f}, {12, 0.3f}}));
  EXPECT_EQ(edit(kEditMoveToEnd, {{5, 0.1f}, {40, 0.2f}, {12, 0.3f}}, {5}),
            (Entries{{40, 0.2f}, {12, 0.3f}, {5, 1.0f}}));

  Entries hundred;
  for (int i = 0; i < 120; ++i) hundred.emplace_back(i, i / 120.0f);
  requestParams.S = 50;
  requestParams.H = 50;
  EXPECT_EQ(edit(kEditRetain, hundred, {3, 60, 99, 100}), (Entries{{60, 0.5f}, {99, 99 / 120.0f}}));
  EXPECT_EQ(requestParams.S, 0);
  // Marks of items of the list but none of the page retain nothing: the
  // list and its page stay, and the page's items are not marked.
  requestParams.S = 50;
  Cart.clear();
  EXPECT_EQ(edit(kEditRetain, hundred, {3, 100}), hundred);
  EXPECT_EQ(requestParams.LIST, 7);
  EXPECT_EQ(requestParams.S, 50);
  EXPECT_EQ(count(shown, "<p class=\"fontNOK\">None of the items marked positive is on this page, so the list is "
                         "unchanged.</p>"),
            1)
      << shown;
  EXPECT_TRUE(Cart.empty());
  requestParams.S = 0;
}

// An edit of the marked items without a mark, a code no edit has and an
// edit that gave no list leave the list as it was: no new list is made,
// and the page says why once.
TEST_F(ListEditing, AnEditThatChangesNothingSaysSo) {
  const std::string noMark = "<p class=\"fontNOK\">No item was marked, so the list is unchanged.</p>";
  const std::string noPositive = "<p class=\"fontNOK\">No item was marked positive, so the list is unchanged.</p>";
  struct Case {
    int code;
    std::vector<int> positive;
    std::vector<int> negative;
    std::string said;
  };
  const Case cases[] = {
      {kEditMark, {}, {}, noMark},
      {kEditRerank, {}, {}, noMark},
      {kEditMoveToEnd, {}, {}, noMark},
      {kEditMoveToEnd, {}, {40}, noPositive},  // only the selected move
      {kEditRemove, {}, {}, noMark},
      {kEditRemove, {}, {40}, noPositive},
      {kEditChop, {}, {}, noMark},
      {kEditChop, {}, {40}, noPositive},
      // A cut after an item the list does not hold cuts and marks nothing.
      {kEditChop, {99}, {}, "<p class=\"fontNOK\">None of the items marked positive is in the list, so the list is unchanged.</p>"},
      // Nothing to retain: the list stays rather than emptied, and the
      // page's items are not marked negative.
      {kEditRetain, {}, {}, noMark},
      {kEditRetain, {}, {40}, noPositive},
      {kEditRetain, {99}, {}, "<p class=\"fontNOK\">None of the items marked positive is in the list, so the list is unchanged.</p>"},
      {kEditExpandSelectedNeighbours, {}, {}, noMark},
      {kEditExpandSelectedDupes, {}, {}, noMark},
      {9, {5}, {}, "<p class=\"fontNOK\">Unknown list edit 9: the list is unchanged.</p>"},
      {28, {}, {}, "<p class=\"fontNOK\">Unknown list edit 28: the list is unchanged.</p>"},
      // The catalog has no shots to spread the list to.
      {kEditExpandNeighbours, {}, {}, "<p class=\"fontNOK\">The edit gave no list, so the list is unchanged.</p>"},
      {kEditExpandSelectedNeighbours, {5}, {}, "<p class=\"fontNOK\">The edit gave no list, so the list is unchanged.</p>"},
  };
  const Entries list = {{5, 0.1f}, {40, 0.2f}, {12, 0.3f}};
  neutralExamples = IdTable();
  for (const Case& c : cases) {
    SCOPED_TRACE("ED " + std::to_string(c.code));
    Cart.clear();
    EXPECT_EQ(edit(c.code, list, c.positive, c.negative), list);
    EXPECT_EQ(requestParams.LIST, 7);
    EXPECT_EQ(count(shown, c.said), 1) << shown;
    EXPECT_EQ(count(shown, "fontNOK"), 1) << shown;
    EXPECT_TRUE(Cart.empty());
    int lists = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir / "lists")) lists += file.path().extension() == ".bdb";
    EXPECT_EQ(lists, 1);
  }

  // An edit that did change the list, or the cart, says nothing of the kind.
  for (const Case& c : std::vector<Case>{{kEditRemove, {40}, {}, ""}, {kEditMark, {}, {40}, ""}}) {
    SCOPED_TRACE("ED " + std::to_string(c.code) + " with a mark");
    edit(c.code, list, c.positive, c.negative);
    EXPECT_EQ(count(shown, "fontNOK"), 0) << shown;
  }
}

// An edit whose result is the list as it was (to the item, order and
// score) stores no copy of it under a new number: the session keeps its
// list, and the page says why once.
TEST_F(ListEditing, AnEditThatLeavesTheListAsItWasStoresNoCopy) {
  // Shots 0 and 1 of a.mpg, then two stills, which have no neighbours.
  SegmentTable shots(4);
  for (int i = 0; i < 4; ++i) {
    shots.tupleAt(i)->id = i;
    shots.tupleAt(i)->setPath(i < 2 ? "a.mpg" : "");
  }
  ASSERT_GT(shots.saveBinary((dir / "db/shots.bdb").c_str(), "wb", 0), 0);
  const std::string removed = "None of the items marked positive is in the list, so the list is unchanged.";
  const std::string added = "The expansion added no item, so the list is unchanged.";
  const std::string same = "The edit made no change, so the list is unchanged.";
  const Entries stills = {{2, 0.1f}, {3, 0.2f}};
  struct Case {
    int code;
    Entries list;
    std::vector<int> positive;
    std::string said;
  };
  const Case cases[] = {
      {kEditRemove, stills, {1}, removed},
      {kEditExpandNeighbours, stills, {}, added},
      {kEditExpandSelectedNeighbours, stills, {2}, added},
      // The catalog knows no near-duplicates.
      {kEditExpandNearDupes, stills, {}, added},
      {kEditExpandNearDupes, {{3, 0.0f}, {2, 0.0f}}, {}, added},  // only sorted again
      {kEditExpandSelectedDupes, stills, {2}, added},
      {kEditNot, {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 0.4f}}, {}, same},  // every shot is in it
      {kEditInvert, {{2, 0.5f}}, {}, same},
      {kEditRangeNormalize, {{2, 0.4f}, {3, 0.4f}}, {}, same},
      {kEditStudentize, {{2, 0.4f}, {3, 0.4f}}, {}, same},
      {kEditRankNormalize, {{2, 0.3f}}, {}, same},
      {kEditRandomize, {{2, 0.3f}}, {}, same},
      {kEditRerank, {{2, 0.0f}, {3, 0.4f}}, {2}, same},
      {kEditMoveToEnd, {{2, 0.1f}, {3, 1.0f}}, {3}, same},
      {kEditRetain, stills, {2, 3}, same},
      {kEditChop, stills, {3}, "The list ends at the last item marked positive, so the list is unchanged."},
      {kEditSend, stills, {}, same},
  };
  requestParams.S = 0;
  requestParams.H = 12;
  neutralExamples = IdTable();
  for (const Case& c : cases) {
    SCOPED_TRACE("ED " + std::to_string(c.code));
    EXPECT_EQ(edit(c.code, c.list, c.positive), c.list);
    EXPECT_EQ(requestParams.LIST, 7);
    EXPECT_EQ(count(shown, "<p class=\"fontNOK\">" + c.said + "</p>"), 1) << shown;
    EXPECT_EQ(count(shown, "fontNOK"), 1) << shown;
    int lists = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir / "lists")) lists += file.path().extension() == ".bdb";
    EXPECT_EQ(lists, 1);
  }

  // The marking buttons store no copy either; their page shows the marks.
  // Pressed again, or on a page whose items all hold a mark, they change
  // nothing and say so.
  Cart.clear();
  edit(kEditAllPositive, stills);
  EXPECT_EQ(requestParams.LIST, 7);
  EXPECT_EQ(count(shown, "fontNOK"), 0) << shown;
  EXPECT_EQ(Cart, (std::map<int, float>{{2, 0.0f}, {3, 0.0f}}));
  const struct {
    int code;
    std::map<int, float> cart;
    bool unchanged;
  } again[] = {
      {kEditAllPositive, {{2, 0.0f}, {3, 0.0f}}, true},
      {kEditAllIgnore, {{2, 0.5f}, {3, 0.5f}}, false},
      {kEditAllIgnore, {{2, 0.5f}, {3, 0.5f}}, true},
  };
  for (const auto& press : again) {
    SCOPED_TRACE("ED " + std::to_string(press.code));
    edit(press.code, stills);
    EXPECT_EQ(requestParams.LIST, 7);
    EXPECT_EQ(count(shown, "<p class=\"fontNOK\">Every item of the page holds its mark already, so nothing "
                           "changed.</p>"),
              press.unchanged ? 1 : 0)
        << shown;
    EXPECT_EQ(Cart, press.cart);
  }

  // A removal of an item the list holds makes a new list.
  EXPECT_EQ(edit(kEditRemove, stills, {3}), (Entries{{2, 0.1f}}));
  EXPECT_NE(requestParams.LIST, 7);
  EXPECT_EQ(count(shown, "fontNOK"), 0) << shown;
}

// An edit with no list to work on (none yet, its file gone, or a list of
// another catalog view) changes nothing, marks nothing and says why.
TEST_F(ListEditing, AnEditWithoutAListSaysThereIsNone) {
  const std::string none = "<p class=\"fontNOK\">There is no list to edit.</p>";
  const int codes[] = {kEditNot,         kEditInvert,       kEditRangeNormalize, kEditStudentize,
                       kEditRankNormalize, kEditRandomize,  kEditExpandNeighbours, kEditExpandNearDupes,
                       kEditRerank,      kEditMoveToEnd,    kEditRetain,         kEditRemove,
                       kEditChop,        kEditAllPositive,  kEditAllNegative,    kEditAllIgnore,
                       kEditExpandSelectedNeighbours, kEditExpandSelectedDupes, kEditSend};
  struct Case {
    int list;
    int r;
    std::string said;
  };
  const Case cases[] = {
      {0, 0, none},
      {12, 0, none},  // names no file
      {7, 1, "<p class=\"fontNOK\">The list cannot be edited from this view, so the list is unchanged.</p>"},
  };
  ASSERT_GT(makeList({{5, 0.1f}}).saveBinary((dir / "lists/7.bdb").c_str(), "wb", 0), 0);
  for (const Case& c : cases) {
    for (const int code : codes) {
      SCOPED_TRACE("LIST " + std::to_string(c.list) + " R " + std::to_string(c.r) + " ED " + std::to_string(code));
      Cart.clear();
      requestParams.LIST = c.list;
      requestParams.R = c.r;
      requestParams.ED = code;
      positiveExamples = idsOf({5});
      shown = page([&] { editResultList(catalogT, env, std::cout); });
      EXPECT_EQ(requestParams.LIST, c.list);
      EXPECT_EQ(count(shown, c.said), 1) << shown;
      EXPECT_EQ(count(shown, "fontNOK"), 1) << shown;
      EXPECT_TRUE(Cart.empty());
      int lists = 0;
      for (const auto& file : std::filesystem::directory_iterator(dir / "lists")) {
        lists += file.path().extension() == ".bdb";
      }
      EXPECT_EQ(lists, 1);
    }
  }
  requestParams.R = 0;
}

// An edit that sorts keeps items of equal score in the order the list had
// them: repeated, it gives the same order, and one that gives the list as
// it was stores no copy of it. 150 items, past the few that any sort keeps
// in order by chance.
TEST_F(ListEditing, ScoreEditsKeepTheOrderOfEqualScores) {
  constexpr int kItems = 150;
  Entries equal;
  Entries twoScores;
  for (int i = 0; i < kItems; ++i) {
    const int id = (i * 37) % kItems;  // no order of ids
    // Scores whose inversions are exact.
    equal.emplace_back(id, 0.25f);
    twoScores.emplace_back(id, i % 3 == 0 ? 0.25f : 0.75f);
  }
  auto withScores = [](const Entries& list, float low, float high) {
    Entries out;
    for (const float score : {low, high}) {
      for (const auto& entry : list) {
        if ((entry.second < 0.5f) == (score == low)) out.emplace_back(entry.first, score);
      }
    }
    return out;
  };
  const std::string same = "<p class=\"fontNOK\">The edit made no change, so the list is unchanged.</p>";
  requestParams.S = 0;
  requestParams.H = 50;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Inverted: every score 0.75, in the list's order; inverted again, the
    // list as it was.
    const std::optional<Entries> inverted = edit(kEditInvert, equal);
    ASSERT_TRUE(inverted.has_value());
    ASSERT_EQ(inverted->size(), equal.size());
    for (size_t i = 0; i < equal.size(); ++i) {
      EXPECT_EQ((*inverted)[i].first, equal[i].first) << i;
      EXPECT_EQ((*inverted)[i].second, 0.75f) << i;
    }
    EXPECT_NE(requestParams.LIST, 7);
    EXPECT_EQ(edit(kEditInvert, *inverted), equal);
    // Normalised or studentised, equal scores stay as they are: no copy.
    for (const int code : {kEditRangeNormalize, kEditStudentize}) {
      EXPECT_EQ(edit(code, equal), equal) << code;
      EXPECT_EQ(requestParams.LIST, 7) << code;
      EXPECT_EQ(count(shown, same), 1) << code;
    }
    // Two scores: sorted, each score's items in the list's order, however
    // often the edit is repeated on its own result.
    const std::optional<Entries> normalized = edit(kEditRangeNormalize, twoScores);
    ASSERT_TRUE(normalized.has_value());
    EXPECT_EQ(*normalized, withScores(twoScores, 0.0f, 1.0f));
    EXPECT_EQ(edit(kEditRangeNormalize, *normalized), *normalized);
    EXPECT_EQ(requestParams.LIST, 7);
    const std::optional<Entries> studentized = edit(kEditStudentize, twoScores);
    ASSERT_TRUE(studentized.has_value());
    EXPECT_EQ(*studentized, withScores(twoScores, 0.0f, 1.0f));
    const std::optional<Entries> invertedTwo = edit(kEditInvert, *normalized);
    ASSERT_TRUE(invertedTwo.has_value());
    Entries expected;
    for (const auto& entry : *normalized) {
      if (entry.second == 1.0f) expected.emplace_back(entry.first, 0.0f);
    }
    for (const auto& entry : *normalized) {
      if (entry.second == 0.0f) expected.emplace_back(entry.first, 1.0f);
    }
    EXPECT_EQ(*invertedTwo, expected);
  }
}

// An edit that left the list as it was but recorded the page's marks in the
// cart says both; one that recorded nothing new says only the first.
TEST_F(ListEditing, AnUnchangedListWhoseMarksWentToTheCartSaysSo) {
  const std::string recorded = "<p class=\"fontOK\">The marks were recorded in the cart.</p>";
  const Entries list = {{2, 0.0f}, {3, 0.4f}};
  neutralExamples = IdTable();
  struct Case {
    int code;
    std::vector<int> positive;
    std::vector<int> negative;
    std::string said;
    std::map<int, float> cart;
  };
  const Case cases[] = {
      {kEditRemove, {99}, {}, "None of the items marked positive is in the list, so the list is unchanged.",
       {{99, 1.0f}}},
      {kEditRerank, {2}, {}, "The edit made no change, so the list is unchanged.", {{2, 0.0f}}},
      {kEditRerank, {}, {88}, "The edit made no change, so the list is unchanged.", {{88, 1.0f}}},
      {kEditMoveToEnd, {3}, {}, "The edit made no change, so the list is unchanged.", {{3, 1.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ED " + std::to_string(c.code));
    const Entries input = c.code == kEditMoveToEnd ? Entries{{2, 0.0f}, {3, 1.0f}} : list;
    const Entries withNegatives = c.negative.empty() ? input : Entries{{2, 0.0f}, {3, 0.4f}, {88, 1.0f}};
    for (const bool again : {false, true}) {
      if (!again) Cart.clear();
      EXPECT_EQ(edit(c.code, withNegatives, c.positive, c.negative), withNegatives);
      EXPECT_EQ(requestParams.LIST, 7);
      EXPECT_EQ(count(shown, "<p class=\"fontNOK\">" + c.said + "</p>"), 1) << shown;
      EXPECT_EQ(count(shown, recorded), again ? 0 : 1) << shown;
      EXPECT_EQ(Cart, c.cart);
    }
  }
}

TEST_F(ListEditing, FormsAndTablesOnlySwitchThePage) {
  requestParams.ED = kEditSaveForm;
  edit(kEditSaveForm, {{1, 0.1f}});
  EXPECT_EQ(requestParams.SEL, 4);
  EXPECT_EQ(requestParams.LIST, 7);
  edit(kEditRecallSaved, {{1, 0.1f}});
  EXPECT_NE(shown.find("<th colspan=\"3\">Operation</th><th>Name</th>"), std::string::npos) << shown;
  EXPECT_EQ(requestParams.LM, 2);
  EXPECT_EQ(requestParams.LIST, 7);

  // With R not T nothing is edited and no number drawn.
  requestParams.R = 1;
  edit(kEditInvert, {{1, 0.1f}});
  EXPECT_EQ(requestParams.LIST, 7);
  requestParams.R = 0;
}

TEST_F(ListEditing, NeighbourExpansionOfMarkedShots) {
  writeShots(dir / "db/shots.bdb");
  // 11 of d.mpg (10-12) spreads 0.3 to both neighbours, ahead of 4 (0.5).
  EXPECT_EQ(edit(kEditExpandSelectedNeighbours, {{4, 0.5f}, {11, 0.3f}}, {11}),
            (Entries{{10, 0.3f}, {11, 0.3f}, {12, 0.3f}, {4, 0.5f}}));
  // Shot 0 is a neighbour like any other; 5 is of another video than 4.
  EXPECT_EQ(edit(kEditExpandSelectedNeighbours, {{1, 0.2f}, {4, 0.4f}}, {1, 4}),
            (Entries{{0, 0.2f}, {1, 0.2f}, {3, 0.4f}, {4, 0.4f}}));
  // A mark on an id that is no shot is dropped; an item of distance 1.0 is
  // taken like any other; the first to reach a shot wins.
  EXPECT_EQ(edit(kEditExpandSelectedNeighbours, {{7, 0.1f}, {500, 0.2f}, {17, 1.0f}, {8, 0.6f}}, {7, 500}),
            (Entries{{6, 0.1f}, {7, 0.1f}, {8, 0.1f}, {17, 1.0f}}));
}

// Two stills, then two videos, then two stills: the stills' rows name no
// video, so a marked still brings no other still along.
TEST_F(ListEditing, MarkedStillPicturesBringNoNeighbours) {
  const char* videos[] = {"", "", "a.mpg", "a.mpg", "b.mpg", "b.mpg", "", ""};
  SegmentTable shots(8);
  for (int i = 0; i < 8; ++i) {
    shots.tupleAt(i)->id = i;
    shots.tupleAt(i)->setPath(videos[i]);
  }
  ASSERT_GT(shots.saveBinary((dir / "db/shots.bdb").c_str(), "wb", 0), 0);
  EXPECT_EQ(edit(kEditExpandSelectedNeighbours, {{1, 0.2f}, {6, 0.3f}}, {1, 6}), (Entries{{1, 0.2f}, {6, 0.3f}}));
  EXPECT_EQ(edit(kEditExpandSelectedNeighbours, {{1, 0.2f}, {3, 0.3f}}, {1, 3}),
            (Entries{{1, 0.2f}, {2, 0.3f}, {3, 0.3f}}));
  // Code 7 spreads every item of the list: the stills stay alone.
  const std::optional<Entries> spread = edit(kEditExpandNeighbours, {{0, 0.1f}, {7, 0.2f}, {4, 0.3f}});
  ASSERT_TRUE(spread.has_value());
  EXPECT_EQ(*spread, (Entries{{0, 0.1f}, {7, 0.2f}, {4, 0.3f}, {5, 0.3f}}));
}

TEST_F(ListEditing, MarksOfThePageGoToTheCart) {
  Cart.clear();
  requestParams.S = 0;
  requestParams.H = 3;
  const auto written = edit(kEditAllNegative, {{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}}, {2});
  EXPECT_EQ(written, (Entries{{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}}));
  EXPECT_EQ(Cart, (std::map<int, float>{{1, 1.0f}, {2, 0.0f}, {3, 1.0f}}));
  EXPECT_EQ(negativeExamples.length(), 2);
}

}  // namespace
}  // namespace orlix
