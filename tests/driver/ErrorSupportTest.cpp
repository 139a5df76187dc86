// The failure frame and the error operations every driver object but the
// driver shares, on a small test interface laid out like the driver's own:
// three standard slots, one operation that fails on request, the two error
// operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DbxHost.h"
#include "DbxObject.h"
#include "DriverUnderTest.h"
#include "DynLib.h"
#include "FirebirdEnv.h"
#include "RealClientBinding.h"
#include "TestDatabase.h"
#include "XoQuzErrors.h"

namespace quz {
namespace {

// Checks how a failure inside a driver object becomes a result code and a last error that the
// caller fetches afterwards. A call enters through the slot table, the operation returns, throws
// or records an error itself, and the frame around it gives the code while the message, and a
// server error's SQLSTATE, stay on the object. Later calls through other slots read them back, so
// the order of calls within a test matters. The last suite follows the same path through real
// commands and connections, which each keep their own last error.
struct ITest;
// The order of the slots is the layout callers rely on, and kSlots fills it by position. A slot
// added or moved here must be moved there too.
struct ITestSlots {
  HResult(QUZ_DBX_CALL* QueryInterface)(ITest* self, const TGUID* iid, void** object);
  uint32_t(QUZ_DBX_CALL* AddRef)(ITest* self);
  uint32_t(QUZ_DBX_CALL* Release)(ITest* self);
  SQLResult(QUZ_DBX_CALL* Run)(ITest* self, int32_t what);
  SQLResult(QUZ_DBX_CALL* getErrorMessage)(ITest* self, char* error);
  SQLResult(QUZ_DBX_CALL* getErrorMessageLen)(ITest* self, int16_t* length);
  SQLResult(QUZ_DBX_CALL* Peek)(ITest* self, int32_t* value);
  SQLResult(QUZ_DBX_CALL* State)(ITest* self, void* value, int16_t max_length, int16_t* length);
};
// An interface is only a pointer to its table, so callers pass the interface itself as the first
// argument of each slot.
struct ITest {
  using Slots = ITestSlots;
  const ITestSlots* slots;
};

enum What : int32_t {
  kSucceed,
  kNotSupported,
  kPlainException,
  kServerError,
  kOutOfMemory,
  kStandardError,
  kForeignThrow,
  kCodeOfItsOwn,
  kLongMessage,
};

// Counts the destructor runs of all tests in this process, so a test compares it with a value
// saved at its start, not with zero.
int g_destroyed = 0;

// Run, Peek and State are its own operations. The two error operations in its table are not
// declared here but come from its bases, so the tests exercise the shared code and not a copy.
class TTestObject final : public TQuzDbxErrorSupport, public TDbxImplements<ITest, TTestObject> {
 public:
  TTestObject() : TDbxImplements(&kSlots) {}
  ~TTestObject() override { ++g_destroyed; }

  SQLResult Run(int32_t what) {
    switch (what) {
      case kSucceed:
        return DBXERR_NONE;
      case kNotSupported:
        return DBXERR_NOTSUPPORTED;
      case kPlainException:
        throw Exception("Transaction ID not found.");
      // Stands in for a server's failure: the code and SQLSTATE are set by hand, and the throw
      // copies them along with the message.
      case kServerError: {
        EQuzDSQLError error("Dynamic SQL Error\r\nError Code: 4");
        error.ErrorCode = 4;
        error.SQLState = "42S02";
        throw error;
      }
      case kOutOfMemory:
        throw std::bad_alloc();
      case kStandardError:
        throw std::runtime_error("vector too long");
      case kForeignThrow:
        // An int is no exception class and has no text, so the frame has to supply a message of
        // its own.
        throw 42;
      case kCodeOfItsOwn:
        // Fails without throwing. The frame must pass the code through and leave the message
        // recorded here alone.
        SetLastError("Buffer too small.");
        return kDbxDriverError;
      case kLongMessage:
        throw Exception(std::string(40000, 'm'));
    }
    // Reached only for a value outside the enum, which counts as success.
    return DBXERR_NONE;
  }
  // A const operation that cannot fail also has its slot.
  SQLResult Peek(int32_t* value) const noexcept {
    *value = 7;
    return DBXERR_NONE;
  }
  // Puts the SQLSTATE answer behind a slot, so that its refusals are seen as a caller sees them.
  SQLResult State(void* value, int16_t max_length, int16_t* length) {
    return AnswerLastSqlState(value, max_length, length);
  }

 private:
  static const ITestSlots kSlots;
};

const ITestSlots TTestObject::kSlots = {
    QUZ_DBX_STANDARD(TTestObject),
    QUZ_DBX_OP(TTestObject, Run),
    QUZ_DBX_OP(TTestObject, getErrorMessage),
    QUZ_DBX_OP(TTestObject, getErrorMessageLen),
    QUZ_DBX_OP(TTestObject, Peek),
    QUZ_DBX_OP(TTestObject, State),
};

class ErrorSupport : public ::testing::Test {
 protected:
  // The fixture owns the one reference and its destructor releases it. Each test gets a new
  // fixture and so an object that has not failed yet.
  ErrorSupport() : iface_(HandOut(new TTestObject)) {}
  ~ErrorSupport() override { iface_->slots->Release(iface_); }

  SQLResult Run(int32_t what) { return iface_->slots->Run(iface_, what); }
  int16_t Length() {
    // Starts at -1 so that a length left unwritten is not taken for an empty message.
    int16_t length = -1;
    EXPECT_EQ(iface_->slots->getErrorMessageLen(iface_, &length), DBXERR_NONE);
    return length;
  }
  // Asks for the length first and gives getErrorMessage a buffer of just that size, which is
  // enough because the copy adds no terminator.
  std::string Message() {
    std::string text(static_cast<size_t>(Length()), '\0');
    EXPECT_EQ(iface_->slots->getErrorMessage(iface_, text.data()), DBXERR_NONE);
    return text;
  }

  ITest* iface_;
};

TEST_F(ErrorSupport, FrameTurnsEveryFailureIntoTheDriverErrorAndItsMessage) {
  struct Row {
    What what;
    SQLResult result;
    std::string message;  // the last error afterwards
  };
  // DBXERR_NOTSUPPORTED is returned, not thrown, so it passes through without leaving a message.
  // The out-of-memory text comes from what() because standard libraries word it differently.
  const Row rows[] = {
      {kSucceed, DBXERR_NONE, ""},
      {kNotSupported, DBXERR_NOTSUPPORTED, ""},
      {kPlainException, kDbxDriverError, "Transaction ID not found."},
      {kServerError, kDbxDriverError, "Dynamic SQL Error\r\nError Code: 4"},
      {kOutOfMemory, kDbxDriverError, std::bad_alloc().what()},
      {kStandardError, kDbxDriverError, "vector too long"},
      {kForeignThrow, kDbxDriverError, "Unexpected error."},
      {kCodeOfItsOwn, kDbxDriverError, "Buffer too small."},
  };
  for (const Row& row : rows) {
    TTestObject* object = TTestObject::FromInterface(iface_);
    // A success does not clear the last error, so without this reset a row could pass or fail on
    // the message of the row before it.
    object->SetLastError("");
    EXPECT_EQ(Run(row.what), row.result) << row.what;
    EXPECT_EQ(Message(), row.message) << row.what;
  }
}

TEST_F(ErrorSupport, ObjectThatNeverFailedHasAnEmptyMessageAndCopiesNothing) {
  int32_t value = 0;
  EXPECT_EQ(iface_->slots->Peek(iface_, &value), DBXERR_NONE);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(Length(), 0);
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(iface_->slots->getErrorMessage(iface_, buffer), DBXERR_NONE);
  EXPECT_EQ(std::string(buffer, 4), "####");
}

TEST_F(ErrorSupport, MessageStaysAfterLaterSuccessAndIsCopiedWithoutTerminator) {
  ASSERT_EQ(Run(kPlainException), kDbxDriverError);
  ASSERT_EQ(Run(kSucceed), DBXERR_NONE);
  const std::string expected = "Transaction ID not found.";
  EXPECT_EQ(Length(), static_cast<int16_t>(expected.size()));
  // The text has 25 characters and the buffer 29, so the mark at index 25 shows that no zero
  // follows the copy.
  std::vector<char> buffer(expected.size() + 4, '#');
  EXPECT_EQ(iface_->slots->getErrorMessage(iface_, buffer.data()), DBXERR_NONE);
  EXPECT_EQ(std::string(buffer.data(), expected.size()), expected);
  EXPECT_EQ(buffer[expected.size()], '#');

  // A new failure replaces it.
  ASSERT_EQ(Run(kStandardError), kDbxDriverError);
  EXPECT_EQ(Message(), "vector too long");
}

TEST_F(ErrorSupport, MessageLongerThanTheLengthCanReportIsCutToIt) {
  ASSERT_EQ(Run(kLongMessage), kDbxDriverError);
  // The length is an int16_t, whose largest value is 32767. The 40000 characters would not fit it,
  // and the copy must stop at the same limit, since Message() allocates only the reported length.
  EXPECT_EQ(Length(), 32767);
  EXPECT_EQ(Message(), std::string(32767, 'm'));
}

// Refusing a null pointer here does not count as a new error, so the earlier message can still be
// read. The SQLSTATE answer behaves differently: its refusal replaces the last error.
TEST_F(ErrorSupport, NullBuffersAreRefusedAndTheMessageKept) {
  ASSERT_EQ(Run(kPlainException), kDbxDriverError);
  EXPECT_EQ(iface_->slots->getErrorMessage(iface_, nullptr), kDbxDriverError);
  EXPECT_EQ(iface_->slots->getErrorMessageLen(iface_, nullptr), kDbxDriverError);
  EXPECT_EQ(Message(), "Transaction ID not found.");
}

TEST_F(ErrorSupport, SqlStateOfAServerErrorIsKeptBesideItsMessageUntilTheNextError) {
  // Returns the state read, or "#" when the call is refused and the buffer untouched. max_length
  // must not exceed the 8 bytes of the buffer.
  auto state = [&](int16_t max_length, SQLResult expected_result) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    int16_t length = -1;
    EXPECT_EQ(iface_->slots->State(iface_, buffer, max_length, &length), expected_result);
    if (expected_result != DBXERR_NONE) {
      EXPECT_EQ(buffer[0], '#');
      return std::string("#");
    }
    EXPECT_EQ(length, static_cast<int16_t>(std::strlen(buffer)));
    return std::string(buffer);
  };
  EXPECT_EQ(state(8, DBXERR_NONE), "");  // never failed

  ASSERT_EQ(Run(kServerError), kDbxDriverError);
  EXPECT_EQ(Message(), "Dynamic SQL Error\r\nError Code: 4");
  EXPECT_EQ(state(8, DBXERR_NONE), "42S02");
  EXPECT_EQ(state(6, DBXERR_NONE), "42S02");  // five characters and the zero
  ASSERT_EQ(Run(kSucceed), DBXERR_NONE);
  EXPECT_EQ(state(6, DBXERR_NONE), "42S02");  // a success leaves it, as the message

  // A buffer without room for the zero gets nothing, and the refusal is the
  // new last error.
  EXPECT_EQ(state(5, kDbxDriverError), "#");
  EXPECT_EQ(Message(), "Buffer too small.");
  EXPECT_EQ(iface_->slots->State(iface_, nullptr, 6, nullptr), kDbxDriverError);
  // One byte is enough only for the zero of an empty state. Had the refusals left "42S02" in
  // place, this call would be refused as well.
  EXPECT_EQ(state(1, DBXERR_NONE), "");

  // A failure without a state clears the one before.
  ASSERT_EQ(Run(kServerError), kDbxDriverError);
  ASSERT_EQ(Run(kPlainException), kDbxDriverError);
  EXPECT_EQ(state(6, DBXERR_NONE), "");
  ASSERT_EQ(Run(kServerError), kDbxDriverError);
  // Repeats the check with a standard exception, which the frame handles without a driver
  // exception class being involved.
  ASSERT_EQ(Run(kStandardError), kDbxDriverError);
  EXPECT_EQ(state(6, DBXERR_NONE), "");
}

TEST(DriverObjectCount, ReleaseToZeroDestroysAndCountsHoldAcrossThreads) {
  const int destroyed = g_destroyed;
  ITest* iface = HandOut(new TTestObject);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([iface] {
      // Each thread pairs its calls, so the count never falls below the reference held by the main
      // thread. With 8 threads and 20000 rounds, 160000 pairs must cancel out exactly.
      for (int i = 0; i < 20000; ++i) {
        iface->slots->AddRef(iface);
        iface->slots->Release(iface);
      }
    });
  // The threads use the pointer without owning a reference between rounds, so they must all have
  // ended before the last Release below.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(g_destroyed, destroyed);
  // The 2 shows that the count is back at 1 after the threads, with no update lost.
  EXPECT_EQ(iface->slots->AddRef(iface), 2u);
  EXPECT_EQ(iface->slots->Release(iface), 1u);
  EXPECT_EQ(iface->slots->Release(iface), 0u);
  EXPECT_EQ(g_destroyed, destroyed + 1);
}

// The same through the built driver on a real database: a failing prepare
// leaves the server's SQLSTATE on the command, a failing connect on the
// connection. A client without fb_sqlstate (the 7.1 client of the IB7 and
// IB71 suites) gives none, and the message is the same.
class DriverSqlState : public ::testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running, but TearDown still runs, then
  // possibly with an empty driver_.
  void SetUp() override {
    if (!testing::ClientLoadsAtThisLevel())
      GTEST_SKIP() << "the Firebird 3 client lacks entries of this level's table";
    ASSERT_NO_FATAL_FAILURE(test::LoadDriverUnderTest(library_, &driver_));
    const ModuleHandle client = LoadModule(testing::ClientLibraryPath());
    // Looks in the client library itself for the entry, so the expected states follow the client
    // in use and not a setting. A client that does not load counts as one without states.
    client_gives_states_ = client != kNoModule && FindSymbol(client, "fb_sqlstate") != nullptr;
    if (client != kNoModule) FreeModule(client);
  }
  // Gives the driver back while library_ still holds the library it came from.
  void TearDown() override { driver_.Reset(); }

  // Works for connections and commands alike, since the table type comes from the interface. The
  // reported length must leave out the terminating zero.
  template <typename I, typename O>
  static std::string State(const TDbxRef<I>& object, O option) {
    char buffer[16] = {};
    int16_t length = -1;
    EXPECT_EQ(object.Call(&I::Slots::GetOption, option, static_cast<void*>(buffer),
                          static_cast<int16_t>(sizeof buffer), &length),
              DBXERR_NONE);
    EXPECT_EQ(length, static_cast<int16_t>(std::strlen(buffer)));
    return buffer;
  }
  // The state a test should see: the given one, or an empty one when the client has no
  // fb_sqlstate.
  std::string Expected(const char* state) const { return client_gives_states_ ? state : ""; }

  std::unique_ptr<TDbxDriverLibrary> library_;
  TDbxRef<ISQLDriver> driver_;
  bool client_gives_states_ = false;
};

TEST_F(DriverSqlState, FailingPrepareAndConnectLeaveTheServersSqlState) {
  test::TestDatabase database;
  database.Run("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY);\nCOMMIT;\n");
  TDbxRef<ISQLConnection> connection;
  ASSERT_EQ(driver_.Call(&ISQLDriverSlots::getSQLConnection, connection.Out()), DBXERR_NONE);
  ASSERT_EQ(connection.Call(&ISQLConnectionSlots::connect, database.Path().c_str(),
                            test::kSysdbaUser, ""),
            DBXERR_NONE)
      << DbxErrorMessage(connection);
  EXPECT_EQ(State(connection, eConnQuzLastSQLState), "");
  TDbxRef<ISQLCommand> command;
  ASSERT_EQ(connection.Call(&ISQLConnectionSlots::getSQLCommand, command.Out()), DBXERR_NONE);
  EXPECT_EQ(State(command, eCommQuzLastSQLState), "");

  ASSERT_EQ(command.Call(&ISQLCommandSlots::prepare, "SELECT * FROM NO_SUCH_TABLE", uint16_t{0}),
            kDbxDriverError);
  const std::string message = DbxErrorMessage(command);
  EXPECT_EQ(State(command, eCommQuzLastSQLState), Expected("42S02"));
  EXPECT_EQ(DbxErrorMessage(command), message);  // reading it leaves the message
  // The message does not carry the state, so the option is what a caller has to read to get it.
  EXPECT_EQ(message.find("42S02"), std::string::npos) << message;
  // The connection's own last error is not the command's.
  EXPECT_EQ(State(connection, eConnQuzLastSQLState), "");

  // A buffer without room for the zero is refused and written nothing.
  char shortBuffer[5] = {'#', '#', '#', '#', '#'};
  // "42S02" needs six bytes with its zero, so five are refused. Without fb_sqlstate the state is
  // empty, its zero fits and the call succeeds, which is why the marks are checked only in the
  // first case.
  EXPECT_EQ(command.Call(&ISQLCommandSlots::GetOption, eCommQuzLastSQLState,
                         static_cast<void*>(shortBuffer), int16_t{5}, nullptr),
            client_gives_states_ ? kDbxDriverError : DBXERR_NONE);
  if (client_gives_states_) {
    EXPECT_EQ(std::string(shortBuffer, 5), "#####");
  }
  // Not settable.
  EXPECT_EQ(command.Call(&ISQLCommandSlots::SetOption, eCommQuzLastSQLState, intptr_t{0}),
            DBXERR_NOTSUPPORTED);

  // The command goes before the connection that made it. The connect below then uses a new
  // connection object, so the state it reports can only come from that failure.
  command.Reset();
  connection.Reset();
  ASSERT_EQ(driver_.Call(&ISQLDriverSlots::getSQLConnection, connection.Out()), DBXERR_NONE);
  const std::string missing = database.Path() + ".missing";
  ASSERT_EQ(connection.Call(&ISQLConnectionSlots::connect, missing.c_str(), test::kSysdbaUser, ""),
            kDbxDriverError);
  EXPECT_EQ(State(connection, eConnQuzLastSQLState), Expected("08001"))
      << DbxErrorMessage(connection);
}

}  // namespace
}  // namespace quz
