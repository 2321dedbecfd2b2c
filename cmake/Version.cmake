# The full version (cmake/WriteVersion.cmake), made again at every build, since a
# commit changes it without a new configure. MistwrightVersionInfo gives its users
# the header MistwrightVersion.h; version.txt in the build folder is for packaging.
set (MISTWRIGHT_VERSION_DIR "${CMAKE_BINARY_DIR}/generated")
set (MISTWRIGHT_VERSION_TEXT "${CMAKE_BINARY_DIR}/version.txt")

add_custom_target (MistwrightVersion ALL
    COMMAND "${CMAKE_COMMAND}"
            -D "VERSION=${PROJECT_VERSION}"
            -D "SOURCE_DIR=${PROJECT_SOURCE_DIR}"
            -D "HEADER=${MISTWRIGHT_VERSION_DIR}/MistwrightVersion.h"
            -D "TEXT=${MISTWRIGHT_VERSION_TEXT}"
            -P "${PROJECT_SOURCE_DIR}/cmake/WriteVersion.cmake"
    BYPRODUCTS "${MISTWRIGHT_VERSION_DIR}/MistwrightVersion.h" "${MISTWRIGHT_VERSION_TEXT}"
    COMMENT "Full version"
    VERBATIM)

add_library (MistwrightVersionInfo INTERFACE)
target_include_directories (MistwrightVersionInfo INTERFACE "${MISTWRIGHT_VERSION_DIR}")
add_dependencies (MistwrightVersionInfo MistwrightVersion)
