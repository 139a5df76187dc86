// Creating a new, empty database: the one step the driver cannot do, so it
// calls the client library directly (loaded through platform/DynLib.h, with
// our own declarations of the two entry points it needs). Everything after
// the creation goes through the driver.
#pragma once

#include <string>

namespace quz::sql {

struct TCreateRequest {
  std::string ClientLibrary;  // file to load
  std::string Database;       // file path (embedded) or host:path
  std::string User;
  std::string Password;
  std::string CharSet;  // the database's default character set; empty: none
  int PageSize = 0;     // 0: the engine's default
  int Dialect = 3;
};

// The CREATE DATABASE statement for the request; names and the password
// travel as string literals with their quotes doubled, the character set
// only when it is a plain identifier. Throws EUsageError otherwise.
std::string CreateDatabaseStatement(const TCreateRequest& request);

// Creates the database and detaches again. Throws EToolError with the
// client's message (which never holds the password).
void CreateDatabase(const TCreateRequest& request);

}  // namespace quz::sql
