// Reading a 12-megapixel colour JPEG (4000 x 3000, 4:2:0, quality 90) through
// JpegReader next to libjpeg-turbo's djpeg decoding the same file to /dev/null
// in the same run (djpeg's figure includes starting the process, about a
// millisecond), and writing a 640-pixel picture and a 192-pixel icon as JPEG
// into memory. The files live in a temporary folder removed at exit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "image/color_image.h"
#include "image/formats/jpeg.h"
#include "platform/process.h"

namespace orlix {
namespace {

// A photograph-like picture: smooth shading, hard edges and fine texture, so
// that the entropy decoder has about as much to do as with a real photo.
std::unique_ptr<ColorImage> photoLike(int width, int height) {
  auto image = std::make_unique<ColorImage>(width, height);
  uint32_t state = 7;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>((state >> 26) & 15) - 8;
      const bool block = ((x / 97) + (y / 61)) % 3 == 0;
      const int base[3] = {(x * 200) / width + 30, (y * 180) / height + 40,
                           ((x + y) * 120) / (width + height) + (block ? 100 : 20)};
      for (int k = 0; k < 3; ++k) {
        const int v = base[k] + noise * (k + 1);
        *image->plane(k).pixel(x, y) = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return image;
}

class Files {
 public:
  static Files& get() {
    static Files files;
    return files;
  }
  const std::string& photo() const { return photo_; }
  bool ok() const { return ok_; }

 private:
  Files() {
    char tmpl[] = "/tmp/orlix_image_bench_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return;
    dir_ = made;
    photo_ = dir_ + "/photo.jpg";
    const auto image = photoLike(4000, 3000);
    std::FILE* file = std::fopen(photo_.c_str(), "wb");
    if (!file) return;
    ok_ = JpegWriter().write(image.get(), file, 90, 0) == 1;
    ok_ = std::fclose(file) == 0 && ok_;
  }
  ~Files() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::string dir_;
  std::string photo_;
  bool ok_ = false;
};

void BM_Read12MegapixelJpegOurReader(benchmark::State& state) {
  if (!Files::get().ok()) return state.SkipWithError("no picture");
  for (auto _ : state) {
    std::FILE* file = std::fopen(Files::get().photo().c_str(), "rb");
    auto image = JpegReader().read(file);
    std::fclose(file);
    if (!image) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(image.get());
  }
  state.SetItemsProcessed(state.iterations() * 12000000);
}
BENCHMARK(BM_Read12MegapixelJpegOurReader)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

void BM_Read12MegapixelJpegDjpeg(benchmark::State& state) {
  if (!Files::get().ok()) return state.SkipWithError("no picture");
  const std::vector<std::string> args = {"/usr/bin/djpeg", "-pnm", "-outfile", "/dev/null",
                                         Files::get().photo()};
  for (auto _ : state) {
    if (runProcess(args) != 0) return state.SkipWithError("djpeg failed (libjpeg-turbo-progs)");
  }
  state.SetItemsProcessed(state.iterations() * 12000000);
}
// Timed by the clock: the work happens in the child, not on this CPU clock.
BENCHMARK(BM_Read12MegapixelJpegDjpeg)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// Writing into a memory stream, so that only the encoder is measured.
void writeJpegToMemory(benchmark::State& state, int width, int height) {
  const auto image = photoLike(width, height);
  for (auto _ : state) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    const int result = JpegWriter().write(image.get(), file, 90, 0);
    std::fclose(file);
    std::free(buffer);
    if (result != 1) return state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_WriteJpegPicture640(benchmark::State& state) { writeJpegToMemory(state, 640, 480); }
BENCHMARK(BM_WriteJpegPicture640)->Unit(benchmark::kMicrosecond);

void BM_WriteJpegIcon192(benchmark::State& state) { writeJpegToMemory(state, 192, 144); }
BENCHMARK(BM_WriteJpegIcon192)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orlix
