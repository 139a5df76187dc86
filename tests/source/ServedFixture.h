// A test server of the suite's own with a database holding the table
// T (A INTEGER), and the attachment of a database component to it through
// the server: for the suites that kill the server under the components.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ComponentFixture.h"
#include "TestServer.h"
#include "XoQuz.h"

namespace quz::testing {

class ServedTableT : public ::testing::Test {
 protected:
  void SetUp() override {
    QUZ_NEEDS_ATTACHMENT();
    server_.Start();
    path_ = server_.DataFolder() + "/served.fdb";
    test::CreateDatabaseFile(path_);
    test::RunScript(
        server_.ConnectionString(path_), "CREATE TABLE T (A INTEGER);\nCOMMIT;\n",
        test::IsqlOptions().WithLogin(test::TestServer::User(), test::TestServer::Password()));
  }

  // Connects `db` through the server (its current port: a restarted server
  // may have another).
  void Attach(TXoQuzDataBase& db) {
    db.SetLibraryName(ClientLibraryPath());
    db.SetDatabaseName(server_.ConnectionString(path_));
    db.SetUserName(test::TestServer::User());
    db.SetPassWord(test::TestServer::Password());
    db.SetConnected(true);
  }

  test::TestServer server_;
  std::string path_;
};

}  // namespace quz::testing
