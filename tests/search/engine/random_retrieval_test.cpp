#include "search/engine/random_retrieval.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "search/engine/page_catalog.h"
#include "search/front/folder_budget.h"
#include "search/front/result_lists.h"

namespace orlix {
namespace {

using test::writeIconTable;

TEST(RandomSample, SizeIsTwelvePagesCappedAtTheCatalog) {
  const struct {
    int count, h;
    int64_t n;
    int u;
    int64_t size;
    bool shuffleAll;
  } cases[] = {
      {-1, 50, 1000, 0, 600, false},
      {-1, 50, 400, 0, 400, true},
      {20, 50, 5000, 0, 20, false},
      // U = 1 with a sample below the catalog: the catalog's size, drawn with repetition.
      {20, 50, 5000, 1, 5000, false},
      // U = 1 with a sample at least the catalog: every item once.
      {-1, 50, 400, 1, 400, true},
      {-1, 50, 600, 1, 600, true},
      {-1, 50, 601, 1, 601, false},
      {-1, INT_MAX, 10, 0, 10, true},
      {-1, INT_MAX, 1000000, 0, 1000000, true},
      {-1, 0, 100, 0, 0, false},
      {-5, 50, 100, 0, 0, false},
  };
  for (const auto& c : cases) {
    const SamplePlan plan = planSample(c.count, c.h, c.n, c.u);
    EXPECT_EQ(plan.size, c.size) << c.count << " " << c.h << " " << c.n << " " << c.u;
    EXPECT_EQ(plan.shuffleAll, c.shuffleAll) << c.count << " " << c.h << " " << c.n << " " << c.u;
  }
}

TEST(RandomSample, ShuffleHoldsEveryPositionOnceAndDrawsStayInRange) {
  std::mt19937_64 generator(7);
  std::vector<int64_t> all = drawPositions(400, 400, true, generator);
  std::vector<int64_t> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  for (int64_t i = 0; i < 400; ++i) ASSERT_EQ(sorted[static_cast<size_t>(i)], i);
  EXPECT_NE(all, sorted);

  const std::vector<int64_t> drawn = drawPositions(600, 1000000, false, generator);
  ASSERT_EQ(drawn.size(), 600u);
  EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [](int64_t p) { return p >= 0 && p < 1000000; }));
  // Positions above the C library's 32767 are reachable.
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](int64_t p) { return p > 32767; }));
}

class RandomRetrieval : public test::PageCatalog {
 protected:
  void SetUp() override {
    PageCatalog::SetUp();
    withoutSuggestions();
    displaySettings.TAGGING = 0;
  }
  // The stored list of the request's LIST.
  DistTable storedList() {
    DistTable list;
    list.loadBinary(("lists/" + std::to_string(requestParams.LIST) + ".bdb").c_str(), "rb");
    return list;
  }
};

TEST_F(RandomRetrieval, SmallCatalogIsShuffledWholeAndItsFirstPageShown) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 60));
  const std::string html = page([&] { randomRetrieval(catalogT, env, -1); });
  const DistTable list = storedList();
  ASSERT_EQ(list.length(), 60);
  std::set<int> ids;
  for (int i = 0; i < list.length(); ++i) ids.insert(list.idAt(i));
  EXPECT_EQ(ids.size(), 60u);
  EXPECT_EQ(count(html, "<div class=\"resultItem"), 50);
  EXPECT_EQ(env.listNumber, requestParams.LIST);
  EXPECT_GE(requestParams.LIST, 2);
  EXPECT_EQ(requestParams.TERMS, " ");
  EXPECT_GT(requestParams.HIS, 0);
  EXPECT_NE(html.find("Random Retrieval</a>"), std::string::npos);
}

TEST_F(RandomRetrieval, LargeCatalogDrawsTwelvePagesWithRepetition) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 1000));
  page([&] { randomRetrieval(catalogT, env, -1); });
  const DistTable list = storedList();
  ASSERT_EQ(list.length(), 600);
  for (int i = 0; i < list.length(); ++i) {
    ASSERT_GE(list.idAt(i), 0);
    ASSERT_LT(list.idAt(i), 1000);
    ASSERT_EQ(list.distanceAt(i), 0.0f);
  }
  EXPECT_EQ(list.header.secondCount, 1);
}

TEST_F(RandomRetrieval, OtherCodesDrawTwentyAndUOneDrawsTheCatalogSize) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 500));
  page([&] { randomRetrieval(catalogT, env, 20); });
  EXPECT_EQ(storedList().length(), 20);
  requestParams.U = 1;
  PageBuffer::instance()->loadHtmlTemplate("header.html");
  page([&] { randomRetrieval(catalogT, env, 20); });
  EXPECT_EQ(storedList().length(), 500);
}

TEST_F(RandomRetrieval, UOneWithTwelvePagesAboveTheCatalogShufflesEveryItemOnce) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 450));
  requestParams.U = 1;
  page([&] { randomRetrieval(catalogT, env, -1); });
  const DistTable list = storedList();
  ASSERT_EQ(list.length(), 450);
  std::set<int> ids;
  for (int i = 0; i < list.length(); ++i) ids.insert(list.idAt(i));
  EXPECT_EQ(ids.size(), 450u);
}

TEST_F(RandomRetrieval, MissingEmptyOrTruncatedIconTableGivesTheNoMatchPage) {
  for (int step = 0; step < 3; ++step) {
    if (step == 1) {
      ASSERT_TRUE(writeIconTable("db/icon.bdb", 0));
    }
    if (step == 2) {
      // A header that announces records the file does not hold.
      ASSERT_TRUE(writeIconTable("db/icon.bdb", 3));
      std::filesystem::resize_file("db/icon.bdb", 56);
    }
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    const std::string html = page([&] { randomRetrieval(catalogT, env, -1); });
    EXPECT_NE(html.find("<html>"), std::string::npos) << step;
    EXPECT_NE(html.find("No matches!"), std::string::npos) << step;
  }
}

TEST_F(RandomRetrieval, XOneShowsTheCurrentListAgain) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 120));
  test::distList(120).saveBinary("lists/77.bdb", "wb", 0);
  requestParams.LIST = 77;
  requestParams.X = 1;
  requestParams.S = 50;
  const std::string html = page([&] { randomRetrieval(catalogT, env, -1); });
  EXPECT_EQ(requestParams.LIST, 77);
  EXPECT_NE(html.find("id=\"td50\""), std::string::npos);
  EXPECT_NE(html.find("Displaying results 51 through 100 of 120"), std::string::npos);
}

TEST_F(RandomRetrieval, NoListsFolderStillShowsThePage) {
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 10));
  std::filesystem::remove_all("lists");
  const std::string html = page([&] { randomRetrieval(catalogT, env, -1); });
  EXPECT_EQ(count(html, "<div class=\"resultItem"), 10);
}

// A flood of searches, each storing its list and adding a history entry,
// against small budgets of the lists and history folders, checked after
// every request as the search program does: each new list and entry takes
// its room first, so that neither folder ever holds more than its budget;
// the pages past the room say what was not kept (the refused list leaves no
// file), and once a check has trimmed the folder they are kept again.
TEST_F(RandomRetrieval, AFloodKeepsTheListsAndHistoryWithinTheirBudgets) {
  // 600 items: a list of two blocks.
  ASSERT_TRUE(writeIconTable("db/icon.bdb", 1000));
  struct Case {
    const char* folder;
    int64_t FolderBudgets::*budget;
    int64_t blocks;
    const char* unkept;
    int refused = 0;
    int keptAfterRefused = 0;
    int64_t largest = 0;
  };
  Case cases[] = {
      {"lists", &FolderBudgets::listsBytes, 20, kUnstoredListMessage},
      {"history", &FolderBudgets::historyBytes, 12, kUnkeptHistoryMessage},
  };
  FolderBudgets budgets;
  budgets.checkSeconds = 0;
  for (const Case& c : cases) budgets.*c.budget = c.blocks * kRoomUnitBytes;
  const BudgetedFolders folders{"lists/", "history/", "sessions/"};
  // As the disk counts it (du, a peer program): the folder's own blocks
  // with the files it holds.
  const auto folderBytes = [](const char* folder) {
    std::string du;
    EXPECT_EQ(test::runPeer({"du", "-sB1", folder}, &du), 0) << du;
    return static_cast<int64_t>(std::atoll(du.c_str()));
  };
  for (int request = 0; request < 60; ++request) {
    // In the first half all the flood made is too recent to go: it outruns
    // the trims.
    budgets.recentSeconds = request < 30 ? 3600 : 0;
    PageBuffer::instance()->loadHtmlTemplate("header.html");
    requestParams.LIST = 0;
    const std::string html = page([&] { randomRetrieval(catalogT, env, -1); });
    PageBuffer::release();
    const bool listKept = std::filesystem::exists("lists/" + std::to_string(requestParams.LIST) + ".bdb");
    for (Case& c : cases) {
      c.largest = std::max(c.largest, folderBytes(c.folder));
      const bool refused = html.find(c.unkept) != std::string::npos;
      c.refused += refused ? 1 : 0;
      c.keptAfterRefused += c.refused > 0 && !refused ? 1 : 0;
      if (c.budget == &FolderBudgets::listsBytes) {
        EXPECT_EQ(listKept, !refused) << "request " << request;
        // A list not stored leaves no number behind that another visitor's
        // list could later draw: the request, and every link of its page,
        // name no list.
        if (refused) EXPECT_EQ(requestParams.LIST, 0) << "request " << request;
        for (size_t at = html.find("LIST="); at != std::string::npos; at = html.find("LIST=", at + 5)) {
          const int named = std::atoi(html.c_str() + at + 5);
          EXPECT_TRUE(named == 0 || std::filesystem::exists("lists/" + std::to_string(named) + ".bdb"))
              << "request " << request << " names list " << named;
        }
      }
    }
    keepFoldersWithinBudget(folders, budgets);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_LE(c.largest, budgets.*c.budget);
    EXPECT_GT(c.refused, 0);
    EXPECT_GT(c.keptAfterRefused, 0);
  }
}

}  // namespace
}  // namespace orlix
