// Loading and saving a binary table of 1,000,000 tuples (DistTable, IdTable
// and LabelTable), into a new table and again into one that already holds its array,
// next to plainly reading and writing the same file's bytes; sorting such a
// table by id; and looking ids up with IdTable::indexOfId. The files live in
// a temporary folder that is removed at exit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/msvc_random.h"
#include "tables/dist_table.h"
#include "tables/id_table.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

// The benchmarks call ready() first, and its first call builds the shared Files object, so the
// source tables are written once, outside the timed loops, and then reused. For loading, saving
// and sorting, an integer argument picks the table kind; pathFor and newTable have to map it
// alike, because the chosen class reads the chosen file. Raw and table variants count the same
// bytes, those of the source file, so their rates compare directly. A lambda at the end registers
// everything during static initialisation.
constexpr int kTuples = 1000000;

class Files {
 public:
  // The local static is built on the first call and destroyed at normal exit, which is when the
  // folder goes.
  static Files& get() {
    static Files files;
    return files;
  }
  const std::string& dist() const { return dist_; }
  const std::string& ids() const { return ids_; }
  const std::string& labels() const { return labels_; }
  // Output files share the source tables' folder, so the destructor removes them as well.
  std::string scratch(const char* name) const { return dir_ + "/" + name; }
  bool ok() const { return ok_; }

 private:
  // An early return leaves dir_ empty and ok_ false: ready() then skips the benchmarks, and the
  // destructor has nothing to remove.
  Files() {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orlix_bench_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return;
    dir_ = made;
    dist_ = dir_ + "/dist.bdb";
    ids_ = dir_ + "/ids.bdb";
    labels_ = dir_ + "/labels.bdb";
    seedRandom(7);
    DistTable d(kTuples);
    for (int i = 0; i < kTuples; ++i) d.setEntry(i, i, static_cast<float>(drawRandom()) / 32768.0f);
    IdTable t;
    t.resize(kTuples, 0);
    // Each id equals its index; the direct case of indexOfId depends on this.
    for (int i = 0; i < kTuples; ++i) t.setIdAt(i, i);
    LabelTable l(kTuples);
    for (int i = 0; i < kTuples; ++i) {
      // Labels repeat every 1000 entries: 1234 and 2234 both get "Classifiers@label234". The
      // distance is read back from d, which must therefore be filled first.
      l.setEntry(i, i, ("Classifiers@label" + std::to_string(i % 1000)).c_str(), d.tupleAt(i)->distance);
    }
    // A failed save stops the chain, so ok_ is true only when all three files were written.
    ok_ = d.save(dist_.c_str(), 1) > 0 && t.save(ids_.c_str(), 1) > 0 && l.save(labels_.c_str(), 1) > 0;
  }
  ~Files() {
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::string dir_, dist_, ids_, labels_;
  bool ok_ = false;
};

// Returns an empty vector when the file cannot be opened. The second resize trims the buffer to
// the bytes fread delivered.
std::vector<unsigned char> readAll(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  std::fseek(f, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(std::ftell(f)));
  std::rewind(f);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return bytes;
}

// Argument 0: the DistTable file, 1: the IdTable file, 2: the LabelTable file.
const std::string& pathFor(int which) {
  return which == 0 ? Files::get().dist() : which == 1 ? Files::get().ids() : Files::get().labels();
}

// Returning the base class lets one benchmark body load and save all three kinds.
std::unique_ptr<IdTable> newTable(int which) {
  if (which == 0) return std::make_unique<DistTable>();
  if (which == 1) return std::make_unique<IdTable>();
  return std::make_unique<LabelTable>();
}

// False (and the benchmark skipped) when the tables could not be written.
bool ready(benchmark::State& state) {
  if (Files::get().ok()) return true;
  state.SkipWithError("could not write the benchmark tables");
  return false;
}

void rawRead(benchmark::State& state) {
  if (!ready(state)) return;
  const std::string& path = pathFor(static_cast<int>(state.range(0)));
  const size_t size = readAll(path).size();
  // Allocated once before the loop, so the timing covers open, read and close only.
  std::vector<unsigned char> buffer(size);
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(got);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void loadTable(benchmark::State& state) {
  if (!ready(state)) return;
  const int which = static_cast<int>(state.range(0));
  const std::string& path = pathFor(which);
  const size_t size = readAll(path).size();
  for (auto _ : state) {
    // The temporary table lives for this one statement, so its construction and destruction are
    // timed along with the load.
    const int n = newTable(which)->load(path.c_str(), 1, 1);
    if (n != kTuples) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The same load into one table object again and again: the array is kept,
// so this is the reading and decoding alone.
void reloadTable(benchmark::State& state) {
  if (!ready(state)) return;
  const int which = static_cast<int>(state.range(0));
  const std::string& path = pathFor(which);
  const size_t size = readAll(path).size();
  // Made outside the loop, unlike in loadTable, so creating and destroying the table is not timed.
  const std::unique_ptr<IdTable> table = newTable(which);
  for (auto _ : state) {
    const int n = table->load(path.c_str(), 1, 1);
    if (n != kTuples) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void rawWrite(benchmark::State& state) {
  if (!ready(state)) return;
  const std::vector<unsigned char> bytes = readAll(pathFor(static_cast<int>(state.range(0))));
  const std::string out = Files::get().scratch("raw.bdb");
  for (auto _ : state) {
    std::FILE* f = std::fopen(out.c_str(), "wb");
    size_t put = std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes what stdio still buffers, so it belongs to the timed write.
    std::fclose(f);
    benchmark::DoNotOptimize(put);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void saveTable(benchmark::State& state) {
  if (!ready(state)) return;
  const int which = static_cast<int>(state.range(0));
  const std::string& path = pathFor(which);
  const size_t size = readAll(path).size();
  const std::string out = Files::get().scratch("saved.bdb");
  const std::unique_ptr<IdTable> table = newTable(which);
  // Untimed setup. Saving goes to a separate file, which leaves the source table intact for the
  // other benchmarks.
  table->load(path.c_str(), 1, 1);
  for (auto _ : state) {
    int items = table->save(out.c_str(), 1);
    if (items <= 0) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// Ids drawn from the seeded generator (with repeats), sorted by sortById;
// restoring the unsorted ids is not timed.
void sortById(benchmark::State& state) {
  if (!ready(state)) return;
  const int which = static_cast<int>(state.range(0));
  DistTable dist;
  IdTable ids;
  // A reference to one of the two locals, so nothing is copied. Only arguments 0 and 1 fit here;
  // there is no LabelTable branch.
  IdTable& table = which == 0 ? static_cast<IdTable&>(dist) : ids;
  table.load(pathFor(which).c_str(), 1, 1);
  seedRandom(13);
  std::vector<int> shuffled(kTuples);
  // Two draws form one larger id: 3 and then 5 give 3 * 32768 + 5 = 98309.
  for (int& id : shuffled) id = static_cast<int>((static_cast<int64_t>(drawRandom()) << 15) | drawRandom());
  for (auto _ : state) {
    state.PauseTiming();
    // The previous iteration left the table sorted; without this reset, later iterations would
    // time sorting ordered input.
    for (int i = 0; i < kTuples; ++i) table.setIdAt(i, shuffled[static_cast<size_t>(i)]);
    state.ResumeTiming();
    table.sortById();
    benchmark::DoNotOptimize(table.idAt(0));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTuples);
}

// Argument 0: ids equal to their index (the direct hit), 1: ids shuffled, so
// a lookup has to search.
void indexOfId(benchmark::State& state) {
  if (!ready(state)) return;
  IdTable t;
  t.load(Files::get().ids().c_str(), 1, 1);
  if (state.range(0) == 1) {
    seedRandom(11);
    // Fisher-Yates shuffle from the end, swapping entry i with some j in 0..i. With i = 4, a draw
    // of 98307 gives j = 98307 % 5 = 2. Swaps keep every id present exactly once, so each probe
    // below still has a match.
    for (int i = kTuples - 1; i > 0; --i) {
      int j = static_cast<int>(((static_cast<int64_t>(drawRandom()) << 15) | drawRandom()) % (i + 1));
      int a = t.idAt(i), b = t.idAt(j);
      t.setIdAt(i, b);
      t.setIdAt(j, a);
    }
  }
  seedRandom(5);
  // Probes are drawn in advance to keep the generator out of the timing. The count is a power of
  // two so that the mask 4095 wraps k: 4096 becomes 0 again.
  std::vector<int> probes(4096);
  for (int& p : probes) p = static_cast<int>(((static_cast<int64_t>(drawRandom()) << 15) | drawRandom()) % kTuples);
  size_t k = 0;
  for (auto _ : state) {
    int index = t.indexOfId(probes[k++ & 4095]);
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The constant exists to run the lambda before main. Registering does not touch Files, so no
// tables are written until a benchmark runs.
const bool kRegistered = [] {
  for (int which = 0; which < 3; ++which) {
    const char* kind = which == 0 ? "DistTable" : which == 1 ? "IdTable" : "LabelTable";
    benchmark::RegisterBenchmark((std::string("RawRead/") + kind).c_str(), rawRead)
        ->Arg(which)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Load/") + kind).c_str(), loadTable)
        ->Arg(which)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Reload/") + kind).c_str(), reloadTable)
        ->Arg(which)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("RawWrite/") + kind).c_str(), rawWrite)
        ->Arg(which)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Save/") + kind).c_str(), saveTable)
        ->Arg(which)->Unit(benchmark::kMillisecond);
    // sortById handles just the first two kinds, so LabelTable is left out.
    if (which < 2) {
      benchmark::RegisterBenchmark((std::string("SortById/") + kind).c_str(), sortById)
          ->Arg(which)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("IndexOfId/direct", indexOfId)->Arg(0);
  benchmark::RegisterBenchmark("IndexOfId/shuffled", indexOfId)->Arg(1)->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
}  // namespace orlix
