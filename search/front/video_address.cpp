/*
 * Builds the address in one pass over the format, copying plain characters and matching each
 * conversion against a fixed sequence, without handing the format to a printf function.
 */
#include "search/front/video_address.h"

namespace orlix {

std::optional<std::string> formatVideoAddress(std::string_view format, std::string_view base, int shotId,
                                              int linkType) {
  static constexpr char kExpected[] = {'s', 'd', 'd'};
  std::string result;
  size_t conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      result += format[i];
      continue;
    }
    if (i + 1 >= format.size()) return std::nullopt;
    const char kind = format[++i];
    if (kind == '%') {
      result += '%';
      continue;
    }
    // The count is tested first, so kExpected is never indexed past its end. A fourth conversion
    // fails here, and so does "%5d", whose "5" is not the expected letter.
    if (conversions >= sizeof kExpected || kind != kExpected[conversions]) return std::nullopt;
    if (conversions == 0) result += base;
    if (conversions == 1) result += std::to_string(shotId);
    if (conversions == 2) result += std::to_string(linkType);
    ++conversions;
  }
  if (conversions != sizeof kExpected) return std::nullopt;
  return result;
}

}  // namespace orlix
