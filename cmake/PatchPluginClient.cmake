# The framework's plug-in client module, copied into the build tree with the
# changes of PluginClientPatch.cmake applied, for the plug-in to compile
# instead of the installed one. The installed framework is never touched.
#
# At configure time (from the plug-in's CMakeLists.txt):
#   qtx_use_patched_plugin_client(<bundle target>)
# As a script (the check on its own, used by a test):
#   cmake -D MODULES=<framework modules folder> -D DESTINATION=<folder> -P PatchPluginClient.cmake

include("${CMAKE_CURRENT_LIST_DIR}/PluginClientPatch.cmake")

# Copies <modules>/juce_audio_plugin_client to <destination>/juce_audio_plugin_client
# and applies every change; stops with a message naming what differs when the
# module is not of the version the changes were made for or a change's text
# is not found exactly once. Files are rewritten only when their content
# changes, so a new configure rebuilds nothing.
function(qtx_copy_patched_plugin_client modules destination)
    set(module "${modules}/juce_audio_plugin_client")
    set(patch_file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PluginClientPatch.cmake")
    set(target_file "${module}/${QTX_PLUGIN_CLIENT_PATCH_FILE}")
    if(NOT EXISTS "${module}/juce_audio_plugin_client.h" OR NOT EXISTS "${target_file}")
        message(FATAL_ERROR "Cannot patch the framework's plug-in client: ${module} lacks "
                            "juce_audio_plugin_client.h or ${QTX_PLUGIN_CLIENT_PATCH_FILE}.")
    endif()

    file(STRINGS "${module}/juce_audio_plugin_client.h" version_line REGEX "^[ \t]*version:")
    string(REGEX REPLACE "^[ \t]*version:[ \t]*" "" version "${version_line}")
    string(STRIP "${version}" version)
    if(NOT version STREQUAL QTX_PLUGIN_CLIENT_PATCH_VERSION)
        message(FATAL_ERROR "The framework's plug-in client module (${module}) is version '${version}', but "
                            "${patch_file} mends ${QTX_PLUGIN_CLIENT_PATCH_VERSION} only. Later versions carry "
                            "its fixes: check them there, then drop or redo the patch.")
    endif()

    # file(READ) drops the carriage returns of the framework's Windows line
    # ends; they are put back when the copy is written.
    file(READ "${target_file}" text)
    file(SIZE "${target_file}" size)
    string(LENGTH "${text}" length)
    foreach(change IN LISTS QTX_PLUGIN_CLIENT_CHANGES)
        set(old "${QTX_PLUGIN_CLIENT_CHANGE_${change}_OLD}")
        set(new "${QTX_PLUGIN_CLIENT_CHANGE_${change}_NEW}")
        if(old STREQUAL "" OR new STREQUAL "")
            message(FATAL_ERROR "${patch_file}: the change '${change}' lacks its old or new text.")
        endif()
        string(FIND "${text}" "${old}" first)
        string(FIND "${text}" "${old}" last REVERSE)
        if(first LESS 0)
            message(FATAL_ERROR "Cannot patch ${target_file}: the text of the change '${change}' "
                                "(${patch_file}) is not found. The framework's file is not the "
                                "${QTX_PLUGIN_CLIENT_PATCH_VERSION} text the patch was made for.")
        endif()
        if(NOT first EQUAL last)
            message(FATAL_ERROR "Cannot patch ${target_file}: the text of the change '${change}' "
                                "(${patch_file}) is found more than once.")
        endif()
        string(REPLACE "${old}" "${new}" text "${text}")
    endforeach()

    # The module as it is but the patched file; file(COPY) keeps the
    # originals' times and skips what is already there.
    get_filename_component(patched_name "${QTX_PLUGIN_CLIENT_PATCH_FILE}" NAME)
    file(COPY "${module}" DESTINATION "${destination}" PATTERN "${patched_name}" EXCLUDE)
    set(patched "${destination}/juce_audio_plugin_client/${QTX_PLUGIN_CLIENT_PATCH_FILE}")
    if(size GREATER length)
        string(ASCII 13 cr)
        string(REPLACE "\n" "${cr}\n" text "${text}")
    endif()
    file(WRITE "${patched}.new" "${text}")
    file(COPY_FILE "${patched}.new" "${patched}" ONLY_IF_DIFFERENT)
    file(REMOVE "${patched}.new")
endfunction()

# Makes the patched copy in the build tree and has <target> (the plug-in's
# bundle) compile its VST3 wrapper from it. The copy's folder goes first on
# the target's include path, so the wrapper and the module's headers it
# includes all come from the copy.
function(qtx_use_patched_plugin_client target)
    if(NOT JUCE_VERSION VERSION_EQUAL QTX_PLUGIN_CLIENT_PATCH_VERSION)
        message(FATAL_ERROR "The framework found is version '${JUCE_VERSION}'; cmake/PluginClientPatch.cmake "
                            "mends ${QTX_PLUGIN_CLIENT_PATCH_VERSION} only. Later versions carry its fixes: "
                            "check them there, then drop or redo the patch.")
    endif()
    set(copy "${CMAKE_BINARY_DIR}/juce-patched")
    qtx_copy_patched_plugin_client("${JUCE_MODULES_DIR}" "${copy}")

    # The wrapper target the framework made (an interface library whose
    # sources its users compile) takes its sources from the copy.
    set(wrapper juce_audio_plugin_client_VST3)
    get_target_property(sources ${wrapper} INTERFACE_SOURCES)
    set(original "${JUCE_MODULES_DIR}/juce_audio_plugin_client/")
    string(REPLACE "${original}" "${copy}/juce_audio_plugin_client/" patched_sources "${sources}")
    if(patched_sources STREQUAL sources)
        message(FATAL_ERROR "The framework's ${wrapper} target has no source under ${original}: "
                            "cannot point it at the patched copy.")
    endif()
    set_property(TARGET ${wrapper} PROPERTY INTERFACE_SOURCES "${patched_sources}")
    target_include_directories(${target} BEFORE PRIVATE "${copy}")

    # Where the framework's sources go without sanitizers, the copy does too.
    if(QTX_SANITIZE AND NOT QTX_SANITIZE_FRAMEWORK)
        set(copied_sources "${patched_sources}")
        list(FILTER copied_sources INCLUDE REGEX "\\.cpp$")
        set_source_files_properties(${copied_sources} TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all")
    endif()

    # The check itself, on copies with a changed text (TestPluginClientPatch.cmake).
    if(QTX_BUILD_TESTS)
        add_test(NAME PluginClientPatch.RefusesAChangedWrapperText
                 COMMAND "${CMAKE_COMMAND}" -D "MODULES=${JUCE_MODULES_DIR}"
                         -D "WORK=${CMAKE_CURRENT_BINARY_DIR}/plugin-client-patch-test"
                         -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TestPluginClientPatch.cmake")
        set_tests_properties(PluginClientPatch.RefusesAChangedWrapperText PROPERTIES LABELS host)
        # Noted once the tests' folder has defined the list.
        cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL
                       qtx_expect_test_properties cmake "^PluginClientPatch[.]" host "")
    endif()

    # A new framework file or patch configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${original}${QTX_PLUGIN_CLIENT_PATCH_FILE}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PluginClientPatch.cmake"
        "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT MODULES OR NOT DESTINATION)
        message(FATAL_ERROR "usage: cmake -D MODULES=<modules folder> -D DESTINATION=<folder> -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    qtx_copy_patched_plugin_client("${MODULES}" "${DESTINATION}")
endif()
