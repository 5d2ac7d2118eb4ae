// ColorQuantization: what construction keeps of the asked type, levels and
// flags, the colour and channel counts that descriptors size themselves by,
// and the warning printed when joint colours need more than a byte.
#include "image/color_quantization.h"

#include <gtest/gtest.h>

#include <string>

namespace orlix {
namespace {

// Builds ColorQuantization records from six asked values and compares the stored type, flags and
// levels, the two counts and the text on stderr with a table. Further tests cover the default
// record and records whose public fields are set by hand, where binCount has to work from the
// current fields and hold its result within int. This text is shared by the rows that expect 36 x
// 8 = 288 colours.
const char kWarning288[] =
    "WARNING: More than 256 colors specified (288)!\n"
    "Will use a FloatGrayImage to encode quantized colors into a single channel...\n";

// The rows are filled by position, so the order of the fields here must match the braces in the
// table.
struct Case {
  const char* label;
  int asked[6];  // type, levels0, levels1, levels2, stretchFirst, separateChannels
  int type, stretchFirst, separateChannels;
  int levels[3];
  int binCount, channelCount;
  std::string warning;
};

// Joint hsv counts follow levels[2] x (levels[1] x levels[0] + 1) + 1, so 18, 3, 3 gives 3 x 55 +
// 1 = 166. When that passes 256 the plain product is reported: 16 x 16 gives 258 by the formula,
// hence 256. Separate channels add up instead, 36 + 7 + 1 = 44, and 768 separate bins bring no
// warning.
TEST(ColorQuantization, ConstructionKeepsWhatEachTypeUses) {
  const Case cases[] = {
      {"hsv joint within a byte: 1 x (7 x 36 + 1) + 1",
       {9, 36, 7, 1, 0, 0}, 9, 0, 0, {36, 7, 1}, 254, 1, ""},
      {"hsv joint past a byte gives the plain product and warns",
       {9, 36, 8, 1, 0, 0}, 9, 0, 0, {36, 8, 1}, 288, 1, kWarning288},
      {"hsv index of 258 colours whose product is 256: no warning",
       {9, 16, 16, 1, 0, 0}, 9, 0, 0, {16, 16, 1}, 256, 1, ""},
      {"hsv separate channels: the sum", {9, 36, 7, 1, 0, 1}, 9, 0, 1, {36, 7, 1}, 44, 3, ""},
      {"fixed hsv ignores levels and separate channels",
       {10, 5, 6, 7, 1, 1}, 10, 1, 0, {18, 3, 3}, 166, 1, ""},
      {"two levels keep even negative levels", {1, -2, 0, 0, 1, 1}, 1, 1, 1, {-2, 0, 0}, 2, 1, ""},
      {"flags are stored as 0 or 1", {1, 100, 3, -4, 7, -3}, 1, 1, 1, {100, 3, -4}, 2, 1, ""},
      {"grey levels", {2, 16, 0, 0, 0, 1}, 2, 0, 1, {16, 256, 256}, 16, 1, ""},
      {"grey levels not positive become 256",
       {2, 0, 5, 5, 0, 0}, 2, 0, 0, {256, 256, 256}, 256, 1, ""},
      {"lab separate, levels not positive become 256",
       {13, 0, -5, 256, 0, 1}, 13, 0, 1, {256, 256, 256}, 768, 3, ""},
      {"rgb joint 4 x 4 x 4", {3, 4, 4, 4, 1, 0}, 3, 1, 0, {4, 4, 4}, 64, 1, ""},
      {"rgb joint 256 x 4 x 4 warns",
       {3, 0, 4, 4, 0, 0}, 3, 0, 0, {256, 4, 4}, 4096, 1,
       "WARNING: More than 256 colors specified (4096)!\n"
       "Will use a FloatGrayImage to encode quantized colors into a single channel...\n"},
      {"chromaticity separate", {4, 256, 256, 256, 0, 1}, 4, 0, 1, {256, 256, 256}, 768, 3, ""},
      {"a product past 32 bits is held at INT_MAX",
       {5, 2000000000, 2000000000, 2, 0, 0}, 5, 0, 0, {2000000000, 2000000000, 2}, 2147483647, 1,
       "WARNING: More than 256 colors specified (2147483647)!\n"
       "Will use a FloatGrayImage to encode quantized colors into a single channel...\n"},
      {"type 0 is no quantisation", {0, 4, 4, 4, 1, 1}, 0, 0, 0, {256, 256, 256}, 0, 0, ""},
      {"type 16 is out of range", {16, 4, 4, 4, 1, 1}, 0, 0, 0, {256, 256, 256}, 0, 0, ""},
      {"a negative type is out of range", {-3, 4, 4, 4, 1, 1}, 0, 0, 0, {256, 256, 256}, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The constructor prints the warning, so capture has to start before q is built and end before
    // the next row starts its own.
    testing::internal::CaptureStderr();
    const ColorQuantization q(c.asked[0], c.asked[1], c.asked[2], c.asked[3], c.asked[4],
                              c.asked[5]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    EXPECT_EQ(q.type, c.type);
    EXPECT_EQ(q.stretchFirst, c.stretchFirst);
    EXPECT_EQ(q.separateChannels, c.separateChannels);
    EXPECT_EQ(q.levels[0], c.levels[0]);
    EXPECT_EQ(q.levels[1], c.levels[1]);
    EXPECT_EQ(q.levels[2], c.levels[2]);
    EXPECT_EQ(q.binCount(), c.binCount);
    EXPECT_EQ(q.channelCount(), c.channelCount);
  }
}

TEST(ColorQuantization, DefaultIsNoQuantisation) {
  const ColorQuantization q;
  EXPECT_EQ(q.type, 0);
  EXPECT_EQ(q.binCount(), 0);
  EXPECT_EQ(q.channelCount(), 0);
}

// The constructor's checks do not apply to fields changed later, so binCount itself must cope with
// any size or sign.
TEST(ColorQuantization, CountsOfHandBuiltRecordsNeverWrap) {
  // Fields are public, so counts the constructor would refuse can still
  // arrive; the products stay defined and saturate.
  ColorQuantization q;
  q.type = 9;
  // The product of three such levels is about 8 x 10^27, past even 64 bits, so a wider integer
  // alone would not be enough.
  q.levels[0] = q.levels[1] = q.levels[2] = 2000000000;
  EXPECT_EQ(q.binCount(), 2147483647);
  q.type = 7;
  q.levels[1] = -2000000000;
  // One negative level makes the product negative, and it stops at the lowest int. That is written
  // as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(q.binCount(), -2147483647 - 1);
  q.separateChannels = 1;
  // With separate channels the levels are added: 2000000000 - 2000000000 + 2000000000, which fits
  // and is not clamped.
  EXPECT_EQ(q.binCount(), 2000000000);
  EXPECT_EQ(q.channelCount(), 3);
}

}  // namespace
}  // namespace orlix
