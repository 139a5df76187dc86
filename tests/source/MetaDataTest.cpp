// The metadata tree itself: node classes and their fixed child lists,
// ownership, child access, lookups, constraint columns and the short type
// text. The stream form and the DDL text have suites of their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Format.h"
#include "MetaSample.h"
#include "XoQuzMetaData.h"

namespace quz {
namespace {

// The handler also accepts classes derived from E, so it cannot prove that the exact class was
// thrown. An exception of another kind passes through and fails the test. The message has to match
// in full.
template <typename E, typename F>
void ExpectThrowMessage(F&& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// One row of the expected class table. The lists hold the addresses of class descriptors, which
// are compared by identity, so each class must return the same descriptor every time.
struct ClassCase {
  const TMetaClass& Class;
  const char* ClassName;
  TMetaNodeKind Kind;
  const char* KindName;
  std::vector<const TMetaClass*> Lists;
};

// The position of a class in a list is its child list number, the value that the OID constants
// stand for: in the root, domains are 0, tables 1 and views 2. Reordering the lists would make
// those constants select the wrong children.
TEST(MetaTree, EveryClassHasItsKindNameAndChildListsInFixedOrder) {
  const ClassCase cases[] = {
      {TMetaDataBase::Class(),
       "TMetaDataBase",
       ntDatabase,
       "Database",
       {&TMetaDomain::Class(), &TMetaTable::Class(), &TMetaView::Class(), &TMetaProcedure::Class(),
        &TMetaGenerator::Class(), &TMetaException::Class(), &TMetaUDF::Class(),
        &TMetaRole::Class()}},
      {TMetaException::Class(), "TMetaException", ntException, "Exception", {}},
      {TMetaGenerator::Class(), "TMetaGenerator", ntGenerator, "Generator", {}},
      {TMetaCheck::Class(), "TMetaCheck", ntCheck, "Check", {}},
      {TMetaTrigger::Class(), "TMetaTrigger", ntTrigger, "Trigger", {}},
      {TMetaUDF::Class(), "TMetaUDF", ntUDF, "UDF", {&TMetaUDFField::Class()}},
      {TMetaView::Class(),
       "TMetaView",
       ntView,
       "View",
       {&TMetaField::Class(), &TMetaTrigger::Class()}},
      {TMetaProcedure::Class(),
       "TMetaProcedure",
       ntProcedure,
       "Procedure",
       {&TMetaProcInField::Class(), &TMetaProcOutField::Class()}},
      {TMetaRole::Class(), "TMetaRole", ntRole, "Role", {}},
      {TMetaTable::Class(),
       "TMetaTable",
       ntTable,
       "Table",
       {&TMetaTableField::Class(), &TMetaPrimary::Class(), &TMetaForeign::Class(),
        &TMetaTrigger::Class(), &TMetaUnique::Class(), &TMetaIndex::Class(), &TMetaCheck::Class()}},
      {TMetaBaseField::Class(), "TMetaBaseField", ntBaseField, "Field", {}},
      {TMetaUDFField::Class(), "TMetaUDFField", ntUDFField, "Field", {}},
      {TMetaField::Class(), "TMetaField", ntField, "Field", {}},
      {TMetaProcInField::Class(), "TMetaProcInField", ntProcInField, "Input parameter", {}},
      {TMetaProcOutField::Class(), "TMetaProcOutField", ntProcOutField, "Output parameter", {}},
      {TMetaTableField::Class(), "TMetaTableField", ntTableField, "Field", {}},
      {TMetaDomain::Class(), "TMetaDomain", ntDomain, "Domain", {}},
      {TMetaConstraint::Class(), "TMetaConstraint", ntConstraint, "Constraint", {}},
      {TMetaForeign::Class(), "TMetaForeign", ntForeign, "Foreign", {}},
      {TMetaIndex::Class(), "TMetaIndex", ntIndex, "Indice", {}},
      {TMetaPrimary::Class(), "TMetaPrimary", ntPrimary, "Primary key", {}},
      {TMetaUnique::Class(), "TMetaUnique", ntUnique, "Unique", {}},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.ClassName);
    EXPECT_EQ(c.Class.NodeKind, c.Kind);
    EXPECT_STREQ(c.Class.ClassName, c.ClassName);
    // Created through the descriptor, without an owner, so the unique_ptr is the sole holder of
    // the node.
    std::unique_ptr<TMetaNode> node(c.Class.Create(nullptr, -1));
    EXPECT_EQ(&node->ClassType(), &c.Class);
    EXPECT_EQ(node->NodeKind(), c.Kind);
    EXPECT_EQ(node->KindName(), c.KindName);
    // The loop below asks for each list by number, so a wrong count has to end the test first.
    ASSERT_EQ(node->ChildListCount(), static_cast<int>(c.Lists.size()));
    for (size_t i = 0; i < c.Lists.size(); ++i) {
      EXPECT_EQ(node->ChildClass(static_cast<int>(i)), c.Lists[i]) << "list " << i;
      EXPECT_EQ(node->ChildCount(static_cast<int>(i)), 0);
    }
  }
  EXPECT_EQ(TMetaNode::Class().NodeKind, ntNode);
  EXPECT_EQ(TMetaNode::Class().Create, nullptr);  // abstract
  EXPECT_TRUE(TMetaDomain::Class().InheritsFrom(TMetaBaseField::Class()));
  // A check is no constraint class here although SQL counts it as one, so code that handles
  // constraints by base class will not meet it.
  EXPECT_FALSE(TMetaCheck::Class().InheritsFrom(TMetaConstraint::Class()));
}

// Construction with an owner and a list number is what links a node in, and deletion unlinks it.
// The nodes after it move up, so second goes from position 1 to 0 and positions must not be kept
// across a deletion.
TEST(MetaTree, NodeCreatedWithOwnerJoinsThatListAndLeavesItWhenDestroyed) {
  TMetaDataBase db;
  auto first = new TMetaTable(&db, OIDTable);
  auto second = new TMetaTable(&db, OIDTable);
  auto view = new TMetaView(&db, OIDView);
  EXPECT_EQ(db.TableCount(), 2);
  EXPECT_EQ(db.Table(0), first);
  EXPECT_EQ(db.Table(1), second);
  EXPECT_EQ(db.View(0), view);
  EXPECT_EQ(first->Owner(), &db);
  EXPECT_EQ(first->Root(), &db);

  delete first;
  ASSERT_EQ(db.TableCount(), 1);
  EXPECT_EQ(db.Table(0), second);

  // A node without an owner, or with position -1, joins nothing.
  TMetaTable loose(&db, -1);
  EXPECT_EQ(loose.Owner(), nullptr);
  EXPECT_EQ(db.TableCount(), 1);
}

// A table has seven lists, numbered 0 to 6, so 7 is the first invalid one. The constructor throws
// before a field exists, and the loop confirms that no list was left with a half-made child.
TEST(MetaTree, ConstructorWithListTheOwnerLacksRaisesAndLeavesOwnerAlone) {
  TMetaTable table;
  ExpectThrowMessage<EQuzError>([&] { TMetaTableField field(&table, 7); },
                                "Index out of bound (7)");
  for (int list = 0; list < table.ChildListCount(); ++list) EXPECT_EQ(table.ChildCount(list), 0);
}

TEST(MetaTree, ClearChildrenDestroysOnlyThatList) {
  auto db = sample::OrderDatabase();
  const int views = db->ViewCount();
  db->ClearChildren(OIDTable);
  EXPECT_EQ(db->TableCount(), 0);
  EXPECT_EQ(db->ViewCount(), views);
}

// Both bounds are checked, and the message carries the offending number. Child reports the index
// inside the list, while ChildCount reports the list number: the root has eight lists, so 8 is the
// first one refused.
TEST(MetaTree, ChildOutsideItsListRaisesIndexOutOfBound) {
  TMetaDataBase db;
  new TMetaGenerator(&db, OIDGenerator);
  struct Case {
    int List;
    int Index;
  };
  // Empty list (index 0 included) and a one-node list.
  for (Case c : {Case{OIDTable, 0}, Case{OIDTable, 1}, Case{OIDTable, -1}, Case{OIDGenerator, 1},
                 Case{OIDGenerator, -1}, Case{OIDGenerator, 100}}) {
    ExpectThrowMessage<EQuzError>([&] { db.Child(c.List, c.Index); },
                                  Format("Index out of bound (%d)", c.Index));
  }
  EXPECT_NE(db.Child(OIDGenerator, 0), nullptr);
  ExpectThrowMessage<EQuzError>([&] { db.ChildCount(8); }, "Index out of bound (8)");
  ExpectThrowMessage<EQuzError>([&] { db.Table(0); }, "Index out of bound (0)");
}

// Lists are not typed when a node joins them. Field(0) finds a TMetaView where it needs a column
// and raises an assertion error instead of returning a wrongly cast pointer.
TEST(MetaTree, TypedAccessorRefusesNodeOfAnotherClass) {
  TMetaTable table;
  new TMetaView(&table, OIDTableField);  // nothing stops a constructor, the accessor checks
  EXPECT_THROW(table.Field(0), EAssertionFailed);
}

TEST(MetaTree, LookupsMatchWholeNameExactlyAndRaiseTheirErrors) {
  auto db = sample::OrderDatabase();
  EXPECT_EQ(db->FindTable("CUSTOMER"), db->Table(1));
  EXPECT_EQ(db->TablePosition("COUNTRY"), 0);
  EXPECT_EQ(db->DomainPosition("D_MONEY"), 1);
  EXPECT_EQ(db->FindProcedure("TOUCH"), db->Procedure(1));
  EXPECT_EQ(db->Table(1)->FieldPosition("BALANCE"), 3);

  // Near misses of CUSTOMER: another case, a blank at either end, a prefix and the empty name.
  // None may match, so a caller must trim and fold names itself before a lookup.
  for (const char* name : {"customer", "CUSTOMER ", " CUSTOMER", "CUST", ""}) {
    SCOPED_TRACE(name);
    // The root-class Exception, not a server error.
    try {
      // Written out instead of using ExpectThrowMessage, which would also accept a derived class.
      // The EQuzError handler has to come first, or the one for Exception would take such an error
      // and hide it.
      db->FindTable(name);
      ADD_FAILURE();
    } catch (const EQuzError&) {
      ADD_FAILURE() << "table lookup raised a server error class";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), Format("Table %s not found", name));
    }
    ExpectThrowMessage<Exception>([&] { db->TablePosition(name); },
                                  Format("Table %s not found", name));
    ExpectThrowMessage<Exception>([&] { db->DomainPosition(name); },
                                  Format("Domain %s not found", name));
    ExpectThrowMessage<Exception>([&] { db->FindProcedure(name); },
                                  Format("Procedure %s not found", name));
    // Unlike the table, domain and procedure lookups, a missing field is reported as EQuzError.
    ExpectThrowMessage<EQuzError>([&] { db->Table(1)->FieldPosition(name); },
                                  Format("Field %s not found", name));
  }
}

// The names are A, B, B, so the search from the front stops at position 1 and the table at 2
// cannot be reached by name.
TEST(MetaTree, LookupReturnsFirstOfSeveralEqualNames) {
  TMetaDataBase db;
  for (int i = 0; i < 3; ++i) (new TMetaTable(&db, OIDTable))->Name = i == 0 ? "A" : "B";
  EXPECT_EQ(db.TablePosition("B"), 1);
}

// A constraint stores positions, not pointers. Field goes through the owning table, so stored
// position 2 yields CUSTOMER's COUNTRY column, while ForField goes through the table that
// ForTableIndex selects in the root.
TEST(MetaTree, ConstraintColumnsResolveThroughOwnerAndReferencedTable) {
  auto db = sample::OrderDatabase();
  TMetaTable& customer = *db->Table(1);
  const TMetaForeign& fk = *customer.Foreign(0);
  EXPECT_EQ(fk.Field(0), customer.Field(2));
  EXPECT_EQ(fk.ForTable(), db->Table(0));
  EXPECT_EQ(fk.ForField(0), db->Table(0)->Field(0));
  EXPECT_EQ(customer.Unique(0)->FieldCount(), 2);
  EXPECT_EQ(customer.Unique(0)->Field(1)->Name, "COUNTRY");

  // The foreign key has one column, so 1 is already outside. Field names the position and the
  // class in its message, whereas ForField gives just the general text.
  for (int bad : {-1, 1, 5}) {
    ExpectThrowMessage<EAssertionFailed>([&] { fk.Field(bad); }, Format("%d TMetaForeign", bad));
    ExpectThrowMessage<EAssertionFailed>([&] { fk.ForField(bad); }, "Assertion failure");
  }
  ExpectThrowMessage<EAssertionFailed>([&] { customer.Primary(0)->Field(3); }, "3 TMetaPrimary");
}

// Here the position asked for is valid but the number stored there is not. That raises the list's
// own EQuzError, unlike the assertion for a bad position in the constraint itself.
TEST(MetaTree, StoredPositionsOutsideTheirListsRaiseInsteadOfReadingAnywhere) {
  auto db = sample::OrderDatabase();
  TMetaTable& customer = *db->Table(1);
  customer.Foreign(0)->FieldIndexes[0] = 99;
  ExpectThrowMessage<EQuzError>([&] { customer.Foreign(0)->Field(0); }, "Index out of bound (99)");
  customer.Foreign(0)->ForTableIndex = 7;
  ExpectThrowMessage<EQuzError>([&] { customer.Foreign(0)->ForTable(); }, "Index out of bound (7)");
  // The sample has two domains, 0 and 1, so 2 is the first index past the end.
  customer.Field(1)->DomainIndex = 2;
  ExpectThrowMessage<EQuzError>([&] { customer.Field(1)->Domain(); }, "Index out of bound (2)");
  // A constraint outside any table has no columns to resolve.
  TMetaPrimary alone;
  alone.FieldIndexes = {0};
  EXPECT_THROW(alone.Field(0), EAssertionFailed);
}

// A negative index means that the column has a type of its own, so a caller must expect a null
// pointer. Any other index is looked up in the root's domain list.
TEST(MetaTree, DomainOfColumnIsNoneForNegativeIndexAndTheRootsDomainOtherwise) {
  auto db = sample::OrderDatabase();
  EXPECT_EQ(db->Table(1)->Field(0)->Domain(), nullptr);
  EXPECT_EQ(db->Table(1)->Field(1)->Domain(), db->Domain(0));
  EXPECT_EQ(db->Table(1)->Field(3)->Domain(), db->Domain(1));
}

// The short form leaves out the character set and a blob's subtype and segment size. It also says
// INT64 where the DDL text says BIGINT, so it is not fit for a statement. Lengths are divided as
// in the DDL: 9 bytes at 3 per character give CSTRING(3).
TEST(MetaTree, ShortTypeTextShowsTypeAndSizeOnly) {
  struct Case {
    TMetaFieldType Type;
    int16_t Length, Precision;
    uint16_t Scale;
    int16_t BytesPerChar;
    const char* CharSet;
    std::string Expected;
  };
  const Case cases[] = {
      {mftVarchar, 80, 0, 0, 2, "UNICODE", "VARCHAR(40)"},
      {mftChar, 10, 0, 0, 1, "", "CHAR(10)"},
      {mftCstring, 9, 0, 0, 3, "", "CSTRING(3)"},
      {mftNumeric, 8, 15, 2, 1, "", "NUMERIC(15,2)"},
      {mftBlob, 8, 0, 0, 1, "", "BLOB"},
      {mftDoublePrecision, 8, 0, 0, 1, "", "DOUBLE PRECISION"},
      {mftTimestamp, 8, 0, 0, 1, "", "TIMESTAMP"},
      {mftInt64, 8, 18, 0, 1, "", "INT64"},
      {mftNone, 0, 0, 0, 1, "", ""},
      // A character set row without bytes per character: the byte length.
      {mftVarchar, 30, 0, 0, 0, "", "VARCHAR(30)"},
      {mftBoolean, 1, 0, 0, 1, "", "BOOLEAN"},
  };
  for (const Case& c : cases) {
    TMetaBaseField field;
    field.FieldType = c.Type;
    field.Length = c.Length;
    field.Precision = c.Precision;
    field.Scale = c.Scale;
    field.BytesPerCharacter = c.BytesPerChar;
    field.CharSet = c.CharSet;
    EXPECT_EQ(field.ShortTypeText(), c.Expected) << "type " << int(c.Type);
  }
}

// Each set has one bit per child list. Eight root lists give 255, seven table lists 127, two each
// for views and procedures 3, and the single one of a function 1.
TEST(MetaTree, RootStartsWithAllLoadingOptionsButSystemObjects) {
  TMetaDataBase db;
  EXPECT_EQ(db.Objects.Bits(), 255);
  EXPECT_EQ(db.Tables.Bits(), 127);
  EXPECT_EQ(db.Views.Bits(), 3);
  EXPECT_EQ(db.Procedures.Bits(), 3);
  EXPECT_EQ(db.UDFs.Bits(), 1);
  EXPECT_FALSE(db.SysInfos);

  TMetaDataOptions options;
  options.Objects = {OIDTable, OIDView};
  options.Tables.Exclude(OIDTableField);
  options.Views = {};
  options.Procedures = {OIDProcFieldOut};
  options.UDFs = {};
  options.SysInfos = true;
  // Copies every set and the flag over the root's defaults, and empty sets are taken over as well.
  db.AssignOptions(options);
  // Tables are bit 1 and views bit 2, hence binary 110. In the same way, leaving out the table
  // fields, bit 0, turns 127 into 126, and the output parameters alone, bit 1, give 2.
  EXPECT_EQ(db.Objects.Bits(), 0b110);
  EXPECT_EQ(db.Tables.Bits(), 126);
  EXPECT_EQ(db.Views.Bits(), 0);
  EXPECT_EQ(db.Procedures.Bits(), 2);
  EXPECT_EQ(db.UDFs.Bits(), 0);
  EXPECT_TRUE(db.SysInfos);
}

}  // namespace
}  // namespace quz
