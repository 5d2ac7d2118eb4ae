/*
 * Checks a table of name, relation and type tuples in which adding one parent tuple can add
 * further, related tuples. A relation is read as a path: two different parent relations whose last
 * components match, ignoring case, are linked in both directions. Lookup, selection, sorting and
 * the text and binary forms are then checked on small tables, with lengths that count the derived
 * entries as well.
 */
#include "search/engine/relation_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

struct Row {
  int id;
  std::string name, relation, type;
  bool operator==(const Row&) const = default;
};

// Copies the entries in table order into strings that compare exactly, so a changed letter case
// shows here although the table's own comparisons ignore case.
std::vector<Row> rows(const RelationTable& t) {
  std::vector<Row> out;
  for (int i = 0; i < t.length(); ++i) out.push_back({t.entry(i)->id, t.entry(i)->name(), t.entry(i)->relation, t.entry(i)->type});
  return out;
}

RelationTuple tuple(int id, const char* name, const char* relation, const char* type) {
  return RelationTuple(id, name, relation, type);
}

TEST(RelationTable, ParentsWithTheSameLastComponentBecomeRelatedBothWays) {
  RelationTable t;
  t.addRelation(tuple(1, "A", "X/Cats", "parent"));
  t.addRelation(tuple(2, "B", "Y/cats", "parent"));
  EXPECT_EQ(rows(t), (std::vector<Row>{{1, "A", "X/Cats", "parent"},
                                       {2, "B", "Y/cats", "parent"},
                                       {3, "X/Cats", "Y/cats", "related"},
                                       {4, "Y/cats", "X/Cats", "related"}}));
  // Equal relations derive nothing; an equal entry under another id and case is not stored again.
  t.addRelation(tuple(9, "C", "X/CATS", "parent"));
  // Only the tuple itself is new. X/CATS does match Y/cats, but the two related entries this gives
  // equal entries 3 and 4 apart from case, so the length goes from 4 to 5.
  EXPECT_EQ(t.length(), 5);
  t.addRelation(tuple(5, "c", "x/cats", "PARENT"));
  EXPECT_EQ(t.length(), 5);
  // A related tuple derives nothing.
  t.addRelation(tuple(20, "P", "Q/cats", "related"));
  EXPECT_EQ(t.length(), 6);
}

TEST(RelationTable, SeparatorEndingsAndBareNames) {
  RelationTable ends;
  ends.addRelation(tuple(1, "A", "X/", "parent"));
  ends.addRelation(tuple(2, "B", "Y\\", "parent"));
  EXPECT_EQ(ends.length(), 4);  // both last components are empty
  // A name without a separator does not count as an empty last component; otherwise Cats and Dogs
  // would match as the two endings above do, and the length would be 4.
  RelationTable bare;
  bare.addRelation(tuple(1, "A", "Cats", "parent"));
  bare.addRelation(tuple(2, "B", "Dogs", "parent"));
  EXPECT_EQ(bare.length(), 2);
}

// With false, the id picks the entry and its texts are compared; with true, the texts alone
// decide. That is why id 7 fails first and then succeeds.
TEST(RelationTable, ContainsByIdComparesTheEntryCarryingTheId) {
  RelationTable t;
  t.addRelation(tuple(3, "a", "x/cats", "parent"));
  EXPECT_TRUE(t.contains(tuple(3, "A", "X/Cats", "Parent"), false));
  EXPECT_FALSE(t.contains(tuple(7, "a", "x/cats", "parent"), false));
  EXPECT_TRUE(t.contains(tuple(7, "a", "x/cats", "parent"), true));
}

TEST(RelationTable, SelectionsKeepTableOrderAndSortByRelation) {
  RelationTable t;
  t.addRelation(tuple(1, "Top", "Top/b", "parent"));
  t.addRelation(tuple(2, "Top", "Top/a", "related"));
  t.addRelation(tuple(3, "top", "Top/C", "parent"));
  RelationTable parents = RelationTable::selectByType(t, "Parent");
  EXPECT_EQ(rows(parents), (std::vector<Row>{{1, "Top", "Top/b", "parent"}, {3, "top", "Top/C", "parent"}}));
  parents.sortByRelation();
  // Top/b sorts before Top/C only when case is ignored, since in byte order the capital C comes
  // first.
  EXPECT_EQ(parents.entry(0)->id, 1);
  EXPECT_EQ(RelationTable::selectByName(t, "TOP").length(), 3);
  EXPECT_EQ(RelationTable::selectByType(t, nullptr).length(), 0);
  EXPECT_EQ(RelationTable::selectByType(RelationTable(), "parent").capacity(), 0);
}

TEST(RelationTable, TextFormRoundTripsAndCutsLongTexts) {
  test::ScratchFolder dir;
  std::ostringstream one;
  tuple(12, "Animals", "Animals/Dogs", "parent").writeText(one);
  EXPECT_EQ(one.str(), "12 Animals# Animals/Dogs# parent#");

  // A first node of 900 characters (and one of 3000, past any reading
  // buffer) keeps its first 767; the record after it still reads.
  const std::string longName(900, 'n'), longer(3000, 'm'), longRelation(400, 'r');
  // The third record has three spaces before Top/x, which reading skips, so the relation loads
  // without them.
  ASSERT_TRUE(test::writeFile(dir.file("relations.tdb"),
                              "_QORCBR2001_ RelationTable\n1 3\n1 " + longName + "# " + longRelation + "# parent#\n2 " +
                                  longer + "# b# related#\n3 Top#   Top/x# parent#\n"));
  RelationTable loaded(dir.file("relations.tdb").c_str());
  ASSERT_EQ(loaded.length(), 3);
  EXPECT_EQ(std::string(loaded.entry(0)->name()), longName.substr(0, 767));
  EXPECT_EQ(std::string(loaded.entry(0)->relation), longRelation.substr(0, 255));
  EXPECT_EQ(std::string(loaded.entry(1)->name()), longer.substr(0, 767));
  EXPECT_EQ(rows(loaded)[2], (Row{3, "Top", "Top/x", "parent"}));

  EXPECT_EQ(RelationTable(dir.file("missing.tdb").c_str()).length(), 0);
}

TEST(RelationTable, BinaryRecordIs1092Bytes) {
  test::ScratchFolder dir;
  RelationTable t;
  t.addRelation(tuple(4, "A", "A/b", "parent"));
  ASSERT_GT(t.saveBinary(dir.file("r.bdb").c_str(), "wb", 0), 0);
  // A single parent derives nothing, so the file is one 56-byte header and one record, 1148 bytes.
  // A change to the record's layout that alters its size fails here.
  EXPECT_EQ(test::readFile(dir.file("r.bdb")).size(), 56u + 1092u);
  RelationTable back;
  ASSERT_EQ(back.loadBinary(dir.file("r.bdb").c_str(), "rb"), 1);
  EXPECT_EQ(rows(back), rows(t));
}

}  // namespace
}  // namespace orlix
