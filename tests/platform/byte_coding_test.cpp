/*
 * Values go into raw byte buffers through the encode functions, single bytes are checked to fix
 * the storage order, and decoding must give the value back. The plain integer and float forms put
 * the low byte first, the Big forms the high byte.
 */
#include "platform/byte_coding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orlix {
namespace {

TEST(ByteCoding, Int32IsLittleEndianAndRoundTrips) {
  unsigned char b[4];
  encodeInt32(b, 0x01020304);
  EXPECT_EQ(b[0], 0x04);
  EXPECT_EQ(b[3], 0x01);
  for (int32_t v : {0, 1, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    encodeInt32(b, v);
    EXPECT_EQ(decodeInt32(b), v);
  }
}

TEST(ByteCoding, FloatAndDoubleKeepTheirBits) {
  unsigned char b[8];
  encodeFloat(b, 1.0f);  // IEEE 754: 0x3F800000
  EXPECT_EQ(b[0], 0x00);
  EXPECT_EQ(b[3], 0x3F);
  // NaN is unequal even to itself, so isnan checks it.
  encodeFloat(b, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(decodeFloat(b)));
  encodeDouble(b, 29.97);
  EXPECT_EQ(decodeDouble(b), 29.97);
}

TEST(ByteCoding, TextFieldsAreZeroFilledAndTerminatedOnRead) {
  unsigned char field[8];
  encodeText(field, "abc", sizeof field);
  EXPECT_EQ(0, std::memcmp(field, "abc\0\0\0\0\0", 8));
  // Of eleven characters, seven come back: the eighth byte of out holds the terminator.
  encodeText(field, "abcdefghijk", sizeof field);  // longer than the field
  char out[8];
  decodeText(out, field, sizeof out);
  EXPECT_STREQ(out, "abcdefg");
}

TEST(ByteCoding, BigEndianForms) {
  unsigned char b[4];
  encodeBig32(b, 0x11223344u);
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(decodeBig32(b), 0x11223344u);
  encodeBig16(b, 0xABCD);
  EXPECT_EQ(decodeBig16(b), 0xABCD);
}

}  // namespace
}  // namespace orlix
