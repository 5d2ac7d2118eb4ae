/*
 * Feeds form bodies held in memory to readPostWord, and plain strings to the helpers that split
 * and decode them. readPostWord takes a stream and a count of the bytes left, and lowers the count
 * by what it reads, so repeated calls walk through a body word by word. The splitting helpers
 * return the front part and leave the rest in their argument, and decodeUrlEscapes also works in
 * place.
 */
#include "search/front/cgi_words.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace orlix {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The stream reads the string's own bytes, so the string must outlive it and keep its size.
std::unique_ptr<FILE, FileCloser> memoryInput(std::string& bytes) {
  return std::unique_ptr<FILE, FileCloser>(fmemopen(bytes.data(), bytes.size(), "rb"));
}

TEST(CgiWords, ReadPostWordCountsEveryByteItReads) {
  std::string body = "a=1&b";
  auto in = memoryInput(body);
  int64_t remaining = 5;
  // The separator is read and counted but not returned: "a=1&" takes 4 of the 5 bytes and leaves
  // 1.
  EXPECT_EQ(readPostWord(in.get(), remaining), "a=1");
  EXPECT_EQ(remaining, 1);
  EXPECT_EQ(readPostWord(in.get(), remaining), "b");
  EXPECT_EQ(remaining, 0);
}

TEST(CgiWords, ReadPostWordStopsAtTheEndOfAShortBody) {
  std::string body = "x=12";
  auto in = memoryInput(body);
  int64_t remaining = 10;
  EXPECT_EQ(readPostWord(in.get(), remaining), "x=12");
  // The end of the stream is not counted as a byte, so 10 less the 4 read leaves 6.
  EXPECT_EQ(remaining, 6);
}

TEST(CgiWords, ReadPostWordStopsWhenTheLengthIsUsedUp) {
  std::string body = "abcdef";
  auto in = memoryInput(body);
  int64_t remaining = 3;
  EXPECT_EQ(readPostWord(in.get(), remaining), "abc");
  EXPECT_EQ(remaining, 0);
}

TEST(CgiWords, ReadPostWordReturnsAHugeWordWhole) {
  std::string body(250000, 'w');
  body += "&z";
  auto in = memoryInput(body);
  int64_t remaining = static_cast<int64_t>(body.size());
  EXPECT_EQ(readPostWord(in.get(), remaining), std::string(250000, 'w'));
  EXPECT_EQ(readPostWord(in.get(), remaining), "z");
}

TEST(CgiWords, ExtractNameAndWord) {
  struct Case {
    std::string word, name, rest;
  } cases[] = {
      {"a=1", "a", "1"}, {"plain", "plain", ""}, {"=x", "", "x"}, {"A=B=C", "A", "B=C"}, {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string word = c.word;
    // The cut is at the first equals sign, so "A=B=C" leaves "B=C"; without one the whole text is
    // the name.
    EXPECT_EQ(extractName(word), c.name) << c.word;
    EXPECT_EQ(word, c.rest) << c.word;
  }
  std::string line = "12 34";
  EXPECT_EQ(extractWord(line, ' '), "12");
  EXPECT_EQ(line, "34");
}

TEST(CgiWords, DecodeUrlEscapesOnlyDecodesTwoHexDigits) {
  struct Case {
    std::string text, decoded;
  } cases[] = {
      {"a%20b", "a b"},
      {"%41%6a", "Aj"},
      {"%2f%2F", "//"},
      {"no escapes", "no escapes"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%g1", "%zz%g1"},
      {"%%41", "%A"},
      {"%2541", "%41"},
      {"%00x", std::string("\0x", 2)},
      {"+", "+"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // The text is decoded in one pass: "%2541" gives "%41", which is not decoded again.
    decodeUrlEscapes(text);
    EXPECT_EQ(text, c.decoded) << c.text;
  }
  // A plus sign becomes a blank only where it was typed as such; the one that comes from "%2B"
  // stays.
  EXPECT_EQ(decodeFormText("a+b%2B"), "a b+");
}

}  // namespace
}  // namespace orlix
