// SharedGrayPlanes: the grey picture of one colour picture and its gradient,
// made once for the texture kinds that prepare from them (Tamura texture,
// wavelet texture and the edge histogram), so that each picture is turned
// grey once and its gradient computed once between them. The prepared
// pictures are those of the kinds' own prepareImage. Belongs to one thread;
// the source picture must outlive it.
#pragma once

#include <memory>

#include "analysis/descriptor.h"
#include "analysis/gradient.h"
#include "image/gray_image.h"

namespace orlix {

class SharedGrayPlanes {
 public:
  explicit SharedGrayPlanes(const Image& source) : source_(source) {}
  SharedGrayPlanes(const SharedGrayPlanes&) = delete;
  SharedGrayPlanes& operator=(const SharedGrayPlanes&) = delete;

  // True when descriptor is one of those kinds (not a class derived from
  // one), without a quantisation of its own, and the source a colour
  // picture with samples.
  bool prepares(const Descriptor& descriptor) const;
  // prepared = the descriptor's prepareImage of the source, from the shared
  // planes; only when prepares (descriptor). May throw std::bad_alloc.
  void prepare(const Descriptor& descriptor, Image& prepared);

 private:
  GrayPlanes& planes();

  const Image& source_;
  GrayImage gray_;
  std::unique_ptr<GrayPlanes> planes_;
};

}  // namespace orlix
