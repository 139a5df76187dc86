// The fixture schema: a database of our own holding every object kind the
// metadata loader reads, and some rows. The scripts live in
// tests/support/schema; this unit runs them and lists the object names (which
// the fixtures' own tests check against a built database). What a suite
// expects of the objects is its own business.
#pragma once

#include <string>
#include <vector>

#include "TestDatabase.h"

namespace quz::test {

struct FixtureOptions {
  // Adds the optional BOOLEAN script (Firebird 3's type, which InterBase servers
  // lack; the library reads it at every level).
  bool WithBoolean = false;
  DatabaseOptions Database;
};

// The folder of the schema scripts.
std::string FixtureSchemaDir();
// The script files in the order they run.
std::vector<std::string> FixtureScripts(bool with_boolean);

// Runs the fixture scripts on an existing, empty database (a file path or a
// server's connection string). Throws with isql's output on failure.
void ApplyFixtureSchema(const std::string& database, bool with_boolean = false,
                        const IsqlOptions& login = {});

// A new embedded database holding the fixture schema and rows.
TestDatabase BuildFixtureDatabase(const FixtureOptions& options = {});

// What the fixture holds, in the order the system tables list it by name.
namespace fixture {
inline const std::vector<std::string> kTables = {"ALL_TYPES", "AUDIT_LOG",  "COUNTRY",
                                                 "CUSTOMER",  "EMPLOYEE",   "JOB",
                                                 "ORDERS",    "ORDER_LINE", "ORDER_STATUS"};
inline const std::vector<std::string> kViews = {"V_COUNTRY", "V_CUSTOMER_ORDERS", "V_ORDER_TOTALS"};
inline const std::vector<std::string> kProcedures = {
    "ADD_ORDER", "CLEAR_AUDIT", "COUNTS", "FIRST_LANGUAGE", "GET_CUSTOMER_ORDERS", "LOG_EVENT"};
inline const std::vector<std::string> kGenerators = {"GEN_AUDIT_ID", "GEN_BIG", "GEN_CUSTOMER_ID",
                                                     "SEQ_ORDER_NO", "gen lower"};
// A generator whose value (5000000000) needs more than 32 bits.
inline const std::string kBigGenerator = "GEN_BIG";
inline const std::vector<std::string> kExceptions = {"E_NEGATIVE_AMOUNT", "E_NOT_FOUND",
                                                     "E_ORDER_LOCKED"};
inline const std::vector<std::string> kFunctions = {"UDF_ABS", "UDF_BIN_AND", "UDF_LOWER",
                                                    "UDF_SUBSTR"};
inline const std::vector<std::string> kRoles = {"R_CLERK", "R_MANAGER"};
inline const std::vector<std::string> kDomains = {
    "D_AMOUNT", "D_BIG",  "D_CODE", "D_DAY",   "D_FLAG",  "D_ID",   "D_IMAGE",
    "D_LATIN",  "D_MEMO", "D_NAME", "D_RATIO", "D_STAMP", "D_TITLE"};
// Added by the optional BOOLEAN script.
inline const std::vector<std::string> kBooleanTables = {"BOOL_TYPES"};
inline const std::vector<std::string> kBooleanDomains = {"D_BOOL"};
}  // namespace fixture

}  // namespace quz::test
