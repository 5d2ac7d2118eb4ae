// The AVX2 L*a*b* conversion against the per-pixel one: its powers are
// std::pow's bit for bit for every value a byte colour gives, and its bytes
// are the per-pixel bytes for every one of the 2^24 colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "image/color_image.h"
#include "image/ops/lab_conversion.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {
namespace {

uint32_t bitsOf(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// The bytes toLab stores for one colour, from the per-pixel steps.
void labBytesOf(int r, int g, int b, uint8_t out[3]) {
  float l, a, bStar;
  lab::labPixel(static_cast<float>(r) * lab::kByteToUnit, static_cast<float>(g) * lab::kByteToUnit,
                static_cast<float>(b) * lab::kByteToUnit, l, a, bStar);
  out[0] = pixel::low8(l * 2.55f + 0.0f);
  out[1] = pixel::low8(a * 1.0f + 128.0f);
  out[2] = pixel::low8(bStar * 1.0f + 128.0f);
}

// Every colour, one red value at a time: the three values whose power the
// conversion takes (x / Xn, y / Yn, z / Zn) through labPowersAvx2 against
// std::pow, and the colours' bytes through labBytesAvx2 against the
// per-pixel steps. Values at or below the linear part's bound are powered
// too (the power must hold there as well, it is just not used).
TEST(LabConversion, EveryColourGivesThePowersAndBytesOfThePixelSteps) {
  if (!lab::hasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  constexpr int kPlane = 256 * 256;
  std::vector<float> t(3 * kPlane), powers(3 * kPlane);
  std::vector<uint8_t> r(kPlane), g(kPlane), b(kPlane), out[3];
  for (auto& o : out) o.assign(kPlane, 0);
  int64_t powerMismatches = 0, byteMismatches = 0;
  for (int red = 0; red < 256; ++red) {
    for (int i = 0; i < kPlane; ++i) {
      r[i] = static_cast<uint8_t>(red);
      g[i] = static_cast<uint8_t>(i >> 8);
      b[i] = static_cast<uint8_t>(i & 255);
      float x, y, z;
      lab::rgbToXyz(static_cast<float>(r[i]) * lab::kByteToUnit, static_cast<float>(g[i]) * lab::kByteToUnit,
                    static_cast<float>(b[i]) * lab::kByteToUnit, x, y, z);
      t[3 * i] = x / lab::kXn;
      t[3 * i + 1] = y / lab::kYn;
      t[3 * i + 2] = z / lab::kZn;
    }
    lab::labPowersAvx2(t.data(), powers.data(), 3 * kPlane);
    for (int i = 0; i < 3 * kPlane; ++i) {
      if (bitsOf(powers[i]) != bitsOf(std::pow(t[i], lab::kPower)) && ++powerMismatches <= 5) {
        ADD_FAILURE() << "power of " << std::hexfloat << t[i] << ": " << powers[i] << " against "
                      << std::pow(t[i], lab::kPower);
      }
    }
    ASSERT_EQ(lab::labBytesAvx2(r.data(), g.data(), b.data(), out[0].data(), out[1].data(), out[2].data(), kPlane),
              kPlane);
    for (int i = 0; i < kPlane; ++i) {
      uint8_t expected[3];
      labBytesOf(red, i >> 8, i & 255, expected);
      for (int k = 0; k < 3; ++k) {
        if (out[k][i] != expected[k] && ++byteMismatches <= 5) {
          ADD_FAILURE() << "colour " << red << "," << (i >> 8) << "," << (i & 255) << " plane " << k << ": "
                        << int{out[k][i]} << " against " << int{expected[k]};
        }
      }
    }
  }
  EXPECT_EQ(powerMismatches, 0);
  EXPECT_EQ(byteMismatches, 0);
}

// Values outside the table's binades, signed zeros, subnormals, infinities
// and NaN go to std::pow; so do values next to the binade edges.
TEST(LabConversion, PowersOutsideTheTableAreThoseOfStdPow) {
  if (!lab::hasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> t = {0.0f,        -0.0f,       1e-40f,      1e-30f,   0.0078124995f, 0.0078125f, 0.008856f,
                          0.00885601f, 0.5f,        0.99999994f, 1.0f,     1.0000001f,    1.9999999f, 2.0f,
                          3.5f,        1e30f,       inf,         -inf,     -0.5f,         -1e-40f,    0.25f,
                          std::numeric_limits<float>::quiet_NaN(), 0.0078125005f, 0.015625f};
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> unit(0.0f, 2.5f);
  while (t.size() % 8 != 0 || t.size() < 4096) t.push_back(unit(gen));
  std::vector<float> powers(t.size());
  lab::labPowersAvx2(t.data(), powers.data(), static_cast<int64_t>(t.size()));
  for (size_t i = 0; i < t.size(); ++i) {
    const float expected = std::pow(t[i], lab::kPower);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(powers[i])) << std::hexfloat << t[i];
    } else {
      EXPECT_EQ(bitsOf(powers[i]), bitsOf(expected)) << std::hexfloat << t[i];
    }
  }
}

// toLab of pictures whose size is not a multiple of eight (the last pixels
// converted one by one) and of a few pixels only: every byte that of the
// pixel's own steps.
TEST(LabConversion, PicturesOfEverySizeHoldThePixelBytes) {
  std::mt19937 gen(3);
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {7, 1}, {8, 1}, {9, 1}, {13, 5}, {31, 17}, {64, 3}}) {
    ColorImage rgb(w, h);
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < rgb.size(); ++i) rgb.plane(k).data()[i] = static_cast<uint8_t>(gen());
    }
    const ColorImage converted = toLab(rgb);
    ASSERT_EQ(converted.width(), w);
    ASSERT_EQ(converted.height(), h);
    for (int i = 0; i < rgb.size(); ++i) {
      uint8_t expected[3];
      labBytesOf(rgb.plane(0).constData()[i], rgb.plane(1).constData()[i], rgb.plane(2).constData()[i], expected);
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(converted.plane(k).constData()[i], expected[k]) << w << "x" << h << " pixel " << i << " plane " << k;
      }
    }
  }
}

}  // namespace
}  // namespace orlix
