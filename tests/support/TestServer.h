// A Firebird server of the test run's own: the platform's server binary
// started directly under our control, on a free loopback port, with a
// configuration root, lock folder and security database of its own, and
// SYSDBA's password from the test settings (FirebirdEnv.h). It needs no system
// server and no platform state. What is attached through it is left to tests.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "TempDir.h"
#include "TestDatabase.h"

namespace quz::test {

class TestServer {
 public:
  TestServer();
  // Stops the server when it still runs.
  ~TestServer();

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Chooses a free port on 127.0.0.1, starts the server and returns once it
  // accepts connections. Throws quz::Exception with the server's output when
  // it does not come up. Starting a running server does nothing; a
  // stopped one starts again on its old port when that is still free.
  void Start();
  // Asks the server to shut down and waits for it; kills it when it does not
  // end within two seconds (see TestServer.cpp). Does nothing when it is not
  // running.
  void Stop();
  // Ends the server at once (SIGKILL), as a crash or a pulled cable would:
  // attachments through it see the connection broken.
  void Kill();

  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }  // 0 before the first start
  pid_t Pid() const { return pid_; }

  // "127.0.0.1/<port>:<path>", the remote connection string of a database.
  std::string ConnectionString(const std::string& database_path) const;
  // A folder owned by this server, free for its databases.
  std::string DataFolder() const;
  // Creates a new database file_name in DataFolder() (made locally, before
  // the server opens it) and returns its path; ConnectionString(path)
  // reaches it through the server. Works whether the server runs or not.
  std::string CreateDatabase(std::string_view file_name = "test.fdb",
                             const DatabaseOptions& options = {});
  // Adds a user (or sets its password) in this server's security database;
  // the server must be running. The fixture schema grants R_CLERK to
  // CLERK1.
  void AddUser(const std::string& name, const std::string& password);

  // Everything the server printed so far (for failure messages).
  std::string Output() const;

  // The user and password the server accepts.
  static std::string User();
  static std::string Password();

 private:
  TempDir dir_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace quz::test
