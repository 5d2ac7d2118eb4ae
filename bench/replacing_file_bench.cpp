// What writing a catalog file whole costs against writing it in place, in
// the same run: a display picture (100 KB) and an item's label file (2 KB)
// rewritten with new bytes, and rewritten with the bytes it holds (which a
// replacement leaves alone). The in-place write (open with truncation,
// write, close) is the peer; a re-processing run writes two pictures and
// about one label file per item, so the difference per item bounds what
// the rule adds to such a run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/replacing_file.h"

namespace {

class Folder {
 public:
  Folder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/orlix-replace-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    std::filesystem::create_directories(path_ + "/docs/images/0");
  }
  ~Folder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string bytesOfSize(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7) & 0xFF);
  return bytes;
}

void writeInPlace(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::setvbuf(file, nullptr, _IONBF, 0);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  std::fclose(file);
}

void writeReplacing(const std::string& path, const std::string& bytes) {
  orlix::ReplacingFile file(path);
  std::FILE* stream = file.stream();
  if (stream == nullptr) std::abort();
  std::setvbuf(stream, nullptr, _IONBF, 0);
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() || file.commit() != 0) std::abort();
}

// range(0): the file's size; range(1): 1 when every write brings new bytes.
template <void (*Write)(const std::string&, const std::string&)>
void BM_Rewrite(benchmark::State& state) {
  const Folder folder;
  const orlix::TemporaryFolderScope scope(folder.path());
  const std::string path = folder.path() + "/docs/images/0/7.jpg";
  const std::string first = bytesOfSize(static_cast<size_t>(state.range(0)), 1);
  const std::string second = bytesOfSize(static_cast<size_t>(state.range(0)), 2);
  const bool changing = state.range(1) != 0;
  writeInPlace(path, first);
  bool flip = false;
  for (auto _ : state) {
    Write(path, changing && flip ? second : first);
    flip = !flip;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Rewrite<writeInPlace>)->Args({100000, 1})->Args({2000, 1})->Args({100000, 0})->Args({2000, 0});
BENCHMARK(BM_Rewrite<writeReplacing>)->Args({100000, 1})->Args({2000, 1})->Args({100000, 0})->Args({2000, 0});

}  // namespace
