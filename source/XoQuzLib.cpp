// The client API wrapper: its tables (database parameters, character sets),
// the status check and texts, and one typed operation per client task.
#include "XoQuzLib.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "Format.h"
#include "XoQuzSQLDA.h"
#include "XoQuzSQLResult.h"

namespace quz {

namespace {

// The class of each server facility; facilities not listed, and any above
// the table, give EQuzError.
const std::array<EQuzErrorClass, 22> kFacilityClasses = [] {
  std::array<EQuzErrorClass, 22> table;
  // Fill every slot first, so that a facility without its own line below still gives
  // ClassForStatus a class and not a null pointer.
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

// The 32-bit little-endian value at `at` of an information answer.
uint32_t AnswerValue(const char* answer, size_t at) {
  // The bytes must be read as unsigned: a plain char may be signed, and a byte of 0x80 or more
  // would then spread ones into the higher bytes of the result.
  const auto* bytes = reinterpret_cast<const unsigned char*>(answer + at);
  // The bytes 2C 01 00 00 give 300. The top byte is widened before its shift because an int cannot
  // hold 0x80 or more shifted left by 24. The caller must see to it that at + 3 still lies inside
  // the answer.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The length argument for SQL text. The client takes a 16-bit length, and a
// longer text cut to its low 16 bits would run only the start of the
// statement ("DELETE FROM T" of "DELETE FROM T ... WHERE ..."). Length 0 makes
// the client measure the zero-terminated text itself, so a long text reaches
// the server whole and is executed or refused as a whole.
uint16_t SqlLength(const std::string& sql) {
  // A text of 65535 bytes still goes with its own length; one of 70000 would be cut to 4464 and
  // goes as 0 instead. The callers pass sql.c_str(), which supplies the terminating zero this
  // relies on.
  return sql.size() <= 65535 ? static_cast<uint16_t>(sql.size()) : 0;
}

// Blanks and control characters, as the trimming of parameter text drops.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The result is a view into the caller's text, so it must not outlive that text. A text of nothing
// but blanks comes back empty.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

// A whole decimal integer with an optional sign, in the 32-bit range.
bool ParseInteger(std::string_view text, int64_t& value) {
  // No limit on the length: leading zeros are allowed, and strtoll's range
  // check bounds the value.
  if (text.empty()) return false;
  // strtoll needs a terminating zero, which a view does not promise, hence the copy.
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(copy.c_str(), &end, 10);
  // The test of end refuses trailing text such as "12x" and a lone sign, and errno catches values
  // beyond 64 bits. strtoll skips leading white space by itself, so a leading blank or tab has to
  // be refused separately.
  if (errno != 0 || end != copy.c_str() + copy.size() || copy[0] == ' ' || copy[0] == '\t')
    return false;
  // 3000000000 parses without an error in 64 bits and is refused only here. On each false return
  // value keeps its previous content.
  if (parsed < std::numeric_limits<int32_t>::min() || parsed > std::numeric_limits<int32_t>::max())
    return false;
  value = parsed;
  return true;
}

// The position of an entry is significant: BuildDPB writes the index plus one as the parameter
// code, so page_size at index 3 is code 4 and user_name at index 27 is code 28. Do not sort,
// insert or remove entries; a parameter that must not be sent stays in place as dpkIgnore.
constexpr TDPBInfo kCommonDPB[69] = {
    {"cdd_pathname", dpkIgnore},
    {"allocation", dpkIgnore},
    {"journal", dpkIgnore},
    {"page_size", dpkNumber},
    {"num_buffers", dpkNumber},
    {"buffer_length", dpkIgnore},
    {"debug", dpkNumber},
    {"garbage_collect", dpkIgnore},
    {"verify", dpkNumber},
    {"sweep", dpkNumber},
    {"enable_journal", dpkString},
    {"disable_journal", dpkNone},
    {"dbkey_scope", dpkNumber},
    {"number_of_users", dpkIgnore},
    {"trace", dpkNone},
    {"no_garbage_collect", dpkIgnore},
    {"damaged", dpkNone},
    {"license", dpkString},
    {"sys_user_name", dpkString},
    {"encrypt_key", dpkString},
    {"activate_shadow", dpkNone},
    {"sweep_interval", dpkNumber},
    {"delete_shadow", dpkNone},
    {"force_write", dpkNumber},
    {"begin_log", dpkString},
    {"quit_log", dpkNone},
    {"no_reserve", dpkNumber},
    {"user_name", dpkString},
    {"password", dpkString},
    {"password_enc", dpkString},
    {"sys_user_name_enc", dpkNone},
    {"interp", dpkNumber},
    {"online_dump", dpkNumber},
    {"old_file_size", dpkNumber},
    {"old_num_files", dpkNumber},
    {"old_file", dpkString},
    {"old_start_page", dpkNumber},
    {"old_start_seqno", dpkNumber},
    {"old_start_file", dpkNumber},
    {"drop_walfile", dpkNumber},
    {"old_dump_id", dpkNumber},
    {"wal_backup_dir", dpkString},
    {"wal_chkptlen", dpkNumber},
    {"wal_numbufs", dpkNumber},
    {"wal_bufsize", dpkNumber},
    {"wal_grp_cmt_wait", dpkNumber},
    {"lc_messages", dpkString},
    {"lc_ctype", dpkString},
    {"cache_manager", dpkIgnore},
    {"shutdown", dpkNumber},
    {"online", dpkNone},
    {"shutdown_delay", dpkNumber},
    {"reserved", dpkString},
    {"overwrite", dpkNumber},
    {"sec_attach", dpkNumber},
    {"disable_wal", dpkNone},
    {"connect_timeout", dpkNumber},
    {"dummy_packet_interval", dpkNumber},
    {"gbak_attach", dpkString},
    {"sql_role_name", dpkString},
    {"set_page_buffers", dpkNumber},
    {"working_directory", dpkString},
    {"sql_dialect", dpkNumber},
    {"set_db_readonly", dpkNumber},
    {"set_db_sql_dialect", dpkNumber},
    {"gfix_attach", dpkNone},
    {"gstat_attach", dpkNone},
    {"gbak_ods_version", dpkNumber},
    {"gbak_ods_minor_version", dpkNumber},
};

}  // namespace

const std::array<TDPBInfo, kDPBCount> DPBTable = [] {
  std::array<TDPBInfo, kDPBCount> table{};
  std::copy(std::begin(kCommonDPB), std::end(kCommonDPB), table.begin());
  // Index 69, and with it code 70, names a different parameter at YAFFIL than at IB7 and IB71, and
  // IB65 has none there. The level test therefore decides what the same code means to the client.
  if constexpr (kClientLevel == TClientLevel::YAFFIL) {
    table[69] = {"numeric_scale_reduction", dpkNone};
  } else if constexpr (kClientLevel != TClientLevel::IB65) {
    table[69] = {"set_group_commit", dpkNone};
  }
  if constexpr (kClientLevel == TClientLevel::IB71) table[70] = {"gbak_validate", dpkNone};
  return table;
}();

// The two names of IB71 stand at the end, so the 26 common names keep their index at every level.
// kCharacterSetCount has to match the number of names at each level, as a larger count would leave
// null pointers at the end.
const std::array<const char*, kCharacterSetCount> CharacterSetNames = {
    "NONE",       "ASCII",     "BIG_5",    "CYRL",    "DOS437",  "DOS850",    "DOS852",
    "DOS857",     "DOS860",    "DOS861",   "DOS863",  "DOS865",  "EUCJ_0208", "GB_2312",
    "ISO8859_1",  "ISO8859_2", "KSC_5601", "NEXT",    "OCTETS",  "SJIS_0208", "UNICODE_FSS",
    "WIN1250",    "WIN1251",   "WIN1252",  "WIN1253", "WIN1254",
#if defined(QUZ_LEVEL_IB71)
    "ISO8859_15", "KOI8R",
#endif
};

// Cuts the text into name=value pieces and appends each known one as its code, a length byte and
// the value. With ';' as separator, "num_buffers=300;user_name=ab" gives 01, then 05 02 2C 01,
// then 1C 02 and the letters ab. Unknown names and unusable numbers are passed over without an
// error, and a name given twice is written twice, in the order of the text.
std::string BuildDPB(std::string_view params, char separator) {
  std::string block(1, '\x01');  // version 1
  while (!params.empty()) {
    // The last piece has no separator after it; find then gives npos, which the minimum turns into
    // the end of the text.
    const size_t end = std::min(params.find(separator), params.size());
    const std::string_view piece = params.substr(0, end);
    // After the last piece end + 1 lies one past the text, and remove_prefix may not go beyond the
    // size, so the step is limited to what is left.
    params.remove_prefix(std::min(end + 1, params.size()));
    if (piece.empty()) continue;

    // Only the first equals sign divides the piece, so a value may contain further ones. It cannot
    // contain the separator, as there is no quoting. Without an equals sign the whole piece is the
    // name and the value is empty.
    const size_t equals = piece.find('=');
    std::string name(Trim(piece.substr(0, equals)));
    // The table's names are in lower case, so this makes the match ignore case. The cast to
    // unsigned char is needed because tolower is undefined for negative values other than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : Trim(piece.substr(equals + 1));

    const auto entry = std::find_if(DPBTable.begin(), DPBTable.end(),
                                    [&](const TDPBInfo& info) { return name == info.Name; });
    if (entry == DPBTable.end()) continue;
    const char code = static_cast<char>(entry - DPBTable.begin() + 1);
    int64_t number = 0;
    switch (entry->Kind) {
      case dpkNone:
        block += code;
        break;
      case dpkByte:
        if (ParseInteger(value, number) && number >= 0 && number <= 255) {
          block += code;
          block += static_cast<char>(number);
        }
        break;
      case dpkNumber:
        if (ParseInteger(value, number) && number > 0) {
          // The smallest of the three widths that holds the number: 255 takes one byte, 256 takes
          // two and 70000 takes four.
          const int width = number < 256 ? 1 : number <= 65535 ? 2 : 4;
          block += code;
          block += static_cast<char>(width);
          // Low byte first, whatever the byte order of the machine: 70000 is written as 70 11 01
          // 00.
          for (int i = 0; i < width; ++i) block += static_cast<char>((number >> (8 * i)) & 0xFF);
        }
        break;
      case dpkString:
        if (!value.empty()) {
          // The length has a single byte in the block, so a value is cut to 255 bytes; otherwise
          // the length byte would wrap and the client would read the rest of the value as further
          // parameters.
          const size_t length = std::min<size_t>(value.size(), 255);
          block += code;
          block += static_cast<char>(length);
          block.append(value.substr(0, length));
        }
        break;
      case dpkIgnore:
        break;
    }
  }
  return block;
}

EQuzErrorClass TQuzLibrary::ClassForStatus(ISC_STATUS status) {
  const uint32_t code = static_cast<uint32_t>(status);
  // The facility is the third byte of the code: 0x140C0005 has facility 12 and gives
  // EQuzGBakError. The cast above drops the upper half of a 64-bit status word, so both widths
  // give the same code.
  const uint32_t facility = (code >> 16) & 0xFF;
  if (facility >= kFacilityClasses.size()) return ErrorClassOf<EQuzError>();
  if (facility == 0 && code == static_cast<uint32_t>(isc_code::kUserException))
    return ErrorClassOf<EQuzException>();
  return kFacilityClasses[facility];
}

// Turns the status vector of a failed call into an exception, or returns quietly when none is to
// be raised. Callers must therefore expect to continue after a failure whenever RaiseOnFailure is
// off or the thread is the quiet one.
void TQuzLibrary::CheckFailedStatus(ISC_STATUS status) {
  const uint32_t code = static_cast<uint32_t>(status);
  // A code with either of its two top bits set raises nothing.
  if (code == 0 || !RaiseOnFailure || (code >> 30) != 0) return;
  // The thread whose id stands in quiet_thread_ gets no exception. The test comes before the lock,
  // so that thread does not wait here.
  if (quiet_thread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
  // The text, the SQLCODE, the SQLSTATE and the exception number are all read from the shared
  // StatusVector, and a call by another thread in between would mix two errors. The helpers below
  // take the same lock again, so it has to be one its owner can take repeatedly.
  std::lock_guard guard(*this);

  EQuzErrorClass error_class = ClassForStatus(status);
  const std::string base_message = StatusText();
  std::unique_ptr<EQuzError> error;
  if (code == static_cast<uint32_t>(isc_code::kUserException)) {
    // The exception number follows the argument tag at element 3.
    const int32_t number = static_cast<int32_t>(StatusVector[3]);
    error_class = ErrorClassOf<EQuzException>();
    // The hook may replace the class for this exception number. If it sets null, the default class
    // is put back before Create is called through it.
    if (OnGetExceptionClass) OnGetExceptionClass(number, error_class);
    if (error_class == nullptr) error_class = ErrorClassOf<EQuzException>();
    error = error_class->Create(base_message);
    // The hook may choose a class of the family that does not derive from EQuzException. Such an
    // error has no Number, and the cast then gives null.
    if (auto* user = dynamic_cast<EQuzException*>(error.get())) user->Number = number;
  } else {
    error = error_class->Create(base_message);
  }

  std::string message = base_message;
  error->SQLCode = StatusSqlCode();
  error->SQLState = StatusSqlState();
  // An SQLCODE of 0 adds no text, so the message goes straight from the status text to the error
  // code line.
  if (error->SQLCode != 0) {
    message += SqlCodeText(static_cast<int16_t>(error->SQLCode));
    message += '\r';
  }
  // Only the low 16 bits are kept: the status 335544344 gives ErrorCode 24. The connection-loss
  // test below works on this shortened number.
  error->ErrorCode = static_cast<int32_t>(code & 0xFFFF);
  message += "Error Code: " + std::to_string(error->ErrorCode);
  error->SetMessage(std::move(message));

  // The handler runs once this thread releases the library lock (Unlock).
  if (isc_code::IsConnectionLoss(error->ErrorCode)) loss_pending_ = true;
  // Raising through the class value throws the object as its own class. A plain throw of *error
  // would copy only the EQuzError part, and handlers for the derived classes would not catch it.
  error_class->Raise(*error);
}

void TQuzLibrary::UnlockReportingLoss() noexcept {
  // Cleared while the lock is still held and before the handler runs, so that client calls made by
  // the handler do not report the same loss again.
  loss_pending_ = false;
  // The base class's Unlock is named explicitly to release the lock itself. The handler below runs
  // after it, so it does not keep other threads waiting on this library.
  TQuzBaseLibrary::Unlock();
  if (!OnConnectionLost) return;
  // Often called while the network error unwinds: nothing may escape.
  try {
    OnConnectionLost(*this);
  } catch (...) {
  }
}

int32_t TQuzLibrary::StatusSqlCode() {
  std::lock_guard guard(*this);
  // The entry is null until the library is loaded; the check gives a clear message instead of a
  // call through a null pointer. The value describes the latest status vector, so ask for it
  // before another client call overwrites that.
  if (isc_sqlcode() == nullptr) throw Exception(msg::kLibraryNotLoaded);
  return isc_sqlcode()(StatusVector);
}

bool TQuzLibrary::Load(const std::string& library_name) {
  std::lock_guard guard(*this);
  // A second Load keeps the module loaded first, and with it the entries
  // bound then (a test's replacement included).
  if (Loaded()) return true;
  TQuzBaseLibrary::Load(library_name);
  // These entries may be missing from a client, so a null result is stored without an error and
  // the user of each slot must test it. The base Load has to come first, because LibHandle is
  // needed for the search.
  for (size_t i = 0; i < kOptionalEntryCount; ++i)
    optional_entries_[i] = FindSymbol(LibHandle(), kOptionalEntryNames[i]);
  return true;
}

bool TQuzLibrary::Unload() {
  std::lock_guard guard(*this);
  // Cleared before the module goes, so that no slot keeps an address inside unloaded code.
  // StatusSqlState then gives an empty text until the next Load.
  optional_entries_.fill(nullptr);
  return TQuzBaseLibrary::Unload();
}

// The optional names are looked up here first and any other name goes to the base class. The
// previous address is returned, so a caller can put it back later.
void* TQuzLibrary::ReplaceEntry(std::string_view name, void* address) {
  for (size_t i = 0; i < kOptionalEntryCount; ++i) {
    if (name != kOptionalEntryNames[i]) continue;
    std::lock_guard guard(*this);
    return std::exchange(optional_entries_[i], address);
  }
  return TQuzBaseLibrary::ReplaceEntry(name, address);
}

std::string TQuzLibrary::StatusSqlState() {
  std::lock_guard guard(*this);
  const auto sqlstate = reinterpret_cast<fb_sqlstate_t>(optional_entries_[kFbSqlStateSlot]);
  // A client without this entry is a normal case, so the answer is an empty string and not the
  // exception that StatusText throws for its missing entry.
  if (sqlstate == nullptr) return {};
  char state[kSqlStateBufferSize] = {};
  sqlstate(state, StatusVector);
  // Anything but five digits and capital letters is no SQLSTATE: a client
  // that wrote nothing, or something else, gives none.
  for (size_t i = 0; i < kSqlStateLength; ++i) {
    const char c = state[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return {};
  }
  return std::string(state, kSqlStateLength);
}

std::string TQuzLibrary::StatusText() {
  std::lock_guard guard(*this);
  if (isc_interprete() == nullptr) throw Exception(msg::kLibraryNotLoaded);
  std::string text;
  // The client moves this local pointer from message to message; StatusVector itself stays
  // unchanged, so the text can be asked for repeatedly.
  const ISC_STATUS* cursor = StatusVector;
  std::string buffer(kMessageBufferSize, '\0');
  // The vector has kStatusWords elements, so it cannot hold more messages than that; the bound
  // also ends the loop if the client never answers 0.
  for (int message = 0; message < kStatusWords; ++message) {
    // Cleared for each message, so that the end of a longer earlier text cannot show up behind a
    // shorter one.
    std::memset(buffer.data(), 0, buffer.size());
    const ISC_STATUS* before = cursor;
    const int32_t length = isc_interprete()(buffer.data(), &cursor);
    if (length <= 0) break;
    // The text ends at the first zero byte, the reported length or the end of the buffer,
    // whichever comes first.
    const size_t used = strnlen(buffer.data(), std::min<size_t>(length, buffer.size()));
    text.append(buffer.data(), used);
    text += "\r\n";
    if (cursor == before) break;  // a client that does not advance would loop forever
  }
  return text;
}

std::string TQuzLibrary::SqlCodeText(int16_t sql_code) {
  std::lock_guard guard(*this);
  if (isc_sql_interprete() == nullptr) throw Exception(msg::kLibraryNotLoaded);
  // One byte more than the client is told about, so a terminating zero remains even if it fills
  // the whole length.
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
  // PutSegments cuts its data into pieces of this size; with 0 its loop would never advance.
  if (size == 0) throw EAssertionFailed("Assertion failure");
  segment_size_ = size;
}

// ---- typed client operations ------------------------------------------------

void TQuzLibrary::Attach(const std::string& file_name, isc_handle& db, std::string_view params,
                         char separator) {
  const std::string dpb = BuildDPB(params, separator);
  // The client takes both lengths as 16-bit signed numbers: a longer name or
  // block would reach it with a negative length.
  constexpr size_t kMaxLength = std::numeric_limits<int16_t>::max();
  if (file_name.size() > kMaxLength)
    throw Exception("The database name is longer than " + std::to_string(kMaxLength) + " bytes.");
  if (dpb.size() > kMaxLength)
    throw Exception("The connection parameters are longer than " + std::to_string(kMaxLength) +
                    " bytes.");
  // The parameter block goes with an explicit length because it may contain zero bytes: the number
  // 256 is written as 00 01. The client stores the new handle through the address of db.
  Call(isc_attach_database(), static_cast<int16_t>(file_name.size()), file_name.c_str(), &db,
       static_cast<int16_t>(dpb.size()), dpb.data());
}

void TQuzLibrary::Detach(isc_handle& db) {
  Call(isc_detach_database(), &db);
  // Reached only when Call returns; if it throws, the caller still holds the handle.
  // CommitTransaction and RollbackTransaction treat tr in the same way.
  db = 0;
}

void TQuzLibrary::StartTransaction(isc_handle& tr, isc_handle& db, const std::string& tpb) {
  // The block only points at db and at the text of tpb, which both outlive the call. It describes
  // a transaction over a single database; StartMultiple takes several.
  ISC_TEB teb{&db, static_cast<int32_t>(tpb.size()), tpb.data()};
  StartMultiple(tr, 1, &teb);
}

void TQuzLibrary::StartMultiple(isc_handle& tr, int16_t count, ISC_TEB* vector) {
  Call(isc_start_multiple(), &tr, count, static_cast<void*>(vector));
}

void TQuzLibrary::CommitTransaction(isc_handle& tr) {
  Call(isc_commit_transaction(), &tr);
  tr = 0;
}

void TQuzLibrary::RollbackTransaction(isc_handle& tr) {
  Call(isc_rollback_transaction(), &tr);
  tr = 0;
}

// The transaction goes on under the same handle after a retaining commit or rollback, so tr is not
// set to 0 here.
void TQuzLibrary::CommitRetaining(isc_handle& tr) { Call(isc_commit_retaining(), &tr); }

void TQuzLibrary::RollbackRetaining(isc_handle& tr) { Call(isc_rollback_retaining(), &tr); }

void TQuzLibrary::ExecuteImmediate(isc_handle& db, isc_handle& tr, const std::string& sql,
                                   uint16_t dialect, const TSQLDA* sqlda) {
  Call(isc_dsql_execute_immediate(), &db, &tr, SqlLength(sql), sql.c_str(), dialect, AreaOf(sqlda));
}

void TQuzLibrary::AllocateStatement(isc_handle& stmt, isc_handle& db) {
  Call(isc_dsql_allocate_statement(), &db, &stmt);
}

// Prepares the text, asks the server for the statement's type and leaves result with one
// descriptor per column and a laid-out row buffer. A null result skips the column part, and only
// the type is returned.
TStatementType TQuzLibrary::PrepareStatement(isc_handle& tr, isc_handle& stmt,
                                             const std::string& sql, uint16_t dialect,
                                             TSQLResult* result) {
  TStatementType type;
  {
    // One lock covers both calls, so no other thread's call comes between the prepare and the
    // question about its type.
    std::lock_guard guard(*this);
    Call(isc_dsql_prepare(), &tr, &stmt, SqlLength(sql), sql.c_str(), dialect, AreaOf(result));
    const char items[] = {isc_info::kSqlStmtType};
    char answer[8] = {};
    Call(isc_dsql_sql_info(), &stmt, int16_t{sizeof items}, items, int16_t{sizeof answer}, answer);
    // The value starts at byte 3, after the item byte and two length bytes. The server's codes
    // count from 1 and the enumeration from 0, so a server answer of 1 becomes ordinal 0.
    type = static_cast<TStatementType>(static_cast<int32_t>(AnswerValue(answer, 3)) - 1);
  }
  if (result != nullptr) {
    // Rows kept from an earlier statement do not fit the new columns.
    result->ClearStoredRows();
    const XSQLDA* area = result->GetXSQLDA();
    const int16_t described = area != nullptr ? area->sqld : 0;
    const int16_t allocated = area != nullptr ? area->sqln : 0;
    // When the counts agree, the prepare has already filled every descriptor. Otherwise the area
    // is resized and described again: with room for 5 and a statement of 8 columns, the first call
    // could report only the count. The null test matters because a missing area gives 0 for both
    // counts and would otherwise pass as equal.
    if (area != nullptr && described == allocated) {
      result->LayOutRowBuffer();
    } else {
      result->ResizeDescriptors(described);
      DescribeOutput(stmt, dialect, result);
    }
  }
  return type;
}

void TQuzLibrary::ExecuteStatement(isc_handle& tr, isc_handle& stmt, uint16_t dialect,
                                   const TSQLDA* in) {
  Call(isc_dsql_execute(), &tr, &stmt, dialect, AreaOf(in));
}

void TQuzLibrary::ExecuteStatement2(isc_handle& tr, isc_handle& stmt, uint16_t dialect,
                                    const TSQLDA* in, const TSQLDA* out) {
  Call(isc_dsql_execute2(), &tr, &stmt, dialect, AreaOf(in), AreaOf(out));
}

void TQuzLibrary::FreeStatement(isc_handle& stmt, uint16_t option) {
  Call(isc_dsql_free_statement(), &stmt, option);
  // Only dropping ends the statement. With another option it remains allocated and its handle is
  // still needed.
  if (option == DSQL_drop) stmt = 0;
}

bool TQuzLibrary::FetchRowWithBlobs(isc_handle& db, isc_handle& tr, isc_handle& stmt,
                                    uint16_t dialect, TSQLResult* result) {
  // At the end of the rows nothing more happens: no blob is read and no row is stored.
  if (!Fetch(stmt, dialect, result)) return false;
  if (result != nullptr) {
    // The blobs are read before StoreCurrentRow, so that the row is complete when it is stored.
    ReadBlobColumns(db, tr, *result);
    if (result->CachedFetch()) result->StoreCurrentRow();
  }
  return true;
}

void TQuzLibrary::ReadBlobColumns(isc_handle& db, isc_handle& tr, TSQLResult& result) {
  const std::vector<uint16_t>& columns = result.BlobColumns();
  // k numbers the blob slots, while columns[k] is the column's place in the row: with blob columns
  // 2 and 5, slot 1 belongs to column 5.
  for (uint16_t k = 0; k < columns.size(); ++k) {
    // The slot's previous content belonged to the previous row; it goes first
    // so that a failed read leaves no stale value behind.
    result.ClearBlobSlot(k);
    if (result.IsNull(columns[k])) continue;
    isc_handle blob = 0;
    OpenBlob(db, tr, blob, result.GetAsQuad(columns[k]));
    int32_t size = 0;
    char* buffer = nullptr;
    try {
      // If this throws, it has already freed its buffer, so the handler has only the blob handle
      // left to close.
      ReadBlobToNewBuffer(blob, size, buffer);
    } catch (...) {
      try {
        CloseBlob(blob);
      } catch (...) {
        // The read's failure is the one to report.
      }
      throw;
    }
    try {
      CloseBlob(blob);
    } catch (...) {
      // Until SetBlobSlot takes the buffer, this method owns it; without this line a failed close
      // would leak it.
      TSQLResult::FreeBlobBuffer(buffer);
      throw;
    }
    result.SetBlobSlot(k, static_cast<uint32_t>(size), buffer);
  }
}

void TQuzLibrary::DescribeOutput(isc_handle& stmt, uint16_t dialect, TSQLResult* result) {
  Call(isc_dsql_describe(), &stmt, dialect, AreaOf(result));
  // The layout follows the describe call because it depends on the column types and lengths which
  // that call fills in.
  if (result != nullptr) result->LayOutRowBuffer();
}

std::vector<XSQLVAR> TQuzLibrary::DescribeInputs(isc_handle& stmt, uint16_t dialect,
                                                 uint16_t count) {
  // Zeroed room for at least one descriptor, even for a count of 0, so that the area never ends
  // before the one-element array its type declares.
  std::vector<char> bytes(XSQLDA_LENGTH(std::max<uint16_t>(count, 1)), 0);
  auto* area = reinterpret_cast<XSQLDA*>(bytes.data());
  area->version = SQLDA_CURRENT_VERSION;
  area->sqln = static_cast<int16_t>(count);
  Call(isc_dsql_describe_bind(), &stmt, dialect, area);
  // The client reports all parameters in sqld but describes only as many as sqln has room for.
  // With a count of 2 and three parameters, two descriptors are returned; a negative count gives
  // none.
  const int16_t described = std::max<int16_t>(std::min<int16_t>(area->sqld, area->sqln), 0);
  const XSQLVAR* first = &area->sqlvar[0];
  return std::vector<XSQLVAR>(first, first + described);
}

void TQuzLibrary::SetCursorName(isc_handle& stmt, const std::string& name) {
  Call(isc_dsql_set_cursor_name(), &stmt, name.c_str(), uint16_t{0});
}

uint32_t TQuzLibrary::RowsAffected(isc_handle& stmt, TStatementType type) {
  // Where the answer holds each count: update, delete, select and insert
  // counts follow one another, seven bytes apart.
  size_t at = 0;
  switch (type) {
    case stInsert:
      // Three bytes head the whole answer, and each count has three bytes of its own before a
      // four-byte value. The values therefore start at 6, 13, 20 and 27, and insert is the last.
      at = 27;
      break;
    case stUpdate:
      at = 6;
      break;
    case stDelete:
      at = 13;
      break;
    default:
      // Other statement types give 0 without a call to the client.
      return 0;
  }
  std::lock_guard guard(*this);
  const char items[] = {isc_info::kSqlRecords};
  char answer[33] = {};
  Call(isc_dsql_sql_info(), &stmt, int16_t{sizeof items}, items, int16_t{sizeof answer}, answer);
  return AnswerValue(answer, at);
}

void TQuzLibrary::OpenBlob(isc_handle& db, isc_handle& tr, isc_handle& blob, ISC_QUAD blob_id,
                           const std::string& bpb) {
  // blob_id is a parameter by value, so the client gets the address of a copy. CreateBlob takes it
  // by reference instead, because there the client writes the id of the new blob.
  Call(isc_open_blob2(), &db, &tr, &blob, &blob_id, static_cast<int16_t>(bpb.size()),
       bpb.empty() ? nullptr : bpb.data());
}

void TQuzLibrary::CreateBlob(isc_handle& db, isc_handle& tr, isc_handle& blob, ISC_QUAD& blob_id,
                             const std::string& bpb) {
  Call(isc_create_blob2(), &db, &tr, &blob, &blob_id, static_cast<int16_t>(bpb.size()),
       bpb.empty() ? nullptr : bpb.data());
}

bool TQuzLibrary::GetSegment(isc_handle& blob, uint16_t& segment_length, uint32_t buffer_length,
                             char* buffer) {
  // The client takes a 16-bit length, so a larger buffer is filled over several calls, as
  // ReadSegments does.
  const auto length = static_cast<uint16_t>(std::min<uint32_t>(buffer_length, 65535));
  std::lock_guard guard(*this);
  if (isc_get_segment() == nullptr) throw Exception(msg::kLibraryNotLoaded);
  const ISC_STATUS status = isc_get_segment()(StatusVector, &blob, &segment_length, length, buffer);
  // The entry is called directly because two nonzero statuses are no failures here: kSegment means
  // that the buffer took only part of a segment, and kSegmentEof that the blob has ended. The
  // first counts as data read; the second gives false without an exception.
  const bool got = status == 0 || StatusVector[1] == isc_code::kSegment;
  if (!got && StatusVector[1] != isc_code::kSegmentEof) CheckStatus(status);
  return got;
}

void TQuzLibrary::CloseBlob(isc_handle& blob) { Call(isc_close_blob(), &blob); }

void TQuzLibrary::CancelBlob(isc_handle& blob) { Call(isc_cancel_blob(), &blob); }

void TQuzLibrary::QueryBlobSize(isc_handle& blob, uint32_t& size) {
  std::lock_guard guard(*this);
  const char items[] = {isc_info::kBlobTotalLength};
  char answer[9] = {};
  Call(isc_blob_info(), &blob, int16_t{sizeof items}, items, int16_t{sizeof answer}, answer);
  size = AnswerValue(answer, 3);
}

uint32_t TQuzLibrary::BlobTotalLength(isc_handle& blob) {
  std::lock_guard guard(*this);
  const char items[] = {isc_info::kBlobMaxSegment, isc_info::kBlobTotalLength};
  char answer[21] = {};
  Call(isc_blob_info(), &blob, int16_t{sizeof items}, items, int16_t{sizeof answer}, answer);
  // The first item takes bytes 0 to 6 and the second begins with three bytes of its own, so the
  // total length starts at byte 10.
  return AnswerValue(answer, 10);
}

void TQuzLibrary::ReadSegments(isc_handle& blob, char* buffer, uint32_t total) {
  uint32_t read = 0;
  while (read < total) {
    uint16_t segment = 0;
    // An empty segment also ends the loop, as it would not move read forward. If the blob ends
    // before total, the rest of the buffer keeps what the caller put there.
    if (!GetSegment(blob, segment, total - read, buffer + read) || segment == 0) break;
    read += segment;
  }
}

void TQuzLibrary::ReadBlobToString(isc_handle& blob, std::string& text) {
  const uint32_t total = BlobTotalLength(blob);
  text.assign(total, '\0');
  ReadSegments(blob, text.data(), total);
}

void TQuzLibrary::ReadBlobToNewBuffer(isc_handle& blob, int32_t& size, char*& buffer) {
  const uint32_t total = BlobTotalLength(blob);
  size = static_cast<int32_t>(total);
  buffer = nullptr;
  // An empty blob gives size 0 and a null buffer, with nothing to free.
  if (total == 0) return;
  buffer = TSQLResult::AllocBlobBuffer(total);
  try {
    ReadSegments(blob, buffer, total);
  } catch (...) {
    TSQLResult::FreeBlobBuffer(buffer);
    buffer = nullptr;
    throw;
  }
}

void TQuzLibrary::ReadBlobToBuffer(isc_handle& blob, char* buffer) {
  // The buffer comes without a size, so the caller must provide room for the blob's total length
  // beforehand.
  ReadSegments(blob, buffer, BlobTotalLength(blob));
}

void TQuzLibrary::PutSegments(isc_handle& blob, uint32_t length, const char* buffer) {
  std::lock_guard guard(*this);
  while (length > 0) {
    // With a segment size of 16384, 40000 bytes go out as 16384, 16384 and 7232. The lock is held
    // over the whole loop, so the size cannot change between the pieces; a length of 0 writes
    // nothing.
    const uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(segment_size_, length));
    Call(isc_put_segment(), &blob, piece, buffer);
    buffer += piece;
    length -= piece;
  }
}

}  // namespace quz
