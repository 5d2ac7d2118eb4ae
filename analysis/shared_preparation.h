// SharedPreparation: runs descriptors over the layouts of one picture while
// keeping the last prepared picture, so that kinds whose preparation is the
// same colour quantisation (the colour histogram and correlogram; the Haar
// wavelet and colour moments) quantise the picture once between them, from
// the source itself (no working copy for a quantisation). The
// values are those of computeLayoutVectors on the picture itself. Belongs to
// one thread; the source picture must outlive it.
#pragma once

#include "analysis/descriptor.h"
#include "analysis/shared_gray_planes.h"
#include "image/color_quantization.h"
#include "tables/vector.h"

namespace orlix {

class SharedPreparation {
 public:
  explicit SharedPreparation(const Image& source) : source_(source), grayPlanes_(source) {}
  SharedPreparation(const SharedPreparation&) = delete;
  SharedPreparation& operator=(const SharedPreparation&) = delete;

  // computeLayoutVectors (source, descriptor, flags, results, id), with the
  // preparation taken from the kept picture when it was made alike.
  int computeLayoutVectors(Descriptor& descriptor, const int* flags, Vector* results, int id);

  // How many pictures were prepared here (those of kinds with their own
  // preparation included).
  int preparations() const { return preparations_; }

 private:
  const Image& source_;
  // The texture kinds' grey picture and gradient, made once.
  SharedGrayPlanes grayPlanes_;
  Image prepared_;
  ColorQuantization kept_;
  bool hasKept_ = false;
  int preparations_ = 0;
};

}  // namespace orlix
