// jpeg_decode_floor: the least a collection of JPEG files can cost, for
// bench/collect_bench.sh: every file read into memory and decoded fully by
// libjpeg-turbo in this one process (jpeg_read_scanlines into one row buffer,
// nothing kept), on a chosen number of threads that take the files in turn.
//
//   jpeg_decode_floor <threads> <file ...>
//
// Prints the wall seconds of the decoding (files read and decoded, process
// start-up left out), the number of files decoded and their megapixels.
// Plain libjpeg calls only: none of the collection's own code is timed here.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {

struct ErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void onError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }
void onMessage(j_common_ptr) {}

// The whole file, or empty when it cannot be read.
std::vector<unsigned char> readFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  unsigned char block[1 << 16];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
  std::fclose(file);
  return bytes;
}

// Decodes one file; its pixels, or 0 when it failed.
long long decode(const std::string& path, std::vector<unsigned char>& row) {
  const std::vector<unsigned char> bytes = readFile(path);
  if (bytes.empty()) return 0;
  jpeg_decompress_struct info;
  ErrorExit error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = onError;
  error.manager.output_message = onMessage;
  jpeg_create_decompress(&info);
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return 0;
  }
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  const size_t stride = static_cast<size_t>(info.output_width) * info.output_components;
  if (row.size() < stride) row.resize(stride);
  JSAMPROW rows[1] = {row.data()};
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
  const long long pixels = static_cast<long long>(info.output_width) * info.output_height;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " <threads> <file ...>" << std::endl;
    return 2;
  }
  const int threads = std::max(1, std::atoi(argv[1]));
  const std::vector<std::string> files(argv + 2, argv + argc);
  std::atomic<size_t> next{0};
  std::atomic<long long> pixels{0};
  std::atomic<int> decoded{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::vector<unsigned char> row;
      for (size_t i = next++; i < files.size(); i = next++) {
        const long long n = decode(files[i], row);
        if (n > 0) {
          pixels += n;
          ++decoded;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f %d %.1f\n", seconds, decoded.load(), static_cast<double>(pixels.load()) / 1e6);
  return decoded.load() == static_cast<int>(files.size()) ? 0 : 1;
}
