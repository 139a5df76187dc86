# The Windows deliverables, cross-compiled with MinGW-w64 (the tool chain files
# beside this one): the four driver DLLs, Install.exe and regmend.exe, and the
# small test programs of tests/windows that check them under Wine. The
# top-level CMakeLists.txt includes this instead of its own list when
# CMAKE_SYSTEM_NAME is Windows; the Qt line, the suites and the tools are not
# built here.

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QUZ_WINDOWS_BITS 32)
else()
  set(QUZ_WINDOWS_BITS 64)
endif()

# C99 formatting (%zu, %lld) from MinGW's own printf family rather than the
# Microsoft run-time's; platform/Format.h checks formats to match.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

add_subdirectory(platform)
add_subdirectory(source)
add_subdirectory(driver)
add_subdirectory(install)
add_subdirectory(regmend)

# The export table of a driver DLL: getSQLDriverINTERBASE alone, undecorated,
# as ordinal 1. On 32-bit x86 the function is stdcall, which the compiler
# names getSQLDriverINTERBASE@12 (three 4-byte arguments); the table exports
# it under the plain name. Listing exports in a module-definition file also
# keeps the linker from exporting everything else, as it would by default.
if(QUZ_WINDOWS_BITS EQUAL 32)
  set(QUZ_EXPORT_LINE "getSQLDriverINTERBASE = getSQLDriverINTERBASE@12 @1")
else()
  set(QUZ_EXPORT_LINE "getSQLDriverINTERBASE @1")
endif()
set(QUZ_DRIVER_DEF ${CMAKE_BINARY_DIR}/driver/dbexpQuz.def)
file(CONFIGURE OUTPUT ${QUZ_DRIVER_DEF} CONTENT "EXPORTS\n  @QUZ_EXPORT_LINE@\n" @ONLY)

foreach(level IN LISTS QUZ_LEVELS)
  set(lib ${QUZ_DRIVER_${level}})
  # The ELF version script of driver/CMakeLists.txt means nothing to the PE
  # linker; the module-definition file takes its place.
  set_target_properties(${lib} PROPERTIES
    PREFIX ""
    LINK_OPTIONS "-Wl,--no-undefined;-Wl,--exclude-libs,ALL;${QUZ_DRIVER_DEF}"
    LINK_DEPENDS ${QUZ_DRIVER_DEF})
endforeach()

# The cleaner is a program without a window: no console opens when it starts.
set_target_properties(regmend PROPERTIES WIN32_EXECUTABLE ON)

add_subdirectory(tests/windows)
