# FFT back end of juce::dsp::FFT (and so of the convolution engine and the design):
# FFTW single precision, linked statically so that the module needs nothing at run
# time, or else JUCE's own slower fallback. Only juce_dsp.cpp, which includes
# juce_FFT.cpp, reads JUCE_DSP_USE_STATIC_FFTW (juce_dsp.h merely defaults it to 0),
# so it is set on that file alone and both configurations share every other object of
# the plug-in. Linux uses Debian's libfftw3f.a; the Windows module the one that
# scripts/setup-windows.sh cross-builds.
option (MISTWRIGHT_USE_FFTW "Use a static FFTW as the back end of juce::dsp::FFT where one is found" ON)

set (fftwPlatform OFF)
if ((UNIX AND NOT APPLE) OR (WIN32 AND NOT MSVC))
    set (fftwPlatform ON)
endif()

if (MISTWRIGHT_USE_FFTW AND fftwPlatform)
    find_library (MISTWRIGHT_FFTW3F_STATIC NAMES libfftw3f.a)
    find_path (MISTWRIGHT_FFTW3_INCLUDE_DIR fftw3.h)
endif()

if (NOT MISTWRIGHT_USE_FFTW)
    message (STATUS "FFT back end: JUCE's fallback (MISTWRIGHT_USE_FFTW is OFF)")
elseif (NOT fftwPlatform)
    message (STATUS "FFT back end: JUCE's fallback (static FFTW is only wired up for Linux and MinGW)")
elseif (NOT MISTWRIGHT_FFTW3F_STATIC OR NOT MISTWRIGHT_FFTW3_INCLUDE_DIR)
    message (STATUS "FFT back end: JUCE's fallback (libfftw3f.a or fftw3.h not found; Debian: libfftw3-dev)")
else()
    message (STATUS "FFT back end: FFTW, statically linked from ${MISTWRIGHT_FFTW3F_STATIC}")

    # The calls JUCE makes go through Source/FftwRealtimeAdapter.cpp (why: see there).
    set (fftwWrap "LINKER:--wrap=fftwf_plan_dft_1d,--wrap=fftwf_plan_dft_r2c_1d,--wrap=fftwf_plan_dft_c2r_1d,--wrap=fftwf_destroy_plan,--wrap=fftwf_execute_dft,--wrap=fftwf_execute_dft_r2c,--wrap=fftwf_execute_dft_c2r")

    if (WIN32)
        # A DLL exports only what is marked for export (the VST3 entry points), so
        # FFTW's symbols cannot meet another FFTW in the host's process.
        set (fftwLinkOptions "${fftwWrap}")
    else()
        # FFTW's symbols stay local to every binary that links it: hosts and other
        # plug-ins in the same process may carry an FFTW of their own.
        get_filename_component (fftwArchiveName "${MISTWRIGHT_FFTW3F_STATIC}" NAME)
        set (fftwLinkOptions "LINKER:--exclude-libs,${fftwArchiveName};${fftwWrap}")
    endif()

    add_library (MistwrightFftw STATIC IMPORTED)
    set_target_properties (MistwrightFftw PROPERTIES
        IMPORTED_LOCATION "${MISTWRIGHT_FFTW3F_STATIC}"
        INTERFACE_INCLUDE_DIRECTORIES "${MISTWRIGHT_FFTW3_INCLUDE_DIR}"
        INTERFACE_COMPILE_DEFINITIONS MISTWRIGHT_FFT_BACKEND_FFTW=1
        INTERFACE_LINK_OPTIONS "${fftwLinkOptions}")

    get_target_property (juceDspSources juce_dsp INTERFACE_JUCE_MODULE_SOURCES)
    list (FILTER juceDspSources INCLUDE REGEX "/juce_dsp\\.(cpp|mm)$")
    set_property (SOURCE ${juceDspSources} APPEND PROPERTY COMPILE_DEFINITIONS JUCE_DSP_USE_STATIC_FFTW=1)

    # The plug-in's link (and, as a static library's dependency, every link of the
    # shared code) gets the archive; tests and tools also see fftw3.h and the definition.
    target_sources (Mistwright PRIVATE Source/FftwRealtimeAdapter.cpp)
    target_link_libraries (Mistwright PRIVATE MistwrightFftw)
    target_link_libraries (MistwrightShared INTERFACE MistwrightFftw)
endif()
