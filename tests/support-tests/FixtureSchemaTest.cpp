// The fixture schema builds on a fresh database and holds every object kind
// the metadata loader reads, with the variety later suites rely on (type
// codes, character sets of one and several bytes, every referential action,
// index kinds, trigger kinds). Checked against the system tables, not
// against the scripts' text.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "FixtureSchema.h"
#include "TestServer.h"
#include "XoQuzScript.h"

namespace quz::test {
namespace {

// One fixture database for the whole suite: building it takes a few isql runs.
class FixtureSchemaTest : public ::testing::Test {
 protected:
  // googletest calls this once, before the first test of the suite, so the tests share one
  // database. They stay independent because they only run SELECTs; a test that changed rows or
  // metadata would affect whichever tests run after it.
  static void SetUpTestSuite() {
    // WithBoolean brings in the boolean objects, which is why the expected table and domain lists
    // below are joined with the boolean ones and why BOOL_TYPES can be queried.
    db_ =
        new TestDatabase(BuildFixtureDatabase(FixtureOptions{.WithBoolean = true, .Database = {}}));
  }
  // Runs once after the suite's last test. Clearing the pointer keeps a stale address from
  // outliving the database, and a later SetUpTestSuite in the same process simply assigns a new
  // one.
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  // The rows are compared with vectors element by element, so a query used this way needs an ORDER
  // BY. The queries wrap system names in TRIM because the engine stores them as blank-padded CHAR.
  static std::vector<std::string> Column(const std::string& select) {
    return db_->QueryColumn(select);
  }
  // Takes the first row and ignores later ones, so it suits queries that yield a single row. No
  // rows gives an empty string, which fails against a non-empty expected value instead of reading
  // past the end of an empty vector.
  static std::string Value(const std::string& select) {
    const std::vector<std::string> rows = Column(select);
    return rows.empty() ? std::string() : rows.front();
  }
  // Drops order and duplicates, for queries where only the presence of a value counts and the
  // server may return rows in any order.
  static std::set<std::string> Set(const std::string& select) {
    const std::vector<std::string> rows = Column(select);
    return {rows.begin(), rows.end()};
  }
  // Owned by the suite and valid only between SetUpTestSuite and TearDownTestSuite; the helpers
  // above dereference it without a check.
  static TestDatabase* db_;
};
TestDatabase* FixtureSchemaTest::db_ = nullptr;

// Merges two expected lists into the byte order the queries return. Appending alone is not enough:
// {A, C} with {B} would give A, C, B, while ORDER BY gives A, B, C. The first list is taken by
// value, so the shared fixture constant stays unchanged.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  return a;
}

TEST_F(FixtureSchemaTest, HoldsEveryObjectKindUnderTheListedNames) {
  // The explicit IS NULL test is needed because NULL <> 1 is unknown in SQL, not true, so a row
  // without a system flag would otherwise be lost. An empty RDB$VIEW_BLR separates tables from
  // views, which share this system table.
  EXPECT_EQ(Column("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE (RDB$SYSTEM_FLAG <> 1 "
                   "OR RDB$SYSTEM_FLAG IS NULL) AND (NOT RDB$FLAGS IS NULL) AND RDB$VIEW_BLR IS "
                   "NULL AND RDB$SECURITY_CLASS STARTING WITH 'SQL$' ORDER BY RDB$RELATION_NAME"),
            Joined(fixture::kTables, fixture::kBooleanTables));
  // The list is compared as it stands, without Joined, so the constant itself has to be kept in
  // sorted order. The same holds for the other lists passed directly below.
  EXPECT_EQ(Column("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE (RDB$SYSTEM_FLAG <> 1 "
                   "OR RDB$SYSTEM_FLAG IS NULL) AND NOT RDB$VIEW_BLR IS NULL ORDER BY 1"),
            fixture::kViews);
  // There is no system filter here, nor in the exceptions query, so each row of the system table
  // has to appear in the expected list.
  EXPECT_EQ(Column("SELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES ORDER BY 1"),
            fixture::kProcedures);
  EXPECT_EQ(Column("SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE NOT "
                   "RDB$GENERATOR_NAME STARTING WITH 'RDB$' AND NOT RDB$GENERATOR_NAME STARTING "
                   "WITH 'SQL$' AND (RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG <> 1) ORDER BY 1"),
            fixture::kGenerators);
  EXPECT_EQ(Column("SELECT TRIM(RDB$EXCEPTION_NAME) FROM RDB$EXCEPTIONS ORDER BY 1"),
            fixture::kExceptions);
  EXPECT_EQ(Column("SELECT TRIM(RDB$FUNCTION_NAME) FROM RDB$FUNCTIONS WHERE RDB$SYSTEM_FLAG IS "
                   "NULL OR RDB$SYSTEM_FLAG = 0 ORDER BY 1"),
            fixture::kFunctions);
  // Requiring a flag of 0 leaves out the predefined RDB$ADMIN role. Unlike the function query
  // above, this one would also drop a role whose flag is NULL.
  EXPECT_EQ(
      Column("SELECT TRIM(RDB$ROLE_NAME) FROM RDB$ROLES WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1"),
      fixture::kRoles);
  // RDB$FIELDS also holds an unnamed-domain row, called RDB$ plus a number, for columns declared
  // with a plain type; the prefix filters those out. STARTING WITH takes the underscore literally,
  // where LIKE would treat it as a wildcard.
  EXPECT_EQ(Column("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$FIELDS WHERE RDB$FIELD_NAME STARTING "
                   "WITH 'D_' ORDER BY 1"),
            Joined(fixture::kDomains, fixture::kBooleanDomains));
}

// Scaled numbers are stored as integers with a negative scale: C_NUMERIC_9_3=8:9:-3 is a 32-bit
// integer in which 12345 means 12.345. Ten digits no longer fit 32 bits, so DECIMAL(10,5) becomes
// type 16.
TEST_F(FixtureSchemaTest, AllTypesTableCoversEveryStorageTypeAndScaledPrecision) {
  // smallint 7, integer 8, float 10, date 12, time 13, char 14, bigint 16,
  // double 27, timestamp 35, varchar 37, blob 261.
  const std::set<std::string> types =
      Set("SELECT DISTINCT F.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON "
          "F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE WHERE R.RDB$RELATION_NAME = 'ALL_TYPES'");
  // Checks presence only: a further type code in the table passes, and each missing one is
  // reported by its own message.
  for (const char* code : {"7", "8", "10", "12", "13", "14", "16", "27", "35", "37", "261"}) {
    EXPECT_TRUE(types.count(code)) << "no column of type code " << code;
  }
  // type:precision:scale of the scaled columns.
  EXPECT_EQ(Column("SELECT TRIM(R.RDB$FIELD_NAME) || '=' || F.RDB$FIELD_TYPE || ':' || "
                   "F.RDB$FIELD_PRECISION || ':' || F.RDB$FIELD_SCALE FROM RDB$RELATION_FIELDS R "
                   "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE WHERE "
                   "R.RDB$RELATION_NAME = 'ALL_TYPES' AND (R.RDB$FIELD_NAME STARTING WITH "
                   "'C_NUMERIC' OR R.RDB$FIELD_NAME STARTING WITH 'C_DECIMAL') ORDER BY "
                   "R.RDB$FIELD_POSITION"),
            (std::vector<std::string>{"C_NUMERIC_4_2=7:4:-2", "C_NUMERIC_9_3=8:9:-3",
                                      "C_NUMERIC_18_4=16:18:-4", "C_NUMERIC_18_18=16:18:-18",
                                      "C_DECIMAL_5=8:5:0", "C_DECIMAL_10_5=16:10:-5"}));
  // Text and binary blobs, and a segment size of their own.
  EXPECT_EQ(Set("SELECT F.RDB$FIELD_SUB_TYPE || '/' || F.RDB$SEGMENT_LENGTH FROM "
                "RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                "R.RDB$FIELD_SOURCE WHERE R.RDB$RELATION_NAME = 'ALL_TYPES' AND "
                "F.RDB$FIELD_TYPE = 261"),
            (std::set<std::string>{"0/80", "0/100", "0/4096", "1/80", "1/512"}));
  // A computed column keeps its expression in the RDB$FIELDS row that its RDB$FIELD_SOURCE names,
  // so the columns are counted through that link.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'ALL_TYPES' "
                  "AND RDB$FIELD_SOURCE IN (SELECT RDB$FIELD_NAME FROM RDB$FIELDS WHERE "
                  "RDB$COMPUTED_BLR IS NOT NULL)"),
            "2");
}

// Bytes per character matter to any reader of field lengths, which the engine stores in bytes: ten
// characters take 40 bytes in UTF8, 30 in UNICODE_FSS and 10 in WIN1252.
TEST_F(FixtureSchemaTest, DomainsCarryDefaultsNotNullAndCharacterSetsOfOneAndSeveralBytes) {
  EXPECT_EQ(Column("SELECT TRIM(F.RDB$FIELD_NAME) || ':' || TRIM(C.RDB$CHARACTER_SET_NAME) || ':' "
                   "|| C.RDB$BYTES_PER_CHARACTER FROM RDB$FIELDS F JOIN RDB$CHARACTER_SETS C ON "
                   "C.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID WHERE F.RDB$FIELD_NAME IN "
                   "('D_NAME', 'D_TITLE', 'D_CODE', 'D_LATIN') ORDER BY 1"),
            (std::vector<std::string>{"D_CODE:UNICODE_FSS:3", "D_LATIN:ISO8859_1:1",
                                      "D_NAME:WIN1252:1", "D_TITLE:UTF8:4"}));
  // COALESCE is needed because a nullable domain may hold NULL in the flag, and concatenating NULL
  // makes the whole row NULL. The default source is a blob of the text as written, so it keeps the
  // DEFAULT keyword and the doubled quote.
  EXPECT_EQ(Column("SELECT TRIM(RDB$FIELD_NAME) || ':' || COALESCE(RDB$NULL_FLAG, 0) || ':' || "
                   "CAST(RDB$DEFAULT_SOURCE AS VARCHAR(100)) FROM RDB$FIELDS WHERE RDB$FIELD_NAME "
                   "IN ('D_TITLE', 'D_AMOUNT') ORDER BY 1"),
            (std::vector<std::string>{"D_AMOUNT:1:DEFAULT 0", "D_TITLE:1:DEFAULT 'it''s new'"}));
}

// UNION merges update and delete rules, so each action must occur on at least one side, not on
// both. In the second query the inner join to the index segments yields one row per key column,
// which COUNT(*) turns into the column count; CHECK and NOT NULL constraints have no index and
// drop out.
TEST_F(FixtureSchemaTest, KeysUseEveryReferentialActionAndSeveralColumns) {
  const std::set<std::string> rules =
      Set("SELECT TRIM(RDB$UPDATE_RULE) FROM RDB$REF_CONSTRAINTS UNION SELECT "
          "TRIM(RDB$DELETE_RULE) FROM RDB$REF_CONSTRAINTS");
  // Firebird 3 stores NO ACTION under that name; older servers wrote RESTRICT.
  EXPECT_EQ(rules, (std::set<std::string>{"CASCADE", "NO ACTION", "SET DEFAULT", "SET NULL"}));
  // Constraint:type:columns, for the multi-column ones.
  EXPECT_EQ(Column("SELECT TRIM(C.RDB$CONSTRAINT_NAME) || ':' || TRIM(C.RDB$CONSTRAINT_TYPE) || "
                   "':' || COUNT(*) FROM RDB$RELATION_CONSTRAINTS C JOIN RDB$INDEX_SEGMENTS S ON "
                   "S.RDB$INDEX_NAME = C.RDB$INDEX_NAME WHERE C.RDB$RELATION_NAME NOT STARTING "
                   "WITH 'RDB$' AND C.RDB$RELATION_NAME NOT STARTING WITH 'MON$' GROUP BY "
                   "C.RDB$CONSTRAINT_NAME, "
                   "C.RDB$CONSTRAINT_TYPE HAVING COUNT(*) > 1 ORDER BY 1"),
            (std::vector<std::string>{"FK_LINE_ORDER:FOREIGN KEY:2", "PK_ORDERS:PRIMARY KEY:2",
                                      "PK_ORDER_LINE:PRIMARY KEY:3", "UQ_CUSTOMER_NAME:UNIQUE:2"}));
  // Counts constraints, not the triggers that implement them; a single CHECK is backed by more
  // than one trigger.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE = "
                  "'CHECK' AND RDB$RELATION_NAME IN ('CUSTOMER', 'ORDER_LINE', 'EMPLOYEE')"),
            "4");
}

// The LEFT JOIN with a NULL constraint name keeps just the indices no constraint owns.
// UX_ORDER_LINE_PRODUCT:1:0:1:3 reads as unique, active, descending, three columns;
// IX_CUSTOMER_UPPER_LAST has 0 columns because it indexes an expression. In byte order S sorts
// before the underscore, so IX_ORDERS_ comes ahead of IX_ORDER_LINE_.
TEST_F(FixtureSchemaTest, IndicesThatBackNoConstraintAreAscendingDescendingUniqueAndInactive) {
  // name:unique:inactive:descending:columns
  EXPECT_EQ(
      Column("SELECT TRIM(I.RDB$INDEX_NAME) || ':' || COALESCE(I.RDB$UNIQUE_FLAG, 0) || ':' "
             "|| COALESCE(I.RDB$INDEX_INACTIVE, 0) || ':' || COALESCE(I.RDB$INDEX_TYPE, 0) "
             "|| ':' || I.RDB$SEGMENT_COUNT FROM RDB$INDICES I LEFT JOIN "
             "RDB$RELATION_CONSTRAINTS C ON C.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE "
             "C.RDB$CONSTRAINT_NAME IS NULL AND (I.RDB$SYSTEM_FLAG IS NULL OR "
             "I.RDB$SYSTEM_FLAG = 0) ORDER BY 1"),
      (std::vector<std::string>{"IX_ALL_TYPES_INACTIVE:0:1:0:2", "IX_CUSTOMER_FIRST_NAME:0:0:0:1",
                                "IX_CUSTOMER_UPPER_LAST:0:0:0:0", "IX_ORDERS_ORDERED_AT:0:0:1:1",
                                "IX_ORDER_LINE_QTY_PRICE:0:0:0:2", "UX_EMPLOYEE_CODE:1:0:0:1",
                                "UX_ORDER_LINE_PRODUCT:1:0:1:3"}));
}

// CHECK constraints are implemented as triggers, hence the NOT IN. To decode a type, add 1: the
// lowest bit is 0 for before and 1 for after, and each following pair of bits is an event, 1
// insert, 2 update, 3 delete. For 17, 18 is binary 10 01 0: before, insert, update. For 114, 115
// is 11 10 01 1: after, insert, update, delete.
TEST_F(FixtureSchemaTest, TriggersComeBeforeAndAfterForOneOrSeveralEventsOnTablesAndViews) {
  // relation:name:type:position:inactive for the user triggers.
  EXPECT_EQ(
      Column("SELECT TRIM(RDB$RELATION_NAME) || ':' || TRIM(RDB$TRIGGER_NAME) || ':' || "
             "RDB$TRIGGER_TYPE || ':' || RDB$TRIGGER_SEQUENCE || ':' || "
             "RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE (RDB$SYSTEM_FLAG = 0 OR "
             "RDB$SYSTEM_FLAG IS NULL) AND RDB$TRIGGER_NAME NOT IN (SELECT "
             "RDB$TRIGGER_NAME FROM RDB$CHECK_CONSTRAINTS) ORDER BY RDB$TRIGGER_NAME"),
      // Codes: 1 before insert, 4 after update, 6 after delete, 5 before
      // delete, 17 before insert or update, 114 after insert, update or
      // delete, 3 before update.
      (std::vector<std::string>{"CUSTOMER:CUSTOMER_AU:4:5:0", "CUSTOMER:CUSTOMER_BI:1:0:0",
                                "EMPLOYEE:EMPLOYEE_BD:5:2:1", "ORDERS:ORDERS_AD:6:10:0",
                                "ORDERS:ORDERS_BIU:17:1:0", "ORDER_LINE:ORDER_LINE_AIUD:114:3:0",
                                "V_COUNTRY:V_COUNTRY_BI:1:0:0", "V_COUNTRY:V_COUNTRY_BU:3:1:0"}));
}

// Function arguments include the result, so UDF_SUBSTR:4:2 means three inputs and a result, two of
// the four being C strings.
TEST_F(FixtureSchemaTest, ProceduresExceptionsFunctionsAndGeneratorsHoldTheirDetails) {
  // procedure:inputs:outputs
  EXPECT_EQ(
      Column("SELECT TRIM(P.RDB$PROCEDURE_NAME) || ':' || COALESCE(P.RDB$PROCEDURE_INPUTS, "
             "0) || ':' || COALESCE(P.RDB$PROCEDURE_OUTPUTS, 0) FROM RDB$PROCEDURES P ORDER "
             "BY 1"),
      (std::vector<std::string>{"ADD_ORDER:3:1", "CLEAR_AUDIT:0:0", "COUNTS:0:3",
                                "FIRST_LANGUAGE:1:1", "GET_CUSTOMER_ORDERS:1:3", "LOG_EVENT:5:0"}));
  EXPECT_EQ(Value("SELECT RDB$MESSAGE FROM RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = "
                  "'E_ORDER_LOCKED'"),
            "The customer's order is locked");
  // function:arguments including the result:C string arguments
  EXPECT_EQ(Column("SELECT TRIM(RDB$FUNCTION_NAME) || ':' || COUNT(*) || ':' || SUM(IIF("
                   "RDB$FIELD_TYPE = 40, 1, 0)) FROM RDB$FUNCTION_ARGUMENTS GROUP BY "
                   "RDB$FUNCTION_NAME ORDER BY 1"),
            (std::vector<std::string>{"UDF_ABS:2:0", "UDF_BIN_AND:3:0", "UDF_LOWER:2:2",
                                      "UDF_SUBSTR:4:2"}));
  // A step of 0 reads a generator without advancing it, so the check can be repeated. The quotes
  // preserve the lower case and the space in the first name; the unquoted one is folded to upper
  // case.
  EXPECT_EQ(Value("SELECT GEN_ID(\"gen lower\", 0) || '/' || GEN_ID(GEN_CUSTOMER_ID, 0) FROM "
                  "RDB$DATABASE"),
            "7/104");
}

TEST_F(FixtureSchemaTest, RowsAreThereAndTheExternalFunctionsRun) {
  // RDB$DATABASE holds exactly one row, so the five subqueries come back as one line, in the order
  // they are written.
  EXPECT_EQ(Value("SELECT (SELECT COUNT(*) FROM CUSTOMER) || '/' || (SELECT COUNT(*) FROM ORDERS) "
                  "|| '/' || (SELECT COUNT(*) FROM ORDER_LINE) || '/' || (SELECT COUNT(*) FROM "
                  "ALL_TYPES) || '/' || (SELECT COUNT(*) FROM BOOL_TYPES) FROM RDB$DATABASE"),
            "4/4/4/3/3");
  // Inserted through the view's trigger.
  EXPECT_EQ(Value("SELECT CODE FROM COUNTRY WHERE CODE = 'AUT'"), "AUT");
  // The expected text is three results run together: mixed, then 2.000000000000000 because UDF_ABS
  // returns a double, then bc. The last argument of UDF_SUBSTR is an end position, not a length:
  // characters 2 to 3 of abcdef.
  EXPECT_EQ(Value("SELECT UDF_LOWER('MiXeD') || UDF_ABS(-2) || UDF_SUBSTR('abcdef', 2, 3) FROM "
                  "RDB$DATABASE"),
            "mixed2.000000000000000bc");
  // All 18 digits are decimals, so a detour through a double, which holds about 16 digits, would
  // change the value.
  EXPECT_EQ(Value("SELECT C_NUMERIC_18_18 FROM ALL_TYPES WHERE ID = 2"), "-0.999999999999999999");
}

TEST_F(FixtureSchemaTest, Firebird3BooleanIsTypeCode23NotTheInterBaseCode) {
  // Later suites: Firebird 3 stores BOOLEAN as field type 23 (sqltype 32764),
  // where InterBase 7 uses 17 (sqltype 590).
  EXPECT_EQ(Value("SELECT F.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON "
                  "F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE WHERE R.RDB$RELATION_NAME = "
                  "'BOOL_TYPES' AND R.RDB$FIELD_NAME = 'C_BOOLEAN'"),
            "23");
}

// The extracted DDL of a database, without the lines that name its file.
std::string ExtractedDdl(const TestDatabase& db) {
  // Extraction uses UTF8, the same character set RunSplit feeds back, so text outside ASCII
  // survives the round trip.
  const ProcessResult result =
      RunProcess({IsqlProgram(), "-x", "-ch", "UTF8", "-u", kSysdbaUser, db.Path()});
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  std::string ddl;
  size_t start = 0;
  while (start < result.Output.size()) {
    size_t end = result.Output.find('\n', start);
    // A last line without a newline ends at the end of the output; start then moves past the size
    // and the loop stops.
    if (end == std::string::npos) end = result.Output.size();
    const std::string line = result.Output.substr(start, end - start);
    // The databases compared have different file names, so a line containing the path would differ
    // even when the schemas match.
    if (line.find(db.Path()) == std::string::npos) ddl += line + "\n";
    start = end + 1;
  }
  return ddl;
}

// Runs the statements of script one by one, each ended by a terminator of
// our own, so only the splitter decides where they end.
void RunSplit(const TestDatabase& db, const std::string& script) {
  // With this terminator a semicolon inside a procedure body no longer ends anything for isql. A
  // statement cut too early by the splitter reaches the engine incomplete. The marker itself must
  // not occur in a script.
  std::string rejoined = "SET TERM #!# ;\n";
  for (const TScriptStatement& s : SplitScript(script)) rejoined += s.Text + "#!#\n";
  db.Run(rejoined, IsqlOptions().WithCharacterSet("UTF8"));
}

// The splitter against the real engine: the fixture scripts, and the DDL
// isql extracts from the result (SET TERM blocks, stub-then-alter
// procedures), split and run statement by statement, give the same schema
// as the scripts run whole.
TEST(FixtureSchemaSplit, SplitStatementsRebuildTheSameSchema) {
  const TestDatabase whole = BuildFixtureDatabase();
  const std::string expected = ExtractedDdl(whole);
  // Guards the comparisons below: two empty or truncated extractions would also be equal. These
  // two finds show that the reference holds procedures and the SET TERM blocks around them.
  EXPECT_NE(expected.find("PROCEDURE ADD_ORDER"), std::string::npos) << expected;
  EXPECT_NE(expected.find("SET TERM"), std::string::npos) << expected;

  TestDatabase split(DatabaseOptions(), "split.fdb");
  // The files run in the order FixtureScripts returns them, each through its own isql run.
  for (const std::string& file : FixtureScripts(false)) RunSplit(split, ReadTextFile(file));
  EXPECT_EQ(ExtractedDdl(split), expected);

  TestDatabase extracted(DatabaseOptions(), "extracted.fdb");
  // The second round feeds the extracted DDL back in, so the result must reproduce the very text
  // it was built from.
  RunSplit(extracted, expected);
  EXPECT_EQ(ExtractedDdl(extracted), expected);
}

TEST(FixtureSchemaOnServer, BuildsThroughATestServer) {
  TestServer server;
  server.Start();
  const std::string path = server.CreateDatabase("fixture.fdb");
  const IsqlOptions login = IsqlOptions().WithLogin(TestServer::User(), TestServer::Password());
  ApplyFixtureSchema(server.ConnectionString(path), false, login);
  // Needs the external function to run inside the server process as well. The R= prefix marks the
  // result row within isql's raw output.
  const ProcessResult result =
      RunIsql(server.ConnectionString(path),
              "SELECT 'R=' || UDF_LOWER(NAME) FROM COUNTRY WHERE CODE = 'FRA';\n", login);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_NE(result.Output.find("R=france"), std::string::npos) << result.Output;

  // A user of the server's own, in the role the schema grants it.
  server.AddUser("CLERK1", "clerk-pw");
  // The role must be named at login for CURRENT_ROLE to report it. The count of 4 matches the
  // customer rows and shows that the role's rights allow reading the table.
  const ProcessResult clerk =
      RunIsql(server.ConnectionString(path),
              "SELECT 'ROLE=' || TRIM(CURRENT_ROLE) || ';' || COUNT(*) FROM CUSTOMER;\n",
              IsqlOptions().WithLogin("CLERK1", "clerk-pw").WithRole("R_CLERK"));
  EXPECT_EQ(clerk.ExitCode, 0) << clerk.Output;
  EXPECT_NE(clerk.Output.find("ROLE=R_CLERK;4"), std::string::npos) << clerk.Output;
  // A wrong password has to be refused, which shows that the successful login above was really
  // authenticated by the server; embedded access does not check passwords.
  const ProcessResult wrong =
      RunIsql(server.ConnectionString(path), "SELECT 1 FROM RDB$DATABASE;\n",
              IsqlOptions().WithLogin("CLERK1", "other"));
  EXPECT_NE(wrong.ExitCode, 0) << wrong.Output;
}

}  // namespace
}  // namespace quz::test
