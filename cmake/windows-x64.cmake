# Cross-builds the Windows x64 module on Debian: clang and lld for the MinGW target,
# GCC 12's MinGW libstdc++ (POSIX threads), mingw-w64 12 headers and the libraries that
# scripts/setup-windows.sh puts into .deps/windows/. Use it as
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.cmake
# Everything is linked statically: the module needs only DLLs that Windows itself has.

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR AMD64)

set (mistwrightTriple x86_64-w64-mingw32)
get_filename_component (mistwrightDeps "${CMAKE_CURRENT_LIST_DIR}/../.deps/windows" ABSOLUTE)
set (mistwrightMingwHeaders "${mistwrightDeps}/mingw-w64-12.0.0-5/usr/${mistwrightTriple}/include")
set (mistwrightGccDir "/usr/lib/gcc/${mistwrightTriple}/12-posix")

set (CMAKE_C_COMPILER clang)
set (CMAKE_CXX_COMPILER clang++)
set (CMAKE_C_COMPILER_TARGET ${mistwrightTriple})
set (CMAKE_CXX_COMPILER_TARGET ${mistwrightTriple})
set (CMAKE_RC_COMPILER ${mistwrightTriple}-windres)
set (CMAKE_AR ${mistwrightTriple}-ar CACHE FILEPATH "")
set (CMAKE_RANLIB ${mistwrightTriple}-ranlib CACHE FILEPATH "")

# The mingw-w64 12 headers replace Debian 12's version 10 (which lacks d2d1_3.h and
# more), so the default include folders are dropped and named again in order:
# libstdc++ first (its wrappers include_next the C headers), then the new headers.
# NTDDI_VERSION makes the Direct2D 1.3 interfaces JUCE 8 uses visible. clang's own
# thread-local storage does not match GCC's libstdc++ here; emulated TLS does.
set (mistwrightCxxIncludes
     "-isystem ${mistwrightGccDir}/include/c++"
     "-isystem ${mistwrightGccDir}/include/c++/${mistwrightTriple}"
     "-isystem ${mistwrightGccDir}/include/c++/backward")
string (JOIN " " mistwrightCxxIncludes ${mistwrightCxxIncludes})
set (mistwrightCommonFlags "-nostdlibinc -isystem ${mistwrightMingwHeaders} -DNTDDI_VERSION=0x0A00000C -femulated-tls")
set (CMAKE_C_FLAGS_INIT "${mistwrightCommonFlags}")
set (CMAKE_CXX_FLAGS_INIT "-nostdinc++ ${mistwrightCxxIncludes} ${mistwrightCommonFlags}")
set (CMAKE_RC_FLAGS_INIT "-I${mistwrightMingwHeaders}")

# Static C++ runtime and threads; C runtime msvcrt.dll, which every Windows has.
set (mistwrightLinkFlags "-fuse-ld=lld -static -L${mistwrightGccDir}")
set (CMAKE_EXE_LINKER_FLAGS_INIT "${mistwrightLinkFlags}")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "${mistwrightLinkFlags}")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "${mistwrightLinkFlags}")

set (CMAKE_FIND_ROOT_PATH "${mistwrightDeps}/prefix" "/usr/${mistwrightTriple}")
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The scripts and cmake/WindowsModule.cmake read this to tell the two builds apart.
set (MISTWRIGHT_WINDOWS_DEPS "${mistwrightDeps}")
