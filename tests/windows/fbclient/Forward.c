/* A Windows client library for the Wine checks: a Wine builtin DLL, named as
 * the InterBase client (gds32.dll), whose entry points forward to Debian's
 * libfbclient.so.2 of the same width, so that a driver DLL under Wine talks
 * to the real Firebird engine. Built with winegcc (tools/wine-check.sh) as an
 * ELF module that Wine loads in place of a Windows DLL.
 *
 * The entries the driver calls are forwarded here with their signatures: the
 * Windows side calls them with the Windows convention (stdcall on 32-bit x86,
 * the Microsoft x64 convention on 64-bit), the Linux client is called with
 * its own, and the compiler converts. The other entries a driver build binds
 * are Wine stubs (Forwarded.spec and MakeSpec.sh): present, so that the
 * driver's loader accepts the library as it accepts the real client, but they
 * raise an exception if called. Entries the Linux client lacks are left out,
 * so a build that needs them refuses this library as it refuses the client on
 * Linux.
 *
 * Records cross unchanged: handles are 32-bit and status words pointer-sized
 * on both sides, and the descriptor areas and blob ids have the same layout
 * on Linux and Windows of one width. Database names reach the Linux client as
 * they are, so a check names its database by its Unix path. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

typedef intptr_t ISC_STATUS;
typedef unsigned int isc_handle;

/* Each forwarded entry: result type, name, parameters, arguments. */
#define QUZ_FORWARDED_ENTRIES(X)                                                                   \
  X(ISC_STATUS, isc_attach_database,                                                               \
    (ISC_STATUS * s, short n, const char* name, isc_handle* db, short l, const char* dpb),         \
    (s, n, name, db, l, dpb))                                                                      \
  X(ISC_STATUS, isc_detach_database, (ISC_STATUS * s, isc_handle * db), (s, db))                   \
  X(ISC_STATUS, isc_start_multiple, (ISC_STATUS * s, isc_handle * tr, short n, void* teb),         \
    (s, tr, n, teb))                                                                               \
  X(ISC_STATUS, isc_commit_transaction, (ISC_STATUS * s, isc_handle * tr), (s, tr))                \
  X(ISC_STATUS, isc_rollback_transaction, (ISC_STATUS * s, isc_handle * tr), (s, tr))              \
  X(ISC_STATUS, isc_commit_retaining, (ISC_STATUS * s, isc_handle * tr), (s, tr))                  \
  X(ISC_STATUS, isc_rollback_retaining, (ISC_STATUS * s, isc_handle * tr), (s, tr))                \
  X(ISC_STATUS, isc_dsql_execute_immediate,                                                        \
    (ISC_STATUS * s, isc_handle * db, isc_handle * tr, unsigned short l, const char* sql,          \
     unsigned short dialect, void* da),                                                            \
    (s, db, tr, l, sql, dialect, da))                                                              \
  X(ISC_STATUS, isc_dsql_allocate_statement, (ISC_STATUS * s, isc_handle * db, isc_handle * st),   \
    (s, db, st))                                                                                   \
  X(ISC_STATUS, isc_dsql_prepare,                                                                  \
    (ISC_STATUS * s, isc_handle * tr, isc_handle * st, unsigned short l, const char* sql,          \
     unsigned short dialect, void* da),                                                            \
    (s, tr, st, l, sql, dialect, da))                                                              \
  X(ISC_STATUS, isc_dsql_sql_info,                                                                 \
    (ISC_STATUS * s, isc_handle * st, short il, const char* items, short bl, char* buffer),        \
    (s, st, il, items, bl, buffer))                                                                \
  X(ISC_STATUS, isc_dsql_execute,                                                                  \
    (ISC_STATUS * s, isc_handle * tr, isc_handle * st, unsigned short dialect, void* da),          \
    (s, tr, st, dialect, da))                                                                      \
  X(ISC_STATUS, isc_dsql_execute2,                                                                 \
    (ISC_STATUS * s, isc_handle * tr, isc_handle * st, unsigned short dialect, void* in,           \
     void* out),                                                                                   \
    (s, tr, st, dialect, in, out))                                                                 \
  X(ISC_STATUS, isc_dsql_free_statement, (ISC_STATUS * s, isc_handle * st, unsigned short o),      \
    (s, st, o))                                                                                    \
  X(ISC_STATUS, isc_dsql_fetch,                                                                    \
    (ISC_STATUS * s, isc_handle * st, unsigned short dialect, void* da), (s, st, dialect, da))     \
  X(ISC_STATUS, isc_dsql_describe,                                                                 \
    (ISC_STATUS * s, isc_handle * st, unsigned short dialect, void* da), (s, st, dialect, da))     \
  X(ISC_STATUS, isc_dsql_describe_bind,                                                            \
    (ISC_STATUS * s, isc_handle * st, unsigned short dialect, void* da), (s, st, dialect, da))     \
  X(ISC_STATUS, isc_dsql_set_cursor_name,                                                          \
    (ISC_STATUS * s, isc_handle * st, const char* name, unsigned short type), (s, st, name, type)) \
  X(int, isc_sqlcode, (const ISC_STATUS* s), (s))                                                  \
  X(int, isc_interprete, (char* buffer, const ISC_STATUS** vector), (buffer, vector))              \
  X(void, isc_sql_interprete, (short code, char* buffer, short length), (code, buffer, length))    \
  X(ISC_STATUS, isc_open_blob2,                                                                    \
    (ISC_STATUS * s, isc_handle * db, isc_handle * tr, isc_handle * blob, void* id, short l,       \
     const char* bpb),                                                                             \
    (s, db, tr, blob, id, l, bpb))                                                                 \
  X(ISC_STATUS, isc_create_blob2,                                                                  \
    (ISC_STATUS * s, isc_handle * db, isc_handle * tr, isc_handle * blob, void* id, short l,       \
     const char* bpb),                                                                             \
    (s, db, tr, blob, id, l, bpb))                                                                 \
  X(ISC_STATUS, isc_get_segment,                                                                   \
    (ISC_STATUS * s, isc_handle * blob, unsigned short* got, unsigned short l, char* buffer),      \
    (s, blob, got, l, buffer))                                                                     \
  X(ISC_STATUS, isc_put_segment,                                                                   \
    (ISC_STATUS * s, isc_handle * blob, unsigned short l, const char* buffer),                     \
    (s, blob, l, buffer))                                                                          \
  X(ISC_STATUS, isc_close_blob, (ISC_STATUS * s, isc_handle * blob), (s, blob))                    \
  X(ISC_STATUS, isc_cancel_blob, (ISC_STATUS * s, isc_handle * blob), (s, blob))                   \
  X(ISC_STATUS, isc_blob_info,                                                                     \
    (ISC_STATUS * s, isc_handle * blob, short il, const char* items, short bl, char* buffer),      \
    (s, blob, il, items, bl, buffer))

/* The Linux client's entries, bound when the DLL is attached. */
#define QUZ_POINTER(result, name, params, args) static result(*client_##name) params;
QUZ_FORWARDED_ENTRIES(QUZ_POINTER)

/* The exported side: Windows convention in, Linux convention out. A void
 * entry returns the void expression, which C allows only as a statement, so
 * each entry is written as "return" of a cast call. */
#define QUZ_EXPORT(result, name, params, args) \
  result WINAPI quz_##name params { return client_##name args; }
QUZ_FORWARDED_ENTRIES(QUZ_EXPORT)

static void* client;

/* Binds every forwarded entry; FALSE (the DLL does not load, and the driver
 * reports that it cannot load its client) when the Linux client or one of
 * its entries is missing. */
static BOOL BindClient(void) {
  client = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL);
  if (client == NULL) {
    fprintf(stderr, "gds32.dll (Wine check client): %s\n", dlerror());
    return FALSE;
  }
#define QUZ_BIND(result, name, params, args)                                         \
  if ((*(void**)& client_##name = dlsym(client, #name)) == NULL) {                   \
    fprintf(stderr, "gds32.dll (Wine check client): libfbclient lacks %s\n", #name); \
    return FALSE;                                                                    \
  }
  QUZ_FORWARDED_ENTRIES(QUZ_BIND)
  return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) return BindClient();
  /* The Linux client stays loaded until the process ends: its own threads
   * may still run when the DLL is detached. */
  return TRUE;
}
