/*
 * Drives the processors with small subclasses that override their hooks and note which worker and
 * thread did what, then compares the notes with the expected schedule. A typical test points the
 * processor at a numbered table, sets the thread count, calls execute and reads the notes after it
 * has returned. Notes shared between workers are guarded by a mutex or are atomic, and waits
 * inside a worker are bounded, so a missed signal shows up as a failed expectation. The later
 * tests take output paths, collisions, input filters, folder copies and time texts directly,
 * mostly on scratch folders.
 */
#include "pipeline/processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "pipeline/catalog_schema.h"
#include "pipeline_test_util.h"
#include "tables/file_name_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;

// Paths run from "item-0" to "item-<n-1>". The prefix is five characters long, and the processors
// below rely on that when they read the number back with input + 5.
FileNameTable numberedTable(int n) {
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) paths.push_back("item-" + std::to_string(i));
  return test::fileNameTableOf(paths);
}

// Records which worker handled which item, and on which thread.
class RecordingProcessor : public FileProcessor {
 public:
  // The base gets a pointer to the member table_, so the table lives exactly as long as the
  // processor. Both note vectors get their full size here, because workers write by index and do
  // not append; -1 and the default thread id mark an item that was not handled.
  explicit RecordingProcessor(int items) : FileProcessor("", kCollisionClobber, 0, "", 0), table_(numberedTable(items)) {
    inputTable = &table_;
    inputMode = kInputName;
    outputMode = kOutputNone;
    verbose = 0;
    worker.assign(static_cast<size_t>(items), -1);
    thread.assign(static_cast<size_t>(items), std::thread::id());
  }
  void process(int threadIndex, int isFirst) override {
    // processItem needs the worker's index but does not use its own arguments for it, so the index
    // is left here before the base class starts on the items.
    current_ = threadIndex;
    (void)isFirst;
    FileProcessor::process(threadIndex, isFirst);
  }
  int processItem(const char* input, const char*, int, int) override {
    // "item-12" + 5 points at "12", which gives index 12.
    const int i = std::atoi(input + 5);
    std::lock_guard<std::mutex> guard(mutex_);
    worker[static_cast<size_t>(i)] = current_;
    thread[static_cast<size_t>(i)] = std::this_thread::get_id();
    return 1;
  }
  std::vector<int> worker;
  std::vector<std::thread::id> thread;

 private:
  // Each thread has its own copy, so workers running side by side do not overwrite each other's
  // index. Workers run inline share the calling thread's copy, and process sets it again for each
  // of them.
  static thread_local int current_;
  FileNameTable table_;
  std::mutex mutex_;
};
thread_local int RecordingProcessor::current_ = -1;

// With four workers, items 4 and 5 wrap round to workers 0 and 1 (4 % 4 = 0, 5 % 4 = 1).
TEST(ProcessorTest, ItemGoesToWorkerIndexModuloThreads) {
  RecordingProcessor processor(6);
  processor.setNumThreads(4);
  ASSERT_EQ(processor.execute(), 4);
  EXPECT_EQ(processor.worker, (std::vector<int>{0, 1, 2, 3, 0, 1}));
  // The first four items belong to four different workers, so four distinct ids mean one thread
  // per worker. The calling thread must not be among them.
  std::set<std::thread::id> threads(processor.thread.begin(), processor.thread.begin() + 4);
  EXPECT_EQ(threads.size(), 4u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// An equal thread id for each item shows that no thread was started for a single worker. lock and
// unlock must still report 1 in that setting.
TEST(ProcessorTest, OneThreadRunsInlineWithoutMutex) {
  RecordingProcessor processor(3);
  processor.setNumThreads(1);
  processor.execute();
  for (const std::thread::id& id : processor.thread) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(processor.lock(), 1);
  EXPECT_EQ(processor.unlock(), 1);
}

// The entries keep the -1 the constructor gave them, which shows that processItem did not run,
// beyond the 0 that execute returns.
TEST(ProcessorTest, ZeroThreadsRunsNothing) {
  RecordingProcessor processor(3);
  processor.setNumThreads(0);
  EXPECT_EQ(processor.execute(), 0);
  EXPECT_EQ(processor.worker, (std::vector<int>{-1, -1, -1}));
}

// The calling thread's own work while the workers run: each worker waits
// until it has been done, so it is done once, on the calling thread, after
// the workers' threads started and before they are waited for; with one
// worker (run inline) there is no such time and nothing is done.
class OverlapProcessor : public BaseProcessor {
 public:
  void process(int, int) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting releases the mutex, which whileWorkersRun needs in order to raise calls. The
    // predicate also covers a call made before this worker began to wait. A lone worker skips the
    // wait, since nothing would come and it would sit out the whole bound.
    if (numThreads > 1) done_.wait_for(lock, test::kHangBound, [this] { return calls > 0; });
    seenByWorkers.push_back(calls);
  }
  int calls = 0;
  std::thread::id caller;
  std::vector<int> seenByWorkers;

 protected:
  // The inner block gives the mutex back before the notification, so a woken worker can take it at
  // once. Changing calls under the mutex keeps a worker from missing the change between its check
  // and its wait.
  void whileWorkersRun() override {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      ++calls;
      caller = std::this_thread::get_id();
    }
    done_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
};

TEST(ProcessorTest, CallingThreadWorksOnceWhileTheWorkersRun) {
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    OverlapProcessor processor;
    processor.setNumThreads(threads);
    processor.execute();
    EXPECT_EQ(processor.calls, threads > 1 ? 1 : 0);
    if (threads > 1) {
      EXPECT_EQ(processor.caller, std::this_thread::get_id());
    }
    // One entry per worker: eight ones for eight threads, a single 0 for one thread. A worker
    // whose wait ran out would add a 0 and fail the comparison.
    EXPECT_EQ(processor.seenByWorkers, std::vector<int>(static_cast<size_t>(threads), threads > 1 ? 1 : 0));
  }
}

// A worker whose thread cannot start has its items done on the calling thread.
class FailingStartProcessor : public RecordingProcessor {
 public:
  FailingStartProcessor(int items, std::set<int> failing) : RecordingProcessor(items), failing_(std::move(failing)) {}

 protected:
  // next_ counts the calls, so the numbers in failing_ match worker indexes as long as workers are
  // started in index order. Returning false without running body leaves that worker's items to the
  // caller.
  bool startWorker(std::thread& t, std::function<void()> body) override {
    if (failing_.count(next_++) != 0) return false;
    return RecordingProcessor::startWorker(t, std::move(body));
  }

 private:
  std::set<int> failing_;
  int next_ = 0;
};

TEST(ProcessorTest, WorkerThatCannotStartRunsInline) {
  struct Case {
    std::set<int> failing;
  };
  // A worker in the middle, the first one and all four fail in turn. With {2}, items 2 and 6 must
  // be done on the calling thread and the other eight elsewhere.
  for (const Case& c : {Case{{2}}, Case{{0}}, Case{{0, 1, 2, 3}}}) {
    FailingStartProcessor processor(10, c.failing);
    processor.setNumThreads(4);
    processor.execute();
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      // A failed start changes the thread but not the share: item 6 still belongs to worker 2 (6 %
      // 4).
      EXPECT_EQ(processor.worker[static_cast<size_t>(i)], i % 4);
      const bool inlineWorker = c.failing.count(i % 4) != 0;
      EXPECT_EQ(processor.thread[static_cast<size_t>(i)] == std::this_thread::get_id(), inlineWorker);
    }
  }
}

// The start gate: no worker passes it before every worker has come to it or
// ended, whether a worker ends without coming (it has nothing to do) or its
// thread cannot start (it then runs on the calling thread).
class GateProcessor : public BaseProcessor {
 public:
  GateProcessor(std::set<int> skipping, std::set<int> failing)
      : skipping_(std::move(skipping)), failing_(std::move(failing)) {}
  void process(int threadIndex, int) override {
    // Ends without coming to the gate. The others must still get through, so the end of a worker
    // has to count towards opening it.
    if (skipping_.count(threadIndex) != 0) return;
    // Counted before the gate, so that the number read after passing includes those who were
    // waiting there. Counted afterwards, the first to pass would see only itself.
    arrived_.fetch_add(1);
    awaitAllWorkersReady(threadIndex);
    const std::lock_guard<std::mutex> hold(mutex_);
    // The mutex guards the vector, while arrived_ may still grow if an inline worker comes later.
    seenOnPassing.push_back(arrived_.load());
  }
  std::vector<int> seenOnPassing;

 protected:
  bool startWorker(std::thread& t, std::function<void()> body) override {
    if (failing_.count(next_++) != 0) return false;
    return BaseProcessor::startWorker(t, std::move(body));
  }

 private:
  std::set<int> skipping_;
  std::set<int> failing_;
  int next_ = 0;
  std::atomic<int> arrived_{0};
  std::mutex mutex_;
};

TEST(ProcessorTest, StartGateOpensWhenEveryWorkerHasComeOrEnded) {
  struct Case {
    int threads;
    std::set<int> skipping;  // end without coming to the gate
    std::set<int> failing;   // thread cannot start: runs inline after the others passed
  };
  // Traced for Case{4, {2}, {0, 3}}: worker 2 ends early and 0 and 3 run inline, so startedComing
  // is 1 (worker 1 only), three workers pass, and each must see at least 1.
  for (const Case& c : {Case{1, {}, {}}, Case{4, {}, {}}, Case{8, {0, 5}, {}}, Case{4, {}, {1}},
                        Case{4, {2}, {0, 3}}, Case{3, {}, {0, 1, 2}}}) {
    SCOPED_TRACE(c.threads);
    GateProcessor processor(c.skipping, c.failing);
    processor.setNumThreads(c.threads);
    processor.execute();
    int startedComing = 0;  // on threads of their own, coming to the gate
    for (int i = 0; i < c.threads; ++i) startedComing += c.skipping.count(i) == 0 && c.failing.count(i) == 0 ? 1 : 0;
    ASSERT_EQ(processor.seenOnPassing.size(), static_cast<size_t>(c.threads) - c.skipping.size());
    // Every worker on a thread of its own came before any passed (the inline
    // ones, already counted as come, may pass alongside them).
    for (const int seen : processor.seenOnPassing) {
      EXPECT_GE(seen, startedComing);
      // Without failed starts nobody can arrive late, so the count is exact: with eight threads
      // and workers 0 and 5 skipping, six workers pass and each sees 6.
      if (c.failing.empty()) {
        EXPECT_EQ(seen, startedComing);
      }
    }
  }
}

// Items taken in turn: item 0 is held until every other item is done, so
// under a fixed share (worker k: items k, k + N, ...) the holder's other
// items would wait; taken in turn, the other workers do them all.
class InTurnProcessor : public RecordingProcessor {
 public:
  // A held value of -1 matches no item, so nothing waits.
  InTurnProcessor(int items, int held) : RecordingProcessor(items), items_(items), held_(held) {
    takeItemsInTurn = true;
  }
  int processItem(const char* input, const char* output, int verbose, int extra) override {
    // The base version locks its own private mutex and releases it on return, before this class's
    // mutex is taken, so the two are not held together.
    RecordingProcessor::processItem(input, output, verbose, extra);
    const int i = std::atoi(input + 5);
    std::unique_lock<std::mutex> hold(mutex_);
    order.push_back(i);
    ++done_;
    changed_.notify_all();
    // The held item has already counted itself, so done_ reaches items_ once the others are
    // finished. The wait gives up the mutex, which they need to count themselves.
    if (i == held_) {
      // Bounded only so that a failure cannot hang the suite.
      released = changed_.wait_for(hold, test::kHangBound, [this] { return done_ == items_; });
    }
    return 1;
  }
  std::vector<int> order;  // items in the order they were started
  bool released = true;

 private:
  int items_;
  int held_;
  // Not set back between runs. That matters only with a held item, whose wait compares it with
  // items_.
  int done_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Item 0 keeps its worker busy until the other twelve are done. Under a fixed share that worker
// would also own items 4, 8 and 12, the wait would run out and released would be false.
TEST(ProcessorTest, ItemsTakenInTurnGoToWhicheverWorkerIsFree) {
  InTurnProcessor processor(13, 0);
  processor.setNumThreads(4);
  ASSERT_EQ(processor.execute(), 4);
  EXPECT_TRUE(processor.released);
  const int holder = processor.worker[0];
  // Stops here if item 0 was not handled, since a holder of -1 would make the comparisons below
  // meaningless.
  ASSERT_GE(holder, 0);
  for (int i = 1; i < 13; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(processor.worker[static_cast<size_t>(i)], 0);
    EXPECT_NE(processor.worker[static_cast<size_t>(i)], holder);
  }
  // Every item once, started in table order.
  std::vector<int> sorted = processor.order;
  // Workers append to order as each gets the mutex, so the sequence can vary between runs. Sorting
  // leaves the question whether each item came exactly once.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(ProcessorTest, ItemsTakenInTurnStartAfreshInEachRunAndKeepTheOrderOnOneWorker) {
  struct Case {
    int threads;
    int items;
  };
  // Besides the plain cases there are more workers than items (4 and 2) and an empty table (2 and
  // 0), where order must stay empty.
  for (const Case& c : {Case{1, 9}, Case{3, 9}, Case{4, 2}, Case{2, 0}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " workers, " << c.items << " items");
    InTurnProcessor processor(c.items, -1);
    processor.setNumThreads(c.threads);
    // The second run on the same processor must hand out items from 0 again. If the position were
    // carried over, order, cleared before each run, would stay empty.
    for (int run = 0; run < 2; ++run) {
      processor.order.clear();
      processor.execute();
      std::vector<int> expected;
      for (int i = 0; i < c.items; ++i) expected.push_back(i);
      std::vector<int> sorted = processor.order;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, expected) << "run " << run;
      // Only a single worker gives a fixed sequence, so only then is the unsorted order compared.
      if (c.threads == 1) {
        EXPECT_EQ(processor.order, expected) << "run " << run;
      }
    }
  }
}

TEST(ProcessorTest, EmptyTableIsReportedOnceByTheFirstWorker) {
  RecordingProcessor processor(0);
  // The constructor turned messages off. The whole captured text is compared, so a line from each
  // of the three workers would fail, and execute still returns 3 although there was nothing to do.
  processor.verbose = 1;
  processor.setNumThreads(3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(processor.execute(), 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Problem empty FileNameTable\n");
}

// A job that appends one row per item to a shared table file through the
// processor's claim, as the per-file extraction does.
class RowJob : public ProcessOne {
 public:
  RowJob(BaseProcessor* owner, CatalogTableSlot* slot) : owner_(owner), slot_(slot) {}
  // The copy holds the same two pointers, so the clones append to one slot through one owner.
  // Neither is owned by the job; both must outlive the run.
  std::unique_ptr<ProcessOne> clone() const override { return std::make_unique<RowJob>(*this); }
  int run() override {
    // Uneven pauses let items finish out of index order: indexes 0 to 4 wait 0, 400, 800, 200 and
    // 600 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(200 * ((index * 7) % 5)));
    const int item = index;
    // The row takes the claimed number as its id and is written inside the callback, so the claim
    // and the write succeed or fail together. The path carries the item's index, which can differ
    // from the row's number.
    owner_->claimOutput([&](int number) {
      FileNameTuple row;
      row.id = number;
      row.setPath(("item-" + std::to_string(item)).c_str());
      return row.writeBinary(slot_->file()) != 0;
    });
    return 1;
  }

 private:
  BaseProcessor* owner_;
  CatalogTableSlot* slot_;
};

// Rows written by `threads` workers: (id, item) per row in file order.
std::vector<std::pair<int, std::string>> writeRows(const ScratchFolder& dir, int threads, int items, int* headerOut) {
  CatalogSchema schema(dir.path().c_str());
  schema.makeDirectories();
  CatalogTableSlot& slot = schema.slot(kSlotFiles);
  slot.setTable(std::make_unique<FileNameTable>());
  // The table has to be written before execute, because the jobs append their rows to slot.file().
  schema.writeTable(slot, 0);
  FileNameTable input = numberedTable(items);
  FileProcessorGeneric processor(".", kCollisionClobber, 0, "", 0);
  processor.inputTable = &input;
  processor.inputMode = kInputName;
  processor.outputMode = kOutputNone;
  processor.verbose = 0;
  // The processor keeps plain pointers to job and input, so both stay on this stack frame until
  // execute has returned.
  RowJob job(&processor, &slot);
  processor.prototype = &job;
  processor.setNumThreads(threads);
  processor.execute();
  // The row count is known only now. The table is finished with it before the file is read back,
  // so the check covers what reached the disk.
  schema.finishTable(slot, processor.outputCount, 1);
  FileNameTable rows(schema.tablePath(slot).c_str(), 1, 1);
  *headerOut = TableHeader::rowCountOf(schema.tablePath(slot));
  std::vector<std::pair<int, std::string>> out;
  for (int i = 0; i < rows.length(); ++i) out.emplace_back(rows.tupleAt(i)->id, rows.tupleAt(i)->path());
  return out;
}

// On four threads it is open which item lands in which row. So ids are compared with row
// positions, and the items only as a set, where 40 distinct names in 40 rows rule out duplicates.
TEST(ProcessorTest, RowPositionEqualsIdOnOneAndFourThreads) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ScratchFolder dir;
    int header = 0;
    const auto rows = writeRows(dir, threads, 40, &header);
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(header, 40);
    std::set<std::string> items;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].first, static_cast<int>(i));
      items.insert(rows[i].second);
    }
    EXPECT_EQ(items.size(), 40u);  // every item once
  }
}

// The claims give 0, then -1 for the failed write, then 1. Had the failed one kept its number, the
// last would be 2 and would leave a gap in the ids.
TEST(ProcessorTest, ClaimGivesTheNumberBackWhenTheWriteFails) {
  RecordingProcessor processor(0);
  processor.setNumThreads(4);
  EXPECT_EQ(processor.claimOutput([](int) { return true; }), 0);
  EXPECT_EQ(processor.claimOutput([](int) { return false; }), -1);
  EXPECT_EQ(processor.claimOutput([](int) { return true; }), 1);
  EXPECT_EQ(processor.outputCount, 2);
}

// Cancel set from another thread stops every worker between items.
class SlowProcessor : public FileProcessor {
 public:
  SlowProcessor() : FileProcessor("", kCollisionClobber, 0, "", 0), table_(numberedTable(400)) {
    inputTable = &table_;
    inputMode = kInputName;
    outputMode = kOutputNone;
    verbose = 0;
  }
  // From the eighth item on, an item ends only once the stop was asked for,
  // however slowly the thread that asks for it runs: the workers cannot go
  // through the list first.
  int processItem(const char*, const char*, int, int) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Seven items end freely and the eighth is the first to wait. With four workers at most 7 + 4
    // = 11 items are counted before the stop is asked for, far below 400. Without a stop counter
    // nothing waits.
    if (done.fetch_add(1) + 1 < 8 || stop == nullptr) return 1;
    const auto hangBound = std::chrono::steady_clock::now() + test::kHangBound;
    while (stop->load() == 0 && std::chrono::steady_clock::now() < hangBound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
  }
  // Atomic because the stopping thread polls it while the workers add to it.
  std::atomic<int> done{0};
  const SharedCounter* stop = nullptr;

 private:
  FileNameTable table_;
};

// Four workers of P over a long list, cancelled from another thread once
// eight items are done: they stop well before the end.
template <class P>
void expectCancelFromAnotherThreadStops() {
  ThumbnailsProgress sink;
  SharedCounter cancel{0};
  // One counter serves both readers: the processor sees the cancel through its progress sink, and
  // processItem sees it through stop, which ends its wait.
  sink.cancelFlag = &cancel;
  P processor;
  processor.progress = &sink;
  processor.stop = &cancel;
  processor.setNumThreads(4);
  // Started before execute, which keeps the calling thread busy until the workers are done. It is
  // joined before the counters it uses go out of scope.
  std::thread stopper([&] {
    while (processor.done.load() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel.store(1);
  });
  processor.execute();
  stopper.join();
  EXPECT_GE(processor.done.load(), 8);
  EXPECT_LT(processor.done.load(), 400);
}

TEST(ProcessorTest, CancelFromAnotherThreadStopsTheWorkers) { expectCancelFromAnotherThreadStops<SlowProcessor>(); }

// Runs the same cancel check with the other way of handing out items, where workers draw from a
// common list.
class SlowInTurnProcessor : public SlowProcessor {
 public:
  SlowInTurnProcessor() { takeItemsInTurn = true; }
};

TEST(ProcessorTest, CancelStopsWorkersThatTakeItemsInTurn) { expectCancelFromAnotherThreadStops<SlowInTurnProcessor>(); }

TEST(ProcessorTest, OutputPaths) {
  struct Case {
    // With 1 the input's folders are kept below the root once the strip prefix is removed:
    // "C:/photos/2008/x.jpg" loses "C:/photos" and becomes "out/2008/x.jpg". With 0 only the file
    // name is kept.
    int preserve;
    int flatten;
    const char* strip;
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {1, 0, "C:/photos", "C:/photos/2008/x.jpg", "out/2008/x.jpg"},
      {1, 0, "/Photos", "/photos/2008/x.jpg", "out/photos/2008/x.jpg"},  // another folder: kept whole
      {1, 0, "C:/photos", "D:\\other\\x.jpg", "out/other\\x.jpg"},  // a backslash belongs to a name
      {1, 0, "/pics", "/pics/back\\slash/q\"x y.jpg", "out/back\\slash/q\"x y.jpg"},
      {1, 0, "", "/home/a/b.jpg", "out/home/a/b.jpg"},  // separators collapsed
      {0, 0, "", "/home/a/b.jpg", "out/b.jpg"},
      {1, 1, "/home", "/home/a/b.jpg", "out_a_b.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    FileProcessor processor("out", kCollisionClobber, c.preserve, c.strip, 0);
    // Flattening turns the remaining separators into underscores, the one after the root included:
    // "/home/a/b.jpg" less "/home" gives "out_a_b.jpg", a file beside "out" and not in it.
    processor.flattenNames = c.flatten;
    char buffer[kPathBufferSize];
    ASSERT_NE(processor.makeOutputPath(c.input, buffer), nullptr);
    EXPECT_STREQ(buffer, c.expected);
  }
  FileProcessor none("out", kCollisionClobber, 0, "", 0);
  none.outputMode = kOutputNone;
  char buffer[kPathBufferSize] = "untouched";
  // Callers must check for null before using the buffer, since in this mode it keeps whatever it
  // held.
  EXPECT_EQ(none.makeOutputPath("/a/b.jpg", buffer), nullptr);
  EXPECT_STREQ(buffer, "untouched");
}

TEST(ProcessorTest, OutputPathTooLongIsRefusedNotCut) {
  FileProcessor processor(std::string(200, 'o').c_str(), kCollisionClobber, 1, "", 0);
  char buffer[kPathBufferSize];
  processor.makeOutputPath(("/" + std::string(700, 'x') + "/y.jpg").c_str(), buffer);
  // An empty text stands for the refusal. A shortened path could name some other file.
  EXPECT_STREQ(buffer, "");

  ScratchFolder dir;
  test::writeFile(dir / "x.jpg", "picture");
  const std::string root = dir / std::string(300, 'r');
  testing::internal::CaptureStderr();
  RecordingProcessor tooLong(3);
  tooLong.setOutputRoot(root.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Output folder name too long: " + root + "\n");
  // The refused root blocks the later calls too: the run handles no item and the single copy
  // returns 0.
  EXPECT_EQ(tooLong.execute(), 0);
  EXPECT_EQ(tooLong.copyInputFile((dir / "x.jpg").c_str()), 0);
  EXPECT_EQ(tooLong.worker, (std::vector<int>{-1, -1, -1}));
}

TEST(ProcessorTest, RenameAndSkipCollisions) {
  ScratchFolder dir;
  const std::string source = dir / "in/x.jpg";
  test::writeFile(source, "picture");
  test::writeFile(dir / "out/x.jpg", "old");
  {
    FileProcessor rename((dir / "out").c_str(), kCollisionRename, 0, "", 0);
    EXPECT_EQ(rename.copyInputFile(source.c_str()), 1);
    // The same source again: "x.jpg" and "x-0.jpg" are now taken, so the number goes up to
    // "x-1.jpg".
    EXPECT_EQ(rename.copyInputFile(source.c_str()), 1);
    EXPECT_EQ(test::readFile(dir / "out/x-0.jpg"), "picture");
    EXPECT_EQ(test::readFile(dir / "out/x-1.jpg"), "picture");
    EXPECT_EQ(test::readFile(dir / "out/x.jpg"), "old");
  }
  // SKIP: the item with an existing output is skipped with its message.
  FileNameTable input = test::fileNameTableOf({source});
  FileProcessor skip((dir / "out").c_str(), kCollisionSkip, 0, "", 0);
  skip.inputTable = &input;
  testing::internal::CaptureStderr();
  // The skip case goes through execute and the input table, unlike the direct copies above, and
  // the message is looked for within the captured text.
  skip.execute();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("SKIPPING " + source + ": Output already exists"), std::string::npos) << err;
}

TEST(ProcessorTest, AcceptInputByNameAndSize) {
  ScratchFolder dir;
  test::writeFile(dir / "Pets/Cat.jpg", std::string(99, 'c'));
  test::writeFile(dir / "Pets/Dog.jpg", std::string(100, 'd'));
  FileProcessor processor(".", kCollisionClobber, 0, "", 0);
  // The lower-case filter must match "Cat.jpg", so letter case does not count.
  std::snprintf(processor.nameFilter, sizeof processor.nameFilter, "cat");
  EXPECT_EQ(processor.acceptInput((dir / "Pets/Cat.jpg").c_str()), 1);
  EXPECT_EQ(processor.acceptInput((dir / "Pets/Dog.jpg").c_str()), 0);
  // Cleared first, or "Dog.jpg" would still be refused for its name and the size check would show
  // nothing.
  processor.clearNameFilter();
  // The limit itself is accepted: 100 bytes pass, 99 do not.
  processor.minFileSize = 100;
  EXPECT_EQ(processor.acceptInput((dir / "Pets/Cat.jpg").c_str()), 0);
  EXPECT_EQ(processor.acceptInput((dir / "Pets/Dog.jpg").c_str()), 1);
  EXPECT_EQ(processor.acceptInput(""), 0);
}

TEST(ProcessorTest, CopyDirectoryTreeRebuildsTheTreeWithoutCvsAndHashFolders) {
  ScratchFolder dir;
  const std::string shell = dir / "SHELL/docs";
  test::writeFile(shell + "/index.html", "page");
  test::writeFile(shell + "/css/style.css", "style");
  test::writeFile(shell + "/CVS/Entries", "cvs");
  test::writeFile(shell + "/old#1/x.txt", "hash");
  const std::string dest = dir / "catalog/docs";
  const int copied = copyDirectoryTree(shell.c_str(), dest.c_str(), 1.0f, 20, 0, kCollisionClobber, 1,
                                       shell.c_str(), 0, 0, nullptr, nullptr, "CVS");
  // Files are counted, not folders: index.html and css/style.css make 2, while the excluded folder
  // and the one with a hash in its name add nothing.
  EXPECT_EQ(copied, 2);
  EXPECT_EQ(test::readFile(dest + "/index.html"), "page");
  EXPECT_EQ(test::readFile(dest + "/css/style.css"), "style");
  EXPECT_FALSE(test::fs::exists(dest + "/CVS"));
  EXPECT_FALSE(test::fs::exists(dest + "/old#1"));
}

TEST(ProcessorTest, CopyDirectoryTreeOnThreadsCopiesWhatOneThreadCopies) {
  // Files of one folder copied side by side: the same files, bytes, modes
  // and count as one after the other, for trees of one file, many files,
  // nested folders, an excluded folder and a file that replaces an older one.
  struct Case {
    int files;
    bool nested;
    int threads;
  };
  const Case cases[] = {{1, false, 4}, {12, false, 3}, {9, true, 8}, {30, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files, threads " + std::to_string(c.threads));
    ScratchFolder dir;
    const std::string shell = dir / "SHELL/cgi-bin";
    for (int i = 0; i < c.files; ++i) {
      // Sizes from a byte to most of a megabyte.
      const size_t size = static_cast<size_t>(1 + (i * 7919) % 13) << (2 * (i % 9));
      test::writeFile(shell + "/f" + std::to_string(i) + ".bin", std::string(size, static_cast<char>('a' + i % 26)));
    }
    // One file gets a mode of its own, so the comparison of permissions below has a difference to
    // carry over.
    test::fs::permissions(shell + "/f0.bin", test::fs::perms::owner_exec, test::fs::perm_options::add);
    if (c.nested) {
      test::writeFile(shell + "/sub/deeper/x.txt", "x");
      test::writeFile(shell + "/sub/y.txt", "y");
      test::writeFile(shell + "/CVS/Entries", "cvs");
    }
    const std::string one = dir / "one/cgi-bin", many = dir / "many/cgi-bin";
    for (const std::string& dest : {one, many}) {
      test::writeFile(dest + "/f0.bin", std::string(3 << 20, 'z'));  // an older, larger copy is replaced
    }
    const int copiedOne = copyDirectoryTree(shell.c_str(), one.c_str(), 1.0f, 20, 0, kCollisionClobber, 1,
                                            shell.c_str(), 0, 0, nullptr, nullptr, "CVS", 1);
    const int copiedMany = copyDirectoryTree(shell.c_str(), many.c_str(), 1.0f, 20, 0, kCollisionClobber, 1,
                                             shell.c_str(), 0, 0, nullptr, nullptr, "CVS", c.threads);
    EXPECT_EQ(copiedMany, copiedOne);
    // The nested trees add x.txt and y.txt but not CVS/Entries, so the case with nine files
    // expects 11.
    EXPECT_EQ(copiedOne, c.files + (c.nested ? 2 : 0));
    std::vector<std::string> namesOne, namesMany;
    for (const auto& e : test::fs::recursive_directory_iterator(one)) {
      namesOne.push_back(test::fs::relative(e.path(), one).string());
    }
    for (const auto& e : test::fs::recursive_directory_iterator(many)) {
      namesMany.push_back(test::fs::relative(e.path(), many).string());
    }
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    // The names are relative, since the two trees have different roots.
    std::sort(namesOne.begin(), namesOne.end());
    std::sort(namesMany.begin(), namesMany.end());
    EXPECT_EQ(namesMany, namesOne);
    for (const std::string& name : namesOne) {
      // Folders are in the list for the comparison of names but have no bytes to read.
      if (test::fs::is_directory(one + "/" + name)) continue;
      EXPECT_EQ(test::readFile(many + "/" + name), test::readFile(one + "/" + name)) << name;
      EXPECT_EQ(test::fs::status(many + "/" + name).permissions(), test::fs::status(one + "/" + name).permissions())
          << name;
    }
  }
}

TEST(ProcessorTest, FormatDuration) {
  // Milliseconds are cut, not rounded: 59.9999 stays at .999. Yet 1.001, stored in binary as
  // slightly less, must still give .001. Hours may pass two digits (360000 s = 100 h), and
  // negative input gives zero.
  const std::pair<double, const char*> cases[] = {
      {3725.5, "01:02:05.500"}, {0.0, "00:00:00.000"}, {1.001, "00:00:01.001"},
      {59.9999, "00:00:59.999"}, {360000.25, "100:00:00.250"}, {-3.0, "00:00:00.000"},
  };
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(formatDuration(seconds), expected) << seconds;
}

TEST(ProcessorTest, StopwatchCarriesMilliseconds) {
  Stopwatch watch;
  watch.startTime = {10, 900};
  // From 10 s 900 ms to 12 s 100 ms is 1200 ms. The seconds differ by 2 and the milliseconds by
  // -800, so one second must be borrowed.
  watch.stopAt(12, 100);
  EXPECT_EQ(watch.elapsedSeconds, 1);
  EXPECT_EQ(watch.elapsedMilliseconds, 200);
  EXPECT_DOUBLE_EQ(watch.elapsed(), 1.2);
  // Set directly because start() would clear the sum. The 200 ms held and the 850 ms added make
  // 1050, so a second is carried.
  watch.startTime = {12, 100};
  watch.stopAt(12, 950);  // adds 850 ms: 2 s 50 ms in all
  EXPECT_EQ(watch.elapsedSeconds, 2);
  EXPECT_EQ(watch.elapsedMilliseconds, 50);
  watch.start();
  EXPECT_EQ(watch.elapsedSeconds, 0);
}

TEST(ProcessorTest, TimeStampMatchesDate) {
  for (const double t : {1234567890.4, 1204650309.6, 0.0}) {
    // The command gets a whole second, rounded to the nearest: a fraction of .4 goes down and .6
    // goes up. timeStampText must round the same way to match.
    const long long whole = static_cast<long long>(t + 0.5);
    std::string out;
    ASSERT_EQ(test::runPeer({"/bin/date", "-d", "@" + std::to_string(whole), "+%a %b %e %H:%M:%S %Y"}, &out), 0);
    EXPECT_EQ(timeStampText(t), out) << t;
  }
  // Only the length is checked for -1: 24 characters of date and time and the line end, as in the
  // output of date.
  EXPECT_EQ(timeStampText(-1).size(), 25u);
}

}  // namespace
}  // namespace orlix
