# cmake -DPROGRAM=<drumwater> -P program_links_test.cmake
# Fails when the program, or a library it loads at start, needs one that only the journal window
# uses: starting would map and relocate it again.
if(NOT EXISTS "${PROGRAM}")
    message(FATAL_ERROR "no program '${PROGRAM}'")
endif()
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${PROGRAM}"
    RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
    message(FATAL_ERROR "${PROGRAM}: unresolved libraries ${unresolved}")
endif()
list(LENGTH resolved count)
if(count LESS 5)
    message(FATAL_ERROR "${PROGRAM}: only ${count} libraries found: ${resolved}")
endif()
set(window_only ${resolved})
list(FILTER window_only INCLUDE REGEX "/lib(Qt6Charts|Qt6PrintSupport|Qt6OpenGL)[^/]*$")
if(window_only)
    message(FATAL_ERROR "${PROGRAM} loads the journal window's libraries at start: ${window_only}")
endif()
message(STATUS "${PROGRAM}: ${count} libraries, none of the journal window's")
