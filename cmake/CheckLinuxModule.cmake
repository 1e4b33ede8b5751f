cmake_minimum_required(VERSION 3.22)
# Checks the Linux plug-in module's place in its bundle and its symbols: it
# exports the VST3 entry points and nothing else, no unique symbol among
# them (which would keep it loaded for the host's life), and carries none of
# the framework's VST3 hosting code. Run as a test:
#   cmake -DMODULE=<QTVWin.so> -DNM=<nm> -P CheckLinuxModule.cmake

if(NOT MODULE MATCHES "/QTVWin\\.vst3/Contents/x86_64-linux/QTVWin\\.so$")
    message(FATAL_ERROR "module is not where a VST3 host looks for it: ${MODULE}")
endif()
if(NOT EXISTS "${MODULE}")
    message(FATAL_ERROR "module missing: ${MODULE}")
endif()

set(failures "")

# Lines of "address type name"; undefined symbols left out.
execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} -D failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${dynamic}")
set(entry_points GetPluginFactory ModuleEntry ModuleExit)
set(exported "")
set(others 0)
set(unique 0)
foreach(line ${lines})
    if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
        continue()
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(type STREQUAL "u")
        math(EXPR unique "${unique} + 1")
        string(APPEND failures "  unique symbol exported: ${name}\n")
    elseif(name IN_LIST entry_points)
        list(APPEND exported "${name}")
    else()
        math(EXPR others "${others} + 1")
        # The first few are enough to see where they come from.
        if(others LESS_EQUAL 10)
            string(APPEND failures "  exported: ${name}\n")
        endif()
    endif()
endforeach()
if(others GREATER 10)
    string(APPEND failures "  ... ${others} exported symbols besides the entry points\n")
endif()
foreach(name ${entry_points})
    if(NOT name IN_LIST exported)
        string(APPEND failures "  entry point not exported: ${name}\n")
    endif()
endforeach()

# The hosting classes by name in the full symbol table (the module is not
# stripped): none of them may be there.
execute_process(COMMAND "${NM}" -C "${MODULE}" OUTPUT_VARIABLE all RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} -C failed on ${MODULE}")
endif()
set(hosting_classes VST3PluginFormat VST3PluginInstance VST3ModuleHandle VST3ComponentHolder VST3PluginWindow)
foreach(class ${hosting_classes})
    string(REGEX MATCHALL "[^\n]*juce::${class}::[^\n]*" found "${all}")
    list(LENGTH found count)
    if(count GREATER 0)
        string(APPEND failures "  hosting code: ${count} symbols of juce::${class}\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${MODULE}:\n${failures}")
endif()
message(STATUS "exports GetPluginFactory, ModuleEntry, ModuleExit only; no hosting code")
