/*
 * Checks that illustrationSentences returns only text closed by a full stop, with blank pieces
 * left out.
 */
#include "search/engine/illustration.h"

#include <gtest/gtest.h>

namespace orlix {
namespace {

TEST(Illustration, SentencesEndAtFullStopsAndBlankOnesAreSkipped) {
  using Sentences = std::vector<std::string>;
  // The leading blank stays; sunset has no stop and is dropped.
  EXPECT_EQ(illustrationSentences("A red car. A dog on a beach. sunset"), (Sentences{"A red car", " A dog on a beach"}));
  EXPECT_EQ(illustrationSentences("sunset"), Sentences{});
  EXPECT_EQ(illustrationSentences("..a. .  .b."), (Sentences{"a", "b"}));
}

}  // namespace
}  // namespace orlix
