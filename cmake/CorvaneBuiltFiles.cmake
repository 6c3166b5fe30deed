# corvane_list_built_files(OUTPUT file): writes to `file`, one a line, the
# path of every program and shared library that this build makes (every
# executable and shared or module library target in every folder), for the
# tests that look at all of them. Call it at the end of the top level, once
# every folder is added.
function(corvane_list_built_files)
    cmake_parse_arguments(L "" "OUTPUT" "" ${ARGN})
    set(folders ${CMAKE_SOURCE_DIR})
    set(lines "")
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
                string(APPEND lines "$<TARGET_FILE:${target}>\n")
            endif()
        endforeach()
    endwhile()
    file(GENERATE OUTPUT ${L_OUTPUT} CONTENT "${lines}")
endfunction()
