// The small JPEG pictures that the Orsin tests collect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "image/color_image.h"
#include "image/formats/image_io.h"
#include "image/image.h"

namespace orlix {

// A 96 x 64 picture of stripes that differ with the seed.
inline void writePicture(const std::string& path, int seed) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  auto color = std::make_unique<ColorImage>(96, 64);
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 96; ++x) *color->plane(k).pixel(x, y) = static_cast<uint8_t>((x * (k + 1) + y * seed) & 0xFF);
    }
  }
  Image image(std::unique_ptr<BaseImage>(std::move(color)));
  ASSERT_NE(image.write(path.c_str(), kFileTypeJpeg, 90, 0), 0);
}

}  // namespace orlix
