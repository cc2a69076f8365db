# hix_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [NETNS] [XVFB] [TIMEOUT s])
#
# LABELS lib marks the receiver client library's tests, which the sanitizer build runs.
# NETNS runs the test in a fresh network namespace of its own (loopback only), for
#   every test that binds fixed ports or broadcasts.
# XVFB runs the test against a private Xvfb server.
# PIDNS runs the test in a fresh process namespace of its own (its own /proc), for
#   every test whose program looks for other programs by a fixed name.
set(HIX_TOOLS_DIR ${CMAKE_SOURCE_DIR}/tools)

function(hix_add_gtest name)
  cmake_parse_arguments(T "NETNS;XVFB;PIDNS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(HIX_LIBRARY_ONLY AND NOT "lib" IN_LIST T_LABELS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(cmd $<TARGET_FILE:${name}>)
  if(T_XVFB)
    set(cmd ${HIX_TOOLS_DIR}/with-xvfb ${cmd})
  endif()
  if(T_NETNS)
    set(cmd ${HIX_TOOLS_DIR}/in-netns ${cmd})
  endif()
  if(T_PIDNS)
    set(cmd ${HIX_TOOLS_DIR}/in-pidns ${cmd})
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    ENVIRONMENT "HIX_BIN_DIR=${HIX_RUNTIME_DIR};HIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};HIX_TEST_PYTHON=/usr/bin/python3")
  if(T_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()
