// Vector: the float vector behind every descriptor and every distance
// computation: a counted float array with an id and an ownership flag, its
// binary and text forms, element-wise arithmetic, norms and the distance
// kernels with their one dispatcher. Not thread-safe: one thread per object.
// Implementation: vector.cpp (storage, binary and text forms), vector_math.cpp
// (arithmetic, norms and distances).
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>

namespace orlix {

class Vector {
 public:
  // Binary form: int32 id, int32 length, then length float32 values.
  static constexpr int kHeaderSize = 8;
  static constexpr int kValueSize = 4;

  Vector();
  explicit Vector(int n);
  Vector(int length, int id, const float* values);
  Vector(const Vector& other);
  Vector(Vector&& other) noexcept;
  Vector& operator=(const Vector& other) { return assign(other); }
  Vector& operator=(Vector&& other) noexcept;
  virtual ~Vector();

  // Binary read; reuse keeps the present array and length (see the .cpp).
  // Returns the number of floats read, 0 on failure.
  virtual int readBinary(std::FILE* file, int reuse);
  virtual int readBinaryOwned(std::FILE* file, int reuse);
  // Returns the number of values written, 0 for a null file or a write error.
  virtual int writeBinary(std::FILE* file) const;
  virtual std::istream& readText(std::istream& in);
  virtual std::ostream& writeText(std::ostream& out) const;
  virtual std::ostream& print(std::ostream& out) const;
  virtual void clear();
  // 1 on success, 0 when memory runs out (the vector is then unchanged).
  virtual int resize(int n);
  virtual float distance(const Vector& other, int flags, int metric) const;

  Vector& assign(const Vector& other);
  void attach(int length, float* values, int id);

  // Element access: an index at or past the end gives the last value. The
  // vector must not be empty.
  float& operator[](int i) { return values[i < length ? i : length - 1]; }
  float operator[](int i) const { return values[i < length ? i : length - 1]; }

  // Element-wise, over the shorter of the two lengths.
  void subtract(const Vector& other);
  void add(const Vector& other);
  void multiply(const Vector& other);
  void divide(const Vector& other);
  static Vector difference(const Vector& a, const Vector& b);
  static Vector componentMax(const Vector& a, const Vector& b);
  static Vector componentMin(const Vector& a, const Vector& b);

  // Whole-vector operations.
  void fill(float x);
  void subtractScalar(float x);
  void scale(float x);
  void divideByScalar(float x);
  void reciprocal();
  void clamp(const Vector& upper, const Vector& lower);
  void standardize(const Vector& mean, const Vector& deviation);
  void sigmoidNormalize(const Vector& mean, const Vector& deviation);
  // 1 on success, 0 when memory runs out (the vector is then unchanged).
  int append(const Vector& other);
  float sum() const;
  float lpNorm(float p) const;
  void normalizeLp(float target, float p);
  float entropy() const;
  std::ostream& writeTextLine(std::ostream& out) const;

  // Distance kernels, accumulated in single precision. All but
  // varianceWeightedDistance cut n to the shorter vector.
  static float cityBlockDistance(int n, const Vector& a, const Vector& b, int normalize);
  static float maxAbsDistance(const Vector& a, const Vector& b, int n, int normalize);
  static float squaredEuclideanDistance(const Vector& a, const Vector& b, int n, int normalize);
  static float chiSquareDistance(const Vector& a, const Vector& b, int n, int normalize);
  static float klDivergence(const Vector& a, const Vector& b, int n, int normalize);
  // weights holds at least n floats.
  static float varianceWeightedDistance(const Vector& a, const Vector& b, const float* weights, int n);
  static float cosineSimilarity(int n, const Vector& a, const Vector& b);
  // (1 - cosine) / 2, never below 0 (a NaN stays NaN).
  static float cosineDistance(float cosine);

  // The one dispatcher of every similarity computation; -1 when nothing can
  // be compared. flags > 0 normalises, flags < 0 gives the per-metric mean form.
  static float metricDistance(const Vector& p, int flags, const Vector& q, int n, int metric);

  float* values = nullptr;
  int32_t length = 0;
  int32_t id = 0;
  int owns = 1;

 private:
  // Frees an owned array and leaves the vector empty and owning.
  void release();
};

// Reads one float word of a text form in the C locale. Besides the decimal
// forms it takes "nan", "inf", "infinity" (any case, optional sign) and the
// "1.#QNAN", "1.#SNAN", "1.#IND", "1.#INF" forms that other writers of these
// files produce. On failure the stream's failbit is set and value is left
// unchanged. The table tuples read their float fields through it too.
bool readTextFloat(std::istream& in, float& value);

// Null-checked binary read and write of a vector (through its virtual table).
int readVectorBinary(Vector& vector, std::FILE* file);
int writeVectorBinary(const Vector& vector, std::FILE* file);

}  // namespace orlix
