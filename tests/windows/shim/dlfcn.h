/* The few loader calls of tests/c/DriverSlots.c on the Win32 loader, so that
 * the same plain-C slot test builds as a Windows program and loads the driver
 * DLLs as a Windows host does. Only what that test uses is here. */
#ifndef QUZ_WINDOWS_DLFCN_SHIM_H
#define QUZ_WINDOWS_DLFCN_SHIM_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#define RTLD_NOW 0
#define RTLD_LOCAL 0

static inline void* dlopen(const char* path, int flags) {
  (void)flags;
  return (void*)LoadLibraryA(path);
}

static inline void* dlsym(void* module, const char* name) {
  return (void*)GetProcAddress((HMODULE)module, name);
}

static inline int dlclose(void* module) { return FreeLibrary((HMODULE)module) ? 0 : 1; }

#endif
