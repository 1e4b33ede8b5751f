# Settings of the Windows x64 cross build (MinGW-w64, see
# mingw-w64-x86_64.cmake); scripts/build-windows.sh configures it.

# Static Windows builds of libjpeg and libpng: Debian's framework links the
# system's copies instead of its bundled ones. zlib comes with the toolchain.
set(QTX_WINDOWS_DEPS "" CACHE PATH "Install folder of the Windows libjpeg and libpng")
if(QTX_WINDOWS_DEPS)
    include_directories(SYSTEM ${QTX_WINDOWS_DEPS}/include)
    link_directories(${QTX_WINDOWS_DEPS}/lib)
endif()
add_library(qtx_windows_image_libs INTERFACE)
target_link_libraries(qtx_windows_image_libs INTERFACE jpeg png16 z)
target_link_libraries(juce_core INTERFACE z)
target_link_libraries(juce_graphics INTERFACE qtx_windows_image_libs)
# The name under which the framework's Linux build offers the same libraries.
add_library(juce::pkgconfig_JUCE_IMG_LINUX_DEPS ALIAS qtx_windows_image_libs)

# The C and C++ runtimes go into every binary, so a module needs nothing
# beside itself but the system's DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

add_compile_definitions(JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)

# The module's version resource (company, product, versions), compiled by the
# toolchain's resource compiler into the bundle's DLL only. It is an object
# library of its own, so the framework's definitions (names with spaces and
# quotes) never reach the resource compiler.
enable_language(RC)
function(qtx_add_windows_version_resource target)
    add_library(qtx_version_resource OBJECT ${CMAKE_SOURCE_DIR}/resources/win32/QTVWin.rc)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:qtx_version_resource>)
endfunction()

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

# Once every folder is read: a test of the plug-in module's exports and
# imports (x86_64-w64-mingw32-objdump -p), when the plug-in is built.
function(qtx_add_windows_module_test)
    if(TARGET QTVWin_VST3 AND QTX_BUILD_TESTS)
        add_test(NAME WindowsModule.ExportsTheEntryPointsAndImportsOnlySystemDlls
            COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:QTVWin_VST3> -DOBJDUMP=${CMAKE_OBJDUMP}
                    -P ${CMAKE_SOURCE_DIR}/cmake/CheckWindowsModule.cmake)
        set_tests_properties(WindowsModule.ExportsTheEntryPointsAndImportsOnlySystemDlls PROPERTIES LABELS windows)
        qtx_expect_test_properties(cmake "^WindowsModule[.]" windows "")
    endif()
    # The command-line host, itself a Windows program, describes the bundle.
    if(TARGET QTVWin_VST3 AND TARGET qtx_host AND QTX_BUILD_TESTS)
        if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
            # As the test programs (tests/CMakeLists.txt).
            set_property(TARGET qtx_host PROPERTY CROSSCOMPILING_EMULATOR
                         ${CMAKE_SOURCE_DIR}/scripts/wine-test.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
        endif()
        add_test(NAME WindowsHost.InfoDescribesTheBundle
            COMMAND qtx_host info "Z:$<TARGET_FILE_DIR:QTVWin_VST3>/../..")
        set_tests_properties(WindowsHost.InfoDescribesTheBundle PROPERTIES
            LABELS windows RESOURCE_LOCK user-settings
            PASS_REGULAR_EXPRESSION "name: GLIMMER Velvora v1\nvendor: Veldmark Studio\n.*output bus 15: Output 16 \\(2 ch\\)\nparameters: 93\n")
        qtx_expect_test_properties(qtx_host "^WindowsHost[.]" windows user-settings)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qtx_add_windows_module_test)

# The framework's own sources: GCC 12 finds false dangling pointers in them,
# and they announce that DirectWrite is off under MinGW. Neither concerns us,
# so both stay quiet there (our own sources keep every warning).
function(qtx_quiet_framework_sources)
    set(folders ${CMAKE_SOURCE_DIR})
    set(pending ${CMAKE_SOURCE_DIR})
    while(pending)
        list(POP_FRONT pending folder)
        get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${children})
        list(APPEND pending ${children})
    endwhile()
    get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
    set(sources "")
    foreach(target ${targets})
        if(target MATCHES "^juce_")
            get_target_property(interface_sources ${target} INTERFACE_SOURCES)
            foreach(source ${interface_sources})
                if(source MATCHES "\\.(c|cpp)$")
                    list(APPEND sources ${source})
                endif()
            endforeach()
        endif()
    endforeach()
    if(sources)
        set_source_files_properties(${sources} DIRECTORY ${folders}
            PROPERTIES COMPILE_OPTIONS "-Wno-dangling-pointer;-Wno-cpp")
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qtx_quiet_framework_sources)
