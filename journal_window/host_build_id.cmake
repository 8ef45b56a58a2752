# cmake -DHOST=<executable> -DOUT=<file.cpp> -P host_build_id.cmake
# Writes the source that names, inside the journal window's module, the one build of the executable
# it was linked for (its GNU build ID): the program refuses a module of another build.
execute_process(COMMAND readelf -n "${HOST}" OUTPUT_VARIABLE notes RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f]+)")
    message(FATAL_ERROR "host_build_id: no GNU build ID in '${HOST}' (status ${status})")
endif()
set(source "// Written by journal_window/host_build_id.cmake for ${HOST}.
#include \"journal_window/interface.h\"

#include <QtGlobal>

extern \"C\" Q_DECL_EXPORT const char JOURNAL_MODULE_HOST[] = \"${CMAKE_MATCH_1}\";
")
# Unchanged text leaves the file's time alone: nothing compiles again for nothing.
file(CONFIGURE OUTPUT "${OUT}" CONTENT "${source}" @ONLY)
