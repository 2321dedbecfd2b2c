# The Windows x64 module, cross-built with cmake/windows-x64.cmake: what MinGW needs
# beyond what JUCE's CMake support does for MSVC. Included after juce_add_plugin.

# Programs built here run under Wine: the manifest helper that writes
# moduleinfo.json, and the tests. Each build folder has a Wine prefix of its own.
set (MISTWRIGHT_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine")
set (CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_SOURCE_DIR}/scripts/wine-run.sh;${MISTWRIGHT_WINE_PREFIX}")

# JUCE refuses MinGW unless asked (see scripts/patches/juce-8.0.6-windows.patch).
target_compile_definitions (Mistwright PUBLIC JUCE_ALLOW_MINGW=1)

# Debian's JUCE takes zlib, libpng and libjpeg from the system; for Windows they
# come from .deps/windows (scripts/setup-windows.sh) and MinGW's zlib. JUCE's
# modules name their Windows system libraries only for MSVC's auto-linking, so
# they are listed here.
find_library (MISTWRIGHT_WINDOWS_PNG NAMES libpng16.a REQUIRED)
find_library (MISTWRIGHT_WINDOWS_JPEG NAMES libjpeg.a REQUIRED)
find_library (MISTWRIGHT_WINDOWS_ZLIB NAMES libz.a REQUIRED)
find_path (MISTWRIGHT_WINDOWS_PNG_INCLUDE png.h REQUIRED)

target_include_directories (Mistwright PRIVATE "${MISTWRIGHT_WINDOWS_PNG_INCLUDE}")
target_link_libraries (Mistwright
    PRIVATE
        "${MISTWRIGHT_WINDOWS_PNG}" "${MISTWRIGHT_WINDOWS_JPEG}" "${MISTWRIGHT_WINDOWS_ZLIB}"
        pthread dbghelp dcomp sapi winmm ws2_32 wininet version shlwapi ole32 oleaut32 uuid comdlg32
        imm32 shell32 advapi32 rpcrt4 dxgi d2d1 dwrite d3d11 dwmapi iphlpapi netapi32 crypt32
        setupapi user32 gdi32 kernel32 comctl32 usp10 wtsapi32 mpr runtimeobject shcore)

# The manifest helper is a console program with a wide-character main().
if (TARGET juce_vst3_helper)
    target_compile_definitions (juce_vst3_helper PRIVATE JUCE_ALLOW_MINGW=1)
    target_compile_options (juce_vst3_helper PRIVATE -municode)
    target_link_options (juce_vst3_helper PRIVATE -municode)
    set_target_properties (juce_vst3_helper PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")
endif()
