# cmake -DMODULE=<module> -DHOST=<executable> -P check_module_symbols.cmake
# Fails when the module needs a symbol that neither its own libraries nor the executable that loads
# it define: the loader would refuse the module at the first journal window.
foreach(variable MODULE HOST)
    if(NOT EXISTS "${${variable}}")
        message(FATAL_ERROR "check_module_symbols: no ${variable} file '${${variable}}'")
    endif()
endforeach()

# ldd -r binds the module as the loader would, without the executable: what is left undefined must
# be the executable's.
execute_process(COMMAND ldd -r "${MODULE}" OUTPUT_VARIABLE bound ERROR_VARIABLE unbound
    RESULT_VARIABLE status)
if(NOT status EQUAL 0 AND NOT unbound MATCHES "undefined symbol")
    message(FATAL_ERROR "check_module_symbols: ldd -r ${MODULE} failed (${status}): ${unbound}")
endif()
string(REGEX MATCHALL "undefined symbol: [^\t\n ]+" needed "${bound}\n${unbound}")
list(TRANSFORM needed REPLACE "^undefined symbol: " "")
list(REMOVE_DUPLICATES needed)

# One "name type value size" line each.
execute_process(COMMAND nm -D -P --defined-only "${HOST}" OUTPUT_VARIABLE exported
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "check_module_symbols: nm -D ${HOST} failed (${status})")
endif()
set(exported "\n${exported}")

set(missing)
foreach(symbol IN LISTS needed)
    string(FIND "${exported}" "\n${symbol} " at)
    if(at EQUAL -1)
        list(APPEND missing ${symbol})
    endif()
endforeach()
if(missing)
    # Gone, so that the next build links it again rather than take it as done.
    file(REMOVE "${MODULE}")
    list(JOIN missing "\n  " missing)
    message(FATAL_ERROR "${MODULE} needs symbols that ${HOST} does not export:\n  ${missing}\n"
        "Add the library that defines them to journal_module_takes in shell/CMakeLists.txt.")
endif()
