// The client library inside the test process sees the fixtures' environment:
// its embedded engine takes the private configuration (external functions
// allowed) and lock folder, and shares a database file with isql scripts run
// while it is attached. The few entry points are bound here by our own
// declarations; the database library's binding is tested elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DynLib.h"
#include "FirebirdEnv.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "XoQuzClientApi.h"

namespace quz::test {
namespace {

namespace fs = std::filesystem;

using AttachFn = ISC_STATUS (*)(ISC_STATUS*, int16_t, const char*, isc_handle*, int16_t,
                                const char*);
using DetachFn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*);
using StartMultipleFn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, int16_t, ISC_TEB*);
using CommitFn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*);
using ExecImmediateFn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, uint16_t, const char*,
                                       uint16_t, const XSQLDA*);
using InterpretFn = int32_t (*)(char*, uint32_t, const ISC_STATUS**);

// Database parameter block items of the client API.
constexpr char kDpbVersion1 = 1;
constexpr char kDpbUserName = 28;
constexpr char kDpbPassword = 29;

class EmbeddedClient {
 public:
  EmbeddedClient() {
    module_ = LoadModule(ClientLibraryPath());
    if (module_ == kNoModule) return;
    attach_ = reinterpret_cast<AttachFn>(FindSymbol(module_, "isc_attach_database"));
    detach_ = reinterpret_cast<DetachFn>(FindSymbol(module_, "isc_detach_database"));
    start_ = reinterpret_cast<StartMultipleFn>(FindSymbol(module_, "isc_start_multiple"));
    commit_ = reinterpret_cast<CommitFn>(FindSymbol(module_, "isc_commit_transaction"));
    execute_ = reinterpret_cast<ExecImmediateFn>(FindSymbol(module_, "isc_dsql_execute_immediate"));
    interpret_ = reinterpret_cast<InterpretFn>(FindSymbol(module_, "fb_interpret"));
  }
  ~EmbeddedClient() {
    if (db_ != 0) Detach();
    if (module_ != kNoModule) FreeModule(module_);
  }
  bool Loaded() const { return attach_ && detach_ && start_ && commit_ && execute_ && interpret_; }

  // Empty text on success, the client's error text otherwise.
  std::string Attach(const std::string& path, const std::string& password = "") {
    std::string dpb{kDpbVersion1, kDpbUserName, static_cast<char>(std::string(kSysdbaUser).size())};
    dpb += kSysdbaUser;
    if (!password.empty()) {
      dpb += kDpbPassword;
      dpb += static_cast<char>(password.size());
      dpb += password;
    }
    attach_(status_, static_cast<int16_t>(path.size()), path.c_str(), &db_,
            static_cast<int16_t>(dpb.size()), dpb.data());
    return Error();
  }
  std::string Execute(const std::string& sql) {
    isc_handle tr = 0;
    ISC_TEB teb{&db_, 0, nullptr};
    start_(status_, &tr, 1, &teb);
    if (std::string error = Error(); !error.empty()) return error;
    execute_(status_, &db_, &tr, static_cast<uint16_t>(sql.size()), sql.c_str(), 3, nullptr);
    std::string error = Error();
    commit_(status_, &tr);
    return error.empty() ? Error() : error;
  }
  std::string Detach() {
    detach_(status_, &db_);
    return Error();
  }

 private:
  std::string Error() {
    if (status_[0] != 1 || status_[1] == 0) return {};
    std::string text;
    char buffer[512];
    const ISC_STATUS* cursor = status_;
    while (interpret_(buffer, sizeof buffer, &cursor) > 0) text += std::string(buffer) + "\n";
    return text.empty() ? "error" : text;
  }

  ModuleHandle module_ = kNoModule;
  AttachFn attach_ = nullptr;
  DetachFn detach_ = nullptr;
  StartMultipleFn start_ = nullptr;
  CommitFn commit_ = nullptr;
  ExecImmediateFn execute_ = nullptr;
  InterpretFn interpret_ = nullptr;
  ISC_STATUS_ARRAY status_{};
  isc_handle db_ = 0;
};

bool LockFolderHasDatabaseLock() {
  for (const auto& entry : fs::directory_iterator(PrepareFirebirdEnvironment().LockDir)) {
    if (entry.path().filename().string().rfind("fb_lock_", 0) == 0) return true;
  }
  return false;
}

TEST(EmbeddedClient, InProcessEngineUsesTheFixtureConfigurationAndLockFolder) {
  TestDatabase db;
  db.Run(
      "DECLARE EXTERNAL FUNCTION UDF_LOWER CSTRING(255) RETURNS CSTRING(255) FREE_IT\n"
      "  ENTRY_POINT 'IB_UDF_lower' MODULE_NAME 'ib_udf';\n"
      "CREATE TABLE T (S VARCHAR(20));\n"
      "COMMIT;\n");
  EmbeddedClient client;
  ASSERT_TRUE(client.Loaded()) << LastLoadError();
  ASSERT_EQ(client.Attach(db.Path()), "");
  EXPECT_TRUE(LockFolderHasDatabaseLock());
  // The platform's own configuration forbids external functions; ours
  // allows the engine's shipped modules.
  EXPECT_EQ(client.Execute("INSERT INTO T SELECT UDF_LOWER('MiXeD') FROM RDB$DATABASE"), "");

  // isql shares the file while this process stays attached.
  db.Run("INSERT INTO T VALUES ('from isql');\nCOMMIT;\n");
  EXPECT_EQ(client.Execute("INSERT INTO T VALUES ('again')"), "");
  ASSERT_EQ(client.Detach(), "");

  const std::string out = db.Query("SELECT LIST(S, ',') FROM (SELECT S FROM T ORDER BY S);\n");
  EXPECT_NE(out.find("again,from isql,mixed"), std::string::npos) << out;
}

// The test server opens files exclusively: while one side (this process
// embedded, or the server) has a database open, the other is refused instead
// of sharing the file under two lock tables.
TEST(EmbeddedClient, ServerAndEmbeddedAccessToOneFileExcludeEachOther) {
  TestServer server;
  server.Start();
  const std::string path = server.CreateDatabase("shared.fdb");
  const IsqlOptions login = IsqlOptions().WithLogin(TestServer::User(), TestServer::Password());
  const std::string query = "SELECT 'SEEN' FROM RDB$DATABASE;\n";

  EmbeddedClient embedded;
  ASSERT_TRUE(embedded.Loaded()) << LastLoadError();
  ASSERT_EQ(embedded.Attach(path), "");
  const ProcessResult while_embedded = RunIsql(server.ConnectionString(path), query, login);
  EXPECT_EQ(while_embedded.Output.find("SEEN"), std::string::npos) << while_embedded.Output;
  EXPECT_NE(while_embedded.Output.find("already opened"), std::string::npos)
      << while_embedded.Output;
  ASSERT_EQ(embedded.Detach(), "");

  EmbeddedClient remote;
  ASSERT_EQ(remote.Attach(server.ConnectionString(path), TestServer::Password()), "");
  const ProcessResult while_served = RunIsql(path, query);
  EXPECT_EQ(while_served.Output.find("SEEN"), std::string::npos) << while_served.Output;
  EXPECT_NE(while_served.Output.find("already opened"), std::string::npos) << while_served.Output;
  ASSERT_EQ(remote.Detach(), "");

  const ProcessResult after = RunIsql(server.ConnectionString(path), query, login);
  EXPECT_NE(after.Output.find("SEEN"), std::string::npos) << after.Output;
}

// What a connection-loss test stands on: killing the server breaks a live
// remote attachment, and the restarted server answers the same connection
// string again.
TEST(EmbeddedClient, KilledServerBreaksTheAttachmentAndComesBackOnItsPort) {
  TestServer server;
  server.Start();
  const std::string target = server.ConnectionString(server.CreateDatabase("lost.fdb"));
  {
    EmbeddedClient client;
    ASSERT_TRUE(client.Loaded()) << LastLoadError();
    ASSERT_EQ(client.Attach(target, TestServer::Password()), "");
    ASSERT_EQ(client.Execute("CREATE TABLE T (I INTEGER)"), "");
    server.Kill();
    const std::string lost = client.Execute("INSERT INTO T VALUES (1)");
    EXPECT_NE(lost, "");
    EXPECT_NE(lost.find("connection"), std::string::npos) << lost;
    client.Detach();  // releases the dead handle; its error is expected
  }
  server.Start();
  EXPECT_EQ(server.ConnectionString(server.DataFolder() + "/lost.fdb"), target);
  EmbeddedClient again;
  ASSERT_EQ(again.Attach(target, TestServer::Password()), "");
  EXPECT_EQ(again.Execute("INSERT INTO T VALUES (2)"), "");
  EXPECT_EQ(again.Detach(), "");
}

}  // namespace
}  // namespace quz::test
