// The failure frame and the error operations every driver object but the
// driver shares, on a small test interface laid out like the driver's own:
// three standard slots, one operation that fails on request, the two error
// operations.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DbxObject.h"
#include "XoQuzErrors.h"

namespace quz {
namespace {

struct ITest;
struct ITestSlots {
  HResult(QUZ_DBX_CALL* QueryInterface)(ITest* self, const TGUID* iid, void** object);
  uint32_t(QUZ_DBX_CALL* AddRef)(ITest* self);
  uint32_t(QUZ_DBX_CALL* Release)(ITest* self);
  SQLResult(QUZ_DBX_CALL* Run)(ITest* self, int32_t what);
  SQLResult(QUZ_DBX_CALL* getErrorMessage)(ITest* self, char* error);
  SQLResult(QUZ_DBX_CALL* getErrorMessageLen)(ITest* self, int16_t* length);
  SQLResult(QUZ_DBX_CALL* Peek)(ITest* self, int32_t* value);
};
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

int g_destroyed = 0;

class TTestObject final : public TQuzDbxErrorSupport, public TDbxImplements<ITest, TTestObject> {
 public:
  TTestObject() : TDbxImplements(&kSlots, this) {}
  ~TTestObject() override { ++g_destroyed; }

  SQLResult Run(int32_t what) {
    switch (what) {
      case kSucceed:
        return DBXERR_NONE;
      case kNotSupported:
        return DBXERR_NOTSUPPORTED;
      case kPlainException:
        throw Exception("Transaction ID not found.");
      case kServerError: {
        EQuzDSQLError error("Dynamic SQL Error\r\nError Code: 4");
        error.ErrorCode = 4;
        throw error;
      }
      case kOutOfMemory:
        throw std::bad_alloc();
      case kStandardError:
        throw std::runtime_error("vector too long");
      case kForeignThrow:
        throw 42;
      case kCodeOfItsOwn:
        SetLastError("Buffer too small.");
        return kDbxDriverError;
      case kLongMessage:
        throw Exception(std::string(40000, 'm'));
    }
    return DBXERR_NONE;
  }
  // A const operation that cannot fail also has its slot.
  SQLResult Peek(int32_t* value) const noexcept {
    *value = 7;
    return DBXERR_NONE;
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
};

class ErrorSupport : public ::testing::Test {
 protected:
  ErrorSupport() : iface_(HandOut(new TTestObject)) {}
  ~ErrorSupport() override { iface_->slots->Release(iface_); }

  SQLResult Run(int32_t what) { return iface_->slots->Run(iface_, what); }
  int16_t Length() {
    int16_t length = -1;
    EXPECT_EQ(iface_->slots->getErrorMessageLen(iface_, &length), DBXERR_NONE);
    return length;
  }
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
  EXPECT_EQ(Length(), 32767);
  EXPECT_EQ(Message(), std::string(32767, 'm'));
}

TEST_F(ErrorSupport, NullBuffersAreRefusedAndTheMessageKept) {
  ASSERT_EQ(Run(kPlainException), kDbxDriverError);
  EXPECT_EQ(iface_->slots->getErrorMessage(iface_, nullptr), kDbxDriverError);
  EXPECT_EQ(iface_->slots->getErrorMessageLen(iface_, nullptr), kDbxDriverError);
  EXPECT_EQ(Message(), "Transaction ID not found.");
}

TEST(DriverObjectCount, ReleaseToZeroDestroysAndCountsHoldAcrossThreads) {
  const int destroyed = g_destroyed;
  ITest* iface = HandOut(new TTestObject);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([iface] {
      for (int i = 0; i < 20000; ++i) {
        iface->slots->AddRef(iface);
        iface->slots->Release(iface);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(g_destroyed, destroyed);
  EXPECT_EQ(iface->slots->AddRef(iface), 2u);
  EXPECT_EQ(iface->slots->Release(iface), 1u);
  EXPECT_EQ(iface->slots->Release(iface), 0u);
  EXPECT_EQ(g_destroyed, destroyed + 1);
}

}  // namespace
}  // namespace quz
