/*
 * Runs searchRelated on small label files and checks which label lists it joins, what it leaves in
 * the request and what the page says. An item's label file holds its labels with weights; a label
 * that passes the kind and weight tests brings in the items of its own list. The request, the
 * examples and the cart are shared state, so each check on them comes after the page call.
 */
#include "search/engine/related_items.h"

#include <gtest/gtest.h>

#include <string>

#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "search_fixture.h"

namespace orlix {
namespace {

class RelatedItems : public test::SearchFixture {
 protected:
  // Item 57 stands in all four lists, while 3, 4, 5, 9 and 11 stand in one each, so the ids of a
  // result tell which lists were joined.
  void SetUp() override {
    SearchFixture::SetUp();
    ASSERT_TRUE(test::writeFile("db/Compiled_Classifiers.txt", "1 0 Classifiers Concepts\n"));
    ASSERT_TRUE(test::writeFile("db/Compiled_Metadata.txt", "1 0 camera Camera Model\n"));
    writeList("Classifiers@outdoor", {{57, 0.9f}, {3, 0.8f}, {4, 0.7f}});
    writeList("Classifiers@people", {{57, 0.4f}, {5, 0.9f}});
    writeList("camera@Orlix", {{57, 1.0f}, {9, 1.0f}});
    writeList("Tags@holiday", {{57, 1.0f}, {11, 1.0f}});
  }
};

TEST_F(RelatedItems, SearchesTheItemsClassifierAndTagLabelsAboveOneHalf) {
  // Item 57 lives in the hundreds folder 0.
  writeLabels("db/index/0/57.tdb", {{57, "Classifiers@outdoor", 0.9f},
                                    {57, "Classifiers@people", 0.5f},
                                    {57, "camera@Orlix", 1.0f},
                                    {57, "Tags@holiday", 0.6f}});
  requestParams.ID = 57;
  const std::string html = page([&] { searchRelated(env, catalogT); });
  // The camera facet is metadata, and people weighs exactly 0.5.
  EXPECT_EQ(idsOf(storedList()), (std::set<int>{57, 3, 4, 11}));
  EXPECT_EQ(requestParams.TEXT, " Classifiers@outdoor Tags@holiday");
  EXPECT_NE(html.find("Reading db/index/0/57.tdb (length=4)"), std::string::npos);
  EXPECT_EQ(positiveExamples.length(), 1);
  EXPECT_EQ(Cart.at(57), 0.0f);
}

TEST_F(RelatedItems, TheQueryTextIsCutTo199CharactersButTheHistoryLinkKeepsItWhole) {
  std::vector<std::tuple<int, std::string, float>> rows;
  std::string whole;
  // The weights fall from 0.9 to 0.79, so all twelve labels pass one half. Each adds 41 or 42
  // characters, 494 in all, and the cut at 199 falls inside the fifth label.
  for (int i = 0; i < 12; ++i) {
    const std::string label = "Classifiers@a_rather_long_concept_name_" + std::to_string(i);
    writeList(label, {{99, 0.9f}, {i, 0.8f}});
    rows.emplace_back(100, label, 0.9f - i * 0.01f);
    whole += " " + label;
  }
  writeLabels("db/index/100/100.tdb", rows);
  requestParams.ID = 100;
  const std::string html = page([&] { searchRelated(env, catalogT); });
  EXPECT_EQ(requestParams.TEXT, whole.substr(0, 199));
  // Item 99 is common to the lists and 0 to 11 come from one each, which makes 13: labels beyond
  // the cut text are searched too.
  EXPECT_EQ(storedList().length(), 13);
  EXPECT_NE(html.find(urlArgumentEscape(whole)), std::string::npos);
}

// An item without an index file: one sentence, and nothing of it is marked
// or put in the cart.
TEST_F(RelatedItems, AnItemWithoutLabelsIsNamedInOneSentence) {
  Cart.clear();
  writeLabels("db/index/0/57.tdb", {{57, "Classifiers@outdoor", 0.9f}});
  // Items 58 and 0 belong to the folder made above, the other two to folders this test does not
  // make; the sentence is the same.
  for (const int id : {58, 999999, 0, 100}) {
    requestParams.ID = id;
    const std::string html = page([&] { searchRelated(env, catalogT); });
    EXPECT_NE(html.find("<p class=\"fontNOK\">No labels of item " + std::to_string(id) +
                        " were found, so no related items can be shown.</p>"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("No matches!"), std::string::npos);
  }
  EXPECT_TRUE(Cart.empty());
  EXPECT_EQ(positiveExamples.length(), 0);
}

TEST_F(RelatedItems, NothingIsWrittenForAnotherCatalogOrAnItemWithoutLabels) {
  writeLabels("db/index/0/57.tdb", {{57, "Classifiers@outdoor", 0.9f}});
  requestParams.ID = 57;
  requestParams.T = 1;
  EXPECT_EQ(page([&] { searchRelated(env, catalogT); }), "");
  // Labels of no searched kind: the empty-result page.
  writeLabels("db/index/0/57.tdb", {{57, "camera@Orlix", 0.9f}});
  requestParams.T = 0;
  EXPECT_NE(page([&] { searchRelated(env, catalogT); }).find("No matches!"), std::string::npos);
}

}  // namespace
}  // namespace orlix
