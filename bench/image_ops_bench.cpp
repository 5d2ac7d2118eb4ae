// Image operations on a 6000 x 4000 colour picture: resize to 192 x 192 and
// to 640 on the longer side, conversion to HSV and to grey, histograms. The
// same picture goes through libvips's command-line tool in the same run
// (single-threaded, from its own .v format, so no decoding on either side)
// for comparison; the vips figures include starting the program, and
// VipsStartup measures that start alone.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"

// The in-process benchmarks share one picture built on first use, and the vips ones read the same
// pixels from a temporary folder filled before their first timed loop. Each vips benchmark hands
// an operation to runVips, which fits in the file paths and lets run start the program and wait
// for it. Apart from the startup measurement, both sides report source megapixels per second, so
// their rows compare directly. Wall-clock time is used because a child's work doesn't appear in
// this process's CPU time.
extern char** environ;

namespace orlix {
namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kMegapixels = kWidth * static_cast<double>(kHeight) / 1e6;

// A photograph-like picture: smooth gradients with some grain.
const ColorImage& picture() {
  // Built once with a fixed seed, so every run sees the same pixels; benchmarks that change the
  // picture must work on a copy.
  static const ColorImage image = [] {
    ColorImage c(kWidth, kHeight);
    std::mt19937 gen(7);
    for (int k = 0; k < 3; ++k) {
      uint8_t* p = c.plane(k).data();
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          // For k = 0, x = 4700, y = 310 this is 100 + 30 = 130, and the grain adds 0 to 15. Sums
          // past 255 wrap to dark, which puts hard edges between the gradients.
          const int base = (x * (k + 1) / 47 + y * (3 - k) / 31) % 256;
          p[static_cast<int64_t>(y) * kWidth + x] = static_cast<uint8_t>((base + gen() % 16) % 256);
        }
      }
    }
    return c;
  }();
  return image;
}

void setRate(benchmark::State& state) {
  // Counts source pixels, not output pixels: 10 iterations in 2 seconds give 24 * 10 / 2 = 120
  // MP/s.
  state.counters["MP/s"] =
      benchmark::Counter(kMegapixels * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_ResizeTo192(benchmark::State& state) {
  const ColorImage& src = picture();
  for (auto _ : state) {
    // resize changes the image in place, so each iteration needs a fresh full-size copy, made
    // while the clock is stopped.
    state.PauseTiming();
    ColorImage c(src);
    state.ResumeTiming();
    c.resize(192, 192);
    benchmark::DoNotOptimize(c.constData());
  }
  setRate(state);
}
BENCHMARK(BM_ResizeTo192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScaleTo640(benchmark::State& state) {
  const ColorImage& src = picture();
  for (auto _ : state) {
    state.PauseTiming();
    ColorImage c(src);
    state.ResumeTiming();
    c.scaleToSize(640);
    benchmark::DoNotOptimize(c.constData());
  }
  setRate(state);
}
BENCHMARK(BM_ScaleTo640)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToHsv(benchmark::State& state) {
  const ColorImage& src = picture();
  for (auto _ : state) {
    // The result is created and destroyed inside the loop, so its memory handling is part of the
    // measured time.
    ColorImage hsv = toHsv(src);
    benchmark::DoNotOptimize(hsv.constData());
  }
  setRate(state);
}
BENCHMARK(BM_ToHsv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToGrey(benchmark::State& state) {
  const ColorImage& src = picture();
  for (auto _ : state) {
    GrayImage grey;
    luminance(src, grey);
    benchmark::DoNotOptimize(grey.constData());
  }
  setRate(state);
}
BENCHMARK(BM_ToGrey)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Histogram(benchmark::State& state) {
  const ColorImage& src = picture();
  float bins[3][256];
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) histogram(src.plane(k), bins[k]);
    benchmark::DoNotOptimize(bins);
  }
  setRate(state);
}
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- The same work through vips ---

// Runs a program with an argument vector and the environment plus
// VIPS_CONCURRENCY=1; true when it exits with 0.
bool run(const std::vector<std::string>& args) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Drops an inherited setting, since with two entries of the same name the child could read the
    // old one.
    if (std::string(*e).rfind("VIPS_CONCURRENCY=", 0) != 0) env.emplace_back(*e);
  }
  env.emplace_back("VIPS_CONCURRENCY=1");
  std::vector<char*> envp;
  // Pointers are taken only once env is complete: a later emplace_back could move the strings and
  // leave them dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // argv needs writable char pointers, which the const args can't give.
  std::vector<std::string> copy(args);
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Searches PATH for the program and returns an error number instead of setting errno.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
  int status = 0;
  // Waiting also reaps the child; one killed by a signal counts as failure, like a non-zero exit.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The picture as a PPM converted once to vips's own format, and a 1 x 1 one.
struct VipsFiles {
  std::string dir;
  std::string big;
  std::string tiny;
  bool ok = false;
  VipsFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlix-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    // Set before anything else can fail, so the destructor removes the folder even when ok stays
    // false.
    dir = pattern;
    big = dir + "/picture.v";
    tiny = dir + "/tiny.v";
    const ColorImage& c = picture();
    const std::string ppm = dir + "/picture.ppm";
    std::FILE* f = std::fopen(ppm.c_str(), "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The planes are separate but PPM interleaves them: pixel x = 2 fills bytes 6, 7 and 8 of
        // the row.
        for (int k = 0; k < 3; ++k) row[static_cast<size_t>(x) * 3 + k] = *c.plane(k).constPixel(x, y);
      }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    const std::string tinyPpm = dir + "/tiny.ppm";
    f = std::fopen(tinyPpm.c_str(), "wb");
    if (f == nullptr) return;
    // fputs stops at a zero byte, so the three samples must be non-zero.
    std::fputs("P6\n1 1\n255\n\x10\x20\x30", f);
    std::fclose(f);
    ok = run({"vips", "copy", ppm, big}) && run({"vips", "copy", tinyPpm, tiny});
    std::filesystem::remove(ppm);
  }
  ~VipsFiles() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

const VipsFiles& vipsFiles() {
  static const VipsFiles files;
  return files;
}

void runVips(benchmark::State& state, std::vector<std::string> args, bool tiny = false) {
  // Fetched before the loop, so writing and converting the pictures is never timed.
  const VipsFiles& files = vipsFiles();
  if (!files.ok) {
    state.SkipWithError("vips (libvips-tools) is not available");
    return;
  }
  // args must already hold the program and the operation. {"vips", "resize", "0.106667"} becomes
  // vips resize picture.v out.v 0.106667, with options kept after the paths.
  args.insert(args.begin() + 2, tiny ? files.tiny : files.big);
  args.insert(args.begin() + 3, files.dir + "/out.v");
  for (auto _ : state) {
    if (!run(args)) {
      state.SkipWithError("vips failed");
      return;
    }
  }
  if (!tiny) setRate(state);
}

void BM_VipsStartup(benchmark::State& state) { runVips(state, {"vips", "copy"}, true); }
BENCHMARK(BM_VipsStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsResizeTo192(benchmark::State& state) {
  // Separate factors, 0.032 across and 0.048 down, give a 192 x 192 result that ignores the aspect
  // ratio.
  runVips(state, {"vips", "resize", std::to_string(192.0 / kWidth), "--vscale",
                  std::to_string(192.0 / kHeight)});
}
BENCHMARK(BM_VipsResizeTo192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsScaleTo640(benchmark::State& state) {
  // One factor for both axes, about 0.106667, makes the result 640 wide and about 427 high.
  runVips(state, {"vips", "resize", std::to_string(640.0 / kWidth)});
}
BENCHMARK(BM_VipsScaleTo640)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsToHsv(benchmark::State& state) { runVips(state, {"vips", "colourspace", "hsv"}); }
BENCHMARK(BM_VipsToHsv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsToGrey(benchmark::State& state) { runVips(state, {"vips", "colourspace", "b-w"}); }
BENCHMARK(BM_VipsToGrey)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsHistogram(benchmark::State& state) { runVips(state, {"vips", "hist_find"}); }
BENCHMARK(BM_VipsHistogram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orlix
