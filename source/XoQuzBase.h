// The client library loader: loads the vendor's client library by file name and
// binds the entry points of this build's client API level into one table,
// refusing a library that lacks any of them. The typed calls made through the
// table, and the turning of status vectors into exceptions, live in XoQuzLib.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DynLib.h"
#include "Lock.h"
#include "XoQuzClientApi.h"
#include "XoQuzConst.h"

// The client's calling convention: stdcall on 32-bit x86 Windows, the
// platform's ordinary convention everywhere else.
#if defined(_WIN32) && defined(__i386__)
#define QUZ_ISC_CALL __attribute__((stdcall))
#else
#define QUZ_ISC_CALL
#endif

namespace quz {

// The file name a database uses when it is given none.
std::string DefaultLibraryName();

// Which levels bind an entry, as a bit set.
namespace entry_levels {
inline constexpr uint8_t kIB65 = 1, kIB7 = 2, kIB71 = 4, kYAFFIL = 8;
inline constexpr uint8_t kAll = kIB65 | kIB7 | kIB71 | kYAFFIL;
inline constexpr uint8_t kNotYaffil = kIB65 | kIB7 | kIB71;
inline constexpr uint8_t kVersion7 = kIB7 | kIB71;
inline constexpr uint8_t kIB71Only = kIB71;
}  // namespace entry_levels

struct TEntryPoint {
  const char* Name;
  uint8_t Levels;
};

// Every entry any level binds, in table order. A level keeps this order and
// leaves out what it lacks, so later positions shift down.
inline constexpr TEntryPoint kAllEntryPoints[] = {
    // clang-format off
    {"BLOB_close", entry_levels::kAll},
    {"BLOB_display", entry_levels::kNotYaffil},
    {"BLOB_dump", entry_levels::kAll},
    {"BLOB_edit", entry_levels::kAll},
    {"BLOB_get", entry_levels::kAll},
    {"BLOB_load", entry_levels::kAll},
    {"BLOB_open", entry_levels::kAll},
    {"BLOB_put", entry_levels::kAll},
    {"BLOB_text_dump", entry_levels::kAll},
    {"BLOB_text_load", entry_levels::kAll},
    {"Bopen", entry_levels::kAll},
    {"isc_add_user", entry_levels::kAll},
    {"isc_array_gen_sdl", entry_levels::kAll},
    {"isc_array_get_slice", entry_levels::kAll},
    {"isc_array_lookup_bounds", entry_levels::kAll},
    {"isc_array_lookup_desc", entry_levels::kAll},
    {"isc_array_put_slice", entry_levels::kAll},
    {"isc_array_set_desc", entry_levels::kAll},
    {"isc_attach_database", entry_levels::kAll},
    {"isc_blob_default_desc", entry_levels::kAll},
    {"isc_blob_gen_bpb", entry_levels::kAll},
    {"isc_blob_info", entry_levels::kAll},
    {"isc_blob_lookup_desc", entry_levels::kAll},
    {"isc_blob_set_desc", entry_levels::kAll},
    {"isc_cancel_blob", entry_levels::kAll},
    {"isc_cancel_events", entry_levels::kAll},
    {"isc_close", entry_levels::kAll},
    {"isc_close_blob", entry_levels::kAll},
    {"isc_commit_retaining", entry_levels::kAll},
    {"isc_commit_transaction", entry_levels::kAll},
    {"isc_compile_request", entry_levels::kAll},
    {"isc_compile_request2", entry_levels::kAll},
    {"isc_create_blob", entry_levels::kAll},
    {"isc_create_blob2", entry_levels::kAll},
    {"isc_create_database", entry_levels::kAll},
    {"isc_database_info", entry_levels::kAll},
    {"isc_ddl", entry_levels::kAll},
    {"isc_declare", entry_levels::kAll},
    {"isc_decode_date", entry_levels::kAll},
    {"isc_decode_sql_date", entry_levels::kAll},
    {"isc_decode_sql_time", entry_levels::kAll},
    {"isc_decode_timestamp", entry_levels::kAll},
    {"isc_delete_user", entry_levels::kAll},
    {"isc_describe", entry_levels::kAll},
    {"isc_describe_bind", entry_levels::kAll},
    {"isc_detach_database", entry_levels::kAll},
    {"isc_drop_database", entry_levels::kAll},
    {"isc_dsql_alloc_statement2", entry_levels::kAll},
    {"isc_dsql_allocate_statement", entry_levels::kAll},
    {"isc_dsql_describe", entry_levels::kAll},
    {"isc_dsql_describe_bind", entry_levels::kAll},
    {"isc_dsql_exec_immed2", entry_levels::kAll},
    {"isc_dsql_exec_immed3_m", entry_levels::kAll},
    {"isc_dsql_execute", entry_levels::kAll},
    {"isc_dsql_execute_immediate", entry_levels::kAll},
    {"isc_dsql_execute_immediate_m", entry_levels::kAll},
    {"isc_dsql_execute_m", entry_levels::kAll},
    {"isc_dsql_execute2", entry_levels::kAll},
    {"isc_dsql_execute2_m", entry_levels::kAll},
    {"isc_dsql_fetch", entry_levels::kAll},
    {"isc_dsql_fetch_m", entry_levels::kAll},
    {"isc_dsql_finish", entry_levels::kAll},
    {"isc_dsql_free_statement", entry_levels::kAll},
    {"isc_dsql_insert", entry_levels::kAll},
    {"isc_dsql_insert_m", entry_levels::kAll},
    {"isc_dsql_prepare", entry_levels::kAll},
    {"isc_dsql_prepare_m", entry_levels::kAll},
    {"isc_dsql_release", entry_levels::kAll},
    {"isc_dsql_set_cursor_name", entry_levels::kAll},
    {"isc_dsql_sql_info", entry_levels::kAll},
    {"isc_embed_dsql_close", entry_levels::kAll},
    {"isc_embed_dsql_declare", entry_levels::kAll},
    {"isc_embed_dsql_describe", entry_levels::kAll},
    {"isc_embed_dsql_describe_bind", entry_levels::kAll},
    {"isc_embed_dsql_execute", entry_levels::kAll},
    {"isc_embed_dsql_execute_immed", entry_levels::kAll},
    {"isc_embed_dsql_execute2", entry_levels::kAll},
    {"isc_embed_dsql_fetch", entry_levels::kAll},
    {"isc_embed_dsql_insert", entry_levels::kAll},
    {"isc_embed_dsql_open", entry_levels::kAll},
    {"isc_embed_dsql_open2", entry_levels::kAll},
    {"isc_embed_dsql_prepare", entry_levels::kAll},
    {"isc_embed_dsql_release", entry_levels::kAll},
    {"isc_encode_date", entry_levels::kAll},
    {"isc_encode_sql_date", entry_levels::kAll},
    {"isc_encode_sql_time", entry_levels::kAll},
    {"isc_encode_timestamp", entry_levels::kAll},
    {"isc_event_block", entry_levels::kAll},
    {"isc_event_counts", entry_levels::kAll},
    {"isc_execute", entry_levels::kAll},
    {"isc_execute_immediate", entry_levels::kAll},
    {"isc_expand_dpb", entry_levels::kAll},
    {"isc_fetch", entry_levels::kAll},
    {"isc_free", entry_levels::kAll},
    {"isc_ftof", entry_levels::kAll},
    {"isc_get_segment", entry_levels::kAll},
    {"isc_get_slice", entry_levels::kAll},
    {"isc_interprete", entry_levels::kAll},
    {"isc_modify_dpb", entry_levels::kAll},
    {"isc_modify_user", entry_levels::kAll},
    {"isc_open", entry_levels::kAll},
    {"isc_open_blob", entry_levels::kAll},
    {"isc_open_blob2", entry_levels::kAll},
    {"isc_portable_integer", entry_levels::kAll},
    {"isc_prepare", entry_levels::kAll},
    {"isc_prepare_transaction", entry_levels::kAll},
    {"isc_prepare_transaction2", entry_levels::kAll},
    {"isc_print_blr", entry_levels::kAll},
    {"isc_print_sqlerror", entry_levels::kAll},
    {"isc_print_status", entry_levels::kAll},
    {"isc_put_segment", entry_levels::kAll},
    {"isc_put_slice", entry_levels::kAll},
    {"isc_qtoq", entry_levels::kAll},
    {"isc_que_events", entry_levels::kAll},
    {"isc_receive", entry_levels::kAll},
    {"isc_reconnect_transaction", entry_levels::kAll},
    {"isc_release_request", entry_levels::kAll},
    {"isc_request_info", entry_levels::kAll},
    {"isc_rollback_retaining", entry_levels::kAll},
    {"isc_rollback_transaction", entry_levels::kAll},
    {"isc_seek_blob", entry_levels::kAll},
    {"isc_send", entry_levels::kAll},
    {"isc_service_attach", entry_levels::kAll},
    {"isc_service_detach", entry_levels::kAll},
    {"isc_service_query", entry_levels::kAll},
    {"isc_service_start", entry_levels::kAll},
    {"isc_set_debug", entry_levels::kNotYaffil},
    {"isc_sql_interprete", entry_levels::kAll},
    {"isc_sqlcode", entry_levels::kAll},
    {"isc_start_and_send", entry_levels::kAll},
    {"isc_start_multiple", entry_levels::kAll},
    {"isc_start_request", entry_levels::kAll},
    {"isc_start_transaction", entry_levels::kAll},
    {"isc_transact_request", entry_levels::kAll},
    {"isc_transaction_info", entry_levels::kAll},
    {"isc_unwind_request", entry_levels::kAll},
    {"isc_vax_integer", entry_levels::kAll},
    {"isc_version", entry_levels::kAll},
    {"isc_vtof", entry_levels::kAll},
    {"isc_vtov", entry_levels::kAll},
    {"isc_wait_for_event", entry_levels::kAll},
    {"isc_array_gen_sdl2", entry_levels::kVersion7},
    {"isc_array_get_slice2", entry_levels::kVersion7},
    {"isc_array_lookup_bounds2", entry_levels::kVersion7},
    {"isc_array_lookup_desc2", entry_levels::kVersion7},
    {"isc_array_put_slice2", entry_levels::kVersion7},
    {"isc_array_set_desc2", entry_levels::kVersion7},
    {"isc_blob_default_desc2", entry_levels::kVersion7},
    {"isc_blob_gen_bpb2", entry_levels::kVersion7},
    {"isc_blob_lookup_desc2", entry_levels::kVersion7},
    {"isc_blob_set_desc2", entry_levels::kVersion7},
    {"isc_get_client_version", entry_levels::kVersion7},
    {"isc_get_client_major_version", entry_levels::kVersion7},
    {"isc_get_client_minor_version", entry_levels::kVersion7},
    {"isc_release_savepoint", entry_levels::kIB71Only},
    {"isc_rollback_savepoint", entry_levels::kIB71Only},
    {"isc_start_savepoint", entry_levels::kIB71Only},
    // clang-format on
};
static_assert(std::size(kAllEntryPoints) == 157);

constexpr uint8_t LevelBit(TClientLevel level) {
  switch (level) {
    case TClientLevel::IB65:
      return entry_levels::kIB65;
    case TClientLevel::IB7:
      return entry_levels::kIB7;
    case TClientLevel::IB71:
      return entry_levels::kIB71;
    case TClientLevel::YAFFIL:
      return entry_levels::kYAFFIL;
  }
  return 0;
}

constexpr size_t EntryCountOf(TClientLevel level) {
  size_t count = 0;
  for (const TEntryPoint& entry : kAllEntryPoints) count += (entry.Levels & LevelBit(level)) != 0;
  return count;
}
static_assert(EntryCountOf(TClientLevel::IB65) == 141);
static_assert(EntryCountOf(TClientLevel::YAFFIL) == 139);
static_assert(EntryCountOf(TClientLevel::IB7) == 154);
static_assert(EntryCountOf(TClientLevel::IB71) == 157);

// This level's table: the names in binding order.
inline constexpr size_t kEntryCount = EntryCountOf(kClientLevel);
inline constexpr std::array<const char*, kEntryCount> kEntryNames = [] {
  std::array<const char*, kEntryCount> names{};
  size_t at = 0;
  for (const TEntryPoint& entry : kAllEntryPoints)
    if (entry.Levels & LevelBit(kClientLevel)) names[at++] = entry.Name;
  return names;
}();

// The position of an entry in this level's table, or kEntryCount when the
// level lacks it. A linear scan: meant for constant expressions (the typed
// accessors) and for tests, not for a call made per client call.
constexpr size_t EntryIndex(std::string_view name) {
  for (size_t i = 0; i < kEntryCount; ++i)
    if (name == kEntryNames[i]) return i;
  return kEntryCount;
}

// The entries the wrapper calls, typed after the client API's conventions:
// the status vector first, handles by address, lengths as 16-bit counts.
using isc_attach_database_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, int16_t name_length,
                                                        const char* name, isc_handle* db,
                                                        int16_t dpb_length, const char* dpb);
using isc_detach_database_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* db);
using isc_start_multiple_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* tr,
                                                       int16_t count, void* teb_vector);
// Commit, rollback and their retaining forms share one shape.
using isc_transaction_end_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* tr);
using isc_commit_transaction_t = isc_transaction_end_t;
using isc_rollback_transaction_t = isc_transaction_end_t;
using isc_commit_retaining_t = isc_transaction_end_t;
using isc_rollback_retaining_t = isc_transaction_end_t;
using isc_dsql_execute_immediate_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* db,
                                                               isc_handle* tr, uint16_t length,
                                                               const char* sql, uint16_t dialect,
                                                               XSQLDA* sqlda);
using isc_dsql_allocate_statement_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* db,
                                                                isc_handle* stmt);
using isc_dsql_prepare_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* tr,
                                                     isc_handle* stmt, uint16_t length,
                                                     const char* sql, uint16_t dialect,
                                                     XSQLDA* sqlda);
// Statement and blob information requests share one shape.
using isc_info_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* handle,
                                             int16_t items_length, const char* items,
                                             int16_t buffer_length, char* buffer);
using isc_dsql_sql_info_t = isc_info_t;
using isc_blob_info_t = isc_info_t;
using isc_dsql_execute_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* tr,
                                                     isc_handle* stmt, uint16_t dialect,
                                                     XSQLDA* sqlda);
using isc_dsql_execute2_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* tr,
                                                      isc_handle* stmt, uint16_t dialect,
                                                      XSQLDA* in_sqlda, XSQLDA* out_sqlda);
using isc_dsql_free_statement_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* stmt,
                                                            uint16_t option);
using isc_dsql_fetch_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* stmt,
                                                   uint16_t dialect, XSQLDA* sqlda);
using isc_dsql_describe_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* stmt,
                                                      uint16_t dialect, XSQLDA* sqlda);
using isc_dsql_describe_bind_t = isc_dsql_describe_t;
using isc_dsql_set_cursor_name_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* stmt,
                                                             const char* name, uint16_t type);
using isc_sqlcode_t = int32_t(QUZ_ISC_CALL*)(const ISC_STATUS* status);
// Writes one message and advances the vector pointer past it. The buffer's
// size is not passed: the caller must offer more than any message needs.
using isc_interprete_t = int32_t(QUZ_ISC_CALL*)(char* buffer, const ISC_STATUS** vector);
using isc_sql_interprete_t = void(QUZ_ISC_CALL*)(int16_t sqlcode, char* buffer,
                                                 int16_t buffer_length);
// Opening and creating a blob share one shape.
using isc_blob_open_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* db,
                                                  isc_handle* tr, isc_handle* blob,
                                                  ISC_QUAD* blob_id, int16_t bpb_length,
                                                  const char* bpb);
using isc_open_blob2_t = isc_blob_open_t;
using isc_create_blob2_t = isc_blob_open_t;
using isc_get_segment_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* blob,
                                                    uint16_t* actual_length, uint16_t buffer_length,
                                                    char* buffer);
using isc_put_segment_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* blob,
                                                    uint16_t length, const char* buffer);
using isc_close_blob_t = ISC_STATUS(QUZ_ISC_CALL*)(ISC_STATUS* status, isc_handle* blob);
using isc_cancel_blob_t = isc_close_blob_t;

class TQuzBaseLibrary {
 public:
  TQuzBaseLibrary() = default;
  virtual ~TQuzBaseLibrary();
  TQuzBaseLibrary(const TQuzBaseLibrary&) = delete;
  TQuzBaseLibrary& operator=(const TQuzBaseLibrary&) = delete;

  // Binds the client library; true on success. Raises "Can't load library:
  // %s." when the module does not load, and "Incorrect Database Server
  // version, check compiler options." (leaving nothing loaded) when it lacks
  // an entry of this level. Once loaded, further calls keep the module loaded
  // first, whatever name they pass.
  bool Load(const std::string& library_name);
  // Frees the client library and clears every slot; the loader's success flag,
  // or true when nothing was loaded.
  bool Unload();
  bool Loaded() const;

  void Lock() { lib_lock_.Enter(); }
  void Unlock() { lib_lock_.Leave(); }
  // For std::lock_guard.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

  ModuleHandle LibHandle() const { return lib_handle_; }

  // The address bound in slot `index` (null while unloaded).
  void* EntryAddress(size_t index) const { return entries_[index]; }
  // Puts `address` into the slot of the named entry and returns what it held.
  // Lets tests stand a chosen function in for one client call so that error
  // paths can be reached; raises for a name this level does not bind.
  void* ReplaceEntry(std::string_view name, void* address);

  // The typed entries, one accessor each. The slot is a constant of the
  // build: EntryIndex runs in the compiler (a call left to run time would
  // scan the names at every client call), so an accessor is one load.
#define QUZ_TYPED_ENTRY(name)                           \
  name##_t name() const {                               \
    constexpr size_t kSlot = EntryIndex(#name);         \
    static_assert(kSlot < kEntryCount);                 \
    return reinterpret_cast<name##_t>(entries_[kSlot]); \
  }
  QUZ_TYPED_ENTRY(isc_attach_database)
  QUZ_TYPED_ENTRY(isc_detach_database)
  QUZ_TYPED_ENTRY(isc_start_multiple)
  QUZ_TYPED_ENTRY(isc_commit_transaction)
  QUZ_TYPED_ENTRY(isc_rollback_transaction)
  QUZ_TYPED_ENTRY(isc_commit_retaining)
  QUZ_TYPED_ENTRY(isc_rollback_retaining)
  QUZ_TYPED_ENTRY(isc_dsql_execute_immediate)
  QUZ_TYPED_ENTRY(isc_dsql_allocate_statement)
  QUZ_TYPED_ENTRY(isc_dsql_prepare)
  QUZ_TYPED_ENTRY(isc_dsql_sql_info)
  QUZ_TYPED_ENTRY(isc_dsql_execute)
  QUZ_TYPED_ENTRY(isc_dsql_execute2)
  QUZ_TYPED_ENTRY(isc_dsql_free_statement)
  QUZ_TYPED_ENTRY(isc_dsql_fetch)
  QUZ_TYPED_ENTRY(isc_dsql_describe)
  QUZ_TYPED_ENTRY(isc_dsql_describe_bind)
  QUZ_TYPED_ENTRY(isc_dsql_set_cursor_name)
  QUZ_TYPED_ENTRY(isc_sqlcode)
  QUZ_TYPED_ENTRY(isc_interprete)
  QUZ_TYPED_ENTRY(isc_sql_interprete)
  QUZ_TYPED_ENTRY(isc_open_blob2)
  QUZ_TYPED_ENTRY(isc_create_blob2)
  QUZ_TYPED_ENTRY(isc_get_segment)
  QUZ_TYPED_ENTRY(isc_put_segment)
  QUZ_TYPED_ENTRY(isc_close_blob)
  QUZ_TYPED_ENTRY(isc_cancel_blob)
  QUZ_TYPED_ENTRY(isc_blob_info)
#undef QUZ_TYPED_ENTRY

 private:
  void ClearEntries();

  ModuleHandle lib_handle_ = kNoModule;
  TCriticalSection lib_lock_;
  std::array<void*, kEntryCount> entries_{};
};

}  // namespace quz
