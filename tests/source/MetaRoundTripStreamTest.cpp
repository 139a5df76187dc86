// The metadata stream on trees loaded from a real database: the fixture
// schema's tree, loaded under several option sets, is saved, restored and
// saved again. The two saves must be the same bytes, the restored tree must
// equal the loaded one except where the format stores nothing, and both
// must write the same DDL.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ComponentFixture.h"
#include "FixtureSchema.h"
#include "MetaTreeCompare.h"
#include "XoQuz.h"
#include "XoQuzMetaStream.h"

namespace quz {
namespace {

using testing::TMetaTreeAllowance;
using testing::TMetaTreeComparer;

std::string Saved(const TMetaNode& tree) {
  TMetaMemoryStream stream;
  tree.WriteToStream(stream);
  return stream.Bytes();
}

// The fixture's big generator holds more than the stream's 32 bits, and the
// whole tree is refused for it; the round trips save the rest with that one
// value brought into range.
void BringBigGeneratorIntoRange(TMetaDataBase& tree) {
  for (int i = 0; i < tree.ChildCount(OIDGenerator); ++i) {
    auto& generator = dynamic_cast<TMetaGenerator&>(*tree.Child(OIDGenerator, i));
    if (generator.Name != test::fixture::kBigGenerator) continue;
    TMetaMemoryStream stream;
    EXPECT_THROW(tree.WriteToStream(stream), EQuzMetaStreamError);
    generator.Value = 5;
  }
}

// Clears what the stream does not hold (and, for a text blob, its
// character set, which the blob group does not store).
void ForgetUnstored(TMetaNode& node) {
  if (auto* field = dynamic_cast<TMetaBaseField*>(&node)) {
    field->Dimensions.clear();
    if (field->FieldType == mftBlob) field->CharSet.clear();
  }
  if (auto* column = dynamic_cast<TMetaTableField*>(&node)) column->ComputedSource.clear();
  if (auto* domain = dynamic_cast<TMetaDomain*>(&node)) domain->Check.clear();
  if (auto* index = dynamic_cast<TMetaIndex*>(&node)) index->Expression.clear();
  for (int list = 0; list < node.ChildListCount(); ++list)
    for (int i = 0; i < node.ChildCount(list); ++i) ForgetUnstored(*node.Child(list, i));
}

struct OptionCase {
  const char* name;
  TMetaDataOptions options;
};

TMetaDataOptions WithSystemObjects() {
  TMetaDataOptions options;
  options.SysInfos = true;
  return options;
}

// Tables without keys and checks (their lists stay empty and are stored as
// zero counts), no views, procedures without outputs.
TMetaDataOptions WithParts() {
  TMetaDataOptions options;
  options.Objects = {OIDDomain, OIDTable, OIDProcedure, OIDGenerator, OIDRole};
  options.Tables = {OIDTableField, OIDTableTrigger, OIDIndex};
  options.Procedures = {OIDProcFieldIn};
  options.UDFs = {};
  return options;
}

class MetaRoundTripStream : public ::testing::TestWithParam<OptionCase> {
 protected:
  static void SetUpTestSuite() {
    if (!testing::ClientLoadsAtThisLevel()) return;
    fixture_ = std::make_unique<test::TestDatabase>(
        test::BuildFixtureDatabase(test::FixtureOptions{.WithBoolean = true, .Database = {}}));
  }
  static void TearDownTestSuite() { fixture_.reset(); }

  static std::unique_ptr<test::TestDatabase> fixture_;
};
std::unique_ptr<test::TestDatabase> MetaRoundTripStream::fixture_;

TEST_P(MetaRoundTripStream, SavedTreeRestoresAndSavesToTheSameBytes) {
  QUZ_NEEDS_ATTACHMENT();
  TXoQuzDataBase db;
  testing::UseEmbedded(db, fixture_->Path());
  db.SetConnected(true);
  db.MetaDataOptions() = GetParam().options;
  TMetaDataBase& loaded = *db.MetadataTree(true);
  ASSERT_GT(loaded.TableCount(), 0);
  BringBigGeneratorIntoRange(loaded);

  const std::string first = Saved(loaded);
  TMetaBufferStream in(first);
  std::unique_ptr<TMetaDataBase> restored(TMetaDataBase::RestoreFromStream(nullptr, -1, in));
  EXPECT_EQ(in.Remaining(), 0u) << "the restore reads the whole save";
  const std::string second = Saved(*restored);
  EXPECT_EQ(second.size(), first.size());
  EXPECT_TRUE(second == first)
      << "first differing byte at "
      << std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first -
             first.begin();

  const auto difference = TMetaTreeComparer()
                              .Allow(TMetaTreeAllowance::UnstoredFieldGroups)
                              .Allow(TMetaTreeAllowance::ColumnlessConstraintName)
                              .Allow(TMetaTreeAllowance::UnstoredOptions)
                              .Allow(TMetaTreeAllowance::UnstoredAttributes)
                              .Compare(loaded, *restored);
  EXPECT_FALSE(difference) << difference->Text();

  // Beyond what the stream does not hold, it keeps all that the DDL needs:
  // the restored tree writes the script of the loaded one without those
  // attributes.
  ForgetUnstored(loaded);
  TMetaMemoryStream loaded_ddl, restored_ddl;
  loaded.WriteDDL(loaded_ddl);
  restored->WriteDDL(restored_ddl);
  EXPECT_TRUE(loaded_ddl.Bytes() == restored_ddl.Bytes());
}

// The format stores no options: a restored root has the defaults whatever
// the saved one was loaded with.
TEST_P(MetaRoundTripStream, RestoredRootHasTheDefaultOptions) {
  QUZ_NEEDS_ATTACHMENT();
  TXoQuzDataBase db;
  testing::UseEmbedded(db, fixture_->Path());
  db.SetConnected(true);
  db.MetaDataOptions() = GetParam().options;
  TMetaDataBase& loaded = *db.MetadataTree(true);
  BringBigGeneratorIntoRange(loaded);
  const std::string saved = Saved(loaded);
  TMetaBufferStream in(saved);
  std::unique_ptr<TMetaDataBase> restored(TMetaDataBase::RestoreFromStream(nullptr, -1, in));
  const TMetaDataBase defaults;
  EXPECT_EQ(restored->Objects, defaults.Objects);
  EXPECT_EQ(restored->Tables, defaults.Tables);
  EXPECT_EQ(restored->Views, defaults.Views);
  EXPECT_EQ(restored->Procedures, defaults.Procedures);
  EXPECT_EQ(restored->UDFs, defaults.UDFs);
  EXPECT_EQ(restored->SysInfos, defaults.SysInfos);
}

const OptionCase kOptionCases[] = {
    {"DefaultOptions", {}},
    {"WithSystemObjects", WithSystemObjects()},
    {"WithSomePartsLeftOut", WithParts()},
};

INSTANTIATE_TEST_SUITE_P(Fixture, MetaRoundTripStream, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quz
