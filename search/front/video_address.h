// The address of a shot's video as the video program answers it, made from
// the link format WEBEV of "vars.txt". The search program's item pages and
// the video program's playlists build it the same way. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orlix {

// Applies the link format WEBEV to the base address, the shot id and the
// link type. The format must hold exactly the conversions %s, %d and %d in
// that order (and "%%" for a percent sign); anything else gives nullopt, so
// a setting can never make the program read arguments it was not given.
std::optional<std::string> formatVideoAddress(std::string_view format, std::string_view base, int shotId,
                                              int linkType);

}  // namespace orlix
