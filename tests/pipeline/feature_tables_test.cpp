// The catalog's feature tables: a slot a picture could not give is written
// as zeros of the slot's dimension (logged), so every table keeps one row
// per item; in-memory tables are checked before any row is written.
#include "pipeline/feature_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "support/test_support.h"
#include "tables/flex_vector_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;

// A set with two enabled slots: size_vector_global present with values,
// color_moments_global not present (as when a picture could not give it).
void presentSizeOnly(DescriptorSet& set, int id) {
  set.enableByName("size_vector_global");
  set.enableByName("color_moments_global");
  DescriptorSlot& size = set.slot(14 * 8);
  size.vector = Vector(4);
  for (int i = 0; i < 4; ++i) size.vector.values[i] = static_cast<float>(i + 1);
  size.present = 1;
  DescriptorSlot& moments = set.slot(3 * 8);
  moments.vector = Vector(9);  // the previous picture's values
  moments.vector.fill(7.0f);
  moments.present = 0;
  set.imageId = id;
}

TEST(FeatureTablesTest, MissingSlotIsWrittenAsZerosSoEveryTableKeepsItsRow) {
  ScratchFolder dir;
  CatalogSchema schema((dir / "cat").c_str());
  DescriptorSet set;
  presentSizeOnly(set, 0);
  openFeatureTables(set, schema);
  std::ostringstream log;
  EXPECT_EQ(writeToFeatureTables(set, schema, log), 1);
  set.imageId = 1;
  set.slot(3 * 8).present = 1;
  set.slot(3 * 8).vector = Vector(5);  // of another length: not this slot's values
  EXPECT_EQ(writeToFeatureTables(set, schema, log), 1);
  EXPECT_EQ(log.str(),
            "Empty color_moments_global descriptor for ID=0, written as 9 zeros\n"
            "Empty color_moments_global descriptor for ID=1, written as 9 zeros\n");
  registerFeatureTables(set, 2, schema);
  FlexVectorTable moments((dir / "cat/cgi-bin/db/color_moments_global.bdb").c_str(), 1, 1);
  ASSERT_EQ(moments.length(), 2);
  for (int k = 0; k < 2; ++k) {
    const FlexVectorTuple* row = moments.tupleAt(k);
    EXPECT_EQ(row->id, k);
    ASSERT_EQ(row->count, 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(row->values[i], 0.0f);
  }
  FlexVectorTable sizes((dir / "cat/cgi-bin/db/size_vector_global.bdb").c_str(), 1, 1);
  ASSERT_EQ(sizes.length(), 2);
  EXPECT_EQ(sizes.tupleAt(1)->values[3], 4.0f);
}

TEST(FeatureTablesTest, InMemoryTablesAreCheckedBeforeAnyRowIsWritten) {
  ScratchFolder dir;
  CatalogSchema schema((dir / "cat").c_str());
  DescriptorSet set;
  set.tableMode = 2;
  presentSizeOnly(set, 0);
  openFeatureTables(set, schema);
  // Tables of 0 rows: id 0 is out of range for both.
  std::ostringstream log;
  EXPECT_EQ(writeToFeatureTables(set, schema, log), 0);
  EXPECT_NE(log.str().find("Invalid ID 0 (must be between 0 and 0).\n"), std::string::npos) << log.str();
  // Sized to the items, the rows land at their ids.
  schema.featureSlot(14 * 8).setTable(std::make_unique<FlexVectorTable>(3, 1, 4));
  schema.featureSlot(3 * 8).setTable(std::make_unique<FlexVectorTable>(3, 1, 9));
  set.imageId = 2;
  EXPECT_EQ(writeToFeatureTables(set, schema, log), 1);
  const auto* sizes = schema.featureSlot(14 * 8).tableAs<FlexVectorTable>();
  EXPECT_EQ(sizes->tupleAt(2)->id, 2);
  EXPECT_EQ(sizes->tupleAt(2)->values[0], 1.0f);
  EXPECT_EQ(schema.featureSlot(3 * 8).tableAs<FlexVectorTable>()->tupleAt(2)->values[8], 0.0f);
  set.tableMode = 0;
  EXPECT_EQ(writeToFeatureTables(set, schema, log), 0);
}

}  // namespace
}  // namespace orlix
