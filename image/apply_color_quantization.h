// applyColorQuantization: turns a picture into the form a colour descriptor
// counts (two levels, grey levels, per-channel levels in a colour space, or
// one colour number per pixel) as a ColorQuantization record asks. Keeps no
// state: threads may run it at once on handles of their own.
#pragma once

#include "image/image.h"

namespace orlix {

struct ColorQuantization;

// Replaces the handle's image by its quantised form and returns the handle.
// An empty handle, a picture without pixels, a type outside 1..15, level
// counts the type cannot divide by, a picture that cannot be brought to grey
// or colour, and exhausted memory (reported on the error stream) all leave
// the handle as it was.
Image& applyColorQuantization(const ColorQuantization& quantization, Image& image);

// out = what applyColorQuantization makes of a copy of source, without the
// copy where a quantised picture is built (the quantisers read the source
// as it is). source must not be out.
void quantizedCopy(const ColorQuantization& quantization, const Image& source, Image& out);

}  // namespace orlix
