// DDL text of the metadata tree: the exact statement of each node kind, the
// per-node full DDL with its children, the whole-database script with its
// sections, and a run of generated statements against an embedded Firebird
// database to show the server accepts them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "MetaSample.h"
#include "XoQuzMetaData.h"

namespace quz {
namespace {

// Captures a node's own statement without its children. For a column this is just the type text or
// domain name, and for a unique constraint or the root it is empty.
std::string OwnDDL(const TMetaNode& node) {
  TMetaMemoryStream stream;
  node.WriteOwnDDL(stream);
  return stream.Bytes();
}

// Captures the full form: a table with its keys, indices, checks and triggers, a column with its
// name in front, or the whole script when the node is the root.
std::string FullDDL(const TMetaNode& node) {
  TMetaMemoryStream stream;
  node.WriteDDL(stream);
  return stream.Bytes();
}

// For writers that take further arguments or have no wrapper above. The callable receives an empty
// memory stream, and whatever it writes is returned.
template <typename F>
std::string Text(F&& write) {
  TMetaMemoryStream stream;
  write(stream);
  return stream.Bytes();
}

// The statements of the sample order database, as the script must hold them.
const std::string kRole = "CREATE ROLE CLERK /* By user SYSDBA */";
// Line breaks inside a statement are carriage returns. The tests compare them byte for byte, so a
// line feed in the writer's output would fail here.
const std::string kUdf =
    "DECLARE EXTERNAL FUNCTION STRLEN\r  CSTRING(32767) CHARACTER SET NONE\r"
    "  RETURNS INTEGER BY VALUE\r  ENTRY_POINT 'IB_UDF_strlen' MODULE_NAME 'ib_udf';";
const std::string kDomainName =
    "CREATE DOMAIN D_NAME AS VARCHAR(40) CHARACTER SET UNICODE_FSS NOT NULL;";
const std::string kDomainMoney = "CREATE DOMAIN D_MONEY AS NUMERIC(15,2) DEFAULT 0;";
// A generator takes two statements, because CREATE GENERATOR cannot carry a starting value. Both
// belong to the same node and are parted by a single line break.
const std::string kGenerator = "CREATE GENERATOR CUST_NO_GEN;\rSET GENERATOR CUST_NO_GEN TO 1015;";
const std::string kException = "CREATE EXCEPTION E_BALANCE 'Balance can''t go below zero';";
// Holds no verb and no AS, so the tests can put CREATE or ALTER in front and either the real body
// or the stub behind.
const std::string kProcHeader =
    "PROCEDURE CUSTOMER_NAME (\r   CUST_NO INTEGER)\rRETURNS (\r"
    "   NAME VARCHAR(40) CHARACTER SET UNICODE_FSS)";
// The stored source starts with its own line break and has neither AS nor a closing semicolon.
// Expected texts must add "\rAS" before it and ";" after it.
const std::string kProcSource =
    "\rBEGIN\r  SELECT NAME FROM CUSTOMER WHERE CUST_NO = :CUST_NO INTO :NAME;\r  SUSPEND;\rEND";
// A body that does nothing lets a procedure be created before the tables it reads exist. Unlike
// kProcSource, it brings its own AS and semicolon.
const std::string kStub = "\rAS\rBEGIN\r  EXIT;\rEND;";
const std::string kCountry =
    "CREATE TABLE COUNTRY (\r   COUNTRY VARCHAR(15) CHARACTER SET NONE NOT NULL,\r"
    "   CURRENCY VARCHAR(10) CHARACTER SET NONE\r);";
// The last column depends on kHasBoolean, so the comma before ACTIVE belongs to the optional part
// and RATING ends without one.
const std::string kCustomer =
    std::string(
        "CREATE TABLE CUSTOMER (\r   CUST_NO INTEGER NOT NULL,\r   NAME D_NAME,\r"
        "   COUNTRY VARCHAR(15) CHARACTER SET NONE,\r   BALANCE D_MONEY,\r"
        "   NOTES BLOB SUB_TYPE 1 SEGMENT SIZE 80,\r   SINCE TIMESTAMP DEFAULT 'NOW',\r"
        "   RATING DOUBLE PRECISION") +
    (kHasBoolean ? ",\r   ACTIVE BOOLEAN" : "") + "\r);";
const std::string kView =
    "CREATE VIEW V_CUSTOMER (\r   CUST_NO,\r   NAME\r)\rAS\rSELECT CUST_NO, NAME FROM CUSTOMER;";
const std::string kCountryPrimary = "ALTER TABLE COUNTRY ADD PRIMARY KEY (COUNTRY);";
const std::string kCustomerPrimary =
    "ALTER TABLE CUSTOMER ADD CONSTRAINT PK_CUSTOMER PRIMARY KEY (CUST_NO);";
const std::string kForeign =
    "ALTER TABLE CUSTOMER ADD CONSTRAINT FK_CUST_COUNTRY FOREIGN KEY (COUNTRY) REFERENCES "
    "COUNTRY (COUNTRY) ON DELETE SET NULL ON UPDATE CASCADE;";
// The constraint name is left out of the text. OwnDDL gives nothing for this node; the statement
// appears only through the full form.
const std::string kUnique = "ALTER TABLE CUSTOMER ADD UNIQUE (NAME, COUNTRY);";
// CREATE INDEX has no word for an inactive index, so a second statement switches it off. An active
// index such as IX_RATING gets just the first.
const std::string kIndexSince =
    "CREATE DESCENDING INDEX IX_SINCE ON CUSTOMER (SINCE);\rALTER INDEX IX_SINCE INACTIVE;";
const std::string kIndexRating = "CREATE UNIQUE INDEX IX_RATING ON CUSTOMER (RATING, CUST_NO);";
const std::string kCheck = "ALTER TABLE CUSTOMER ADD CHECK (BALANCE >= 0);";
// The trigger's source supplies AS and the body, while the writer adds the heading and the final
// semicolon.
const std::string kTrigger =
    "CREATE TRIGGER SET_CUST_NO FOR CUSTOMER\rACTIVE BEFORE INSERT POSITION 0\rAS\rBEGIN\r"
    "  IF (NEW.CUST_NO IS NULL) THEN NEW.CUST_NO = GEN_ID(CUST_NO_GEN, 1);\rEND;";
const std::string kAudit =
    "CREATE TRIGGER AUDIT_CUSTOMER FOR CUSTOMER\rINACTIVE AFTER UPDATE OR DELETE POSITION "
    "5\rAS\rBEGIN\r"
    "  EXIT;\rEND;";
const std::string kViewTrigger =
    "CREATE TRIGGER V_CUSTOMER_BI FOR V_CUSTOMER\rACTIVE BEFORE INSERT OR UPDATE POSITION 1\rAS\r"
    "BEGIN\r  EXIT;\rEND;";

// Runs OwnDDL over one node of each kind in the sample database. What names the case in a failure
// message, since the texts themselves are long and much alike.
TEST(MetaDDL, EachNodeKindWritesItsStatement) {
  auto db = sample::OrderDatabase();
  TMetaTable& customer = *db->Table(1);
  struct Case {
    const char* What;
    // Points into the tree held by db and owns nothing, so db must outlive the array.
    const TMetaNode* Node;
    std::string Expected;
  };
  const Case cases[] = {
      {"role, owner trimmed, no semicolon", db->Child(OIDRole, 0), kRole},
      {"function returning a separate argument", db->Child(OIDUDF, 0), kUdf},
      {"character domain", db->Domain(0), kDomainName},
      {"numeric domain with default", db->Domain(1), kDomainMoney},
      {"generator", db->Child(OIDGenerator, 0), kGenerator},
      {"exception, quote doubled", db->Child(OIDException, 0), kException},
      {"procedure", db->Procedure(0), "CREATE " + kProcHeader + "\rAS" + kProcSource + ";"},
      {"table of character columns", db->Table(0), kCountry},
      {"table with domains, blob, defaults", &customer, kCustomer},
      {"view", db->View(0), kView},
      {"primary key with server name", db->Table(0)->Primary(0), kCountryPrimary},
      {"primary key with own name", customer.Primary(0), kCustomerPrimary},
      {"foreign key with rules", customer.Foreign(0), kForeign},
      {"unique constraint has no own statement", customer.Unique(0), ""},
      {"descending inactive index", customer.Index(0), kIndexSince},
      {"unique active index", customer.Index(1), kIndexRating},
      {"check", customer.Child(OIDCheck, 0), kCheck},
      {"active before-insert trigger", customer.Child(OIDTableTrigger, 0), kTrigger},
      {"inactive trigger says so", customer.Child(OIDTableTrigger, 1), kAudit},
      {"table column: type text", customer.Field(2), "VARCHAR(15) CHARACTER SET NONE"},
      {"table column: domain name", customer.Field(1), "D_NAME"},
      {"view column: type text", db->View(0)->Field(1), "VARCHAR(40) CHARACTER SET UNICODE_FSS"},
      {"root has no own statement", db.get(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OwnDDL(*c.Node), c.Expected) << c.What;
}

// Covers which attributes each group of types puts in its text. Character types divide the byte
// length by the bytes per character, so 80 at 2 gives VARCHAR(40), while a divisor of 0 leaves the
// length as it is: CSTRING(12). Numeric types use precision and scale, and a blob shows its
// subtype and segment size.
TEST(MetaDDL, FieldTypeTextsByGroup) {
  struct Case {
    TMetaFieldType Type;
    int16_t Length, Precision;
    uint16_t Scale;
    int16_t BytesPerChar;
    const char* CharSet;
    int16_t SubType, Segment;
    std::string Expected;
  };
  const Case cases[] = {
      {mftVarchar, 80, 0, 0, 2, "UNICODE", 0, 0, "VARCHAR(40) CHARACTER SET UNICODE"},
      {mftChar, 10, 0, 0, 1, "", 0, 0, "CHAR(10)"},
      {mftCstring, 12, 0, 0, 0, "", 0, 0, "CSTRING(12)"},  // no bytes per character
      {mftNumeric, 4, 9, 3, 1, "", 0, 0, "NUMERIC(9,3)"},
      {mftBlob, 8, 0, 0, 1, "", -2, 4096, "BLOB SUB_TYPE -2 SEGMENT SIZE 4096"},
      {mftSmallint, 2, 0, 0, 1, "", 0, 0, "SMALLINT"},
      {mftQuad, 8, 0, 0, 1, "", 0, 0, "QUAD"},
      {mftFloat, 4, 0, 0, 1, "", 0, 0, "FLOAT"},
      {mftDate, 4, 0, 0, 1, "", 0, 0, "DATE"},
      {mftTime, 4, 0, 0, 1, "", 0, 0, "TIME"},
      // The server's name for it; "INT64" would be refused.
      {mftInt64, 8, 0, 0, 1, "", 0, 0, "BIGINT"},
      {mftBlobId, 8, 0, 0, 1, "", 0, 0, "BLOBID"},
      {mftNone, 0, 0, 0, 1, "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    // A field without an owner is enough here, because no domain has to be looked up in a tree.
    TMetaField field;
    field.Name = "F";
    field.FieldType = c.Type;
    field.Length = c.Length;
    field.Precision = c.Precision;
    field.Scale = c.Scale;
    field.BytesPerCharacter = c.BytesPerChar;
    field.CharSet = c.CharSet;
    field.SubType = c.SubType;
    field.SegmentLength = c.Segment;
    EXPECT_EQ(OwnDDL(field), c.Expected) << "type " << int(c.Type);
    // The name and the space are written even when the type text is empty, so mftNone gives "F "
    // with a trailing blank.
    EXPECT_EQ(FullDDL(field), "F " + c.Expected);
  }
}

// The clause order is fixed: name, type or domain, DEFAULT, NOT NULL. A domain replaces just the
// type; the column's own default and NOT NULL still follow it.
TEST(MetaDDL, TableColumnAddsDefaultAndNotNullAfterTypeOrDomain) {
  TMetaDataBase db;
  (new TMetaDomain(&db, OIDDomain))->Name = "D_CODE";
  TMetaTable* table = new TMetaTable(&db, OIDTable);
  auto field = sample::AddColumn(*table, "CODE", mftSmallint, 2);
  field->DefaultValue = "7";
  field->NotNull = true;
  EXPECT_EQ(FullDDL(*field), "CODE SMALLINT DEFAULT 7 NOT NULL");
  // Index 0 is D_CODE, the first domain of the root. FieldType is still mftSmallint, but once the
  // index points at a domain the type is no longer written.
  field->DomainIndex = 0;
  EXPECT_EQ(FullDDL(*field), "CODE D_CODE DEFAULT 7 NOT NULL");
}

// ReturnArgument chooses between two forms. If it is above 0, every argument is listed and RETURNS
// PARAMETER gives that number. If it is 0, the argument whose Position is 0 is taken out of the
// list and written after RETURNS, and without such an argument there is no RETURNS clause.
TEST(MetaDDL, ExternalFunctionArgumentsAndReturnForms) {
  struct Arg {
    TMetaFieldType Type;
    // Of the mechanisms used here, 0 is written as BY VALUE, 2 as BY DESCRIPTOR and -1 as FREE_IT,
    // while 1 and 5 add nothing.
    int16_t Position, Mechanism;
  };
  struct Case {
    const char* What;
    int16_t ReturnArgument;
    std::vector<Arg> Args;
    std::string Body;
  };
  // In the third case the return value is stored first but written last. A comma placed by list
  // index would go wrong there, so the separators have to follow the arguments actually written.
  const Case cases[] = {
      {"returned through a parameter",
       2,
       {{mftDoublePrecision, 1, 1}, {mftDoublePrecision, 2, 1}},
       "\r  DOUBLE PRECISION,\r  DOUBLE PRECISION\r  RETURNS PARAMETER 2"},
      {"mechanisms",
       3,
       {{mftBlob, 1, 2}, {mftInteger, 2, 0}, {mftBlob, 3, -1}},
       "\r  BLOB BY DESCRIPTOR,\r  INTEGER BY VALUE,\r  BLOB FREE_IT\r  RETURNS PARAMETER 3"},
      {"separate return value written last, commas count written arguments",
       0,
       {{mftDate, 0, -1}, {mftSmallint, 1, 1}, {mftTime, 2, 5}},
       "\r  SMALLINT,\r  TIME\r  RETURNS DATE FREE_IT"},
      {"no argument at the return position", 0, {{mftInteger, 1, 1}}, "\r  INTEGER"},
      {"no arguments", 0, {}, ""},
  };
  for (const Case& c : cases) {
    TMetaUDF udf;
    udf.Name = "F";
    udf.Module = "udflib";
    udf.Entry = "fn";
    udf.ReturnArgument = c.ReturnArgument;
    for (const Arg& a : c.Args) {
      // The argument joins the function's list on construction, and the list order is the order of
      // writing.
      auto arg = new TMetaUDFField(&udf, OIDUDFField);
      arg->FieldType = a.Type;
      arg->Position = a.Position;
      arg->Mechanism = a.Mechanism;
      arg->SubType = 1;  // a blob argument shows none of its details
    }
    EXPECT_EQ(OwnDDL(udf),
              "DECLARE EXTERNAL FUNCTION F" + c.Body + "\r  ENTRY_POINT 'fn' MODULE_NAME 'udflib';")
        << c.What;
  }
}

// Shows that key columns are stored as positions, resolved to names when the DDL is written, and
// that their stored order is kept. For a foreign key two tables are involved: its own columns come
// from T and the referenced ones from U.
TEST(MetaDDL, KeysLeaveOutServerMadeNamesAndWriteEveryRule) {
  TMetaDataBase db;
  auto target = new TMetaTable(&db, OIDTable);
  target->Name = "U";
  sample::AddColumn(*target, "B", mftInteger, 4);
  sample::AddColumn(*target, "C", mftInteger, 4);
  auto table = new TMetaTable(&db, OIDTable);
  table->Name = "T";
  sample::AddColumn(*table, "A", mftInteger, 4);
  sample::AddColumn(*table, "Z", mftInteger, 4);
  struct Case {
    const char* Name;
    TReferentialAction Delete, Update;
    std::string Expected;
  };
  // A name starting with INTEG_ is one the server made up, so the CONSTRAINT clause is dropped and
  // the server may choose again. The rule frRestrict writes nothing, so the first case has neither
  // an ON DELETE nor an ON UPDATE part.
  const Case cases[] = {
      {"INTEG_41", frRestrict, frRestrict,
       "ALTER TABLE T ADD FOREIGN KEY (A, Z) REFERENCES U (C, B);"},
      {"FK_T", frCascade, frSetDefault,
       "ALTER TABLE T ADD CONSTRAINT FK_T FOREIGN KEY (A, Z) REFERENCES U (C, B) ON DELETE CASCADE "
       "ON UPDATE SET DEFAULT;"},
      {"FK_T", frSetDefault, frSetNull,
       "ALTER TABLE T ADD CONSTRAINT FK_T FOREIGN KEY (A, Z) REFERENCES U (C, B) ON DELETE SET "
       "DEFAULT ON UPDATE SET NULL;"},
      // Only the prefix counts: a name containing it elsewhere is written.
      {"FK_INTEG_1", frRestrict, frCascade,
       "ALTER TABLE T ADD CONSTRAINT FK_INTEG_1 FOREIGN KEY (A, Z) REFERENCES U (C, B) ON UPDATE "
       "CASCADE;"},
  };
  for (const Case& c : cases) {
    auto fk = sample::AddKey<TMetaForeign>(*table, OIDForeign, c.Name, {0, 1});
    // U was added first and so has position 0 among the root's tables. The indexes {1, 0} then
    // pick C before B, giving "U (C, B)".
    fk->ForTableIndex = 0;
    fk->ForFieldIndexes = {1, 0};
    fk->DeleteRule = c.Delete;
    fk->UpdateRule = c.Update;
    EXPECT_EQ(OwnDDL(*fk), c.Expected);
    // Deleting the key also takes it out of the table's list, so each case starts without the one
    // before.
    delete fk;
  }
  // The columns come out as (Z, A), following the index list {1, 0} and not the order of the
  // table's columns.
  auto pk = sample::AddKey<TMetaPrimary>(*table, OIDPrimary, "INTEG_3", {1, 0});
  EXPECT_EQ(OwnDDL(*pk), "ALTER TABLE T ADD PRIMARY KEY (Z, A);");
  auto uq = sample::AddKey<TMetaUnique>(*table, OIDUnique, "UQ_T", {1});
  // UQ_T is not a server-made name, yet it is still left out: a unique constraint is written
  // without its name whatever the name is. FullDDL is used because OwnDDL would return an empty
  // string.
  EXPECT_EQ(FullDDL(*uq), "ALTER TABLE T ADD UNIQUE (Z);");
  auto ix = sample::AddKey<TMetaIndex>(*table, OIDIndex, "IX_T", {0});
  ix->Active = true;
  ix->Ascending = true;
  EXPECT_EQ(OwnDDL(*ix), "CREATE INDEX IX_T ON T (A);");
  // Ascending order is the default and has no word in the text, so only the descending form
  // changes the statement. UNIQUE comes before DESCENDING.
  ix->Unique = true;
  ix->Ascending = false;
  ix->Active = false;
  EXPECT_EQ(OwnDDL(*ix),
            "CREATE UNIQUE DESCENDING INDEX IX_T ON T (A);\rALTER INDEX IX_T INACTIVE;");
}

// Stub, ALTER and header all start from the same header writer. The stub creates the procedure
// with its final parameters, and the ALTER form later repeats those parameters with the real body.
TEST(MetaDDL, ProcedureFormsShareTheHeader) {
  auto db = sample::OrderDatabase();
  const TMetaProcedure& proc = *db->Procedure(0);
  EXPECT_EQ(Text([&](TMetaStream& s) { proc.WriteStubDDL(s); }), "CREATE " + kProcHeader + kStub);
  EXPECT_EQ(Text([&](TMetaStream& s) { proc.WriteAlterDDL(s); }),
            "ALTER " + kProcHeader + "\rAS" + kProcSource + ";");
  // TOUCH has no parameters, so both the parentheses and RETURNS are left out.
  EXPECT_EQ(Text([&](TMetaStream& s) { db->Procedure(1)->WriteStubDDL(s); }),
            "CREATE PROCEDURE TOUCH" + kStub);
  // Outputs only: no input list, RETURNS on its own line.
  TMetaProcedure outs;
  outs.Name = "P";
  auto out = new TMetaProcOutField(&outs, OIDProcFieldOut);
  out->Name = "X";
  out->FieldType = mftInteger;
  auto out2 = new TMetaProcOutField(&outs, OIDProcFieldOut);
  out2->Name = "Y";
  out2->FieldType = mftDate;
  // The verb is passed in as plain text, which is how the header serves CREATE and ALTER alike;
  // RECREATE shows that it is not limited to those two.
  EXPECT_EQ(Text([&](TMetaStream& s) { outs.WriteHeaderDDL(s, "RECREATE"); }),
            "RECREATE PROCEDURE P\rRETURNS (\r   X INTEGER,\r   Y DATE)");
}

// The events are a set, so the order in which a case lists them carries no meaning. The text
// always runs INSERT, UPDATE, DELETE: {trDelete, trInsert, trUpdate} becomes "INSERT OR UPDATE OR
// DELETE".
TEST(MetaDDL, TriggerEventsAreJoinedInFixedOrder) {
  struct Case {
    TTriggerTime Prefix;
    TTriggerEvents Events;
    std::string Timing;
  };
  const Case cases[] = {
      {trBefore, {trInsert, trUpdate}, "BEFORE INSERT OR UPDATE"},
      {trAfter, {trDelete}, "AFTER DELETE"},
      {trAfter, {trDelete, trInsert, trUpdate}, "AFTER INSERT OR UPDATE OR DELETE"},
      {trBefore, {trUpdate, trDelete}, "BEFORE UPDATE OR DELETE"},
  };
  TMetaView view;
  view.Name = "V";
  for (const Case& c : cases) {
    // The name after FOR is that of the owner, so the trigger has to be created inside the view.
    auto trigger = new TMetaTrigger(&view, OIDViewTrigers);
    trigger->Name = "TR";
    trigger->Prefix = c.Prefix;
    trigger->Suffix = c.Events;
    // The position is signed and is written as it stands, without a check for negative values.
    trigger->Position = -3;
    trigger->Active = true;
    trigger->Source = "AS BEGIN END";
    EXPECT_EQ(OwnDDL(*trigger),
              "CREATE TRIGGER TR FOR V\rACTIVE " + c.Timing + " POSITION -3\rAS BEGIN END;");
    delete trigger;
  }
}

// The writing order differs from the order of the child lists: primary keys, unique constraints,
// indices, foreign keys, checks, then triggers. Groups are parted by an empty line, but the two
// indices by a single break.
TEST(MetaDDL, TableAndViewWriteTheirChildrenInFixedOrder) {
  auto db = sample::OrderDatabase();
  EXPECT_EQ(FullDDL(*db->Table(0)), kCountry + "\r\r" + kCountryPrimary);
  EXPECT_EQ(FullDDL(*db->Table(1)), kCustomer + "\r\r" + kCustomerPrimary + "\r\r" + kUnique +
                                        "\r\r" + kIndexSince + "\r" + kIndexRating + "\r\r" +
                                        kForeign + "\r\r" + kCheck + "\r\r" + kTrigger + "\r\r" +
                                        kAudit);
  EXPECT_EQ(FullDDL(*db->View(0)), kView + "\r\r" + kViewTrigger);
  EXPECT_EQ(FullDDL(*db->Domain(0)), kDomainName);  // no leading name
  // With no columns the parentheses still hold a line break, and the empty child lists add nothing
  // after the statement.
  TMetaTable empty;
  empty.Name = "E";
  EXPECT_EQ(FullDDL(empty), "CREATE TABLE E (\r);");
  // The third argument goes only between the children; the group itself still opens with an empty
  // line.
  EXPECT_EQ(Text([&](TMetaStream& s) { db->Table(1)->WriteChildrenDDL(s, OIDIndex, "--"); }),
            "\r\r" + kIndexSince + "--" + kIndexRating);
}

// The order lets each statement find what it names: domains come before tables, and unique and
// primary keys before the foreign keys that refer to them. Procedures appear twice, first as stubs
// so that other objects can call them, and at the end as ALTER statements, when the tables and
// views in their bodies exist.
TEST(MetaDDL, WholeDatabaseScriptHasItsSectionsInOrder) {
  auto db = sample::OrderDatabase();
  const std::string expected =
      "\r\r/* ROLES */\r\r" + kRole + "\r\r/* FUNCTIONS */\r\r" + kUdf + "\r\r/* DOMAINS */\r\r" +
      kDomainName + "\r" + kDomainMoney + "\r\r/* GENERATORS */\r\r" + kGenerator +
      "\r\r/* EXEPTIONS */\r\r" + kException + "\r\r/* PROCEDURES */\r\rCREATE " + kProcHeader +
      kStub + "\r\rCREATE PROCEDURE TOUCH" + kStub + "\r\r/* TABLES */\r\r" + kCountry + "\r\r" +
      kCustomer + "\r\r/* VIEWS */\r\r" + kView + "\r\r/* UNIQUE */\r\r" + kUnique +
      "\r\r/* PRIMARY */\r\r" + kCountryPrimary + "\r" + kCustomerPrimary +
      "\r\r/* FOREIGN */\r\r" + kForeign + "\r\r/* INDICES */\r\r" + kIndexSince + "\r" +
      kIndexRating + "\r\r/* CHECKS */\r\r\r" + kCheck + "\r\r/* TRIGGERS */\r\r\r" + kTrigger +
      "\r\r" + kAudit + "\r\r/* TRIGGERS (Views) */\r\r\r" + kViewTrigger +
      "\r\r/* PROCEDURES */\r\rALTER " + kProcHeader + "\rAS" + kProcSource +
      ";\r\rALTER PROCEDURE TOUCH\rAS\rBEGIN\r  EXIT;\rEND;";
  EXPECT_EQ(FullDDL(*db), expected);
}

// A section for domains, tables or the like is left out when its list is empty. The sections for
// keys, indices, checks and triggers depend on their owners instead: a single table brings out all
// six titles even if there is nothing to put under them, and a single view brings out the one for
// view triggers.
TEST(MetaDDL, DependentSectionsFollowTheOwnerLists) {
  TMetaDataBase db;
  EXPECT_EQ(FullDDL(db), "");
  (new TMetaGenerator(&db, OIDGenerator))->Name = "G";
  // No tables: none of the dependent sections, not even their titles.
  EXPECT_EQ(FullDDL(db), "\r\r/* GENERATORS */\r\rCREATE GENERATOR G;\rSET GENERATOR G TO 0;");
  // Each list is emptied before the next step so that the expected text shows the sections of one
  // owner kind alone.
  db.ClearChildren(OIDGenerator);
  (new TMetaTable(&db, OIDTable))->Name = "T";
  EXPECT_EQ(FullDDL(db),
            "\r\r/* TABLES */\r\rCREATE TABLE T (\r);\r\r/* UNIQUE */\r\r\r/* PRIMARY */\r"
            "\r\r/* FOREIGN */\r\r\r/* INDICES */\r\r\r/* CHECKS */\r\r\r/* TRIGGERS */\r");
  db.ClearChildren(OIDTable);
  (new TMetaView(&db, OIDView))->Name = "V";
  EXPECT_EQ(FullDDL(db),
            "\r\r/* VIEWS */\r\rCREATE VIEW V (\r)\rAS\r;\r\r/* TRIGGERS (Views) */\r");
}

// ------------------------------------------------------------ real server

class TempDir {
 public:
  // mkdtemp replaces the X characters in place and creates the directory, so it needs the string's
  // own writable buffer. If it fails, path_ stays empty, which the tests check before they build
  // file names from it.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quz-ddl-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // The overload with an error code does not throw on a file system error, which matters in a
  // destructor. The empty path of a failed constructor is skipped.
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Runs an isql script (line breaks as the file has them) and returns its exit
// status; the output goes to log.
int RunIsql(const TempDir& dir, const std::string& script, std::string& log) {
  const std::string in = dir.Path() + "/script.sql";
  const std::string out = dir.Path() + "/out.txt";
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // isql opens the file. Binary mode keeps the line breaks as given.
  std::ofstream(in, std::ios::binary) << script;
  // With -bail isql stops at the first failing statement and ends with a non-zero status; without
  // it a later success could hide the error. Error output is sent to the same file, so the log
  // shows the cause.
  const int status =
      std::system(("isql-fb -q -bail -user SYSDBA -i '" + in + "' > '" + out + "' 2>&1").c_str());
  std::ifstream result(out);
  // Replaces whatever an earlier run left in the log, so a search in it sees the last script's
  // output alone.
  log.assign(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
  return status;
}

// Turns the writer's carriage returns into line feeds for isql. The text is taken by value and
// changed in place, so the caller's copy keeps its form.
std::string Lines(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

// Works in three runs against one database file: the script without roles, procedures and
// triggers; then those statements under another terminator; then queries that read the result
// back.
TEST(MetaDDL, FirebirdAcceptsTheGeneratedStatements) {
  if (std::system("command -v isql-fb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no isql-fb";
  TempDir dir;
  // An empty path would put the script and the database in the root directory, so the test must
  // stop here.
  ASSERT_FALSE(dir.Path().empty());
  const std::string database = dir.Path() + "/ddl.fdb";

  // The script runs statement by statement at the default terminator, which
  // the role statement (no semicolon) and bodies with inner semicolons
  // (procedures, triggers) do not fit; those run below under their own
  // terminator.
  auto db = sample::OrderDatabase();
  for (int list : {OIDRole, OIDProcedure}) db->ClearChildren(list);
  // The checks stay in the script, since their statements hold no inner semicolon.
  db->Table(1)->ClearChildren(OIDTableTrigger);
  db->View(0)->ClearChildren(OIDViewTrigers);
  std::string log;
  // CREATE DATABASE also connects isql to the new database, so the statements that follow it in
  // the same script land there.
  ASSERT_EQ(RunIsql(dir, "CREATE DATABASE '" + database + "';\n" + Lines(FullDDL(*db)) + "\n", log),
            0)
      << log;

  // A second sample tree is needed because the first one has lost the very lists that are written
  // now.
  auto full = sample::OrderDatabase();
  std::string bodies = "CONNECT '" + database + "' USER SYSDBA;\nSET TERM ^ ;\n";
  // Ends each statement with ^ on a line of its own. The semicolons inside the bodies are then
  // ordinary text, and the role statement gets the terminator it lacks.
  auto add = [&](const std::string& statement) { bodies += Lines(statement) + "\n^\n"; };
  add(OwnDDL(*full->Child(OIDRole, 0)));
  // Every stub is created before the first ALTER, in the same order as in the whole-database
  // script, so a body may refer to a procedure further down the list.
  for (int i = 0; i < full->ProcedureCount(); ++i)
    add(Text([&](TMetaStream& s) { full->Procedure(i)->WriteStubDDL(s); }));
  for (int i = 0; i < full->ProcedureCount(); ++i)
    add(Text([&](TMetaStream& s) { full->Procedure(i)->WriteAlterDDL(s); }));
  for (int i = 0; i < full->Table(1)->ChildCount(OIDTableTrigger); ++i)
    add(OwnDDL(*full->Table(1)->Child(OIDTableTrigger, i)));
  add(OwnDDL(*full->View(0)->Child(OIDViewTrigers, 0)));
  bodies += "SET TERM ; ^\n";
  ASSERT_EQ(RunIsql(dir, bodies, log), 0) << log;

  // What the server now holds, read back from its system tables.
  ASSERT_EQ(RunIsql(dir,
                    "CONNECT '" + database +
                        "' USER SYSDBA;\nSET LIST ON;\n"
                        "SELECT RDB$MESSAGE FROM RDB$EXCEPTIONS;\n"
                        "SELECT COUNT(*) AS OBJECTS FROM RDB$RELATION_CONSTRAINTS "
                        "WHERE RDB$RELATION_NAME IN ('COUNTRY', 'CUSTOMER');\n"
                        "SELECT RDB$INDEX_INACTIVE AS SINCE_INACTIVE FROM RDB$INDICES "
                        "WHERE RDB$INDEX_NAME = 'IX_SINCE';\n"
                        "SELECT COUNT(*) AS TRIGGERS FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0;\n"
                        "SELECT GEN_ID(CUST_NO_GEN, 0) AS GEN FROM RDB$DATABASE;\n",
                    log),
            0)
      << log;
  // The message comes back with a single apostrophe, which shows that the doubled one in the
  // statement was only an escape.
  EXPECT_NE(log.find("Balance can't go below zero"), std::string::npos) << log;
  // Two primary keys, a foreign key, a unique constraint, a check and the
  // NOT NULL constraints of COUNTRY.COUNTRY and CUSTOMER.CUST_NO.
  EXPECT_NE(log.find("OBJECTS                         7"), std::string::npos) << log;
  // SET LIST ON prints one "name value" pair per line with the name padded to a fixed width. The
  // blanks are part of the searched text, so renaming an alias means adjusting them.
  EXPECT_NE(log.find("SINCE_INACTIVE                  1"), std::string::npos) << log;
  // The filter on RDB$SYSTEM_FLAG leaves the two triggers of CUSTOMER and the one of V_CUSTOMER;
  // those the server makes itself for constraints are not counted.
  EXPECT_NE(log.find("TRIGGERS                        3"), std::string::npos) << log;
  // GEN_ID with a step of 0 reads the value without changing it, so this is the 1015 set by the
  // generator's second statement.
  EXPECT_NE(log.find("GEN                             1015"), std::string::npos) << log;
}

// Proves the need for the doubling from both sides: the written statement is accepted, and the
// same message with its quotes left single is refused.
TEST(MetaDDL, QuoteInExceptionMessageWouldEndTheLiteralUndoubled) {
  if (std::system("command -v isql-fb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no isql-fb";
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  TMetaException error;
  error.Name = "E_QUOTE";
  error.Message = "it's 'quoted'";
  std::string log;
  const std::string create = "CREATE DATABASE '" + dir.Path() + "/q.fdb';\n";
  EXPECT_EQ(OwnDDL(error), "CREATE EXCEPTION E_QUOTE 'it''s ''quoted''';");
  EXPECT_EQ(RunIsql(dir, create + OwnDDL(error) + "\n", log), 0) << log;
  // The text as stored, between plain quotes, is refused.
  std::filesystem::remove(dir.Path() + "/q.fdb");
  // The database file was removed first because CREATE DATABASE fails on an existing file. The
  // script would then fail for that reason, and the check would pass without the quotes having
  // been tried.
  EXPECT_NE(RunIsql(dir, create + "CREATE EXCEPTION E_QUOTE 'it's 'quoted'';\n", log), 0);
}

}  // namespace
}  // namespace quz
