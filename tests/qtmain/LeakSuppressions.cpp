// The sanitizer build's leak check, for every Qt suite: fontconfig keeps the patterns of the
// application fonts loaded at start for the life of the process, and frees
// them only at its own finalization, which Qt never calls.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
