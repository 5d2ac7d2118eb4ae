// Plane-by-plane running of an operation over the three-plane colour images
// (ColorImage over grey planes, FloatColorImage over float grey planes): the
// per-plane results anded, or a new colour image built from three per-plane
// results. Stateless; safe from any thread.
#pragma once

#include <memory>
#include <type_traits>

#include "image/base_image.h"

namespace orlix {
namespace planes {

// op(k, plane k of each colour image) for k = 0, 1, 2, the results anded (an
// op that returns nothing counts as 1); 0, with op never called, when an
// argument is null (not a colour image of the caller's class).
template <class Op, class... Colours>
int onEachPlane(Op& op, Colours*... colours) {
  if ((... || !colours)) return 0;
  int ok = 1;
  for (int k = 0; k < 3; ++k) {
    if constexpr (std::is_void_v<decltype(op(k, colours->plane(k)...))>) {
      op(k, colours->plane(k)...);
    } else {
      ok &= op(k, colours->plane(k)...);
    }
  }
  return ok;
}

// fromPlanes(the planes op(k, plane k of each colour image) gives for
// k = 0, 1, 2): the caller's class builds the new image and refuses planes it
// cannot join; nothing when an argument is null.
template <class Op, class FromPlanes, class... Colours>
std::unique_ptr<BaseImage> fromEachPlane(Op& op, FromPlanes fromPlanes, Colours*... colours) {
  if ((... || !colours)) return nullptr;
  std::unique_ptr<BaseImage> p[3];
  for (int k = 0; k < 3; ++k) p[k] = op(k, colours->plane(k)...);
  return fromPlanes(std::move(p[0]), std::move(p[1]), std::move(p[2]));
}

}  // namespace planes
}  // namespace orlix
