// CREATE DATABASE through the client's execute-immediate entry point, which
// creates and attaches when given no database and no transaction.
#include "CreateDatabase.h"

#include <cctype>
#include <string_view>

#include "DynLib.h"
#include "ToolError.h"
#include "XoQuzClientApi.h"

namespace quz::sql {

namespace {

// The client's entry points, as the client API publishes them.
using ExecuteImmediateFn = ISC_STATUS (*)(ISC_STATUS* status, isc_handle* db, isc_handle* tr,
                                          unsigned short length, const char* statement,
                                          unsigned short dialect, const void* sqlda);
using DetachFn = ISC_STATUS (*)(ISC_STATUS* status, isc_handle* db);
using InterpretFn = int32_t (*)(char* buffer, unsigned int size, const ISC_STATUS** vector);

std::string Literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The client's own texts for a status vector, one line each.
std::string StatusText(ModuleHandle client, const ISC_STATUS* status) {
  auto interpret = reinterpret_cast<InterpretFn>(FindSymbol(client, "fb_interpret"));
  if (interpret == nullptr) return "error code " + std::to_string(status[1]);
  std::string text;
  const ISC_STATUS* cursor = status;
  char buffer[1024];
  while (interpret(buffer, sizeof buffer, &cursor) > 0) {
    if (!text.empty()) text += "\n";
    text += buffer;
  }
  return text.empty() ? "error code " + std::to_string(status[1]) : text;
}

// The client stays loaded for the life of the process: creating an embedded
// database brings the engine and its ICU data into it, and unloading them
// would leave that data behind unreachable. The driver's own load of the
// same file then finds it in place.
class TModule {
 public:
  explicit TModule(ModuleHandle handle) : handle_(handle) {}
  ModuleHandle Get() const { return handle_; }

 private:
  ModuleHandle handle_;
};

}  // namespace

std::string CreateDatabaseStatement(const TCreateRequest& r) {
  if (r.Database.empty()) throw EUsageError("no database to create");
  std::string sql = "CREATE DATABASE " + Literal(r.Database);
  if (!r.User.empty()) sql += " USER " + Literal(r.User);
  if (!r.Password.empty()) sql += " PASSWORD " + Literal(r.Password);
  if (r.PageSize > 0) sql += " PAGE_SIZE " + std::to_string(r.PageSize);
  if (!r.CharSet.empty()) {
    for (char c : r.CharSet)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
        throw EUsageError("character set \"" + r.CharSet + "\" is no character set name");
    sql += " DEFAULT CHARACTER SET " + r.CharSet;
  }
  return sql;
}

void CreateDatabase(const TCreateRequest& r) {
  const std::string sql = CreateDatabaseStatement(r);
  TModule client(LoadModule(r.ClientLibrary));
  if (client.Get() == kNoModule)
    throw EToolError("cannot load the client library " + r.ClientLibrary + ": " + LastLoadError() +
                     ". It comes with Debian's package libfbclient2.");
  auto execute =
      reinterpret_cast<ExecuteImmediateFn>(FindSymbol(client.Get(), "isc_dsql_execute_immediate"));
  auto detach = reinterpret_cast<DetachFn>(FindSymbol(client.Get(), "isc_detach_database"));
  if (execute == nullptr || detach == nullptr)
    throw EToolError("the client library " + r.ClientLibrary +
                     " lacks isc_dsql_execute_immediate or isc_detach_database");
  if (sql.size() > 65535) throw EUsageError("the database name is too long");
  ISC_STATUS_ARRAY status = {};
  isc_handle db = 0;
  isc_handle tr = 0;
  execute(status, &db, &tr, static_cast<unsigned short>(sql.size()), sql.c_str(),
          static_cast<unsigned short>(r.Dialect), nullptr);
  if (status[0] == 1 && status[1] != 0)
    throw EToolError("cannot create database " + r.Database + ": " +
                     StatusText(client.Get(), status));
  ISC_STATUS_ARRAY detachStatus = {};
  detach(detachStatus, &db);
  if (detachStatus[0] == 1 && detachStatus[1] != 0)
    throw EToolError("database " + r.Database + " was created, but detaching failed: " +
                     StatusText(client.Get(), detachStatus));
}

}  // namespace quz::sql
