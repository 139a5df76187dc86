// The statement component against real embedded databases: the ladder climbed
// in one call and left by each end mode, selects, DML counts, DDL, a
// procedure's output values, blobs written and read back byte for byte,
// cached rows walked backwards, failing steps under every OnError mode, and
// the SQL text changed under an executed statement.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComponentFixture.h"
#include "Exception.h"
#include "XoQuz.h"
#include "XoQuzStatement.h"

namespace quz {
namespace {

using testing::UseEmbedded;

// SET TERM switches the script's terminator to ^ because the procedure body contains semicolons
// that would otherwise cut it short. The closing COMMIT matters too: the rows with IDs 1 to 3 must
// be visible to transactions other than the script's, and the expected counts below start from
// those three rows.
constexpr const char* kSchema =
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20),\n"
    "  DATA BLOB SUB_TYPE 0, MEMO BLOB SUB_TYPE TEXT);\n"
    "SET TERM ^;\n"
    "CREATE PROCEDURE P_CALC (A INTEGER, B INTEGER) RETURNS (S INTEGER, M VARCHAR(30)) AS\n"
    "BEGIN S = A + B; M = 'product ' || (A * B); END^\n"
    "SET TERM ;^\n"
    "INSERT INTO T (ID, NAME) VALUES (1, 'one');\n"
    "INSERT INTO T (ID, NAME) VALUES (2, 'two');\n"
    "INSERT INTO T (ID, NAME) VALUES (3, 'three');\n"
    "COMMIT;\n";

class StatementTest : public ::testing::Test {
 protected:
  // The database is attached here, but tr_ is merely bound to it, not started. Its handle stays 0
  // until a statement or a blob parameter needs a transaction, and several tests assert exactly
  // that before their first step.
  void SetUp() override {
    QUZ_NEEDS_ATTACHMENT();
    file_ = std::make_unique<test::TestDatabase>();
    file_->Run(kSchema);
    UseEmbedded(db_, file_->Path());
    db_.SetConnected(true);
    tr_.SetDataBase(&db_);
  }

  // A null `transaction` means the fixture's tr_. The returned statement has its text and its
  // transaction but is still ssIdle, so the caller can set parameters, events and fetch options
  // before the first climb. The caller owns it and should release it before the transaction it is
  // bound to ends its own life.
  std::unique_ptr<TXoQuzStatement> NewStatement(const std::string& sql,
                                                TXoQuzTransaction* transaction = nullptr) {
    auto statement = std::make_unique<TXoQuzStatement>();
    statement->SetTransaction(transaction != nullptr ? transaction : &tr_);
    statement->SQL().SetText(sql);
    return statement;
  }

  // The committed rows of `where` on T, read in a transaction of its own.
  int Committed(const std::string& where = "1=1") {
    // A second transaction sees what tr_ has committed and not what is still pending in it. That
    // is how callers tell a commit from a transaction left running: a row inserted through tr_ but
    // not committed is left out of the count.
    TXoQuzTransaction reader;
    reader.SetDataBase(&db_);
    auto count = NewStatement("SELECT COUNT(*) FROM T WHERE " + where, &reader);
    // COUNT(*) yields one row even when nothing matches, so the first fetch made by Open(true) is
    // enough and no Eof check is needed before reading column 0.
    count->Open(true);
    const int rows = count->CurrentResult().GetAsInteger(0);
    count.reset();
    reader.Commit();
    return rows;
  }

  // Members are destroyed in reverse order: the transaction first, then the connection, then the
  // database file. Moving file_ below the others would take the file away while the connection is
  // still attached to it.
  std::unique_ptr<test::TestDatabase> file_;
  TXoQuzDataBase db_;
  TXoQuzTransaction tr_;
};

// ---- the ladder ---------------------------------------------------------------

TEST_F(StatementTest, OpenOnAFreshStatementClimbsToExecutedAndFetchesTheFirstRow) {
  auto st = NewStatement("SELECT ID, NAME FROM T ORDER BY ID");
  ASSERT_EQ(st->State(), ssIdle);
  ASSERT_EQ(tr_.TrHandle(), 0u);

  st->Open(true);

  EXPECT_EQ(st->State(), ssExecuted);
  EXPECT_NE(tr_.TrHandle(), 0u);
  EXPECT_NE(st->StHandle(), 0u);
  // The cursor's name is built from the server handle in decimal, so handle 7 gives "C7".
  // Statements open side by side thus get different names without a counter of their own.
  EXPECT_EQ(st->CursorName(), "C" + std::to_string(st->StHandle()));
  EXPECT_EQ(tr_.OpenStatements(), 1);
  EXPECT_EQ(st->GetStatementKind(), stSelect);
  EXPECT_FALSE(st->Eof());
  EXPECT_EQ(st->CurrentResult().GetAsInteger(0), 1);
  EXPECT_EQ(st->CurrentResult().GetAsString(1), "one");
}

TEST_F(StatementTest, SelectFetchesEveryRowThenReportsTheEnd) {
  auto st = NewStatement("SELECT ID, NAME FROM T ORDER BY ID");
  // Open(true) has already brought in row 1, so the loop reads before it fetches. The first two
  // Fetch calls bring rows 2 and 3, and the third finds the end, which sets Eof and adds no stored
  // row, hence 3 and not 4.
  st->Open(true);
  std::vector<std::string> names;
  while (!st->Eof()) {
    names.push_back(st->CurrentResult().GetAsString(1));
    st->Fetch();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(st->CurrentResult().StoredRowCount(), 3);
}

TEST_F(StatementTest, ReopeningAnExecutedStatementOnlyReopensTheCursor) {
  auto st = NewStatement("SELECT ID FROM T ORDER BY ID");
  int closes = 0;
  // OnClose fires when the server statement is dropped, not when just its cursor closes, so a
  // count of 0 together with an unchanged handle shows that Open did not prepare again.
  st->OnClose = [&](TComponent*) { ++closes; };
  st->Open(true);
  // FetchAll fills the store with three rows. After the second Open the store holds one, the newly
  // fetched first row, which shows that the old rows were discarded and not appended to.
  st->FetchAll();
  const isc_handle handle = st->StHandle();

  st->Open(true);

  EXPECT_EQ(closes, 0) << "the server statement must be kept";
  EXPECT_EQ(st->StHandle(), handle);
  EXPECT_EQ(st->State(), ssExecuted);
  EXPECT_EQ(st->CurrentResult().StoredRowCount(), 1) << "stored rows go with the old cursor";
  EXPECT_EQ(st->CurrentResult().GetAsInteger(0), 1);
}

TEST_F(StatementTest, OpeningAPreparedStatementDropsAndPreparesItAgain) {
  auto st = NewStatement("SELECT ID FROM T ORDER BY ID");
  int closes = 0;
  st->OnClose = [&](TComponent*) { ++closes; };
  st->Prepare();
  ASSERT_EQ(st->State(), ssPrepared);

  // Unlike an executed statement, one that is merely prepared gives up its server statement here
  // and gets a new one, so OnClose fires once. The count of open statements must fall and rise
  // again with it, ending at 1 and not 2. Open(false) fetches nothing, which is why a Fetch comes
  // before the result is read.
  st->Open(false);

  EXPECT_EQ(closes, 1);
  EXPECT_EQ(st->State(), ssExecuted);
  EXPECT_EQ(tr_.OpenStatements(), 1);
  st->Fetch();
  EXPECT_EQ(st->CurrentResult().GetAsInteger(0), 1);
}

TEST_F(StatementTest, CloseLeavesTheTransactionAsTheModeSays) {
  // Three seeded rows plus the one pending insert make the two possible counts. Commit and commit
  // retaining publish the insert, giving 4. Rollback discards it, and staying in leaves it
  // invisible to others, so both give 3.
  struct Case {
    TEndTransMode mode;
    bool running_after;   // the transaction still runs
    int committed_after;  // rows of T others see
  } cases[] = {
      {etmStayIn, true, 3},
      {etmCommit, false, 4},
      {etmRollback, false, 3},
      {etmCommitRetaining, true, 4},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto insert = NewStatement("INSERT INTO T (ID) VALUES (" + std::to_string(id++) + ")");
    insert->Execute();
    auto select = NewStatement("SELECT ID FROM T");
    select->Open(true);

    select->Close(c.mode);

    EXPECT_EQ(tr_.TrHandle() != 0, c.running_after);
    EXPECT_EQ(select->State(), c.running_after ? ssTransaction : ssIdle);
    EXPECT_EQ(select->StHandle(), 0u);
    // The insert still holds its server statement, so while the transaction runs one open
    // statement remains after the select has closed. A full end of the transaction takes the
    // insert's away as well, leaving 0.
    EXPECT_EQ(tr_.OpenStatements(), c.running_after ? 1 : 0);
    EXPECT_EQ(Committed(), c.committed_after);
    insert.reset();
    select.reset();
    // For etmStayIn this discards the pending insert. For etmCommit and etmRollback no transaction
    // is running any more, so the call has to cope with having nothing to end.
    tr_.RollBack();
    // Keep each case's start the same: drop what a case committed.
    auto clean = NewStatement("DELETE FROM T WHERE ID >= 10");
    clean->Execute();
    clean.reset();
    tr_.Commit();
  }
}

TEST_F(StatementTest, CloseOnAStatementWithoutServerStatementEndsNothing) {
  auto st = NewStatement("SELECT ID FROM T");
  // EnterTransaction climbs one rung, to a running transaction, and allocates no server statement.
  // Close has nothing to close then, and so it does not apply its end mode either: the commit
  // asked for below does not happen.
  st->EnterTransaction();
  const isc_handle running = tr_.TrHandle();
  ASSERT_NE(running, 0u);

  st->Close(etmCommit);

  EXPECT_EQ(st->State(), ssTransaction);
  EXPECT_EQ(tr_.TrHandle(), running);
}

TEST_F(StatementTest, CommitOfTheTransactionDropsTheServerStatement) {
  auto st = NewStatement("SELECT ID FROM T");
  st->Open(true);
  tr_.Commit();
  // A commit made on the transaction itself leaves its statement at ssTransaction, whereas
  // Close(etmCommit) takes the closing statement down to ssIdle. The next Open therefore has to
  // start a transaction again even though the state already reads ssTransaction.
  EXPECT_EQ(st->State(), ssTransaction);
  EXPECT_EQ(st->StHandle(), 0u);
  EXPECT_EQ(tr_.OpenStatements(), 0);
  // The statement climbs again from there.
  st->Open(true);
  EXPECT_EQ(st->CurrentResult().GetAsInteger(0), 1);
}

TEST_F(StatementTest, RebindingLeavesTheOldTransactionRunning) {
  TXoQuzTransaction other;
  other.SetDataBase(&db_);
  auto st = NewStatement("SELECT ID FROM T");
  st->Open(true);
  const isc_handle running = tr_.TrHandle();

  // Rebinding drops the server statement, because it belongs to work in the old transaction, but
  // does not end that transaction. StatementCount counts bound statements and OpenStatements those
  // holding a server statement, so both fall to 0 on tr_, while `other` gains a bound statement at
  // once and an open one when Open runs.
  st->SetTransaction(&other);

  EXPECT_EQ(st->State(), ssIdle);
  EXPECT_EQ(tr_.TrHandle(), running);
  EXPECT_EQ(tr_.OpenStatements(), 0);
  EXPECT_EQ(tr_.StatementCount(), 0);
  EXPECT_EQ(other.StatementCount(), 1);
  st->Open(true);
  EXPECT_NE(other.TrHandle(), 0u);
  EXPECT_EQ(other.OpenStatements(), 1);
}

TEST_F(StatementTest, ATransactionGoingAwayUnbindsItsStatements) {
  auto transaction = std::make_unique<TXoQuzTransaction>();
  transaction->SetDataBase(&db_);
  auto st = NewStatement("SELECT ID FROM T", transaction.get());
  st->Open(true);
  // The transaction goes first on purpose. It must release the server statement and clear the
  // pointer held by the statement, which outlives it; otherwise the Open below would reach into a
  // destroyed object instead of throwing.
  transaction.reset();
  EXPECT_EQ(st->Transaction(), nullptr);
  EXPECT_EQ(st->State(), ssIdle);
  EXPECT_EQ(st->StHandle(), 0u);
  EXPECT_THROW(st->Open(true), Exception);
}

TEST_F(StatementTest, AStatementOwnedByATransactionIsBoundToIt) {
  // The owner passed to the constructor also becomes the transaction, with no SetTransaction call.
  // Deleting the pointer here as well would free it twice.
  auto* st = new TXoQuzStatement(&tr_);  // freed by its owner
  EXPECT_EQ(st->Transaction(), &tr_);
  EXPECT_EQ(tr_.StatementCount(), 1);
}

TEST_F(StatementTest, DataBaseSelectsWhichAttachmentOfTheTransactionRunsTheStatement) {
  test::TestDatabase second_file;
  second_file.Run(
      "CREATE TABLE ONLY_HERE (X VARCHAR(10));\n"
      "INSERT INTO ONLY_HERE VALUES ('second');\nCOMMIT;\n");
  TXoQuzDataBase second;
  UseEmbedded(second, second_file.Path());
  second.SetConnected(true);
  // The second database joins while tr_ is not yet running, since a Firebird transaction covers
  // the databases named when it starts.
  tr_.IncludeDatabase(&second);

  auto st = NewStatement("SELECT X FROM ONLY_HERE");
  // With no database of its own, a statement uses the main database of its transaction.
  // SetDataBase overrides that choice and leaves the transaction binding alone.
  EXPECT_EQ(st->EffectiveDataBase(), &db_);
  EXPECT_THROW(st->Open(true), EQuzError) << "the main database has no such table";
  st->SetDataBase(&second);
  EXPECT_EQ(st->EffectiveDataBase(), &second);
  st->Open(true);
  EXPECT_EQ(st->CurrentResult().GetAsString(0), "second");
  // The order matters: the statement gives up its server statement, the commit ends the
  // transaction on both databases, and then the second one can be taken out. `second` and its file
  // are locals that go before tr_ does, so tr_ must no longer refer to them by then.
  st.reset();
  tr_.Commit();
  tr_.ExcludeDatabase(&second);
}

// ---- statements of every kind -------------------------------------------------

TEST_F(StatementTest, DmlReportsTheRowsItTouched) {
  struct Case {
    const char* sql;
    TStatementType kind;
    uint32_t rows;
  } cases[] = {
      {"INSERT INTO T (ID, NAME) VALUES (4, 'four')", stInsert, 1},
      {"UPDATE T SET NAME = NAME || '!' WHERE ID <= 3", stUpdate, 3},
      {"UPDATE T SET NAME = 'none' WHERE ID > 100", stUpdate, 0},
      {"DELETE FROM T WHERE ID IN (1, 4)", stDelete, 2},
      {"SELECT ID FROM T", stSelect, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto st = NewStatement(c.sql);
    st->Execute();
    EXPECT_EQ(st->GetStatementKind(), c.kind);
    EXPECT_EQ(st->AffectedRows(), c.rows);
  }
  tr_.Commit();
  EXPECT_EQ(Committed(), 2);
  EXPECT_EQ(Committed("NAME = 'two!'"), 1);
}

TEST_F(StatementTest, NamedParametersCarryValues) {
  auto st = NewStatement("INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)");
  // Names become question marks when the text is parsed, so the parameters exist before anything
  // is prepared. The trailing line break comes from the SQL being held as lines of text, and
  // SetText was given none.
  EXPECT_EQ(st->ParsedSQL(), "INSERT INTO T (ID, NAME) VALUES (?, ?)\r\n");
  ASSERT_EQ(st->Parameters().ParamCount(), 2);
  st->Parameters().SetAsInteger(0, 7);
  st->Parameters().SetAsString(1, "seven");
  st->Execute();
  EXPECT_EQ(st->AffectedRows(), 1u);
  // Executing again runs the prepared statement with the new values.
  st->Parameters().SetAsInteger(0, 8);
  st->Parameters().SetAsString(1, "eight");
  st->Execute();
  // This select runs in the same transaction as the two inserts, so it sees their rows without a
  // commit. Seven for the first row and eight for the second show that the second Execute did not
  // reuse the old values.
  auto check = NewStatement("SELECT NAME FROM T WHERE ID >= ? ORDER BY ID");
  check->Parameters().SetAsInteger(0, 7);
  check->Open(true);
  EXPECT_EQ(check->CurrentResult().GetAsString(0), "seven");
  check->Fetch();
  EXPECT_EQ(check->CurrentResult().GetAsString(0), "eight");
}

TEST_F(StatementTest, DdlRunsPreparedAndImmediate) {
  auto prepared = NewStatement("CREATE TABLE NEW1 (A INTEGER)");
  prepared->Execute();
  EXPECT_EQ(prepared->GetStatementKind(), stDDL);
  auto immediate = NewStatement("CREATE TABLE NEW2 (B VARCHAR(5))");
  // RunImmediate sends the text without allocating a server statement, so the statement ends at
  // ssImmediate with handle 0.
  immediate->RunImmediate();
  EXPECT_EQ(immediate->State(), ssImmediate);
  EXPECT_EQ(immediate->StHandle(), 0u);
  prepared.reset();
  immediate.reset();
  // Firebird carries out the table creation when the transaction commits, so the insert and the
  // select below depend on this commit having come first.
  tr_.Commit();

  auto use = NewStatement("INSERT INTO NEW1 (A) VALUES (1)");
  use->Execute();
  auto use2 = NewStatement("SELECT COUNT(*) FROM NEW2");
  use2->Open(true);
  EXPECT_EQ(use2->CurrentResult().GetAsInteger(0), 0);
}

TEST_F(StatementTest, BlankTextRunImmediateReachesImmediateWithoutTheServer) {
  // The server refuses an empty command, so success shows it was not asked.
  for (const char* text : {"", "   ", " \r\n\t "}) {
    auto st = NewStatement(text);
    st->RunImmediate();
    EXPECT_EQ(st->State(), ssImmediate) << '"' << text << '"';
  }
}

TEST_F(StatementTest, ExecutingAProcedureDeliversItsOutputValues) {
  auto st = NewStatement("EXECUTE PROCEDURE P_CALC(?, ?)");
  st->Parameters().SetAsInteger(0, 6);
  st->Parameters().SetAsInteger(1, 7);
  // The procedure's single output row is in the result as soon as Execute returns; no Fetch
  // follows. Inputs 6 and 7 give the sum 13 and the text with the product 42.
  st->Execute();
  EXPECT_EQ(st->GetStatementKind(), stExecProcedure);
  TSQLResult& result = st->CurrentResult();
  ASSERT_EQ(result.FieldCount(), 2);
  EXPECT_EQ(result.GetAsInteger(0), 13);
  EXPECT_EQ(result.GetAsString(1), "product 42");
}

// ---- blobs --------------------------------------------------------------------

// Bytes that show truncation, reordering and lost zero bytes alike.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The state must start non-zero, because shifting and xoring zero gives zero forever and the
  // bytes would all be alike. The fixed start makes the sequence repeatable, so the reading side
  // can rebuild the expected value from the size alone.
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

TEST_F(StatementTest, BlobsOfEverySizeComeBackByteForByte) {
  // A segment length is a 16-bit number, so the sizes gather around its limits: 32769 is just
  // above the signed maximum, 65535 is the unsigned maximum, and 65536 would wrap to 0. The larger
  // ones need several segments, and 0 checks that an empty blob is stored and read as empty.
  const size_t sizes[] = {0, 5, 16384 * 2 + 1, 65535, 65536, 70000, 3 * 1024 * 1024 + 7};
  int id = 100;
  for (size_t size : sizes) {
    const std::string value = Pattern(size);
    auto insert = NewStatement("INSERT INTO T (ID, DATA) VALUES (?, ?)");
    insert->Parameters().SetAsInteger(0, id);
    insert->SetBlobParam(1, value.data(), static_cast<uint32_t>(value.size()));
    insert->Execute();
    ++id;
  }
  tr_.Commit();

  // The same reads run with FetchBlobs off and on, and both must give the same lengths and bytes.
  // The IDs were given out in the order of `sizes`, so ORDER BY ID lets the inner loop match rows
  // to sizes.
  for (bool fetch_blobs : {false, true}) {
    auto select = NewStatement("SELECT ID, DATA FROM T WHERE ID >= 100 ORDER BY ID");
    select->FetchBlobs = fetch_blobs;
    select->Open(true);
    for (size_t size : sizes) {
      SCOPED_TRACE(::testing::Message() << "size " << size << " fetch blobs " << fetch_blobs);
      ASSERT_FALSE(select->Eof());
      const std::string expected = Pattern(size);
      EXPECT_EQ(select->BlobLength(1), size);
      std::string text;
      select->ReadBlobText(1, text);
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary data; the
      // message gives the length instead.
      EXPECT_TRUE(text == expected) << "text of " << text.size() << " bytes";
      // ReadBlobInto is given no buffer size, so the caller must provide room for the full
      // BlobLength. The one extra '#' stands just past that length and reveals a write that goes
      // too far.
      std::string buffer(size + 1, '#');
      select->ReadBlobInto(1, buffer.data());
      EXPECT_TRUE(buffer.compare(0, size, expected) == 0);
      EXPECT_EQ(buffer[size], '#') << "written past the blob's length";
      select->Fetch();
    }
    EXPECT_TRUE(select->Eof());
  }
}

// The client's blob calls, recorded by name, in the order made.
std::vector<std::string> g_blob_calls;
// These hold the client's real functions, as returned by ReplaceEntry. They are globals because
// the replacements are plain C functions with no place for captured state.
void* g_open_blob = nullptr;
void* g_blob_info = nullptr;
void* g_get_segment = nullptr;
void* g_close_blob = nullptr;

// The wrappers note the call and pass the arguments and the returned status through unchanged, so
// the component behaves as it does without them. They need the matching pointer above to be set
// before the first blob call arrives.
ISC_STATUS QUZ_ISC_CALL RecordOpen(ISC_STATUS* status, isc_handle* db, isc_handle* tr,
                                   isc_handle* blob, ISC_QUAD* id, int16_t length,
                                   const char* bpb) {
  g_blob_calls.push_back("open");
  return reinterpret_cast<isc_open_blob2_t>(g_open_blob)(status, db, tr, blob, id, length, bpb);
}
ISC_STATUS QUZ_ISC_CALL RecordInfo(ISC_STATUS* status, isc_handle* blob, int16_t items_length,
                                   const char* items, int16_t length, char* buffer) {
  g_blob_calls.push_back("info");
  return reinterpret_cast<isc_blob_info_t>(g_blob_info)(status, blob, items_length, items, length,
                                                        buffer);
}
// One entry is noted for each segment request. A single "read" in the expected lists therefore
// means that the five bytes came in one request and that no further one was made just to discover
// the end.
ISC_STATUS QUZ_ISC_CALL RecordSegment(ISC_STATUS* status, isc_handle* blob, uint16_t* actual,
                                      uint16_t length, char* buffer) {
  g_blob_calls.push_back("read");
  return reinterpret_cast<isc_get_segment_t>(g_get_segment)(status, blob, actual, length, buffer);
}
ISC_STATUS QUZ_ISC_CALL RecordClose(ISC_STATUS* status, isc_handle* blob) {
  g_blob_calls.push_back("close");
  return reinterpret_cast<isc_close_blob_t>(g_close_blob)(status, blob);
}

// BlobLength leaves the blob open for the read of the same column and row
// that usually follows, so a size-then-read costs one open and one size
// request; whatever else comes next closes it.
TEST_F(StatementTest, ABlobSizedThenReadIsOpenedAndMeasuredOnce) {
  // Two rows are needed so that the case that fetches after sizing has a next row to move to.
  for (int id : {60, 61}) {
    auto insert = NewStatement("INSERT INTO T (ID, DATA, MEMO) VALUES (?, ?, ?)");
    insert->Parameters().SetAsInteger(0, id);
    insert->SetBlobParam(1, "data!", 5);
    insert->SetBlobParam(2, "memo", 4);
    insert->Execute();
  }
  tr_.Commit();
  TQuzLibrary& library = db_.Library();
  // The entries are replaced after the inserts, so closing the blobs written above is not
  // recorded. No blob call runs between a replacement and the assignment of its pointer.
  g_open_blob = library.ReplaceEntry("isc_open_blob2", reinterpret_cast<void*>(&RecordOpen));
  g_blob_info = library.ReplaceEntry("isc_blob_info", reinterpret_cast<void*>(&RecordInfo));
  g_get_segment = library.ReplaceEntry("isc_get_segment", reinterpret_cast<void*>(&RecordSegment));
  g_close_blob = library.ReplaceEntry("isc_close_blob", reinterpret_cast<void*>(&RecordClose));
  using Calls = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<void(TXoQuzStatement&)> use;
    Calls calls;
  };
  const auto read = [](TXoQuzStatement& select, uint16_t column, const std::string& expected) {
    std::string buffer(expected.size(), '#');
    select.ReadBlobInto(column, buffer.data());
    EXPECT_EQ(buffer, expected);
  };
  const Case cases[] = {
      {"size, then read",
       [&](TXoQuzStatement& select) {
         EXPECT_EQ(select.BlobLength(1), 5u);
         read(select, 1, "data!");
       },
       {"open", "info", "read", "close"}},
      {"size twice, then read",
       [&](TXoQuzStatement& select) {
         EXPECT_EQ(select.BlobLength(1), 5u);
         EXPECT_EQ(select.BlobLength(1), 5u);
         read(select, 1, "data!");
       },
       {"open", "info", "read", "close"}},
      {"size, then the next row",
       [&](TXoQuzStatement& select) {
         EXPECT_EQ(select.BlobLength(1), 5u);
         select.Fetch();
       },
       {"open", "info", "close"}},
      {"size, then another column read",
       [&](TXoQuzStatement& select) {
         EXPECT_EQ(select.BlobLength(1), 5u);
         read(select, 2, "memo");
       },
       {"open", "info", "close", "open", "info", "read", "close"}},
      {"size, then the statement closed",
       [&](TXoQuzStatement& select) {
         EXPECT_EQ(select.BlobLength(1), 5u);
         select.Close(etmStayIn);
       },
       {"open", "info", "close"}},
      {"read without a size",
       [&](TXoQuzStatement& select) { read(select, 1, "data!"); },
       {"open", "info", "read", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto select = NewStatement("SELECT ID, DATA, MEMO FROM T WHERE ID >= 60 ORDER BY ID");
    select->Open(true);
    // Clearing after Open limits the record to what the case itself does, and comparing before the
    // reset keeps calls made by the statement's release out of it.
    g_blob_calls.clear();
    c.use(*select);
    EXPECT_EQ(g_blob_calls, c.calls);
    select.reset();
  }
  // The row after a carried blob reads its own value.
  auto select = NewStatement("SELECT ID, DATA FROM T WHERE ID >= 60 ORDER BY ID");
  select->Open(true);
  EXPECT_EQ(select->BlobLength(1), 5u);
  select->Fetch();
  ASSERT_FALSE(select->Eof());
  EXPECT_EQ(select->CurrentResult().GetAsInteger(0), 61);
  read(*select, 1, "data!");
  select.reset();
  tr_.Commit();
}

TEST_F(StatementTest, BlobParameterStartsAnIdleStatementsTransaction) {
  auto insert = NewStatement("INSERT INTO T (ID, MEMO) VALUES (50, ?)");
  ASSERT_EQ(tr_.TrHandle(), 0u);
  // A Firebird blob is created inside a transaction, so setting the parameter has to start one
  // even though nothing is prepared yet. The Execute below must continue in that same transaction,
  // because the new blob belongs to it until a row refers to it.
  insert->SetBlobParam(0, "memo", 4);
  EXPECT_EQ(insert->State(), ssTransaction);
  EXPECT_NE(tr_.TrHandle(), 0u);
  insert->Execute();
  auto select = NewStatement("SELECT MEMO FROM T WHERE ID = 50");
  select->Open(true);
  std::string text;
  select->ReadBlobText(0, text);
  EXPECT_EQ(text, "memo");
}

TEST_F(StatementTest, NullAndNonBlobColumnsInBlobReads) {
  for (bool fetch_blobs : {false, true}) {
    SCOPED_TRACE(fetch_blobs);
    auto select = NewStatement("SELECT DATA, NAME FROM T WHERE ID = 1");
    select->FetchBlobs = fetch_blobs;
    select->Open(true);
    // DATA was not set for the seeded rows, so it is null. A null blob has length 0, empties a
    // string that held something before, and leaves a raw buffer unwritten.
    EXPECT_EQ(select->BlobLength(0), 0u);
    std::string text = "stale";
    select->ReadBlobText(0, text);
    EXPECT_EQ(text, "");
    char untouched = '#';
    select->ReadBlobInto(0, &untouched);
    EXPECT_EQ(untouched, '#');
    // NAME is no blob, and asking for its blob length is refused under both settings. With
    // FetchBlobs off the refusal is a conversion error; with it on, the check asks just for an
    // Exception.
    if (!fetch_blobs) {
      EXPECT_THROW(select->BlobLength(1), EQuzConvertError);
      EXPECT_THROW(select->ReadBlobText(1, text), EQuzConvertError);
    } else {
      EXPECT_THROW(select->BlobLength(1), Exception);
    }
  }
}

// ---- stored rows --------------------------------------------------------------

TEST_F(StatementTest, PriorWalksBackOverStoredRowsAndNextForwardAgain) {
  auto st = NewStatement("SELECT ID FROM T ORDER BY ID");
  st->Open(true);
  st->Fetch();
  st->Fetch();
  ASSERT_EQ(st->CurrentResult().GetAsInteger(0), 3);
  std::vector<int> seen;
  st->Prior();
  seen.push_back(st->CurrentResult().GetAsInteger(0));
  st->Prior();
  seen.push_back(st->CurrentResult().GetAsInteger(0));
  st->Prior();  // at the first row: stays
  seen.push_back(st->CurrentResult().GetAsInteger(0));
  st->Next();
  seen.push_back(st->CurrentResult().GetAsInteger(0));
  st->Next();
  seen.push_back(st->CurrentResult().GetAsInteger(0));
  EXPECT_EQ(seen, (std::vector<int>{2, 1, 1, 2, 3}));
  EXPECT_EQ(st->CurrentResult().StoredRowCount(), 3) << "rows came from the store";
  // The position is on the last stored row, so this step can no longer be answered from the store.
  // It goes on to the cursor, which reports the end.
  st->Next();
  EXPECT_TRUE(st->Eof());
}

TEST_F(StatementTest, PriorNeedsStoredRows) {
  auto st = NewStatement("SELECT ID FROM T ORDER BY ID");
  // Without cached fetching a row replaces the one before it, so there is nothing to walk back to.
  // The refused Prior must not disturb the position: row 2 is still current and the store still
  // empty.
  st->CachedFetch = false;
  st->Open(true);
  st->Fetch();
  try {
    st->Prior();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "CachedFetch property not set to True.");
  }
  EXPECT_EQ(st->CurrentResult().GetAsInteger(0), 2);
  EXPECT_EQ(st->CurrentResult().StoredRowCount(), 0);
}

// ---- failures -----------------------------------------------------------------

TEST_F(StatementTest, UsageErrorsLeaveTheStatementAsItWas) {
  struct Case {
    const char* what;
    void (*call)(TXoQuzStatement&);
    const char* message;
  } cases[] = {
      {"fetch before execute", [](TXoQuzStatement& s) { s.Fetch(); },
       "The query must be opened first."},
      {"kind before prepare", [](TXoQuzStatement& s) { s.GetStatementKind(); },
       "The query must be prepared first."},
      {"affected rows before prepare", [](TXoQuzStatement& s) { s.AffectedRows(); },
       "The query must be prepared first."},
      {"result before prepare", [](TXoQuzStatement& s) { s.CurrentResult(); }, "Query not open."},
  };
  // One statement serves all four cases, so a failed call that changed its state would upset the
  // cases after it as well.
  auto st = NewStatement("SELECT ID FROM T");
  for (const Case& c : cases) {
    try {
      c.call(*st);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
    EXPECT_EQ(st->State(), ssIdle) << c.what;
  }
  // Eof is the exception among these queries: on a statement that was not opened it answers true
  // instead of throwing, so a loop on it simply does not run.
  EXPECT_TRUE(st->Eof());

  TXoQuzStatement unbound;
  unbound.SQL().SetText("SELECT ID FROM T");
  try {
    unbound.Open(true);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Transaction not assigned.");
  }
  EXPECT_THROW(unbound.EffectiveDataBase(), Exception);
}

// A failing step under each OnError mode: where the statement ends up, and
// what became of the row another statement inserted in the same transaction.
TEST_F(StatementTest, FailingStepsLeaveByOnError) {
  // The values double as indexes into `texts`, so the steps and the texts must keep the same
  // order.
  enum Step { kPrepare, kExecute, kFetch };
  struct Case {
    Step step;
    TEndTransMode on_error;
    TStatementState state_after;
    bool running_after;
    int marker_committed;  // -1: still undecided (transaction runs)
  } cases[] = {
      {kPrepare, etmStayIn, ssTransaction, true, -1},
      {kPrepare, etmRollback, ssIdle, false, 0},
      {kPrepare, etmCommit, ssIdle, false, 1},
      {kExecute, etmStayIn, ssPrepared, true, -1},
      {kExecute, etmRollback, ssIdle, false, 0},
      {kExecute, etmCommit, ssIdle, false, 1},
      {kFetch, etmStayIn, ssExecuted, true, -1},
      {kFetch, etmRollback, ssIdle, false, 0},
      {kFetch, etmCommit, ssIdle, false, 1},
      {kExecute, etmRollbackRetaining, ssTransaction, true, -1},
  };
  const char* texts[] = {
      "SELEKT ID FROM T",                         // refused by the prepare
      "INSERT INTO T (ID) VALUES (1)",            // duplicate key at execute
      "SELECT 10 / (ID - 2) FROM T ORDER BY ID",  // division by zero in row 2
  };
  // A new ID for each case is needed because the etmCommit cases leave their rows in the table:
  // 1002, 1005 and 1008. A reused ID would fail on the primary key in the marking insert itself.
  int marker = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step << " mode " << int{c.on_error});
    auto mark = NewStatement("INSERT INTO T (ID) VALUES (" + std::to_string(marker) + ")");
    mark->Execute();
    auto st = NewStatement(texts[c.step]);
    st->OnError = c.on_error;
    // The fetch case has to get through Open first: row 1 computes 10 / -1, and the second row,
    // with ID 2, divides by zero. The other two texts fail inside Open.
    if (c.step == kFetch) {
      st->Open(true);
      EXPECT_THROW(st->Fetch(), EQuzError);
    } else {
      EXPECT_THROW(st->Open(false), EQuzError);
    }
    EXPECT_EQ(st->State(), c.state_after);
    EXPECT_EQ(tr_.TrHandle() != 0, c.running_after);
    // These comparisons rely on the state values rising with the ladder, so that "below prepared"
    // means no result area and "below allocated" means no server handle.
    if (c.state_after < ssPrepared) {
      EXPECT_THROW(st->CurrentResult(), Exception) << "the result area must be gone";
    }
    if (c.state_after < ssAllocated) {
      EXPECT_EQ(st->StHandle(), 0u);
    }
    // The marker is counted once its transaction has ended. While that still runs, another
    // transaction would find 0 rows whatever happens later, so the count would prove nothing.
    if (c.marker_committed >= 0) {
      EXPECT_EQ(Committed("ID = " + std::to_string(marker)), c.marker_committed);
    }
    mark.reset();
    st.reset();
    tr_.RollBack();
    ++marker;
  }
}

TEST_F(StatementTest, ChangingTheTextOfAnExecutedStatementKeepsTheTransaction) {
  auto st = NewStatement("SELECT ID FROM T");
  int closes = 0;
  st->OnClose = [&](TComponent*) { ++closes; };
  st->Open(true);
  const isc_handle running = tr_.TrHandle();

  // The new text takes effect at once: the server statement prepared for the old text is dropped
  // here, not at the next Open, while the transaction and its pending work stay.
  st->SQL().SetText("SELECT NAME FROM T WHERE ID = :ID AND NAME <> :N OR ID = :ID");

  EXPECT_EQ(st->State(), ssTransaction);
  EXPECT_EQ(st->StHandle(), 0u);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(tr_.TrHandle(), running);
  EXPECT_EQ(tr_.OpenStatements(), 0);
  EXPECT_EQ(st->ParsedSQL(), "SELECT NAME FROM T WHERE ID = ? AND NAME <> ? OR ID = ?\r\n");
  EXPECT_EQ(st->Parameters().ParamCount(), 2) << "a repeated name is one parameter";
  // Parameter 0 fills both places of :ID, the first and third question marks, and parameter 1
  // fills the second. With 2 and 'x' the condition holds for row 2 alone, which gives "two".
  st->Parameters().SetAsInteger(0, 2);
  st->Parameters().SetAsString(1, "x");
  st->Open(true);
  EXPECT_EQ(st->CurrentResult().GetAsString(0), "two");
}

}  // namespace
}  // namespace quz
