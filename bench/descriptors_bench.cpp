// Descriptor kinds on a feature picture (320 x 240, the size the descriptor
// set shrinks photographs to): ms per picture for every kind on the whole
// picture (Global) and on all eight layouts, and for the kinds the shipped
// feature selection computes, on one thread and on every
// core (each thread its own descriptor, as the collection's workers). In
// the same run, libjpeg decodes the same picture from memory: the floor a
// collection's per-picture work is measured against.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/descriptor_factory.h"
#include "analysis/descriptor_kinds.h"
#include "analysis/shared_preparation.h"
#include "analysis/spatial_layout.h"
#include "image/color_image.h"
#include "image/image.h"

namespace orlix {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A photograph-like picture: smooth gradients, a few objects with edges,
// and grain.
const ColorImage& featurePicture() {
  static const ColorImage image = [] {
    ColorImage c(kWidth, kHeight);
    std::mt19937 gen(11);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool disc = (x - 100) * (x - 100) + (y - 120) * (y - 120) < 50 * 50;
        const bool box = x > 200 && x < 290 && y > 40 && y < 200;
        const int grain = static_cast<int>(gen() % 12);
        const int r = disc ? 210 : box ? 40 : 60 + x * 120 / kWidth;
        const int g = disc ? 150 : box ? 90 : 80 + y * 100 / kHeight;
        const int b = disc ? 120 : box ? 170 : 140 + (x + y) % 60;
        *c.plane(0).pixel(x, y) = static_cast<uint8_t>(std::min(255, r + grain));
        *c.plane(1).pixel(x, y) = static_cast<uint8_t>(std::min(255, g + grain));
        *c.plane(2).pixel(x, y) = static_cast<uint8_t>(std::min(255, b + grain));
      }
    }
    return c;
  }();
  return image;
}

// Every kind of the descriptor set, by its number there.
struct Kind {
  std::string name;
  int number;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = [] {
    std::vector<Kind> k;
    for (int n = 0; n < kDescriptorKindCount; ++n) k.push_back({createDescriptor(n)->className(), n});
    return k;
  }();
  return all;
}

// The kinds whose global slot the shipped FeatureCS.tdb selects.
constexpr int kShippedKinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 9};

// range(0): 0 = Global only, 1 = all eight layouts.
void describe(benchmark::State& state, const Kind& kind) {
  const Image picture(std::make_unique<ColorImage>(featurePicture()));
  std::unique_ptr<Descriptor> descriptor = createDescriptor(kind.number);
  int flags[kLayoutCount] = {1, 0, 0, 0, 0, 0, 0, 0};
  if (state.range(0) == 1) {
    for (int& f : flags) f = 1;
  }
  Vector results[kLayoutCount];
  for (auto _ : state) {
    descriptor->clear();
    descriptor->reset();
    computeLayoutVectors(picture, *descriptor, flags, results, 1);
    benchmark::DoNotOptimize(results[0].values);
  }
  state.counters["pictures/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The kinds of the shipped selection on the whole picture, in the descriptor
// set's kind order; range(0) = 1 lets kinds with the same quantisation share
// one prepared picture.
void BM_ShippedKindsGlobal(benchmark::State& state) {
  const Image picture(std::make_unique<ColorImage>(featurePicture()));
  std::vector<std::unique_ptr<Descriptor>> descriptors;
  for (int kind : kShippedKinds) descriptors.push_back(createDescriptor(kind));
  const int flags[kLayoutCount] = {1, 0, 0, 0, 0, 0, 0, 0};
  Vector results[kLayoutCount];
  for (auto _ : state) {
    SharedPreparation shared(picture);
    for (auto& d : descriptors) {
      if (state.range(0) == 1) {
        shared.computeLayoutVectors(*d, flags, results, 1);
      } else {
        computeLayoutVectors(picture, *d, flags, results, 1);
      }
      benchmark::DoNotOptimize(results[0].values);
    }
  }
  state.counters["pictures/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The picture as a JPEG in memory, quality 90.
const std::vector<unsigned char>& jpegBytes() {
  static const std::vector<unsigned char> bytes = [] {
    const ColorImage& c = featurePicture();
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(kWidth * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
      const int y = static_cast<int>(cinfo.next_scanline);
      for (int x = 0; x < kWidth; ++x) {
        for (int k = 0; k < 3; ++k) row[x * 3 + k] = *c.plane(k).constPixel(x, y);
      }
      JSAMPROW rows[1] = {row.data()};
      jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<unsigned char> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
  }();
  return bytes;
}

void BM_JpegDecodeFloor(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = jpegBytes();
  std::vector<unsigned char> pixels(kWidth * kHeight * 3);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW rows[1] = {pixels.data() + static_cast<size_t>(cinfo.output_scanline) * kWidth * 3};
      jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["pictures/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_ShippedKindsGlobal)->ArgName("shared")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(kCores);
BENCHMARK(BM_JpegDecodeFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(kCores);

const bool kRegistered = [] {
  for (const Kind& kind : kinds()) {
    benchmark::RegisterBenchmark((std::string("BM_Describe/") + kind.name).c_str(),
                                 [&kind](benchmark::State& s) { describe(s, kind); })
        ->ArgName("allLayouts")
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Threads(1)
        ->Threads(kCores);
  }
  return true;
}();

}  // namespace
}  // namespace orlix
