// The five metadata lists over a metadata tree built by hand, read through
// their slot tables as a host reads them: column tables and their
// descriptions at this level, the row rules of each list (which tables a type
// flag takes, key and index order, nullability, parameter numbering), and
// what a tree that cannot be loaded does to each list. The lists over a real
// database are in DbxEndToEndTest.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DbxHost.h"
#include "DbxMetadata.h"

namespace quz {
namespace {

using Cursor = TDbxRef<ISQLCursor>;
using Rows = std::vector<std::vector<std::string>>;

// The constructor attaches the new node to its parent under the given list id, so callers keep the
// returned pointer only to set more properties and never delete it. One byte per character makes
// the listed length of a text column equal its declared length.
TMetaTableField* AddColumn(TMetaTable& table, const char* name, TMetaFieldType type, int16_t length,
                           bool not_null = false) {
  auto* field = new TMetaTableField(&table, OIDTableField);
  field->Name = name;
  field->FieldType = type;
  field->Length = length;
  field->NotNull = not_null;
  field->BytesPerCharacter = 1;
  return field;
}

// The columns are zero-based positions in the table, in key order: {1, 7} on CUSTOMER means NAME,
// then CODE. They must be added to the table in the order these numbers assume.
template <typename Key>
Key* AddKey(TMetaTable& table, int list, const char* name, std::vector<int32_t> columns) {
  auto* key = new Key(&table, list);
  key->Name = name;
  key->FieldIndexes = std::move(columns);
  return key;
}

// The field class and the list id have to agree, since together they decide whether the parameter
// counts as input or output.
template <typename Field>
Field* AddParam(TMetaProcedure& procedure, int list, const char* name, TMetaFieldType type,
                int16_t length) {
  auto* field = new Field(&procedure, list);
  field->Name = name;
  field->FieldType = type;
  field->Length = length;
  return field;
}

// Tables of every naming kind in mixed order, a view, keys and indices of
// every kind, and procedures with and without parameters.
std::unique_ptr<TMetaDataBase> SampleTree() {
  auto root = std::make_unique<TMetaDataBase>();
  auto* customer = new TMetaTable(root.get(), OIDTable);
  customer->Name = "CUSTOMER";
  AddColumn(*customer, "ID", mftInteger, 4, true);
  AddColumn(*customer, "NAME", mftChar, 10);
  AddColumn(*customer, "SINCE", mftTimestamp, 8);
  // The list shows this column with precision 15 and scale 0, so neither 18 nor 3 may come
  // through.
  auto* big = AddColumn(*customer, "BIG", mftInt64, 8);
  big->Precision = 18;
  big->Scale = 3;  // ignored for 64-bit integers
  // The two blobs differ only in subtype, which the column list turns into 22 for subtype 1 and 26
  // for subtype 0.
  AddColumn(*customer, "NOTES", mftBlob, 8)->SubType = 1;
  AddColumn(*customer, "IMAGE", mftBlob, 8)->SubType = 0;
  auto* price = AddColumn(*customer, "PRICE", mftNumeric, 4);
  price->Precision = 9;
  price->Scale = 2;
  AddColumn(*customer, "CODE", mftVarchar, 20, true);
  // The index tests expect each kind of key in its own group, whatever the order here: the
  // non-unique IX_SINCE is added before the unique UX_CODE but is listed after it.
  AddKey<TMetaPrimary>(*customer, OIDPrimary, "PK_CUSTOMER", {0});
  AddKey<TMetaUnique>(*customer, OIDUnique, "UQ_NAME", {1, 7});
  AddKey<TMetaForeign>(*customer, OIDForeign, "FK_SELF", {0});
  auto* descending = AddKey<TMetaIndex>(*customer, OIDIndex, "IX_SINCE", {2, 0});
  descending->Ascending = false;
  auto* unique = AddKey<TMetaIndex>(*customer, OIDIndex, "UX_CODE", {7});
  unique->Unique = true;
  unique->Ascending = true;
  // Ascending is left at its default, and the index list is expected to show "D" for it; an
  // ascending index has to be set so explicitly.
  auto* unique_desc = AddKey<TMetaIndex>(*customer, OIDIndex, "UX_PRICE", {6});
  unique_desc->Unique = true;
  auto* plain = AddKey<TMetaIndex>(*customer, OIDIndex, "IX_NAME", {1});
  plain->Ascending = true;

  // User and system names alternate so that a filtered list must skip entries between its rows and
  // still number them without gaps.
  for (const char* name : {"RDB$RELATIONS", "ORDERS", "MON$ATTACHMENTS", "SEC$USERS"}) {
    auto* table = new TMetaTable(root.get(), OIDTable);
    table->Name = name;
    AddColumn(*table, "X", mftSmallint, 2);
  }
  // View fields are plain fields without a not-null mark, and the view has no keys. It is what the
  // tests use for a name that exists but isn't a table.
  auto* view = new TMetaView(root.get(), OIDView);
  view->Name = "V_CUSTOMER";
  for (const char* name : {"ID", "NAME"}) {
    auto* field = new TMetaField(view, OIDViewFields);
    field->Name = name;
    field->FieldType = mftInteger;
    field->Length = 4;
  }
  auto* two = new TMetaProcedure(root.get(), OIDProcedure);
  two->Name = "P_TWO";
  AddParam<TMetaProcInField>(*two, OIDProcFieldIn, "A", mftInteger, 4);
  AddParam<TMetaProcInField>(*two, OIDProcFieldIn, "B", mftVarchar, 20);
  auto* result = AddParam<TMetaProcOutField>(*two, OIDProcFieldOut, "R", mftNumeric, 8);
  result->Precision = 15;
  result->Scale = 2;
  // Has no parameters, so its counts must be 0 and its parameter list empty.
  auto* none = new TMetaProcedure(root.get(), OIDProcedure);
  none->Name = "P_NONE";
  return root;
}

// Each test gets a fresh tree and a metadata object over it. Lists are either built directly
// through Make, to test one class alone, or requested through the slots of the metadata object, as
// a host would do.
class MetadataLists : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = SampleTree();
    metadata_ = std::make_unique<TQuzDbxMetadata>(nullptr, Source());
    metadata_->AddRef();  // held by the test, never released to 0
  }

  // The source captures the fixture and looks up tree_ on each call, so the lists made with it
  // must not outlive the test.
  TMetaTreeSource Source() {
    return [this]() -> TMetaDataBase& { return *tree_; };
  }
  template <typename List, typename... A>
  Cursor Make(A&&... args) {
    // Passes the metadata object and the tree source ahead of the list's own arguments, so a test
    // names only what differs, such as a table name or flags. The cursor takes over the new list.
    return Cursor(HandOut(new List(metadata_.get(), Source(), std::forward<A>(args)...)));
  }

  // Declared before metadata_ so that it is destroyed after it; the metadata object and its lists
  // refer to this tree through the source.
  std::unique_ptr<TMetaDataBase> tree_;
  std::unique_ptr<TQuzDbxMetadata> metadata_;
};

// Column `column` of the current row as text: "-" for blank, numbers by the
// column's logical type.
std::string Value(const Cursor& cursor, uint16_t column) {
  uint16_t type = 0, sub_type = 0;
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnType, column, &type, &sub_type), DBXERR_NONE);
  // Larger than the longest text column of these lists, 69 bytes with its terminator. The fill
  // value shows afterwards which bytes were written, and 0x7F compares equal whether char is
  // signed or not.
  char buffer[128];
  std::memset(buffer, 0x7F, sizeof buffer);
  // Neither 0 nor -1, so a call that succeeds without setting the flag fails the check for 0
  // below.
  int32_t blank = 12345;
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getString, column, buffer, &blank), DBXERR_NONE);
  if (blank == -1) {
    EXPECT_EQ(buffer[0], 0x7F) << "a blank column wrote into the buffer";
    return "-";
  }
  EXPECT_EQ(blank, 0);
  switch (type) {
    case fldZSTRING:
      return buffer;
    case fldINT16: {
      int16_t n;
      std::memcpy(&n, buffer, sizeof n);
      // The first byte after the value must be untouched; the same check follows at offset 4 for
      // 32-bit columns.
      EXPECT_EQ(buffer[2], 0x7F) << "a 16-bit column wrote more than 2 bytes";
      return std::to_string(n);
    }
    case fldINT32: {
      int32_t n;
      std::memcpy(&n, buffer, sizeof n);
      EXPECT_EQ(buffer[4], 0x7F) << "a 32-bit column wrote more than 4 bytes";
      return std::to_string(n);
    }
    // An unexpected type becomes a text that no expected row contains, so the comparison fails and
    // shows the type number.
    default:
      return "?type " + std::to_string(type);
  }
}

Rows ReadAll(const Cursor& cursor) {
  uint16_t count = 0;
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::getColumnCount, &count), DBXERR_NONE);
  Rows rows;
  SQLResult result;
  while ((result = cursor.Call(&ISQLCursorSlots::next)) == DBXERR_NONE) {
    rows.emplace_back();
    for (uint16_t c = 1; c <= count; ++c) rows.back().push_back(Value(cursor, c));
    // Stops after row 101 with result still DBXERR_NONE, so a list that never ends fails the next
    // check instead of looping.
    if (rows.size() > 100) break;
  }
  EXPECT_EQ(result, DBXERR_EOF);
  // The end is final, and reads after it find no row.
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_EOF);
  if (count > 0) {
    // With no current row, getString still succeeds but reports blank and leaves the buffer alone,
    // which Value verifies.
    EXPECT_EQ(Value(cursor, 1), "-");
  }
  return rows;
}

// Selected columns of every row.
Rows Pick(const Rows& rows, std::vector<size_t> columns) {
  Rows out;
  for (const auto& row : rows) {
    out.emplace_back();
    // Column numbers count from 1 as in the cursor calls, and at() throws if a list has fewer
    // columns than a test asks for.
    for (size_t c : columns) out.back().push_back(row.at(c - 1));
  }
  return out;
}

// ---- columns of every list ----------------------------------------------------

TEST_F(MetadataLists, EveryListDescribesItsColumnTableAtThisLevel) {
  // Holds a live cursor for each list so that one loop can put all five through the same checks.
  // None of them is moved to a row: descriptions must be available before the first next.
  struct Case {
    const char* list;
    Cursor cursor;
    std::string columns;  // name:type, in order
  };
  std::vector<Case> cases;
  cases.push_back({"tables", Make<TQuzDbxMetadataTables>(7u),
                   "RECNO:6 CATALOG_NAME:1 SCHEMA_NAME:1 TABLE_NAME:1 TABLE_TYPE:6"});
  cases.push_back({"columns", Make<TQuzDbxMetadataColumns>("customer"),
                   "RECNO:6 CATALOG_NAME:1 SCHEMA_NAME:1 TABLE_NAME:1 COLUMN_NAME:1 "
                   "COLUMN_POSITION:5 COLUMN_TYPE:6 COLUMN_DATATYPE:5 COLUMN_TYPENAME:1 "
                   "COLUMN_SUBTYPE:5 COLUMN_PRECISION:6 COLUMN_SCALE:5 COLUMN_LENGTH:6 "
                   "COLUMN_NULLABLE:5"});
  cases.push_back({"indices", Make<TQuzDbxMetadataIndices>("customer", 0u),
                   "RECNO:6 CATALOG_NAME:1 SCHEMA_NAME:1 TABLE_NAME:1 INDEX_NAME:1 PKEY_NAME:1 "
                   "COLUMN_NAME:1 COLUMN_POSITION:5 INDEX_TYPE:5 SORT_ORDER:1 FILTER:1"});
  cases.push_back({"procedures", Make<TQuzDbxMetadataProcedures>(),
                   "RECNO:6 CATALOG_NAME:1 SCHEMA_NAME:1 PROC_NAME:1 PROC_TYPE:6 IN_PARAMS:5 "
                   "OUT_PARAMS:5"});
  cases.push_back({"parameters", Make<TQuzDbxMetadataProcedureParams>("p_two"),
                   "RECNO:6 CATALOG_NAME:1 SCHEMA_NAME:1 PARAM_POSITION:6 PROC_NAME:1 "
                   "PARAM_NAME:1 PARAM_TYPE:5 PARAM_DATATYPE:5 PARAM_SUBTYPE:5 PARAM_TYPENAME:1 "
                   "PARAM_PRECISION:6 PARAM_SCALE:5 PARAM_LENGTH:6 PARAM_NULLABLE:5"});
  // The text length includes the terminator, the precision doesn't: 68 + 1 = 69 at the level with
  // the version 2 descriptors, 32 + 1 = 33 otherwise.
  const uint32_t text_length = kVersion2Descriptors ? 69 : 33;
  const int16_t text_precision = kVersion2Descriptors ? 68 : 32;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    uint16_t count = 0;
    ASSERT_EQ(c.cursor.Call(&ISQLCursorSlots::getColumnCount, &count), DBXERR_NONE);
    std::string described;
    for (uint16_t column = 1; column <= count; ++column) {
      // Longer than the 32-byte name field, so that the byte just behind it, name[32], can show
      // whether too much was copied.
      char name[40];
      std::memset(name, 'x', sizeof name);
      // The starting values 99, -1 and 7 here and below are ones no column should report, so a
      // call that returns success without writing its result is noticed.
      uint16_t name_length = 0, type = 0, sub_type = 99;
      uint32_t length = 0;
      int16_t precision = -1, scale = -1;
      int32_t nullable = 7, read_only = 7, searchable = 7, automatic = 7, exact = 7;
      ASSERT_EQ(c.cursor.Call(&ISQLCursorSlots::getColumnName, column, name), DBXERR_NONE);
      ASSERT_EQ(c.cursor.Call(&ISQLCursorSlots::getColumnNameLength, column, &name_length),
                DBXERR_NONE);
      ASSERT_EQ(c.cursor.Call(&ISQLCursorSlots::getColumnType, column, &type, &sub_type),
                DBXERR_NONE);
      ASSERT_EQ(c.cursor.Call(&ISQLCursorSlots::getColumnLength, column, &length), DBXERR_NONE);
      ASSERT_EQ(c.cursor.Call(&ISQLCursorSlots::getColumnPrecision, column, &precision),
                DBXERR_NONE);
      ASSERT_EQ(c.cursor.Call(&ISQLCursorSlots::getColumnScale, column, &scale), DBXERR_NONE);
      c.cursor.Call(&ISQLCursorSlots::isNullable, column, &nullable);
      c.cursor.Call(&ISQLCursorSlots::isReadOnly, column, &read_only);
      c.cursor.Call(&ISQLCursorSlots::isSearchable, column, &searchable);
      c.cursor.Call(&ISQLCursorSlots::isAutoIncrement, column, &automatic);
      c.cursor.Call(&ISQLCursorSlots::isBlobSizeExact, column, &exact);
      // The whole 32-byte field is copied: zero after the name, zero padding.
      EXPECT_EQ(name_length, std::strlen(name));
      EXPECT_EQ(name[31], '\0');
      EXPECT_EQ(name[32], 'x') << "more than the 32-byte name field was copied";
      // Builds one string such as "RECNO:6 CATALOG_NAME:1", which checks names, types, order and
      // number of columns in a single comparison.
      described += (column > 1 ? " " : "") + std::string(name) + ":" + std::to_string(type);
      const bool text = type == fldZSTRING;
      EXPECT_EQ(sub_type, text ? fldstFIXED : 0) << name;
      EXPECT_EQ(length, text ? text_length : type == fldINT16 ? 2u : 4u) << name;
      EXPECT_EQ(precision, text ? text_precision : 0) << name;
      EXPECT_EQ(scale, 0);
      EXPECT_EQ(nullable, 0);
      // Flags are 32-bit truth values in which -1 is true and 0 is false: each column is read-only
      // and searchable, and not nullable, automatic or of exact blob size.
      EXPECT_EQ(read_only, -1);
      EXPECT_EQ(searchable, -1);
      EXPECT_EQ(automatic, 0);
      EXPECT_EQ(exact, 0);
    }
    EXPECT_EQ(described, c.columns);
    // Options are not supported; a column outside the table fails.
    EXPECT_EQ(c.cursor.Call(&ISQLCursorSlots::SetOption, TSQLCursorOption{}, intptr_t{1}),
              DBXERR_NOTSUPPORTED);
    uint16_t type = 0, sub_type = 0;
    EXPECT_EQ(c.cursor.Call(&ISQLCursorSlots::getColumnType, static_cast<uint16_t>(count + 1),
                            &type, &sub_type),
              kDbxDriverError);
    // Calls count columns from 1 but the message counts from 0. The tables list has 5 columns, so
    // asking for column 6 reports "Field num: 5 not found."
    EXPECT_EQ(DbxErrorMessage(c.cursor), "Field num: " + std::to_string(count) + " not found.");
    uint32_t size = 77;
    int32_t blank = 0;
    // No row has been fetched yet. The call still succeeds, but it must overwrite the 77 with 0
    // and report blank.
    EXPECT_EQ(c.cursor.Call(&ISQLCursorSlots::getBlobSize, uint16_t{1}, &size, &blank),
              DBXERR_NONE);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(blank, -1);
  }
}

// ---- tables -------------------------------------------------------------------------

TEST_F(MetadataLists, TableListTakesTablesByTypeFlagsAndNumbersItsRows) {
  // System tables carry type 1 just like user tables; only the flag tells them apart, and a view
  // is 2. Flags 0 give no rows here, whereas the index list takes 0 as all kinds.
  const struct {
    uint32_t flags;
    Rows rows;  // RECNO, TABLE_NAME, TABLE_TYPE
  } cases[] = {
      {eSQLTable, {{"1", "CUSTOMER", "1"}, {"2", "ORDERS", "1"}}},
      // Firebird's monitoring and security tables are the server's own too.
      {eSQLSystemTable,
       {{"1", "RDB$RELATIONS", "1"}, {"2", "MON$ATTACHMENTS", "1"}, {"3", "SEC$USERS", "1"}}},
      {eSQLView, {{"1", "V_CUSTOMER", "2"}}},
      {eSQLTable | eSQLView,
       {{"1", "CUSTOMER", "1"}, {"2", "ORDERS", "1"}, {"3", "V_CUSTOMER", "2"}}},
      {7,
       {{"1", "CUSTOMER", "1"},
        {"2", "RDB$RELATIONS", "1"},
        {"3", "ORDERS", "1"},
        {"4", "MON$ATTACHMENTS", "1"},
        {"5", "SEC$USERS", "1"},
        {"6", "V_CUSTOMER", "2"}}},
      // Only the low byte counts.
      {0x100 | eSQLView, {{"1", "V_CUSTOMER", "2"}}},
      {0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const Rows rows = ReadAll(Make<TQuzDbxMetadataTables>(c.flags));
    EXPECT_EQ(Pick(rows, {1, 4, 5}), c.rows);
    // Catalog and schema are blank in each row, not empty strings, which Value would return as "".
    for (const auto& row : rows) EXPECT_EQ(Pick({row}, {2, 3}), (Rows{{"-", "-"}}));
  }
}

TEST_F(MetadataLists, TableListReadsTheRecnoOfItsRowWhateverWasReadBefore) {
  const Cursor cursor = Make<TQuzDbxMetadataTables>(7u);
  ASSERT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_NONE);
  // Reading the record number again must give the same answer. A number that was advanced on each
  // read would show 2 on the second pass, and one set only by reading another column would depend
  // on the order.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Value(cursor, 4), "CUSTOMER");
    EXPECT_EQ(Value(cursor, 1), "1");
  }
  ASSERT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_NONE);
  EXPECT_EQ(Value(cursor, 1), "2");
}

// ---- columns ------------------------------------------------------------------------

TEST_F(MetadataLists, ColumnListDescribesEveryFieldOfTheTableNamedInAnyCase) {
  // Listed lengths are not the tree's for each type: SINCE goes from 8 to 16, and BIG with 8 and
  // PRICE with 4 both give 34, while integers, blobs and text keep theirs. ID and CODE were added
  // as not null, hence their final 0.
  const Rows expected = {
      // RECNO TABLE COLUMN POS TYPE DATATYPE TYPENAME SUBTYPE PREC SCALE LENGTH NULLABLE
      {"1", "CUSTOMER", "ID", "0", "8", "6", "INTEGER", "0", "0", "0", "4", "0"},
      {"2", "CUSTOMER", "NAME", "1", "8", "1", "CHAR(10)", "31", "0", "0", "10", "1"},
      {"3", "CUSTOMER", "SINCE", "2", "8", "11", "TIMESTAMP", "0", "0", "0", "16", "1"},
      {"4", "CUSTOMER", "BIG", "3", "8", "8", "INT64", "0", "15", "0", "34", "1"},
      {"5", "CUSTOMER", "NOTES", "4", "8", "3", "BLOB", "22", "0", "0", "8", "1"},
      {"6", "CUSTOMER", "IMAGE", "5", "8", "3", "BLOB", "26", "0", "0", "8", "1"},
      {"7", "CUSTOMER", "PRICE", "6", "8", "8", "NUMERIC(9,2)", "0", "9", "2", "34", "1"},
      {"8", "CUSTOMER", "CODE", "7", "8", "1", "VARCHAR(20)", "0", "0", "0", "20", "0"},
  };
  const Rows rows = ReadAll(Make<TQuzDbxMetadataColumns>("Customer"));
  EXPECT_EQ(Pick(rows, {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), expected);
}

TEST_F(MetadataLists, ColumnListOfAViewIsAlwaysNullableAndUnknownNamesGiveNoRows) {
  // The name is found among the views as well as the tables. An unknown or empty name gives an
  // empty list, not an error.
  EXPECT_EQ(Pick(ReadAll(Make<TQuzDbxMetadataColumns>("v_customer")), {1, 4, 5, 6, 14}),
            (Rows{{"1", "V_CUSTOMER", "ID", "0", "1"}, {"2", "V_CUSTOMER", "NAME", "1", "1"}}));
  EXPECT_TRUE(ReadAll(Make<TQuzDbxMetadataColumns>("NO_SUCH_TABLE")).empty());
  EXPECT_TRUE(ReadAll(Make<TQuzDbxMetadataColumns>("")).empty());
}

// ---- indices ------------------------------------------------------------------------

TEST_F(MetadataLists, IndexListOrdersKeysAndIndicesByKindForEachFlagSet) {
  // RECNO TABLE INDEX PKEY COLUMN POSITION TYPE ORDER
  const Rows primary = {{"PK_CUSTOMER", "PK_CUSTOMER", "ID", "0", "6", "A"}};
  // A key gives a row for each of its columns, so UQ_NAME over NAME and CODE has positions 0 and
  // 1. Unique keys come before unique indices, and only a primary key fills the PKEY column.
  const Rows unique = {{"UQ_NAME", "", "NAME", "0", "2", "A"},
                       {"UQ_NAME", "", "CODE", "1", "2", "A"},
                       {"UX_CODE", "", "CODE", "0", "2", "A"},
                       {"UX_PRICE", "", "PRICE", "0", "2", "D"}};
  // Foreign keys count as non-unique, type 1, and precede the plain indices. The sort order
  // belongs to the whole index, so both rows of IX_SINCE show "D".
  const Rows other = {{"FK_SELF", "", "ID", "0", "1", "A"},
                      {"IX_SINCE", "", "SINCE", "0", "1", "D"},
                      {"IX_SINCE", "", "ID", "1", "1", "D"},
                      {"IX_NAME", "", "NAME", "0", "1", "A"}};
  // Takes pointers so that the groups aren't copied into the initializer list, and keeps the order
  // given, which is the order the list must have.
  auto join = [](std::initializer_list<const Rows*> parts) {
    Rows all;
    for (const Rows* part : parts) all.insert(all.end(), part->begin(), part->end());
    return all;
  };
  // The unique flag brings in the primary key too, while the primary key flag doesn't bring in
  // unique keys. Flags 0 and 7 give the same full list.
  const struct {
    uint32_t flags;
    Rows rows;
  } cases[] = {
      {0, join({&primary, &unique, &other})},
      {7, join({&primary, &unique, &other})},
      {eSQLPrimaryKey, primary},
      {eSQLUnique, join({&primary, &unique})},
      {eSQLNonUnique, other},
      {eSQLPrimaryKey | eSQLNonUnique, join({&primary, &other})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const Rows rows = ReadAll(Make<TQuzDbxMetadataIndices>("customer", c.flags));
    EXPECT_EQ(Pick(rows, {5, 6, 7, 8, 9, 10}), c.rows);
    for (size_t i = 0; i < rows.size(); ++i) {
      // Record numbers count rows, not indices: in the full list PK_CUSTOMER is 1 and the two
      // columns of UQ_NAME take 2 and 3.
      EXPECT_EQ(rows[i][0], std::to_string(i + 1));
      EXPECT_EQ(rows[i][3], "CUSTOMER");
      EXPECT_EQ(Pick({rows[i]}, {2, 3, 11}), (Rows{{"-", "-", "-"}}));
    }
  }
}

TEST_F(MetadataLists, IndexListOfAMissingTableOrTreeIsEmptyWithoutFailure) {
  EXPECT_TRUE(ReadAll(Make<TQuzDbxMetadataIndices>("NO_SUCH_TABLE", 7u)).empty());
  EXPECT_TRUE(ReadAll(Make<TQuzDbxMetadataIndices>("V_CUSTOMER", 7u)).empty());
  // The source throws as soon as it is asked for the tree. The index list must absorb that, end at
  // once and leave no error text behind.
  const Cursor broken(HandOut(new TQuzDbxMetadataIndices(
      metadata_.get(), []() -> TMetaDataBase& { throw Exception("no tree"); }, "CUSTOMER", 7u)));
  EXPECT_TRUE(ReadAll(broken).empty());
  EXPECT_EQ(DbxErrorMessage(broken), "");
}

// ---- procedures and parameters -----------------------------------------------------

TEST_F(MetadataLists, ProcedureListCountsEachProceduresParameters) {
  // P_TWO has inputs A and B and output R, hence 2 and 1. Procedures appear in the order they were
  // added to the tree.
  EXPECT_EQ(
      ReadAll(Make<TQuzDbxMetadataProcedures>()),
      (Rows{{"1", "-", "-", "P_TWO", "0", "2", "1"}, {"2", "-", "-", "P_NONE", "0", "0", "0"}}));
}

TEST_F(MetadataLists, ParameterListNumbersInputsThenOutputs) {
  // RECNO POSITION PROC NAME TYPE DATATYPE SUBTYPE TYPENAME PREC SCALE LENGTH NULLABLE
  EXPECT_EQ(Pick(ReadAll(Make<TQuzDbxMetadataProcedureParams>("p_two")),
                 {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}),
            (Rows{{"1", "1", "P_TWO", "A", "1", "6", "0", "INTEGER", "0", "0", "4", "1"},
                  {"2", "2", "P_TWO", "B", "1", "1", "0", "VARCHAR(20)", "0", "0", "20", "1"},
                  {"3", "3", "P_TWO", "R", "2", "8", "0", "NUMERIC(15,2)", "15", "2", "34", "1"}}));
  // A procedure without parameters and an unknown one look the same to the caller: an empty list
  // and no error.
  EXPECT_TRUE(ReadAll(Make<TQuzDbxMetadataProcedureParams>("P_NONE")).empty());
  EXPECT_TRUE(ReadAll(Make<TQuzDbxMetadataProcedureParams>("NO_SUCH_PROC")).empty());
}

// ---- the metadata object ------------------------------------------------------------

TEST_F(MetadataLists, MetadataObjectHandsOutListsAndAnswersItsOptions) {
  // Shares the object the fixture's unique_ptr owns. The extra count taken in SetUp keeps it from
  // being freed when this reference goes, which would leave the unique_ptr to delete it twice.
  TDbxRef<ISQLMetaData> meta(HandOut(metadata_.get()));
  Cursor cursor;
  // The name pattern has no effect: nothing matches "ignored%", yet the flag for user tables still
  // gives CUSTOMER and ORDERS.
  ASSERT_EQ(meta.Call(&ISQLMetaDataSlots::getTables, "ignored%", 1u, cursor.Out()), DBXERR_NONE);
  EXPECT_EQ(ReadAll(cursor).size(), 2u);
  // The host may pass null for the column pattern, and likewise for the patterns of the procedure
  // calls below.
  ASSERT_EQ(meta.Call(&ISQLMetaDataSlots::getColumns, "orders", nullptr, 0u, cursor.Out()),
            DBXERR_NONE);
  EXPECT_EQ(ReadAll(cursor).size(), 1u);
  ASSERT_EQ(meta.Call(&ISQLMetaDataSlots::getIndices, "customer", 4u, cursor.Out()), DBXERR_NONE);
  EXPECT_EQ(ReadAll(cursor).size(), 1u);
  ASSERT_EQ(meta.Call(&ISQLMetaDataSlots::getProcedures, nullptr, 0u, cursor.Out()), DBXERR_NONE);
  EXPECT_EQ(ReadAll(cursor).size(), 2u);
  ASSERT_EQ(meta.Call(&ISQLMetaDataSlots::getProcedureParams, "P_TWO", nullptr, cursor.Out()),
            DBXERR_NONE);
  EXPECT_EQ(ReadAll(cursor).size(), 3u);
  ASSERT_EQ(meta.Call(&ISQLMetaDataSlots::getObjectList, int32_t{0}, cursor.Out()),
            DBXERR_NOTSUPPORTED);
  // The reference held the parameter list until this call, so an unsupported request must also
  // leave no old list in it.
  EXPECT_FALSE(cursor);

  // Setting and reading are answered separately, so each option has two results; the package name
  // can be set but not read. The names read as a single zero byte, built with a count because a
  // literal "" would give an expected length of 0. The transaction options read as four 0xFF
  // bytes, a 32-bit -1 for true.
  const struct {
    TSQLMetaDataOption option;
    SQLResult set;
    SQLResult get;
    std::string written;  // bytes written by GetOption
  } options[] = {
      {eMetaCatalogName, DBXERR_NONE, DBXERR_NONE, std::string(1, '\0')},
      {eMetaSchemaName, DBXERR_NONE, DBXERR_NONE, std::string(1, '\0')},
      {eMetaPackageName, DBXERR_NONE, DBXERR_NOTSUPPORTED, ""},
      {eMetaObjectQuoteChar, DBXERR_NOTSUPPORTED, DBXERR_NONE, std::string(1, '\0')},
      {eMetaSupportsTransaction, DBXERR_NOTSUPPORTED, DBXERR_NONE, std::string(4, '\xFF')},
      {eMetaSupportsTransactions, DBXERR_NOTSUPPORTED, DBXERR_NONE, std::string(4, '\xFF')},
      {static_cast<TSQLMetaDataOption>(2), DBXERR_NOTSUPPORTED, DBXERR_NOTSUPPORTED, ""},
  };
  for (const auto& o : options) {
    SCOPED_TRACE(o.option);
    EXPECT_EQ(meta.Call(&ISQLMetaDataSlots::SetOption, o.option, intptr_t{0}), o.set);
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    int16_t length = 55;
    EXPECT_EQ(meta.Call(&ISQLMetaDataSlots::GetOption, o.option, static_cast<void*>(buffer),
                        int16_t{8}, &length),
              o.get);
    EXPECT_EQ(std::string(buffer, o.written.size()), o.written);
    // The byte after the expected ones must be untouched. For an option that isn't supported this
    // is buffer[0], so nothing may have been written at all.
    EXPECT_EQ(buffer[o.written.size()], 'x');
    // The length argument is left as it was, even when a value was written, so a caller can't take
    // the size from it.
    EXPECT_EQ(length, 55);
  }
}

TEST_F(MetadataLists, ATreeThatCannotBeLoadedFailsEachListWhereItFirstNeedsIt) {
  TDbxRef<ISQLMetaData> meta(HandOut(new TQuzDbxMetadata(
      nullptr, []() -> TMetaDataBase& { throw Exception("Unable to complete network request"); })));
  Cursor cursor;
  // Lists that copy or look up at creation fail there.
  EXPECT_EQ(meta.Call(&ISQLMetaDataSlots::getColumns, "CUSTOMER", nullptr, 0u, cursor.Out()),
            kDbxDriverError);
  // No cursor came into being, so the error text has to be found on the metadata object that was
  // called.
  EXPECT_EQ(DbxErrorMessage(meta), "Unable to complete network request");
  EXPECT_FALSE(cursor);
  EXPECT_EQ(meta.Call(&ISQLMetaDataSlots::getProcedureParams, "P", nullptr, cursor.Out()),
            kDbxDriverError);
  // The index list stays quiet.
  EXPECT_EQ(meta.Call(&ISQLMetaDataSlots::getIndices, "CUSTOMER", 0u, cursor.Out()), DBXERR_NONE);
  EXPECT_EQ(cursor.Call(&ISQLCursorSlots::next), DBXERR_EOF);
  // Lists that read while moving fail at their first row, on the cursor.
  for (auto make : {&ISQLMetaDataSlots::getTables, &ISQLMetaDataSlots::getProcedures}) {
    ASSERT_EQ(meta.Call(make, "", 7u, cursor.Out()), DBXERR_NONE);
    EXPECT_EQ(cursor.Call(&ISQLCursorSlots::next), kDbxDriverError);
    EXPECT_EQ(DbxErrorMessage(cursor), "Unable to complete network request");
  }
}

}  // namespace
}  // namespace quz
