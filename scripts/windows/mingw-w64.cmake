# Cross-building for 64-bit Windows with Debian's mingw-w64 compilers. The
# -posix ones are named: only they have std::thread, std::jthread and the
# rest of <thread>, which the program uses; the -win32 ones lack them.
#
# Libraries are looked for in mingw's own root and, when PUPIL_WINDOWS_PREFIX
# is given, in the prefix that scripts/windows/build-deps.sh fills; programs
# (moc, rcc, uic, pkg-config) are the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Passed on to the small projects CMake builds to probe the compiler.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PUPIL_WINDOWS_PREFIX)
if(NOT PUPIL_WINDOWS_PREFIX AND DEFINED ENV{PUPIL_WINDOWS_PREFIX})
    set(PUPIL_WINDOWS_PREFIX "$ENV{PUPIL_WINDOWS_PREFIX}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
if(PUPIL_WINDOWS_PREFIX)
    list(PREPEND CMAKE_FIND_ROOT_PATH "${PUPIL_WINDOWS_PREFIX}")
    list(PREPEND CMAKE_PREFIX_PATH "${PUPIL_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the Windows libraries' .pc files.
if(PUPIL_WINDOWS_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} "${PUPIL_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${MINGW_TRIPLET}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()

# Test programs run under Wine when ctest is asked to run them here.
find_program(PUPIL_WINE wine)
if(PUPIL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${PUPIL_WINE}")
endif()

# Qt's tools (moc, rcc, uic) are the build machine's Qt of the same version;
# Debian keeps its CMake files under the multiarch folder.
if(NOT DEFINED QT_HOST_PATH)
    set(QT_HOST_PATH /usr)
endif()
if(NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
