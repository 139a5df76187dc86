/* The slot order and calling convention of the driver interface, checked from
 * plain C without our C++ declarations: each driver build named on the command
 * line is loaded, its export called, and the driver's slots called by index.
 * Exit status 0 when every build answers as a driver must. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32) && defined(__i386__)
/* On 32-bit x86 Windows the called function pops its own arguments, so a pointer type without this
   attribute would leave the stack off balance after each call. */
#define DBX_CALL __attribute__((stdcall))
#else
#define DBX_CALL
#endif

typedef uint16_t SQLResult;
typedef void* Interface; /* points at the word holding the slot table */

typedef SQLResult(DBX_CALL* ExportFn)(const char*, const char*, Interface*);
typedef int32_t(DBX_CALL* QueryInterfaceFn)(Interface, const void*, void**);
typedef uint32_t(DBX_CALL* RefFn)(Interface);
typedef SQLResult(DBX_CALL* GetSQLConnectionFn)(Interface, Interface*);
/* The last argument is pointer-wide because it carries either a plain number or the address of a
   text. */
typedef SQLResult(DBX_CALL* SetOptionFn)(Interface, int32_t, intptr_t);
typedef SQLResult(DBX_CALL* GetOptionFn)(Interface, int32_t, void*, int16_t, int16_t*);

enum {
  kQueryInterface = 0,
  kAddRef = 1,
  kRelease = 2,
  kGetSQLConnection = 3,
  kSetOption = 4,
  kGetOption = 5
};

static int failures = 0;

/* A failed check is counted and the run goes on, so a caller that needs the checked pointer must
   test it again itself. */
#define CHECK(cond, path, what)                                    \
  do {                                                             \
    if (!(cond)) {                                                 \
      fprintf(stderr, "%s: %s (line %d)\n", path, what, __LINE__); \
      ++failures;                                                  \
    }                                                              \
  } while (0)

/* Two loads: the object's first word gives the table, then the index picks an entry, so index 2 is
   the third pointer. Neither the object nor the index is checked. */
static void* Slot(Interface iface, int index) { return (*(void***)iface)[index]; }

static void CheckBuild(const char* path) {
  /* RTLD_NOW makes an unresolved symbol fail here instead of in a later slot call; RTLD_LOCAL
     keeps one build's symbols from resolving those of the next. */
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  CHECK(module != NULL, path, "does not load");
  if (module == NULL) return;
  ExportFn get_driver = (ExportFn)dlsym(module, "getSQLDriverINTERBASE");
  CHECK(get_driver != NULL, path, "lacks the export");
  if (get_driver == NULL) {
    dlclose(module);
    return;
  }

  Interface driver = NULL, other = NULL;
  CHECK(get_driver("libfbclient.so.2", "", &driver) == 0 && driver != NULL, path, "no driver");
  CHECK(get_driver(NULL, NULL, &other) == 0 && other != NULL && other != driver, path,
        "second driver not independent");
  if (driver == NULL || other == NULL) {
    dlclose(module);
    return;
  }

  /* A new driver holds one reference: adding gives 2, releasing gives 1, which leaves the count
     ready for the final release to reach 0. */
  CHECK(((RefFn)Slot(driver, kAddRef))(driver) == 2, path, "add-reference is not slot 1");
  CHECK(((RefFn)Slot(driver, kRelease))(driver) == 1, path, "release is not slot 2");

  /* Starts non-null so that the refused query is seen to clear it. */
  void* object = &object;
  CHECK(((QueryInterfaceFn)Slot(driver, kQueryInterface))(driver, path, &object) != 0 &&
            object == NULL,
        path, "query-interface is not slot 0");

  static const char text[] = "option text";
  const intptr_t values[] = {0, 1, -1, (intptr_t)text};
  for (int option = 0; option < 32; ++option) {
    for (size_t v = 0; v < sizeof values / sizeof values[0]; ++v)
      CHECK(((SetOptionFn)Slot(driver, kSetOption))(driver, option, values[v]) == 0, path,
            "SetOption is not slot 4");
    /* The fill bytes and the odd length are markers: a write by GetOption shows as a changed
       value, although the call must still return 0. */
    unsigned char value[8];
    memset(value, 0x5A, sizeof value);
    int16_t length = 777;
    CHECK(((GetOptionFn)Slot(driver, kGetOption))(driver, option, value, (int16_t)sizeof value,
                                                  &length) == 0,
          path, "GetOption is not slot 5");
    CHECK(length == 777, path, "GetOption wrote the length");
    for (size_t i = 0; i < sizeof value; ++i) CHECK(value[i] == 0x5A, path, "GetOption wrote");
  }

  Interface connection = driver; /* must be cleared, not released */
  CHECK(((GetSQLConnectionFn)Slot(driver, kGetSQLConnection))(driver, &connection) == 0 &&
            connection != NULL && connection != driver,
        path, "getSQLConnection is not slot 3");
  /* If the slot left the driver in place, releasing it here would use up the driver's own last
     reference. */
  if (connection != NULL && connection != driver)
    CHECK(((RefFn)Slot(connection, kRelease))(connection) == 0, path,
          "connection not released through its slot 2");

  CHECK(((RefFn)Slot(other, kRelease))(other) == 0, path, "second driver not released");
  CHECK(((RefFn)Slot(driver, kRelease))(driver) == 0, path, "driver not released");
  /* Unloading comes after the last release, since the slots' code lives in the module. */
  dlclose(module);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s driver-library...\n", argv[0]);
    return 2;
  }
  /* Failures add up over all builds, so one bad build fails the run without hiding the results of
     the others. */
  for (int i = 1; i < argc; ++i) CheckBuild(argv[i]);
  if (failures == 0) printf("%d driver builds answer through their slots\n", argc - 1);
  return failures == 0 ? 0 : 1;
}
