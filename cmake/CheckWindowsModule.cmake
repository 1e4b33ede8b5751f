cmake_minimum_required(VERSION 3.22)
# Checks the Windows plug-in module's place in its bundle, its exports and
# its imports. Run as a test:
#   cmake -DMODULE=<dll> -DOBJDUMP=<x86_64-w64-mingw32-objdump> -P CheckWindowsModule.cmake

if(NOT MODULE MATCHES "/QTVWin\\.vst3/Contents/x86_64-win/QTVWin\\.vst3$")
    message(FATAL_ERROR "module is not where a VST3 host looks for it: ${MODULE}")
endif()
if(NOT EXISTS "${MODULE}")
    message(FATAL_ERROR "module missing: ${MODULE}")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${MODULE}")
endif()

set(failures "")

foreach(name GetPluginFactory InitDll ExitDll)
    if(NOT dump MATCHES "\\[[ 0-9]+\\] ${name}\n")
        string(APPEND failures "  export missing: ${name}\n")
    endif()
endforeach()

# The runtimes are linked in, so everything imported must come with Windows
# itself: no MinGW runtime, no zlib, libpng or libjpeg DLL beside the module.
set(system_dlls
    advapi32 comctl32 comdlg32 crypt32 d2d1 dwmapi dwrite dxgi gdi32 imm32 kernel32 msvcrt ole32 oleaut32
    opengl32 rpcrt4 setupapi shell32 shlwapi user32 uxtheme version winhttp wininet winmm ws2_32 wsock32)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
    string(APPEND failures "  no import table found\n")
endif()
foreach(entry ${imports})
    string(REGEX REPLACE "^DLL Name: *" "" dll "${entry}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" lower)
    string(REGEX REPLACE "\\.dll$" "" base "${lower}")
    if(NOT base IN_LIST system_dlls)
        string(APPEND failures "  imports a DLL that is not part of Windows: ${dll}\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${MODULE}:\n${failures}")
endif()
list(LENGTH imports count)
message(STATUS "exports GetPluginFactory, InitDll, ExitDll; ${count} system DLLs imported")
