// The tree comparison the round-trip suites rely on: a change anywhere in a
// tree is reported with the path to the node and the attribute, and each
// allowance accepts exactly the difference it names and nothing next to it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MetaSample.h"
#include "MetaTreeCompare.h"

namespace quz {
namespace {

using testing::TMetaTreeAllowance;
using testing::TMetaTreeComparer;
using A = TMetaTreeAllowance;

// Relies on the sample database holding CUSTOMER as its second table, the same position the
// expected paths show as (1:1). The reference points into db's own tree, so changes made through
// it alter that tree, and it must not be used once the table is gone.
TMetaTable& Customer(TMetaDataBase& db) { return *db.Table(1); }

// One change to the sample tree, the allowances in force, and the exact text expected. The text is
// compared whole, so a case also pins which difference is found first, its path and the way values
// are quoted.
struct CompareCase {
  const char* name;
  std::function<void(TMetaDataBase&)> change;  // applied to the second tree
  std::vector<TMetaTreeAllowance> allowed;
  std::string difference;  // "" when the trees must compare equal
};

class MetaTreeCompareCases : public ::testing::TestWithParam<CompareCase> {};

// The sample is built twice so that the change touches only the second tree. Values in an expected
// text therefore read unchanged sample first, changed copy second, as in "1015 <> 1016".
TEST_P(MetaTreeCompareCases, ReportsThePathOfTheFirstDifferenceOrAcceptsTheNamedOne) {
  const CompareCase& c = GetParam();
  const auto left = sample::OrderDatabase();
  const auto right = sample::OrderDatabase();
  c.change(*right);
  TMetaTreeComparer comparer;
  for (TMetaTreeAllowance a : c.allowed) comparer.Allow(a);
  const auto difference = comparer.Compare(*left, *right);
  // No difference becomes "", so one check serves both kinds of case, and an unexpected difference
  // shows its full path in the failure.
  EXPECT_EQ(difference ? difference->Text() : std::string(), c.difference);
}

// In a path, (3:1) means list 3, position 1, the node that Child(OIDTableTrigger, 1) returns. Many
// allowances come in pairs of cases, one just inside and one just outside: INTEG_9 may become
// INTEG_40, but not UQ_CUSTOMER, even with both constraint allowances given.
const CompareCase kCompareCases[] = {
    {"EqualTrees", [](TMetaDataBase&) {}, {}, ""},
    {"RootAttribute",
     [](TMetaDataBase& db) {
       // The cast is needed to reach Value, and holds only while this list contains generators.
       static_cast<TMetaGenerator*>(db.Child(OIDGenerator, 0))->Value = 1016;
     },
     {},
     "Database/Generator CUST_NO_GEN (4:0): Value: 1015 <> 1016"},
    {"DeepAttribute",
     [](TMetaDataBase& db) { Customer(db).Foreign(0)->UpdateRule = frRestrict; },
     {},
     "Database/Table CUSTOMER (1:1)/Foreign FK_CUST_COUNTRY (2:0): UpdateRule: 1 <> 0"},
    {"MissingChild",
     [](TMetaDataBase& db) { delete Customer(db).Child(OIDTableTrigger, 1); },
     {},
     "Database/Table CUSTOMER (1:1): count of list 3: 2 <> 1 (at 1: \"AUDIT_CUSTOMER\" <> none)"},
    {"MissingChildNamedWhereTheListsPart",
     [](TMetaDataBase& db) { delete db.Child(OIDDomain, 0); },
     {},
     "Database: count of list 0: 2 <> 1 (at 0: \"D_NAME\" <> \"D_MONEY\")"},
    {"SourceText",
     [](TMetaDataBase& db) { db.Procedure(1)->Source += " "; },
     {},
     "Database/Procedure TOUCH (3:1): Source: \"\rBEGIN\r  EXIT;\rEND\" <> \"\rBEGIN\r  "
     "EXIT;\rEND \""},
    {"DatabaseNameAllowed",
     [](TMetaDataBase& db) { db.Name = "/other.fdb"; },
     {A::DatabaseName},
     ""},
    {"DatabaseNameNotAllowedBelowTheRoot",
     [](TMetaDataBase& db) { Customer(db).Name = "CLIENT"; },
     {A::DatabaseName},
     "Database/Table CUSTOMER (1:1): Name: \"CUSTOMER\" <> \"CLIENT\""},
    {"UniqueNameMadeByTheServer",
     [](TMetaDataBase& db) { Customer(db).Unique(0)->Name = "INTEG_40"; },
     {A::UnwrittenConstraintName},
     ""},
    {"UniqueRenamedOtherwise",
     [](TMetaDataBase& db) { Customer(db).Unique(0)->Name = "UQ_CUSTOMER"; },
     {A::UnwrittenConstraintName, A::ServerConstraintNumber},
     "Database/Table CUSTOMER (1:1)/Unique INTEG_9 (4:0): Name: \"INTEG_9\" <> \"UQ_CUSTOMER\""},
    {"ServerKeyNameNewNumber",
     [](TMetaDataBase& db) { db.Table(0)->Primary(0)->Name = "INTEG_7"; },
     {A::ServerConstraintNumber},
     ""},
    {"NamedKeyMustKeepItsName",
     [](TMetaDataBase& db) { Customer(db).Primary(0)->Name = "INTEG_7"; },
     {A::ServerConstraintNumber, A::UnwrittenConstraintName},
     "Database/Table CUSTOMER (1:1)/Primary key PK_CUSTOMER (1:0): Name: \"PK_CUSTOMER\" <> "
     "\"INTEG_7\""},
    {"UnstoredLengthOfAnInteger",
     [](TMetaDataBase& db) {
       // Both members are reset to 0 because the allowance accepts a reset, not any change: a
       // length of 4 becoming 0 passes here, while 4 becoming 2 is reported in the next case. On
       // the VARCHAR column even 15 becoming 0 is reported.
       Customer(db).Field(0)->Length = 0;
       Customer(db).Field(0)->BytesPerCharacter = 0;
     },
     {A::UnstoredFieldGroups},
     ""},
    {"ChangedLengthOfAnIntegerIsNoReset",
     [](TMetaDataBase& db) { Customer(db).Field(0)->Length = 2; },
     {A::UnstoredFieldGroups},
     "Database/Table CUSTOMER (1:1)/Field CUST_NO (0:0): Length: 4 <> 2"},
    {"StoredLengthOfAVarchar",
     [](TMetaDataBase& db) { Customer(db).Field(2)->Length = 0; },
     {A::UnstoredFieldGroups},
     "Database/Table CUSTOMER (1:1)/Field COUNTRY (0:2): Length: 15 <> 0"},
    {"StoredBlobSubType",
     [](TMetaDataBase& db) { Customer(db).Field(4)->SubType = 0; },
     {A::UnstoredFieldGroups, A::UnwrittenNumericDeclaration},
     "Database/Table CUSTOMER (1:1)/Field NOTES (0:4): SubType: 1 <> 0"},
    {"NumericComesBackAsNumeric",
     [](TMetaDataBase& db) { db.Domain(1)->SubType = 1; },
     {A::UnwrittenNumericDeclaration},
     ""},
    {"IntegerLosesItsDeclaredPrecision",
     [](TMetaDataBase& db) { db.Table(1)->Field(0)->Precision = 9; },
     {A::UnwrittenNumericDeclaration},
     "Database/Table CUSTOMER (1:1)/Field CUST_NO (0:0): Precision: 0 <> 9"},
    // The DDL writes INACTIVE, so a trigger that comes back active is a
    // difference like any other.
    {"InactiveTriggerBackActive",
     [](TMetaDataBase& db) {
       // The sample's second trigger starts inactive, so setting it active is a real change.
       static_cast<TMetaTrigger*>(Customer(db).Child(OIDTableTrigger, 1))->Active = true;
     },
     {},
     "Database/Table CUSTOMER (1:1)/Trigger AUDIT_CUSTOMER (3:1): Active: false <> true"},
    {"ExceptionNumber",
     [](TMetaDataBase& db) { static_cast<TMetaException*>(db.Child(OIDException, 0))->Number = 4; },
     {A::ServerExceptionNumber},
     ""},
    {"OptionsLeftAtTheirDefaults",
     [](TMetaDataBase& db) { db.SysInfos = true; },
     {A::UnstoredOptions},
     "Database: SysInfos (reset): false <> true"},
};

// The case name becomes part of the test's name, so each must be unique and made of letters,
// digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(MetaTreeCompare, MetaTreeCompareCases, ::testing::ValuesIn(kCompareCases),
                         [](const ::testing::TestParamInfo<CompareCase>& info) {
                           return std::string(info.param.name);
                         });

// What the stream does not hold may be empty in the copy, and only empty.
TEST(MetaTreeCompare, UnstoredAttributesMayBeEmptyInTheCopyOnly) {
  const auto left = sample::OrderDatabase();
  TMetaTable& customer = Customer(*left);
  customer.Field(0)->ComputedSource = "(1 + 1)";
  customer.Field(2)->Dimensions = {{1, 5}};
  left->Domain(0)->Check = "CHECK (VALUE > 0)";
  // The index is needed in both trees under the same name. With it in one only, the differing list
  // counts would be reported and Expression would never be the thing tested.
  auto* index = new TMetaIndex(&customer, OIDIndex);
  index->Name = "IX_EXPR";
  index->Expression = "(UPPER(COUNTRY))";
  const auto right = sample::OrderDatabase();
  (new TMetaIndex(&Customer(*right), OIDIndex))->Name = "IX_EXPR";
  // A false result means no difference was found: the four texts and bounds set on the left are
  // all empty on the right.
  EXPECT_FALSE(TMetaTreeComparer().Allow(A::UnstoredAttributes).Compare(*left, *right));
  const auto difference = TMetaTreeComparer().Compare(*left, *right);
  // Stops the test here if nothing was found, since the next check dereferences the result.
  ASSERT_TRUE(difference);
  // Without the allowance several attributes differ, but the domain's Check is reported because
  // domains, list 0, are compared before tables, list 1.
  EXPECT_EQ(difference->Text(),
            "Database/Domain D_NAME (0:0): Check: \"CHECK (VALUE > 0)\" <> \"\"");
  // Now both sides hold bounds, [1:5] and [0:5], so the allowance for an empty copy no longer
  // applies. The other attributes are still empty on the right and still accepted, which leaves
  // Dimensions as the one reported.
  Customer(*right).Field(2)->Dimensions = {{0, 5}};
  const auto other_bounds = TMetaTreeComparer().Allow(A::UnstoredAttributes).Compare(*left, *right);
  ASSERT_TRUE(other_bounds);
  EXPECT_EQ(
      other_bounds->Text(),
      "Database/Table CUSTOMER (1:1)/Field COUNTRY (0:2): Dimensions: \"[1:5]\" <> \"[0:5]\"");
}

// The changed options sit on the left and the defaults on the right. The table case
// OptionsLeftAtTheirDefaults covers the opposite direction, where the same allowance must refuse.
TEST(MetaTreeCompare, OptionsOfALoadedTreeAreAcceptedOnlyAgainstDefaults) {
  const auto left = sample::OrderDatabase();
  left->SysInfos = true;
  // Excluding one kind takes a single bit out of the set, so 255 becomes 127.
  left->Objects.Exclude(OIDRole);
  const auto right = sample::OrderDatabase();
  EXPECT_FALSE(TMetaTreeComparer().Allow(A::UnstoredOptions).Compare(*left, *right));
  const auto difference = TMetaTreeComparer().Compare(*left, *right);
  ASSERT_TRUE(difference);
  // SysInfos differs as well, but only the first difference is returned, and Objects is compared
  // before it.
  EXPECT_EQ(difference->Text(), "Database: Objects: 127 <> 255");
}

}  // namespace
}  // namespace quz
