# add_window_test(NAME LIBRARY...): a headless QtTest built from NAME.cpp and linked with the
# libraries whose windows it drives. A test that hangs (a modal loop nobody ends) fails after
# TIMEOUT seconds instead of holding the run; the longest ones, the window cycles and the monkey,
# take seconds. The settings a window remembers go to the build tree, never the user's.
function(add_window_test name)
    qt_add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN} Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}.config")
endfunction()
