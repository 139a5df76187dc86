// The exception classes of the database library and its table of message
// texts. The mapping from a client status to a class lives in
// TQuzLibrary::CheckStatus (XoQuzLib); this unit only declares the classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "Exception.h"

namespace quz {

// A failed client call. ErrorCode is the low 16 bits of the status code,
// SQLCode the SQLCODE of the status vector, SQLState its five-character
// SQLSTATE where the client gives one (Firebird's does, InterBase's do not)
// and empty otherwise. The message never carries the SQLSTATE: hosts compare
// the message text.
class EQuzError : public Exception {
 public:
  explicit EQuzError(std::string message) : Exception(std::move(message)) {}
  int32_t ErrorCode = 0;
  int32_t SQLCode = 0;
  std::string SQLState;
};

// A user-defined server exception; Number is its number.
class EQuzException : public EQuzError {
 public:
  using EQuzError::EQuzError;
  int32_t Number = 0;
};

class EQuzGFixError : public EQuzError {  // facility 3
 public:
  using EQuzError::EQuzError;
};
class EQuzDSQLError : public EQuzError {  // facility 7
 public:
  using EQuzError::EQuzError;
};
class EQuzDynError : public EQuzError {  // facility 8
 public:
  using EQuzError::EQuzError;
};
class EQuzGBakError : public EQuzError {  // facility 12
 public:
  using EQuzError::EQuzError;
};
class EQuzGSecError : public EQuzError {  // facility 18
 public:
  using EQuzError::EQuzError;
};
class EQuzLicenseError : public EQuzError {  // facility 19
 public:
  using EQuzError::EQuzError;
};
class EQuzGStatError : public EQuzError {  // facility 21
 public:
  using EQuzError::EQuzError;
};

// A class of the EQuzError family held as a value, as the status check picks
// one from its facility table or from the user-exception hook: it makes an
// instance with a message and raises an instance by its own class.
struct TQuzErrorClassInfo {
  std::unique_ptr<EQuzError> (*Create)(std::string message);
  void (*Raise)(const EQuzError& error);  // never returns
};
using EQuzErrorClass = const TQuzErrorClassInfo*;

template <typename E>
inline constexpr TQuzErrorClassInfo kErrorClassInfo = {
    [](std::string message) -> std::unique_ptr<EQuzError> {
      return std::make_unique<E>(std::move(message));
    },
    [](const EQuzError& error) { throw static_cast<const E&>(error); }};

// The class value of E, for instance ErrorClassOf<EQuzGBakError>().
template <typename E>
constexpr EQuzErrorClass ErrorClassOf() {
  static_assert(std::is_base_of_v<EQuzError, E>);
  return &kErrorClassInfo<E>;
}

// A value that cannot be converted between a column's server type and the
// requested type. Derives from the root class, not from EQuzError.
class EQuzConvertError : public Exception {
 public:
  using Exception::Exception;
};

// The library's message table.
namespace msg {
inline constexpr const char* kIncorrectVersion =
    "Incorrect Database Server version, check compiler options.";
inline constexpr const char* kCantLoadLibrary = "Can't load library: %s.";
// A client call made before the client library was bound.
inline constexpr const char* kLibraryNotLoaded = "Client library not loaded.";
inline constexpr const char* kTransactionNotAssigned = "Transaction not assigned.";
inline constexpr const char* kDatabaseNotAssigned = "Database not assigned.";
inline constexpr const char* kQueryNotOpen = "Query not open.";
inline constexpr const char* kCastError = "Cast error.";
inline constexpr const char* kUnexpectedError = "Unexpected error.";
inline constexpr const char* kFieldNumNotFound = "Field num: %d not found.";
inline constexpr const char* kFieldNotFound = "Field \"%s\" not found.";
inline constexpr const char* kParameterNotFound = "Parameter \"%s\" not found.";
inline constexpr const char* kBlobFieldNumNotFound = "Blob field num: %d not found.";
inline constexpr const char* kFetchBlobNotSet =
    "FetchBlob property must be set to use this method.";
inline constexpr const char* kIndexOutOfBound = "Index out of bound (%d)";
inline constexpr const char* kSizeNameTooBig = "Size name too big (%s)";
inline constexpr const char* kQueryMustBePrepared = "The query must be prepared first.";
inline constexpr const char* kQueryMustBeOpened = "The query must be opened first.";
inline constexpr const char* kMustStartExplicitly = "Transaction must be started explicitly.";
inline constexpr const char* kMustCloseExplicitly = "Transaction must be closed explicitly.";
// A transaction whose connection was lost under it: the teardown rolled its
// work back, so neither a commit nor a silent restart may follow.
inline constexpr const char* kConnectionLostRolledBack =
    "Connection lost: the transaction's work was rolled back.";
}  // namespace msg

}  // namespace quz
