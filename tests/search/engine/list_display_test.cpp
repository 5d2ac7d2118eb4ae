/*
 * Holds isFinalizedResultsName to two tables of literal names, one accepted and one refused, and
 * prints the name that broke the rule.
 */
#include "search/engine/list_display.h"

#include <gtest/gtest.h>

namespace orlix {
namespace {

TEST(ListDisplay, OnlyPlainNamesBelowFinalizedEndingInTdbAreResultsFiles) {
  for (const char* kept : {"finalized/Run-0/Run-0-125.tdb", "finalized/runs.tdb", "finalized/a/b/c_d.tdb"}) {
    EXPECT_TRUE(isFinalizedResultsName(kept)) << kept;
  }
  // Several refused names start with finalized/ and end in .tdb, so matching those two ends is not
  // enough.
  for (const char* refused :
       {"../db/icon", "/etc/passwd", "a/../../b", "finalized/../db/icon.tdb", "finalized/Run-0/../../x.tdb",
        "finalized//x.tdb", "finalized/./x.tdb", "finalized/.tdb", "finalized/x.bdb", "finalized/",
        "Finalized/x.tdb", "./finalized/x.tdb", "finalized/a b.tdb", "finalized/a\\b.tdb", "finalized/x.tdb/",
        "finalized/%2e%2e/x.tdb", ""}) {
    EXPECT_FALSE(isFinalizedResultsName(refused)) << refused;
  }
}

}  // namespace
}  // namespace orlix
