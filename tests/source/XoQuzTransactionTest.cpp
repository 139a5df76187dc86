// The transaction component: its option block, its links to databases and
// statements, and start and end against real embedded databases: option
// blocks the server honours, a no-wait lock conflict between two
// connections, one transaction over two database files, default actions,
// automatic start and stop, retaining ends, and a refused commit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ComponentFixture.h"
#include "Exception.h"
#include "XoQuz.h"
#include "XoQuzLib.h"

namespace quz {
namespace {

using testing::RowCount;
using testing::RunInTransaction;
using testing::UseEmbedded;

// Each value is narrowed to one char, and std::string carries its own length, so expected blocks
// compare in full length as well as in content.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// Stands in for the statement component where the transaction's dealings
// with bound statements are tested: it registers through its transaction
// setter, counts itself among the open statements while it "holds a server
// statement", and records every close the transaction asks for.
class TStatementDouble : public TXoQuzBoundStatement {
 public:
  // Registration comes first because Open() counts through transaction_. Asking for an open double
  // therefore needs a non-null transaction.
  TStatementDouble(TXoQuzTransaction* transaction, bool open) {
    SetTransaction(transaction);
    if (open) Open();
  }
  // Detaching here gives back the open count and unregisters, so the transaction is not left with
  // a pointer to a destroyed double. A double whose transaction went first has a null pointer
  // already, and the call returns at once.
  ~TStatementDouble() { SetTransaction(nullptr); }

  // Nothing guards against a second call: it would add 2 to the transaction's count while Drop()
  // takes off 1. Call it once, on a closed and attached double.
  void Open() {
    transaction_->ChangeOpenStatements(1);
    open_ = true;
  }
  bool IsOpen() const { return open_; }
  TXoQuzTransaction* Transaction() const { return transaction_; }

  // The request is recorded before Drop(), which returns early for a closed double. That way an
  // idle statement still shows that it was asked to close.
  void CloseTo(TEndTransMode mode, bool automatic) override {
    closes.emplace_back(mode, automatic);
    Drop();
  }
  // Drop() has to run while transaction_ still points to the old transaction, as that is the count
  // it lowers. The early return for an unchanged pointer keeps a double from registering twice.
  void SetTransaction(TXoQuzTransaction* transaction) override {
    if (transaction == transaction_) return;
    if (transaction_ != nullptr) {
      Drop();
      transaction_->ExcludeStatement(this);
    }
    transaction_ = transaction;
    if (transaction_ != nullptr) transaction_->IncludeStatement(this);
  }

  // Requests in order of arrival, as the mode and the automatic flag passed to CloseTo(). Tests
  // compare the whole vector, so an extra close fails as surely as a lacking one.
  std::vector<std::pair<TEndTransMode, bool>> closes;

 private:
  // Does nothing on a closed double, so a close followed by a detach lowers the transaction's
  // count by 1 and not by 2.
  void Drop() {
    if (!open_) return;
    open_ = false;
    transaction_->ChangeOpenStatements(-1);
  }

  // Not owned. The null initial value matters: SetTransaction() reads it during construction to
  // decide whether there is an old transaction to leave.
  TXoQuzTransaction* transaction_ = nullptr;
  bool open_ = false;
};

// ---- without a server ----------------------------------------------------------

TEST(TransactionBlock, OptionsBecomeTheServersParameterBlock) {
  // The lock lists are table names separated by semicolons, and block is the exact byte string
  // expected from BuildTPB().
  struct Case {
    const char* what;
    TTransParams options;
    const char* lock_read;
    const char* lock_write;
    std::string block;
  };
  // Default options give an empty block even with tables named; the other rows start with byte 3.
  // Options come out in ascending order however they are listed, so the read lock precedes the
  // write lock. A reservation is lock kind, name length, name, share mode: "A;;BC" under a
  // protected read lock gives 10 1 A 4, then 10 2 B C 4, and the empty entry writes nothing. With
  // shared and exclusive both set, one mode byte is written, 5. A lock bit whose own list is empty
  // adds nothing, even if the other list has a name.
  const Case cases[] = {
      {"default options", kDefaultTransParams, "", "", ""},
      {"default options with tables", kDefaultTransParams, "A", "B", ""},
      {"read committed read-only",
       {tpRead, tpReadCommitted, tpRecVersion},
       "",
       "",
       Bytes({3, 8, 15, 17})},
      {"read lock with an empty entry",
       {tpLockRead, tpProtected},
       "A;;BC",
       "",
       Bytes({3, 10, 1, 'A', 4, 10, 2, 'B', 'C', 4})},
      {"strongest share mode after each name",
       {tpLockWrite, tpShared, tpExclusive, tpWrite},
       "",
       "W",
       Bytes({3, 9, 11, 1, 'W', 5})},
      {"write lock after the read lock",
       {tpLockWrite, tpLockRead},
       "R",
       "W1;W2;",
       Bytes({3, 10, 1, 'R', 11, 2, 'W', '1', 11, 2, 'W', '2'})},
      {"lock bit with an empty list", {tpLockRead, tpShared}, "", "X", Bytes({3})},
      {"nowait consistency", {tpConsistency, tpNowait}, "", "", Bytes({3, 1, 7})},
      {"last options",
       {tpRestartRequests, tpNoAutoUndo, tpNoRecVersion, tpAutoCommit},
       "",
       "",
       Bytes({3, 16, 18, 19, 20})},
  };
  for (const Case& c : cases) {
    // A new transaction for each row keeps options and table lists from carrying over to the next.
    TXoQuzTransaction tr;
    tr.SetOptions(c.options);
    tr.SetLockRead(c.lock_read);
    tr.SetLockWrite(c.lock_write);
    EXPECT_EQ(tr.BuildTPB(), c.block) << c.what;
  }
}

// The share modes qualify table reservations only: without a table they
// write nothing.
TEST(TransactionBlock, EveryOptionButTheLocksAndShareModesGivesItsBitPlusOne) {
  TXoQuzTransaction tr;
  // 0xFFFFF sets bits 0 to 19, so options that exclude each other are on together. The block is
  // built from them without any check for contradictions.
  tr.SetOptions(TTransParams::FromBits(0xFFFFF));
  tr.SetLockRead("");
  std::string expected(1, '\3');
  // Builds the expected bytes by the rule itself: bit 7, for example, gives byte 8. The five
  // skipped options stay silent because both table lists are empty.
  for (int bit = 0; bit < kTransParamCount; ++bit)
    if (bit != tpLockRead && bit != tpLockWrite && bit != tpShared && bit != tpProtected &&
        bit != tpExclusive)
      expected += static_cast<char>(bit + 1);
  EXPECT_EQ(tr.BuildTPB(), expected);
}

TEST(TransactionBlock, TableNameLengthIsKeptInOneByte) {
  TXoQuzTransaction tr;
  // A name of 300 characters has its length written as 300 % 256 = 44, yet all 300 characters
  // follow. The block is thus 3 + 300 = 303 bytes long.
  const std::string name(300, 'N');
  tr.SetOptions({tpLockWrite});
  tr.SetLockWrite(name);
  EXPECT_EQ(tr.BuildTPB(), Bytes({3, 11, 300 % 256}) + name);
}

TEST(TransactionSettings, NewTransactionHasTheDefaults) {
  TXoQuzTransaction tr;
  EXPECT_EQ(tr.Options(), kDefaultTransParams);
  // 290 is 2 + 32 + 256, so bits 1, 5 and 8 are set. Pinning the number catches a renumbering of
  // the options, which the comparison with the constant above would let pass.
  EXPECT_EQ(tr.Options().Bits(), 290u);
  EXPECT_EQ(tr.TrHandle(), 0u);
  EXPECT_EQ(tr.OpenStatements(), 0);
  EXPECT_EQ(tr.DatabaseCount(), 0);
  EXPECT_FALSE(tr.AutoRetain());
  EXPECT_TRUE(tr.AutoStart());
  EXPECT_TRUE(tr.AutoStop());
  EXPECT_EQ(tr.DefaultAction(), etmCommit);
}

TEST(TransactionSettings, DefaultActionTakesOnlyCommitOrRollback) {
  TXoQuzTransaction tr;
  // Starting from rollback, which is not the default, shows two failures at once: a refused mode
  // that was stored anyway, and a refusal that reset the action to commit.
  tr.SetDefaultAction(etmRollback);
  for (TEndTransMode mode : {etmDefault, etmStayIn, etmCommitRetaining, etmRollbackRetaining}) {
    try {
      tr.SetDefaultAction(mode);
      ADD_FAILURE() << "accepted mode " << static_cast<int>(mode);
    } catch (const EAssertionFailed& error) {
      EXPECT_EQ(error.Message(), "Commit or Rollback only.");
    }
    EXPECT_EQ(tr.DefaultAction(), etmRollback);
  }
  tr.SetDefaultAction(etmCommit);
  EXPECT_EQ(tr.DefaultAction(), etmCommit);
}

TEST(TransactionSettings, EndingATransactionThatDoesNotRunDoesNothing) {
  TXoQuzTransaction tr;
  int ends = 0;
  // The handler counts its calls, so the final check proves that an end without a running
  // transaction stops before the event is raised. False from Finish() and CloseAll() says that no
  // transaction was closed.
  tr.OnEndTransaction = [&ends](TXoQuzTransaction*, TEndTransMode&) { ++ends; };
  for (TEndTransMode mode :
       {etmStayIn, etmDefault, etmCommit, etmCommitRetaining, etmRollback, etmRollbackRetaining})
    EXPECT_FALSE(tr.Finish(mode, nullptr, false)) << static_cast<int>(mode);
  EXPECT_FALSE(tr.CloseAll(etmCommit, true));
  EXPECT_EQ(ends, 0);
}

TEST(TransactionSettings, StartWithoutADatabaseIsAPlainUsageError) {
  TXoQuzTransaction tr;
  try {
    tr.Start();
    FAIL() << "started without a database";
  } catch (const EQuzError&) {
    // Handlers are tried in order, so the server error type has to be caught ahead of the general
    // Exception for the two to be told apart.
    FAIL() << "a usage error is not a server error";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Database not assigned.");
  }
  EXPECT_EQ(tr.TrHandle(), 0u);
}

TEST(TransactionLinks, DatabasesAndTransactionsKnowEachOtherUntilEitherGoes) {
  auto first = std::make_unique<TXoQuzDataBase>();
  TXoQuzDataBase second;
  // Dialect 1 is set before the database is linked, so that the transaction can be seen to take it
  // over on inclusion.
  second.SetSQLDialect(1);
  auto tr = std::make_unique<TXoQuzTransaction>();

  tr->SetDataBase(first.get());
  tr->IncludeDatabase(&second);
  // Including the same database again is harmless: the count below is 2, not 3, and second still
  // lists the transaction once.
  tr->IncludeDatabase(&second);
  ASSERT_EQ(tr->DatabaseCount(), 2);
  EXPECT_EQ(tr->Dialect(), 1) << "the dialect comes from the database added last";
  EXPECT_EQ(first->TransactionCount(), 1);
  EXPECT_EQ(second.TransactionCount(), 1);

  // The main database goes away: the transaction keeps the other one.
  first.reset();
  EXPECT_EQ(tr->DataBase(), nullptr);
  ASSERT_EQ(tr->DatabaseCount(), 1);
  EXPECT_EQ(tr->Databases(0), &second);

  // The database is already listed, so this makes it the main one without adding a second entry.
  tr->SetDataBase(&second);
  EXPECT_EQ(tr->DataBase(), &second);
  EXPECT_EQ(tr->DatabaseCount(), 1);
  // Excluding the main database also clears the DataBase() pointer, and the link is removed on
  // both sides.
  tr->ExcludeDatabase(&second);
  EXPECT_EQ(tr->DataBase(), nullptr);
  EXPECT_EQ(second.TransactionCount(), 0);

  // Links once more to test the opposite order of destruction: this time the transaction goes
  // first and has to take itself off the database's list.
  tr->SetDataBase(&second);
  tr.reset();
  EXPECT_EQ(second.TransactionCount(), 0);
}

TEST(TransactionLinks, OwnedTransactionGoesWithItsOwningDatabase) {
  // Raw pointers are needed here: the database owns the transaction through the constructor
  // argument, so a smart pointer on tr would delete it a second time. The two are also linked as
  // database and transaction, so both relations are undone in one destruction.
  auto* db = new TXoQuzDataBase();
  auto* tr = new TXoQuzTransaction(db);
  tr->SetDataBase(db);
  // Destroying the owner destroys the transaction; the sanitizer build
  // catches any use of either afterwards.
  delete db;
}

TEST(TransactionLinks, DestroyedTransactionReleasesItsStatements) {
  auto tr = std::make_unique<TXoQuzTransaction>();
  TStatementDouble a(tr.get(), false);
  TStatementDouble b(tr.get(), false);
  EXPECT_EQ(tr->StatementCount(), 2);
  // Leaving and coming back checks that a detached statement can register again and is then
  // released along with the one that stayed.
  b.SetTransaction(nullptr);
  EXPECT_EQ(tr->StatementCount(), 1);
  b.SetTransaction(tr.get());
  // The transaction dies before its statements and must null their pointers. Otherwise the
  // destructors of a and b would call into a destroyed object.
  tr.reset();
  EXPECT_EQ(a.Transaction(), nullptr);
  EXPECT_EQ(b.Transaction(), nullptr);
}

// ---- against real databases ------------------------------------------------------

class RealTransaction : public ::testing::Test {
 protected:
  void SetUp() override {
    QUZ_NEEDS_ATTACHMENT();
    // SEEN takes down what a transaction under test has read: it inserts its result there, and
    // once that is committed another connection can check it.
    file_.Run("CREATE TABLE T (A INTEGER);\nCREATE TABLE SEEN (N INTEGER);\nCOMMIT;\n");
  }

  // A new connected database component on the test file.
  std::unique_ptr<TXoQuzDataBase> Connect(const test::TestDatabase& file) {
    // The caller owns the result. Tests declare the database ahead of the transaction that uses
    // it, so that on leaving scope the transaction is destroyed first.
    auto db = std::make_unique<TXoQuzDataBase>();
    UseEmbedded(*db, file.Path());
    db->SetConnected(true);
    return db;
  }

  // GoogleTest builds a new fixture object for every test, so tests do not share this file. Rounds
  // of a loop inside one test do share it, which is why they clear the tables first.
  test::TestDatabase file_;
};

TEST_F(RealTransaction, ReadOnlyOptionsRefuseWrites) {
  auto db = Connect(file_);
  TXoQuzTransaction tr;
  tr.SetDataBase(db.get());
  tr.SetOptions({tpRead, tpConcurrency, tpWait});
  try {
    RunInTransaction(tr, "INSERT INTO T VALUES (1)");
    FAIL() << "wrote in a read-only transaction";
  } catch (const EQuzError& error) {
    EXPECT_NE(error.Message().find("read-only transaction"), std::string::npos) << error.Message();
  }
}

TEST_F(RealTransaction, ReadCommittedSeesAnotherConnectionsCommitAndSnapshotDoesNot) {
  struct Case {
    const char* what;
    TTransParams options;
    int rows_seen;
  };
  const Case cases[] = {
      {"read committed", {tpWrite, tpWait, tpReadCommitted, tpRecVersion}, 1},
      {"snapshot", kDefaultTransParams, 0},
  };
  for (const Case& c : cases) {
    file_.Run("DELETE FROM T;\nDELETE FROM SEEN;\nCOMMIT;\n");
    auto reader_db = Connect(file_);
    auto writer_db = Connect(file_);
    TXoQuzTransaction reader;
    reader.SetDataBase(reader_db.get());
    reader.SetOptions(c.options);
    // The reader must be running before the writer commits. Started later, a snapshot would
    // include the new row and the two cases would give the same count.
    reader.Start();
    TXoQuzTransaction writer;
    writer.SetDataBase(writer_db.get());
    RunInTransaction(writer, "INSERT INTO T VALUES (1)");
    writer.Commit();
    // The reader does its own counting, inside its own view of the data: 1 under read committed, 0
    // under the snapshot.
    RunInTransaction(reader, "INSERT INTO SEEN SELECT COUNT(*) FROM T");
    reader.Commit();
    // The angle brackets mark the value within the query's output; the result is compared without
    // them.
    EXPECT_EQ(testing::QueryValue(file_, "SELECT '<' || N || '>' FROM SEEN"),
              std::to_string(c.rows_seen))
        << c.what;
  }
}

TEST_F(RealTransaction, NoWaitTransactionFailsAtOnceOnALockHeldByAnotherConnection) {
  // A waiting transaction would block in each case until the holder ends.
  // Firebird 3 reports a no-wait conflict as a deadlock with the kind of
  // conflict on the next line.
  struct Case {
    const char* what;
    TTransParams holder_options;
    const char* holder_sql;
    TTransParams other_options;
    const char* other_sql;
    const char* message;
  };
  const Case cases[] = {
      {"row updated by the holder",
       kDefaultTransParams,
       "UPDATE T SET A = 2",
       {tpReadCommitted, tpRecVersion, tpNowait, tpWrite},
       "UPDATE T SET A = 3",
       "update conflicts with concurrent update"},
      {"row read past the holder's pending version",
       kDefaultTransParams,
       "UPDATE T SET A = 2",
       {tpReadCommitted, tpNoRecVersion, tpNowait, tpWrite},
       "INSERT INTO SEEN SELECT A FROM T",
       "read conflicts with concurrent update"},
  };
  for (const Case& c : cases) {
    // T holds one row with value 1. The holder's uncommitted update to 2 is what the other
    // connection then runs into.
    file_.Run("DELETE FROM T;\nINSERT INTO T VALUES (1);\nCOMMIT;\n");
    auto holder_db = Connect(file_);
    auto other_db = Connect(file_);
    TXoQuzTransaction holder;
    holder.SetDataBase(holder_db.get());
    holder.SetOptions(c.holder_options);
    // Naming T reserves nothing here, as none of the option sets used has a lock option. The
    // conflict comes from the row, when the second statement runs.
    holder.SetLockWrite("T");
    RunInTransaction(holder, c.holder_sql);
    TXoQuzTransaction other;
    other.SetDataBase(other_db.get());
    other.SetOptions(c.other_options);
    other.SetLockWrite("T");
    try {
      if (c.other_sql != nullptr)
        RunInTransaction(other, c.other_sql);
      else
        other.Start();
      ADD_FAILURE() << c.what << ": no conflict";
    } catch (const EQuzError& error) {
      EXPECT_NE(error.Message().find(c.message), std::string::npos)
          << c.what << ": " << error.Message();
    }
    // The failed statement has not ended its transaction, so it is ended here, before the holder
    // commits. The final value 2 shows that the holder's update stood and the 3 was never stored.
    other.RollBack();
    holder.Commit();
    EXPECT_EQ(testing::QueryValue(file_, "SELECT '<' || A || '>' FROM T"), "2") << c.what;
  }
}

// Firebird takes a reservation only as lock kind, table name, then share
// mode; with the mode first it refused every block that reserved a table.
TEST_F(RealTransaction, ProtectedWriteReservationStartsAndKeepsOthersFromWriting) {
  file_.Run("DELETE FROM T;\nCOMMIT;\n");
  auto holder_db = Connect(file_);
  auto other_db = Connect(file_);
  TXoQuzTransaction holder;
  holder.SetDataBase(holder_db.get());
  holder.SetOptions({tpConsistency, tpNowait, tpWrite, tpLockWrite, tpProtected});
  holder.SetLockWrite("T");
  RunInTransaction(holder, "INSERT INTO T VALUES (1)");
  TXoQuzTransaction other;
  other.SetDataBase(other_db.get());
  other.SetOptions({tpConcurrency, tpNowait, tpWrite, tpLockWrite, tpShared});
  other.SetLockWrite("T");
  // Reservations are claimed at the start, so the refusal comes here and not at a first write.
  EXPECT_THROW(other.Start(), EQuzError) << "a protected write reservation admits no other";
  // A failed start leaves no handle behind, which lets the same component start again once the
  // holder has committed.
  EXPECT_EQ(other.TrHandle(), 0u);
  EXPECT_TRUE(holder.Commit());
  other.Start();
  EXPECT_TRUE(other.Commit());
  // The one row is the holder's; the second transaction commits without writing.
  EXPECT_EQ(RowCount(file_, "T"), 1);
}

TEST_F(RealTransaction, OneTransactionSpansTwoDatabaseFiles) {
  test::TestDatabase second_file;
  second_file.Run("CREATE TABLE T (A INTEGER);\nCOMMIT;\n");
  for (const bool commit : {true, false}) {
    // Both files outlive a round, so the row committed in the first round has to go before the
    // rollback round counts.
    file_.Run("DELETE FROM T;\nCOMMIT;\n");
    second_file.Run("DELETE FROM T;\nCOMMIT;\n");
    auto first = Connect(file_);
    auto second = Connect(second_file);
    TXoQuzTransaction tr;
    tr.SetDataBase(first.get());
    tr.IncludeDatabase(second.get());
    tr.Start();
    const isc_handle handle = tr.TrHandle();
    ASSERT_NE(handle, 0u);
    // One handle serves both attachments: a statement on the second
    // database runs in it.
    RunInTransaction(tr, "INSERT INTO T VALUES (1)");
    first->Library().ExecuteImmediate(*second->DbHandleAddress(), *tr.TrHandleAddress(),
                                      "INSERT INTO T VALUES (2)", 3, nullptr);
    EXPECT_EQ(tr.TrHandle(), handle);
    // Both calls return true for a full end, whether the work is kept or dropped. The row counts
    // tell the two apart: 1 and 1 after the commit, 0 and 0 after the rollback.
    EXPECT_TRUE(commit ? tr.Commit() : tr.RollBack());
    EXPECT_EQ(tr.TrHandle(), 0u);
    const int expected = commit ? 1 : 0;
    EXPECT_EQ(RowCount(file_, "T"), expected) << "commit " << commit;
    EXPECT_EQ(RowCount(second_file, "T"), expected) << "commit " << commit;
  }
}

TEST_F(RealTransaction, StartConnectsEveryListedDatabase) {
  test::TestDatabase second_file;
  TXoQuzDataBase first;
  TXoQuzDataBase second;
  // Neither database is connected yet, so the attachments checked below can only come from
  // Start(). The transaction is declared last and is thus destroyed first, still running, while
  // both databases exist.
  UseEmbedded(first, file_.Path());
  UseEmbedded(second, second_file.Path());
  TXoQuzTransaction tr;
  tr.SetDataBase(&first);
  tr.IncludeDatabase(&second);
  tr.Start();
  EXPECT_TRUE(first.Connected());
  EXPECT_TRUE(second.Connected());
  EXPECT_NE(tr.TrHandle(), 0u);
}

TEST_F(RealTransaction, DisconnectEndsTransactionsWithTheirDefaultAction) {
  for (const TEndTransMode action : {etmCommit, etmRollback}) {
    file_.Run("DELETE FROM T;\nCOMMIT;\n");
    auto db = Connect(file_);
    TXoQuzTransaction tr;
    tr.SetDataBase(db.get());
    tr.SetDefaultAction(action);
    RunInTransaction(tr, "INSERT INTO T VALUES (1)");
    // The disconnect has to end the running transaction itself. The row survives with commit as
    // the default action and is gone with rollback.
    db->SetConnected(false);
    EXPECT_EQ(tr.TrHandle(), 0u);
    EXPECT_EQ(RowCount(file_, "T"), action == etmCommit ? 1 : 0) << static_cast<int>(action);
  }
}

TEST_F(RealTransaction, AutomaticStartNeedsAutoStart) {
  auto db = Connect(file_);
  TXoQuzTransaction tr;
  tr.SetDataBase(db.get());
  tr.SetAutoStart(false);
  try {
    // The argument marks the start as automatic, which the cleared AutoStart setting forbids. The
    // refusal leaves the handle at 0, so an explicit Start() still works.
    tr.EnsureStarted(true);
    FAIL() << "started automatically";
  } catch (const EQuzException& error) {
    EXPECT_EQ(error.Message(), "Transaction must be started explicitly.");
  }
  EXPECT_EQ(tr.TrHandle(), 0u);
  // The handler is set after the refused attempt. The count of 1 therefore stands for the explicit
  // start, and shows that EnsureStarted() on a running transaction raises no second event.
  int starts = 0;
  tr.OnStartTransaction = [&starts, &tr](TComponent* sender) {
    EXPECT_EQ(sender, &tr);
    ++starts;
  };
  tr.Start();
  EXPECT_NE(tr.TrHandle(), 0u);
  tr.EnsureStarted(true);  // running already: nothing to refuse
  EXPECT_EQ(starts, 1);
}

TEST_F(RealTransaction, AutomaticEndOfATransactionWithoutAutoStopRollsBackAndFails) {
  auto db = Connect(file_);
  TXoQuzTransaction tr;
  tr.SetDataBase(db.get());
  tr.SetAutoStop(false);
  RunInTransaction(tr, "INSERT INTO T VALUES (1)");
  try {
    db->SetConnected(false);
    FAIL() << "disconnect ended a transaction that must be closed explicitly";
  } catch (const EAssertionFailed& error) {
    EXPECT_EQ(error.Message(), "Transaction must be closed explicitly.");
  }
  // Rolled back, and the database is still attached.
  EXPECT_EQ(tr.TrHandle(), 0u);
  EXPECT_TRUE(db->Connected());
  // An explicit end is not automatic.
  RunInTransaction(tr, "INSERT INTO T VALUES (2)");
  EXPECT_TRUE(tr.Commit());
  db->SetConnected(false);
  // LIST joins all values of A, so a surviving first row would show up beside the 2.
  EXPECT_EQ(testing::QueryValue(file_, "SELECT '<' || LIST(A) || '>' FROM T"), "2");
}

TEST_F(RealTransaction, RetainingEndsKeepTheHandleAndTheContext) {
  struct Case {
    TEndTransMode mode;
    int rows_after;
  };
  for (const Case& c : {Case{etmCommitRetaining, 1}, Case{etmRollbackRetaining, 0}}) {
    file_.Run("DELETE FROM T;\nCOMMIT;\n");
    auto db = Connect(file_);
    TXoQuzTransaction tr;
    tr.SetDataBase(db.get());
    RunInTransaction(tr, "INSERT INTO T VALUES (1)");
    const isc_handle handle = tr.TrHandle();
    // False means that the transaction was not closed, not that the call failed: the work is
    // committed or rolled back, and the handle stays valid.
    EXPECT_FALSE(tr.Finish(c.mode, nullptr, false));
    EXPECT_EQ(tr.TrHandle(), handle) << static_cast<int>(c.mode);
    // Committed work is visible to others at once; the transaction goes on.
    EXPECT_EQ(RowCount(file_, "T"), c.rows_after) << static_cast<int>(c.mode);
    // Shows that the retained handle still takes statements. The closing rollback drops this
    // second row without touching what a retaining commit has already stored.
    RunInTransaction(tr, "INSERT INTO T VALUES (2)");
    tr.RollBack();
  }
}

TEST_F(RealTransaction, FullEndClosesOpenStatementsUnlessAutoRetainKeepsThemOpen) {
  for (const bool auto_retain : {false, true}) {
    auto db = Connect(file_);
    TXoQuzTransaction tr;
    tr.SetDataBase(db.get());
    tr.SetAutoRetain(auto_retain);
    tr.Start();
    TStatementDouble first(&tr, true);
    TStatementDouble second(&tr, true);
    TStatementDouble idle(&tr, false);
    ASSERT_EQ(tr.OpenStatements(), 2);
    // With AutoRetain on and two statements open, the commit turns into a retaining one: it
    // returns false and the handle stays. With it off, the end is full and the statements are
    // closed.
    const bool closed = tr.Commit();
    EXPECT_EQ(closed, !auto_retain);
    EXPECT_EQ(tr.TrHandle() != 0, auto_retain);
    if (auto_retain) {
      EXPECT_TRUE(first.IsOpen());
      EXPECT_TRUE(second.IsOpen());
      EXPECT_TRUE(first.closes.empty());
    } else {
      using Close = std::pair<TEndTransMode, bool>;
      EXPECT_EQ(first.closes, (std::vector<Close>{{etmStayIn, false}}));
      EXPECT_EQ(second.closes, (std::vector<Close>{{etmStayIn, false}}));
      // The idle statement gets the same request as the open ones, so closing goes by registration
      // and not by open state. The mode etmStayIn asks a statement to close without ending the
      // transaction, which is already being ended.
      EXPECT_EQ(idle.closes, (std::vector<Close>{{etmStayIn, false}}));
      EXPECT_EQ(tr.OpenStatements(), 0);
    }
    // In the retaining round the transaction is still running here. Detaching the two doubles
    // brings its open count from 2 to 0 before it goes out of scope; in the other round they are
    // closed already, and the count stays at 0.
    tr.SetAutoRetain(false);
    first.SetTransaction(nullptr);
    second.SetTransaction(nullptr);
  }
}

TEST_F(RealTransaction, FinishSparesTheStatementThatAsked) {
  auto db = Connect(file_);
  TXoQuzTransaction tr;
  tr.SetDataBase(db.get());
  tr.Start();
  TStatementDouble asking(&tr, true);
  TStatementDouble other(&tr, true);
  // The second argument names the statement that asks for the end. It gets no CloseTo() call and
  // so stays open and counted, while the other one is closed.
  EXPECT_TRUE(tr.Finish(etmRollback, &asking, true));
  EXPECT_TRUE(asking.closes.empty());
  EXPECT_EQ(other.closes.size(), 1u);
  // The asking double still counts as open, so it is detached while the transaction exists to take
  // the count back.
  asking.SetTransaction(nullptr);
}

TEST_F(RealTransaction, EndHandlerMayTurnACommitIntoARollback) {
  auto db = Connect(file_);
  TXoQuzTransaction tr;
  tr.SetDataBase(db.get());
  // The mode is passed by reference, and the value the handler leaves in it decides how the
  // transaction ends.
  tr.OnEndTransaction = [&tr](TXoQuzTransaction* sender, TEndTransMode& mode) {
    EXPECT_EQ(sender, &tr);
    EXPECT_EQ(mode, etmCommit);
    mode = etmRollback;
  };
  RunInTransaction(tr, "INSERT INTO T VALUES (1)");
  // True reports that the transaction was closed, not that it was committed: the row count below
  // is 0.
  EXPECT_TRUE(tr.Commit());
  EXPECT_EQ(RowCount(file_, "T"), 0);
}

TEST_F(RealTransaction, ChangingTheDatabaseOfARunningTransactionEndsItFirst) {
  test::TestDatabase second_file;
  auto first = Connect(file_);
  auto second = Connect(second_file);
  TXoQuzTransaction tr;
  tr.SetDataBase(first.get());
  RunInTransaction(tr, "INSERT INTO T VALUES (1)");
  // Moving to another database ends the running transaction with its default action, which is
  // commit here. That is why the row inserted beforehand is found in the first file.
  tr.SetDataBase(second.get());
  EXPECT_EQ(tr.TrHandle(), 0u);
  EXPECT_EQ(RowCount(file_, "T"), 1);
  EXPECT_EQ(first->TransactionCount(), 0);
  EXPECT_EQ(second->TransactionCount(), 1);
}

// Client calls that fail the way a server refusal does, for the error path
// of an end.
constexpr ISC_STATUS kLockConflict = 335544345;
constexpr ISC_STATUS kBadTransHandle = 335544332;
// Signature and calling convention must match the client entry this replaces, since it is called
// through that pointer. The status vector gets an argument type, the error code and a closing
// zero. The handle is left as it was, and the server is never reached, so its transaction stays
// open.
ISC_STATUS QUZ_ISC_CALL RefuseWithLockConflict(ISC_STATUS* status, isc_handle*) {
  status[0] = 1;
  status[1] = kLockConflict;
  status[2] = 0;
  return kLockConflict;
}
// Uses a different code from the refused commit, so that a test can tell which of the two errors
// reached the caller.
ISC_STATUS QUZ_ISC_CALL RefuseWithBadHandle(ISC_STATUS* status, isc_handle*) {
  status[0] = 1;
  status[1] = kBadTransHandle;
  status[2] = 0;
  return kBadTransHandle;
}

TEST_F(RealTransaction, RefusedCommitIsRolledBackAndReportedWithTheCommitsError) {
  auto db = Connect(file_);
  TXoQuzTransaction tr;
  tr.SetDataBase(db.get());
  RunInTransaction(tr, "INSERT INTO T VALUES (1)");
  TQuzLibrary& library = db->Library();
  // ReplaceEntry() hands back the previous entry, which is kept so that the real call can be put
  // back afterwards.
  void* commit = library.ReplaceEntry("isc_commit_transaction",
                                      reinterpret_cast<void*>(&RefuseWithLockConflict));
  try {
    tr.Commit();
    FAIL() << "the refused commit succeeded";
  } catch (const EQuzError& error) {
    // ErrorCode is compared with the low 16 bits of the status code: 335544345 & 0xFFFF is 25.
    EXPECT_EQ(error.ErrorCode, kLockConflict & 0xFFFF) << error.Message();
  }
  library.ReplaceEntry("isc_commit_transaction", commit);
  EXPECT_EQ(tr.TrHandle(), 0u);
  db->SetConnected(false);  // would fail with the transaction still open
  // With the real rollback entry still in place, the insert is undone on the server, so no row is
  // left.
  EXPECT_EQ(RowCount(file_, "T"), 0);
}

TEST_F(RealTransaction, FailingRollbackAfterARefusedCommitDoesNotHideTheCommitsError) {
  auto db = Connect(file_);
  TXoQuzTransaction tr;
  tr.SetDataBase(db.get());
  RunInTransaction(tr, "INSERT INTO T VALUES (1)");
  // Copied before the commit, because the component clears its own handle even when both calls are
  // refused. Without the copy, nothing could end the transaction on the server.
  isc_handle server_handle = tr.TrHandle();
  TQuzLibrary& library = db->Library();
  void* commit = library.ReplaceEntry("isc_commit_transaction",
                                      reinterpret_cast<void*>(&RefuseWithLockConflict));
  void* rollback = library.ReplaceEntry("isc_rollback_transaction",
                                        reinterpret_cast<void*>(&RefuseWithBadHandle));
  try {
    tr.Commit();
    FAIL() << "the refused commit succeeded";
  } catch (const EQuzError& error) {
    // The commit's code gives 25 here, while the rollback's would give 335544332 & 0xFFFF = 12, so
    // the check shows that the first error is the one reported.
    EXPECT_EQ(error.ErrorCode, kLockConflict & 0xFFFF) << error.Message();
  }
  library.ReplaceEntry("isc_commit_transaction", commit);
  // The real rollback must be back before the last call of this test, which would otherwise be
  // refused by the replacement too.
  library.ReplaceEntry("isc_rollback_transaction", rollback);
  // A full end leaves the component without a transaction either way.
  EXPECT_EQ(tr.TrHandle(), 0u);
  // The server still holds it: end it through the saved handle.
  library.RollbackTransaction(server_handle);
}

}  // namespace
}  // namespace quz
