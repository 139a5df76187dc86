// The dbExpress connection and the driver's transactions. The host-side tests
// load this level's built driver library (QUZ_DRIVER_LIB) and reach the
// connection through the slot tables only, as a host does; the others look
// at the objects themselves for what the interface does not show (settings
// lines, transaction options). Real embedded databases and a test server
// stand behind every attach.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DbxConnection.h"
#include "DbxHost.h"
#include "DriverUnderTest.h"
#include "FirebirdEnv.h"
#include "MainDriver.h"
#include "RealClientBinding.h"
#include "TestDatabase.h"
#include "TestServer.h"

namespace quz {
namespace {

// True when the client QUZ_FBCLIENT names serves this level's table.
bool ClientServesThisLevel() { return testing::ClientLoadsAtThisLevel(); }

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body;
// inside a helper it would end only the helper and the test would run on. The do/while wrapper
// makes it one statement that takes its own semicolon.
#define QUZ_NEEDS_ATTACHMENT()                                                     \
  do {                                                                             \
    if (!ClientServesThisLevel())                                                  \
      GTEST_SKIP() << "the Firebird 3 client lacks entries of this level's table"; \
  } while (false)

using Connection = TDbxRef<ISQLConnection>;

// SetOption takes numbers and texts through the same integer parameter, so a text travels as its
// address. The callers pass string literals, which outlive any call.
intptr_t Text(const char* text) { return reinterpret_cast<intptr_t>(text); }

// ---- through the host --------------------------------------------------------------

class HostConnection : public ::testing::Test {
 protected:
  // A fatal failure inside the loader ends only the loader. The wrapper passes it on as a failure
  // of SetUp, and the test body then does not run with an empty driver reference.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::LoadDriverUnderTest(library_, &driver_)); }

  // Uses EXPECT because ASSERT needs a function that returns void. On failure the caller therefore
  // still gets a reference, possibly an empty one, with the failure already recorded.
  Connection NewConnection() {
    Connection connection;
    EXPECT_EQ(driver_.Call(&ISQLDriverSlots::getSQLConnection, connection.Out()), DBXERR_NONE);
    EXPECT_TRUE(connection);
    return connection;
  }
  // The value is a number or, through Text(), an address; the option code decides how it is read.
  static SQLResult Set(const Connection& c, TSQLConnectionOption option, intptr_t value) {
    return c.Call(&ISQLConnectionSlots::SetOption, option, value);
  }
  static SQLResult Get(const Connection& c, TSQLConnectionOption option, void* value,
                       int16_t max_length, int16_t* length) {
    return c.Call(&ISQLConnectionSlots::GetOption, option, value, max_length, length);
  }
  // A text answer read with a roomy buffer.
  static std::string GetText(const Connection& c, TSQLConnectionOption option) {
    char buffer[256];
    int16_t length = -1;
    // The length starts at -1, a value no text can have, so the comparison below also proves that
    // the call wrote it. The expected length leaves out the terminating zero.
    EXPECT_EQ(Get(c, option, buffer, sizeof buffer, &length), DBXERR_NONE) << option;
    EXPECT_EQ(length, static_cast<int16_t>(std::strlen(buffer))) << option;
    return buffer;
  }
  // T has to match the width the option answers in: uint8_t for the flags, int32_t or uint32_t for
  // most numbers, intptr_t for the callback values. The variable starts at zero, so bytes an
  // answer leaves out read as zero.
  template <typename T>
  static T GetNumber(const Connection& c, TSQLConnectionOption option) {
    T value{};
    // An arbitrary mark: number answers have to leave the length variable alone, and any write to
    // it would replace 777.
    int16_t length = 777;
    EXPECT_EQ(Get(c, option, &value, sizeof value, &length), DBXERR_NONE) << option;
    EXPECT_EQ(length, 777) << "a number answer touched the length, option " << option;
    return value;
  }
  // The descriptor lives only for the duration of the call. Its global identifier and custom
  // isolation are zero here; ConnectionObject::Desc fills them where a test looks at them.
  static SQLResult Begin(const Connection& c, uint32_t id, int32_t isolation = xilREADCOMMITTED) {
    TTransactionDesc desc{id, 0, isolation, 0};
    return c.Call(&ISQLConnectionSlots::beginTransaction, &desc);
  }
  // Only the identifier is filled in, whatever isolation the transaction was begun with, because
  // ending one looks it up by that identifier.
  static SQLResult End(const Connection& c, uint32_t id, bool commit) {
    TTransactionDesc desc{id, 0, 0, 0};
    return c.Call(commit ? &ISQLConnectionSlots::commit : &ISQLConnectionSlots::rollback, &desc);
  }
  // Transactions of other attachments that the server has running now.
  static int ServerTransactions(const test::TestDatabase& file) {
    // The query runs over an attachment of its own, whose transaction the WHERE clause leaves out.
    // The angle brackets mark the number within the surrounding output: from "<2>" atoi starts
    // behind the bracket and stops at the closing one, giving 2.
    const std::string out = file.Query(
        "SELECT '<' || COUNT(*) || '>' FROM MON$TRANSACTIONS "
        "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION;\n");
    const size_t open = out.find('<');
    // Output without the mark gives -1, which no count can equal, so a failed query is not
    // mistaken for zero transactions.
    return open == std::string::npos ? -1 : std::atoi(out.c_str() + open + 1);
  }

  // Members are destroyed in reverse order, so driver_ drops its reference while the library with
  // its code is still loaded. Keep library_ declared first. Connections are locals of the test
  // bodies and are gone before either.
  std::unique_ptr<TDbxDriverLibrary> library_;
  TDbxRef<ISQLDriver> driver_;
};

TEST_F(HostConnection, DriverHandsOutConnectionsWithOneReferenceAndClearsTheVariableFirst) {
  Connection first = NewConnection();
  Connection second = NewConnection();
  EXPECT_NE(first.Get(), second.Get());
  // AddRef answers the new count, so 2 means the connection came with exactly one reference. The
  // Release below restores that one, which the variable itself gives up at the end.
  EXPECT_EQ(first.Call(&ISQLConnectionSlots::AddRef), 2u);
  EXPECT_EQ(first.Call(&ISQLConnectionSlots::Release), 1u);
  // Without a variable there is nowhere to put one.
  EXPECT_EQ(driver_.Call(&ISQLDriverSlots::getSQLConnection, nullptr), kDbxDriverError);
}

TEST_F(HostConnection, EveryOptionIsStoredAndAnsweredInItsForm) {
  Connection c = NewConnection();
  // Defaults first.
  EXPECT_EQ(GetText(c, eConnRoleName), "");
  // An unset character set is answered as a name, unlike the unset role above, which is answered
  // as empty text.
  EXPECT_EQ(GetText(c, eConnServerCharSet), "NONE");
  EXPECT_EQ(GetNumber<uint8_t>(c, eConnWaitOnLocks), 1);
  EXPECT_EQ(GetNumber<uint8_t>(c, eConnCommitRetain), 0);
  EXPECT_EQ(GetNumber<int32_t>(c, eConnTxnIsoLevel), 0);
  EXPECT_EQ(GetNumber<uint32_t>(c, eConnNativeHandle), 0u);
  EXPECT_EQ(GetNumber<int32_t>(c, eConnMaxActiveComm), 0);
  EXPECT_EQ(GetNumber<int32_t>(c, eConnSqlDialect), 3);
  EXPECT_EQ(GetNumber<uint8_t>(c, eConnTrimChar), 0);

  ASSERT_EQ(Set(c, eConnRoleName, Text("ADMIN")), DBXERR_NONE);
  ASSERT_EQ(Set(c, eConnServerCharSet, Text("WIN1252")), DBXERR_NONE);
  ASSERT_EQ(Set(c, eConnWaitOnLocks, 0x100), DBXERR_NONE);  // low byte 0: false
  ASSERT_EQ(Set(c, eConnCommitRetain, 1), DBXERR_NONE);
  ASSERT_EQ(Set(c, eConnTxnIsoLevel, xilREPEATABLEREAD), DBXERR_NONE);
  // The two callback values are made-up numbers. The test only stores them and reads them back at
  // full pointer width.
  ASSERT_EQ(Set(c, eConnCallBack, 0x1234), DBXERR_NONE);
  ASSERT_EQ(Set(c, eConnCallBackInfo, 0x5678), DBXERR_NONE);
  ASSERT_EQ(Set(c, eConnSqlDialect, 1), DBXERR_NONE);
  ASSERT_EQ(Set(c, eConnTrimChar, 1), DBXERR_NONE);
  ASSERT_EQ(Set(c, eConnCatalogName, Text("CAT")), DBXERR_NONE);
  ASSERT_EQ(Set(c, eConnSchemaName, Text("SCH")), DBXERR_NONE);
  ASSERT_EQ(Set(c, eConnObjectName, Text("..OBJ")), DBXERR_NONE);

  EXPECT_EQ(GetText(c, eConnRoleName), "ADMIN");
  EXPECT_EQ(GetText(c, eConnServerCharSet), "WIN1252");
  EXPECT_EQ(GetNumber<uint8_t>(c, eConnWaitOnLocks), 0);
  EXPECT_EQ(GetNumber<uint8_t>(c, eConnCommitRetain), 1);
  EXPECT_EQ(GetNumber<uint8_t>(c, eConnRollbackRetain), 1) << "one setting behind both codes";
  EXPECT_EQ(GetNumber<int32_t>(c, eConnTxnIsoLevel), xilREPEATABLEREAD);
  EXPECT_EQ(GetNumber<intptr_t>(c, eConnCallBack), 0x1234);
  EXPECT_EQ(GetNumber<intptr_t>(c, eConnCallBackInfo), 0x5678);
  EXPECT_EQ(GetNumber<int32_t>(c, eConnSqlDialect), 1);
  EXPECT_EQ(GetNumber<uint8_t>(c, eConnTrimChar), 1);
  EXPECT_EQ(GetText(c, eConnCatalogName), "CAT");
  EXPECT_EQ(GetText(c, eConnSchemaName), "SCH");
  EXPECT_EQ(GetText(c, eConnObjectName), ".OBJ") << "only one leading dot is dropped";
  // The quoted form answers the same stored text as the plain object name, so a caller that needs
  // quotes has to add them itself.
  EXPECT_EQ(GetText(c, eConnQuotedObjectName), ".OBJ") << "no quotes are added";

  // Clears through the rollback code what was set through the commit code, so the shared setting
  // is checked in both directions.
  ASSERT_EQ(Set(c, eConnRollbackRetain, 0), DBXERR_NONE);
  EXPECT_EQ(GetNumber<uint8_t>(c, eConnCommitRetain), 0);
  // The qualified name is a second way to set the object name and also drops one leading dot: ".Q"
  // is read back as "Q" through eConnObjectName.
  ASSERT_EQ(Set(c, eConnQualifiedName, Text(".Q")), DBXERR_NONE);
  EXPECT_EQ(GetText(c, eConnObjectName), "Q");
  ASSERT_EQ(Set(c, eConnRoleName, Text("")), DBXERR_NONE);
  EXPECT_EQ(GetText(c, eConnRoleName), "");
}

TEST_F(HostConnection, UnsupportedOptionsChangeAndWriteNothing) {
  Connection c = NewConnection();
  // For these codes both directions are refused. Codes that work in one direction only are checked
  // after the loop.
  for (const int32_t code : {0, 1, 2, 8, 10, 11, 13, 18, 24, 31, 1000}) {
    const auto option = static_cast<TSQLConnectionOption>(code);
    EXPECT_EQ(Set(c, option, 1), DBXERR_NOTSUPPORTED) << code;
    std::array<unsigned char, 8> value;
    // A fill pattern other than zero, so that even an answer of zero bytes would be noticed.
    value.fill(0xA5);
    int16_t length = 99;
    EXPECT_EQ(Get(c, option, value.data(), value.size(), &length), DBXERR_NOTSUPPORTED) << code;
    for (unsigned char byte : value) EXPECT_EQ(byte, 0xA5) << code;
    EXPECT_EQ(length, 99) << code;
  }
  // Set-only and get-only codes.
  EXPECT_EQ(Set(c, eConnNativeHandle, 1), DBXERR_NOTSUPPORTED);
  EXPECT_EQ(Set(c, eConnMaxActiveComm, 1), DBXERR_NOTSUPPORTED);
  EXPECT_EQ(Set(c, eConnQuotedObjectName, Text("X")), DBXERR_NOTSUPPORTED);
  char text[16];
  int16_t length = 0;
  // The qualified name can be set but not read; the three codes above can be read but not set.
  EXPECT_EQ(Get(c, eConnQualifiedName, text, sizeof text, &length), DBXERR_NOTSUPPORTED);
  EXPECT_EQ(GetNumber<uint8_t>(c, eConnWaitOnLocks), 1) << "an unsupported code changed a setting";
}

TEST_F(HostConnection, TextAnswerNeedsRoomForItsTerminatingZero) {
  Connection c = NewConnection();
  ASSERT_EQ(Set(c, eConnRoleName, Text("ADMIN")), DBXERR_NONE);
  std::array<char, 8> buffer;
  buffer.fill('#');
  int16_t length = -1;
  // "ADMIN" has five characters and needs six bytes with its zero. With room for five the call
  // fails as a whole: no shortened text is written and the length keeps its -1.
  EXPECT_EQ(Get(c, eConnRoleName, buffer.data(), 5, &length), kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(c), "Buffer too small.");
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), "########");
  EXPECT_EQ(length, -1);
  EXPECT_EQ(Get(c, eConnRoleName, buffer.data(), 6, &length), DBXERR_NONE);
  // The explicit size of 8 keeps the zero and the two untouched marks in the expected string;
  // without it the string would end after "ADMIN".
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string("ADMIN\0##", 8));
  EXPECT_EQ(length, 5);
  // Byte answers write one byte.
  buffer.fill('#');
  // The answer is the default 0 in one byte. The seven marks behind it must survive although the
  // call was told of eight bytes of room.
  EXPECT_EQ(Get(c, eConnTrimChar, buffer.data(), buffer.size(), &length), DBXERR_NONE);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string("\0#######", 8));
}

TEST_F(HostConnection, ClientOfTheWrongLevelIsRefusedAtConnect) {
  // The reverse of QUZ_NEEDS_ATTACHMENT: this runs just where the attaching tests are skipped, so
  // either client has connect behaviour to check.
  if (ClientServesThisLevel()) GTEST_SKIP() << "the Firebird 3 client serves this level";
  test::TestDatabase file;
  Connection c = NewConnection();
  EXPECT_EQ(c.Call(&ISQLConnectionSlots::connect, file.Path().c_str(), "SYSDBA", ""),
            kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(c), "Incorrect Database Server version, check compiler options.");
}

TEST_F(HostConnection, ConnectsBeginsTransactionsByIdentifierAndEndsThem) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  Connection c = NewConnection();
  // Looking up the identifier comes before any need for an attachment, so ending an unknown
  // transaction gives the same message before connect as after it.
  EXPECT_EQ(End(c, 1, true), kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(c), "Transaction ID not found.");

  ASSERT_EQ(c.Call(&ISQLConnectionSlots::connect, file.Path().c_str(), "SYSDBA", ""), DBXERR_NONE)
      << DbxErrorMessage(c);
  EXPECT_NE(GetNumber<uint32_t>(c, eConnNativeHandle), 0u);

  ASSERT_EQ(Begin(c, 1), DBXERR_NONE) << DbxErrorMessage(c);
  ASSERT_EQ(Begin(c, 2, xilREPEATABLEREAD), DBXERR_NONE) << DbxErrorMessage(c);
  // The repeated call asks for read committed while 2 was begun as repeatable read. It still
  // succeeds, and the server count below stays at 2.
  ASSERT_EQ(Begin(c, 2), DBXERR_NONE) << "a known identifier begins nothing new";
  // Counts just the two begun transactions, which also shows that connecting does not start the
  // default one.
  EXPECT_EQ(ServerTransactions(file), 2);

  EXPECT_EQ(End(c, 1, true), DBXERR_NONE);
  EXPECT_EQ(ServerTransactions(file), 1);
  // A successful commit takes the identifier off the list, so a second commit of it fails like one
  // that was never begun.
  EXPECT_EQ(End(c, 1, true), kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(c), "Transaction ID not found.");
  EXPECT_EQ(End(c, 99, false), kDbxDriverError);
  EXPECT_EQ(DbxErrorMessage(c), "Transaction ID not found.");
  EXPECT_EQ(End(c, 2, false), DBXERR_NONE);
  EXPECT_EQ(ServerTransactions(file), 0);
  EXPECT_EQ(End(c, 2, false), kDbxDriverError);

  EXPECT_EQ(c.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE);
  EXPECT_EQ(GetNumber<uint32_t>(c, eConnNativeHandle), 0u);
  // Commands and metadata objects are handed out with one reference each
  // (their own suites are DbxCommandTest.cpp and DbxMetadataListTest.cpp).
  TDbxRef<ISQLCommand> command;
  // The connection is already disconnected here: handing out a command or a metadata object needs
  // no attachment.
  EXPECT_EQ(c.Call(&ISQLConnectionSlots::getSQLCommand, command.Out()), DBXERR_NONE);
  EXPECT_TRUE(command);
  TDbxRef<ISQLMetaData> metadata;
  EXPECT_EQ(c.Call(&ISQLConnectionSlots::getSQLMetaData, metadata.Out()), DBXERR_NONE);
  EXPECT_TRUE(metadata);
}

TEST_F(HostConnection, MissingFileFailsConnectWithTheServersMessage) {
  QUZ_NEEDS_ATTACHMENT();
  test::TempDir dir;
  const std::string missing = dir.File("missing.fdb");
  Connection c = NewConnection();
  EXPECT_EQ(c.Call(&ISQLConnectionSlots::connect, missing.c_str(), "SYSDBA", ""), kDbxDriverError);
  const std::string message = DbxErrorMessage(c);
  // The message has to name the file that was asked for, and a failed connect must leave no native
  // handle behind.
  EXPECT_NE(message.find(missing), std::string::npos) << message;
  EXPECT_NE(message.find("Error Code: "), std::string::npos) << message;
  EXPECT_EQ(GetNumber<uint32_t>(c, eConnNativeHandle), 0u);
}

TEST_F(HostConnection, WrongPasswordIsRefusedAndThePasswordNeverComesBack) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestServer server;
  server.Start();
  const std::string path = server.DataFolder() + "/served.fdb";
  test::CreateDatabaseFile(path);
  const std::string target = server.ConnectionString(path);
  // Built by extending the right password, so it is certain to differ from it whatever the server
  // was set up with.
  const std::string wrong = test::TestServer::Password() + "-Wr0ng";

  Connection c = NewConnection();
  EXPECT_EQ(c.Call(&ISQLConnectionSlots::connect, target.c_str(), "SYSDBA", wrong.c_str()),
            kDbxDriverError);
  std::string message = DbxErrorMessage(c);
  EXPECT_NE(message.find("password"), std::string::npos) << message;
  EXPECT_EQ(message.find(wrong), std::string::npos) << "password in the error text";

  const std::string right = test::TestServer::Password();
  // The same object connects after its refused attempt, so a failed connect leaves it usable.
  ASSERT_EQ(c.Call(&ISQLConnectionSlots::connect, target.c_str(), "SYSDBA", right.c_str()),
            DBXERR_NONE)
      << DbxErrorMessage(c);
  // No option answers it, whatever the code.
  for (int32_t code = 0; code <= 40; ++code) {
    // Results are ignored because both answered and unsupported codes are tried. The buffer starts
    // zeroed and is searched over all 512 bytes, so a password written behind the end of a text
    // would be found too.
    std::array<char, 512> buffer{};
    int16_t length = 0;
    Get(c, static_cast<TSQLConnectionOption>(code), buffer.data(), buffer.size(), &length);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()).find(right), std::string::npos)
        << "option " << code;
  }
  EXPECT_EQ(DbxErrorMessage(c).find(right), std::string::npos);
}

TEST_F(HostConnection, LostServerFailsTheNextCallAndLeavesTheConnectionDisconnected) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestServer server;
  server.Start();
  const std::string path = server.DataFolder() + "/served.fdb";
  test::CreateDatabaseFile(path);
  const std::string target = server.ConnectionString(path);
  Connection c = NewConnection();
  ASSERT_EQ(c.Call(&ISQLConnectionSlots::connect, target.c_str(), "SYSDBA",
                   test::TestServer::Password().c_str()),
            DBXERR_NONE)
      << DbxErrorMessage(c);
  // The open transaction gives the commit after the kill something to send, which is how the loss
  // is noticed.
  ASSERT_EQ(Begin(c, 1), DBXERR_NONE) << DbxErrorMessage(c);
  server.Kill();
  EXPECT_EQ(End(c, 1, true), kDbxDriverError);
  EXPECT_NE(DbxErrorMessage(c).find("connection"), std::string::npos) << DbxErrorMessage(c);
  // The failed commit alone has cleared the native handle; no disconnect was called yet.
  EXPECT_EQ(GetNumber<uint32_t>(c, eConnNativeHandle), 0u);
  // The transaction stays listed, ended; nothing more fails on the way out.
  EXPECT_EQ(End(c, 1, false), DBXERR_NONE) << DbxErrorMessage(c);
  EXPECT_EQ(c.Call(&ISQLConnectionSlots::disconnect), DBXERR_NONE) << DbxErrorMessage(c);
}

// ---- the objects themselves ------------------------------------------------------

class ConnectionObject : public ::testing::Test {
 protected:
  // The fixture holds one counted reference to each object, taken by hand because the pointers are
  // plain. The connection is built on the driver and on its vendor library name, so the driver has
  // to be made first.
  ConnectionObject()
      : driver_(new TQuzDbxDriver(test::ClientLibraryPath())),
        connection_(new TQuzDbxConnection(driver_, driver_->VendorLib())) {
    driver_->AddRef();
    connection_->AddRef();
  }
  // Gives the connection back before the driver it was built on. The pointer is null when the test
  // has already called ReleaseConnection.
  ~ConnectionObject() override {
    if (connection_ != nullptr) connection_->Release();
    driver_->Release();
  }
  // Lets a test observe what the last release does. Clearing the pointer keeps the destructor from
  // releasing a second time; the test must not use connection_ or references into it afterwards.
  void ReleaseConnection() {
    connection_->Release();
    connection_ = nullptr;
  }
  // 11 and 22 are arbitrary but different and not zero, so a test sees when the global identifier
  // and the custom isolation are lost or swapped.
  static TTransactionDesc Desc(uint32_t id, int32_t isolation = xilREADCOMMITTED) {
    return TTransactionDesc{id, 11, isolation, 22};
  }

  TQuzDbxDriver* driver_;
  TQuzDbxConnection* connection_;
};

TEST_F(ConnectionObject, IsMadeWithItsDatabaseAndADefaultTransactionBoundToIt) {
  TQuzDbxConnection& c = *connection_;
  EXPECT_EQ(c.DataBase().LibraryName(), test::ClientLibraryPath());
  EXPECT_EQ(c.DefaultTransaction().DataBase(), &c.DataBase());
  EXPECT_EQ(c.DefaultTransaction().Dialect(), 3);
  // With no transaction begun, the default one serves as the current one.
  EXPECT_EQ(&c.CurrentTransaction(), &c.DefaultTransaction());
  EXPECT_EQ(c.DefaultTransaction().Options(),
            (TTransParams{tpWait, tpReadCommitted, tpRecVersion}));
  EXPECT_EQ(c.DefaultTransaction().DefaultAction(), etmCommit);
  EXPECT_FALSE(c.DefaultTransaction().AutoRetain());
}

TEST_F(ConnectionObject, IsolationAndWaitSettingsBecomeTheDefaultTransactionsOptions) {
  struct Step {
    TSQLConnectionOption option;
    intptr_t value;
    TTransParams options;
  };
  // The steps build on each other, each changing one setting and keeping the other. Repeatable
  // read leaves only the wait flag: {tpWait}, then {tpNowait} once waiting is off. Read committed
  // adds two flags beside it, and dirty read and custom give the same options as read committed.
  const std::vector<Step> steps = {
      {eConnTxnIsoLevel, xilREPEATABLEREAD, {tpWait}},
      {eConnWaitOnLocks, 0, {tpNowait}},
      {eConnTxnIsoLevel, xilREADCOMMITTED, {tpNowait, tpReadCommitted, tpRecVersion}},
      {eConnWaitOnLocks, 1, {tpWait, tpReadCommitted, tpRecVersion}},
      {eConnTxnIsoLevel, xilDIRTYREAD, {tpWait, tpReadCommitted, tpRecVersion}},
      {eConnWaitOnLocks, 0, {tpNowait, tpReadCommitted, tpRecVersion}},
      {eConnTxnIsoLevel, xilCUSTOM, {tpNowait, tpReadCommitted, tpRecVersion}},
      {eConnTxnIsoLevel, xilREPEATABLEREAD, {tpNowait}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    ASSERT_EQ(connection_->SetOption(steps[i].option, steps[i].value), DBXERR_NONE);
    EXPECT_EQ(connection_->DefaultTransaction().Options(), steps[i].options) << "step " << i;
  }
  // The level is also kept as it was set, because the options alone cannot tell dirty read or
  // custom from read committed.
  EXPECT_EQ(connection_->DefaultTransaction().IsolationLevel, xilREPEATABLEREAD);
}

TEST_F(ConnectionObject, RoleAndCharacterSetAreSettingsLinesThatEmptyTextRemoves) {
  TXoQuzDataBase& db = connection_->DataBase();
  ASSERT_EQ(connection_->SetOption(eConnRoleName, Text("ADMIN")), DBXERR_NONE);
  ASSERT_EQ(connection_->SetOption(eConnServerCharSet, Text("WIN1251")), DBXERR_NONE);
  // The comparison includes the order: the role line comes last although the role was set first.
  EXPECT_EQ(db.Params().Lines(),
            (std::vector<std::string>{"sql_dialect=3", "lc_ctype=WIN1251", "sql_role_name=ADMIN"}));
  EXPECT_EQ(db.CharacterSet(), csWIN1251);
  ASSERT_EQ(connection_->SetOption(eConnRoleName, Text("")), DBXERR_NONE);
  // Zero is a null text address, and it removes the line just as the empty text does for the role.
  ASSERT_EQ(connection_->SetOption(eConnServerCharSet, 0), DBXERR_NONE);
  EXPECT_EQ(db.Params().Lines(), (std::vector<std::string>{"sql_dialect=3"}));
  ASSERT_EQ(connection_->SetOption(eConnSqlDialect, 1), DBXERR_NONE);
  EXPECT_EQ(db.SQLDialect(), 1);
}

TEST_F(ConnectionObject, BegunTransactionsTakeTheDescriptorAndTheDialectAtTheirStart) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  TQuzDbxConnection& c = *connection_;
  ASSERT_EQ(c.SetOption(eConnWaitOnLocks, 0), DBXERR_NONE);
  ASSERT_EQ(c.SetOption(eConnCommitRetain, 1), DBXERR_NONE);
  ASSERT_EQ(c.connect(file.Path().c_str(), "SYSDBA", ""), DBXERR_NONE);
  // Set only after connecting, so the begun transaction and the default one can show different
  // dialects below: 1 for the new one, while the default keeps 3.
  ASSERT_EQ(c.SetOption(eConnSqlDialect, 1), DBXERR_NONE);

  TTransactionDesc seven = Desc(7, xilREPEATABLEREAD);
  ASSERT_EQ(c.beginTransaction(&seven), DBXERR_NONE);
  // This reference is good only until the commit below, which takes the transaction off the
  // connection's list; nothing reads it after that.
  TQuzDbxTransaction& t = c.CurrentTransaction();
  EXPECT_NE(&t, &c.DefaultTransaction());
  EXPECT_EQ(t.TransactionID, 7u);
  EXPECT_EQ(t.GlobalID, 11u);
  EXPECT_EQ(t.IsolationLevel, xilREPEATABLEREAD);
  EXPECT_EQ(t.CustomIsolation, 22u);
  // The connection's wait and retain settings stay with the default
  // transaction; a begun one always waits.
  EXPECT_EQ(t.Options(), TTransParams{tpWait});
  EXPECT_FALSE(t.AutoRetain());
  EXPECT_NE(t.TrHandle(), 0u);
  EXPECT_EQ(t.Dialect(), 1);
  EXPECT_EQ(c.DefaultTransaction().Dialect(), 3);

  ASSERT_EQ(c.commit(&seven), DBXERR_NONE);
  // Ending the begun transaction makes the default one current again.
  EXPECT_EQ(&c.CurrentTransaction(), &c.DefaultTransaction());
}

TEST_F(ConnectionObject, ReleasingTheConnectionCommitsWhatItsTransactionsDid) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  file.Run("CREATE TABLE T (A INTEGER);\nCOMMIT;\n");
  TQuzDbxConnection& c = *connection_;
  ASSERT_EQ(c.connect(file.Path().c_str(), "SYSDBA", ""), DBXERR_NONE);
  TTransactionDesc five = Desc(5);
  ASSERT_EQ(c.beginTransaction(&five), DBXERR_NONE);
  TXoQuzDataBase& db = c.DataBase();
  // One row is inserted by transaction 5 and one by the default transaction, and neither is
  // committed here. The default one is not running until Start; the other was started by
  // beginTransaction.
  for (TXoQuzTransaction* t :
       std::vector<TXoQuzTransaction*>{&c.CurrentTransaction(), &c.DefaultTransaction()}) {
    t->Start();
    db.Library().ExecuteImmediate(*db.DbHandleAddress(), *t->TrHandleAddress(),
                                  "INSERT INTO T VALUES (1)", 3, nullptr);
  }
  // Has to come before the query, which uses another attachment and sees committed rows only. Two
  // rows prove that both transactions were committed; a rollback of either would leave fewer.
  ReleaseConnection();
  EXPECT_NE(file.Query("SELECT '<' || COUNT(*) || '>' FROM T;\n").find("<2>"), std::string::npos);
}

TEST_F(ConnectionObject, DisconnectEndsBegunTransactionsButKeepsThemListed) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  TQuzDbxConnection& c = *connection_;
  ASSERT_EQ(c.connect(file.Path().c_str(), "SYSDBA", ""), DBXERR_NONE);
  TTransactionDesc three = Desc(3);
  ASSERT_EQ(c.beginTransaction(&three), DBXERR_NONE);
  ASSERT_EQ(c.disconnect(), DBXERR_NONE);
  ASSERT_EQ(c.TransactionCount(), 1);
  // The entry survives the disconnect with a zero handle: known to the connection, but no longer
  // running on the server.
  EXPECT_EQ(c.FindTransaction(3)->TrHandle(), 0u);
  // Committing the ended transaction has no work to do, yet it succeeds and is what finally
  // removes the entry.
  EXPECT_EQ(c.commit(&three), DBXERR_NONE);
  EXPECT_EQ(c.TransactionCount(), 0);
}

// Stands in for the client's commit to refuse it as the server would.
constexpr ISC_STATUS kLockConflict = 335544345;
// Fills the status vector in the client's form: 1 announces an error code, the code follows, 0
// ends the list. The nonzero return signals failure. The handle is left alone, so the real
// transaction is still open and can be rolled back.
ISC_STATUS QUZ_ISC_CALL RefuseCommit(ISC_STATUS* status, isc_handle*) {
  status[0] = 1;
  status[1] = kLockConflict;
  status[2] = 0;
  return kLockConflict;
}

TEST_F(ConnectionObject, RefusedCommitReportsTheServersMessageAndKeepsTheTransactionListed) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  TQuzDbxConnection& c = *connection_;
  ASSERT_EQ(c.connect(file.Path().c_str(), "SYSDBA", ""), DBXERR_NONE);
  TTransactionDesc eight = Desc(8);
  ASSERT_EQ(c.beginTransaction(&eight), DBXERR_NONE);
  TQuzLibrary& library = c.DataBase().Library();
  // ReplaceEntry hands back the previous entry, which is restored right after the one refused call
  // so that later commits reach the real client again.
  void* commit =
      library.ReplaceEntry("isc_commit_transaction", reinterpret_cast<void*>(&RefuseCommit));
  // The object is called directly here, so the test wraps the call in Frame, which gives the
  // failure as a result code and leaves its text in LastError.
  EXPECT_EQ(c.Frame([&] { return c.commit(&eight); }), kDbxDriverError);
  library.ReplaceEntry("isc_commit_transaction", commit);
  EXPECT_NE(c.LastError().find("lock conflict"), std::string::npos) << c.LastError();
  ASSERT_EQ(c.TransactionCount(), 1);
  // The transaction component rolled back; the identifier still answers.
  EXPECT_EQ(c.FindTransaction(8)->TrHandle(), 0u);
  EXPECT_EQ(c.rollback(&eight), DBXERR_NONE);
  EXPECT_EQ(c.TransactionCount(), 0);
}

TEST_F(ConnectionObject, FailedStartLeavesTheBegunTransactionListed) {
  QUZ_NEEDS_ATTACHMENT();
  test::TempDir dir;
  TQuzDbxConnection& c = *connection_;
  // Only the name is set and connect is never called, so beginTransaction has to attach by itself
  // and fails on the missing file. The error text naming that file shows the attempt was made.
  c.DataBase().SetDatabaseName(dir.File("missing.fdb"));
  TTransactionDesc four = Desc(4);
  EXPECT_EQ(c.Frame([&] { return c.beginTransaction(&four); }), kDbxDriverError);
  EXPECT_NE(c.LastError().find("missing.fdb"), std::string::npos) << c.LastError();
  // The transaction is listed and current although its start failed. The host still has to end it,
  // and the rollback below succeeds without a running transaction.
  ASSERT_EQ(c.TransactionCount(), 1);
  EXPECT_EQ(c.CurrentTransaction().TransactionID, 4u);
  EXPECT_EQ(c.CurrentTransaction().TrHandle(), 0u);
  EXPECT_EQ(c.rollback(&four), DBXERR_NONE);
}

}  // namespace
}  // namespace quz
