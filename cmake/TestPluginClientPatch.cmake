# The plug-in client patch's check, run on copies of the framework's module:
# the text as installed is patched, and a copy with one character changed in
# any change's text, with a change's text twice, or of another version is
# refused with a message naming why.
# cmake -D MODULES=<framework modules folder> -D WORK=<scratch folder> -P TestPluginClientPatch.cmake

cmake_minimum_required(VERSION 3.22)
include("${CMAKE_CURRENT_LIST_DIR}/PluginClientPatch.cmake")
set(patcher "${CMAKE_CURRENT_LIST_DIR}/PatchPluginClient.cmake")
set(source "${MODULES}/juce_audio_plugin_client")

file(READ "${source}/${QTX_PLUGIN_CLIENT_PATCH_FILE}" wrapper)
file(READ "${source}/juce_audio_plugin_client.h" header)
set(failures 0)

# run_case(<name> <wrapper text> <header text> <expected message or "">)
function(run_case name wrapper_text header_text expected)
    set(modules "${WORK}/${name}/modules")
    set(module "${modules}/juce_audio_plugin_client")
    file(REMOVE_RECURSE "${WORK}/${name}")
    file(WRITE "${module}/${QTX_PLUGIN_CLIENT_PATCH_FILE}" "${wrapper_text}")
    file(WRITE "${module}/juce_audio_plugin_client.h" "${header_text}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -D "MODULES=${modules}" -D "DESTINATION=${WORK}/${name}/copy"
                            -P "${patcher}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
    set(failed OFF)
    if(expected STREQUAL "")
        set(copied "${WORK}/${name}/copy/juce_audio_plugin_client/${QTX_PLUGIN_CLIENT_PATCH_FILE}")
        if(NOT result EQUAL 0 OR NOT EXISTS "${copied}")
            message("FAIL ${name}: the check refused the framework's text: ${output}")
            set(failed ON)
        else()
            file(READ "${copied}" patched)
            foreach(change IN LISTS QTX_PLUGIN_CLIENT_CHANGES)
                string(FIND "${patched}" "${QTX_PLUGIN_CLIENT_CHANGE_${change}_NEW}" at)
                if(at LESS 0)
                    message("FAIL ${name}: the copy lacks the change '${change}'")
                    set(failed ON)
                endif()
            endforeach()
        endif()
    elseif(result EQUAL 0)
        message("FAIL ${name}: the check accepted it")
        set(failed ON)
    elseif(NOT output MATCHES "${expected}")
        message("FAIL ${name}: the message does not say '${expected}': ${output}")
        set(failed ON)
    elseif(EXISTS "${WORK}/${name}/copy")
        message("FAIL ${name}: refused, yet a copy was made")
        set(failed ON)
    endif()
    if(failed)
        math(EXPR n "${failures} + 1")
        set(failures ${n} PARENT_SCOPE)
    else()
        message("ok ${name}")
    endif()
endfunction()

run_case(as-installed "${wrapper}" "${header}" "")

foreach(change IN LISTS QTX_PLUGIN_CLIENT_CHANGES)
    # One character in the middle of the change's text.
    set(old "${QTX_PLUGIN_CLIENT_CHANGE_${change}_OLD}")
    string(FIND "${wrapper}" "${old}" at)
    string(LENGTH "${old}" length)
    math(EXPR middle "${at} + ${length} / 2")
    string(SUBSTRING "${wrapper}" ${middle} 1 character)
    if(character STREQUAL "#")
        set(other "$")
    else()
        set(other "#")
    endif()
    string(SUBSTRING "${wrapper}" 0 ${middle} before)
    math(EXPR rest "${middle} + 1")
    string(SUBSTRING "${wrapper}" ${rest} -1 after)
    run_case(one-character-${change} "${before}${other}${after}" "${header}"
             "change '${change}' .* is not found")
endforeach()

list(GET QTX_PLUGIN_CLIENT_CHANGES 0 first_change)
run_case(text-twice "${wrapper}\n${QTX_PLUGIN_CLIENT_CHANGE_${first_change}_OLD}" "${header}"
         "change '${first_change}' .* is found more than once")

string(REGEX REPLACE "(\n[ \t]*version:[ \t]*)[0-9.]+" "\\17.0.6" other_header "${header}")
run_case(other-version "${wrapper}" "${other_header}" "is version '7[.]0[.]6'.* mends 7[.]0[.]5 only")

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} case(s) failed")
endif()
