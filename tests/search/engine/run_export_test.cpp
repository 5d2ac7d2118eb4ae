/*
 * Checks the text exported from a stored result list, both through the page and by calling
 * searchRunText directly. The fixture stores a shot table and points the request at list 7, and
 * each test writes that list before exporting it. An id counts only if the shot table has it, and
 * the export ends at 100 shots.
 */
#include "search/engine/run_export.h"

#include <gtest/gtest.h>

#include <string>

#include "page_catalog.h"
#include "support/dist_list.h"
#include "tables/label_table.h"
#include "tables/segment_table.h"

namespace orlix {
namespace {

// Writes shots with ids 0 to n - 1. It returns void because a fatal ASSERT needs that, and such a
// failure leaves only this helper.
void writeShots(const std::string& path, int n) {
  SegmentTable shots(n);
  for (int i = 0; i < n; ++i) {
    shots.tupleAt(i)->id = i;
    shots.tupleAt(i)->setPath("video.mpg");
  }
  ASSERT_GT(shots.saveBinary(path.c_str(), "wb", 0), 0);
}

class RunExport : public test::PageCatalog {
 protected:
  void SetUp() override {
    PageCatalog::SetUp();
    writeShots(dir / "db/shots.bdb", 300);
    requestParams.LIST = 7;
  }
  void writeList(const test::DistEntries& entries) {
    ASSERT_GT(test::makeList(entries).saveBinary((dir / "lists/7.bdb").c_str(), "wb", 0), 0);
  }
  // Returns the page from the start of the run table onwards, or an empty string if there is none,
  // so messages have to be looked for in the full page.
  std::string body() {
    const std::string shown = page([&] { exportSearchRun(catalogT, env, std::cout); });
    const size_t start = shown.find("<table><td");
    return start == std::string::npos ? std::string() : shown.substr(start);
  }
};

// Ids 4, 900000 (no shot), 6, then 7 to 256: the first 100 shots are
// exported, and the list is read no further than the 100th.
TEST_F(RunExport, TheRunTextMatchesItsGoldenFileAndStopsAtOneHundredItems) {
  test::DistEntries entries{{4, 0.0f}, {900000, 0.1f}, {6, 0.2f}};
  for (int id = 7; id <= 256; ++id) entries.emplace_back(id, 0.5f);
  writeList(entries);
  requestParams.QRYNUM = 7;
  EXPECT_EQ(body(), test::readFile(std::string(ORLIX_TEST_DATA_DIR) + "/search_run_007.golden"));

  int read = 0;
  searchRunText(dir / "lists/7.bdb", dir / "db/shots.bdb", 7, &read);
  // The unknown id 900000 is read but not exported: 100 shots (4, 6 and 7 to 104) plus that one
  // make 101.
  EXPECT_EQ(read, 101);
}

TEST_F(RunExport, TopicNumbersArePaddedToThreeDigits) {
  // Longer numbers are kept whole, and a negative one becomes 000.
  const std::pair<int, const char*> cases[] = {{7, "007"}, {125, "125"}, {1234, "1234"}, {-3, "000"}, {0, "000"}};
  for (const auto& [number, topic] : cases) {
    const std::string run = searchRunText(dir / "lists/none.bdb", dir / "db/shots.bdb", number);
    EXPECT_TRUE(run.empty());
    writeList({{2, 0.0f}});
    const std::string text = searchRunText(dir / "lists/7.bdb", dir / "db/shots.bdb", number);
    EXPECT_NE(text.find(std::string("tNum=\"") + topic + "\"&gt<br>"), std::string::npos) << text;
  }
}

// A list of no shot, and no list, export nothing and the page says why.
TEST_F(RunExport, NoShotsNoListOrAnotherTableClassGiveNoRunText) {
  // Neither id is among the stored shots 0 to 299.
  writeList({{900000, 0.0f}, {-1, 0.5f}});
  EXPECT_EQ(body(), "");
  EXPECT_NE(page([&] { exportSearchRun(catalogT, env, std::cout); })
                .find("<p class=\"fontNOK\">The list holds no shot of the catalog, so there is nothing to export.</p>"),
            std::string::npos);
  std::filesystem::remove(dir / "lists/7.bdb");
  EXPECT_EQ(body(), "");
  EXPECT_NE(page([&] { exportSearchRun(catalogT, env, std::cout); })
                .find("<p class=\"fontNOK\">There is no list to export.</p>"),
            std::string::npos);
  // A label list is read as its own class: its ids still name the shots.
  LabelTable labels;
  labels.catTuple(LabelTuple(12, "a@b", 0.5f));
  ASSERT_GT(labels.saveBinary((dir / "lists/7.bdb").c_str(), "wb", 0), 0);
  EXPECT_NE(body().find("shotId=\"12\""), std::string::npos);
}

}  // namespace
}  // namespace orlix
