// The status check: real status vectors from the real client, and synthetic
// ones for the facility table, user exceptions, warnings, the raise switch and
// the connection-lost hook. Message texts come from the client at run time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "DynLib.h"
#include "RealClientBinding.h"
#include "XoQuzLib.h"

namespace quz {
namespace {

using testing::TRealClientBinding;

constexpr ISC_STATUS kArgGds = 1;
constexpr ISC_STATUS kArgString = 2;
constexpr ISC_STATUS kArgNumber = 4;
constexpr ISC_STATUS kIoError = 335544344;
constexpr ISC_STATUS kNetworkError = 335544721;

constexpr ISC_STATUS Code(uint32_t facility, uint32_t number) {
  return static_cast<ISC_STATUS>(0x14000000u | (facility << 16) | number);
}

class StatusCheck : public ::testing::Test {
 protected:
  void SetVector(std::initializer_list<ISC_STATUS> words) {
    std::fill(std::begin(lib_.StatusVector), std::end(lib_.StatusVector), 0);
    std::copy(words.begin(), words.end(), lib_.StatusVector);
  }

  TQuzLibrary lib_;
  TRealClientBinding binding_{lib_};
};

class ETestUserError : public EQuzException {
 public:
  using EQuzException::EQuzException;
};

TEST_F(StatusCheck, FailedAttachOfAMissingFileRaisesWithTheClientsTexts) {
  const std::string name =
      (std::filesystem::temp_directory_path() / "quz-no-such-database.fdb").string();
  isc_handle db = 0;
  const ISC_STATUS status = lib_.isc_attach_database()(
      lib_.StatusVector, static_cast<int16_t>(name.size()), name.c_str(), &db, 0, nullptr);
  ASSERT_NE(status, 0);
  EXPECT_EQ(db, 0u);

  const std::string lines = lib_.StatusText();
  const int32_t sql_code = lib_.StatusSqlCode();
  EXPECT_NE(lines.find(name), std::string::npos) << lines;
  EXPECT_EQ(sql_code, -902);
  const std::string sql_text = lib_.SqlCodeText(static_cast<int16_t>(sql_code));
  ASSERT_FALSE(sql_text.empty());
  const int32_t error_code = static_cast<int32_t>(status & 0xFFFF);
  try {
    lib_.CheckStatus(status);
    FAIL() << "no exception";
  } catch (const EQuzError& error) {
    EXPECT_EQ(std::type_index(typeid(error)), std::type_index(typeid(EQuzError)));
    EXPECT_EQ(error.SQLCode, -902);
    EXPECT_EQ(error.ErrorCode, error_code);
    EXPECT_EQ(error.Message(),
              lines + sql_text + "\r" + "Error Code: " + std::to_string(error_code));
  }
}

TEST_F(StatusCheck, StatusTextGivesOneLinePerClientMessage) {
  static const char kOperation[] = "open";
  static const char kFile[] = "/data/x.fdb";
  SetVector({kArgGds, kIoError, kArgString, reinterpret_cast<ISC_STATUS>(kOperation), kArgString,
             reinterpret_cast<ISC_STATUS>(kFile), kArgGds, Code(0, 414), 0});
  const std::string text = lib_.StatusText();
  EXPECT_EQ(text.find("I/O error during \"open\" operation for file \"/data/x.fdb\"\r\n"), 0u)
      << text;
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 2u) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(StatusCheck, MessageLongerThanFiveHundredBytesIsReadWhole) {
  // The client writes up to 1023 characters of one message into a buffer it
  // is not told the size of.
  const std::string file(3000, 'x');
  SetVector({kArgGds, kIoError, kArgString, reinterpret_cast<ISC_STATUS>("open"), kArgString,
             reinterpret_cast<ISC_STATUS>(file.c_str()), 0});
  const std::string text = lib_.StatusText();
  const size_t line_end = text.find("\r\n");
  ASSERT_NE(line_end, std::string::npos);
  EXPECT_GT(line_end, 1000u);
  EXPECT_NE(text.find(std::string(900, 'x')), std::string::npos);
}

TEST_F(StatusCheck, FacilityPicksTheExceptionClass) {
  struct Row {
    uint32_t facility;
    std::type_index expected;
  };
  const Row rows[] = {
      {0, typeid(EQuzError)},     {1, typeid(EQuzError)},       {3, typeid(EQuzGFixError)},
      {7, typeid(EQuzDSQLError)}, {8, typeid(EQuzDynError)},    {12, typeid(EQuzGBakError)},
      {13, typeid(EQuzError)},    {18, typeid(EQuzGSecError)},  {19, typeid(EQuzLicenseError)},
      {20, typeid(EQuzError)},    {21, typeid(EQuzGStatError)}, {22, typeid(EQuzError)},
      {200, typeid(EQuzError)},
  };
  for (const Row& row : rows) {
    const ISC_STATUS code = Code(row.facility, 77);
    SetVector({kArgGds, code, 0});
    try {
      lib_.CheckStatus(code);
      ADD_FAILURE() << "facility " << row.facility << ": no exception";
    } catch (const EQuzError& error) {
      EXPECT_EQ(std::type_index(typeid(error)), row.expected) << "facility " << row.facility;
      EXPECT_EQ(error.ErrorCode, 77);
    }
  }
}

TEST_F(StatusCheck, UserExceptionTakesItsNumberAndTheClassTheHookPicks) {
  struct Row {
    const char* hook;
    EQuzErrorClass answer;  // what the hook answers; unused without a hook
    std::type_index expected;
    bool has_number;
  };
  const Row rows[] = {
      {"none", nullptr, typeid(EQuzException), true},
      {"derived class", ErrorClassOf<ETestUserError>(), typeid(ETestUserError), true},
      {"unrelated class", ErrorClassOf<EQuzGBakError>(), typeid(EQuzGBakError), false},
  };
  for (const Row& row : rows) {
    SetVector({kArgGds, isc_code::kUserException, kArgNumber, 42, 0});
    int32_t seen_number = 0;
    EQuzErrorClass offered = nullptr;
    if (row.answer != nullptr) {
      lib_.OnGetExceptionClass = [&](int32_t number, EQuzErrorClass& error_class) {
        seen_number = number;
        offered = error_class;
        error_class = row.answer;
      };
    } else {
      lib_.OnGetExceptionClass = nullptr;
    }
    try {
      lib_.CheckStatus(isc_code::kUserException);
      ADD_FAILURE() << row.hook << ": no exception";
    } catch (const EQuzError& error) {
      EXPECT_EQ(std::type_index(typeid(error)), row.expected) << row.hook;
      EXPECT_NE(error.Message().find("exception 42"), std::string::npos) << error.Message();
      if (row.has_number) {
        EXPECT_EQ(dynamic_cast<const EQuzException&>(error).Number, 42);
      }
    }
    if (row.answer != nullptr) {
      EXPECT_EQ(seen_number, 42) << row.hook;
      EXPECT_EQ(offered, ErrorClassOf<EQuzException>()) << row.hook;
    }
  }
}

TEST_F(StatusCheck, SuccessWarningsAndTheRaiseSwitchRaiseNothing) {
  struct Row {
    const char* name;
    ISC_STATUS status;
    bool raise_on_failure;
  };
  const Row rows[] = {
      {"success", 0, true},
      {"warning", static_cast<ISC_STATUS>(0x40000000u | kIoError), true},
      {"top bit", static_cast<ISC_STATUS>(0x80000000u | kIoError), true},
      {"raise switched off", kIoError, false},
      {"network error, raise switched off", kNetworkError, false},
  };
  int lost = 0;
  lib_.OnConnectionLost = [&](TQuzLibrary&) { ++lost; };
  for (const Row& row : rows) {
    // A vector that would raise if it were read.
    SetVector({kArgGds, kNetworkError, 0});
    lib_.RaiseOnFailure = row.raise_on_failure;
    EXPECT_NO_THROW(lib_.CheckStatus(row.status)) << row.name;
  }
  EXPECT_EQ(lost, 0);
}

TEST_F(StatusCheck, NetworkErrorFiresConnectionLostOnceBeforeRaising) {
  SetVector({kArgGds, kNetworkError, 0});
  int lost = 0;
  TQuzLibrary* sender = nullptr;
  bool raised_before_hook = false;
  bool raising = false;
  lib_.OnConnectionLost = [&](TQuzLibrary& library) {
    ++lost;
    sender = &library;
    raised_before_hook = raising;
  };
  try {
    lib_.CheckStatus(kNetworkError);
    FAIL() << "no exception";
  } catch (const EQuzError& error) {
    raising = true;
    EXPECT_EQ(error.ErrorCode, 401);
    EXPECT_NE(error.Message().find("Error Code: 401"), std::string::npos);
  }
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(sender, &lib_);
  EXPECT_FALSE(raised_before_hook);

  // Other errors leave the hook alone.
  SetVector({kArgGds, kIoError, 0});
  EXPECT_THROW(lib_.CheckStatus(kIoError), EQuzError);
  EXPECT_EQ(lost, 1);
}

// A commit that meets a dead line, as the client reports it.
ISC_STATUS QUZ_ISC_CALL LostLineCommit(ISC_STATUS* status, isc_handle*) {
  status[0] = kArgGds;
  status[1] = kNetworkError;
  status[2] = 0;
  return kNetworkError;
}

// The handler takes the database's lock, which comes before the library's:
// it must run once this thread no longer holds the library lock, also when
// the failing call ran inside an operation that holds it across several
// calls. Another thread takes the lock from inside the handler; were it still
// held here, that thread would wait until the handler had returned.
TEST_F(StatusCheck, ConnectionLostHandlerRunsWithoutTheLibraryLock) {
  lib_.ReplaceEntry("isc_commit_transaction", reinterpret_cast<void*>(&LostLineCommit));
  int lost = 0;
  bool lock_was_free = false;
  // Outlives the handler: were the lock held, the other thread could finish
  // only after the failing call has released it.
  std::future<void> other;
  lib_.OnConnectionLost = [&](TQuzLibrary& library) {
    ++lost;
    other = std::async(std::launch::async, [&library] {
      library.Lock();
      library.Unlock();
    });
    lock_was_free = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  };
  isc_handle transaction = 1;
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "inside an outer hold" : "alone");
    lost = 0;
    lock_was_free = false;
    try {
      if (nested) {
        std::lock_guard outer(lib_);
        lib_.CommitTransaction(transaction);
      } else {
        lib_.CommitTransaction(transaction);
      }
      ADD_FAILURE() << "no exception";
    } catch (const EQuzError& error) {
      EXPECT_EQ(error.ErrorCode, 401);
    }
    if (other.valid()) other.wait();
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(lock_was_free) << "the handler ran while this thread held the library lock";
  }
}

TEST_F(StatusCheck, SqlCodeLineIsLeftOutWhenThereIsNoSqlCode) {
  // The client gives every status some SQLCODE; a stand-in that answers 0
  // shows the message without the SQL line.
  lib_.ReplaceEntry("isc_sqlcode",
                    reinterpret_cast<void*>(+[](const ISC_STATUS*) -> int32_t { return 0; }));
  SetVector({kArgGds, kIoError, kArgString, reinterpret_cast<ISC_STATUS>("read"), kArgString,
             reinterpret_cast<ISC_STATUS>("f.fdb"), 0});
  const std::string lines = lib_.StatusText();
  try {
    lib_.CheckStatus(kIoError);
    FAIL() << "no exception";
  } catch (const EQuzError& error) {
    EXPECT_EQ(error.SQLCode, 0);
    EXPECT_EQ(error.Message(), lines + "Error Code: " + std::to_string(kIoError & 0xFFFF));
  }
}

// Load binds fb_sqlstate exactly when the client exports it, and a client
// without it (the 7.1 client of the IB7 and IB71 suites) loads all the same.
TEST_F(StatusCheck, SqlStateEntryIsBoundWhenTheClientHasItAndNotNeededToLoad) {
  if (!testing::ClientLoadsAtThisLevel()) GTEST_SKIP() << "the client is bound entry by entry";
  EXPECT_TRUE(lib_.Loaded());
  const ModuleHandle module = LoadModule(testing::ClientLibraryPath());
  ASSERT_NE(module, kNoModule);
  EXPECT_EQ(lib_.OptionalEntryAddress(kFbSqlStateSlot), FindSymbol(module, "fb_sqlstate"));
  FreeModule(module);
  // Unloading drops it with the rest; a name of neither table is refused.
  lib_.Unload();
  EXPECT_EQ(lib_.OptionalEntryAddress(kFbSqlStateSlot), nullptr);
  EXPECT_THROW(lib_.ReplaceEntry("fb_no_such_entry", nullptr), Exception);
}

void WriteState42S02(char* state, const ISC_STATUS*) { std::memcpy(state, "42S02", 6); }
void WriteNothing(char*, const ISC_STATUS*) {}
void WriteLowerCase(char* state, const ISC_STATUS*) { std::memcpy(state, "42s02", 6); }
void WriteShort(char* state, const ISC_STATUS*) { std::memcpy(state, "42", 3); }

TEST_F(StatusCheck, SqlStateIsTakenBesideTheMessageOnlyWhenTheClientGivesOne) {
  SetVector({kArgGds, kIoError, kArgString, reinterpret_cast<ISC_STATUS>("read"), kArgString,
             reinterpret_cast<ISC_STATUS>("f.fdb"), 0});
  std::string expected_message;
  try {
    lib_.CheckStatus(kIoError);
  } catch (const EQuzError& error) {
    expected_message = error.Message();
  }
  ASSERT_FALSE(expected_message.empty());
  struct Row {
    const char* what;
    void (*entry)(char*, const ISC_STATUS*);  // null: a client without fb_sqlstate
    const char* sql_state;
  };
  const Row rows[] = {
      {"a client without the entry", nullptr, ""},
      {"a state", &WriteState42S02, "42S02"},
      {"nothing written", &WriteNothing, ""},
      {"not capitals", &WriteLowerCase, ""},
      {"too short", &WriteShort, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    lib_.ReplaceEntry("fb_sqlstate", reinterpret_cast<void*>(row.entry));
    try {
      lib_.CheckStatus(kIoError);
      ADD_FAILURE() << "no exception";
    } catch (const EQuzError& error) {
      EXPECT_EQ(error.SQLState, row.sql_state);
      EXPECT_EQ(error.Message(), expected_message);
    }
  }
  // The state travels with a copy raised by its own class too.
  lib_.ReplaceEntry("fb_sqlstate", reinterpret_cast<void*>(&WriteState42S02));
  try {
    lib_.CheckStatus(Code(7, 1));
    ADD_FAILURE() << "no exception";
  } catch (const EQuzDSQLError& error) {
    EXPECT_EQ(error.SQLState, "42S02");
  }
}

TEST_F(StatusCheck, SqlCodeTextIsTheClientsTextForTheCode) {
  for (const int16_t code : {-902, -204, -803, 100}) {
    const std::string text = lib_.SqlCodeText(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_LE(text.size(), 255u) << code;
    EXPECT_EQ(text.find('\0'), std::string::npos) << code;
  }
  EXPECT_NE(lib_.SqlCodeText(-204), lib_.SqlCodeText(-803));
}

TEST(SegmentSize, StartsAtSixteenKilobytesAndRefusesZero) {
  TQuzLibrary lib;
  EXPECT_EQ(lib.SegmentSize(), 16384);
  lib.SetSegmentSize(100);
  EXPECT_EQ(lib.SegmentSize(), 100);
  try {
    lib.SetSegmentSize(0);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& error) {
    EXPECT_EQ(error.Message(), "Assertion failure");
  }
  EXPECT_EQ(lib.SegmentSize(), 100);
}

}  // namespace
}  // namespace quz
