// The descriptor base: region crops under every fit mode (seen through a
// probe kind), extract through rectangles, masks and attached regions,
// copies, detach, cloneEmpty and the distance.
#include "analysis/descriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/histogram.h"
#include "descriptor_probe.h"

namespace orlix {
namespace {

using analysis_test::expectedRecord;
using analysis_test::PartProbe;
using analysis_test::positionPicture;
using analysis_test::record;

struct CropCase {
  const char* what;
  int x, y, w, h, fitMode;
  std::vector<int> expected;  // width, height, then samples (-1 past the end)
};

std::vector<int> padded(std::vector<int> head) {
  head.resize(2 + PartProbe::kSamples, -1);
  return head;
}

// A 6 x 4 picture whose sample (x, y) is 6y + x.
TEST(DescriptorCrop, FitModes) {
  const std::vector<int> none(2 + PartProbe::kSamples, 0);
  const std::vector<CropCase> cases = {
      {"inside, any mode", 1, 1, 2, 2, kFitClip, expectedRecord(6, 1, 1, 2, 2)},
      {"whole picture is copied", 0, 0, 6, 4, kFitStrict, expectedRecord(6, 0, 0, 6, 4)},
      {"past the right border, clipped", 4, 1, 4, 2, kFitClip, expectedRecord(6, 4, 1, 2, 2)},
      {"past the right border, strict", 4, 1, 4, 2, kFitStrict, none},
      {"past the right border, as is", 4, 1, 4, 2, kFitAsIs, expectedRecord(6, 4, 1, 2, 2)},
      {"past the right border, blank pad", 4, 1, 4, 2, kFitPad,
       padded({4, 2, 10, 11, 0, 0, 16, 17, 0, 0})},
      {"past the right border, mirrored", 4, 1, 4, 2, kFitMirror,
       padded({4, 2, 10, 11, 11, 10, 16, 17, 17, 16})},
      // Clipping moves the corner to 0 and keeps the width; as-is lets the
      // cut drop the column left of the picture.
      {"left of the picture, clipped", -1, 0, 3, 2, kFitClip, expectedRecord(6, 0, 0, 3, 2)},
      {"left of the picture, as is", -1, 0, 3, 2, kFitAsIs, expectedRecord(6, 0, 0, 2, 2)},
      {"left of the picture, mirrored", -1, 0, 3, 2, kFitMirror, padded({3, 2, 0, 0, 1, 6, 6, 7})},
      {"zero width", 2, 1, 0, 2, kFitClip, none},
      {"negative size, strict", 2, 1, -3, -3, kFitStrict, none},
      {"far outside, clipped", 50, 50, 4, 4, kFitClip, none},
  };
  const Image picture = positionPicture(6, 4);
  for (const CropCase& c : cases) {
    PartProbe probe;
    probe.extractRect(picture, c.x, c.y, c.w, c.h, 9, c.fitMode);
    EXPECT_EQ(record(probe), c.expected) << c.what;
    EXPECT_EQ(probe.id, 9) << c.what;
  }
}

TEST(DescriptorCrop, RegionsAndMasks) {
  Image picture = positionPicture(6, 4);
  PartProbe probe;
  // The base crop describes the whole picture through a mask.
  GrayImage maskPixels(6, 4, 0);
  *maskPixels.pixel(2, 2) = 1;
  probe.extractMasked(picture, Image(std::make_unique<GrayImage>(maskPixels)), 5, kFitClip);
  EXPECT_EQ(record(probe), expectedRecord(6, 0, 0, 6, 4));

  Image regionPicture = positionPicture(6, 4);
  probe.setRegion(std::make_unique<ImageRegion>(regionPicture, 3, 2, 2, 2, 1.0f, kFitClip));
  probe.id = 77;
  probe.extractAttached(-1);
  EXPECT_EQ(record(probe), expectedRecord(6, 3, 2, 2, 2));
  EXPECT_EQ(probe.id, 77) << "a negative id keeps the present one";

  // A copy carries its own region; cloneEmpty carries none and zeros.
  PartProbe copy(probe);
  ASSERT_NE(copy.region(), nullptr);
  EXPECT_NE(copy.region(), probe.region());
  std::unique_ptr<Descriptor> empty = probe.cloneEmpty();
  EXPECT_EQ(empty->region(), nullptr);
  EXPECT_NE(probe.region(), nullptr);
  ASSERT_EQ(empty->length, probe.length);
  for (int i = 0; i < empty->length; ++i) EXPECT_EQ(empty->values[i], 0.0f);
}

TEST(Descriptor, CloneDetachAndClear) {
  Histogram h;
  h.extract(positionPicture(4, 4), 3, kFitClip);
  std::unique_ptr<Descriptor> copy = h.clone();
  EXPECT_STREQ(copy->className(), "Histogram");
  ASSERT_NE(copy->quantization(), nullptr);
  EXPECT_NE(copy->quantization(), h.quantization());
  EXPECT_EQ(copy->values[15], 1.0f);
  std::unique_ptr<Descriptor> taken = h.detach();
  EXPECT_EQ(h.length, 0);
  EXPECT_EQ(h.quantization(), nullptr);
  EXPECT_EQ(taken->length, 256);
  EXPECT_EQ(taken->prepareOnExtract, 1);
  taken->clear();
  EXPECT_EQ(taken->length, 0);
  EXPECT_EQ(taken->quantization(), nullptr);
  taken->reset();
  EXPECT_EQ(taken->length, 256);
  EXPECT_NE(taken->quantization(), nullptr);
}

// The third forms describe nothing: a described histogram keeps its values,
// id and dimension through each of them, and each returns the descriptor.
TEST(Descriptor, OtherFormsLeaveTheValues) {
  Histogram h;
  h.extract(positionPicture(4, 4), 3, kFitClip);
  const std::vector<float> before(h.values, h.values + h.length);
  const GrayImage other(5, 5, 200);
  const GrayImage mask(5, 5, 1);
  EXPECT_EQ(&h.extractOther(other, 9, kFitClip), &h);
  EXPECT_EQ(&h.extractRectOther(other, 0, 0, 2, 2, 9, kFitClip), &h);
  EXPECT_EQ(&h.extractMaskedOther(other, mask, 9, kFitClip), &h);
  EXPECT_EQ(h.id, 3);
  ASSERT_EQ(h.length, static_cast<int>(before.size()));
  EXPECT_EQ(std::vector<float>(h.values, h.values + h.length), before);
}

// Metric 3 compares only the first half (a model of means then variances).
TEST(Descriptor, DistanceOfMetricThreeUsesTheFirstHalf) {
  Histogram a(4), b(4);
  const float av[4] = {1, 2, 5, 5}, bv[4] = {1, 2, 0, 9};
  for (int i = 0; i < 4; ++i) {
    a.values[i] = av[i];
    b.values[i] = bv[i];
  }
  EXPECT_EQ(a.distance(b, 0, 3), Vector::metricDistance(a, 0, b, 2, 3));
  EXPECT_EQ(a.distance(b, 0, 1), Vector::metricDistance(a, 0, b, 4, 1));
}

}  // namespace
}  // namespace orlix
