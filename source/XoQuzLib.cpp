// The status check and the status texts of the client API wrapper.
#include "XoQuzLib.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "Format.h"

namespace quz {

namespace {

// The class of each server facility; facilities not listed, and any above
// the table, give EQuzError.
const std::array<EQuzErrorClass, 22> kFacilityClasses = [] {
  std::array<EQuzErrorClass, 22> table;
  table.fill(ErrorClassOf<EQuzError>());
  table[0] = ErrorClassOf<EQuzError>();  // the user exception is told apart by its code
  table[3] = ErrorClassOf<EQuzGFixError>();
  table[7] = ErrorClassOf<EQuzDSQLError>();
  table[8] = ErrorClassOf<EQuzDynError>();
  table[12] = ErrorClassOf<EQuzGBakError>();
  table[18] = ErrorClassOf<EQuzGSecError>();
  table[19] = ErrorClassOf<EQuzLicenseError>();
  table[21] = ErrorClassOf<EQuzGStatError>();
  return table;
}();

// Room for one message of isc_interprete, which is not told the buffer's
// size. A message carries its arguments (file names, object names, server
// texts), so it can be far longer than the 512 characters a short buffer
// would allow.
constexpr size_t kMessageBufferSize = 8192;

// isc_sql_interprete's buffer: the text is at most 255 characters.
constexpr int16_t kSqlTextLength = 255;

}  // namespace

EQuzErrorClass TQuzLibrary::ClassForStatus(ISC_STATUS status) {
  const uint32_t code = static_cast<uint32_t>(status);
  const uint32_t facility = (code >> 16) & 0xFF;
  if (facility >= kFacilityClasses.size()) return ErrorClassOf<EQuzError>();
  if (facility == 0 && code == static_cast<uint32_t>(isc_code::kUserException))
    return ErrorClassOf<EQuzException>();
  return kFacilityClasses[facility];
}

void TQuzLibrary::CheckStatus(ISC_STATUS status) {
  // The status words are as wide as the client's, but the codes are 32-bit.
  const uint32_t code = static_cast<uint32_t>(status);
  if (code == 0 || !RaiseOnFailure || (code >> 30) != 0) return;
  std::lock_guard guard(*this);

  EQuzErrorClass error_class = ClassForStatus(status);
  const std::string base_message = StatusText();
  std::unique_ptr<EQuzError> error;
  if (code == static_cast<uint32_t>(isc_code::kUserException)) {
    // The exception number follows the argument tag at element 3.
    const int32_t number = static_cast<int32_t>(StatusVector[3]);
    error_class = ErrorClassOf<EQuzException>();
    if (OnGetExceptionClass) OnGetExceptionClass(number, error_class);
    if (error_class == nullptr) error_class = ErrorClassOf<EQuzException>();
    error = error_class->Create(base_message);
    if (auto* user = dynamic_cast<EQuzException*>(error.get())) user->Number = number;
  } else {
    error = error_class->Create(base_message);
  }

  std::string message = base_message;
  error->SQLCode = StatusSqlCode();
  if (error->SQLCode != 0) {
    message += SqlCodeText(static_cast<int16_t>(error->SQLCode));
    message += '\r';
  }
  error->ErrorCode = static_cast<int32_t>(code & 0xFFFF);
  message += "Error Code: " + std::to_string(error->ErrorCode);
  error->SetMessage(std::move(message));

  if (error->ErrorCode == isc_code::kNetworkErrorLow && OnConnectionLost) OnConnectionLost(*this);
  error_class->Raise(*error);
}

int32_t TQuzLibrary::StatusSqlCode() {
  std::lock_guard guard(*this);
  return isc_sqlcode()(StatusVector);
}

std::string TQuzLibrary::StatusText() {
  std::lock_guard guard(*this);
  std::string text;
  const ISC_STATUS* cursor = StatusVector;
  std::string buffer(kMessageBufferSize, '\0');
  for (int message = 0; message < kStatusWords; ++message) {
    std::memset(buffer.data(), 0, buffer.size());
    const ISC_STATUS* before = cursor;
    const int32_t length = isc_interprete()(buffer.data(), &cursor);
    if (length <= 0) break;
    const size_t used = strnlen(buffer.data(), std::min<size_t>(length, buffer.size()));
    text.append(buffer.data(), used);
    text += "\r\n";
    if (cursor == before) break;  // a client that does not advance would loop forever
  }
  return text;
}

std::string TQuzLibrary::SqlCodeText(int16_t sql_code) {
  std::lock_guard guard(*this);
  char buffer[kSqlTextLength + 1] = {};
  isc_sql_interprete()(sql_code, buffer, kSqlTextLength);
  return std::string(buffer, strnlen(buffer, kSqlTextLength));
}

uint16_t TQuzLibrary::SegmentSize() {
  std::lock_guard guard(*this);
  return segment_size_;
}

void TQuzLibrary::SetSegmentSize(uint16_t size) {
  std::lock_guard guard(*this);
  if (size == 0) throw EAssertionFailed("Assertion failure");
  segment_size_ = size;
}

}  // namespace quz
