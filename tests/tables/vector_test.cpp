/*
 * Checks the float-array class Vector from the outside: who owns its array, its binary and text
 * forms, its arithmetic and its distances. Inputs mostly come from make, and results go back
 * through valuesOf so that whole arrays can be compared at once. For binary input and output,
 * record builds the bytes and TempFile carries them through a real stdio stream. Distances are
 * first compared with values worked out by hand, then with numpy run as a separate process, so
 * that test needs a Python that can import numpy. Each test builds its own vectors and streams, so
 * no test depends on another having run.
 */
#include "tables/vector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/byte_coding.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// The array behind v dies when this function returns, so the helper relies on the three-argument
// constructor copying the values, which ConstructorsFillOrCopy checks.
Vector make(std::vector<float> v, int id = 0) { return Vector(static_cast<int>(v.size()), id, v.data()); }

// A null array becomes an empty std::vector, so a cleared Vector can be compared like one that
// holds values.
std::vector<float> valuesOf(const Vector& v) {
  return v.values ? std::vector<float>(v.values, v.values + v.length) : std::vector<float>();
}

// Owns one temporary stream, closed by the destructor. Both helpers leave the position at the
// start, so the code under test reads from the first byte.
struct TempFile {
  std::FILE* f = std::tmpfile();
  ~TempFile() {
    if (f) std::fclose(f);
  }
  // Returns the whole stream from its first byte, wherever the position was. Since it rewinds at
  // the end, it can be called twice and give the same bytes both times.
  std::vector<unsigned char> bytes() {
    // C requires a flush or a reposition between writing and reading on the same stream; without
    // it the read would be undefined.
    std::fflush(f);
    std::vector<unsigned char> out;
    std::rewind(f);
    // Kept as int so that EOF stays distinct from a data byte of 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(c));
    std::rewind(f);
    return out;
  }
  void put(const std::vector<unsigned char>& b) {
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
  }
};

// Builds the binary form: id, length, then the floats, in 8 + 4 * v.size() bytes. The length n is
// passed apart from the values, so a test can write a header that disagrees with the data, such as
// a length of -5 or 0x7FFFFFFF.
std::vector<unsigned char> record(int32_t id, int32_t n, std::vector<float> v) {
  std::vector<unsigned char> b(8 + 4 * v.size());
  encodeInt32(b.data(), id);
  encodeInt32(b.data() + 4, n);
  for (size_t i = 0; i < v.size(); ++i) encodeFloat(b.data() + 8 + 4 * i, v[i]);
  return b;
}

// ---- construction, assignment, element access ------------------------------

TEST(Vector, ConstructorsFillOrCopy) {
  Vector empty;
  EXPECT_EQ(empty.length, 0);
  EXPECT_EQ(empty.values, nullptr);
  EXPECT_EQ(empty.owns, 1);

  Vector zeros(3);
  EXPECT_EQ(valuesOf(zeros), (std::vector<float>{0, 0, 0}));
  // A negative length counts as zero.
  EXPECT_EQ(Vector(-2).length, 0);

  float src[] = {1, 2, 3};
  Vector copied(3, 9, src);
  src[0] = 7;  // the vector holds its own copy
  EXPECT_EQ(copied.id, 9);
  EXPECT_EQ(valuesOf(copied), (std::vector<float>{1, 2, 3}));
  // With a null source the requested length is kept and the values are zeros.
  EXPECT_EQ(valuesOf(Vector(2, 1, nullptr)), (std::vector<float>{0, 0}));

  Vector again(copied);
  EXPECT_EQ(again.id, 9);
  EXPECT_NE(again.values, copied.values);
  EXPECT_EQ(valuesOf(again), valuesOf(copied));
}

// Assignment may keep the existing array only when the vector owns it. A borrowed array of the
// right length must still be replaced, or the caller's data would be overwritten.
TEST(Vector, AssignReusesOwnedArrayAndNeverWritesABorrowedOne) {
  Vector a = make({1, 2}, 4);
  Vector b = make({5, 6}, 8);
  float* before = a.values;
  a.assign(b);
  EXPECT_EQ(a.values, before);  // same length: array reused
  EXPECT_EQ(a.id, 8);
  EXPECT_EQ(valuesOf(a), (std::vector<float>{5, 6}));

  float borrowed[] = {1, 1};
  Vector c;
  c.attach(2, borrowed, 3);
  EXPECT_EQ(c.owns, 0);
  c.assign(b);
  // Lengths match here (2 and 2), so only the ownership flag can explain the new array.
  EXPECT_NE(c.values, borrowed);
  EXPECT_EQ(c.owns, 1);
  EXPECT_EQ(borrowed[0], 1.0f);
  EXPECT_EQ(valuesOf(c), (std::vector<float>{5, 6}));

  // Assigning an empty vector drops the array as well, leaving a null pointer rather than a
  // zero-length allocation.
  c.assign(Vector());
  EXPECT_EQ(c.length, 0);
  EXPECT_EQ(c.values, nullptr);
}

// An index at or past the length gives the last value, so v[3] and v[100] both read v[2]. The
// variance weights of a short vector depend on this kind of repetition.
TEST(Vector, IndexPastTheEndGivesTheLastValue) {
  Vector v = make({1, 2, 3});
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[2], 3.0f);
  EXPECT_EQ(v[3], 3.0f);
  EXPECT_EQ(v[100], 3.0f);
}

TEST(Vector, ResizeShrinksInPlaceAndGrowsWithZeros) {
  Vector v = make({1, 2, 3});
  // Remembered to show that shrinking keeps the same allocation; no such promise is checked for
  // growing.
  float* array = v.values;
  ASSERT_EQ(v.resize(2), 1);
  EXPECT_EQ(v.values, array);
  EXPECT_EQ(valuesOf(v), (std::vector<float>{1, 2}));
  ASSERT_EQ(v.resize(4), 1);
  EXPECT_EQ(valuesOf(v), (std::vector<float>{1, 2, 0, 0}));
  ASSERT_EQ(v.resize(0), 1);
  EXPECT_EQ(v.length, 0);
  EXPECT_EQ(v.values, nullptr);
}

// The borrowed array lives on the stack, so freeing it would be an error. Both clear and
// readBinaryOwned must let go of it and leave the vector owning whatever it holds next.
TEST(Vector, AttachedArrayIsNotFreedByClearOrOwnedRead) {
  float borrowed[] = {1, 2};
  {
    Vector v;
    v.attach(2, borrowed, 5);
    v.clear();
    EXPECT_EQ(v.values, nullptr);
    EXPECT_EQ(v.owns, 1);
  }
  TempFile t;
  t.put(record(3, 1, {9}));
  Vector v;
  v.attach(2, borrowed, 5);
  EXPECT_EQ(v.readBinaryOwned(t.f, 0), 1);
  EXPECT_NE(v.values, borrowed);
  EXPECT_EQ(v.owns, 1);
  EXPECT_EQ(valuesOf(v), (std::vector<float>{9}));
  EXPECT_EQ(borrowed[0], 1.0f);
}

// ---- binary form --------------------------------------------------------------

TEST(Vector, BinaryFormIsIdLengthThenLittleEndianFloats) {
  // Four different id bytes make a wrong byte order visible; an id such as 0 would look the same
  // either way.
  Vector v = make({1.0f, -2.5f}, 0x01020304);
  TempFile t;
  ASSERT_EQ(v.writeBinary(t.f), 2);
  EXPECT_EQ(t.bytes(), record(0x01020304, 2, {1.0f, -2.5f}));
  // Spelled out by hand because record uses the project's own encoders, and a mistake shared with
  // writeBinary would go unnoticed. The float 1.0 is 0x3F800000 and -2.5 is 0xC0200000, each with
  // its lowest byte first.
  const std::vector<unsigned char> expected = {0x04, 0x03, 0x02, 0x01, 2, 0, 0, 0,
                                               0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0};
  EXPECT_EQ(t.bytes(), expected);
}

TEST(Vector, BinaryReadThenWriteGivesTheSameBytes) {
  std::vector<float> vals;
  // Mantissas from -40 to 56 with exponents from -15 to 14 cover both signs, zero, and large and
  // small magnitudes.
  for (int i = 0; i < 3000; ++i) vals.push_back(std::ldexp(static_cast<float>(i % 97) - 40.0f, i % 30 - 15));
  vals[5] = std::numeric_limits<float>::quiet_NaN();
  vals[6] = -std::numeric_limits<float>::infinity();
  // The comparison is made on bytes, not floats, because NaN is unequal to itself and would fail a
  // value comparison even when preserved exactly.
  const auto bytes = record(-17, static_cast<int32_t>(vals.size()), vals);
  TempFile in;
  in.put(bytes);
  Vector v(4);  // old contents must go
  ASSERT_EQ(readVectorBinary(v, in.f), 3000);
  EXPECT_EQ(v.id, -17);
  TempFile out;
  ASSERT_EQ(writeVectorBinary(v, out.f), 3000);
  EXPECT_EQ(out.bytes(), bytes);
}

TEST(Vector, BinaryReadFailures) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    int result;
    int length;
  };
  // Dropping 6 of the 20 bytes leaves the header, one whole float and two stray bytes. The read
  // returns 1 but keeps the declared length 3, with values 1, 0, 0.
  auto truncated = record(1, 3, {1, 2, 3});
  truncated.erase(truncated.end() - 6, truncated.end());
  const Case cases[] = {
      {"empty file leaves the vector as it was", {}, 0, 2},
      {"id only", {1, 0, 0, 0}, 0, 0},
      {"zero length", record(1, 0, {}), 0, 0},
      {"negative length", record(1, -5, {}), 0, 0},
      {"values cut short: the whole values read, the rest zero", truncated, 1, 3},
      {"count far beyond the file", record(1, 0x7FFFFFFF, {1, 2}), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile t;
    t.put(c.bytes);
    // Starts with two values so that the cases can tell an untouched vector (length 2, empty file)
    // from one that was emptied (length 0, bad or missing length).
    Vector v = make({5, 5});
    EXPECT_EQ(v.readBinary(t.f, 0), c.result);
    EXPECT_EQ(v.length, c.length);
    if (c.length == 3) {
      EXPECT_EQ(valuesOf(v), (std::vector<float>{1, 0, 0}));
    }
  }
}

TEST(Vector, NullFileIsReported) {
  Vector v = make({1});
  // Only the two free functions run while stderr is captured, and each prints the message once.
  // The member functions called after the capture are checked for their return value of 0 alone.
  testing::internal::CaptureStderr();
  EXPECT_EQ(readVectorBinary(v, nullptr), 0);
  EXPECT_EQ(writeVectorBinary(v, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Invalid file pointer specified\nInvalid file pointer specified\n");
  EXPECT_EQ(v.readBinary(nullptr, 0), 0);
  EXPECT_EQ(v.writeBinary(nullptr), 0);
  EXPECT_EQ(v.length, 1);
}

// In this mode the vector's current length is what ends the search: after the id 42, the words 7
// and 99 are passed over until 2 matches. The vector therefore needs its length and array before
// the call, and the floats land in the attached array.
TEST(Vector, ReuseReadSkipsWordsUpToTheLengthAndFillsThePresentArray) {
  TempFile t;
  std::vector<unsigned char> bytes(4 * 6);
  const int32_t words[] = {42, 7, 99, 2};  // id, then junk until the length 2
  for (int i = 0; i < 4; ++i) encodeInt32(bytes.data() + 4 * i, words[i]);
  encodeFloat(bytes.data() + 16, 1.5f);
  encodeFloat(bytes.data() + 20, -1.0f);
  t.put(bytes);
  float mine[] = {0, 0};
  Vector v;
  v.attach(2, mine, 0);
  EXPECT_EQ(v.readBinary(t.f, 1), 2);
  EXPECT_EQ(v.id, 42);
  EXPECT_EQ(v.values, mine);
  EXPECT_EQ(mine[0], 1.5f);
  EXPECT_EQ(mine[1], -1.0f);
}

// ---- text and printed forms ----------------------------------------------------

TEST(Vector, TextAndPrintedForms) {
  // The text form is id, count, then the values, each followed by a space; the printed form leaves
  // out the id. Formatting comes from the stream, so fixed with precision 6 turns 1 into 1.000000.
  Vector v = make({1, 2.5f}, 7);
  std::ostringstream text;
  v.writeText(text);
  EXPECT_EQ(text.str(), "7 2 1 2.5 ");
  std::ostringstream line;
  v.writeTextLine(line);
  EXPECT_EQ(line.str(), "7 2 1 2.5 \n");
  std::ostringstream printed;
  v.print(printed);
  EXPECT_EQ(printed.str(), "[2] = { 1, 2.5 }");
  std::ostringstream fixedStream;
  fixedStream << std::fixed;
  fixedStream.precision(6);
  v.writeText(fixedStream);
  EXPECT_EQ(fixedStream.str(), "7 2 1.000000 2.500000 ");
}

TEST(Vector, TextReadRoundTripsAndZeroFillsMissingValues) {
  Vector v = make({1, 2.5f, -0.125f}, 7);
  std::stringstream s;
  v.writeTextLine(s);
  Vector back = make({9});
  back.readText(s);
  EXPECT_EQ(back.id, 7);
  EXPECT_EQ(valuesOf(back), valuesOf(v));

  // Declares five values but supplies two, so the other three become zero.
  std::istringstream shortText("4 5 1 2");
  back.readText(shortText);
  EXPECT_EQ(back.id, 4);
  EXPECT_EQ(valuesOf(back), (std::vector<float>{1, 2, 0, 0, 0}));

  std::istringstream none("3 0");
  back.readText(none);
  EXPECT_EQ(back.length, 0);
}

// Unlike a slightly short list, which is padded with zeros, a count of two billion in front of
// three values must set the stream's fail state and leave the vector empty.
TEST(Vector, TextReadRejectsACountTheStreamCannotHold) {
  std::istringstream hostile("1 2000000000 1 2 3");
  Vector v;
  v.readText(hostile);
  EXPECT_TRUE(hostile.fail());
  EXPECT_EQ(v.length, 0);
}

TEST(Vector, TextFloatWords) {
  const float inf = std::numeric_limits<float>::infinity();
  // Overflow and underflow are not failures: 1e39 becomes infinity and -1e-60 becomes negative
  // zero. Words for NaN and infinity are accepted in several spellings, while an unknown word
  // after 1.# is rejected.
  struct Case {
    const char* text;
    bool ok;
    float value;  // NaN means "expect NaN"
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"0.250000", true, 0.25f},
      {"  -3", true, -3.0f},
      {"+1e3", true, 1000.0f},
      {"340282346638528859811704183484516925440.000000", true, std::numeric_limits<float>::max()},
      {"1e39", true, inf},
      {"-1e-60", true, -0.0f},
      {"nan", true, nan},
      {"-NaN", true, nan},
      {"inf", true, inf},
      {"-Infinity", true, -inf},
      {"1.#QNAN", true, nan},
      {"-1.#IND00", true, nan},
      {"1.#INF", true, inf},
      {"-1.#INF00", true, -inf},
      {"1.#SNAN0", true, nan},
      {"abc", false, 0},
      {"1.#XYZ", false, 0},
      {"", false, 0},
      {"-", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    // A sentinel that is none of the expected results, so a failed read that still writes to its
    // output is noticed.
    float v = 42.0f;
    EXPECT_EQ(readTextFloat(in, v), c.ok);
    EXPECT_EQ(in.fail(), !c.ok);
    if (!c.ok) {
      EXPECT_EQ(v, 42.0f);
    } else if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v));
    } else {
      EXPECT_EQ(v, c.value);
      // Needed for -1e-60, since -0.0 == 0.0 would let a lost sign pass.
      EXPECT_EQ(std::signbit(v), std::signbit(c.value));
    }
  }
  // Each read must stop right after its number, or the next value or the trailing word would lose
  // characters.
  std::istringstream two("1.5 -2 rest");
  float a = 0, b = 0;
  ASSERT_TRUE(readTextFloat(two, a) && readTextFloat(two, b));
  std::string rest;
  two >> rest;
  EXPECT_EQ(a, 1.5f);
  EXPECT_EQ(b, -2.0f);
  EXPECT_EQ(rest, "rest");
}

// ---- arithmetic ------------------------------------------------------------------

TEST(Vector, ElementWiseOperationsWorkOverTheShorterLength) {
  using Op = void (Vector::*)(const Vector&);
  // The operations change a in place. Values of a beyond the end of b stay as they are, so {5, 6,
  // 7} minus {1, 2} gives {4, 4, 7}, and extra values of b are ignored.
  struct Case {
    const char* what;
    Op op;
    std::vector<float> a, b, expected;
  };
  const Case cases[] = {
      {"subtract", &Vector::subtract, {5, 6, 7}, {1, 2}, {4, 4, 7}},
      {"add", &Vector::add, {5, 6}, {1, 2, 3}, {6, 8}},
      {"multiply", &Vector::multiply, {5, 6, 7}, {2, 0.5f, 3}, {10, 3, 21}},
      {"divide skips zero divisors", &Vector::divide, {6, 5, 8}, {2, 0, 4}, {3, 5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vector a = make(c.a), b = make(c.b);
    (a.*c.op)(b);
    EXPECT_EQ(valuesOf(a), c.expected);
  }
  Vector a = make({1, 5, 3}, 4), b = make({2, 2});
  // The difference keeps the id and full length of its first argument, so the unmatched 3
  // survives. The component-wise maximum and minimum are cut to the shorter length instead.
  Vector d = Vector::difference(a, b);
  EXPECT_EQ(d.id, 4);
  EXPECT_EQ(valuesOf(d), (std::vector<float>{-1, 3, 3}));
  EXPECT_EQ(valuesOf(Vector::componentMax(a, b)), (std::vector<float>{2, 5}));
  EXPECT_EQ(valuesOf(Vector::componentMin(a, b)), (std::vector<float>{1, 2}));
}

TEST(Vector, WholeVectorOperations) {
  Vector v = make({1, -2, 0, 4});
  // A zero has no reciprocal and stays zero, just as dividing by a zero scalar leaves the vector
  // unchanged.
  v.reciprocal();
  EXPECT_EQ(valuesOf(v), (std::vector<float>{1, -0.5f, 0, 0.25f}));

  v = make({2, 4});
  v.divideByScalar(0);
  EXPECT_EQ(valuesOf(v), (std::vector<float>{2, 4}));
  v.divideByScalar(2);
  EXPECT_EQ(valuesOf(v), (std::vector<float>{1, 2}));
  v.subtractScalar(1);
  EXPECT_EQ(valuesOf(v), (std::vector<float>{0, 1}));
  v.scale(3);
  EXPECT_EQ(valuesOf(v), (std::vector<float>{0, 3}));
  v.fill(7);
  EXPECT_EQ(valuesOf(v), (std::vector<float>{7, 7}));

  v = make({-5, 0.5f, 9});
  // The upper bounds come first and the lower bounds second; swapping them still compiles.
  v.clamp(make({1, 1, 1}), make({0, 0, 0}));
  EXPECT_EQ(valuesOf(v), (std::vector<float>{0, 0.5f, 1}));
  v = make({-5, 9});
  v.clamp(make({1}), make({0, 0}));  // upper too short: only the lower bound applies
  EXPECT_EQ(valuesOf(v), (std::vector<float>{0, 9}));

  v = make({3, 8});
  // Computes (value - mean) / deviation: (3 - 1) / 2 = 1. With a deviation of 0 the division is
  // skipped, leaving 8 - 2 = 6.
  v.standardize(make({1, 2}), make({2, 0}));
  EXPECT_EQ(valuesOf(v), (std::vector<float>{1, 6}));
  v = make({1, 2});
  // Each value equals its mean, so the sigmoid is taken at 0 and gives exactly 0.5.
  v.sigmoidNormalize(make({1, 2}), make({1, 1}));
  EXPECT_EQ(valuesOf(v), (std::vector<float>{0.5f, 0.5f}));

  v = make({1, 2}, 6);
  ASSERT_EQ(v.append(make({3}, 9)), 1);
  EXPECT_EQ(v.id, 6);
  EXPECT_EQ(valuesOf(v), (std::vector<float>{1, 2, 3}));
}

TEST(Vector, SumsNormsAndEntropy) {
  Vector v = make({3, -4});
  EXPECT_EQ(v.sum(), -1.0f);
  EXPECT_FLOAT_EQ(v.lpNorm(2), 5.0f);
  EXPECT_FLOAT_EQ(v.lpNorm(1), 7.0f);
  // Scales the vector so that its 2-norm becomes 10: the norm is 5, so 3 and -4 are doubled. A
  // zero vector has no norm to scale by and stays zero.
  v.normalizeLp(10, 2);
  EXPECT_FLOAT_EQ(v[0], 6.0f);
  EXPECT_FLOAT_EQ(v[1], -8.0f);
  Vector zero(3);
  zero.normalizeLp(1, 2);
  EXPECT_EQ(valuesOf(zero), (std::vector<float>{0, 0, 0}));
  // Weights are turned into shares and measured in bits: shares of 1/4, 1/4 and 1/2 give 0.5 + 0.5
  // + 0.5 = 1.5.
  EXPECT_FLOAT_EQ(make({1, 1, 2}).entropy(), 1.5f);
  EXPECT_FLOAT_EQ(make({1, 0, 1}).entropy(), 1.0f);  // zero weights are skipped
}

// ---- distances --------------------------------------------------------------------

TEST(Vector, MetricDistanceTable) {
  const Vector p = make({1, 2, 3}), q = make({2, 0, 3});
  const Vector kp = make({0.5f, 0.5f}), kq = make({0.25f, 0.75f});
  const Vector nearCos = make({3, 4}), farCos = make({-3, -4});
  // For metric 3 the first half holds means and the second half the values to divide by. Against
  // the probe, (2 - 1)^2 / 0.5 = 2 counts, while the second term, with its 0.1, is left out.
  const Vector meanVar = make({1, 2, 0.5f, 0.1f}), probe = make({2, 4});
  // The members a and b are references. Brace-initializing the array directly keeps the
  // temporaries from make alive as long as the array; building cases through a constructor or a
  // container would leave them dangling.
  struct Case {
    const char* what;
    const Vector& a;
    const Vector& b;
    int flags, metric;
    float expected;
  };
  // Flag 0 gives the plain distance, -1 the mean or root form, and 1 normalizes both vectors
  // first. For p and q, city block is 1 + 2 + 0 = 3 with mean 1, and the cosine uses a dot product
  // of 11 over sqrt(14 * 13). Normalizing {3, 4} and {4, 3} gives {0.6, 0.8} and {0.8, 0.6}, which
  // lie 0.4 apart.
  const Case cases[] = {
      {"city block", p, q, 0, 1, 3.0f},
      {"city block mean", p, q, -1, 1, 1.0f},
      {"max abs", p, q, 0, 2, 2.0f},
      {"max abs never divides", p, q, -1, 2, 2.0f},
      {"squared euclidean", p, q, 0, 0, 5.0f},
      {"root mean square", p, q, -1, 0, std::sqrt(5.0f / 3.0f)},
      {"metric 5 is euclidean", p, q, 0, 5, 5.0f},
      {"metric 99 is euclidean", p, q, 0, 99, 5.0f},
      {"chi square", p, q, 0, 8, 1.0f / 3.0f + 2.0f},
      {"chi square mean", p, q, -1, 8, (1.0f / 3.0f + 2.0f) / 3.0f},
      {"cosine", p, q, 0, 7, (1.0f - 11.0f / std::sqrt(182.0f)) * 0.5f},
      {"cosine identical", nearCos, nearCos, 0, 7, 0.0f},
      {"cosine opposite", nearCos, farCos, 0, 7, 1.0f},
      {"kl of q against p", kp, kq, 0, 4, 0.25f * std::log(0.5f) + 0.75f * std::log(1.5f)},
      // Empty bins: identical histograms are identical, a zero weight adds nothing.
      {"kl identical with an empty bin", make({1, 0}), make({1, 0}), 0, 4, 0.0f},
      {"kl normalized identical with empty bins", make({0, 3, 0, 1}), make({0, 3, 0, 1}), 1, 4, 0.0f},
      {"kl zero weight in q", kp, make({1, 0}), 0, 4, std::log(2.0f)},
      // A query bin below the floor against the prototype's empty bin.
      {"kl never below zero", make({0, 1, 1}), make({1e-12f, 1, 1}), 1, 4, 0.0f},
      {"kl never below zero unnormalized", make({0, 0.5f, 0.5f}), make({1e-12f, 0.5f, 0.5f}), 0, 4, 0.0f},
      // Rounding takes this cosine of a vector with itself a step above 1.
      {"cosine of a vector with itself", make({0.692322612f, 0.518152535f}), make({0.692322612f, 0.518152535f}), 0,
       7, 0.0f},
      {"normalized euclidean", make({3, 4}), make({6, 8}), 1, 0, 0.0f},
      {"normalized city block", make({3, 4}), make({4, 3}), 1, 1, 0.4f},
      {"variance weighted drops small weights", meanVar, probe, 0, 3, 2.0f},
      {"variance weighted root", meanVar, probe, -1, 3, std::sqrt(2.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The count 100 exceeds every vector here, yet the mean of p and q still divides by 3, so the
    // count is limited by the vector length. Metric 3 needs 2 because the rest of meanVar holds
    // weights, not values.
    int n = c.metric == 3 ? 2 : 100;
    const float d = Vector::metricDistance(c.a, c.flags, c.b, n, c.metric);
    EXPECT_NEAR(d, c.expected, 1e-6f);
    EXPECT_GE(d, 0.0f) << "a distance is never negative";
  }
  // Through the virtual dispatcher metric 3 compares over half the length.
  EXPECT_FLOAT_EQ(meanVar.distance(probe, 0, 3), 2.0f);
  EXPECT_FLOAT_EQ(p.distance(q, 0, 0), 5.0f);
}

TEST(Vector, KullbackLeiblerWithAnEmptyBinOfThePrototypeIsLargeButFinite) {
  // q puts half its weight where p has none: a tiny share stands in for it.
  const float d = Vector::metricDistance(make({1, 0}), 0, make({0.5f, 0.5f}), 2, 4);
  EXPECT_TRUE(std::isfinite(d));
  EXPECT_GT(d, 10.0f);
  EXPECT_GT(d, Vector::metricDistance(make({0.9f, 0.1f}), 0, make({0.5f, 0.5f}), 2, 4));
}

// No real distance is negative, so -1 can mark that nothing was compared. It is returned when
// either vector is empty or the count is 0, whatever the flags and even for metric numbers such as
// 9 and -1.
TEST(Vector, MetricDistanceOfAnEmptyVectorIsMinusOne) {
  const Vector empty, some = make({1, 2});
  for (int metric : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1}) {
    SCOPED_TRACE(metric);
    EXPECT_EQ(Vector::metricDistance(empty, 0, some, 2, metric), -1.0f);
    EXPECT_EQ(Vector::metricDistance(some, -1, empty, 2, metric), -1.0f);
    EXPECT_EQ(Vector::metricDistance(some, 1, some, 0, metric), -1.0f);
  }
}

TEST(Vector, VarianceWeightsOfAShortVectorRepeatTheLastValue) {
  // p holds fewer than 2n values: the weights come from its last value.
  const Vector p = make({1, 2, 0.5f}), q = make({2, 4});
  EXPECT_FLOAT_EQ(Vector::metricDistance(p, 0, q, 2, 3), 1.0f / 0.5f + 4.0f / 0.5f);
}

// numpy computes the same distances from the same float32 values with its own
// summation; the two must agree to single-precision rounding.
TEST(Vector, DistancesAgreeWithNumpy) {
  // The order of the entries in out must match the array mine below, since they are compared by
  // index. The function un scales to unit 2-norm; ul scales to a sum of 1 and is used only for the
  // Kullback-Leibler distance.
  const char* script = R"(
import sys, numpy as np
a = np.array([float(x) for x in sys.argv[1].split(',')], dtype=np.float64)
b = np.array([float(x) for x in sys.argv[2].split(',')], dtype=np.float64)
n = len(a)
un = lambda v: v / np.sqrt((v * v).sum())
ul = lambda v: v / np.abs(v).sum()
out = [
  np.abs(a - b).sum(), np.abs(a - b).sum() / n, np.abs(un(a) - un(b)).sum(),
  np.abs(a - b).max(), np.abs(un(a) - un(b)).max(),
  ((a - b) ** 2).sum(), np.sqrt(((a - b) ** 2).sum() / n), ((un(a) - un(b)) ** 2).sum(),
  ((b - a) ** 2 / (a + b)).sum(), ((un(b) - un(a)) ** 2 / (un(a) + un(b))).sum() / n,
  (b * np.log(b / a)).sum(), (ul(b) * np.log(ul(b) / ul(a))).sum(),
  (1 - (a * b).sum() / (np.sqrt((a * a).sum()) * np.sqrt((b * b).sum()))) * 0.5,
]
print(' '.join(repr(float(x)) for x in out))
)";
  std::vector<float> av, bv;
  std::string as, bs;
  for (int i = 0; i < 64; ++i) {
    // The added offsets keep every value above zero, so the logarithms and the divisions by a + b
    // in the script are defined.
    av.push_back(0.05f + static_cast<float>((i * 37) % 23) / 7.0f);
    bv.push_back(0.1f + static_cast<float>((i * 11) % 19) / 5.0f);
    char buf[64];
    // Nine significant digits are enough to identify any single-precision value, so the script
    // works from the same inputs.
    std::snprintf(buf, sizeof buf, "%s%.9g", i ? "," : "", av.back());
    as += buf;
    std::snprintf(buf, sizeof buf, "%s%.9g", i ? "," : "", bv.back());
    bs += buf;
  }
  std::string out;
  const int status = test::runPeer({test::kPython, "-c", script, as, bs}, &out);
  ASSERT_EQ(status, 0) << out;
  std::istringstream in(out);
  std::vector<double> expected;
  double x;
  while (in >> x) expected.push_back(x);
  // Checked before the loop because mine is indexed by the number of values the script printed.
  ASSERT_EQ(expected.size(), 13u) << out;
  const Vector a = make(av), b = make(bv);
  // One entry per line of argument above, in the script's order. The tenth is divided by 64 here
  // because flag 1 normalizes without taking a mean, while the script's tenth entry is already
  // divided by n.
  const float mine[] = {
      Vector::metricDistance(a, 0, b, 64, 1), Vector::metricDistance(a, -1, b, 64, 1),
      Vector::metricDistance(a, 1, b, 64, 1), Vector::metricDistance(a, 0, b, 64, 2),
      Vector::metricDistance(a, 1, b, 64, 2), Vector::metricDistance(a, 0, b, 64, 0),
      Vector::metricDistance(a, -1, b, 64, 6), Vector::metricDistance(a, 1, b, 64, 0),
      Vector::metricDistance(a, 0, b, 64, 8), Vector::metricDistance(a, 1, b, 64, 8) / 64,
      Vector::metricDistance(a, 0, b, 64, 4), Vector::metricDistance(a, 1, b, 64, 4),
      Vector::metricDistance(a, 0, b, 64, 7),
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // The tolerance is absolute up to a magnitude of 1 and relative above it, so large sums may
    // differ in proportion to their size.
    EXPECT_NEAR(mine[i], expected[i], 1e-5 * std::max(1.0, std::fabs(expected[i])));
  }
}

}  // namespace
}  // namespace orlix
