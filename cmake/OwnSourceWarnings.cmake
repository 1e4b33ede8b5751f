# qtx_warn_own_sources(<target>): the project's warning flags on the target's
# sources from this repository only, for targets that also compile the
# framework's module sources (which stay quiet). The framework's headers are
# made system headers for those sources, so their warnings stay out as well.
function(qtx_warn_own_sources target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(own "")
    foreach(source ${sources})
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${source_dir}/${source}")
        endif()
        string(FIND "${source}" "${CMAKE_BINARY_DIR}/" in_build)
        string(FIND "${source}" "${CMAKE_SOURCE_DIR}/" in_tree)
        if(in_tree EQUAL 0 AND NOT in_build EQUAL 0 AND source MATCHES "\\.(c|cpp)$")
            list(APPEND own "${source}")
        endif()
    endforeach()
    if(own)
        set_source_files_properties(${own} TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS "${QTX_WARNING_FLAGS}")
    endif()
endfunction()
