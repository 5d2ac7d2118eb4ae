// Taking apart url-encoded CGI input: reading one word (name "=" value) of a
// request body, splitting a word at "=" or at any stop character, and
// decoding "%" escapes. Shared by the search program's request input and the
// video program's request variables. Pure functions on caller-owned data;
// thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orlix {

// Reads the next word of a url-encoded body: bytes up to an "&" (consumed,
// not stored), the end of input, or until `remaining` reaches 0 (the byte
// that brings it to 0 belongs to the word). `remaining` drops by one per byte
// read.
std::string readPostWord(FILE* in, int64_t& remaining);

// Returns the text of `word` before its first "=" and leaves in `word` the
// text after it (nothing when there is no "=").
std::string extractName(std::string& word);

// The same split at the first `stop` character.
std::string extractWord(std::string& line, char stop);

// Replaces each "%" followed by two hexadecimal digits (either case) by that
// byte, in place. A "%" without two hexadecimal digits after it is kept as it
// stands, so no text is read past its end and "100%" survives decoding.
void decodeUrlEscapes(std::string& text);

// A name or value of a url-encoded pair as it was before the browser coded
// it: "+" becomes a blank, then the escapes are decoded once.
std::string decodeFormText(std::string text);

}  // namespace orlix
