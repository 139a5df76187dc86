// The command's operations: options, parameter binding by logical type,
// prepare and execute over the statement's ladder, the output values of an
// executed procedure, affected rows. Every operation runs in its slot's
// failure frame (DbxObject.h); a failing step has already left the statement
// by its OnError mode when the error reaches the frame.
#include "DbxCommand.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "Bcd.h"
#include "Convert.h"
#include "DbxConnection.h"
#include "DbxCursor.h"
#include "Exception.h"
#include "Format.h"
#include "XoQuzDateTime.h"
#include "XoQuzErrors.h"
#include "XoQuzStatement.h"

namespace quz {

namespace {

// The decimal text of a BCD record with a point, whatever the host's
// decimal separator: the server reads it as a literal.
std::string BcdSqlText(const TBcd& bcd) {
  const int digits = bcd.Precision;
  const int places = bcd.SignSpecialPlaces & 0x3F;
  if (digits > kMaxBcdDigits || places > digits) throw EConvertError("Invalid BCD value");
  std::string text;
  for (int i = 0; i < digits; ++i) {
    const uint8_t pair = bcd.Fraction[i / 2];
    text += static_cast<char>('0' + ((i % 2 == 0) ? pair >> 4 : pair & 0x0F));
  }
  if (places > 0) text.insert(text.size() - static_cast<size_t>(places), ".");
  if (text.empty() || text.front() == '.') text.insert(0, "0");
  if ((bcd.SignSpecialPlaces & 0x80) != 0) text.insert(0, "-");
  return text;
}

// Whether the currency (four places, about fifteen digits) holds the
// record: then BcdToCurrency converts it exactly (or refuses a damaged one).
bool FitsCurrency(const TBcd& bcd) {
  const int places = bcd.SignSpecialPlaces & 0x3F;
  return places <= 4 && bcd.Precision - places <= 14;
}

double TimeStampToDateTime(const TSQLTimeStamp& stamp) {
  return ComposeDateTime(
      EncodeDate(stamp.year, stamp.month, stamp.day),
      EncodeTime(stamp.hour, stamp.minute, stamp.second, static_cast<int>(stamp.fractions)));
}

// The server's timestamp of a record whose time of day is valid: the day of
// EncodeDate (which refuses an impossible date as before) and the time in
// ten-thousandths, the value TimeStampToDateTime's float comes back to. A
// record with an invalid time is left to TimeStampToDateTime and its message.
bool ValidTimeStamp(const TSQLTimeStamp& stamp, TServerTimeStamp& server) {
  if (stamp.hour > 23 || stamp.minute > 59 || stamp.second > 59 || stamp.fractions > 999)
    return false;
  server = DayToTimeStamp(EncodeDate(stamp.year, stamp.month, stamp.day));
  server.Time =
      ((stamp.hour * 60u + stamp.minute) * 60u + stamp.second) * 10000u + stamp.fractions * 10u;
  return true;
}

}  // namespace

const ISQLCommandSlots TQuzDbxCommand::kSlots = {
    QUZ_DBX_STANDARD(TQuzDbxCommand),
    QUZ_DBX_OP(TQuzDbxCommand, SetOption),
    QUZ_DBX_OP(TQuzDbxCommand, GetOption),
    QUZ_DBX_OP(TQuzDbxCommand, setParameter),
    QUZ_DBX_OP(TQuzDbxCommand, getParameter),
    QUZ_DBX_OP(TQuzDbxCommand, prepare),
    QUZ_DBX_OP(TQuzDbxCommand, execute),
    QUZ_DBX_OP(TQuzDbxCommand, executeImmediate),
    QUZ_DBX_OP(TQuzDbxCommand, getNextCursor),
    QUZ_DBX_OP(TQuzDbxCommand, getRowsAffected),
    QUZ_DBX_OP(TQuzDbxCommand, close),
    QUZ_DBX_OP(TQuzDbxCommand, getErrorMessage),
    QUZ_DBX_OP(TQuzDbxCommand, getErrorMessageLen),
};

TQuzDbxCommand::TQuzDbxCommand(TQuzDbxConnection* connection, TXoQuzTransaction* transaction,
                               TMetaTreeSource tree)
    : TDbxImplements(&kSlots),
      connection_(connection),
      statement_(std::make_unique<TXoQuzStatement>()),
      tree_(std::move(tree)) {
  statement_->SetTransaction(transaction);
  // Rows are read forward only, one at a time.
  statement_->CachedFetch = false;
}

// Freeing the statement unbinds it: with AutoRetain the transaction ends with
// its default action when the statement still held a server statement.
TQuzDbxCommand::~TQuzDbxCommand() {
  if (cursor_ != nullptr) cursor_->Release();
}

std::string TQuzDbxCommand::ProcedureCallText(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const TMetaProcedure* procedure = tree_().FindProcedure(upper);
  std::string text = "EXECUTE PROCEDURE " + upper;
  if (const int inputs = procedure->InputFieldCount(); inputs > 0) {
    text += "(?";
    for (int i = 1; i < inputs; ++i) text += ",?";
    text += ")";
  }
  return text;
}

std::string TQuzDbxCommand::CommandText(const char* sql) {
  const std::string text = sql != nullptr ? sql : "";
  return stored_proc_ ? ProcedureCallText(text) : text;
}

void TQuzDbxCommand::SetText(const std::string& text) {
  // Setting the text drops an earlier server statement, keeps the
  // transaction and scans the markers.
  statement_->SQL().SetText(text);
}

void TQuzDbxCommand::HandOutCursor(ISQLCursor** cursor) {
  if (cursor == nullptr) throw Exception(msg::kUnexpectedError);
  if (*cursor != nullptr) return;
  if (cursor_ != nullptr) {
    // Ours is the only other reference while the host holds none: then no
    // one else can take one meanwhile, and the cursor goes out again as if
    // new (without the last error of its earlier round).
    if (cursor_->AddRef() == 2) {
      if (!cursor_->LastError().empty()) cursor_->SetLastError(std::string());
      *cursor = cursor_->GetInterface();
      return;
    }
    cursor_->Release();
    cursor_->Release();
    cursor_ = nullptr;
  }
  auto* fresh = new TQuzDbxCursor(this);
  fresh->AddRef();
  cursor_ = fresh;
  *cursor = HandOut(fresh);
}

SQLResult TQuzDbxCommand::SetOption(TSQLCommandOption option, intptr_t value) {
  switch (option) {
    case eCommRowsetSize:
    case eCommPackageName:
      return DBXERR_NONE;
    case eCommStoredProc:
      stored_proc_ = (value & 0xFF) != 0;
      return DBXERR_NONE;
    case eCommQuzKeepTransactionOnError:
      statement_->OnError = (value & 0xFF) != 0 ? etmStayIn : etmRollback;
      return DBXERR_NONE;
    case eCommTransactionID: {
      const auto id = static_cast<uint32_t>(value);
      TQuzDbxTransaction* transaction = connection_->FindTransaction(id);
      if (transaction == nullptr)
        throw Exception(Format(msg::kCommandTransactionNotFound, static_cast<int>(id)));
      statement_->SetTransaction(transaction);
      return DBXERR_NONE;
    }
    default:
      return DBXERR_NOTSUPPORTED;
  }
}

SQLResult TQuzDbxCommand::GetOption(TSQLCommandOption option, void* value, int16_t max_length,
                                    int16_t* length) {
  switch (option) {
    case eCommQuzLastSQLState:
      return AnswerLastSqlState(value, max_length, length);
    case eCommParamCount:
    case eCommNativeHandle:
    case eCommStoredProc:
    case eCommTransactionID:
    case eCommQuzKeepTransactionOnError:
      break;
    default:
      return DBXERR_NOTSUPPORTED;
  }
  if (value == nullptr) throw Exception(msg::kUnexpectedError);
  switch (option) {
    case eCommParamCount:
      PutHostValue<int32_t>(value, statement_->Parameters().FieldCount());
      break;
    case eCommNativeHandle:
      PutHostValue<uint32_t>(value, statement_->StHandle());
      break;
    case eCommStoredProc:
      PutHostValue<uint8_t>(value, stored_proc_ ? 1 : 0);
      break;
    case eCommQuzKeepTransactionOnError:
      PutHostValue<uint8_t>(value, statement_->OnError == etmStayIn ? 1 : 0);
      break;
    default: {
      const auto* transaction = dynamic_cast<const TQuzDbxTransaction*>(statement_->Transaction());
      PutHostValue<uint32_t>(value, transaction != nullptr ? transaction->TransactionID : 0);
      break;
    }
  }
  return DBXERR_NONE;
}

SQLResult TQuzDbxCommand::setParameter(uint16_t parameter_number, uint16_t, int32_t direction,
                                       uint16_t logical_type, uint16_t, int32_t, int32_t,
                                       uint32_t length, void* value, int32_t is_null) {
  if (direction != paramIN) return DBXERR_NONE;
  const auto index = static_cast<uint16_t>(parameter_number - 1);
  TSQLParams& params = statement_->Parameters();
  if (is_null == 1) {
    params.SetNull(index, true);
    return DBXERR_NONE;
  }
  // The types of a typical row in one call each; every other type, and the
  // values these leave (a BCD beyond the currency, an invalid time), go
  // through SetParameterValue.
  if (value != nullptr) {
    switch (logical_type) {
      case fldZSTRING:
        params.SetAsString(index, static_cast<const char*>(value));
        return DBXERR_NONE;
      case fldINT16:
        params.SetAsSmallint(index, TakeHostValue<int16_t>(value));
        return DBXERR_NONE;
      case fldINT32:
        params.SetAsInteger(index, TakeHostValue<int32_t>(value));
        return DBXERR_NONE;
      case fldBCD: {
        const auto bcd = TakeHostValue<TBcd>(value);
        if (!FitsCurrency(bcd)) break;
        params.SetAsCurrency(index, BcdToCurrency(bcd));
        return DBXERR_NONE;
      }
      case fldDATETIME: {
        TServerTimeStamp server;
        if (!ValidTimeStamp(TakeHostValue<TSQLTimeStamp>(value), server)) break;
        params.SetAsTimeStamp(index, server);
        return DBXERR_NONE;
      }
      default:
        break;
    }
  }
  SetParameterValue(index, logical_type, length, value);
  return DBXERR_NONE;
}

void TQuzDbxCommand::SetParameterValue(uint16_t index, uint16_t logical_type, uint32_t length,
                                       void* value) {
  TSQLParams& params = statement_->Parameters();
  // Only an empty blob may come without a value.
  const bool bytes =
      logical_type == fldBLOB || logical_type == fldBYTES || logical_type == fldVARBYTES;
  if (value == nullptr && !(bytes && length == 0)) throw Exception(msg::kUnexpectedError);
  switch (logical_type) {
    case fldDATE:
      params.SetAsDate(index, TakeHostValue<int32_t>(value) - kDbxDayOffset);
      break;
    case fldBLOB:
    case fldBYTES:
    case fldVARBYTES:
      statement_->SetBlobParam(index, value, length);
      break;
    case fldBOOL:
      params.SetAsBoolean(index, TakeHostValue<uint16_t>(value) != 0);
      break;
    case fldFLOAT:
      params.SetAsDouble(index, TakeHostValue<double>(value));
      break;
    case fldBCD:
      // setParameter bound the records the currency holds; any other goes as
      // exact text, which the server converts to the parameter's type.
      params.SetAsString(index, BcdSqlText(TakeHostValue<TBcd>(value)));
      break;
    case fldTIME:
      params.SetAsTime(index, TakeHostValue<uint32_t>(value) * 10);
      break;
    case fldTIMESTAMP: {
      const double ms = std::round(TakeHostValue<double>(value));
      const double day = std::floor(ms / kDbxMsPerDay);
      const double rest = ms - day * kDbxMsPerDay;
      params.SetAsDateTime(index, (day - kDbxDayOffset) + rest / kDbxMsPerDay);
      break;
    }
    case fldUINT16:
      params.SetAsInteger(index, TakeHostValue<uint16_t>(value));
      break;
    case fldINT64:
      params.SetAsInt64(index, TakeHostValue<int64_t>(value));
      break;
    case fldDATETIME:
      params.SetAsDateTime(index, TimeStampToDateTime(TakeHostValue<TSQLTimeStamp>(value)));
      break;
    default:
      throw Exception(msg::kUnmanagedDatatype);
  }
}

SQLResult TQuzDbxCommand::getParameter(uint16_t parameter_number, uint16_t, void* value,
                                       int32_t length, int32_t* is_blank) {
  // Output values exist once the procedure ran.
  if (statement_->State() != ssExecuted) throw Exception(msg::kQueryNotOpen);
  const TSQLResult& result = statement_->CurrentResult();
  // The host numbers the inputs first.
  const int column = parameter_number - statement_->Parameters().FieldCount() - 1;
  if (column < 0) throw Exception(Format(msg::kFieldNumNotFound, column));
  const auto index = static_cast<uint16_t>(column);
  if (result.IsNull(index)) {
    *is_blank = 1;
    return DBXERR_NONE;
  }
  *is_blank = 0;
  switch (result.GetFieldType(index)) {
    case mftNumeric:
    case mftInt64:
      PutHostValue(value, dbxcolumn::ColumnBcd(result, index));
      break;
    case mftChar:
    case mftVarchar: {
      // At most length - 1 bytes, then the zero. VARCHAR outputs are served
      // as CHAR ones are, with their own length.
      if (length < 1) break;
      const std::string_view text = result.RawTextView(index);
      const size_t count = std::min(text.size(), static_cast<size_t>(length - 1));
      std::memcpy(value, text.data(), count);
      static_cast<char*>(value)[count] = '\0';
      break;
    }
    case mftSmallint:
      PutHostValue<int16_t>(value, result.GetAsSmallint(index));
      break;
    case mftBoolean:
      PutHostValue<int16_t>(value, result.GetAsSmallint(index));
      break;
    case mftInteger:
      PutHostValue<int32_t>(value, result.GetAsInteger(index));
      break;
    case mftFloat:
    case mftDoublePrecision:
      PutHostValue<double>(value, result.GetAsDouble(index));
      break;
    case mftTimestamp:
    case mftDate:
    case mftTime:
      // The cursor's forms for these types.
      dbxcolumn::ReadValue(result, index, value, nullptr);
      break;
    default:
      throw Exception(msg::kUnmanagedDatatype);
  }
  return DBXERR_NONE;
}

SQLResult TQuzDbxCommand::prepare(const char* sql, uint16_t) {
  SetText(CommandText(sql));
  statement_->Prepare();
  return DBXERR_NONE;
}

SQLResult TQuzDbxCommand::execute(ISQLCursor** cursor) {
  const TStatementType kind = statement_->GetStatementKind();
  // A select reopens its cursor; FOR UPDATE selects too, which otherwise
  // would be executed a second time over their open cursor.
  if (kind == stSelect || kind == stSelectForUpdate)
    statement_->Open(false);
  else
    statement_->Execute();
  HandOutCursor(cursor);
  return DBXERR_NONE;
}

SQLResult TQuzDbxCommand::executeImmediate(const char* sql, ISQLCursor** cursor) {
  SetText(CommandText(sql));
  statement_->RunImmediate();
  if (cursor != nullptr) {
    if (ISQLCursor* held = *cursor; held != nullptr) {
      *cursor = nullptr;
      held->slots->Release(held);
    }
  }
  return DBXERR_NONE;
}

SQLResult TQuzDbxCommand::getNextCursor(ISQLCursor** cursor) {
  statement_->Fetch();
  HandOutCursor(cursor);
  return DBXERR_NONE;
}

SQLResult TQuzDbxCommand::getRowsAffected(uint32_t* rows) {
  const TStatementState state = statement_->State();
  *rows = state == ssPrepared || state == ssExecuted ? statement_->AffectedRows() : 0;
  return DBXERR_NONE;
}

SQLResult TQuzDbxCommand::close() {
  statement_->Close(etmStayIn);
  return DBXERR_NONE;
}

}  // namespace quz
