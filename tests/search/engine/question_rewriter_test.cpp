#include "search/engine/question_rewriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "search/engine/label_search.h"
#include "support/test_support.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

class QuestionRewriter : public ::testing::Test {
 protected:
  void SetUp() override {
    root = folder.path() + "/";
    LabelTable index(7);
    index.setEntry(0, 0, "Classifiers@dog", 4.0f);
    index.setEntry(1, 1, "camera@Orlix Cam 5", 2.0f);
    index.setEntry(2, 2, "Classifiers@in", 1.0f);
    index.setEntry(3, 3, "Clusters@CHG_0001", 1.0f);
    index.setEntry(4, 4, "Tags@-winter", 1.0f);
    index.setEntry(5, 5, "Tags@keep", 1.0f);  // a stop word
    index.setEntry(6, 6, "Folders@welcome", 1.0f);  // a stop word too
    std::filesystem::create_directories(root + "db/labels");
    ASSERT_EQ(index.saveText((root + "db/labels/labellist.tdb").c_str()), 1);
    // The lexicon knows "beach" (stemmed "beach").
    const std::string lexicon = root + lexiconPath("beach");
    std::filesystem::create_directories(std::filesystem::path(lexicon).parent_path());
    ASSERT_TRUE(test::writeFile(lexicon, ""));
  }
  test::ScratchFolder folder;
  std::string root;
};

TEST_F(QuestionRewriter, KnownLabelsAndLexiconWordsReplaceTheQuestion) {
  struct Case {
    const char* question;
    const char* words;
  };
  for (const Case& c : {Case{"Which pictures show a DOG on the beach?", "dog beach"},
                        // A value of several words is one name, as the
                        // full-text search reads "orlix_cam_5"; so is a
                        // cluster's, and a tag "-winter" excludes nothing.
                        Case{"photos taken with an orlix cam 5 in summer", "orlix_cam_5"},
                        Case{"which are CHG_0001?", "chg_0001"},
                        Case{"pictures in winter", "winter"},
                        Case{"dog, dog and dog!", "dog"},
                        Case{"what is in the garden?", "garden"},
                        Case{"?!", ""},
                        // An excluded word stays excluded, even when a label
                        // or the lexicon knows it.
                        Case{"a dog, not beach?", "dog -beach"},
                        Case{"pictures -dog?", "pictures -dog"},
                        Case{"no dog without beach", "-dog -beach"},
                        // An apostrophe inside a word is read as the
                        // full-text search reads it: "o'neil" is oneil, not
                        // the stop word "o" and "neil"; quotes around a word
                        // only separate it.
                        Case{"o'neil?", "oneil"},
                        Case{"'dog' beach", "dog beach"},
                        // A word typed with punctuation inside stays whole:
                        // a label covers it whole, or it is one name.
                        Case{"IMG_1234.jpg?", "img_1234_jpg"},
                        Case{"which pictures show red_sunset?", "red_sunset"},
                        Case{"dog_beach?", "dog_beach"},
                        Case{"chg_0001_b?", "chg_0001_b"},
                        Case{"an orlix cam_5?", "orlix_cam_5"},
                        Case{"Classifiers@dog?", "dog"},
                        // A tag or a folder counts though it is a stop
                        // word; other labels that are one ("in") do not.
                        Case{"keep dog?", "keep dog"},
                        Case{"zebra welcome?", "welcome"},
                        Case{"Tags@keep?", "keep"}}) {
    EXPECT_EQ(rewriteQuestionText(root, c.question), c.words) << c.question;
  }
}

// A word of the question that no label is stays beside the known ones when
// some item holds it (a word of a longer tag, a file name): leaving it out
// would lose that item. The question's own words that nothing holds go.
TEST_F(QuestionRewriter, WordsSomeItemHoldsStayBesideKnownOnes) {
  LabelTable files(2);
  files.setEntry(0, 0, "/photos/night/owl.jpg", 1.0f);
  files.setEntry(1, 1, "/photos/sea breeze/wave.jpg", 1.0f);
  ASSERT_NE(files.save((root + "db/files_2.bdb").c_str(), 1), 0);
  struct Case {
    const char* question;
    const char* words;
  };
  for (const Case& c : {Case{"dog breeze?", "dog breeze"},
                        Case{"which pictures show an OWL and a dog?", "owl dog"},
                        Case{"dog photos?", "dog photos"},
                        Case{"where is the sea?", "sea"},
                        Case{"dog at sea -breeze?", "dog sea -breeze"},
                        Case{"Classifiers@dog wave?", "dog wave"}}) {
    EXPECT_EQ(rewriteQuestionText(root, c.question), c.words) << c.question;
  }
}

TEST_F(QuestionRewriter, TheCommandWritesOneLineAndReportsAnUnwritableFile) {
  std::ostringstream err;
  const std::string out = root + "q.qry";
  EXPECT_EQ(runQuestionRewriter(root, "a dog?", out, err), 0);
  EXPECT_EQ(test::readFile(out), "dog\n");
  EXPECT_EQ(runQuestionRewriter(root, "a dog?", root + "no/such/folder/q.qry", err), 1);
  EXPECT_NE(err.str().find("Cannot write"), std::string::npos);
}

}  // namespace
}  // namespace orlix
