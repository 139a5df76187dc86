// The driver object, the error operations shared by the other driver objects,
// and the export's work. The driver keeps no global state: each export call
// makes an object of its own.
#include "MainDriver.h"

#include <algorithm>
#include <cstring>

#include "DbxConnection.h"

namespace quz {

// ---- TQuzDbxErrorSupport ----------------------------------------------------

namespace {

// Five digits and capital letters, as an SQLSTATE is written.
bool IsSqlState(std::string_view state) noexcept {
  if (state.size() != kSqlStateLength) return false;
  for (const char c : state)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

}  // namespace

void TQuzDbxErrorSupport::SetLastError(const std::string& text,
                                       std::string_view sql_state) noexcept {
  try {
    last_error_.assign(text, 0, std::min(text.size(), kMaxErrorLength));
  } catch (...) {
    // No memory for the new text: the previous one stays readable, and the
    // SQLSTATE that belongs to it.
    return;
  }
  sql_state_length_ = 0;
  if (!IsSqlState(sql_state)) return;
  std::copy(sql_state.begin(), sql_state.end(), last_sql_state_.begin());
  sql_state_length_ = sql_state.size();
}

SQLResult TQuzDbxErrorSupport::AnswerLastSqlState(void* value, int16_t max_length,
                                                  int16_t* length) noexcept {
  const std::string_view state = LastSqlState();
  if (value == nullptr || max_length < 0 || static_cast<size_t>(max_length) < state.size() + 1) {
    SetLastError("Buffer too small.");
    return kDbxDriverError;
  }
  char* out = static_cast<char*>(value);
  std::copy(state.begin(), state.end(), out);
  out[state.size()] = '\0';
  if (length != nullptr) *length = static_cast<int16_t>(state.size());
  return DBXERR_NONE;
}

SQLResult TQuzDbxErrorSupport::getErrorMessage(char* error) {
  if (last_error_.empty()) return DBXERR_NONE;
  // A null buffer would be written through; refuse it and keep the message
  // for a caller with a real buffer.
  if (error == nullptr) return kDbxDriverError;
  std::memcpy(error, last_error_.data(), last_error_.size());
  return DBXERR_NONE;
}

SQLResult TQuzDbxErrorSupport::getErrorMessageLen(int16_t* error_length) {
  if (error_length == nullptr) return kDbxDriverError;
  *error_length = static_cast<int16_t>(last_error_.size());
  return DBXERR_NONE;
}

// ---- TQuzDbxDriver ------------------------------------------------------------

const ISQLDriverSlots TQuzDbxDriver::kSlots = {
    QUZ_DBX_STANDARD(TQuzDbxDriver),
    QUZ_DBX_OP(TQuzDbxDriver, getSQLConnection),
    QUZ_DBX_OP(TQuzDbxDriver, SetOption),
    QUZ_DBX_OP(TQuzDbxDriver, GetOption),
};

TQuzDbxDriver::TQuzDbxDriver(std::string vendor_lib)
    : TDbxImplements(&kSlots), vendor_lib_(std::move(vendor_lib)) {}

SQLResult TQuzDbxDriver::getSQLConnection(ISQLConnection** connection) {
  // Without a variable the new connection could only leak.
  if (connection == nullptr) return kDbxDriverError;
  *connection = nullptr;
  *connection = HandOut(new TQuzDbxConnection(this, vendor_lib_));
  return DBXERR_NONE;
}

SQLResult TQuzDbxDriver::SetOption(TSQLDriverOption, intptr_t) { return DBXERR_NONE; }

SQLResult TQuzDbxDriver::GetOption(TSQLDriverOption, void*, int16_t, int16_t*) {
  return DBXERR_NONE;
}

// ---- the export -------------------------------------------------------------

SQLResult GetSQLDriver(const char* vendor_lib, const char* /*resource_file*/,
                       ISQLDriver** driver) noexcept {
  if (driver == nullptr) return kDbxDriverError;
  if (ISQLDriver* held = *driver; held != nullptr) {
    *driver = nullptr;
    held->slots->Release(held);
  }
  try {
    auto* object = new TQuzDbxDriver(vendor_lib != nullptr ? vendor_lib : "");
    *driver = HandOut(object);
    return DBXERR_NONE;
  } catch (...) {
    return kDbxDriverError;
  }
}

}  // namespace quz
