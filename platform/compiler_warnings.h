// Silences a compiler's known false warnings around the one statement that
// raises them, on that compiler only, so that the rest of the file keeps the
// warning.
//
// GCC 12 at -O2 and above reports an overlapping copy (-Wrestrict) inside
// std::string's own inlined code where there is none: assigning a
// one-character literal, or a literal + a temporary string (GCC bugs
// 105329 and 105651). Put the statement GCC names between
//   ORLIX_STRING_RESTRICT_BEGIN
//   ORLIX_STRING_RESTRICT_END
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define ORLIX_STRING_RESTRICT_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define ORLIX_STRING_RESTRICT_END _Pragma("GCC diagnostic pop")
#else
#define ORLIX_STRING_RESTRICT_BEGIN
#define ORLIX_STRING_RESTRICT_END
#endif
