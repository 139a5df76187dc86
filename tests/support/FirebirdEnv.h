// Where the platform's Firebird 3 lives, the test settings (SYSDBA's
// password), and the private Firebird environment of each test process: its
// own configuration root and lock folder, so parallel runs share nothing and
// embedded access works for root and normal users alike. Databases and
// servers are left to TestDatabase.h and TestServer.h.
#pragma once

#include <string>

namespace quz::test {

// The user the fixtures create and attach databases as.
inline constexpr const char* kSysdbaUser = "SYSDBA";

// SYSDBA's password on test servers: $QUZ_TEST_SYSDBA_PASSWORD, or the test
// default when that is unset or empty.
std::string SysdbaPassword();

// The client library: $QUZ_FBCLIENT (set by tests/CMakeLists.txt), or the
// platform's usual name.
std::string ClientLibraryPath();

// The platform's Firebird 3 folder (firebird.msg, intl/, plugins/, UDF/):
// $QUZ_FIREBIRD_DIR, or the firebird/3.0 folder beside the client library.
std::string FirebirdLibDir();
// The folder of the engine's shipped external-function modules (ib_udf).
std::string UdfDir();
// The interactive SQL tool and the server binary.
std::string IsqlProgram();    // $QUZ_ISQL or isql-fb
std::string ServerProgram();  // $QUZ_FIREBIRD_SERVER or /usr/sbin/firebird

// The process's private Firebird environment. Made on first use (the first
// fixture call, or at start-up of a program linking this unit) and removed
// when the process ends.
struct FirebirdHome {
  std::string Folder;      // everything below lives here
  std::string ConfigRoot;  // $FIREBIRD: firebird.conf, databases.conf, ...
  std::string LockDir;     // $FIREBIRD_LOCK
  std::string TempDir;     // $FIREBIRD_TMP and the fixtures' scratch files
};

// Makes the environment once and sets FIREBIRD, FIREBIRD_LOCK and
// FIREBIRD_TMP in this process, so the in-process client library and every
// child tool use it. Call it before the first embedded attach in a test that
// uses no other fixture. Thread-safe; throws quz::Exception on failure.
const FirebirdHome& PrepareFirebirdEnvironment();

// Ends the Firebird client and engine threads of this process (fb_shutdown)
// when the client library is loaded; does nothing otherwise. Attachments left
// open are cut, and no attach works afterwards. A program that links these
// fixtures and runs through gtest calls it once all its tests have run (a
// global test environment registered before main), so that no client or
// engine thread is left to end while the process exits: LeakSanitizer's
// check at exit stops every thread, and a thread that ended at that moment
// crashed its tracer on loaded machines. A program with a main of its own
// may call it before it returns. Returns false when fb_shutdown was called
// and failed (threads may be left).
bool ShutDownFirebirdClient();

// Writes a Firebird configuration root into folder: firebird.conf (the
// fixture's settings and then extra_settings, one per line), databases.conf,
// plugins.conf, firebird.msg and intl/. The engine loads the character-set
// module only from a real file below its root (a symbolic link to the
// platform's copy leaves every non-builtin character set "not installed"), so
// the module is copied.
void WriteConfigRoot(const std::string& folder, const std::string& extra_settings);

}  // namespace quz::test
