/* A Windows dbExpress host in plain C for the Wine checks: loads a driver DLL,
 * connects through it to a database with the client library named on the
 * command line, and works the driver through its slots, called by index as a
 * host compiled against nothing of ours would: a parameterized insert, a
 * select read column by column (integer, text, double, text blob), a failing
 * statement and its message, a rolled-back transaction and a metadata list.
 * The disconnect commits the one inserted row (1, 'tea', 3.5, NOTE_TEXT), for
 * the caller to find with another client.
 * On 32-bit x86 it also checks that the export and the slots clean the stack
 * as standard-call functions do.
 *
 *   quz_win_dbx_check DRIVER.dll CLIENT.dll DATABASE
 *       the checks above; DATABASE holds the table WIN_CHECK (ID INTEGER NOT
 *       NULL, NAME VARCHAR(20), PRICE DOUBLE PRECISION, NOTE BLOB SUB_TYPE
 *       TEXT), empty
 *   quz_win_dbx_check --refused DRIVER.dll CLIENT.dll DATABASE TEXT
 *       connect must fail with a message that contains TEXT
 *
 * Exit status 0 when every check passes. */
#define WIN32_LEAN_AND_MEAN
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#if defined(__i386__)
/* On 32-bit x86 a standard-call function removes its own arguments, so the convention has to be
   part of the pointer types below. A cast to a type without it would leave the stack pointer wrong
   after the call. */
#define DBX_CALL __attribute__((stdcall))
#else
#define DBX_CALL
#endif

typedef uint16_t SQLResult;
typedef void* Interface; /* points at the word holding the slot table */

/* kEof is how the cursor's next slot reports the end of the rows. SelectBack compares against it
   exactly, so that an error from next does not pass for the end. */
enum { kNone = 0, kEof = 10, kDriverError = 256 };
enum { fldZSTRING = 1, fldBLOB = 3, fldINT32 = 6, fldFLOAT = 7, fldstMEMO = 22 };
enum { paramIN = 1, eSQLTable = 1 };

/* Slot numbers, counted from the table's start. */
enum { kRelease = 2 };
/* Slots 0 to 2 belong to IUnknown, with Release last, so an interface's own slots start at 3. The
   gaps in the lists below are slots that this program does not call, and the numbers after a gap
   must still count them. */
enum { kDriverGetSQLConnection = 3 };
enum {
  kConnConnect = 3,
  kConnDisconnect = 4,
  kConnGetSQLCommand = 5,
  kConnGetSQLMetaData = 6,
  kConnBeginTransaction = 9,
  kConnRollback = 11,
  kConnGetErrorMessage = 12,
  kConnGetErrorMessageLen = 13
};
enum {
  kCommSetParameter = 5,
  kCommPrepare = 7,
  kCommExecute = 8,
  kCommGetRowsAffected = 11,
  kCommGetErrorMessage = 13,
  kCommGetErrorMessageLen = 14
};
enum {
  kCurGetColumnCount = 7,
  kCurGetColumnName = 9,
  kCurGetColumnType = 10,
  kCurNext = 19,
  kCurGetString = 20,
  kCurGetLong = 22,
  kCurGetDouble = 23,
  kCurGetBlobSize = 29,
  kCurGetBlob = 30
};
enum { kMetaGetTables = 6 };

/* Four 32-bit words, handed over by address. The layout has to match the driver's, since nothing
   but this declaration describes it here. */
typedef struct {
  uint32_t TransactionID, GlobalID;
  int32_t IsolationLevel;
  uint32_t CustomIsolation;
} TTransactionDesc;

typedef SQLResult(DBX_CALL* ExportFn)(const char*, const char*, Interface*);
typedef uint32_t(DBX_CALL* RefFn)(Interface);
typedef SQLResult(DBX_CALL* OutFn)(Interface, Interface*);
typedef SQLResult(DBX_CALL* NoArgFn)(Interface);
typedef SQLResult(DBX_CALL* ConnectFn)(Interface, const char*, const char*, const char*);
typedef SQLResult(DBX_CALL* DescFn)(Interface, TTransactionDesc*);
typedef SQLResult(DBX_CALL* TextOutFn)(Interface, char*);
typedef SQLResult(DBX_CALL* LengthFn)(Interface, int16_t*);
/* After the object come the parameter's number, child position, direction, type, subtype,
   precision, scale, byte length, data and null flag. The widths matter as much as the order,
   because the driver picks the arguments up by position. */
typedef SQLResult(DBX_CALL* SetParameterFn)(Interface, uint16_t, uint16_t, int32_t, uint16_t,
                                            uint16_t, int32_t, int32_t, uint32_t, void*, int32_t);
typedef SQLResult(DBX_CALL* PrepareFn)(Interface, const char*, uint16_t);
typedef SQLResult(DBX_CALL* RowsFn)(Interface, uint32_t*);
typedef SQLResult(DBX_CALL* CountFn)(Interface, uint16_t*);
typedef SQLResult(DBX_CALL* NameFn)(Interface, uint16_t, char*);
typedef SQLResult(DBX_CALL* TypeFn)(Interface, uint16_t, uint16_t*, uint16_t*);
/* Shared by the string, integer and double getters. What the void pointer must point at depends on
   the slot called, and the last argument receives a nonzero value for NULL. */
typedef SQLResult(DBX_CALL* ValueFn)(Interface, uint16_t, void*, int32_t*);
typedef SQLResult(DBX_CALL* BlobSizeFn)(Interface, uint16_t, uint32_t*, int32_t*);
typedef SQLResult(DBX_CALL* BlobFn)(Interface, uint16_t, void*, int32_t*, uint32_t);
typedef SQLResult(DBX_CALL* TablesFn)(Interface, const char*, uint32_t, Interface*);

/* Raised by CHECK and read at the end of main for the exit status. The early returns in main give
   1 without consulting it. */
static int failures = 0;

/* The condition often contains the driver call itself, so it must be evaluated exactly once and
   can never be compiled out as an assert could. A failure is counted and the run goes on, so code
   that depends on a checked pointer tests it again afterwards. */
#define CHECK(cond, what)                                        \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "FAILED: %s (line %d)\n", what, __LINE__); \
      ++failures;                                                \
    }                                                            \
  } while (0)

/* The object's first word is the address of its table, and the table is an array of pointers. Slot
   12, for example, lies 48 bytes into the table on 32-bit and 96 bytes on 64-bit. The object must
   not be NULL, and the caller must cast the result to the type that fits the slot. */
static void* Slot(Interface iface, int index) { return (*(void***)iface)[index]; }

/* The stack pointer, to see whether a call left it where it was. */
#if defined(__i386__)
static uintptr_t StackPointer(void) __attribute__((noinline));
/* Kept out of line so that there is a real call with a return address to skip. The two readings of
   a check go through this same function, so a constant offset in it cancels out when they are
   compared. */
static uintptr_t StackPointer(void) {
  uintptr_t sp;
  /* At entry the stack pointer addresses the four-byte return address, so adding 4 gives the value
     the caller had before its call. */
  __asm__ volatile("leal 4(%%esp), %0" : "=r"(sp)::"memory");
  return sp;
}
#endif

/* Calls the export and tells whether the stack came back balanced: a
 * standard-call function removes its own arguments. Kept apart, with a frame
 * pointer, so that an unbalanced callee cannot upset the caller. */
static int __attribute__((noinline, optimize("no-omit-frame-pointer")))
ExportBalancesStack(ExportFn get_driver, const char* vendor, Interface* driver, SQLResult* result) {
#if defined(__i386__)
  /* The export takes three four-byte arguments. If it leaves them in place, the second reading is
     12 bytes below the first. The variables are volatile so that both readings are really stored
     and the comparison is not reduced to a constant. */
  volatile uintptr_t before = StackPointer();
  *result = get_driver(vendor, "", driver);
  volatile uintptr_t after = StackPointer();
  return before == after;
#else
  *result = get_driver(vendor, "", driver);
  /* Without the 32-bit convention there is nothing to compare, so the balance counts as good and
     the call's own result is what remains to check. */
  return 1;
#endif
}

/* The same for a slot that hands out an object. */
static int __attribute__((noinline, optimize("no-omit-frame-pointer")))
SlotBalancesStack(OutFn slot, Interface self, Interface* out, SQLResult* result) {
#if defined(__i386__)
  /* Here the arguments are the object and the out pointer, so a callee that does not remove them
     shows up as a difference of 8 bytes. */
  volatile uintptr_t before = StackPointer();
  *result = slot(self, out);
  volatile uintptr_t after = StackPointer();
  return before == after;
#else
  *result = slot(self, out);
  return 1;
#endif
}

#if defined(__i386__)
/* The check must see an unbalanced call: a C-convention function, which
 * leaves its arguments to the caller, called as standard-call. */
static SQLResult __attribute__((cdecl, noinline))
CdeclExport(const char* a, const char* b, Interface* c) {
  (void)a;
  (void)b;
  *c = NULL;
  /* Returning without removing the 12 bytes of arguments is the imbalance that main expects
     ExportBalancesStack to notice. */
  return 0;
}
#endif

/* Reads the message of the object's last error, asking for the length first. The buffer is zeroed
   beforehand, so it holds an empty string when the length slot fails, reports nothing or reports
   too much. A message that does not fit is dropped, not cut: with 1024 bytes the longest accepted
   length is 1023, which leaves room for the terminating zero. */
static void ErrorText(Interface object, int text_slot, int length_slot, char* buffer, size_t size) {
  int16_t length = 0;
  memset(buffer, 0, size);
  if (((LengthFn)Slot(object, length_slot))(object, &length) != kNone || length <= 0 ||
      (size_t)length >= size)
    return;
  ((TextOutFn)Slot(object, text_slot))(object, buffer);
}

/* Accepts NULL, so callers can release a cursor that a statement did not hand out. The remaining
   count is ignored here; main calls the slot directly where the count matters. */
static void Release(Interface object) {
  if (object != NULL) ((RefFn)Slot(object, kRelease))(object);
}

/* Finds a column by its exact name, case included. Column numbers start at 1, which leaves 0 free
   to mean that the name was not found or the count could not be read. */
static uint16_t ColumnNamed(Interface cursor, const char* name) {
  uint16_t count = 0;
  if (((CountFn)Slot(cursor, kCurGetColumnCount))(cursor, &count) != kNone) return 0;
  for (uint16_t column = 1; column <= count; ++column) {
    char text[256] = {0};
    if (((NameFn)Slot(cursor, kCurGetColumnName))(cursor, column, text) == kNone &&
        strcmp(text, name) == 0)
      return column;
  }
  return 0;
}

/* Runs its own command from prepare to release, so it can be called before and after a
   transaction. It reports nothing through CHECK: a step that fails gives 0 rows, the same as an
   empty table. */
static uint32_t CountRows(Interface connection) {
  Interface command = NULL, cursor = NULL;
  uint32_t rows = 0;
  ((OutFn)Slot(connection, kConnGetSQLCommand))(connection, &command);
  if (command == NULL) return 0;
  /* The order of the conditions matters: execute runs after a successful prepare, and the loop is
     entered with a cursor in hand. A result other than kNone, whether end or error, stops the
     counting. */
  if (((PrepareFn)Slot(command, kCommPrepare))(command, "SELECT ID FROM WIN_CHECK", 0) == kNone &&
      ((OutFn)Slot(command, kCommExecute))(command, &cursor) == kNone && cursor != NULL) {
    while (((NoArgFn)Slot(cursor, kCurNext))(cursor) == kNone) ++rows;
  }
  /* The cursor came from the command, so it goes first. */
  Release(cursor);
  Release(command);
  return rows;
}

#define NOTE_TEXT "a text blob through the Windows client"

/* Inserts through four numbered parameters and checks that one row was affected. RolledBack uses
   it too, so it neither starts nor ends a transaction itself. */
static void InsertRow(Interface connection, int32_t id, const char* name, double price,
                      const char* note) {
  Interface command = NULL, cursor = NULL;
  CHECK(((OutFn)Slot(connection, kConnGetSQLCommand))(connection, &command) == kNone &&
            command != NULL,
        "getSQLCommand");
  if (command == NULL) return;
  SetParameterFn set = (SetParameterFn)Slot(command, kCommSetParameter);
  CHECK(
      ((PrepareFn)Slot(command, kCommPrepare))(
          command, "INSERT INTO WIN_CHECK (ID, NAME, PRICE, NOTE) VALUES (?, ?, ?, ?)", 4) == kNone,
      "prepare of the insert");
  /* The driver gets addresses of this function's own parameters. They stay valid until it returns,
     which covers the execute below whether the driver copies the data at once or reads it later. */
  CHECK(set(command, 1, 0, paramIN, fldINT32, 0, 0, 0, 4, &id, 0) == kNone, "integer parameter");
  /* The length of a text includes its terminating zero, so "tea" is passed as 4 bytes. */
  CHECK(set(command, 2, 0, paramIN, fldZSTRING, 0, 0, 0, (uint32_t)strlen(name) + 1, (void*)name,
            0) == kNone,
        "text parameter");
  CHECK(set(command, 3, 0, paramIN, fldFLOAT, 0, 0, 0, 8, &price, 0) == kNone, "double parameter");
  /* A blob's length counts its bytes without a terminating zero. NOTE_TEXT goes in as 38 bytes,
     and SelectBack expects to read 38 as the size; counting the zero would make that check fail. */
  CHECK(set(command, 4, 0, paramIN, fldBLOB, fldstMEMO, 0, 0, (uint32_t)strlen(note), (void*)note,
            0) == kNone,
        "blob parameter");
  SQLResult executed = ((OutFn)Slot(command, kCommExecute))(command, &cursor);
  char message[1024];
  /* Fetched straight after the execute, before the call for the affected rows can change what the
     command reports as its error. */
  ErrorText(command, kCommGetErrorMessage, kCommGetErrorMessageLen, message, sizeof message);
  if (executed != kNone) fprintf(stderr, "insert: %s\n", message);
  CHECK(executed == kNone, "execute of the insert");
  uint32_t rows = 0;
  CHECK(((RowsFn)Slot(command, kCommGetRowsAffected))(command, &rows) == kNone && rows == 1,
        "one row affected");
  Release(cursor);
  Release(command);
}

/* Expects the table to hold exactly the row (1, 'tea', 3.5, note), so it has to run after the
   first InsertRow on an initially empty table. */
static void SelectBack(Interface connection, const char* note) {
  Interface command = NULL, cursor = NULL;
  ((OutFn)Slot(connection, kConnGetSQLCommand))(connection, &command);
  if (command == NULL) return;
  CHECK(((PrepareFn)Slot(command, kCommPrepare))(
            command, "SELECT ID, NAME, PRICE, NOTE FROM WIN_CHECK ORDER BY ID", 0) == kNone,
        "prepare of the select");
  CHECK(((OutFn)Slot(command, kCommExecute))(command, &cursor) == kNone && cursor != NULL,
        "execute of the select hands out a cursor");
  /* The checks below call through the cursor, so a missing one ends the function here, after the
     command is released. */
  if (cursor == NULL) {
    Release(command);
    return;
  }
  uint16_t columns = 0, type = 0, sub_type = 0;
  CHECK(((CountFn)Slot(cursor, kCurGetColumnCount))(cursor, &columns) == kNone && columns == 4,
        "four columns");
  char name[64] = {0};
  CHECK(((NameFn)Slot(cursor, kCurGetColumnName))(cursor, 2, name) == kNone &&
            strcmp(name, "NAME") == 0,
        "second column is NAME");
  CHECK(((TypeFn)Slot(cursor, kCurGetColumnType))(cursor, 1, &type, &sub_type) == kNone &&
            type == fldINT32,
        "ID is a 32-bit integer");
  CHECK(((TypeFn)Slot(cursor, kCurGetColumnType))(cursor, 4, &type, &sub_type) == kNone &&
            type == fldBLOB && sub_type == fldstMEMO,
        "NOTE is a text blob");

  /* The cursor starts before the first row, so next must succeed once before a value is read. */
  CHECK(((NoArgFn)Slot(cursor, kCurNext))(cursor) == kNone, "first row");
  /* The blank flag starts at 1, so the check of ID passes only if the getter clears it. */
  int32_t id = 0, blank = 1;
  char text[64] = {0};
  double price = 0;
  CHECK(((ValueFn)Slot(cursor, kCurGetLong))(cursor, 1, &id, &blank) == kNone && id == 1 &&
            blank == 0,
        "ID reads 1");
  CHECK(((ValueFn)Slot(cursor, kCurGetString))(cursor, 2, text, &blank) == kNone &&
            strcmp(text, "tea") == 0,
        "NAME reads tea");
  /* 3.5 has an exact binary form, so comparing with == is sound as long as the value makes the
     round trip unchanged. */
  CHECK(((ValueFn)Slot(cursor, kCurGetDouble))(cursor, 3, &price, &blank) == kNone && price == 3.5,
        "PRICE reads 3.5");
  uint32_t size = 0;
  char blob[256] = {0};
  CHECK(((BlobSizeFn)Slot(cursor, kCurGetBlobSize))(cursor, 4, &size, &blank) == kNone &&
            size == strlen(note),
        "NOTE has its length");
  /* The size is tested first, so that getBlob is not called with more bytes than the buffer holds.
     The 38 bytes of the note fit easily in 256. */
  CHECK(size < sizeof blob &&
            ((BlobFn)Slot(cursor, kCurGetBlob))(cursor, 4, blob, &blank, size) == kNone &&
            memcmp(blob, note, strlen(note)) == 0,
        "NOTE reads back");
  CHECK(((NoArgFn)Slot(cursor, kCurNext))(cursor) == kEof, "one row only");
  Release(cursor);
  Release(command);
}

static void FailingStatement(Interface connection) {
  Interface command = NULL;
  /* Starts at a value other than kNone, so a slot that never writes its result fails the check. */
  SQLResult result = 1;
  CHECK(SlotBalancesStack((OutFn)Slot(connection, kConnGetSQLCommand), connection, &command,
                          &result) &&
            result == kNone,
        "getSQLCommand cleans its arguments off the stack (standard call)");
  if (command == NULL) return;
  /* The misspelled keyword has to be reported at prepare already; the command is never executed. */
  CHECK(((PrepareFn)Slot(command, kCommPrepare))(command, "SELEC 1 FROM RDB$DATABASE", 0) ==
            kDriverError,
        "a bad statement fails with the driver error");
  char message[1024];
  ErrorText(command, kCommGetErrorMessage, kCommGetErrorMessageLen, message, sizeof message);
  /* "Token unknown" is the engine's wording for a syntax error, so finding it shows that the
     server's text came through the driver and not just a general failure. */
  CHECK(strstr(message, "Token unknown") != NULL, "its message is the server's");
  Release(command);
}

static void RolledBack(Interface connection) {
  /* The same descriptor, with transaction number 7, goes to both the begin and the rollback. */
  TTransactionDesc desc = {7, 0, 0, 0};
  /* Counted before the transaction begins. With the row from main in the table this is 1, and it
     must be 1 again after the rollback. */
  const uint32_t before = CountRows(connection);
  CHECK(((DescFn)Slot(connection, kConnBeginTransaction))(connection, &desc) == kNone,
        "beginTransaction");
  /* InsertRow itself checks that one row was affected, which shows that there was something for
     the rollback to undo. */
  InsertRow(connection, 2, "cup", 12.0, "rolled back");
  CHECK(((DescFn)Slot(connection, kConnRollback))(connection, &desc) == kNone, "rollback");
  CHECK(CountRows(connection) == before, "the rolled-back row is gone");
}

static void TableList(Interface connection) {
  Interface metadata = NULL, cursor = NULL;
  CHECK(((OutFn)Slot(connection, kConnGetSQLMetaData))(connection, &metadata) == kNone &&
            metadata != NULL,
        "getSQLMetaData");
  if (metadata == NULL) return;
  /* The first argument after the object restricts the list to the table's name, and the second
     asks for ordinary tables. */
  CHECK(((TablesFn)Slot(metadata, kMetaGetTables))(metadata, "WIN_CHECK", eSQLTable, &cursor) ==
                kNone &&
            cursor != NULL,
        "getTables");
  if (cursor != NULL) {
    /* The position is looked up by name, so the check does not depend on the order of the list's
       columns. */
    const uint16_t column = ColumnNamed(cursor, "TABLE_NAME");
    CHECK(column != 0, "the table list has TABLE_NAME");
    CHECK(((NoArgFn)Slot(cursor, kCurNext))(cursor) == kNone, "the table is listed");
    char text[64] = {0};
    int32_t blank = 1;
    /* Column 0 means not found, so the test for it must come before the getter is called with that
       number. */
    CHECK(column != 0 &&
              ((ValueFn)Slot(cursor, kCurGetString))(cursor, column, text, &blank) == kNone &&
              strcmp(text, "WIN_CHECK") == 0,
          "by its name");
    Release(cursor);
  }
  Release(metadata);
}

int main(int argc, char** argv) {
  /* The refused form needs six entries in argv: the program, the flag, three paths or names, and
     the expected text. The flag shifts the other arguments by one place. */
  const int refused = argc == 6 && strcmp(argv[1], "--refused") == 0;
  if (argc != 4 && !refused) {
    fprintf(stderr, "usage: %s [--refused] DRIVER.dll CLIENT.dll DATABASE [TEXT]\n", argv[0]);
    /* 2 marks a wrong command line, apart from the 1 of a failed check. */
    return 2;
  }
  const char* driver_path = argv[refused ? 2 : 1];
  const char* client = argv[refused ? 3 : 2];
  const char* database = argv[refused ? 4 : 3];

#if defined(__i386__)
  {
    Interface none = NULL;
    SQLResult result = 1;
    /* Tests the stack check itself before it is used on the driver. The condition is negated: a
       detector that calls this mismatched callee balanced would also prove nothing about the DLL. */
    CHECK(!ExportBalancesStack((ExportFn)CdeclExport, "", &none, &result),
          "the stack check sees a C-convention callee");
  }
#endif

  HMODULE module = LoadLibraryA(driver_path);
  CHECK(module != NULL, "the driver DLL loads");
  if (module == NULL) return 1;
  ExportFn get_driver = (ExportFn)(void*)GetProcAddress(module, "getSQLDriverINTERBASE");
  CHECK(get_driver != NULL, "the export is there");
  if (get_driver == NULL) return 1;

  Interface driver = NULL, connection = NULL;
  SQLResult result = 1;
  /* The client library's path travels as the export's second-to-last string, so a driver can
     report trouble with that library as late as connect, which is where the refused form looks for
     it. */
  CHECK(ExportBalancesStack(get_driver, client, &driver, &result),
        "the export cleans its arguments off the stack (standard call)");
  CHECK(result == kNone && driver != NULL, "the export hands out a driver");
  if (driver == NULL) return 1;
  CHECK(
      SlotBalancesStack((OutFn)Slot(driver, kDriverGetSQLConnection), driver, &connection, &result),
      "getSQLConnection cleans its arguments off the stack (standard call)");
  CHECK(result == kNone && connection != NULL, "getSQLConnection");
  if (connection == NULL) return 1;

  const SQLResult connected =
      ((ConnectFn)Slot(connection, kConnConnect))(connection, database, "SYSDBA", "");
  char message[1024];
  /* Read directly after connect and in both outcomes, since the refused form compares the text and
     the normal form prints it when connect fails. */
  ErrorText(connection, kConnGetErrorMessage, kConnGetErrorMessageLen, message, sizeof message);
  if (refused) {
    CHECK(connected == kDriverError, "connect is refused");
    CHECK(strstr(message, argv[5]) != NULL, "with the expected message");
    if (failures != 0) fprintf(stderr, "connect said: %s\n", message);
  } else {
    if (connected != kNone) fprintf(stderr, "connect: %s\n", message);
    CHECK(connected == kNone, "connect");
    if (connected == kNone) {
      const char* note = NOTE_TEXT;
      /* First: a failing statement rolls back the transaction it runs in. */
      FailingStatement(connection);
      InsertRow(connection, 1, "tea", 3.5, note);
      SelectBack(connection, note);
      RolledBack(connection);
      TableList(connection);
      CHECK(((NoArgFn)Slot(connection, kConnDisconnect))(connection) == kNone, "disconnect");
    }
  }
  /* Release returns the references that remain. A result of 0 shows that the commands, cursors and
     metadata released earlier left no reference to the connection behind. */
  CHECK(((RefFn)Slot(connection, kRelease))(connection) == 0, "connection released");
  CHECK(((RefFn)Slot(driver, kRelease))(driver) == 0, "driver released");
  /* The slots' code lives in the DLL, so it is unloaded after the last call through an object. */
  FreeLibrary(module);
  if (failures == 0)
    printf("%s: %s\n", driver_path,
           refused ? "connect refused as expected" : "slot checks passed against the database");
  return failures == 0 ? 0 : 1;
}
