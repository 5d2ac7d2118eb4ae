// The block reads and writes of tuple classes with a record coding against
// the record-by-record path, on whole, short, cut, damaged and hostile files,
// ranges, appends and overwrites: both must give the same results, messages,
// headers, tuples (those past the length included) and file positions. The
// record-by-record reference is a tuple class that inherits its parent's
// coding without declaring its own, so the tables move it one record at a
// time through its virtual readBinary and writeBinary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "tables/dist_table.h"
#include "tables/hash_table.h"
#include "tables/icon_table.h"
#include "tables/id_table.h"
#include "tables/label_table.h"
#include "tables/string_table.h"
#include "tests/tables/id_table_test_util.h"

namespace orlix {
namespace {

using namespace testing_tables;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// Same records and table names as the coded classes, moved record by record:
// a derived tuple does not count as record-coded.
template <class Coded>
class Recordwise : public Coded {
 public:
  // Coded's own memorySize would give the parent's size; the array holds objects of this class, so
  // this class has to give its own.
  int memorySize() const override { return static_cast<int>(sizeof(Recordwise)); }
};
using RecordwiseIdTuple = Recordwise<IdTuple>;
using RecordwiseDistTuple = Recordwise<DistTuple>;
using RecordwiseIconTuple = Recordwise<IconTuple>;
using RecordwiseStringTuple = Recordwise<StringTuple<32>>;
using RecordwiseLabelTuple = Recordwise<LabelTuple>;
using RecordwiseHashTuple = Recordwise<HashTuple>;

// Takes the class name from its caller. Given the name of a coded table, it puts the same name in
// its header and its messages, so that a difference between the two sides comes from how the
// records are moved.
template <class Tuple>
class RecordwiseTable : public TupleTable<Tuple> {
 public:
  explicit RecordwiseTable(const char* name) : name_(name) { this->header.setName(name); }
  const char* typeName() const override { return name_; }

 private:
  // Kept as a pointer, not a copy, so the string has to outlive the table. The callers here pass
  // string literals.
  const char* name_;
};

// These checks keep the comparison meaningful: the coded side has to take the block path.
static_assert(RecordCodedTuple<IdTuple> && RecordCodedTuple<DistTuple> && RecordCodedTuple<IconTuple> &&
              RecordCodedTuple<StringTuple<32>> && RecordCodedTuple<LabelTuple> && RecordCodedTuple<HashTuple>);
// If one of the derived tuples counted as record-coded, both sides of a comparison would run the
// block path and agree even when that path is broken. This stops the build instead.
static_assert(!RecordCodedTuple<RecordwiseIdTuple> && !RecordCodedTuple<RecordwiseDistTuple> &&
              !RecordCodedTuple<RecordwiseIconTuple> && !RecordCodedTuple<PairTuple> &&
              !RecordCodedTuple<RecordwiseStringTuple> && !RecordCodedTuple<RecordwiseLabelTuple> &&
              !RecordCodedTuple<RecordwiseHashTuple>);

// One table class in its two forms. The factories return a fresh, empty table for each run, so
// nothing carries over from one path to the other.
struct Kind {
  const char* name;
  int recordSize;
  std::function<std::unique_ptr<IdTable>()> coded;
  std::function<std::unique_ptr<IdTable>()> recordwise;
  // Whole records per block, the remainder dropped. The file cases and ranges are placed around
  // multiples of this number, so that they start, end or break exactly where one block gives way
  // to the next.
  int blockRecords() const { return static_cast<int>(kRecordBlockBytes) / recordSize; }
};

// The record sizes are written out by hand and determine how many bytes each test file gets. If a
// tuple's record layout changes, its size here has to follow, or the files no longer hold the
// number of records the tests count on.
std::vector<Kind> kinds() {
  return {
      {"IdTable", 4, [] { return std::make_unique<IdTable>(); },
       [] { return std::make_unique<RecordwiseTable<RecordwiseIdTuple>>("IdTable"); }},
      {"DistTable", 8, [] { return std::make_unique<DistTable>(); },
       [] { return std::make_unique<RecordwiseTable<RecordwiseDistTuple>>("DistTable"); }},
      {"IconTable", 556, [] { return std::make_unique<IconTable>(); },
       [] { return std::make_unique<RecordwiseTable<RecordwiseIconTuple>>("IconTable"); }},
      {"StringTable<32>", 36, [] { return std::make_unique<StringTable<32>>(); },
       [] { return std::make_unique<RecordwiseTable<RecordwiseStringTuple>>("StringTable<32>"); }},
      {"LabelTable", 136, [] { return std::make_unique<LabelTable>(); },
       [] { return std::make_unique<RecordwiseTable<RecordwiseLabelTuple>>("LabelTable"); }},
      {"HashTable", 804, [] { return std::make_unique<HashTable>(); },
       [] { return std::make_unique<RecordwiseTable<RecordwiseHashTuple>>("HashTable"); }},
  };
}

// The same seed gives the same bytes on each run, so a file can be built twice with equal content
// and a failure can be repeated. The ids cut from these bytes may be negative or occur more than
// once.
std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Every tuple of the array, in use or not, as its binary record.
std::string arrayRecords(IdTable& t) {
  // Goes by the capacity, not the length: a reader that disturbs tuples behind the last record it
  // delivered is then seen as well.
  const int n = t.capacity();
  if (n == 0) return "";
  t.resize(n, 0);  // within the capacity: brings every tuple back unchanged
  // open_memstream allocates this buffer and leaves it to the caller to free.
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  for (int i = 0; i < n; ++i) t.tupleAt(i)->writeBinary(f);
  // Closing flushes the stream and settles the buffer's address and size, so it has to come before
  // the copy into the string.
  std::fclose(f);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

// All that a caller can observe of an operation on a table, taken once for each path and then
// compared field by field.
struct Outcome {
  int result = 0;
  std::string err;
  std::string name;
  int32_t length = 0;
  int32_t secondCount = 0;
  int usable = 0;
  int capacity = 0;
  // Stays -1 when no file is passed, as in the pipe test, and then compares equal on both sides.
  int64_t position = -1;
  std::string tuples;
};

// Runs op on the table, then takes its state (the array last: it resizes).
Outcome outcomeOf(IdTable& t, const std::function<int(IdTable&)>& op, std::FILE* file = nullptr) {
  Outcome o;
  ::testing::internal::CaptureStderr();
  // Runs between the start and the end of the capture, so that only the operation's own messages
  // are recorded and not those of the steps that take the state.
  o.result = op(t);
  o.err = ::testing::internal::GetCapturedStderr();
  o.name = t.header.name;
  o.length = t.header.length;
  o.secondCount = t.header.secondCount;
  o.usable = t.length();
  o.capacity = t.capacity();
  if (file) o.position = ftello(file);
  o.tuples = arrayRecords(t);
  return o;
}

// Uses expectations that do not stop the test, so one mismatch does not hide the others: a wrong
// file position is still reported next to a wrong length.
void expectSame(const Outcome& block, const Outcome& each) {
  EXPECT_EQ(block.result, each.result);
  EXPECT_EQ(block.err, each.err);
  EXPECT_EQ(block.name, each.name);
  EXPECT_EQ(block.length, each.length);
  EXPECT_EQ(block.secondCount, each.secondCount);
  EXPECT_EQ(block.usable, each.usable);
  EXPECT_EQ(block.capacity, each.capacity);
  EXPECT_EQ(block.position, each.position);
  EXPECT_EQ(block.tuples.size(), each.tuples.size());
  // Compared as a plain truth value, which keeps the binary content of two large arrays out of the
  // failure output.
  EXPECT_TRUE(block.tuples == each.tuples) << "the tuple arrays differ";
}

// The header count is then the records the file holds (a cut one included)
// plus the given difference.
constexpr int64_t kHeld = int64_t{1} << 40;
constexpr int kAlmostARecord = -1;  // cut one byte short of a whole record

// Describes a file in terms of blocks and records instead of bytes, so that one list of cases
// serves each record size, from 4 bytes to 804.
struct FileCase {
  const char* what;
  int blocks, plus;  // whole records: blocks * records per block + plus
  int cutBytes;      // bytes of one more record (capped below a record)
  int64_t announced;
  const char* damage;  // "", "magic", "short" or "empty"
};

// The cases vary two things against each other: what the header announces and what the file really
// holds. Either may be the smaller one, and the data may end at a block's edge, inside a record or
// inside the header.
const FileCase kFileCases[] = {
    {"whole table", 0, 5, 0, kHeld, ""},
    {"fewer announced than held", 0, 5, 0, 3, ""},
    {"count larger than the file", 0, 5, 0, 1000000000, ""},
    {"last record cut after its id", 0, 4, 4, kHeld, ""},
    {"last record cut inside its id", 0, 4, 2, kHeld, ""},
    {"last record one byte short", 0, 4, kAlmostARecord, kHeld, ""},
    {"several blocks, the last record cut", 2, 1, kAlmostARecord, kHeld, ""},
    {"exact blocks, more announced", 2, 0, 0, kHeld + 7, ""},
    {"cut record opening a block", 1, 0, 4, kHeld, ""},
    {"several blocks, fewer announced", 3, 0, 0, kHeld - 100, ""},
    {"no records", 0, 0, 0, 5, ""},
    {"negative count", 0, 3, 0, -5, ""},
    {"zero count", 0, 3, 0, 0, ""},
    {"largest count", 0, 2, 0, INT_MAX, ""},
    {"bad magic", 0, 2, 0, kHeld, "magic"},
    {"short header", 0, 0, 0, 2, "short"},
    {"empty file", 0, 0, 0, 0, "empty"},
};

struct BuiltFile {
  std::string bytes;
  // Differs from the number of whole records when a cut one still has its four id bytes, and from
  // the header count when that count is wrong.
  int held = 0;  // records that can be read (a cut one with its id counts)
};

BuiltFile buildFile(const Kind& kind, const FileCase& c, uint32_t seed) {
  const int size = kind.recordSize;
  const int whole = c.blocks * kind.blockRecords() + c.plus;
  // The cap keeps a cut record shorter than a whole one. A cut of 4 bytes becomes 3 for IdTable,
  // whose records are 4 bytes long, but stays 4 for DistTable with its 8.
  int cut = c.cutBytes == kAlmostARecord ? size - 1 : std::min(c.cutBytes, size - 1);
  BuiltFile f;
  // A cut record is readable once its int32 id is complete. With 4 whole records and a cut of 4,
  // DistTable holds 5 readable records, while IdTable, cut to 3 bytes, holds 4.
  f.held = whole + (cut >= 4 ? 1 : 0);
  // Values from half of kHeld up are relative to the file's content, smaller ones are taken as
  // they are; even INT_MAX lies far below that limit. For 4 whole records and a cut of 2 bytes,
  // kHeld gives 4 + 1 = 5, although only 4 records can be read.
  const int64_t announced = c.announced >= kHeld / 2 ? c.announced - kHeld + whole + (cut > 0 ? 1 : 0) : c.announced;
  const std::string damage = c.damage;
  if (damage == "empty") return f;
  // The length 13 is passed explicitly because the magic ends in a NUL, which a string built from
  // the bare literal would lose.
  f.bytes = headerBytes(kind.name, static_cast<int32_t>(announced), 3,
                        damage == "magic" ? std::string("_QORCBR1999_\0", 13) : std::string("_QORCBR2001_\0", 13));
  if (damage == "short") {
    // Shorter than the 56 bytes of a full header, so the read has to give up before it reaches a
    // record.
    f.bytes.resize(40);
    return f;
  }
  f.bytes += randomBytes(static_cast<size_t>(whole) * size + cut, seed);
  return f;
}

// A valid table of other records, loaded first so that the case's read lands
// in an array that already holds tuples.
std::string previousTable(const Kind& kind) {
  // Two full blocks and three more records, so that many of the smaller cases leave old tuples
  // behind their new end, where an overrun by the block path would show.
  const int n = 2 * kind.blockRecords() + 3;
  return headerBytes(kind.name, n, 9) + randomBytes(static_cast<size_t>(n) * kind.recordSize, 99);
}

// Each file is read into a fresh table, where the array has to grow, and into a loaded one, where
// the tuples left from the earlier table are part of the comparison.
TEST(IdTableBlockIo, WholeReadsMatchTheRecordByRecordPath) {
  ScratchFolder dir;
  const std::string path = dir.file("case.bdb"), previous = dir.file("previous.bdb");
  for (const Kind& kind : kinds()) {
    writeFile(previous, previousTable(kind));
    for (const FileCase& c : kFileCases) {
      for (bool reuse : {false, true}) {
        SCOPED_TRACE(::testing::Message() << kind.name << ": " << c.what << (reuse ? ", reused array" : ""));
        writeFile(path, buildFile(kind, c, 7).bytes);
        Outcome outcomes[2];
        for (int which = 0; which < 2; ++which) {
          std::unique_ptr<IdTable> t = which == 0 ? kind.coded() : kind.recordwise();
          if (reuse) {
            ASSERT_GT(t->load(previous.c_str(), 1, 1), 0);
          }
          std::FILE* f = std::fopen(path.c_str(), "rb");
          ASSERT_NE(f, nullptr);
          // The file stays open until the outcome is complete, because its position after the read
          // is one of the compared values.
          outcomes[which] = outcomeOf(*t, [f](IdTable& table) { return table.readBinary(f); }, f);
          std::fclose(f);
        }
        expectSame(outcomes[0], outcomes[1]);
      }
    }
  }
}

TEST(IdTableBlockIo, RangesMatchTheRecordByRecordPath) {
  ScratchFolder dir;
  const std::string path = dir.file("case.bdb"), previous = dir.file("previous.bdb");
  for (const Kind& kind : kinds()) {
    writeFile(previous, previousTable(kind));
    const int b = kind.blockRecords();
    for (const FileCase& c : kFileCases) {
      const BuiltFile file = buildFile(kind, c, 11);
      writeFile(path, file.bytes);
      // For a file without readable records this is 0, so the ranges that start at h - 1 then
      // start at -1.
      const int h = file.held;
      // Each pair is a first record and a count, where -1 means up to the end. The pairs cover a
      // range across the first block's end, one that starts on the second block, the last readable
      // record with and without surplus, a start just past the end, a negative start and a count
      // of zero. In {1, INT_MAX} the sum of both does not fit in an int.
      const std::pair<int, int> ranges[] = {{0, -1},    {1, 2},     {2, -1},     {1, INT_MAX}, {b - 1, 3},
                                            {b, -1},    {h - 1, 1}, {h - 1, 5},  {h, 1},       {-1, 2},
                                            {0, 0},     {3, 1}};
      for (const auto& range : ranges) {
        const int first = range.first;
        const int count = range.second;
        SCOPED_TRACE(::testing::Message() << kind.name << ": " << c.what << ", range " << first << "," << count);
        Outcome outcomes[2];
        for (int which = 0; which < 2; ++which) {
          std::unique_ptr<IdTable> t = which == 0 ? kind.coded() : kind.recordwise();
          // The table is always loaded first here, so a range that delivers nothing also shows
          // what becomes of the earlier content.
          ASSERT_GT(t->load(previous.c_str(), 1, 1), 0);
          std::FILE* f = std::fopen(path.c_str(), "rb");
          ASSERT_NE(f, nullptr);
          outcomes[which] = outcomeOf(
              *t, [=](IdTable& table) { return table.readBinaryRange(f, first, count); }, f);
          std::fclose(f);
        }
        expectSame(outcomes[0], outcomes[1]);
      }
    }
  }
}

// A file of unknown size announcing more than it holds: the array grows as
// records arrive, block by block on one side and record by record on the
// other.
TEST(IdTableBlockIo, PipesOfUnknownSizeMatchTheRecordByRecordPath) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    // More than three blocks and at least 9001 records, so the array has to grow several times for
    // small records as well as for large ones.
    const int records = std::max(3 * kind.blockRecords(), 9000) + 1;
    const int cut = std::min(5, kind.recordSize - 1);  // after the id where the record is longer
    const std::string bytes =
        headerBytes(kind.name, INT_MAX) + randomBytes(static_cast<size_t>(records) * kind.recordSize + cut, 5);
    Outcome outcomes[2];
    for (int which = 0; which < 2; ++which) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      // The data can exceed what a pipe buffers, so writing it all before the read would block for
      // good; a second thread feeds the pipe while the table reads. It uses bytes by reference,
      // which is why it is joined before bytes goes out of scope.
      std::thread writer([&bytes, fd = fds[1]] {
        size_t done = 0;
        while (done < bytes.size()) {
          // A pipe may accept only part of what is offered, so the loop goes on from the bytes
          // already taken.
          const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        // The reader sees the end of the data only once the write end is closed; without this it
        // would wait for more, as the header announces INT_MAX records.
        close(fd);
      });
      std::FILE* f = fdopen(fds[0], "rb");
      ASSERT_NE(f, nullptr);
      std::unique_ptr<IdTable> t = which == 0 ? kind.coded() : kind.recordwise();
      // No file is passed for the position, since a pipe has none.
      outcomes[which] = outcomeOf(*t, [f](IdTable& table) { return table.readBinary(f); });
      // Joined before the read end is closed: a writer still at work on a pipe without a reader
      // would be ended by SIGPIPE.
      writer.join();
      std::fclose(f);
    }
    // The cut is 5 bytes where records are longer than that, which completes an id and adds one
    // record. For IdTable it is 3 bytes and adds none.
    EXPECT_EQ(outcomes[0].result, records + (cut >= 4 ? 1 : 0));
    expectSame(outcomes[0], outcomes[1]);
  }
}

// --- Writing ---------------------------------------------------------------------

struct WriteCase {
  const char* what;
  const char* existing;  // "" none, "same" a table of the class, "other" a PairTable, "longer" a longer one
  int extraLength;       // added to the header length before writing
  std::function<int(const IdTable&, const std::string&)> write;
};

// Each case is a function of the table and the output path, so the test can run the same operation
// on both forms without knowing which call is behind it.
std::vector<WriteCase> writeCases() {
  auto save = [](const IdTable& t, const std::string& p) { return t.save(p.c_str(), 1); };
  auto append = [](const IdTable& t, const std::string& p) { return t.saveBinary(p.c_str(), "wb", 1); };
  // The mode r+b opens a file without emptying it. As the test compares whole files, what stands
  // behind the newly written records counts too.
  auto overwrite = [](const IdTable& t, const std::string& p) { return t.saveBinary(p.c_str(), "r+b", 0); };
  auto range = [](int first, int count) {
    return [=](const IdTable& t, const std::string& p) { return t.saveRange(p.c_str(), first, count, 1); };
  };
  // Opens the stream itself because this writeBinary takes a file and not a path.
  auto headerOnly = [](const IdTable& t, const std::string& p) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    const int n = t.writeBinary(f, 0, 0);
    std::fclose(f);
    return n;
  };
  return {
      {"new file", "", 0, save},
      {"append to a table of the class", "same", 0, append},
      {"append to another class", "other", 0, append},
      {"append to no file", "", 0, append},
      {"overwrite a longer file through r+b", "longer", 0, overwrite},
      {"header longer than the array", "", 10, save},
      {"range from the start", "", 0, range(0, 3)},
      {"range across a block", "", 0, range(5, 20000)},
      {"range to the end", "", 0, range(2, -1)},
      {"range of the last tuple", "", 0, range(-1, 1)},  // first is replaced below
      {"range past the end", "", 0, range(1000000, 1)},
      {"header only", "", 0, headerOnly},
  };
}

TEST(IdTableBlockIo, WritesMatchTheRecordByRecordPath) {
  ScratchFolder dir;
  const std::string source = dir.file("source.bdb"), longer = dir.file("longer.bdb");
  for (const Kind& kind : kinds()) {
    const int n = 2 * kind.blockRecords() + 7;
    writeFile(source, headerBytes(kind.name, n, 4) + randomBytes(static_cast<size_t>(n) * kind.recordSize, 3));
    writeFile(longer, headerBytes(kind.name, n + 50) + randomBytes(static_cast<size_t>(n + 50) * kind.recordSize, 4));
    // Taken by value, because the write function of one case is replaced below.
    for (WriteCase c : writeCases()) {
      if (std::string(c.what) == "range of the last tuple") {
        // The last index depends on the record size through n, so it cannot stand in the common
        // list.
        c.write = [n](const IdTable& t, const std::string& p) { return t.saveRange(p.c_str(), n - 1, 1, 1); };
      }
      SCOPED_TRACE(::testing::Message() << kind.name << ": " << c.what);
      std::string files[2], errs[2];
      int results[2];
      for (int which = 0; which < 2; ++which) {
        std::unique_ptr<IdTable> t = which == 0 ? kind.coded() : kind.recordwise();
        ASSERT_EQ(t->load(source.c_str(), 1, 1), n);
        // Only the header changes, not the array: for the case with 10 extra, the header claims n
        // + 10 tuples while n are present.
        t->header.length += c.extraLength;
        const std::string out = dir.file(which == 0 ? "block.bdb" : "each.bdb");
        // An output left by the previous case would otherwise serve as the existing file of this
        // one.
        std::remove(out.c_str());
        const std::string existing = c.existing;
        // The fixed seed gives both paths the same starting file, so the results can be compared
        // byte by byte.
        if (existing == "same") writeFile(out, headerBytes(kind.name, 2) + randomBytes(2u * kind.recordSize, 8));
        if (existing == "other") PairTable{{1, 10}, {2, 20}, {3, 30}}.save(out.c_str(), 1);
        if (existing == "longer") writeFile(out, readFile(longer));
        ::testing::internal::CaptureStderr();
        results[which] = c.write(*t, out);
        // The two output names differ and the messages are compared as they are, so a write that
        // prints its path would count as a mismatch here.
        errs[which] = ::testing::internal::GetCapturedStderr();
        files[which] = readFile(out);
      }
      EXPECT_EQ(results[0], results[1]);
      EXPECT_EQ(errs[0], errs[1]);
      EXPECT_EQ(files[0].size(), files[1].size());
      EXPECT_TRUE(files[0] == files[1]) << "the files differ";
    }
  }
}

TEST(IdTableBlockIo, FileAppendsMatchTheRecordByRecordPath) {
  ScratchFolder dir;
  struct Case {
    const char* what;
    int records, cutBytes;
    int64_t announced;  // kHeld + d: the records held plus d
    int offset;
    bool existingOutput;
  };
  const Case cases[] = {
      {"whole input onto an output", 300, 0, kHeld, 0, true},
      {"whole input, new output, offset", 300, 0, kHeld, 1000, false},
      {"input announcing fewer", 300, 0, 120, 5, true},
      {"input holding fewer than announced", 300, 0, kHeld + 40, 0, true},
      {"input with a cut last record", 300, kAlmostARecord, kHeld, 7, true},
      {"input without records, negative offset", 0, 0, 0, -4, true},
  };
  for (const Kind& kind : kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << kind.name << ": " << c.what);
      // IconTable and HashTable get 300 records and the smaller classes 30000, which keeps the
      // files of the large records moderate.
      const int records = c.records * (kind.recordSize >= 500 ? 1 : 100);  // several blocks of each class
      const int cut = c.cutBytes == kAlmostARecord ? kind.recordSize - 1 : c.cutBytes;
      // Same scheme as in buildFile: kHeld + 40 with 300 records announces 340, while 120 is taken
      // literally.
      const int64_t announced =
          c.announced >= kHeld / 2 ? c.announced - kHeld + records + (cut ? 1 : 0) : c.announced;
      const std::string in = dir.file("in.bdb");
      writeFile(in, headerBytes(kind.name, static_cast<int32_t>(announced)) +
                   randomBytes(static_cast<size_t>(records) * kind.recordSize + cut, 21));
      std::string files[2], errs[2];
      int results[2], offsets[2];
      for (int which = 0; which < 2; ++which) {
        const std::string out = dir.file(which == 0 ? "block.bdb" : "each.bdb");
        std::remove(out.c_str());
        if (c.existingOutput) writeFile(out, headerBytes(kind.name, 2) + randomBytes(2u * kind.recordSize, 8));
        std::unique_ptr<IdTable> t = which == 0 ? kind.coded() : kind.recordwise();
        offsets[which] = c.offset;
        ::testing::internal::CaptureStderr();
        // The offset goes in as a variable and is compared afterwards, so a change the append
        // makes to it is checked like a result.
        results[which] = t->appendBinaryFile(in.c_str(), out.c_str(), offsets[which]);
        errs[which] = ::testing::internal::GetCapturedStderr();
        files[which] = readFile(out);
        // The paths differ in the output name only.
        for (size_t at; (at = errs[which].find(out)) != std::string::npos;) {
          // The replacement does not contain the path, so the search comes to an end after the
          // last occurrence.
          errs[which].replace(at, out.size(), "OUT");
        }
      }
      EXPECT_EQ(results[0], results[1]);
      EXPECT_EQ(offsets[0], offsets[1]);
      EXPECT_EQ(errs[0], errs[1]);
      EXPECT_EQ(files[0].size(), files[1].size());
      EXPECT_TRUE(files[0] == files[1]) << "the files differ";
    }
  }
}

TEST(IdTableBlockIo, AWriteToAFullDeviceFailsBothWays) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ScratchFolder dir;
  const std::string source = dir.file("source.bdb");
  const int n = 20000;  // more than the stream's buffer holds
  writeFile(source, headerBytes("DistTable", n) + randomBytes(static_cast<size_t>(n) * 8, 3));
  DistTable block;
  RecordwiseTable<RecordwiseDistTuple> each("DistTable");
  // The casts give both pointers one type, which the braced list needs.
  for (IdTable* t : {static_cast<IdTable*>(&block), static_cast<IdTable*>(&each)}) {
    ASSERT_EQ(t->load(source.c_str(), 1, 1), n);
    ::testing::internal::CaptureStderr();
    // The device accepts no data, so the save has to report 0 and not the number of tuples it
    // tried to write.
    EXPECT_EQ(t->save("/dev/full", 1), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("(mismatched!)"), std::string::npos) << err;
  }
}

// A class whose coding refuses records of a negative id (as a class checking
// its records would): a read ends at the refused record, with the file just
// past it, on both paths.
class CheckedTuple : public IdTuple {
 public:
  static constexpr int kRecordSize = 8;  // int32 id, int32 value
  // Returns the number of items in the record, id and value, which writeBinary passes on as its
  // result.
  int encodeRecord(unsigned char* dst) const {
    encodeInt32(dst, id);
    encodeInt32(dst + 4, value);
    return 2;
  }
  // Refuses before the value: a refused tuple keeps whatever it held.
  int decodeRecord(const unsigned char* src, size_t got) {
    // The result counts the items obtained: fewer than 4 bytes give 0, 4 to 7 bytes with an id of
    // zero or more give 1, all 8 give 2. A negative id gives 0 however many bytes came, but by
    // then it is already stored in the tuple.
    if (got < 4) return 0;
    id = decodeInt32(src);
    if (id < 0) return 0;
    value = decodeInt32(src + 4);
    return got < 8 ? 1 : 2;
  }
  // Both virtual functions go through encodeRecord and decodeRecord, so the two paths share one
  // coding and differ only in how many records they move at a time.
  int writeBinary(std::FILE* file) const override {
    unsigned char b[kRecordSize];
    const int items = encodeRecord(b);
    return writeRecordBytes(file, b, sizeof b) ? items : 0;
  }
  int readBinary(std::FILE* file) override {
    unsigned char b[kRecordSize];
    return decodeRecord(b, readRecordBytes(file, b, sizeof b));
  }
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(CheckedTuple)); }
  int32_t value = -3;
};
using RecordwiseCheckedTuple = Recordwise<CheckedTuple>;
// CheckedTuple counts as coded although it derives from another coded class, because it declares a
// coding of its own.
static_assert(RecordCodedTuple<CheckedTuple> && !RecordCodedTuple<RecordwiseCheckedTuple>);

TEST(IdTableBlockIo, ARefusedRecordEndsTheReadOnBothPaths) {
  ScratchFolder dir;
  const std::string path = dir.file("checked.bdb"), previous = dir.file("previous.bdb");
  const int b = static_cast<int>(kRecordBlockBytes) / CheckedTuple::kRecordSize;
  const int n = 2 * b + 2;
  std::string records;
  for (int i = 0; i < n; ++i) records += int32Bytes({i, 1000 + i});
  // Random ids are often negative and this class refuses those, so loading this file ends at the
  // first such record. The seed has to give a first id that is not negative, or the load assertion
  // below fails.
  writeFile(previous, headerBytes("Checked", n) + randomBytes(static_cast<size_t>(n) * 8, 2));
  // The first record, one inside the first block, the last of that block, the first of the next
  // and the last of the file.
  for (int refused : {0, 3, b - 1, b, n - 1}) {
    SCOPED_TRACE(::testing::Message() << "refused record " << refused);
    std::string bytes = records;
    // The value 77 occurs in no good record, so it shows in the tuples if a path goes on decoding
    // after the refusal.
    bytes.replace(static_cast<size_t>(refused) * 8, 8, int32Bytes({-5, 77}));
    writeFile(path, headerBytes("Checked", n) + bytes);
    for (int first : {0, 1}) {
      Outcome outcomes[2];
      for (int which = 0; which < 2; ++which) {
        std::unique_ptr<IdTable> t;
        if (which == 0) {
          // In spite of the table's name this is the block side: the tuple class decides the path,
          // and CheckedTuple is record-coded.
          t = std::make_unique<RecordwiseTable<CheckedTuple>>("Checked");
        } else {
          t = std::make_unique<RecordwiseTable<RecordwiseCheckedTuple>>("Checked");
        }
        ASSERT_GT(t->load(previous.c_str(), 1, 1), 0);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        outcomes[which] = outcomeOf(*t, [=](IdTable& table) { return table.readBinaryRange(f, first, -1); }, f);
        std::fclose(f);
      }
      // With first = 1 and record 0 refused, the bad record lies before the range and is not
      // decoded, so the read runs to the end.
      const int stop = refused >= first ? refused : n;
      EXPECT_EQ(outcomes[0].result, stop - first);
      // The header takes 56 bytes and each record 8. With record 3 refused the position is 56 + 8
      // * 4 = 88, just past it, even though a block may have taken in later records. Without a
      // refusal stop is n, and the minimum keeps the result at the file's end.
      EXPECT_EQ(outcomes[0].position, 56 + 8 * std::min(stop + 1, n));
      expectSame(outcomes[0], outcomes[1]);
    }
  }
}

// An unbuffered stream onto a device that is full after `room` bytes. (How
// stdio carries on after an error that goes away again is its own business,
// so only a lasting one is compared.)
struct FullSink {
  std::string bytes;
  size_t room;

  static ssize_t write(void* cookie, const char* data, size_t size) {
    auto* sink = static_cast<FullSink*>(cookie);
    if (sink->bytes.size() >= sink->room) return -1;
    // Takes the part that still fits, so a write across the limit is cut at exactly room bytes:
    // with 30 free, 56 offered bytes leave 30 in the sink.
    const size_t take = std::min(size, sink->room - sink->bytes.size());
    sink->bytes.append(data, take);
    return static_cast<ssize_t>(take);
  }
  std::FILE* open() {
    // The stream keeps a pointer to this object, so the sink has to stay in place until the stream
    // is closed.
    cookie_io_functions_t io = {};
    io.write = &FullSink::write;
    std::FILE* f = fopencookie(this, "w", io);
    // Without buffering the failure appears at the write that meets the limit and not at a later
    // flush. setvbuf has to be called before the first output.
    if (f) setvbuf(f, nullptr, _IONBF, 0);
    return f;
  }
};

TEST(IdTableBlockIo, AFullDeviceMatchesTheRecordByRecordPath) {
  ScratchFolder dir;
  const std::string source = dir.file("source.bdb");
  for (const Kind& kind : kinds()) {
    const int b = kind.blockRecords();
    const int n = 3 * b + 5;
    writeFile(source, headerBytes(kind.name, n) + randomBytes(static_cast<size_t>(n) * kind.recordSize, 6));
    const size_t r = static_cast<size_t>(kind.recordSize);
    struct Case {
      const char* what;
      size_t room;
      bool range;  // writeBinaryRange goes on after a failure, writeBinary stops
    };
    // Each room is the 56 header bytes plus a number of records. For DistTable, 56 + 3 * r is 80
    // bytes, which holds exactly three records of 8 bytes.
    const Case cases[] = {
        {"inside a record of the second block", 56 + (b + 2) * r + r / 2, false},
        {"inside a record of the second block, range", 56 + (b + 2) * r + r / 2, true},
        {"at a block's start", 56 + b * r, false},
        {"at a block's start, range", 56 + b * r, true},
        {"between records of the first block, range", 56 + 3 * r, true},
        {"inside the header", 30, false},
        {"inside the header, range", 30, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << kind.name << ": " << c.what);
      std::string sunk[2], errs[2];
      int results[2];
      for (int which = 0; which < 2; ++which) {
        std::unique_ptr<IdTable> t = which == 0 ? kind.coded() : kind.recordwise();
        ASSERT_EQ(t->load(source.c_str(), 1, 1), n);
        FullSink sink{"", c.room};
        std::FILE* f = sink.open();
        ASSERT_NE(f, nullptr);
        ::testing::internal::CaptureStderr();
        results[which] = c.range ? t->writeBinaryRange(f, 0, -1) : t->writeBinary(f, 1, 0);
        errs[which] = ::testing::internal::GetCapturedStderr();
        // Closed before the sink is read and goes out of scope, as closing may still write to it.
        std::fclose(f);
        sunk[which] = sink.bytes;
      }
      EXPECT_EQ(results[0], results[1]);
      EXPECT_EQ(errs[0], errs[1]);
      EXPECT_EQ(sunk[0].size(), sunk[1].size());
      EXPECT_TRUE(sunk[0] == sunk[1]) << "the bytes written differ";
      EXPECT_EQ(sunk[0].size(), c.room);  // the device did fill up
    }
  }
}

// --- Sorting by id ------------------------------------------------------------------

TEST(IdTableBlockIo, SortByIdMatchesTheComparatorSort) {
  std::mt19937 gen(17);
  const int n = 5000;
  std::vector<int> ids(n);
  // Distinct ids from -7000 to 7997, so both signs occur. The two extremes set next replace the
  // first two and keep all ids distinct.
  for (int i = 0; i < n; ++i) ids[static_cast<size_t>(i)] = i * 3 - 7000;
  ids[0] = INT_MIN;
  ids[1] = INT_MAX;
  std::shuffle(ids.begin(), ids.end(), gen);
  DistTable typed(n), generic(n);
  for (int i = 0; i < n; ++i) {
    const float d = static_cast<float>(gen() % 1000) / 8.0f;
    typed.setEntry(i, ids[static_cast<size_t>(i)], d);
    generic.setEntry(i, ids[static_cast<size_t>(i)], d);
  }
  typed.sortById();
  // Compares instead of subtracting, because the difference between INT_MIN and INT_MAX does not
  // fit in an int. As the ids are distinct, only one sorted order exists and both tables have to
  // match exactly.
  generic.sort([](const IdTuple& a, const IdTuple& b) { return a.id < b.id ? -1 : (b.id < a.id ? 1 : 0); });
  EXPECT_EQ(distancesOf(typed), distancesOf(generic));
  EXPECT_EQ(typed.idAt(0), INT_MIN);
  EXPECT_EQ(typed.idAt(n - 1), INT_MAX);

  // Repeated ids: sorted, and every (id, distance) pair kept.
  DistTable repeats(n);
  // Some 100 entries share each of the 50 ids, and the index as distance tells them apart, so a
  // lost or doubled entry is noticed.
  for (int i = 0; i < n; ++i) repeats.setEntry(i, static_cast<int>(gen() % 50), static_cast<float>(i));
  auto before = distancesOf(repeats);
  repeats.sortById();
  auto after = distancesOf(repeats);
  // Looks at the ids only: the order among equal ids is left open.
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));
  // Sorting both lists by the whole pair removes the order from the comparison and leaves only the
  // question whether the same pairs are there.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace orlix
