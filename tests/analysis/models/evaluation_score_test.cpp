/*
 * Sets measures by index and checks them in the binary form, the text form and the two printed
 * forms, then through copying, adding and dividing.
 */
#include "analysis/models/evaluation_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace orlix {
namespace {

TEST(EvaluationScore, BinaryFormRoundTripsBitForBit) {
  EvaluationScore s;
  for (int i = 0; i < EvaluationScore::kMeasureCount; ++i) s[i] = 0.1f * static_cast<float>(i) - 0.7f;
  s[3] = std::nanf("");
  std::FILE* f = std::tmpfile();
  EXPECT_EQ(s.save(f), 1);
  EXPECT_EQ(std::ftell(f), 72);
  std::rewind(f);
  EvaluationScore back;
  EXPECT_EQ(back.get(f), 1);
  // NaN is not equal to itself, so the measures are compared as bytes.
  EXPECT_EQ(std::memcmp(back.measures, s.measures, sizeof s.measures), 0);
  EXPECT_EQ(back.get(f), 0);  // at the end
  std::fclose(f);
  EXPECT_EQ(s.save(nullptr), 0);
  EXPECT_EQ(back.get(nullptr), 0);
}

TEST(EvaluationScore, PrintDetailAndSummary) {
  EvaluationScore s;
  s[EvaluationScore::RANK] = 12;
  s[EvaluationScore::NUM_DETECT] = 3;
  s[EvaluationScore::PRECISION] = 3.0f / 13;
  s[EvaluationScore::AVERAGE_PRECISION] = 0.5f;
  std::ostringstream out;
  s.printDetail(out, " ");
  EXPECT_EQ(out.str(),
            "RANK=12 RETRIEVED_SCORE=0 RELEVANCE_SCORE=0 HIT=0 NUM_DETECT=3 NUM_MISS=0 NUM_FALSE_ALARM=0 "
            "NUM_CORRECT_DISMISSAL=0 PROB_MISS=0 PROB_FALSE_ALARM=0 PROB_CORRECT_DISMISSAL=0 PRECISION=0.23 "
            "RECALL=0 FALLOUT=0 ACCURACY=0 F1=0 AVERAGE_PRECISION=0.5");
  // printDetail leaves the stream at two digits, which turns 3 / 13 into 0.23; print gives three
  // digits, 0.231.
  EXPECT_EQ(out.precision(), 2);
  std::ostringstream summary;
  s.print(summary);
  EXPECT_EQ(summary.str(), "AP=0.5, ACC=0, DETECT=0, MISS=0, FA=0, PREC=0.231, RECL=0, FOUT=0, F1=0 ");
  std::ostringstream big;
  // At two digits a plain float of 999999 would appear as 1e+06, so the rank must be written out
  // in full.
  s[EvaluationScore::RANK] = 999999;
  s.printDetail(big, ";");
  EXPECT_EQ(big.str().rfind("RANK=999999;", 0), 0u);
}

TEST(EvaluationScore, TextFormCopiesAndArithmetic) {
  EvaluationScore s;
  s.setItemCount(3);
  ASSERT_TRUE(s.items());
  EXPECT_EQ(s.items()->length(), 3);
  s[0] = 1;
  s[17] = 4;
  std::stringstream text;
  s.write(text);
  EvaluationScore back;
  back.read(text);
  EXPECT_EQ(back[17], 4);
  EvaluationScore copy(s);
  ASSERT_TRUE(copy.items());
  EXPECT_NE(copy.items(), s.items());
  // 4 + 4 = 8, and divided by 2 it is 4 again; dividing by 0 leaves the measures unchanged.
  copy.add(s);
  copy.divide(2);
  EXPECT_EQ(copy[17], 4);
  copy.divide(0);
  EXPECT_EQ(copy[17], 4);
  // A count of 0 removes the item table, so items() is null and not an empty table.
  s.setItemCount(0);
  EXPECT_EQ(s.items(), nullptr);
  EXPECT_STREQ(evaluationMeasureNames[17], "FALLOUT");
}

}  // namespace
}  // namespace orlix
