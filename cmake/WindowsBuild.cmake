# Settings of the Windows x64 cross build (MinGW-w64, see
# mingw-w64-x86_64.cmake); scripts/build-windows.sh configures it.

# Static Windows builds of libjpeg and libpng: Debian's framework links the
# system's copies instead of its bundled ones. zlib comes with the toolchain.
set(QTX_WINDOWS_DEPS "" CACHE PATH "Install folder of the Windows libjpeg and libpng")
if(QTX_WINDOWS_DEPS)
    include_directories(SYSTEM ${QTX_WINDOWS_DEPS}/include)
    link_directories(${QTX_WINDOWS_DEPS}/lib)
endif()
target_link_libraries(juce_core INTERFACE z)
target_link_libraries(juce_graphics INTERFACE jpeg png16 z)

# The C and C++ runtimes go into every binary, so a module needs nothing
# beside itself but the system's DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

add_compile_definitions(JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)

# No benchmark library for this target; the benchmarks are a Linux matter.
set(QTX_BUILD_BENCH OFF CACHE BOOL "" FORCE)

# GoogleTest from Debian's sources, built with the cross compiler.
if(QTX_BUILD_TESTS)
    set(QTX_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    add_subdirectory(${QTX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
    # The tests are listed when ctest runs them under Wine, not at build time.
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
