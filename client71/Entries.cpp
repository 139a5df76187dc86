// The exported entries of the InterBase 7.1 client over Firebird's client.
// Entries.def lists all 157 and says how each is served. The forwarded ones
// pass their argument words to Firebird's entry of the same name unchanged;
// the served ones come after them: the descriptor-area calls (translated
// by TV1Area), transaction start and end (which keep the map from
// transaction to database that the savepoint entries need), the variadic
// entries, the version answers, the savepoints and the second-version blob
// and array descriptors.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Areas.h"
#include "RealClient.h"
#include "XoQuzClientApi.h"

// Stands between a program built for the 7.x interface and Firebird's client library, whose
// functions it finds through TRealClient. A call is either passed on word for word or has its
// descriptors translated on the way in and back on the way out. Two process-wide maps, each under
// its own lock, remember what later calls need: the database of a transaction and the boolean
// markers of a statement. They are updated only after Firebird reports success, from handles
// copied before the call. The scratch areas belong to the thread, so calls on different threads do
// not share them.
#define QUZ_CLIENT_EXPORT extern "C" __attribute__((visibility("default")))

using quz::isc_handle;
using quz::ISC_QUAD;
using quz::ISC_STATUS;
using quz::ISC_TEB;
using quz::XSQLDA_V1;
using quz::XSQLDA_V2;
using quz::client71::TEntryId;
using quz::client71::TRealClient;

// ---- forwarded entries -------------------------------------------------------
//
// Every entry of this API takes integer and pointer arguments only (a char or
// short arrives widened to a word) and answers an integer, a pointer or
// nothing, and none takes more than 16 arguments. On the System V and cdecl
// conventions the caller passes such words in registers and then on the
// stack, in the same places whatever their declared type, and cleans the
// stack itself. So passing the first 16 words on unchanged is the caller's own
// call, and the 64-bit answer carries any of the answers (a pair of registers
// on 32-bit x86, for isc_portable_integer's 64-bit integer). Words the caller
// did not pass are read from its frame and ignored by Firebird's entry.
#if !defined(__x86_64__) && !defined(__i386__) && !defined(__aarch64__)
#error "Forwarding by argument words is written for x86-64, x86 and AArch64 conventions"
#endif

namespace {

using TWordEntry = int64_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                               intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                               intptr_t, intptr_t);

}  // namespace

// This list, QUZ_WORD_ARGUMENTS and TWordEntry must hold the same number of words in the same
// order. A change to one needs the same change in the other two.
#define QUZ_WORD_PARAMETERS                                                                  \
  intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6, \
      intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10, intptr_t a11, intptr_t a12,       \
      intptr_t a13, intptr_t a14, intptr_t a15
#define QUZ_WORD_ARGUMENTS a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15

// Defines one exported function. When Firebird's entry is absent, a status entry reports through
// its first argument, so a0 must be the status vector wherever takes_status is true; other entries
// answer 0. Both branches are compiled for either kind, which is why a0 is cast rather than typed.
#define QUZ_FORWARD(name, takes_status)                                                   \
  QUZ_CLIENT_EXPORT int64_t name(QUZ_WORD_PARAMETERS) {                                   \
    if (void* real = TRealClient::Get().Entry(TEntryId::name))                            \
      return reinterpret_cast<TWordEntry>(real)(QUZ_WORD_ARGUMENTS);                      \
    if constexpr (takes_status)                                                           \
      return quz::client71::NotServed(reinterpret_cast<ISC_STATUS*>(a0), TEntryId::name); \
    return 0;                                                                             \
  }
// Expands to nothing, because these entries are written out by hand further down. An entry marked
// SERVED without a definition below would simply not be exported.
#define QUZ_CLIENT_SERVED(name)
#define QUZ_CLIENT_STATUS(name) QUZ_FORWARD(name, true)
#define QUZ_CLIENT_PLAIN(name) QUZ_FORWARD(name, false)
// The kind given in Entries.def is pasted onto QUZ_CLIENT_ and so picks one of the three macros
// above. A line with kind STATUS becomes QUZ_FORWARD(name, true).
#define QUZ_CLIENT_ENTRY(name, kind) QUZ_CLIENT_##kind(name)
#include "Entries.def"
#undef QUZ_CLIENT_ENTRY

// ---- served entries ----------------------------------------------------------

namespace quz::client71 {
namespace {

// Firebird's entry, typed; NotServed answers for a missing one.
#define QUZ_REAL(name) TRealClient::Get().Typed<name##_fn>(TEntryId::name)

using isc_dsql_prepare_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, uint16_t,
                                           const char*, uint16_t, XSQLDA_V1*);
using isc_dsql_describe_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, uint16_t, XSQLDA_V1*);
using isc_dsql_describe_bind_fn = isc_dsql_describe_fn;
using isc_dsql_execute_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, uint16_t,
                                           const XSQLDA_V1*);
using isc_dsql_execute2_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, uint16_t,
                                            const XSQLDA_V1*, XSQLDA_V1*);
using isc_dsql_fetch_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, uint16_t, XSQLDA_V1*);
using isc_dsql_insert_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, uint16_t, const XSQLDA_V1*);
using isc_dsql_execute_immediate_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*,
                                                     uint16_t, const char*, uint16_t,
                                                     const XSQLDA_V1*);
using isc_dsql_exec_immed2_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, uint16_t,
                                               const char*, uint16_t, const XSQLDA_V1*, XSQLDA_V1*);
using isc_start_multiple_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, int16_t, void*);
using isc_transaction_end_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*);
using isc_commit_transaction_fn = isc_transaction_end_fn;
using isc_rollback_transaction_fn = isc_transaction_end_fn;
using isc_detach_database_fn = isc_transaction_end_fn;
using isc_interprete_fn = int32_t (*)(char*, const ISC_STATUS**);
using isc_event_block_fn = int32_t (*)(char**, char**, uint16_t, ...);
using isc_expand_dpb_fn = void (*)(char**, int16_t*, ...);

using isc_array_lookup_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, const char*,
                                           const char*, ISC_ARRAY_DESC_V1*);
using isc_array_lookup_desc_fn = isc_array_lookup_fn;
using isc_array_lookup_bounds_fn = isc_array_lookup_fn;
using isc_array_set_desc_fn = ISC_STATUS (*)(ISC_STATUS*, const char*, const char*, const int16_t*,
                                             const int16_t*, const int16_t*, ISC_ARRAY_DESC_V1*);
using isc_array_gen_sdl_fn = ISC_STATUS (*)(ISC_STATUS*, const ISC_ARRAY_DESC_V1*, int16_t*, char*,
                                            int16_t*);
using isc_array_slice_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*, ISC_QUAD*,
                                          const ISC_ARRAY_DESC_V1*, void*, int32_t*);
using isc_array_get_slice_fn = isc_array_slice_fn;
using isc_array_put_slice_fn = isc_array_slice_fn;
using isc_blob_default_desc_fn = void (*)(ISC_BLOB_DESC_V1*, const uint8_t*, const uint8_t*);
using isc_blob_gen_bpb_fn = ISC_STATUS (*)(ISC_STATUS*, const ISC_BLOB_DESC_V1*,
                                           const ISC_BLOB_DESC_V1*, uint16_t, uint8_t*, uint16_t*);
using isc_blob_lookup_desc_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, isc_handle*,
                                               const uint8_t*, const uint8_t*, ISC_BLOB_DESC_V1*,
                                               uint8_t*);
using isc_blob_set_desc_fn = ISC_STATUS (*)(ISC_STATUS*, const uint8_t*, const uint8_t*, int16_t,
                                            int16_t, int16_t, ISC_BLOB_DESC_V1*);

// The scratch areas of this thread: one for a call's parameters, one for its
// results.
TV1Area& InputArea() {
  // An area returned from here is overwritten by the thread's next call with parameters, so its
  // pointer is good for one call of Firebird only.
  thread_local TV1Area area;
  return area;
}
TV1Area& OutputArea() {
  // Kept apart from the input area because execute2 and exec_immed2 need both at once; with a
  // shared one, preparing the second would wipe the first.
  thread_local TV1Area area;
  return area;
}

// The database each open transaction was started on (its first, for a
// transaction over several): the savepoint entries run their statements
// there. Firebird's client executes a statement only with both handles.
class TTransactionDatabases {
 public:
  void Started(isc_handle transaction, isc_handle database) {
    std::lock_guard guard(lock_);
    // Assignment rather than insert: if Firebird gives out a handle value again, the new database
    // replaces a stale entry.
    databases_[transaction] = database;
  }
  void Ended(isc_handle transaction) {
    std::lock_guard guard(lock_);
    // A handle that was not recorded is no error; erase then does nothing.
    databases_.erase(transaction);
  }
  void Detached(isc_handle database) {
    std::lock_guard guard(lock_);
    // The map is keyed by transaction, so the whole of it is searched for entries that name the
    // detached database.
    std::erase_if(databases_, [database](const auto& entry) { return entry.second == database; });
  }
  // 0 when the transaction was not started through this client.
  isc_handle DatabaseOf(isc_handle transaction) const {
    std::lock_guard guard(lock_);
    const auto found = databases_.find(transaction);
    // The value is copied out while the lock is held. 0 can serve as the answer for unknown
    // because the callers treat a zero handle as no handle.
    return found != databases_.end() ? found->second : 0;
  }

 private:
  mutable std::mutex lock_;
  std::unordered_map<isc_handle, isc_handle> databases_;
};

TTransactionDatabases& Transactions() {
  // One map for the whole process, since a transaction may be started on one thread and used on
  // another. The language makes its first construction safe between threads.
  static TTransactionDatabases transactions;
  return transactions;
}

// For each prepared statement, which of its input markers Firebird wants as
// a boolean (read by describe-bind after the prepare), so that an
// SQL_BOOLEAN value bound to any other marker can go as a SMALLINT.
class TStatementMarkers {
 public:
  void Prepared(isc_handle statement, std::vector<bool> booleans) {
    std::lock_guard guard(lock_);
    // Preparing a statement again under the same handle replaces the earlier list, so the markers
    // follow the latest SQL text.
    markers_[statement] = std::move(booleans);
  }
  void Dropped(isc_handle statement) {
    std::lock_guard guard(lock_);
    markers_.erase(statement);
  }
  // Empty when the statement was not prepared through this client.
  std::vector<bool> Of(isc_handle statement) const {
    std::lock_guard guard(lock_);
    const auto found = markers_.find(statement);
    // Returns a copy, so the caller can use the list after the lock is released, even if another
    // thread drops the statement meanwhile.
    return found != markers_.end() ? found->second : std::vector<bool>{};
  }

 private:
  mutable std::mutex lock_;
  std::unordered_map<isc_handle, std::vector<bool>> markers_;
};

TStatementMarkers& Markers() {
  static TStatementMarkers markers;
  return markers;
}

// Reads the markers of a statement just prepared. A failure here leaves the
// statement unknown (booleans then always go as Firebird's boolean); the
// prepare's own status is not touched.
void ReadMarkers(isc_handle* stmt, uint16_t dialect) {
  using describe_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, uint16_t, XSQLDA_V1*);
  auto describe = TRealClient::Get().Typed<describe_fn>(TEntryId::isc_dsql_describe_bind);
  // Without Firebird's describe or a statement handle there is nothing to ask, and the prepare
  // still counts as successful.
  if (describe == nullptr || stmt == nullptr) return;
  ISC_STATUS_ARRAY status = {};
  // Just the header of this area is used: ForDescribe takes the counts from it and allocates the
  // version-1 descriptors itself, so no room for 16 columns is needed here.
  XSQLDA_V2 header{};
  header.version = 2;
  header.sqln = 16;
  TV1Area area;
  // Two rounds suffice: the first learns the true count, the second has room for it. With 20
  // markers, round one finds 20 above 16 and sets sqln to 20, and round two reads them all.
  for (int round = 0; round < 2; ++round) {
    XSQLDA_V1* v1 = area.ForDescribe(header);
    if (describe(status, stmt, dialect, v1) != 0) return Markers().Dropped(*stmt);
    if (v1->sqld <= v1->sqln) {
      // A statement without markers stores an empty list, which InputFor treats the same as an
      // unknown statement.
      std::vector<bool> booleans(static_cast<size_t>(std::max<int16_t>(v1->sqld, 0)));
      for (size_t i = 0; i < booleans.size(); ++i)
        booleans[i] = (v1->sqlvar[i].sqltype & ~1) == SQL_FB_BOOLEAN;
      return Markers().Prepared(*stmt, std::move(booleans));
    }
    header.sqln = v1->sqld;
  }
  // Reached when the second round still reports more markers than it was given room for. An older
  // list is removed rather than left to describe the wrong statement.
  Markers().Dropped(*stmt);
}

// Follows a statement that may start or end the transaction in *tr (SET
// TRANSACTION, COMMIT, ROLLBACK run through a statement entry).
void FollowTransaction(isc_handle before, const isc_handle* tr, const isc_handle* db) {
  // An unchanged handle means that the statement neither started nor ended a transaction. From 5
  // to 0 is an end, from 0 to 7 a start, and from 5 to 7 both.
  if (tr == nullptr || *tr == before) return;
  if (before != 0) Transactions().Ended(before);
  // A start is recorded only when the database is known. The entries that run a prepared statement
  // get no database handle and pass null, so they follow ends alone.
  if (*tr != 0 && db != nullptr && *db != 0) Transactions().Started(*tr, *db);
}

isc_handle HandleOf(const isc_handle* handle) { return handle != nullptr ? *handle : 0; }

const XSQLDA_V1* InputFor(const XSQLDA_V2* caller, const isc_handle* stmt = nullptr) {
  // An area that is not version 2, null included, goes on as the caller gave it.
  if (!IsVersion2(caller)) return reinterpret_cast<const XSQLDA_V1*>(caller);
  if (stmt == nullptr) return InputArea().ForInput(*caller);
  // Held in a local variable because ForInput reads the list through a pointer. An empty list is
  // passed as null, and SQL_BOOLEAN values then go as Firebird's boolean.
  const std::vector<bool> markers = Markers().Of(*stmt);
  return InputArea().ForInput(*caller, markers.empty() ? nullptr : &markers);
}

XSQLDA_V1* OutputFor(XSQLDA_V2* caller) {
  // Same rule as for input: only version 2 is translated. AfterOutput makes the same test, so an
  // area passed through here is not widened later.
  if (!IsVersion2(caller)) return reinterpret_cast<XSQLDA_V1*>(caller);
  return OutputArea().ForOutput(*caller);
}

void AfterOutput(ISC_STATUS result, const XSQLDA_V2* caller) {
  // Only 0 means that a row arrived. A fetch past the last row answers 100, and the caller's
  // buffers must then stay as they were.
  if (result == 0 && IsVersion2(caller)) OutputArea().WidenBooleans(*caller);
}

// Prepare, describe and describe-bind: Firebird describes into a version-1
// copy, which then goes into the caller's area.
template <typename F>
ISC_STATUS Describing(XSQLDA_V2* caller, F&& call) {
  // In both branches `call` runs exactly once, and its result is returned unchanged.
  if (!IsVersion2(caller)) return call(reinterpret_cast<XSQLDA_V1*>(caller));
  TV1Area& area = OutputArea();
  const ISC_STATUS result = call(area.ForDescribe(*caller));
  // After an error the caller's area is left as it was, since the version-1 copy may hold nothing
  // useful.
  if (result == 0) area.DescribeInto(*caller);
  return result;
}

// A savepoint name as the statement takes it: a regular identifier of at
// most Firebird's length. Anything else is refused rather than put into SQL.
bool IsSavepointName(const char* name) {
  if (name == nullptr) return false;
  // The search ends after 32 bytes, so an overlong name is recognised by its length of 32 without
  // being read to its end.
  const size_t length = strnlen(name, kFirebirdNameLength + 1);
  if (length == 0 || length > kFirebirdNameLength) return false;
  // Plain ASCII ranges, so the answer does not depend on the process's locale and accented letters
  // are refused.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0])) return false;
  for (size_t i = 1; i < length; ++i) {
    const char c = name[i];
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$') return false;
  }
  return true;
}

ISC_STATUS RunSavepointStatement(ISC_STATUS* status, isc_handle* tr, const char* name,
                                 const char* verb, TEntryId entry) {
  // Tested first, because the name is joined to the SQL text as it stands, without quotes. A name
  // such as \"A B\" or \"1st\" stops here with a status and no statement is run.
  if (!IsSavepointName(name))
    return Refuse(status,
                  "Quz 7.1 client: a savepoint name must be an identifier of at most 31 "
                  "letters, digits, '_' or '$', beginning with a letter");
  // A local copy of the handle: Firebird gets a pointer to it, and the map cannot be changed
  // through that pointer.
  isc_handle database = Transactions().DatabaseOf(HandleOf(tr));
  if (database == 0)
    return Refuse(status,
                  "Quz 7.1 client: the transaction was not started through this client, "
                  "so its database is unknown");
  auto execute = QUZ_REAL(isc_dsql_execute_immediate);
  // Reports the savepoint entry the caller used, not the execute entry that was looked up on its
  // behalf.
  if (execute == nullptr) return NotServed(status, entry);
  const std::string sql = std::string(verb) + name;
  // The length cannot overflow its 16 bits: the longest verb has 22 characters and a name at most
  // 31, which makes 53. The statement takes no parameters, hence the null area.
  return execute(status, &database, tr, static_cast<uint16_t>(sql.size()), sql.c_str(), 3, nullptr);
}

// Calls a variadic entry with the words of `words` as its variadic part.
template <typename F, typename... Fixed, size_t... I>
auto CallVariadic(F entry, const intptr_t* words, std::index_sequence<I...>, Fixed... fixed) {
  // C++ cannot build a variadic call from a count known at run time, so a fixed number of words is
  // always passed. The callers fill the unused ones with zeros.
  return entry(fixed..., words[I]...);
}

}  // namespace
}  // namespace quz::client71

using namespace quz::client71;

// -- descriptor areas --

QUZ_CLIENT_EXPORT ISC_STATUS isc_dsql_prepare(ISC_STATUS* status, isc_handle* tr, isc_handle* stmt,
                                              uint16_t length, const char* sql, uint16_t dialect,
                                              XSQLDA_V2* sqlda) {
  auto real = QUZ_REAL(isc_dsql_prepare);
  if (real == nullptr) return NotServed(status, TEntryId::isc_dsql_prepare);
  // The lambda is given whichever area Describing chose, the translated one or the caller's own,
  // and forwards the other arguments untouched.
  const ISC_STATUS result = Describing(
      sqlda, [&](XSQLDA_V1* area) { return real(status, tr, stmt, length, sql, dialect, area); });
  // Runs after the caller's area is filled, and for a null sqlda too, since a program may skip the
  // column description and still bind booleans later.
  if (result == 0) ReadMarkers(stmt, dialect);
  return result;
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_dsql_free_statement(ISC_STATUS* status, isc_handle* stmt,
                                                     uint16_t option) {
  using free_fn = ISC_STATUS (*)(ISC_STATUS*, isc_handle*, uint16_t);
  auto real = TRealClient::Get().Typed<free_fn>(TEntryId::isc_dsql_free_statement);
  if (real == nullptr) return NotServed(status, TEntryId::isc_dsql_free_statement);
  // Copied before the call because Firebird clears the caller's handle when it drops a statement,
  // and the marker list is stored under the old value.
  const isc_handle before = HandleOf(stmt);
  const ISC_STATUS result = real(status, stmt, option);
  // Dropped (2) or unprepared (4): its markers are gone.
  if (result == 0 && option != 1) Markers().Dropped(before);
  return result;
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_dsql_describe(ISC_STATUS* status, isc_handle* stmt,
                                               uint16_t dialect, XSQLDA_V2* sqlda) {
  auto real = QUZ_REAL(isc_dsql_describe);
  if (real == nullptr) return NotServed(status, TEntryId::isc_dsql_describe);
  // Describing does not touch the marker list: that belongs to the prepare and does not change
  // when a statement is described again.
  return Describing(sqlda, [&](XSQLDA_V1* area) { return real(status, stmt, dialect, area); });
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_dsql_describe_bind(ISC_STATUS* status, isc_handle* stmt,
                                                    uint16_t dialect, XSQLDA_V2* sqlda) {
  auto real = QUZ_REAL(isc_dsql_describe_bind);
  if (real == nullptr) return NotServed(status, TEntryId::isc_dsql_describe_bind);
  // Fills the caller's area with parameters instead of columns; the translation back is the same.
  return Describing(sqlda, [&](XSQLDA_V1* area) { return real(status, stmt, dialect, area); });
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_dsql_execute(ISC_STATUS* status, isc_handle* tr, isc_handle* stmt,
                                              uint16_t dialect, const XSQLDA_V2* in) {
  auto real = QUZ_REAL(isc_dsql_execute);
  if (real == nullptr) return NotServed(status, TEntryId::isc_dsql_execute);
  // A prepared COMMIT or ROLLBACK may change *tr during the call, so the old value is needed to
  // find the entry that has ended.
  const isc_handle before = HandleOf(tr);
  // The statement handle lets InputFor look up the markers, so that a boolean bound to a numeric
  // or text parameter can go as a number.
  const ISC_STATUS result = real(status, tr, stmt, dialect, InputFor(in, stmt));
  if (result == 0) FollowTransaction(before, tr, nullptr);
  return result;
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_dsql_execute2(ISC_STATUS* status, isc_handle* tr, isc_handle* stmt,
                                               uint16_t dialect, const XSQLDA_V2* in,
                                               XSQLDA_V2* out) {
  auto real = QUZ_REAL(isc_dsql_execute2);
  if (real == nullptr) return NotServed(status, TEntryId::isc_dsql_execute2);
  const isc_handle before = HandleOf(tr);
  // C++ leaves open which of InputFor and OutputFor runs first. Either order works because they
  // fill separate areas.
  const ISC_STATUS result = real(status, tr, stmt, dialect, InputFor(in, stmt), OutputFor(out));
  AfterOutput(result, out);
  if (result == 0) FollowTransaction(before, tr, nullptr);
  return result;
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_dsql_fetch(ISC_STATUS* status, isc_handle* stmt, uint16_t dialect,
                                            XSQLDA_V2* out) {
  auto real = QUZ_REAL(isc_dsql_fetch);
  if (real == nullptr) return NotServed(status, TEntryId::isc_dsql_fetch);
  // The version-1 area is rebuilt for each fetch, so a caller may change its buffers or indicators
  // between rows.
  const ISC_STATUS result = real(status, stmt, dialect, OutputFor(out));
  AfterOutput(result, out);
  return result;
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_dsql_insert(ISC_STATUS* status, isc_handle* stmt, uint16_t dialect,
                                             const XSQLDA_V2* in) {
  auto real = QUZ_REAL(isc_dsql_insert);
  if (real == nullptr) return NotServed(status, TEntryId::isc_dsql_insert);
  // Firebird writes nothing back through this area, so no step follows the call.
  return real(status, stmt, dialect, InputFor(in, stmt));
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_dsql_execute_immediate(ISC_STATUS* status, isc_handle* db,
                                                        isc_handle* tr, uint16_t length,
                                                        const char* sql, uint16_t dialect,
                                                        const XSQLDA_V2* in) {
  auto real = QUZ_REAL(isc_dsql_execute_immediate);
  if (real == nullptr) return NotServed(status, TEntryId::isc_dsql_execute_immediate);
  const isc_handle before = HandleOf(tr);
  // There is no prepared statement and so no marker list: SQL_BOOLEAN parameters go as Firebird's
  // boolean here, whatever the SQL expects.
  const ISC_STATUS result = real(status, db, tr, length, sql, dialect, InputFor(in));
  // Here the database handle is at hand, so a SET TRANSACTION run this way is recorded and
  // savepoints work in it.
  if (result == 0) FollowTransaction(before, tr, db);
  return result;
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_dsql_exec_immed2(ISC_STATUS* status, isc_handle* db,
                                                  isc_handle* tr, uint16_t length, const char* sql,
                                                  uint16_t dialect, const XSQLDA_V2* in,
                                                  XSQLDA_V2* out) {
  auto real = QUZ_REAL(isc_dsql_exec_immed2);
  if (real == nullptr) return NotServed(status, TEntryId::isc_dsql_exec_immed2);
  const isc_handle before = HandleOf(tr);
  const ISC_STATUS result =
      real(status, db, tr, length, sql, dialect, InputFor(in), OutputFor(out));
  // Widening comes before the transaction is followed, but the two are independent: one changes
  // the caller's row, the other the map.
  AfterOutput(result, out);
  if (result == 0) FollowTransaction(before, tr, db);
  return result;
}

// -- transactions --

QUZ_CLIENT_EXPORT ISC_STATUS isc_start_multiple(ISC_STATUS* status, isc_handle* tr, int16_t count,
                                                void* vector) {
  auto real = QUZ_REAL(isc_start_multiple);
  if (real == nullptr) return NotServed(status, TEntryId::isc_start_multiple);
  const ISC_STATUS result = real(status, tr, count, vector);
  const auto* teb = static_cast<const ISC_TEB*>(vector);
  // Only the first block is read. A transaction over databases A and B is recorded under A, and
  // its savepoint statements are sent there.
  if (result == 0 && tr != nullptr && count > 0 && teb != nullptr)
    Transactions().Started(*tr, HandleOf(teb[0].db_ptr));
  return result;
}

// The variadic form: `count` triples of database handle, block length and
// block, served by Firebird's isc_start_multiple.
QUZ_CLIENT_EXPORT ISC_STATUS isc_start_transaction(ISC_STATUS* status, isc_handle* tr,
                                                   int16_t count, ...) {
  // A count of zero or less gives an empty list and reads no variadic arguments. The count itself
  // is still passed on, so that Firebird decides about it.
  std::vector<ISC_TEB> tebs(static_cast<size_t>(count > 0 ? count : 0));
  va_list arguments;
  va_start(arguments, count);
  for (ISC_TEB& teb : tebs) {
    // The three reads must stay in this order, as each takes the next argument. The length is read
    // as int because a short is widened when it is passed through an ellipsis.
    teb.db_ptr = va_arg(arguments, isc_handle*);
    teb.tpb_len = va_arg(arguments, int);
    teb.tpb_ptr = va_arg(arguments, const char*);
  }
  va_end(arguments);
  // Goes through this client's own entry, which also records the transaction. The list lives until
  // that call returns.
  return isc_start_multiple(status, tr, count, tebs.empty() ? nullptr : tebs.data());
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_commit_transaction(ISC_STATUS* status, isc_handle* tr) {
  auto real = QUZ_REAL(isc_commit_transaction);
  if (real == nullptr) return NotServed(status, TEntryId::isc_commit_transaction);
  // Firebird sets the caller's handle to 0 on a successful commit, so the value must be saved to
  // find the map entry afterwards.
  const isc_handle before = HandleOf(tr);
  const ISC_STATUS result = real(status, tr);
  // After a failed commit the transaction is still open, so its entry stays and savepoints can
  // still be used.
  if (result == 0) Transactions().Ended(before);
  return result;
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_rollback_transaction(ISC_STATUS* status, isc_handle* tr) {
  auto real = QUZ_REAL(isc_rollback_transaction);
  if (real == nullptr) return NotServed(status, TEntryId::isc_rollback_transaction);
  const isc_handle before = HandleOf(tr);
  const ISC_STATUS result = real(status, tr);
  // As for a commit, only success removes the entry; a failed rollback leaves the transaction
  // known.
  if (result == 0) Transactions().Ended(before);
  return result;
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_detach_database(ISC_STATUS* status, isc_handle* db) {
  auto real = QUZ_REAL(isc_detach_database);
  if (real == nullptr) return NotServed(status, TEntryId::isc_detach_database);
  // Saved for the same reason as a transaction handle: a successful detach clears it, and the map
  // is searched by the old value.
  const isc_handle before = HandleOf(db);
  const ISC_STATUS result = real(status, db);
  if (result == 0) Transactions().Detached(before);
  return result;
}

// -- savepoints, as statements on the transaction --

QUZ_CLIENT_EXPORT ISC_STATUS isc_start_savepoint(ISC_STATUS* status, isc_handle* tr,
                                                 const char* name) {
  // The trailing space in the verb is needed, since the name is appended directly to it.
  return RunSavepointStatement(status, tr, name, "SAVEPOINT ", TEntryId::isc_start_savepoint);
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_release_savepoint(ISC_STATUS* status, isc_handle* tr,
                                                   const char* name) {
  return RunSavepointStatement(status, tr, name, "RELEASE SAVEPOINT ",
                               TEntryId::isc_release_savepoint);
}

// The last argument is reserved; the savepoint is rolled back to and kept.
QUZ_CLIENT_EXPORT ISC_STATUS isc_rollback_savepoint(ISC_STATUS* status, isc_handle* tr,
                                                    const char* name, uint16_t /*option*/) {
  // The reserved argument stays in the signature to match the caller's declaration, and its value
  // is not used.
  return RunSavepointStatement(status, tr, name, "ROLLBACK TO SAVEPOINT ",
                               TEntryId::isc_rollback_savepoint);
}

// -- messages --

// Firebird's, when it loaded; else the text of this client's own status
// (the load failure), so that a caller can still say what went wrong.
QUZ_CLIENT_EXPORT int32_t isc_interprete(char* buffer, const ISC_STATUS** vector) {
  if (auto real = QUZ_REAL(isc_interprete)) return real(buffer, vector);
  if (buffer == nullptr || vector == nullptr || *vector == nullptr) return 0;
  const ISC_STATUS* cursor = *vector;
  // The vector must begin with an error code. 0 as the code means success, and there is then no
  // message to give.
  if (cursor[0] != kArgGds || cursor[1] == 0) return 0;
  const char* text = "";
  cursor += 2;
  // Walks the arguments of one message, two words each, up to the end or the next error code. If
  // there are several strings, the last one is taken.
  while (*cursor != kArgEnd && *cursor != kArgGds) {
    if (*cursor == kArgString) text = reinterpret_cast<const char*>(cursor[1]);
    cursor += 2;
  }
  // The caller's buffer size is not passed; the client's messages stay
  // below 1024 bytes.
  const size_t length = strnlen(text, 1023);
  // At most 1023 bytes are copied, so the terminator written next falls within 1024. The caller's
  // pointer then moves past this message, and a caller that loops gets 0 once it stands at the end
  // mark.
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  *vector = cursor;
  return static_cast<int32_t>(length);
}

// -- variadic entries --

// At most 15 event names, as the client allows; a longer list answers 0
// (no buffers) without calling Firebird.
QUZ_CLIENT_EXPORT int32_t isc_event_block(char** event_buffer, char** result_buffer, uint16_t count,
                                          ...) {
  constexpr size_t kMaxNames = 15;
  auto real = QUZ_REAL(isc_event_block);
  // The count is tested before any name is read, as the array below holds 15.
  if (real == nullptr || count > kMaxNames) return 0;
  // Zeroed so that the places after the last name are null pointers when all 15 are passed.
  intptr_t names[kMaxNames] = {};
  va_list arguments;
  va_start(arguments, count);
  for (size_t i = 0; i < count; ++i)
    names[i] = reinterpret_cast<intptr_t>(va_arg(arguments, char*));
  va_end(arguments);
  // Three names with count 3 are followed by twelve nulls. The count tells Firebird how many to
  // read, so the rest are ignored.
  return CallVariadic(real, names, std::make_index_sequence<kMaxNames>(), event_buffer,
                      result_buffer, count);
}

// Pairs of item and value up to the item 0; the first 32 pairs are passed on.
QUZ_CLIENT_EXPORT void isc_expand_dpb(char** dpb, int16_t* dpb_size, ...) {
  constexpr size_t kMaxPairs = 32;
  auto real = QUZ_REAL(isc_expand_dpb);
  if (real == nullptr) return;
  // One word more than the 32 pairs take. It stays 0 and so ends the list even when all the pairs
  // are used.
  intptr_t words[2 * kMaxPairs + 1] = {};
  va_list arguments;
  va_start(arguments, dpb_size);
  for (size_t pair = 0; pair < kMaxPairs; ++pair) {
    const int item = va_arg(arguments, int);
    // The item is read alone first: after the closing 0 the caller passed no value, and reading
    // one would go past its arguments.
    if (item == 0) break;
    words[2 * pair] = item;
    // The value is read as a full word because it may be a pointer or a number, depending on the
    // item.
    words[2 * pair + 1] = va_arg(arguments, intptr_t);
  }
  va_end(arguments);
  // Passes all 65 words. With two pairs given, words 0 to 3 hold them and word 4 is the 0 at which
  // Firebird stops.
  CallVariadic(real, words, std::make_index_sequence<2 * kMaxPairs + 1>(), dpb, dpb_size);
}

// -- version entries: a 7.1 client --

QUZ_CLIENT_EXPORT void isc_get_client_version(char* buffer) {
  static constexpr char kVersion[] = "LI-V7.1.0.0 Quz 7.1 client over Firebird";
  // Copies the terminator too, 41 bytes in all. The interface passes no buffer size, so a longer
  // text here would ask more of existing callers' buffers.
  if (buffer != nullptr) std::memcpy(buffer, kVersion, sizeof kVersion);
}

// The major and minor numbers must agree with the 7.1 in the text of isc_get_client_version.
QUZ_CLIENT_EXPORT int isc_get_client_major_version() { return 7; }

QUZ_CLIENT_EXPORT int isc_get_client_minor_version() { return 1; }

// -- second-version array descriptors --

namespace {
// Also the answer when the caller passes no descriptor at all.
constexpr const char* kArrayDisagrees =
    "Quz 7.1 client: the array descriptor has no Firebird form (version other than 2, a "
    "subtype, or a name longer than 31 characters)";
constexpr const char* kBlobDisagrees =
    "Quz 7.1 client: the blob descriptor has no Firebird form (version other than 2, or a "
    "name longer than 31 characters)";
constexpr const char* kNameTooLong =
    "Quz 7.1 client: a table or column name longer than Firebird's 31 characters";

// Shared by the two array lookups, which differ only in the Firebird function they call. `entry`
// is the second-version name, so a failure is reported under the name the caller used.
template <typename F>
ISC_STATUS LookUpArray(F real, TEntryId entry, ISC_STATUS* status, isc_handle* db, isc_handle* tr,
                       const char* relation, const char* field, ISC_ARRAY_DESC_V2* desc) {
  if (real == nullptr) return NotServed(status, entry);
  ISC_ARRAY_DESC_V1 firebird{};
  const ISC_STATUS result = real(status, db, tr, relation, field, &firebird);
  // The caller's descriptor is written only after success, and a null one just discards the
  // answer.
  if (result == 0 && desc != nullptr) FromFirebird(firebird, *desc);
  return result;
}

// Serves reading and writing alike. The descriptor is converted before the call, so one that
// cannot be converted is refused without Firebird being reached.
template <typename F>
ISC_STATUS ArraySlice(F real, TEntryId entry, ISC_STATUS* status, isc_handle* db, isc_handle* tr,
                      ISC_QUAD* id, const ISC_ARRAY_DESC_V2* desc, void* array, int32_t* length) {
  if (real == nullptr) return NotServed(status, entry);
  ISC_ARRAY_DESC_V1 firebird{};
  if (desc == nullptr || !ToFirebird(*desc, firebird)) return Refuse(status, kArrayDisagrees);
  // The array data and its length pass straight through; only the descriptor differs between the
  // two forms.
  return real(status, db, tr, id, &firebird, array, length);
}
}  // namespace

QUZ_CLIENT_EXPORT ISC_STATUS isc_array_lookup_desc2(ISC_STATUS* status, isc_handle* db,
                                                    isc_handle* tr, const char* relation,
                                                    const char* field, ISC_ARRAY_DESC_V2* desc) {
  return LookUpArray(QUZ_REAL(isc_array_lookup_desc), TEntryId::isc_array_lookup_desc2, status, db,
                     tr, relation, field, desc);
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_array_lookup_bounds2(ISC_STATUS* status, isc_handle* db,
                                                      isc_handle* tr, const char* relation,
                                                      const char* field, ISC_ARRAY_DESC_V2* desc) {
  return LookUpArray(QUZ_REAL(isc_array_lookup_bounds), TEntryId::isc_array_lookup_bounds2, status,
                     db, tr, relation, field, desc);
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_array_set_desc2(ISC_STATUS* status, const char* relation,
                                                 const char* field, const int16_t* sql_dtype,
                                                 const int16_t* sql_length,
                                                 const int16_t* dimensions,
                                                 ISC_ARRAY_DESC_V2* desc) {
  auto real = QUZ_REAL(isc_array_set_desc);
  if (real == nullptr) return NotServed(status, TEntryId::isc_array_set_desc2);
  // Tested here because the names go into the 32-byte fields of Firebird's descriptor. A null name
  // passes this test and is left for Firebird to judge.
  if (!FitsFirebird(relation) || !FitsFirebird(field)) return Refuse(status, kNameTooLong);
  ISC_ARRAY_DESC_V1 firebird{};
  const ISC_STATUS result =
      real(status, relation, field, sql_dtype, sql_length, dimensions, &firebird);
  if (result == 0 && desc != nullptr) FromFirebird(firebird, *desc);
  return result;
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_array_gen_sdl2(ISC_STATUS* status, const ISC_ARRAY_DESC_V2* desc,
                                                int16_t* sdl_buffer_length, char* sdl_buffer,
                                                int16_t* sdl_length) {
  auto real = QUZ_REAL(isc_array_gen_sdl);
  if (real == nullptr) return NotServed(status, TEntryId::isc_array_gen_sdl2);
  ISC_ARRAY_DESC_V1 firebird{};
  // The null test must come first, since the conversion dereferences the descriptor.
  if (desc == nullptr || !ToFirebird(*desc, firebird)) return Refuse(status, kArrayDisagrees);
  return real(status, &firebird, sdl_buffer_length, sdl_buffer, sdl_length);
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_array_get_slice2(ISC_STATUS* status, isc_handle* db,
                                                  isc_handle* tr, ISC_QUAD* id,
                                                  const ISC_ARRAY_DESC_V2* desc, void* array,
                                                  int32_t* slice_length) {
  return ArraySlice(QUZ_REAL(isc_array_get_slice), TEntryId::isc_array_get_slice2, status, db, tr,
                    id, desc, array, slice_length);
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_array_put_slice2(ISC_STATUS* status, isc_handle* db,
                                                  isc_handle* tr, ISC_QUAD* id,
                                                  const ISC_ARRAY_DESC_V2* desc, void* array,
                                                  int32_t* slice_length) {
  return ArraySlice(QUZ_REAL(isc_array_put_slice), TEntryId::isc_array_put_slice2, status, db, tr,
                    id, desc, array, slice_length);
}

// -- second-version blob descriptors --

// No status to report on: names Firebird cannot hold are kept whole in the
// longer fields, as the caller gave them.
QUZ_CLIENT_EXPORT void isc_blob_default_desc2(ISC_BLOB_DESC_V2* desc, const uint8_t* relation,
                                              const uint8_t* field) {
  auto real = QUZ_REAL(isc_blob_default_desc);
  if (real == nullptr || desc == nullptr) return;
  ISC_BLOB_DESC_V1 firebird{};
  // The local descriptor takes Firebird's defaults, and FromFirebird then clears the caller's
  // descriptor and fills it. The names must therefore be put back after that step, not before.
  real(&firebird, relation, field);
  FromFirebird(firebird, *desc);
  auto keep = [](uint8_t(&to)[kV2NameField], const uint8_t* from) {
    if (from == nullptr) return;
    // Takes at most 67 bytes, and the field is zeroed first, so the stored name always ends in a
    // terminator. A null name leaves what Firebird supplied.
    const size_t length = strnlen(reinterpret_cast<const char*>(from), kV2NameField - 1);
    std::memset(to, 0, kV2NameField);
    std::memcpy(to, from, length);
  };
  keep(desc->blob_desc_relation_name, relation);
  keep(desc->blob_desc_field_name, field);
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_blob_gen_bpb2(ISC_STATUS* status, const ISC_BLOB_DESC_V2* to,
                                               const ISC_BLOB_DESC_V2* from,
                                               uint16_t bpb_buffer_length, uint8_t* bpb_buffer,
                                               uint16_t* bpb_length) {
  auto real = QUZ_REAL(isc_blob_gen_bpb);
  if (real == nullptr) return NotServed(status, TEntryId::isc_blob_gen_bpb2);
  ISC_BLOB_DESC_V1 firebird_to{}, firebird_from{};
  // Both descriptors must convert, the target first and then the source. Either one failing
  // refuses the whole call, and the caller's buffer is not written.
  if (to == nullptr || from == nullptr || !ToFirebird(*to, firebird_to) ||
      !ToFirebird(*from, firebird_from))
    return Refuse(status, kBlobDisagrees);
  return real(status, &firebird_to, &firebird_from, bpb_buffer_length, bpb_buffer, bpb_length);
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_blob_lookup_desc2(ISC_STATUS* status, isc_handle* db,
                                                   isc_handle* tr, const uint8_t* relation,
                                                   const uint8_t* field, ISC_BLOB_DESC_V2* desc,
                                                   uint8_t* global) {
  auto real = QUZ_REAL(isc_blob_lookup_desc);
  if (real == nullptr) return NotServed(status, TEntryId::isc_blob_lookup_desc2);
  ISC_BLOB_DESC_V1 firebird{};
  // `global` goes straight to Firebird, so unlike the descriptor it gets no translation into the
  // longer name fields.
  const ISC_STATUS result = real(status, db, tr, relation, field, &firebird, global);
  if (result == 0 && desc != nullptr) FromFirebird(firebird, *desc);
  return result;
}

QUZ_CLIENT_EXPORT ISC_STATUS isc_blob_set_desc2(ISC_STATUS* status, const uint8_t* relation,
                                                const uint8_t* field, int16_t subtype,
                                                int16_t charset, int16_t segment_size,
                                                ISC_BLOB_DESC_V2* desc) {
  auto real = QUZ_REAL(isc_blob_set_desc);
  if (real == nullptr) return NotServed(status, TEntryId::isc_blob_set_desc2);
  // Refused before the call, so the caller's descriptor keeps its contents when a name is too
  // long.
  if (!FitsFirebird(relation) || !FitsFirebird(field)) return Refuse(status, kNameTooLong);
  ISC_BLOB_DESC_V1 firebird{};
  const ISC_STATUS result =
      real(status, relation, field, subtype, charset, segment_size, &firebird);
  // FromFirebird also sets the version word, so the caller need not fill it in before passing the
  // descriptor to isc_blob_gen_bpb2.
  if (result == 0 && desc != nullptr) FromFirebird(firebird, *desc);
  return result;
}
