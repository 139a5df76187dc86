// The metadata loader on the fixture schema, node by node against what the
// schema scripts declare, with and without system objects and with option
// sets that leave parts out; generator names that need quotes; and the
// database component's cache of the loaded tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ComponentFixture.h"
#include "Exception.h"
#include "FixtureSchema.h"
#include "XoQuz.h"
#include "XoQuzMetaLoad.h"

namespace quz {
namespace {

using testing::QueryValue;
using testing::UseEmbedded;

// Keeps the tree's own list order, so a comparison against the result checks the order the loader
// produced as well as the names. An empty list gives an empty vector.
std::vector<std::string> Names(const TMetaNode& node, int list) {
  std::vector<std::string> names;
  for (int i = 0; i < node.ChildCount(list); ++i) names.push_back(node.Child(list, i)->Name);
  return names;
}

// Takes a copy, so the caller's list keeps its order. The expected side has to be in std::string
// order already: "RDB$ADMIN" comes before "R_CLERK" because 'D' (68) is lower than '_' (95).
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// rfind with start position 0 can match only at the front, which makes each call a starts-with
// test: "RDB$ADMIN" counts as a system name, "MY_RDB$X" does not. The test is case-sensitive.
bool IsSystemName(const std::string& name) {
  return name.rfind("RDB$", 0) == 0 || name.rfind("MON$", 0) == 0 || name.rfind("SEC$", 0) == 0;
}

// Filters without sorting. Domain lists need this even when system objects are off, because the
// engine's own RDB$ domains are loaded next to the declared ones.
std::vector<std::string> UserNames(const TMetaNode& node, int list) {
  std::vector<std::string> names;
  for (const std::string& name : Names(node, list))
    if (!IsSystemName(name)) names.push_back(name);
  return names;
}

// Column names of a constraint, through the tree's own positions.
std::vector<std::string> ColumnNames(const TMetaConstraint& key) {
  // The result is in key order, so a key on (A, B) loaded as (B, A) fails the comparison. An index
  // on an expression has no fields and gives an empty vector.
  std::vector<std::string> names;
  for (int i = 0; i < key.FieldCount(); ++i) names.push_back(key.Field(i)->Name);
  return names;
}

// Looks a node up by exact name and returns a reference into the tree, valid only as long as the
// tree is. A missing name throws with the list and owner in the message, and a node of another
// type makes the reference dynamic_cast throw std::bad_cast, so neither case goes on with a null
// pointer. T may be a base class: TMetaConstraint serves for primary keys, unique keys and indices
// alike.
template <typename T>
const T& Named(const TMetaNode& owner, int list, const std::string& name) {
  for (int i = 0; i < owner.ChildCount(list); ++i)
    if (owner.Child(list, i)->Name == name) return dynamic_cast<const T&>(*owner.Child(list, i));
  throw Exception("no node " + name + " in list " + std::to_string(list) + " of " + owner.Name);
}

// One fixture database for the whole suite (building it runs isql several
// times); the tests only read it.
class MetaLoadFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // When the client does not load at this level, fixture_ stays null and no test of the suite
    // may touch it.
    if (!testing::ClientLoadsAtThisLevel()) return;
    fixture_ = std::make_unique<test::TestDatabase>(test::BuildFixtureDatabase());
  }
  // Destroys the database when the suite ends; as a static, the pointer would otherwise hold it
  // until the program exits.
  static void TearDownTestSuite() { fixture_.reset(); }

  void SetUp() override {
    // Has to stand before the next line, which dereferences fixture_; that pointer is null when
    // the suite setup returned early.
    QUZ_NEEDS_ATTACHMENT();
    UseEmbedded(db_, fixture_->Path());
    db_.SetConnected(true);
  }

  // The options go in before the tree is requested, since they decide what the load reads. Passing
  // true forces a fresh load; with false a tree already cached for this connection would come
  // back, built under the earlier options. The component owns the tree, so use the reference only
  // until the next Load.
  const TMetaDataBase& Load(const TMetaDataOptions& options = {}) {
    db_.MetaDataOptions() = options;
    return *db_.MetadataTree(true);
  }

  // Shared by all tests of the suite, while db_ below belongs to one test: GoogleTest builds a new
  // fixture object for each, so options set in one test do not reach the next.
  static std::unique_ptr<test::TestDatabase> fixture_;
  TXoQuzDataBase db_;
};
std::unique_ptr<test::TestDatabase> MetaLoadFixture::fixture_;

TEST_F(MetaLoadFixture, RootListsHoldTheFixtureObjects) {
  const TMetaDataBase& root = Load();
  // A tree loaded through the component is named after the database path. One filled directly by
  // FillFromRows keeps an empty name, as the user object scope test checks.
  EXPECT_EQ(root.Name, fixture_->Path());
  // This list and the five after it are compared unsorted, so the loader's order must equal the
  // order of the fixture's constants.
  EXPECT_EQ(Names(root, OIDTable), test::fixture::kTables);
  EXPECT_EQ(Names(root, OIDView), test::fixture::kViews);
  EXPECT_EQ(Names(root, OIDProcedure), test::fixture::kProcedures);
  EXPECT_EQ(Names(root, OIDGenerator), test::fixture::kGenerators);
  EXPECT_EQ(Names(root, OIDException), test::fixture::kExceptions);
  EXPECT_EQ(Names(root, OIDUDF), test::fixture::kFunctions);
  // Unordered queries: compared as sets. The engine's own administrator role
  // is listed like any other.
  EXPECT_EQ(Sorted(Names(root, OIDRole)),
            (std::vector<std::string>{"RDB$ADMIN", "R_CLERK", "R_MANAGER"}));
  // Without the UserNames filter the engine's own domains in the list would make this comparison
  // fail.
  EXPECT_EQ(Sorted(UserNames(root, OIDDomain)), test::fixture::kDomains);
  for (int i = 0; i < root.ChildCount(OIDRole); ++i) {
    const auto& role = dynamic_cast<const TMetaRole&>(*root.Child(OIDRole, i));
    // Seven characters take in the blank after the six letters of the name. A trimmed "SYSDBA"
    // would yield only six and fail.
    EXPECT_EQ(role.OwnerName.substr(0, 7), "SYSDBA ") << "kept as stored, padded";
  }
}

// One expected row, used for domains and for table columns alike. The strings must not be null:
// CheckField dereferences domain, and an absent value is written as "".
struct FieldExpect {
  const char* name;
  TMetaFieldType type;
  // Length in bytes, not characters. D_CODE has 9 bytes at 3 per character, which is room for
  // three characters such as 'DEU'; C_CHAR_UTF8 has 20 at 4, which is five.
  int16_t length;
  // Digits after the decimal point as a positive number: 2 for C_NUMERIC_4_2. Firebird's system
  // tables store the scale negated, so the loader has to turn the sign.
  uint16_t scale;
  // Zero for types without a declared precision, plain integers included. C_DECIMAL_5 is loaded as
  // an integer and still keeps its 5.
  int16_t precision;
  const char* charset;
  int16_t bytes_per_char;
  // The meaning depends on the type: for exact numerics 1 is NUMERIC and 2 is DECIMAL, for blobs 1
  // is text and 0 is binary.
  int16_t sub_type;
  // Nonzero only in the blob rows of the tables below.
  int16_t segment;
  const char* default_value;
  bool not_null;
  const char* domain;  // "" for none
};

// Compares every expected attribute and goes on after a mismatch, so one run shows all the
// differences of a field. The trace puts the field's name into each failure message, which is
// needed because the callers run this in loops.
void CheckField(const TMetaDataBase& root, const TMetaTableField& f, const FieldExpect& e) {
  SCOPED_TRACE(e.name);
  EXPECT_EQ(f.FieldType, e.type);
  EXPECT_EQ(f.Length, e.length);
  EXPECT_EQ(f.Scale, e.scale);
  EXPECT_EQ(f.Precision, e.precision);
  EXPECT_EQ(f.CharSet, e.charset);
  EXPECT_EQ(f.BytesPerCharacter, e.bytes_per_char);
  EXPECT_EQ(f.SubType, e.sub_type);
  EXPECT_EQ(f.SegmentLength, e.segment);
  EXPECT_EQ(f.DefaultValue, e.default_value);
  EXPECT_EQ(f.NotNull, e.not_null);
  if (*e.domain == '\0') {
    // -1 is the tree's mark for a field that is linked to no domain.
    EXPECT_EQ(f.DomainIndex, -1);
  } else {
    // An ASSERT, because the next line uses the index to fetch the domain. It returns from this
    // helper only, so the caller's loop carries on with the next field.
    ASSERT_GE(f.DomainIndex, 0);
    EXPECT_EQ(root.Domain(f.DomainIndex)->Name, e.domain);
  }
}

TEST_F(MetaLoadFixture, DomainsCarryTypeDefaultAndCharacterSet) {
  const TMetaDataBase& root = Load();
  // Defaults are expected as source text without the DEFAULT keyword: 'it''s new' keeps its quotes
  // and its doubled apostrophe, and numbers such as 1.5 are strings too. The last column is empty
  // throughout, because a domain is not itself based on a domain.
  const FieldExpect domains[] = {
      {"D_ID", mftInteger, 4, 0, 0, "", 1, 0, 0, "", true, ""},
      {"D_NAME", mftVarchar, 40, 0, 0, "WIN1252", 1, 0, 0, "'unnamed'", false, ""},
      {"D_TITLE", mftVarchar, 240, 0, 0, "UTF8", 4, 0, 0, "'it''s new'", true, ""},
      {"D_CODE", mftChar, 9, 0, 0, "UNICODE_FSS", 3, 0, 0, "", true, ""},
      {"D_LATIN", mftChar, 8, 0, 0, "ISO8859_1", 1, 0, 0, "", false, ""},
      {"D_AMOUNT", mftNumeric, 8, 2, 15, "", 1, 1, 0, "0", true, ""},
      {"D_FLAG", mftSmallint, 2, 0, 0, "", 1, 0, 0, "0", false, ""},
      {"D_STAMP", mftTimestamp, 8, 0, 0, "", 1, 0, 0, "CURRENT_TIMESTAMP", false, ""},
      {"D_DAY", mftDate, 4, 0, 0, "", 1, 0, 0, "'TODAY'", false, ""},
      {"D_RATIO", mftDoublePrecision, 8, 0, 0, "", 1, 0, 0, "1.5", false, ""},
      {"D_MEMO", mftBlob, 8, 0, 0, "WIN1252", 1, 1, 512, "", false, ""},
      {"D_IMAGE", mftBlob, 8, 0, 0, "", 1, 0, 4096, "", false, ""},
      {"D_BIG", mftInt64, 8, 0, 0, "", 1, 0, 0, "-1", false, ""},
  };
  // Looked up by name, so the order of the rows above does not matter here. The same CheckField
  // serves because a TMetaDomain can be passed as a TMetaTableField.
  for (const FieldExpect& e : domains)
    CheckField(root, Named<TMetaDomain>(root, OIDDomain, e.name), e);
}

TEST_F(MetaLoadFixture, ColumnsOfEveryTypeInDeclarationOrder) {
  const TMetaDataBase& root = Load();
  const TMetaTable& table = *root.FindTable("ALL_TYPES");
  // The order of these rows matters, as row i is compared with field i. The NUMERIC rows show
  // storage growing with precision: 4 digits take 2 bytes, 9 take 4 and 18 take 8. C_DECIMAL_5 has
  // no scale and so comes out as mftInteger, with precision 5 and sub type 2 kept. A UTF8 blob has
  // 1 byte per character, where a UTF8 CHAR has 4.
  const FieldExpect columns[] = {
      {"ID", mftInteger, 4, 0, 0, "", 1, 0, 0, "", true, "D_ID"},
      {"C_SMALLINT", mftSmallint, 2, 0, 0, "", 1, 0, 0, "", false, ""},
      {"C_INTEGER", mftInteger, 4, 0, 0, "", 1, 0, 0, "", false, ""},
      {"C_BIGINT", mftInt64, 8, 0, 0, "", 1, 0, 0, "", false, ""},
      {"C_FLOAT", mftFloat, 4, 0, 0, "", 1, 0, 0, "", false, ""},
      {"C_DOUBLE", mftDoublePrecision, 8, 0, 0, "", 1, 0, 0, "", false, ""},
      {"C_NUMERIC_4_2", mftNumeric, 2, 2, 4, "", 1, 1, 0, "", false, ""},
      {"C_NUMERIC_9_3", mftNumeric, 4, 3, 9, "", 1, 1, 0, "", false, ""},
      {"C_NUMERIC_18_4", mftNumeric, 8, 4, 18, "", 1, 1, 0, "", false, ""},
      {"C_NUMERIC_18_18", mftNumeric, 8, 18, 18, "", 1, 1, 0, "", false, ""},
      {"C_DECIMAL_5", mftInteger, 4, 0, 5, "", 1, 2, 0, "", false, ""},
      {"C_DECIMAL_10_5", mftNumeric, 8, 5, 10, "", 1, 2, 0, "", false, ""},
      {"C_DATE", mftDate, 4, 0, 0, "", 1, 0, 0, "", false, ""},
      {"C_TIME", mftTime, 4, 0, 0, "", 1, 0, 0, "", false, ""},
      {"C_TIMESTAMP", mftTimestamp, 8, 0, 0, "", 1, 0, 0, "", false, ""},
      {"C_CHAR", mftChar, 10, 0, 0, "NONE", 1, 0, 0, "", false, ""},
      {"C_VARCHAR", mftVarchar, 50, 0, 0, "NONE", 1, 0, 0, "", false, ""},
      {"C_CHAR_UTF8", mftChar, 20, 0, 0, "UTF8", 4, 0, 0, "", false, ""},
      {"C_VARCHAR_FSS", mftVarchar, 60, 0, 0, "UNICODE_FSS", 3, 0, 0, "", false, ""},
      {"C_VARCHAR_WIN1252", mftVarchar, 30, 0, 0, "WIN1252", 1, 0, 0, "", false, ""},
      {"C_OCTETS", mftChar, 4, 0, 0, "OCTETS", 1, 0, 0, "", false, ""},
      {"C_BLOB_TEXT", mftBlob, 8, 0, 0, "NONE", 1, 1, 80, "", false, ""},
      {"C_BLOB_TEXT_UTF8", mftBlob, 8, 0, 0, "UTF8", 1, 1, 80, "", false, ""},
      {"C_BLOB_BINARY", mftBlob, 8, 0, 0, "", 1, 0, 80, "", false, ""},
      {"C_BLOB_SEGMENT", mftBlob, 8, 0, 0, "", 1, 0, 100, "", false, ""},
      {"C_DOMAIN_NAME", mftVarchar, 40, 0, 0, "WIN1252", 1, 0, 0, "", false, "D_NAME"},
      {"C_DOMAIN_MEMO", mftBlob, 8, 0, 0, "WIN1252", 1, 1, 512, "", false, "D_MEMO"},
      {"C_DOMAIN_IMAGE", mftBlob, 8, 0, 0, "", 1, 0, 4096, "", false, "D_IMAGE"},
      {"C_DOMAIN_LATIN", mftChar, 8, 0, 0, "ISO8859_1", 1, 0, 0, "", false, "D_LATIN"},
      {"C_DOMAIN_RATIO", mftDoublePrecision, 8, 0, 0, "", 1, 0, 0, "", false, "D_RATIO"},
      {"C_DOMAIN_BIG", mftInt64, 8, 0, 0, "", 1, 0, 0, "", false, "D_BIG"},
      {"C_DEFAULT_INT", mftInteger, 4, 0, 0, "", 1, 0, 0, "42", true, ""},
      {"C_DEFAULT_TEXT", mftVarchar, 10, 0, 0, "NONE", 1, 0, 0, "'it''s'", false, ""},
      {"C_DEFAULT_NULL", mftVarchar, 10, 0, 0, "NONE", 1, 0, 0, "NULL", false, ""},
      {"C_DEFAULT_USER", mftVarchar, 31, 0, 0, "NONE", 1, 0, 0, "USER", false, ""},
  };
  // Declaration order, computed columns last.
  ASSERT_EQ(table.FieldCount(), static_cast<int>(std::size(columns)) + 2);
  // The 35 rows are fields 0 to 34, and the two computed columns counted by the + 2 above are 35
  // and 36. That check is an ASSERT so that this loop cannot index past a shorter list.
  for (int i = 0; i < static_cast<int>(std::size(columns)); ++i) {
    EXPECT_EQ(table.Field(i)->Name, columns[i].name);
    // A column on a domain does not take over the domain's default: C_DOMAIN_RATIO expects an
    // empty one although D_RATIO has 1.5. Type, length and character set do come through from the
    // domain.
    CheckField(root, *table.Field(i), columns[i]);
  }
  EXPECT_EQ(table.Field(table.FieldCount() - 1)->Name, "C_COMPUTED_TEXT");
  // A column on a user domain points at it; one with a generated domain of
  // the engine (computed, declared inline) at none.
  const TMetaTable& customer = *root.FindTable("CUSTOMER");
  EXPECT_EQ(customer.Field(customer.FieldPosition("COUNTRY"))->Domain()->Name, "D_CODE");
  // This default is the column's own, since D_CODE declares none.
  EXPECT_EQ(customer.Field(customer.FieldPosition("COUNTRY"))->DefaultValue, "'DEU'");
  EXPECT_EQ(customer.Field(customer.FieldPosition("FULL_NAME"))->Domain(), nullptr);
}

TEST_F(MetaLoadFixture, KeysIndicesAndChecksOfEveryTable) {
  const TMetaDataBase& root = Load();
  // Primary keys, unique keys and indices share this row type because all three can be read as
  // TMetaConstraint. The list value picks where to look, so a key filed under the wrong list is
  // not found.
  struct Key {
    const char* table;
    int list;
    const char* name;
    std::vector<std::string> columns;
  };
  // Columns are given in key order. UQ_CUSTOMER_NAME, for instance, must come back as LAST_NAME
  // and then FIRST_NAME, and the reverse would fail.
  const Key keys[] = {
      {"COUNTRY", OIDPrimary, "PK_COUNTRY", {"CODE"}},
      {"COUNTRY", OIDUnique, "UQ_COUNTRY_NAME", {"NAME"}},
      {"CUSTOMER", OIDPrimary, "PK_CUSTOMER", {"ID"}},
      {"CUSTOMER", OIDUnique, "UQ_CUSTOMER_NAME", {"LAST_NAME", "FIRST_NAME"}},
      {"CUSTOMER", OIDUnique, "UQ_CUSTOMER_EMAIL", {"EMAIL"}},
      {"ORDERS", OIDPrimary, "PK_ORDERS", {"CUSTOMER_ID", "ORDER_NO"}},
      {"ORDER_LINE", OIDPrimary, "PK_ORDER_LINE", {"CUSTOMER_ID", "ORDER_NO", "LINE_NO"}},
      {"ORDER_LINE", OIDIndex, "UX_ORDER_LINE_PRODUCT", {"PRODUCT", "CUSTOMER_ID", "ORDER_NO"}},
      {"ORDER_LINE", OIDIndex, "IX_ORDER_LINE_QTY_PRICE", {"QTY", "PRICE"}},
      {"ALL_TYPES", OIDIndex, "IX_ALL_TYPES_INACTIVE", {"C_VARCHAR", "C_INTEGER"}},
      {"CUSTOMER", OIDIndex, "IX_CUSTOMER_FIRST_NAME", {"FIRST_NAME"}},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    const TMetaTable& table = *root.FindTable(k.table);
    EXPECT_EQ(ColumnNames(Named<TMetaConstraint>(table, k.list, k.name)), k.columns);
  }
  // Every table has exactly one primary key; indices backing constraints
  // are not listed as indices.
  for (int i = 0; i < root.TableCount(); ++i) EXPECT_EQ(root.Table(i)->PrimaryCount(), 1);
  // The count catches a surplus key, which the lookups by name above would not notice.
  EXPECT_EQ(root.FindTable("CUSTOMER")->UniqueCount(), 2);
  EXPECT_EQ(Names(*root.FindTable("ORDERS"), OIDIndex),
            (std::vector<std::string>{"IX_ORDERS_ORDERED_AT"}));

  // The three flags are independent of each other. IX_ORDERS_ORDERED_AT is a descending index, and
  // IX_ALL_TYPES_INACTIVE shows that a deactivated index is still listed and marked, not dropped.
  struct IndexExpect {
    const char* table;
    const char* name;
    bool unique, active, ascending;
  } indices[] = {
      {"CUSTOMER", "IX_CUSTOMER_FIRST_NAME", false, true, true},
      {"ORDERS", "IX_ORDERS_ORDERED_AT", false, true, false},
      {"EMPLOYEE", "UX_EMPLOYEE_CODE", true, true, true},
      {"ORDER_LINE", "UX_ORDER_LINE_PRODUCT", true, true, false},
      {"ALL_TYPES", "IX_ALL_TYPES_INACTIVE", false, false, true},
  };
  for (const IndexExpect& e : indices) {
    SCOPED_TRACE(e.name);
    const auto& index = Named<TMetaIndex>(*root.FindTable(e.table), OIDIndex, e.name);
    EXPECT_EQ(index.Unique, e.unique);
    EXPECT_EQ(index.Active, e.active);
    EXPECT_EQ(index.Ascending, e.ascending);
  }

  const TMetaTable& line = *root.FindTable("ORDER_LINE");
  // The text is kept whole, with the CHECK keyword and the parentheses, so it is compared as a
  // complete clause.
  EXPECT_EQ(Named<TMetaCheck>(line, OIDCheck, "CHK_LINE_PRICE").Constraint,
            "CHECK (PRICE >= 0 AND PRICE < 1000000)");
  EXPECT_EQ(Named<TMetaCheck>(line, OIDCheck, "CHK_LINE_QTY").Constraint, "CHECK (QTY > 0)");
  const TMetaTable& employee = *root.FindTable("EMPLOYEE");
  // The check is fetched by position, which spares the test from knowing its name. The ASSERT
  // makes sure that child 0 exists and is the only one.
  ASSERT_EQ(employee.ChildCount(OIDCheck), 1);
  EXPECT_EQ(dynamic_cast<const TMetaCheck&>(*employee.Child(OIDCheck, 0)).Constraint,
            "CHECK (SALARY >= 0)");
}

TEST_F(MetaLoadFixture, ForeignKeysPointAtTheirTablesAndColumns) {
  const TMetaDataBase& root = Load();
  // One foreign key with both of its ends. FK_EMPLOYEE_MANAGER refers to its own table, and
  // FK_LINE_ORDER has two columns on each side, so the loader must cope with self references and
  // with composite keys.
  struct ForeignExpect {
    const char* table;
    const char* name;
    std::vector<std::string> columns;
    const char* for_table;
    // Paired with columns by position. These need not be the primary key of the other table:
    // FK_ORDERS_SHIP_COUNTRY refers to COUNTRY.NAME, the column of UQ_COUNTRY_NAME, while the
    // primary key is CODE.
    std::vector<std::string> for_columns;
    TReferentialAction update_rule, delete_rule;
  } keys[] = {
      {"EMPLOYEE", "FK_EMPLOYEE_MANAGER", {"MANAGER_ID"}, "EMPLOYEE", {"ID"}, frCascade, frSetNull},
      // NO ACTION, as Firebird stores the default, refuses like RESTRICT.
      {"CUSTOMER", "FK_CUSTOMER_COUNTRY", {"COUNTRY"}, "COUNTRY", {"CODE"}, frCascade, frRestrict},
      {"ORDERS", "FK_ORDERS_CUSTOMER", {"CUSTOMER_ID"}, "CUSTOMER", {"ID"}, frCascade, frCascade},
      {"ORDERS", "FK_ORDERS_STATUS", {"STATUS"}, "ORDER_STATUS", {"ID"}, frRestrict, frSetDefault},
      {"ORDERS", "FK_ORDERS_SALESMAN", {"SALESMAN_ID"}, "EMPLOYEE", {"ID"}, frSetNull, frSetNull},
      {"ORDERS",
       "FK_ORDERS_SHIP_COUNTRY",
       {"SHIP_COUNTRY_NAME"},
       "COUNTRY",
       {"NAME"},
       frSetDefault,
       frSetNull},
      {"ORDER_LINE",
       "FK_LINE_ORDER",
       {"CUSTOMER_ID", "ORDER_NO"},
       "ORDERS",
       {"CUSTOMER_ID", "ORDER_NO"},
       frCascade,
       frCascade},
  };
  for (const ForeignExpect& e : keys) {
    SCOPED_TRACE(e.name);
    const auto& key = Named<TMetaForeign>(*root.FindTable(e.table), OIDForeign, e.name);
    EXPECT_EQ(ColumnNames(key), e.columns);
    EXPECT_EQ(key.ForTable()->Name, e.for_table);
    std::vector<std::string> referenced;
    // ForField gives the columns on the referenced side, whereas ColumnNames above reads the key's
    // own side. Mixing up the two tables would show here, for example as CUSTOMER_ID in place of
    // ID for FK_ORDERS_CUSTOMER.
    for (int i = 0; i < key.ForFieldCount(); ++i) referenced.push_back(key.ForField(i)->Name);
    EXPECT_EQ(referenced, e.for_columns);
    EXPECT_EQ(key.UpdateRule, e.update_rule);
    EXPECT_EQ(key.DeleteRule, e.delete_rule);
  }
  // Matches the four ORDERS rows above; a foreign key loaded twice would pass the lookups by name
  // and fail here.
  EXPECT_EQ(root.FindTable("ORDERS")->ForeignCount(), 4);
}

TEST_F(MetaLoadFixture, TriggersOfTablesAndViews) {
  const TMetaDataBase& root = Load();
  using E = TTriggerEvents;
  // One trigger as expected. The events are a set, so a trigger for several events carries all of
  // them in one node: ORDER_LINE_AIUD has insert, update and delete.
  struct TriggerExpect {
    const char* owner;
    const char* name;
    TTriggerTime time;
    E events;
    int16_t position;
    bool active;
    // Only a fragment of the body, so the layout of the source text is not pinned down by the
    // test.
    const char* source_part;
  } triggers[] = {
      {"CUSTOMER", "CUSTOMER_BI", trBefore, E{trInsert}, 0, true, "GEN_ID(GEN_CUSTOMER_ID, 1)"},
      {"CUSTOMER", "CUSTOMER_AU", trAfter, E{trUpdate}, 5, true, "NEW.LAST_NAME <> OLD.LAST_NAME"},
      {"ORDERS", "ORDERS_BIU", trBefore, E{trInsert, trUpdate}, 1, true, "E_ORDER_LOCKED"},
      {"ORDERS", "ORDERS_AD", trAfter, E{trDelete}, 10, true, "KEY_TEXT"},
      {"ORDER_LINE", "ORDER_LINE_AIUD", trAfter, E{trInsert, trUpdate, trDelete}, 3, true,
       "INSERTING"},
      {"EMPLOYEE", "EMPLOYEE_BD", trBefore, E{trDelete}, 2, false, "EXCEPTION E_ORDER_LOCKED"},
      {"V_COUNTRY", "V_COUNTRY_BI", trBefore, E{trInsert}, 0, true, "UPPER(NEW.CODE)"},
      {"V_COUNTRY", "V_COUNTRY_BU", trBefore, E{trUpdate}, 1, true, "UPDATE COUNTRY"},
  };
  for (const TriggerExpect& e : triggers) {
    SCOPED_TRACE(e.name);
    // Triggers of views hang in a different list from those of tables, so the owner's kind has to
    // be known first. The views are searched by name, and only when none matches is the owner
    // taken to be a table.
    const TMetaNode* owner = nullptr;
    int list = OIDTableTrigger;
    // The comma in the statement below puts both assignments under the if, so the owner and the
    // list always change together.
    for (int i = 0; i < root.ViewCount(); ++i)
      if (root.View(i)->Name == e.owner) owner = root.View(i), list = OIDViewTrigers;
    if (owner == nullptr) owner = root.FindTable(e.owner);
    const auto& trigger = Named<TMetaTrigger>(*owner, list, e.name);
    EXPECT_EQ(trigger.Prefix, e.time);
    EXPECT_EQ(trigger.Suffix, e.events);
    EXPECT_EQ(trigger.Position, e.position);
    // EMPLOYEE_BD is the inactive one; it must still be in the tree, only marked.
    EXPECT_EQ(trigger.Active, e.active);
    EXPECT_NE(trigger.Source.find(e.source_part), std::string::npos) << trigger.Source;
  }
  // Without system objects, the triggers behind check constraints are left
  // out.
  EXPECT_EQ(Names(*root.FindTable("CUSTOMER"), OIDTableTrigger),
            (std::vector<std::string>{"CUSTOMER_AU", "CUSTOMER_BI"}));
}

TEST_F(MetaLoadFixture, ViewsProceduresAndFunctionsWithTheirFields) {
  const TMetaDataBase& root = Load();
  const auto& view = Named<TMetaView>(root, OIDView, "V_CUSTOMER_ORDERS");
  EXPECT_EQ(Names(view, OIDViewFields),
            (std::vector<std::string>{"CUSTOMER_ID", "FULL_NAME", "ORDER_NO", "AMOUNT"}));
  // "SELECT C.ID," is exactly 12 characters long, so a single leading blank or line break left in
  // the source would shift the text and fail.
  EXPECT_EQ(view.Source.substr(0, 12), "SELECT C.ID,") << "trimmed: " << view.Source;
  // Field 3 is AMOUNT, the last of the four names just checked.
  EXPECT_EQ(view.Field(3)->FieldType, mftNumeric);

  const TMetaProcedure& add = *root.FindProcedure("ADD_ORDER");
  EXPECT_EQ(Names(add, OIDProcFieldIn),
            (std::vector<std::string>{"CUSTOMER_ID", "AMOUNT", "NOTE"}));
  EXPECT_EQ(Names(add, OIDProcFieldOut), (std::vector<std::string>{"ORDER_NO"}));
  EXPECT_EQ(add.InputField(1)->Precision, 15);
  EXPECT_EQ(add.InputField(1)->Scale, 2);
  EXPECT_EQ(add.InputField(2)->CharSet, "UTF8");
  // In bytes: 400 at 4 bytes per UTF8 character leaves room for 100 characters.
  EXPECT_EQ(add.InputField(2)->Length, 400);
  EXPECT_NE(add.Source.find("NEXT VALUE FOR SEQ_ORDER_NO"), std::string::npos);
  const TMetaProcedure& clear = *root.FindProcedure("CLEAR_AUDIT");
  // Counts cannot be negative, so a sum of zero means that both lists are empty.
  EXPECT_EQ(clear.InputFieldCount() + clear.OutputFieldCount(), 0);
  const TMetaProcedure& counts = *root.FindProcedure("COUNTS");
  EXPECT_EQ(Names(counts, OIDProcFieldOut),
            (std::vector<std::string>{"CUSTOMERS", "ORDERS_TOTAL", "NEXT_CUSTOMER"}));
  EXPECT_EQ(root.FindProcedure("LOG_EVENT")->InputField(4)->FieldType, mftBlob);

  // Declared external functions (Firebird marks them with system flag 0).
  struct ArgExpect {
    TMetaFieldType type;
    int16_t mechanism;
  };
  // The args include the result, so UDF_SUBSTR with three parameters has four entries, and
  // FieldCount must agree with that.
  struct FunctionExpect {
    const char* name;
    const char* entry;
    std::vector<ArgExpect> args;  // position 0 is the result
  } functions[] = {
      {"UDF_LOWER", "IB_UDF_lower", {{mftCstring, -1}, {mftCstring, 1}}},
      {"UDF_ABS", "IB_UDF_abs", {{mftDoublePrecision, 0}, {mftDoublePrecision, 1}}},
      {"UDF_SUBSTR",
       "IB_UDF_substr",
       {{mftCstring, -1}, {mftCstring, 1}, {mftSmallint, 1}, {mftSmallint, 1}}},
      {"UDF_BIN_AND", "IB_UDF_bin_and", {{mftInteger, 0}, {mftInteger, 1}, {mftInteger, 1}}},
  };
  for (const FunctionExpect& e : functions) {
    SCOPED_TRACE(e.name);
    const auto& function = Named<TMetaUDF>(root, OIDUDF, e.name);
    EXPECT_EQ(function.Entry, e.entry);
    // Only the first six characters are compared, which lets any ending of the module name pass.
    EXPECT_EQ(function.Module.substr(0, 6), "ib_udf");
    // Position 0 is the result in each of these functions, in line with the first entry of every
    // args list.
    EXPECT_EQ(function.ReturnArgument, 0);
    // The loop below indexes args by the function's field number, so a count mismatch has to end
    // the test here.
    ASSERT_EQ(function.FieldCount(), static_cast<int>(e.args.size()));
    for (int i = 0; i < function.FieldCount(); ++i) {
      // The tree names arguments after their position: the result is "Field 0" and the first
      // parameter "Field 1".
      EXPECT_EQ(function.Field(i)->Name, "Field " + std::to_string(i));
      EXPECT_EQ(function.Field(i)->Position, i);
      EXPECT_EQ(function.Field(i)->FieldType, e.args[i].type) << i;
      EXPECT_EQ(function.Field(i)->Mechanism, e.args[i].mechanism) << i;
    }
  }
}

TEST_F(MetaLoadFixture, ExceptionsAndGeneratorValuesAsTheServerHasThem) {
  const TMetaDataBase& root = Load();
  EXPECT_EQ(Named<TMetaException>(root, OIDException, "E_ORDER_LOCKED").Message,
            "The customer's order is locked");
  EXPECT_EQ(Named<TMetaException>(root, OIDException, "E_NOT_FOUND").Message, "Not found");
  // The numbers are assigned by the server, so they are read back through isql instead of being
  // written here as constants. The query wraps each value in < and >, and the comparison is with
  // the bare number.
  for (int i = 0; i < root.ChildCount(OIDException); ++i) {
    const auto& e = dynamic_cast<const TMetaException&>(*root.Child(OIDException, i));
    EXPECT_EQ(std::to_string(e.Number), QueryValue(*fixture_,
                                                   "SELECT '<' || RDB$EXCEPTION_NUMBER || '>' FROM "
                                                   "RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = '" +
                                                       e.Name + "'"));
  }
  // The rows of the fixture moved some generators; isql tells where they are.
  // "gen lower" needs quotes: the load fails altogether without them.
  for (int i = 0; i < root.ChildCount(OIDGenerator); ++i) {
    // GEN_ID with an increment of 0 returns the current value without moving the generator, so
    // asking does not disturb the value being compared or the database shared by the suite.
    const auto& g = dynamic_cast<const TMetaGenerator&>(*root.Child(OIDGenerator, i));
    EXPECT_EQ(std::to_string(g.Value), QueryValue(*fixture_, "SELECT '<' || GEN_ID(\"" + g.Name +
                                                                 "\", 0) || '>' FROM RDB$DATABASE"))
        << g.Name;
  }
  // Fixed values in addition to the comparison above, so that a mistake common to the loader and
  // the query would still show. The second one, 5000000000, is larger than a signed 32-bit number
  // can hold (2147483647).
  EXPECT_EQ(Named<TMetaGenerator>(root, OIDGenerator, "gen lower").Value, 7);
  EXPECT_EQ(Named<TMetaGenerator>(root, OIDGenerator, test::fixture::kBigGenerator).Value,
            5000000000LL);
}

TEST_F(MetaLoadFixture, SysInfosAddsSystemTablesDomainsAndCheckTriggers) {
  TMetaDataOptions options;
  // This one option widens the table, domain and table trigger lists. The filtered lists below
  // must stay equal to the fixture's, which shows that system objects are added and nothing
  // declared is lost.
  options.SysInfos = true;
  const TMetaDataBase& root = Load(options);
  const std::vector<std::string> tables = Names(root, OIDTable);
  EXPECT_NE(std::find(tables.begin(), tables.end(), "RDB$RELATIONS"), tables.end());
  EXPECT_EQ(UserNames(root, OIDTable), test::fixture::kTables);
  const std::vector<std::string> domains = Names(root, OIDDomain);
  EXPECT_NE(std::find(domains.begin(), domains.end(), "RDB$RELATION_NAME"), domains.end());
  EXPECT_EQ(Sorted(UserNames(root, OIDDomain)), test::fixture::kDomains);
  // Columns of system tables use RDB$ domains, which are never linked.
  const TMetaTable& relations = *root.FindTable("RDB$RELATIONS");
  // Without this the loop below would pass on a table that was loaded with no columns at all.
  ASSERT_GT(relations.FieldCount(), 0);
  for (int i = 0; i < relations.FieldCount(); ++i) EXPECT_EQ(relations.Field(i)->DomainIndex, -1);
  // The engine's triggers behind CHK_CUSTOMER_ID now show.
  const std::vector<std::string> triggers = Names(*root.FindTable("CUSTOMER"), OIDTableTrigger);
  // Two triggers are listed for CUSTOMER without the option, CUSTOMER_AU and CUSTOMER_BI, so more
  // than two means that others have been added.
  EXPECT_GT(triggers.size(), 2u);
  EXPECT_NE(std::find(triggers.begin(), triggers.end(), "CUSTOMER_BI"), triggers.end());
  // The other queries do not change with the option.
  EXPECT_EQ(Names(root, OIDView), test::fixture::kViews);
  EXPECT_EQ(Names(root, OIDProcedure), test::fixture::kProcedures);
  EXPECT_EQ(Names(root, OIDUDF), test::fixture::kFunctions);
}

// The tool's scope: Firebird's own domains and role are left out, and every
// column still names the domain it names in the whole list.
TEST_F(MetaLoadFixture, UserObjectScopeLeavesOutTheEnginesDomainsAndRoles) {
  const TMetaDataBase& whole = Load();
  ASSERT_GT(whole.DomainCount(), static_cast<int>(test::fixture::kDomains.size()))
      << "the engine lists no domain of its own: nothing to leave out";
  TMetaDataBase user;
  // The same default options that Load uses for the whole tree, so the two trees differ only by
  // the scope.
  user.AssignOptions(TMetaDataOptions{});
  {
    // The source works on the transaction and is declared after it, so it is destroyed first. Both
    // are gone at the end of the block, and the checks that follow run on the filled tree alone.
    TXoQuzTransaction transaction;
    transaction.SetDataBase(&db_);
    TStatementRowSource source(transaction);
    FillFromRows(user, source, TLoadScope{.UserObjectsOnly = true});
    transaction.Commit();
  }
  EXPECT_EQ(user.Name, "") << "the root's name is the caller's";
  EXPECT_EQ(Sorted(Names(user, OIDDomain)), test::fixture::kDomains);
  EXPECT_EQ(Sorted(Names(user, OIDRole)), test::fixture::kRoles);
  EXPECT_EQ(Names(user, OIDTable), Names(whole, OIDTable));
  // Counts the columns really compared by domain name; the check after the loops fails if every
  // column was skipped.
  int linked = 0;
  for (int t = 0; t < user.TableCount(); ++t) {
    const TMetaTable& table = *user.Table(t);
    const TMetaTable& same = *whole.FindTable(table.Name);
    // An ASSERT, since the loop reads field f from both tables.
    ASSERT_EQ(table.FieldCount(), same.FieldCount()) << table.Name;
    for (int f = 0; f < table.FieldCount(); ++f) {
      const TMetaTableField& field = *table.Field(f);
      SCOPED_TRACE(table.Name + "." + field.Name);
      const int whole_index = same.Field(f)->DomainIndex;
      // Compares linked with unlinked: both trees must link the column or neither may. The index
      // values themselves may differ, because leaving out the engine's domains moves the remaining
      // ones forward.
      ASSERT_EQ(field.DomainIndex < 0, whole_index < 0);
      if (field.DomainIndex < 0) continue;
      // Names are compared, not positions. A link still carrying its position from the unfiltered
      // list would lead to a different domain, or past the end of the shorter list.
      EXPECT_EQ(user.Domain(field.DomainIndex)->Name, whole.Domain(whole_index)->Name);
      ++linked;
    }
  }
  EXPECT_GT(linked, 0);
}

TEST_F(MetaLoadFixture, OptionSetsLeavePartsOut) {
  // Each case pairs a change to default options with the checks on the resulting tree. Both are
  // lambdas without captures, which is what lets them convert to plain function pointers.
  struct Case {
    const char* what;
    void (*set)(TMetaDataOptions&);
    void (*check)(const TMetaDataBase&);
  } cases[] = {
      {"tables only", [](TMetaDataOptions& o) { o.Objects = {OIDTable}; },
       [](const TMetaDataBase& r) {
         // Every root list other than tables must be empty, roles included.
         for (int list :
              {OIDDomain, OIDView, OIDProcedure, OIDGenerator, OIDException, OIDUDF, OIDRole})
           EXPECT_EQ(r.ChildCount(list), 0) << list;
         EXPECT_EQ(r.TableCount(), static_cast<int>(test::fixture::kTables.size()));
         // No domains loaded: no column links to one.
         const TMetaTable& t = *r.FindTable("ALL_TYPES");
         for (int i = 0; i < t.FieldCount(); ++i) EXPECT_EQ(t.Field(i)->DomainIndex, -1);
       }},
      {"tables without columns", [](TMetaDataOptions& o) { o.Tables.Exclude(OIDTableField); },
       [](const TMetaDataBase& r) {
         const TMetaTable& t = *r.FindTable("ORDER_LINE");
         // Keys and indices refer to columns by position, so leaving out the columns empties these
         // lists too, although their own options are still on. Checks and triggers hold text and
         // do not depend on columns.
         for (int list : {OIDTableField, OIDPrimary, OIDForeign, OIDUnique, OIDIndex})
           EXPECT_EQ(t.ChildCount(list), 0) << list;
         // CHK_LINE_PRICE and CHK_LINE_QTY; the one trigger below is ORDER_LINE_AIUD.
         EXPECT_EQ(t.ChildCount(OIDCheck), 2);
         EXPECT_EQ(t.ChildCount(OIDTableTrigger), 1);
       }},
      {"tables without foreign keys", [](TMetaDataOptions& o) { o.Tables.Exclude(OIDForeign); },
       [](const TMetaDataBase& r) {
         for (int i = 0; i < r.TableCount(); ++i) EXPECT_EQ(r.Table(i)->ForeignCount(), 0);
         // Leaving out foreign keys must not take the primary key with it.
         EXPECT_EQ(r.FindTable("ORDERS")->PrimaryCount(), 1);
       }},
      {"tables with columns and foreign keys only",
       [](TMetaDataOptions& o) {
         o.Tables = {OIDTableField, OIDForeign};
       },
       [](const TMetaDataBase& r) {
         const TMetaTable& t = *r.FindTable("ORDERS");
         // The foreign keys load in full although primary and unique keys are left out, so
         // resolving the referenced columns cannot depend on those lists being in the tree.
         EXPECT_EQ(t.ForeignCount(), 4);
         for (int list : {OIDPrimary, OIDTableTrigger, OIDUnique, OIDIndex, OIDCheck})
           EXPECT_EQ(t.ChildCount(list), 0) << list;
       }},
      {"views without fields, procedures without inputs, functions without arguments",
       [](TMetaDataOptions& o) {
         // Assigning a set replaces the defaults: only triggers remain for views and only outputs
         // for procedures. The empty set for functions drops their arguments, not the functions.
         o.Views = {OIDViewTrigers};
         o.Procedures = {OIDProcFieldOut};
         o.UDFs = {};
       },
       [](const TMetaDataBase& r) {
         for (int i = 0; i < r.ViewCount(); ++i) EXPECT_EQ(r.View(i)->FieldCount(), 0);
         // View 0 is expected to be V_COUNTRY, which has the triggers V_COUNTRY_BI and
         // V_COUNTRY_BU, so this relies on the order of the views.
         EXPECT_EQ(r.View(0)->ChildCount(OIDViewTrigers), 2);
         EXPECT_EQ(r.FindProcedure("ADD_ORDER")->InputFieldCount(), 0);
         EXPECT_EQ(r.FindProcedure("ADD_ORDER")->OutputFieldCount(), 1);
         for (int i = 0; i < r.ChildCount(OIDUDF); ++i)
           EXPECT_EQ(r.Child(OIDUDF, i)->ChildCount(OIDUDFField), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so that one case's exclusions do not carry over into the next.
    TMetaDataOptions options;
    c.set(options);
    const TMetaDataBase& root = Load(options);
    // The tree keeps the options it was loaded with, so later code can tell a part that was left
    // out from one that is empty.
    EXPECT_EQ(root.Objects, options.Objects);
    EXPECT_EQ(root.Tables, options.Tables);
    c.check(root);
  }
}

// ---- on databases of their own ---------------------------------------------------

class MetaLoadOwnDatabase : public ::testing::Test {
 protected:
  // Only checks that an attachment is possible. There is no database yet, and each test calls Open
  // with its own script.
  void SetUp() override { QUZ_NEEDS_ATTACHMENT(); }

  // A new database holding `script`, attached.
  void Open(const std::string& script, int dialect = 3) {
    // The file is created in the same dialect that the component uses below. The script runs
    // before the component attaches, so its objects are already there for the first load.
    file_ = std::make_unique<test::TestDatabase>(test::DatabaseOptions().WithDialect(dialect));
    if (!script.empty()) file_->Run(script);
    UseEmbedded(db_, file_->Path());
    // Set before connecting, so that the attachment is made in this dialect.
    db_.SetSQLDialect(dialect);
    db_.SetConnected(true);
  }

  // Runs a statement text in a committed transaction of its own.
  void RunCommitted(const std::string& sql) {
    // The transaction is local and committed, so the change is visible to a load that starts
    // afterwards.
    TXoQuzTransaction transaction;
    transaction.SetDataBase(&db_);
    testing::RunInTransaction(transaction, sql);
    transaction.Commit();
  }

  // Declared before db_, and members are destroyed in reverse order, so the component goes away
  // before the database it is attached to.
  std::unique_ptr<test::TestDatabase> file_;
  TXoQuzDataBase db_;
};

TEST_F(MetaLoadOwnDatabase, AnEmptyDatabaseLoadsEmptyListsWithoutError) {
  Open("");
  // Passing false is enough for a first load, as nothing is cached yet on a new connection.
  const TMetaDataBase& root = *db_.MetadataTree(false);
  // Roles are left out of this loop because even a new database has RDB$ADMIN, which is checked
  // separately below.
  for (int list : {OIDDomain, OIDTable, OIDView, OIDProcedure, OIDGenerator, OIDException, OIDUDF})
    EXPECT_EQ(UserNames(root, list).size(), 0u) << list;
  EXPECT_EQ(Names(root, OIDRole), (std::vector<std::string>{"RDB$ADMIN"}));
}

TEST_F(MetaLoadOwnDatabase, GeneratorNamesThatNeedQuotesLoadTheirValues) {
  // Behind the C++ escapes the first name is written "a""b" in SQL, a doubled quote inside a
  // quoted name, and so stands for a"b.
  Open(
      "CREATE GENERATOR \"a\"\"b\"; SET GENERATOR \"a\"\"b\" TO 3;\n"
      "CREATE GENERATOR \"Mixed Case\"; SET GENERATOR \"Mixed Case\" TO -12;\n"
      "CREATE GENERATOR PLAIN; SET GENERATOR PLAIN TO 2000000000;\n"
      "COMMIT;\n");
  const TMetaDataBase& root = *db_.MetadataTree(false);
  // The names come in byte order, not creation order: 'M' (77), 'P' (80), 'a' (97). The name is
  // stored with a single quote character, without the SQL quoting.
  EXPECT_EQ(Names(root, OIDGenerator), (std::vector<std::string>{"Mixed Case", "PLAIN", "a\"b"}));
  EXPECT_EQ(Named<TMetaGenerator>(root, OIDGenerator, "a\"b").Value, 3);
  EXPECT_EQ(Named<TMetaGenerator>(root, OIDGenerator, "Mixed Case").Value, -12);
  EXPECT_EQ(Named<TMetaGenerator>(root, OIDGenerator, "PLAIN").Value, 2000000000);
}

// A generator past 2^31 keeps its whole value in the tree and in the DDL: a
// value cut to 32 bits would rewind the generator when the script is run.
TEST_F(MetaLoadOwnDatabase, GeneratorBeyondThirtyTwoBitsKeepsItsWholeValue) {
  Open(
      "CREATE GENERATOR G_BIG; SET GENERATOR G_BIG TO 5000000000;\n"
      "CREATE GENERATOR G_LOW; SET GENERATOR G_LOW TO -5000000000;\n"
      "COMMIT;\n");
  const TMetaDataBase& root = *db_.MetadataTree(false);
  const auto& big = Named<TMetaGenerator>(root, OIDGenerator, "G_BIG");
  // Cut to 32 bits this would read 705032704, that is 5000000000 - 4294967296. The negative
  // generator covers the same loss on the other side of zero.
  EXPECT_EQ(big.Value, 5000000000LL);
  EXPECT_EQ(Named<TMetaGenerator>(root, OIDGenerator, "G_LOW").Value, -5000000000LL);
  TMetaMemoryStream ddl;
  big.WriteOwnDDL(ddl);
  // The two statements are separated by a carriage return alone, and nothing follows the last
  // semicolon. The name needs no quotes here.
  EXPECT_EQ(ddl.Bytes(), "CREATE GENERATOR G_BIG;\rSET GENERATOR G_BIG TO 5000000000;");
}

// What the DDL needs beyond types and names: an index's expression, array
// bounds, computed expressions, domain checks and a text blob's character
// set, read as the server stores them.
TEST_F(MetaLoadOwnDatabase, ExpressionsBoundsChecksAndBlobCharacterSetsAreRead) {
  Open(
      "CREATE DOMAIN D_POS AS INTEGER CHECK (VALUE > 0);\n"
      "CREATE TABLE T (A INTEGER, N VARCHAR(10), C COMPUTED BY (A * 2),\n"
      "  L VARCHAR(15) [5], M INTEGER [0:3, 2], P D_POS,\n"
      "  TB BLOB SUB_TYPE TEXT CHARACTER SET UTF8);\n"
      "CREATE INDEX IX_UPPER ON T COMPUTED BY (UPPER(N));\n"
      "CREATE INDEX IX_A ON T (A);\n"
      "COMMIT;\n");
  const TMetaDataBase& root = *db_.MetadataTree(false);
  const TMetaTable& table = *root.FindTable("T");
  // The check keeps its CHECK keyword, in the same form as the check constraints of tables.
  EXPECT_EQ(Named<TMetaDomain>(root, OIDDomain, "D_POS").Check, "CHECK (VALUE > 0)");
  // Fields are numbered as declared: A 0, N 1, C 2, L 3, M 4, P 5, TB 6. An ordinary column has an
  // empty computed source, which tells the two kinds apart.
  EXPECT_EQ(table.Field(2)->ComputedSource, "(A * 2)");
  EXPECT_EQ(table.Field(0)->ComputedSource, "");
  // A dimension holds its lower and upper bound, and a single number in the declaration means that
  // counting starts at 1: [5] becomes {1, 5}, and [0:3, 2] becomes {0, 3} and {1, 2}. A column
  // that is no array has no dimensions.
  EXPECT_EQ(table.Field(3)->Dimensions, (std::vector<TMetaDimension>{{1, 5}}));
  EXPECT_EQ(table.Field(4)->Dimensions, (std::vector<TMetaDimension>{{0, 3}, {1, 2}}));
  EXPECT_TRUE(table.Field(0)->Dimensions.empty());
  EXPECT_EQ(table.Field(6)->CharSet, "UTF8");
  EXPECT_EQ(table.Field(6)->BytesPerCharacter, 1);
  // The expression comes with its outer parentheses. Such an index has an expression and no
  // fields, while IX_A has a field and an empty expression.
  EXPECT_EQ(Named<TMetaIndex>(table, OIDIndex, "IX_UPPER").Expression, "(UPPER(N))");
  EXPECT_EQ(Named<TMetaIndex>(table, OIDIndex, "IX_UPPER").FieldCount(), 0);
  EXPECT_EQ(Named<TMetaIndex>(table, OIDIndex, "IX_A").Expression, "");
}

TEST(MetaLoadText, GeneratorValueQueryQuotesNamesInDialect3Only) {
  // Needs no database, as only the query text is built. In dialect 3 the name is quoted and inner
  // quotes are doubled: a"b" becomes "a""b""", whose last three quotes are one doubled and one
  // closing. In dialect 1 the name goes in bare.
  struct Case {
    const char* name;
    int dialect;
    const char* sql;
  } cases[] = {
      {"GEN_A", 3, "select gen_id(\"GEN_A\", 0) from rdb$database"},
      {"gen lower", 3, "select gen_id(\"gen lower\", 0) from rdb$database"},
      {"a\"b\"", 3, "select gen_id(\"a\"\"b\"\"\", 0) from rdb$database"},
      {"GEN_A", 1, "select gen_id(GEN_A, 0) from rdb$database"},
  };
  for (const Case& c : cases) EXPECT_EQ(GeneratorValueSQL(c.name, c.dialect), c.sql) << c.name;
}

TEST_F(MetaLoadOwnDatabase, GeneratorOfDialect1TakesTheNameAsItStands) {
  // G1 is a plain upper-case name, so it can be found without quotes. The dialect 1 test further
  // down shows what happens to a name that cannot.
  Open("CREATE GENERATOR G1; SET GENERATOR G1 TO 9; COMMIT;\n", 1);
  const TMetaDataBase& root = *db_.MetadataTree(false);
  EXPECT_EQ(Named<TMetaGenerator>(root, OIDGenerator, "G1").Value, 9);
}

TEST_F(MetaLoadOwnDatabase, InterleavedKeyColumnsJoinTheirOwnConstraint) {
  // The key query orders by column position only: the rows of the two
  // constraints arrive interleaved.
  Open(
      "CREATE TABLE T (A INTEGER NOT NULL, B INTEGER NOT NULL, C INTEGER NOT NULL,\n"
      "  D INTEGER NOT NULL, CONSTRAINT UQ_AB UNIQUE (A, B), CONSTRAINT UQ_DC UNIQUE (D, C));\n"
      "COMMIT;\n");
  // By column position the rows are A and D first, then B and C. A loader that adds each row to
  // the constraint seen last would mix the two keys, so every row has to find its constraint by
  // name.
  const TMetaTable& table = *db_.MetadataTree(false)->FindTable("T");
  ASSERT_EQ(table.UniqueCount(), 2);
  EXPECT_EQ(ColumnNames(Named<TMetaUnique>(table, OIDUnique, "UQ_AB")),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ColumnNames(Named<TMetaUnique>(table, OIDUnique, "UQ_DC")),
            (std::vector<std::string>{"D", "C"}));
}

TEST_F(MetaLoadOwnDatabase, AnIndexOnAnExpressionLoadsWithoutColumns) {
  Open(
      "CREATE TABLE T (NAME VARCHAR(20), N INTEGER);\n"
      "CREATE INDEX IX_UPPER ON T COMPUTED BY (UPPER(NAME));\n"
      "CREATE DESCENDING INDEX IX_N ON T (N);\nCOMMIT;\n");
  const TMetaTable& table = *db_.MetadataTree(false)->FindTable("T");
  // IX_N comes first although it was created second, so the list follows the names.
  EXPECT_EQ(Names(table, OIDIndex), (std::vector<std::string>{"IX_N", "IX_UPPER"}));
  EXPECT_EQ(Named<TMetaIndex>(table, OIDIndex, "IX_UPPER").FieldCount(), 0);
  EXPECT_EQ(ColumnNames(Named<TMetaIndex>(table, OIDIndex, "IX_N")),
            (std::vector<std::string>{"N"}));
  EXPECT_FALSE(Named<TMetaIndex>(table, OIDIndex, "IX_N").Ascending);
}

TEST_F(MetaLoadOwnDatabase, TheTreeIsLoadedOncePerConnection) {
  Open("CREATE TABLE FIRST_TABLE (A INTEGER); COMMIT;\n");
  const TMetaDataBase* first = db_.MetadataTree(false);
  // The new table exists on the server from here on, but nothing tells the cached tree about it.
  RunCommitted("CREATE TABLE SECOND_TABLE (B INTEGER)");

  const TMetaDataBase* again = db_.MetadataTree(false);
  // The same pointer proves that no second tree was built, and the unchanged table list proves
  // that the old one was not refilled.
  EXPECT_EQ(again, first);
  EXPECT_EQ(Names(*again, OIDTable), (std::vector<std::string>{"FIRST_TABLE"}));

  // True discards the cached tree in favour of a new load, so first and again must not be used
  // after this point.
  EXPECT_EQ(Names(*db_.MetadataTree(true), OIDTable),
            (std::vector<std::string>{"FIRST_TABLE", "SECOND_TABLE"}));

  RunCommitted("CREATE TABLE THIRD_TABLE (C INTEGER)");
  // Disconnecting drops the cache: the load below passes false and still finds the third table.
  db_.SetConnected(false);
  db_.SetConnected(true);
  EXPECT_EQ(Names(*db_.MetadataTree(false), OIDTable),
            (std::vector<std::string>{"FIRST_TABLE", "SECOND_TABLE", "THIRD_TABLE"}));
  EXPECT_EQ(db_.TransactionCount(), 0) << "the temporary transaction must be gone";
}

TEST_F(MetaLoadOwnDatabase, AFailedLoadLeavesNothingCached) {
  // A dialect 1 attachment writes the generator's name unquoted, which the
  // server cannot parse: the load fails at the last generator.
  Open(
      "CREATE GENERATOR \"gen lower\"; SET GENERATOR \"gen lower\" TO 5;\n"
      "CREATE TABLE T (A INTEGER); COMMIT;\n");
  // Open attached in dialect 3, which the script needs for its quoted name. Connecting again makes
  // the attachment dialect 1; no tree has been loaded so far.
  db_.SetConnected(false);
  db_.SetSQLDialect(1);
  db_.SetConnected(true);
  EXPECT_THROW(db_.MetadataTree(false), EQuzError);
  // The failed load must also clean up its temporary transaction, just as a successful one does.
  EXPECT_EQ(db_.TransactionCount(), 0);

  // The dialect changes without a new connection, so a cache kept from the failed attempt would
  // still be in place. The call with false has to load again, and must return both the generator
  // and the table.
  db_.SetSQLDialect(3);
  const TMetaDataBase& root = *db_.MetadataTree(false);
  EXPECT_EQ(Named<TMetaGenerator>(root, OIDGenerator, "gen lower").Value, 5);
  EXPECT_EQ(Names(root, OIDTable), (std::vector<std::string>{"T"}));
}

TEST(MetaLoadPrecondition, TheLoaderNeedsATransactionWithADatabase) {
  TMetaDataBase root;
  // Both preconditions are tested: no transaction at all, and a transaction that has no database
  // set. Each must throw before anything is added, which is why the root is still empty at the
  // end.
  EXPECT_THROW(FillFromDatabase(root, nullptr), EAssertionFailed);
  TXoQuzTransaction transaction;
  EXPECT_THROW(FillFromDatabase(root, &transaction), EAssertionFailed);
  EXPECT_EQ(root.TableCount(), 0);
}

}  // namespace
}  // namespace quz
