// The database connection component: its settings lines and the properties
// kept in them, character sets per level, connect and disconnect with their
// callbacks against real embedded databases and a real server, attach
// failures with the server's texts, and the teardown of a lost connection.
#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <vector>

#include "ComponentFixture.h"
#include "Exception.h"
#include "ServedFixture.h"
#include "TestServer.h"
#include "XoQuz.h"
#include "XoQuzLib.h"

namespace quz {
namespace {

using testing::ClientLoadsAtThisLevel;
using testing::RowCount;
using testing::RunInTransaction;
using testing::UseEmbedded;

// ---- settings ------------------------------------------------------------------

TEST(DataBaseSettings, NewComponentHoldsExactlyTheThreeInitialLines) {
  TXoQuzDataBase db;
  // The role line is present with an empty value, whereas user name and password have no line at
  // all; both of their getters still answer an empty string.
  EXPECT_EQ(db.Params().Lines(),
            (std::vector<std::string>{"sql_dialect=3", "lc_ctype=NONE", "sql_role_name="}));
  EXPECT_EQ(db.UserName(), "");
  EXPECT_EQ(db.PassWord(), "");
  EXPECT_EQ(db.SQLDialect(), 3);
  EXPECT_EQ(db.CharacterSet(), csNONE);
  EXPECT_EQ(db.LibraryName(), "gds32.dll");
  EXPECT_EQ(db.SegmentSize(), 16384);
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.DbHandle(), 0u);
}

TEST(DataBaseSettings, PropertiesAppendTheirLineOnceAndReplaceItInPlace) {
  struct Case {
    const char* line_name;
    void (*set)(TXoQuzDataBase&, int round);
  };
  // The first two names have no line in a new component, so round 1 appends one; the last two
  // replace an initial line. Rounds 1 and 2 pass different values, so the second call must change
  // the text.
  const Case cases[] = {
      {"user_name", [](TXoQuzDataBase& db, int r) { db.SetUserName("u" + std::to_string(r)); }},
      {"password", [](TXoQuzDataBase& db, int r) { db.SetPassWord("p" + std::to_string(r)); }},
      {"sql_dialect", [](TXoQuzDataBase& db, int r) { db.SetSQLDialect(r); }},
      {"lc_ctype",
       [](TXoQuzDataBase& db, int r) { db.SetCharacterSet(r == 1 ? csWIN1252 : csOCTETS); }},
  };
  for (const Case& c : cases) {
    TXoQuzDataBase db;
    c.set(db, 1);
    const std::vector<std::string> first = db.Params().Lines();
    c.set(db, 2);
    const std::vector<std::string> second = db.Params().Lines();
    // Stops the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(first.size(), second.size()) << c.line_name;
    int named = 0;
    for (size_t i = 0; i < second.size(); ++i) {
      if (TStringList::NamePart(second[i]) == c.line_name) {
        ++named;
        // The line at this same index must differ between the rounds. A setter that deleted the
        // old line and appended a new one would keep the count but could move other lines, which
        // the else branch catches.
        EXPECT_NE(first[i], second[i]) << c.line_name << " was not replaced in place";
      } else {
        EXPECT_EQ(first[i], second[i]) << c.line_name << " touched line " << i;
      }
    }
    EXPECT_EQ(named, 1) << c.line_name;
  }
  TXoQuzDataBase db;
  db.SetUserName("alice");
  db.SetPassWord("secret");
  // New lines go to the end in the order the setters were called, after the three initial ones.
  EXPECT_EQ(db.Params().Lines(),
            (std::vector<std::string>{"sql_dialect=3", "lc_ctype=NONE",
                                      "sql_role_name=", "user_name=alice", "password=secret"}));
  EXPECT_EQ(db.UserName(), "alice");
  EXPECT_EQ(db.PassWord(), "secret");
}

TEST(DataBaseSettings, ParamNamesAreComparedWithoutCaseAndTheFirstLineWins) {
  TXoQuzDataBase db;
  // SetParams replaces the whole list, so the initial dialect and role lines are gone here. The
  // two lc_ctype lines are a deliberate duplicate.
  db.SetParams(TStringList{"LC_CTYPE=win1252", "lc_ctype=NONE", "Num_Buffers=75"});
  EXPECT_EQ(db.GetParamText("lc_ctype", "x"), "win1252");
  EXPECT_EQ(db.GetParamNumber("num_buffers", 0), 75);
  EXPECT_EQ(db.GetParamText("missing", "fallback"), "fallback");
  EXPECT_EQ(db.GetParamNumber("missing", 42), 42);
  // The write goes to the first matching line, the one reads use, and leaves the duplicate behind
  // it alone. The line takes the caller's spelling of the name, so LC_CTYPE becomes lc_ctype.
  db.PutParamText("lc_ctype", "ASCII");
  EXPECT_EQ(db.Params().Lines(),
            (std::vector<std::string>{"lc_ctype=ASCII", "lc_ctype=NONE", "Num_Buffers=75"}));
}

TEST(DataBaseSettings, SettingParamsCopiesTheLines) {
  TStringList lines{"user_name=bob"};
  TXoQuzDataBase db;
  db.SetParams(lines);
  // Added after SetParams, so a component that kept a reference to the list would show a second
  // line below.
  lines.Add("password=x");
  EXPECT_EQ(db.Params().Lines(), (std::vector<std::string>{"user_name=bob"}));
}

TEST(DataBaseSettings, DialectThatIsNoNumberFailsAndIsResetToThree) {
  TXoQuzDataBase db;
  db.PutParamText("sql_dialect", "three");
  // This getter has a side effect: it throws on the bad text and also rewrites the line to 3. The
  // error is therefore seen once, and the next read succeeds.
  EXPECT_THROW(db.SQLDialect(), EConvertError);
  EXPECT_EQ(db.Params()[0], "sql_dialect=3");
  EXPECT_EQ(db.SQLDialect(), 3);
}

TEST(DataBaseSettings, CharacterSetIsReadFromTheLineByNameAtThisLevel) {
  struct Case {
    const char* value;
    TCharacterSet expected;
  };
  // Values are matched without regard to case or surrounding blanks. Unknown or empty text reads
  // as csNONE instead of raising, and so does a set that belongs to another level.
  const Case cases[] = {
    {"win1252", csWIN1252},
    {"  WIN1251 ", csWIN1251},
    {"UNICODE_FSS", csUNICODE_FSS},
    {"no such set", csNONE},
    {"", csNONE},
#if defined(QUZ_LEVEL_IB71)
    {"KOI8R", csKOI8R},
    {"iso8859_15", csISO8859_15},
#else
    {"KOI8R", csNONE},
    {"iso8859_15", csNONE},
#endif
  };
  for (const Case& c : cases) {
    TXoQuzDataBase db;
    db.SetParams(TStringList{std::string("LC_CTYPE=") + c.value});
    EXPECT_EQ(db.CharacterSet(), c.expected) << "value: \"" << c.value << "\"";
  }
}

TEST(DataBaseSettings, EveryCharacterSetOfTheLevelIsWrittenByItsNameAndReadsBack) {
  // The IB71 level has two sets more than the others, so an added or removed set must change these
  // numbers too.
  EXPECT_EQ(kCharacterSetCount, kClientLevel == TClientLevel::IB71 ? 28u : 26u);
  for (size_t i = 0; i < kCharacterSetCount; ++i) {
    const auto set = static_cast<TCharacterSet>(i);
    TXoQuzDataBase db;
    db.SetCharacterSet(set);
    // Index 1 is where a new component keeps its lc_ctype line; the setter must replace it there,
    // not append another.
    EXPECT_EQ(db.Params()[1], std::string("lc_ctype=") + CharacterSetName(set));
    EXPECT_EQ(db.CharacterSet(), set) << CharacterSetName(set);
  }
  // Underscores that belong to the name itself must survive: just the cs prefix of the identifier
  // is dropped.
  EXPECT_STREQ(CharacterSetName(csISO8859_1), "ISO8859_1");
  EXPECT_STREQ(CharacterSetName(csBIG_5), "BIG_5");
}

TEST(DataBaseSettings, ZeroSegmentSizeIsRefusedAndTheOldSizeKept) {
  TXoQuzDataBase db;
  // A size other than the initial 16384, so the last check can tell a kept value from one reset to
  // the default.
  db.SetSegmentSize(512);
  EXPECT_THROW(db.SetSegmentSize(0), EAssertionFailed);
  EXPECT_EQ(db.SegmentSize(), 512);
}

TEST(DataBaseSettings, UserDefinedServerExceptionsAreRaisedAsTheLibrarysOwnClass) {
  TXoQuzDataBase db;
  // Starts as the general class, so the comparison below passes only if the callback really writes
  // its second argument.
  EQuzErrorClass chosen = ErrorClassOf<EQuzError>();
  ASSERT_TRUE(db.Library().OnGetExceptionClass);
  db.Library().OnGetExceptionClass(1001, chosen);
  EXPECT_EQ(chosen, ErrorClassOf<EQuzException>());
  EXPECT_TRUE(db.Library().OnConnectionLost);
}

// ---- connecting ----------------------------------------------------------------

// Counts the four connection callbacks and checks the state each sees.
struct CallbackLog {
  // Names in the order they fired. Tests compare the whole vector, so a missing, repeated or
  // misplaced call fails alike.
  std::vector<std::string> calls;
  // The lambdas keep this log and db by address, so neither may be moved or destroyed while a
  // callback can still fire. Connected() must already be false when AfterDisconnect runs, but
  // still true in BeforeDisconnect.
  void Install(TXoQuzDataBase& db) {
    db.BeforeConnect = [this, &db](TComponent* sender) {
      EXPECT_EQ(sender, &db);
      EXPECT_FALSE(db.Connected());
      calls.push_back("BeforeConnect");
    };
    db.AfterConnect = [this, &db](TComponent*) {
      EXPECT_TRUE(db.Connected());
      calls.push_back("AfterConnect");
    };
    db.BeforeDisconnect = [this, &db](TComponent*) {
      EXPECT_TRUE(db.Connected());
      calls.push_back("BeforeDisconnect");
    };
    db.AfterDisconnect = [this, &db](TComponent*) {
      EXPECT_FALSE(db.Connected());
      calls.push_back("AfterDisconnect");
    };
  }
};

TEST(DataBaseConnect, MissingClientLibraryFailsAfterBeforeConnectAndStaysDisconnected) {
  CallbackLog log;  // outlives the component, whose destruction may still call it
  TXoQuzDataBase db;
  log.Install(db);
  // The library is loaded during connect, not when its name is set, so a bad path is accepted here
  // and fails in SetConnected below.
  db.SetLibraryName("/nonexistent/libquzclient.so");
  db.SetDatabaseName("/tmp/none.fdb");
  try {
    db.SetConnected(true);
    FAIL() << "connected without a client library";
  } catch (const EQuzError&) {
    FAIL() << "a load failure is a plain error";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Can't load library: /nonexistent/libquzclient.so.");
  }
  EXPECT_FALSE(db.Connected());
  // The load fails after BeforeConnect has run. AfterConnect must stay silent, and so must the
  // disconnect pair, because no connection was made.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"BeforeConnect"}));
}

TEST(DataBaseConnect, ClientOfTheWrongLevelIsRefusedWithTheVersionMessage) {
  // The mirror image of the attachment tests: it runs just at the levels whose entries the client
  // lacks.
  if (ClientLoadsAtThisLevel()) GTEST_SKIP() << "the Firebird 3 client serves this level";
  test::TestDatabase file;
  TXoQuzDataBase db;
  UseEmbedded(db, file.Path());
  try {
    db.SetConnected(true);
    FAIL() << "connected through a client that lacks entries of this level";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Incorrect Database Server version, check compiler options.");
  }
  EXPECT_FALSE(db.Connected());
  // A refused client must not stay loaded, or a later connect could go on with an incomplete set
  // of entries.
  EXPECT_FALSE(db.Library().Loaded());
}

TEST(DataBaseConnect, ConnectingTwiceAttachesOnceAndDisconnectRunsItsCallbacksOnce) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  CallbackLog log;  // outlives the component, whose destruction may still call it
  TXoQuzDataBase db;
  log.Install(db);
  UseEmbedded(db, file.Path());
  db.SetConnected(true);
  const isc_handle handle = db.DbHandle();
  EXPECT_NE(handle, 0u);
  // Connecting while connected does nothing: a second attach would show as a different handle here
  // and as extra entries in the log.
  db.SetConnected(true);
  EXPECT_EQ(db.DbHandle(), handle);
  db.SetConnected(false);
  db.SetConnected(false);
  EXPECT_EQ(db.DbHandle(), 0u);
  // Four calls to SetConnected leave four entries, because the repeated connect and the repeated
  // disconnect each add none.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"BeforeConnect", "AfterConnect",
                                                 "BeforeDisconnect", "AfterDisconnect"}));
  // The client stays loaded for the next connect.
  EXPECT_TRUE(db.Library().Loaded());
}

TEST(DataBaseConnect, UserRoleCharacterSetAndDialectReachTheAttachment) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  file.Run(
      "CREATE ROLE WRITER;\n"
      "CREATE TABLE SEEN (WHO VARCHAR(31), ROLE_NAME VARCHAR(31), CS VARCHAR(31), HALF "
      "DOUBLE PRECISION);\n"
      "CREATE TABLE TEXTS (T VARCHAR(10) CHARACTER SET UTF8);\n"
      "GRANT INSERT ON SEEN TO ROLE WRITER;\n"
      "GRANT INSERT ON TEXTS TO ROLE WRITER;\n"
      "GRANT SELECT ON MON$ATTACHMENTS TO PUBLIC;\n"
      "GRANT WRITER TO ALICE;\n"
      "COMMIT;\n");
  TXoQuzDataBase db;
  UseEmbedded(db, file.Path());
  db.SetUserName("ALICE");
  db.PutParamText("sql_role_name", "WRITER");
  // Differs from the initial NONE, as dialect 1 below differs from the initial 3, so a setting
  // that never reached the server would show in the stored row.
  db.SetCharacterSet(csWIN1252);
  db.SetSQLDialect(1);
  db.SetConnected(true);
  TXoQuzTransaction tr;
  tr.SetDataBase(&db);
  // The statements' dialect follows the database's: in dialect 1 a division
  // of integers gives 0.5, in dialect 3 it gives 0.
  EXPECT_EQ(tr.Dialect(), 1);
  // The server writes down what it knows of this very attachment: user, role and the name of its
  // character set. The quotient 1/2 is stored beside them to reveal the dialect.
  RunInTransaction(tr,
                   "INSERT INTO SEEN SELECT CURRENT_USER, CURRENT_ROLE, C.RDB$CHARACTER_SET_NAME, "
                   "1/2 FROM MON$ATTACHMENTS A JOIN RDB$CHARACTER_SETS C ON "
                   "C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID WHERE A.MON$ATTACHMENT_ID = "
                   "CURRENT_CONNECTION");
  // An e acute in the connection's character set arrives as two UTF-8 bytes.
  RunInTransaction(tr, "INSERT INTO TEXTS VALUES ('\xE9')");
  // The rows are read back below through the file, outside this connection, so the work has to be
  // committed first.
  tr.Commit();
  db.SetConnected(false);
  // HALF is multiplied by ten and cast to an integer: 0.5 gives the 5 expected here, while dialect
  // 3 would have stored 0.
  EXPECT_EQ(
      testing::QueryValue(file,
                          "SELECT '<' || TRIM(WHO) || '/' || TRIM(ROLE_NAME) || '/' "
                          "|| TRIM(CS) || '/' || CAST(HALF * 10 AS INTEGER) || '>' FROM SEEN"),
      "ALICE/WRITER/WIN1252/5");
  // In WIN1252 the letter is the single byte E9. A length of 2 shows that the server converted it
  // to UTF-8 and did not store the byte as it came.
  EXPECT_EQ(testing::QueryValue(file, "SELECT '<' || OCTET_LENGTH(T) || '>' FROM TEXTS"), "2");
}

TEST(DataBaseConnect, RoleThatIsNotGrantedLeavesTheUserWithoutItsRights) {
  QUZ_NEEDS_ATTACHMENT();
  // Firebird 3 does not refuse an unknown or ungranted role at attach time:
  // the attachment runs without a role, and the server's refusal comes with
  // the first thing only the role may do.
  test::TestDatabase file;
  file.Run(
      "CREATE ROLE WRITER;\nCREATE TABLE T (A INTEGER);\nGRANT INSERT ON T TO ROLE WRITER;\n"
      "COMMIT;\n");
  TXoQuzDataBase db;
  UseEmbedded(db, file.Path());
  db.SetUserName("BOB");
  db.PutParamText("sql_role_name", "WRITER");
  // Placed outside the try block: the connect itself has to succeed, and just the insert may fail.
  db.SetConnected(true);
  TXoQuzTransaction tr;
  tr.SetDataBase(&db);
  try {
    RunInTransaction(tr, "INSERT INTO T VALUES (1)");
    FAIL() << "insert allowed without the role";
  } catch (const EQuzError& error) {
    EXPECT_NE(error.Message().find("no permission for INSERT access to TABLE T"), std::string::npos)
        << error.Message();
    EXPECT_NE(error.Message().find("Error Code: "), std::string::npos);
  }
}

TEST(DataBaseConnect, MissingFileAndUnknownCharacterSetFailWithTheServersMessage) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  struct Case {
    const char* what;
    std::string database;
    const char* lc_ctype;
    std::string expected_text;
  };
  // The server's message names the file it could not open, so the path serves as both the input
  // and the text to look for.
  const std::string missing = file.Folder() + "/missing.fdb";
  const Case cases[] = {
      {"missing file", missing, "NONE", missing},
      {"unknown character set", file.Path(), "NO_SUCH_SET", "NO_SUCH_SET"},
  };
  for (const Case& c : cases) {
    TXoQuzDataBase db;
    UseEmbedded(db, c.database);
    // Written as raw text because SetCharacterSet takes an enum value and could not pass on a name
    // that does not exist.
    db.PutParamText("lc_ctype", c.lc_ctype);
    try {
      db.SetConnected(true);
      // ADD_FAILURE records the failure and lets the next case run, where FAIL would leave the
      // test.
      ADD_FAILURE() << c.what << ": attached";
    } catch (const EQuzError& error) {
      // The client's own lines, then the SQL code's text, then the code.
      EXPECT_NE(error.Message().find(c.expected_text), std::string::npos)
          << c.what << ": " << error.Message();
      EXPECT_NE(error.Message().find("\rError Code: "), std::string::npos) << error.Message();
      EXPECT_NE(error.SQLCode, 0) << c.what;
    }
    EXPECT_FALSE(db.Connected()) << c.what;
  }
}

TEST(DataBaseConnect, ChangingTheLibraryNameDisconnectsAndUnloadsTheClient) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  CallbackLog log;  // outlives the component, whose destruction may still call it
  TXoQuzDataBase db;
  UseEmbedded(db, file.Path());
  db.SetConnected(true);
  // Installed after the connect, so the log holds just what the change of library name causes.
  log.Install(db);
  db.SetLibraryName(testing::ClientLibraryPath());
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(db.Library().Loaded());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"BeforeDisconnect", "AfterDisconnect"}));
  // The client was unloaded, so this connect has to load it again before it can attach.
  db.SetConnected(true);
  EXPECT_TRUE(db.Connected());
}

TEST(DataBaseConnect, NewDatabaseNameTakesEffectAtTheNextConnectOutsideTheDesigner) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase first;
  test::TestDatabase second;
  first.Run("CREATE TABLE T (A INTEGER);\nCOMMIT;\n");
  second.Run("CREATE TABLE T (A INTEGER);\nCOMMIT;\n");
  for (const bool designing : {false, true}) {
    TXoQuzDataBase db;
    db.SetDesigning(designing);
    UseEmbedded(db, first.Path());
    db.SetConnected(true);
    db.SetDatabaseName(second.Path());
    // Outside the designer the open connection to the first file survives the new name. While
    // designing, the change closes it at once.
    EXPECT_EQ(db.Connected(), !designing) << "designing " << designing;
  }
}

TEST(DataBaseConnect, DestroyingAConnectedDatabaseCommitsItsTransactionsAndDetaches) {
  QUZ_NEEDS_ATTACHMENT();
  test::TestDatabase file;
  file.Run("CREATE TABLE T (A INTEGER);\nCOMMIT;\n");
  // Declared outside the block so that it outlives the database, whose destructor must then detach
  // itself from this transaction.
  TXoQuzTransaction tr;
  {
    TXoQuzDataBase db;
    UseEmbedded(db, file.Path());
    tr.SetDataBase(&db);
    // Left running on purpose: nothing here commits it, so the row can be kept only by the
    // destruction of db.
    RunInTransaction(tr, "INSERT INTO T VALUES (1)");
  }
  // The transaction must not keep a pointer to the destroyed database, nor a handle to work that
  // has ended.
  EXPECT_EQ(tr.DataBase(), nullptr);
  EXPECT_EQ(tr.DatabaseCount(), 0);
  EXPECT_EQ(tr.TrHandle(), 0u);
  // One row proves a commit; a rollback would also have cleared the handle but left the table
  // empty.
  EXPECT_EQ(RowCount(file, "T"), 1);
}

// ---- over the network ------------------------------------------------------------

// The served fixture, with the password left to the test (a wrong one is
// refused) and the connection made by the test itself.
class ServedDataBase : public testing::ServedTableT {
 protected:
  // Fills in the settings without connecting. The setters replace their own lines, so it can be
  // called again on the same component with another password.
  void UseServer(TXoQuzDataBase& db, const std::string& password) {
    db.SetLibraryName(testing::ClientLibraryPath());
    db.SetDatabaseName(server_.ConnectionString(path_));
    db.SetUserName(test::TestServer::User());
    db.SetPassWord(password);
  }
};

TEST_F(ServedDataBase, WrongPasswordIsRefusedWithTheServersMessageThatNeverShowsThePassword) {
  // Built from the real password, so it is certain to differ from it and is distinctive enough to
  // search for in the message.
  const std::string wrong = test::TestServer::Password() + "-Wr0ng";
  TXoQuzDataBase db;
  UseServer(db, wrong);
  try {
    db.SetConnected(true);
    FAIL() << "attached with a wrong password";
  } catch (const EQuzError& error) {
    EXPECT_NE(error.Message().find("password"), std::string::npos) << error.Message();
    EXPECT_EQ(error.Message().find(wrong), std::string::npos) << "password in the message";
  }
  EXPECT_FALSE(db.Connected());
  // The same component is used again: a refused attach must leave it able to connect once the
  // password is right.
  UseServer(db, test::TestServer::Password());
  db.SetConnected(true);
  EXPECT_TRUE(db.Connected());
}

TEST_F(ServedDataBase, ServerThatIsNotRunningFailsTheAttachWithoutReportingALostConnection) {
  server_.Stop();
  TXoQuzDataBase db;
  UseServer(db, test::TestServer::Password());
  int lost = 0;
  // Loss is reported through the same event in the tests below, so the counter shows whether a
  // failed attach is mistaken for one.
  db.OnConnectionLost = [&lost](TComponent*) { ++lost; };
  try {
    db.SetConnected(true);
    FAIL() << "attached to a stopped server";
  } catch (const EQuzError& error) {
    EXPECT_EQ(error.ErrorCode, 401) << error.Message();
  }
  EXPECT_EQ(lost, 0) << "there was no connection to lose";
  EXPECT_FALSE(db.Connected());
  // The failed attach must leave this flag on, just as it must be on after a lost connection.
  EXPECT_TRUE(db.Library().RaiseOnFailure);
}

TEST_F(ServedDataBase, LostServerFailsTheNextCallFiresTheEventOnceAndLeavesItDisconnected) {
  struct Case {
    const char* what;
    bool running_transaction;
    bool auto_stop;
  };
  // The loss is met at different calls: at Start when nothing is running yet, and at Commit when
  // an insert is pending. The third case repeats the commit with AutoStop off, which must not
  // change the outcome.
  const Case cases[] = {
      {"start after the loss", false, true},
      {"commit after the loss", true, true},
      {"commit of a transaction that must be closed explicitly", true, false},
  };
  for (const Case& c : cases) {
    // The previous case killed the server, so each later one needs it started again.
    if (!server_.Running()) server_.Start();
    // Held by pointer so that the component can be destroyed at the end of the case while the
    // transaction is still alive.
    auto db = std::make_unique<TXoQuzDataBase>();
    UseServer(*db, server_.Password());
    // The connection string names the port; a restarted server has a new one.
    db->SetDatabaseName(server_.ConnectionString(path_));
    int lost = 0;
    // The event fires after the teardown: a handler already sees the component disconnected, and
    // can thus show a message or try to connect again from a settled state.
    db->OnConnectionLost = [&lost, &db](TComponent* sender) {
      EXPECT_EQ(sender, db.get());
      EXPECT_FALSE(db->Connected());
      ++lost;
    };
    db->SetConnected(true);
    TXoQuzTransaction tr;
    tr.SetDataBase(db.get());
    tr.SetAutoStop(c.auto_stop);
    // Without this insert the first call to reach the dead server is the Start below.
    if (c.running_transaction) RunInTransaction(tr, "INSERT INTO T VALUES (1)");

    // Kill comes after the attach and the insert, so the component still believes it is connected
    // and learns of the loss from the next call.
    server_.Kill();
    try {
      if (c.running_transaction)
        tr.Commit();
      else
        tr.Start();
      ADD_FAILURE() << c.what << ": the call succeeded on a dead connection";
    } catch (const EQuzError& error) {
      EXPECT_TRUE(isc_code::IsConnectionLoss(error.ErrorCode)) << c.what << ": " << error.Message();
    }
    // The failing call must report the loss a single time, even though the transaction and the
    // database are both torn down by it.
    EXPECT_EQ(lost, 1) << c.what;
    EXPECT_FALSE(db->Connected()) << c.what;
    EXPECT_EQ(db->DbHandle(), 0u) << c.what;
    // The handle is dropped although the server never confirmed the end of the transaction; it
    // belonged to the dead attachment and is of no further use.
    EXPECT_EQ(tr.TrHandle(), 0u) << c.what;
    EXPECT_TRUE(db->Library().RaiseOnFailure) << c.what;
    // Nothing more is raised by disconnecting again. A transaction whose work
    // the loss took answers a second commit with the loss, never with
    // success; a rollback takes the mark, and then ending the transaction
    // and destroying the component find nothing left to do.
    EXPECT_NO_THROW(db->SetConnected(false)) << c.what;
    // In the first case the transaction never started, so no work was lost and there is no mark to
    // answer for.
    if (c.running_transaction) {
      try {
        tr.Commit();
        ADD_FAILURE() << c.what << ": a second commit answered success";
      } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Connection lost: the transaction's work was rolled back.")
            << c.what;
      }
      EXPECT_NO_THROW(tr.RollBack()) << c.what;
    }
    // With nothing running, Commit answers false and does not throw: in the first case because
    // Start failed, in the others because the rollback took the mark.
    EXPECT_FALSE(tr.Commit()) << c.what;
    // Destroys the component before the transaction. That must neither fire the event again nor
    // leave the transaction pointing at it.
    db.reset();
    EXPECT_EQ(lost, 1) << c.what;
    EXPECT_EQ(tr.DataBase(), nullptr);
  }
}

// The teardown of a lost connection found during a disconnect must not nest
// a second disconnect inside the first.
TEST_F(ServedDataBase, DisconnectOnADeadConnectionFiresEachEventOnce) {
  // With a transaction running, the disconnect has to end it first and meets the loss there;
  // without one it goes straight to the detach.
  for (const bool running_transaction : {true, false}) {
    SCOPED_TRACE(running_transaction ? "with a running transaction" : "without one");
    if (!server_.Running()) server_.Start();
    TXoQuzDataBase db;
    UseServer(db, test::TestServer::Password());
    db.SetDatabaseName(server_.ConnectionString(path_));
    int before = 0, after = 0, lost = 0;
    db.BeforeDisconnect = [&before](TComponent*) { ++before; };
    db.AfterDisconnect = [&after](TComponent*) { ++after; };
    db.OnConnectionLost = [&lost](TComponent*) { ++lost; };
    db.SetConnected(true);
    TXoQuzTransaction tr;
    tr.SetDataBase(&db);
    if (running_transaction) RunInTransaction(tr, "INSERT INTO T VALUES (1)");

    server_.Kill();
    // An exception is allowed but not demanded, so there is no failure after the call. If one
    // comes, it has to carry a connection-loss code.
    try {
      db.SetConnected(false);
    } catch (const EQuzError& error) {
      EXPECT_TRUE(isc_code::IsConnectionLoss(error.ErrorCode)) << error.Message();
    }
    // A nested disconnect would count 2 here. The AfterDisconnect count shows that the sequence
    // also runs to its end when the loss interrupts it.
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    // The client detaches from a dead line without complaint; only the
    // transaction's end meets the loss.
    EXPECT_EQ(lost, running_transaction ? 1 : 0);
    // Whether or not the call raised, the component ends up disconnected, the transaction has no
    // handle, and the flag is on again for later calls.
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(tr.TrHandle(), 0u);
    EXPECT_TRUE(db.Library().RaiseOnFailure);
  }
}

}  // namespace
}  // namespace quz
