# The 32-bit Windows build of the library: Vork.dll with the export table's names at their
# ordinals (the generated vork.def), undecorated, the version resource, and the C and C++
# runtimes linked in, so that the DLL imports only system DLLs and loads from any folder.
#
# VORK_WIN32_CALLCONV picks the calling convention of the exports: stdcall (the default, what
# VB6, PowerBuilder and .NET's default P/Invoke call) or cdecl. Callers of a cdecl build define
# VORK_WIN32_CDECL before including vork.h.
set(VORK_WIN32_CALLCONV "stdcall" CACHE STRING "Calling convention of the DLL's exports: stdcall or cdecl")
set_property(CACHE VORK_WIN32_CALLCONV PROPERTY STRINGS stdcall cdecl)
if(NOT VORK_WIN32_CALLCONV MATCHES "^(stdcall|cdecl)$")
  message(FATAL_ERROR "VORK_WIN32_CALLCONV must be stdcall or cdecl, not '${VORK_WIN32_CALLCONV}'")
endif()
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "The Windows build is the 32-bit DLL (i686); see cmake/toolchain-i686-w64-mingw32.cmake")
endif()
enable_language(RC)

# Windows 7 and later (GetTickCount64, inet_pton, WSA_FLAG_NO_HANDLE_INHERIT).
set(VORK_WIN32_DEFINITIONS _WIN32_WINNT=0x0601 WINVER=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
if(VORK_WIN32_CALLCONV STREQUAL "cdecl")
  list(APPEND VORK_WIN32_DEFINITIONS VORK_WIN32_CDECL)
endif()
target_compile_definitions(vork_objects PUBLIC ${VORK_WIN32_DEFINITIONS} PRIVATE VORK_BUILDING_DLL)
target_compile_definitions(vork_static PUBLIC ${VORK_WIN32_DEFINITIONS})
set(VORK_WIN32_SYSTEM_LIBS ws2_32 shell32 advapi32 crypt32 user32)
target_link_libraries(vork_objects PUBLIC ${VORK_WIN32_SYSTEM_LIBS})
target_link_libraries(vork_static PUBLIC ${VORK_WIN32_SYSTEM_LIBS})
# Every program of the build (tests, tools) carries its runtimes too: nothing but the system's
# DLLs is needed beside it under Wine.
add_link_options(-static)

set(VORK_DEF_FILE ${CMAKE_BINARY_DIR}/generated/vork.def)
set(VORK_RC_FILE ${CMAKE_BINARY_DIR}/generated/vork.rc)
string(REPLACE "." "," VORK_VERSION_COMMAS "${PROJECT_VERSION}")
file(CONFIGURE OUTPUT ${VORK_RC_FILE} CONTENT [[
#include <winver.h>
VS_VERSION_INFO VERSIONINFO
 FILEVERSION @VORK_VERSION_COMMAS@
 PRODUCTVERSION @VORK_VERSION_COMMAS@
 FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
 FILEFLAGS 0
 FILEOS VOS_NT_WINDOWS32
 FILETYPE VFT_DLL
 FILESUBTYPE VFT2_UNKNOWN
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileDescription", "Vork card-payment client library"
      VALUE "FileVersion", "@PROJECT_VERSION@"
      VALUE "InternalName", "Vork"
      VALUE "OriginalFilename", "Vork.dll"
      VALUE "ProductName", "Vork"
      VALUE "ProductVersion", "@PROJECT_VERSION@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
]] @ONLY)

target_sources(vork PRIVATE ${VORK_DEF_FILE} ${VORK_RC_FILE})
set_target_properties(vork PROPERTIES OUTPUT_NAME Vork PREFIX "" IMPORT_PREFIX "lib"
  LINK_DEPENDS ${VORK_DEF_FILE})
# --kill-at: a __stdcall export is named as in the .def, without "@N" (and --enable-stdcall-fixup
# says that the .def's plain names stand for the compiled "_Name@N"); -static: libgcc,
# libstdc++ and winpthread are linked in; -s: the release DLL carries no symbol table.
target_link_options(vork PRIVATE -static "LINKER:--kill-at" "LINKER:--enable-stdcall-fixup"
  "LINKER:--no-undefined" $<$<NOT:$<CONFIG:Debug>>:-s>)
target_link_libraries(vork PRIVATE ${VORK_WIN32_SYSTEM_LIBS})

# GCC 12 for i686 reports std::string's own inlined copies as overlapping at -O3 (a false
# positive of -Wrestrict, GCC bug 105329); the tests' string building meets it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VORK_WARNINGS -Wno-restrict)
endif()
